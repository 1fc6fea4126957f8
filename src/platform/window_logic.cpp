// The real window's decisions that need no window (see window_logic.h).
#include "platform/window_logic.h"

#include "platform/keymap.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <string>

namespace kit::detail {

uint64_t pace_frame(FramePacer& p, uint64_t now, uint64_t presented_for) {
    if (p.interval == 0) return 0;
    // A present that took a quarter of a refresh or more waited for the display (or was slow):
    // the next frame is timed from its end.
    if (presented_for * 4 >= p.interval || p.next == 0 || now >= p.next + p.interval) {
        p.next = now + p.interval;
        return 0;
    }
    const uint64_t sleep = now < p.next ? p.next - now : 0;
    // Deadlines follow each other exactly, so that sleeping a little long does not slow the rate.
    p.next += p.interval;
    return sleep;
}

bool frame_needs_present(const PresentCheck& c) {
    if (!c.visible) return false;
    return c.redraw || c.picture_changed || c.menu_changed ||
           (c.refresh_after > 0 && c.since_last >= c.refresh_after);
}

bool full_screen_granted(int real_w, int real_h, int display_w, int display_h) {
    return real_w >= display_w && real_h >= display_h;
}

PicturePlace place_picture(int win_w, int win_h, int bar_h, int graph_w, int graph_h) {
    PicturePlace p;
    win_w = std::max(win_w, 1);
    win_h = std::max(win_h, 1);
    p.bar = std::clamp(bar_h, 0, win_h - 1);
    const int area_h = win_h - p.bar;
    const double sx = static_cast<double>(win_w) / std::max(graph_w, 1);
    const double sy = static_cast<double>(area_h) / std::max(graph_h, 1);
    p.scale = picture_scale(sx, sy, &p.sharp);
    p.pic_w = std::clamp(static_cast<int>(std::lround(graph_w * p.scale)), 1, win_w);
    p.pic_h = std::clamp(static_cast<int>(std::lround(graph_h * p.scale)), 1, area_h);
    p.pic_x = (win_w - p.pic_w) / 2;
    p.pic_y = p.bar + (area_h - p.pic_h) / 2;
    return p;
}

int window_to_picture(int v, int origin, double scale) {
    if (!(scale > 0.0)) return 0;
    const double p = std::floor((v - origin) / scale);
    if (p < -1e9) return -1000000000;
    if (p > 1e9) return 1000000000;
    return static_cast<int>(p);
}

void keys_held_at_start(const uint8_t* state, int count, bool left_shift, bool right_shift,
                        uint8_t keys[256]) {
    for (int sc = 0; state != nullptr && sc < count; ++sc) {
        if (!state[sc]) continue;
        const int dik = dik_from_scancode(sc);
        if (dik > 0 && dik < 256) keys[dik] = 0x80;
    }
    if (left_shift) keys[key::LShift] = 0x80;
    if (right_shift) keys[key::RShift] = 0x80;
}

bool is_software_gl(const char* name) {
    if (name == nullptr) return false;
    std::string n = name;
    for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (n.find(soft) != std::string::npos) return true;
    return false;
}

}  // namespace kit::detail
