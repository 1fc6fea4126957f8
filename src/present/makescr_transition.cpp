// Transitions: the captured old picture drawn over the newly composed scene, less of it every
// frame (fades, wipes along a rule picture or a built pattern, strips, circles).
#include <algorithm>
#include <cstdint>

#include "core/global.h"
#include "core/init.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/text.h"
#include "resources/file.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_vars.h"

namespace vela {

// Kind 0 means no transition runs. compose_frame tests the kind each frame.
TransitionState g_transition;

// Handles are forgotten, not deleted, as the header requires.
void reset_transition_state() { g_transition = TransitionState{}; }

namespace {

// These are the ranges handed to kit::draw_masked: 64 for the soft wipes, 1 for the hard ones.
constexpr int kSoftRange = 64;
constexpr int kHardRange = 1;
// Timed kinds lose 17 ms of counter per drawn frame, whatever the lag.
constexpr int kTimedStepMs = 17;           // kinds 126 and 127 count milliseconds

int area_width() { return g_def.screen_width; }
int area_height() { return g_def.screen_height; }

// S11, the speed of the pattern wipes, strips and circles; values outside 0-4 act as 0.
int speed_index() {
    const int32_t s = S(11);
    return s >= 0 && s <= 4 ? static_cast<int>(s) : 0;
}

// The interpreter ends its work for this frame so that the new scene is drawn.
void request_frame_end() {
    // Clearing skip_lines stops the interpreter from going on past this command in the same frame.
    g_script.stop_request = true;
    g_script.skip_lines = 0;
}

// Captures the game area of the back buffer (the last composed picture) as the old picture.
void capture_old_picture() {
    TransitionState& t = g_transition;
    // The old texture is deleted first. A waiting previous picture is used up even if it fails to
    // become a texture, in which case the back buffer is captured instead, with one retry.
    if (t.old_texture >= 0) kit::delete_texture(t.old_texture);
    if (t.previous_picture >= 0) {
        t.old_texture = kit::make_texture(t.previous_picture);
        kit::delete_pixel_image(t.previous_picture);
        t.previous_picture = -1;
        if (t.old_texture >= 0) return;
    }
    const int x0 = g_compose.x0, y0 = g_compose.y0;
    const int x1 = x0 + area_width(), y1 = y0 + area_height();
    t.old_texture = kit::capture_texture(x0, y0, x1, y1);
    if (t.old_texture < 0) t.old_texture = kit::capture_texture(x0, y0, x1, y1);
}

void release_pattern_mask() {
    if (g_transition.pattern_image >= 0) kit::delete_pixel_image(g_transition.pattern_image);
    g_transition.pattern_image = -1;
}

// ---- Pattern masks -------------------------------------------------------------------------

struct MaskWriter {
    // The pixels are 32-bit, four bytes each. set writes the grey into the first three bytes and
    // keeps the opaque fourth byte from the fill. set needs in-range coordinates, while row,
    // column and block clip.
    uint8_t* px;
    int w, h;
    void set(int x, int y, int v) {
        uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
    }
    void row(int y, int v) {
        if (y < 0 || y >= h) return;
        for (int x = 0; x < w; ++x) set(x, y, v);
    }
    void column(int x, int v) {
        if (x < 0 || x >= w) return;
        for (int y = 0; y < h; ++y) set(x, y, v);
    }
    // A filled rectangle x..x+bw, y..y+bh clipped to the picture.
    void block(int x, int y, int bw, int bh, int v) {
        const int ax = std::max(x, 0), ay = std::max(y, 0);
        const int bx = std::min(x + bw, w), by = std::min(y + bh, h);
        for (int yy = ay; yy < by; ++yy)
            for (int xx = ax; xx < bx; ++xx) set(xx, yy, v);
    }
};

// Takes the low 8 bits of the engine's output as a grey from 0 to 255.
int random_byte() { return static_cast<int>(random_engine()() & 0xFF); }

void fill_random_blocks(MaskWriter& m, int size) {
    // The blocks start on a grid of the given size, and block clips those over the right and
    // bottom edges.
    for (int y = 0; y < m.h; y += size)
        for (int x = 0; x < m.w; x += size) m.block(x, y, size, size, random_byte());
}

// ---- Drawing of the old picture ------------------------------------------------------------

// One row of the old picture, src_x..src_x+w, drawn where it was.
void draw_old_row(int row, int src_x, int w) {
    // Source and destination share the same coordinates, so the old picture shows where it was.
    // Empty widths and rows outside the area draw nothing.
    if (w < 1 || row < 0 || row >= area_height()) return;
    kit::draw_rect(g_transition.old_texture, g_compose.x0 + src_x, g_compose.y0 + row, src_x, row,
                   w, 1, false);
}

void draw_old_rect(int src_x, int src_y, int w, int h) {
    if (w < 1 || h < 1) return;
    kit::draw_rect(g_transition.old_texture, g_compose.x0 + src_x, g_compose.y0 + src_y, src_x,
                   src_y, w, h, false);
}

void draw_old_masked(int mask, int border, int range) {
    kit::draw_masked(g_transition.old_texture, g_compose.x0, g_compose.y0, mask, border, range,
                     false);
}

// Strips 11-14; true when the transition ends with this frame.
bool draw_strips(int kind, int v) {
    const int w = area_width(), h = area_height();
    if (kind == 11 || kind == 13) {
        // Strip i of 32 pixels starts shrinking once v passes i. For example, with v=10, strip 0
        // is 22 wide and strip 20 is still 32. On the ending frame v is n+31, so every width is 0
        // or less and nothing is drawn. Kind 13 mirrors kind 11 from the right.
        const int n = w / 32;
        const bool end = v > n + 32;
        if (end) v = n + 31;
        for (int i = 0; i < n; ++i) {
            const int width = std::min(32, 32 - v + i);
            if (kind == 11)
                draw_old_rect(32 * i, 0, width, h);
            else
                draw_old_rect(w - width - 32 * i, 0, width, h);
        }
        return end;
    }
    // Rows: the end test counts the width in rows of 24, as it always has.
    const int limit = w / 24 + 24;
    const bool end = v > limit;
    if (end) v = limit - 1;
    for (int j = 0; j < h / 24; ++j) {
        const int height = std::min(24, 24 - v + j);
        if (kind == 12)
            draw_old_rect(0, 24 * j, w, height);
        else
            draw_old_rect(0, h - height - 24 * j, w, height);
    }
    return end;
}

// Circles 17 (old picture outside a growing circle) and 18 (inside a shrinking one), traced
// with the midpoint method; each traced row pair gets its row spans of the old picture.
void draw_circle(int kind, int r) {
    const int w = area_width(), h = area_height();
    const int cx = w / 2, cy = h / 2;
    // While the radius is below cy, the bands above and below the circle are drawn whole. For
    // example, with h=480 and r=100, they cover rows 0-140 and 340-480.
    if (kind == 17 && cy - r > 0) {
        draw_old_rect(0, 0, w, cy - r);
        draw_old_rect(0, h + r - cy, w, cy - r);
    }
    // The spans of the row pair cy - dy, cy + dy for a circle half-width of half.
    auto rows = [&](int dy, int half) {
        // Rows beyond cy are skipped, and the half width is capped at cx so the spans stay inside
        // the area.
        if (dy > cy) return;
        const int m = std::min(half, cx);
        for (int row : {cy - dy, cy + dy}) {
            if (kind == 17) {
                // Kind 17 draws the old picture left and right of the chord, and kind 18 the chord
                // itself.
                const int span = cx - m;
                draw_old_row(row, 0, span);
                draw_old_row(row, w - span, span);
            } else {
                draw_old_row(row, cx - m, 2 * m);
            }
        }
    };
    // With x, y and d walking one octant, the two rows calls mirror it into the other octants.
    // Rows met twice are simply drawn again.
    int x = r, y = 0, d = r;
    while (y <= x) {
        rows(y, x);
        rows(x, y);
        d -= 2 * y - 1;
        ++y;
        if (d < 0) {
            d += 2 * (x - 1);
            --x;
        }
    }
}

}  // namespace

int pattern_of_kind(int kind) {
    // Patterns 4 and 6 have no kind here, so only build_pattern_mask called directly can reach
    // them, and there they leave the mask black.
    switch (kind) {
        case 15: return 0;
        case 16: return 1;
        case 19: return 2;
        case 20: return 3;
        case 21: return 5;
        case 22: return 8;
        case 23: return 9;
        case 24: return 7;
        default: return -1;
    }
}

void build_pattern_mask(int pattern) {
    release_pattern_mask();
    const int w = area_width(), h = area_height();
    // If the pixel image cannot be made, pattern_image stays -1. The fill sets every grey to 0,
    // which stays for unknown patterns.
    const int image = kit::make_pixel_image(w, h);
    if (image < 0) return;
    kit::fill_pixel_image(image, 0xFF000000u);
    g_transition.pattern_image = image;
    MaskWriter m{kit::pixel_image_pixels(image), w, h};
    switch (pattern) {
        case 0:   // rows from both edges, interleaved
            for (int y = 0; y < h; y += 2) {
                // Even rows from the top and the rows mirrored from the bottom share a value, so
                // both edges start near 0 and the middle nears 255. For example, with h=480, rows
                // 240 and 239 get 127.
                const int v = y * 255 / h;
                m.row(y, v);
                m.row(h - 1 - y, v);
            }
            break;
        case 1:   // columns from both edges, interleaved
            for (int x = 0; x < w; x += 2) {
                const int v = x * 255 / w;
                m.column(x, v);
                m.column(w - 1 - x, v);
            }
            break;
        case 2:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) m.set(x, y, random_byte());
            break;
        case 3: fill_random_blocks(m, 4); break;
        case 5: fill_random_blocks(m, 64); break;
        case 7:
            for (int y = 0; y < h; ++y) m.row(y, random_byte());
            break;
        case 8: {  // a staircase diagonal of 40x40 blocks from the top left
            // Diagonal i of 40x40 blocks takes i*255/n. For example, 640x480 gives n=28 and rows r
            // below 12, and diagonal 14 gets 127.
            const int n = (w + h) / 40;
            for (int i = 0; i < n; ++i)
                for (int r = 0; r < h / 40 && r <= i; ++r)
                    m.block((i - r) * 40, r * 40, 40, 40, i * 255 / n);
            break;
        }
        case 9: {  // bands from the left; at least one pixel wide on narrow screens
            // For example, w=640 gives bands 2 pixels wide, valued x*255/640.
            const int s = std::max(1, w / 255);
            for (int x = 0; x < w; x += s) m.block(x, 0, s, h, x * 255 / w);
            break;
        }
        default: break;
    }
}

void set_rule_image(const std::string& name) {
    TransitionState& t = g_transition;
    if (t.rule_image >= 0) kit::delete_pixel_image(t.rule_image);
    t.rule_image = -1;
    // The name is kept even when loading fails, so the state records the requested rule.
    t.rule_name = name;
    if (name.empty()) return;
    t.rule_image = load_picture(name);
    if (t.rule_image < 0) report_missing_picture(name);
}

void start_transition(int kind) {
    if (kind == 4) {
        request_frame_end();
        return;
    }
    if (kind == 0) {
        // Kind 0 lets the interpreter go on past the command and clears any stop request.
        g_script.skip_lines = 1;
        g_script.stop_request = false;
        return;
    }
    // With S(3) at 0, skip mode or G(62) drops the transition, though kinds 4 and 0 above still
    // act.
    if (S(3) == 0 && (g_text.skip_mode || G(62) != 0)) return;
    if (kind < 0) return;
    TransitionState& t = g_transition;
    S(19) = 0;
    capture_old_picture();
    request_frame_end();
    t.kind = kind;
    t.steps = 0;
    t.total = 0;
    // Fades, rule wipes and patterns count down from 255. Strips and circles count up from 0. From
    // 128 on, kinds become 127 with a millisecond budget: for example, 130 gives 300 ms.
    if ((kind >= 1 && kind <= 3) || (kind >= 5 && kind <= 10)) {
        t.counter = 255;
    } else if ((kind >= 11 && kind <= 14) || kind == 17 || kind == 18) {
        t.counter = 0;
    } else if (pattern_of_kind(kind) >= 0) {
        t.counter = 255;
        build_pattern_mask(pattern_of_kind(kind));
    } else if (kind >= 128) {
        t.kind = 127;
        t.counter = t.total = (kind - 127) * 100;
    } else {
        t.counter = 0;   // 126 and 127 without a duration, and kinds without a drawing
    }
    g_script.movie_playing = 2 - S(3);
}

void start_rule_transition(int duration_ms, const std::string& name) {
    if (g_text.skip_mode) return;
    TransitionState& t = g_transition;
    set_rule_image(name);
    S(19) = 0;
    capture_old_picture();
    request_frame_end();
    t.kind = 126;
    t.steps = 0;
    // A negative duration becomes 0, which ends the transition on its first drawn frame.
    t.counter = t.total = std::max(duration_ms, 0);
    g_script.movie_playing = 2 - S(3);
}

void set_previous_screen_picture(int image) {
    TransitionState& t = g_transition;
    // The same handle passed again is not deleted, so the owned picture survives.
    if (t.previous_picture >= 0 && t.previous_picture != image)
        kit::delete_pixel_image(t.previous_picture);
    t.previous_picture = image;
}

void end_transition() {
    TransitionState& t = g_transition;
    t.kind = 0;
    g_script.movie_playing = 0;
    if (t.old_texture >= 0) kit::delete_texture(t.old_texture);
    t.old_texture = -1;
    // The rule image stays loaded, but the speed S(11) and the pattern mask do not outlive the
    // transition.
    S(11) = 0;
    release_pattern_mask();
}

void draw_transition() {
    TransitionState& t = g_transition;
    if (t.kind == 0) return;
    ++t.steps;
    // Each lost frame counts as one more step, so a transition takes about the same time when
    // frames drop. For example, kind 1 with a lag of 2 loses 96.
    const int lag = std::max(g_main.clock.lag_units, 0);
    const int steps = lag + 1;
    int& c = t.counter;
    bool end = false;
    kit::set_blend(kit::Blend::Alpha, 255);
    switch (t.kind) {
        case 1:
        case 2:
        case 3: {
            constexpr int kStep[] = {32, 16, 4};
            c -= steps * kStep[t.kind - 1];
            if (c < 0) {
                c = 0;
                end = true;
            }
            kit::set_blend(kit::Blend::Alpha, c);
            const int drawn = kit::draw(t.old_texture, g_compose.x0, g_compose.y0, false);
            // A failed draw ends kinds 1 and 3, but kind 2 goes on.
            if (drawn != 0 && t.kind != 2) end = true;
            break;
        }
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: {
            constexpr int kStep[] = {16, 8, 4, 16, 8};
            c -= steps * kStep[t.kind - 5];
            end = c < 0;
            // The border 255 - c rises as the counter falls, so more of the old picture is wiped
            // each frame. Kinds 5-7 use the soft range, and 8 and 9 the hard one.
            draw_old_masked(t.rule_image, 255 - c, t.kind <= 7 ? kSoftRange : kHardRange);
            break;
        }
        case 10:
            // Four per frame, and four more for every lost frame on top; the lag is used up.
            c -= steps * 4 + lag * 4;
            g_main.clock.lag_units = 0;
            end = c < 0;
            draw_old_masked(t.rule_image, 255 - c, kHardRange);
            break;
        case 11:
        case 12:
        case 13:
        case 14: {
            c += steps;
            int v = c;
            // This reads S(11) directly, so values outside 1-4 move at the base rate.
            switch (S(11)) {
                case 1: v = 3 * c; break;
                case 2: v = c / 2; break;
                case 3: v = c / 3; break;
                case 4: v = c / 4; break;
                default: break;
            }
            end = draw_strips(t.kind, v);
            break;
        }
        case 15:
        case 16:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24: {
            constexpr int kStep[] = {8, 16, 4, 2, 1};
            // For example, at speed 0 a counter of 255 loses 8 a frame and ends after 32 frames.
            c -= steps * kStep[speed_index()];
            end = c < 0;
            draw_old_masked(t.pattern_image, 255 - c, kSoftRange);
            break;
        }
        case 17:
        case 18: {
            constexpr int kFactor[] = {20, 40, 10, 5, 3};
            c += steps;
            // For example, with w=640 the limit is 384, and at speed 0 (factor 20) the frame with
            // c=20 gives 400 and ends the transition. Kind 18 shrinks from the limit.
            const int64_t grown = int64_t{c} * kFactor[speed_index()];
            const int limit = area_width() * 3 / 5;
            if (grown > limit)
                end = true;
            else
                draw_circle(t.kind, t.kind == 17 ? static_cast<int>(grown)
                                                 : limit - static_cast<int>(grown));
            break;
        }
        case 126:
        case 127: {
            // The frame after the counter reaches 0 ends the transition, so the last drawn frame
            // has part 0.
            if (c <= 0 || t.total <= 0) {
                end = true;
                break;
            }
            c = std::max(c - kTimedStepMs, 0);
            // For example, total 300 with 150 left gives part 127. Kind 126 wipes along the rule
            // picture, and 127 fades by alpha.
            const int part = static_cast<int>(int64_t{c} * 255 / t.total);
            if (t.kind == 126) {
                draw_old_masked(t.rule_image, 255 - part, kSoftRange);
            } else {
                kit::set_blend(kit::Blend::Alpha, part);
                kit::draw(t.old_texture, g_compose.x0, g_compose.y0, false);
            }
            break;
        }
        default:
            end = true;   // a kind without a drawing ends at once
            break;
    }
    kit::set_blend(kit::Blend::Alpha, 255);
    // A system menu of kind 3 cuts any running transition short.
    if (end || g_system.system_menu_kind == 3) end_transition();
}

}  // namespace vela
