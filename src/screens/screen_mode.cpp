// Screen modes: window, full screen and the maximized window.
#include "screens/screen_mode.h"

#include <cmath>
#include <cstdlib>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/makescr.h"
#include "screens/system.h"

namespace vela {

ScreenModeState g_screen_mode;

void reset_screen_mode_state() { g_screen_mode = ScreenModeState{}; }

namespace {

// Bit 1 marks a horizontal offset and bit 2 a vertical one, so an offset on both axes gives 3.
int letterbox_of(int ox, int oy) { return (ox != 0 ? 1 : 0) | (oy != 0 ? 2 : 0); }

}  // namespace

// Widens or heightens the graph to the display's shape. Example: a 800x600 game on a 1920x1080
// display gives D 1.778 and G 1.333, so graph_w becomes 1067, ox becomes 133, the scale becomes
// 1920/1067 (about 1.8) and letterbox becomes 1.
ScreenGeometry desktop_shaped_geometry(int w, int h, int d_w, int d_h) {
    ScreenGeometry g;
    g.graph_w = w;
    g.graph_h = h;
    // Any non-positive size leaves the graph at the game's size and keeps the other fields at
    // their defaults.
    if (w <= 0 || h <= 0 || d_w <= 0 || d_h <= 0) return g;
    const double D = static_cast<double>(d_w) / d_h;
    const double G = static_cast<double>(w) / h;
    bool heightened = false;
    // The shape difference is cut to whole hundredths, so 0.049 counts as 4 and falls below the
    // threshold of 5.
    if (std::abs(std::trunc((D - G) * 100.0)) >= 5.0) {
        if (D > G) {
            g.graph_w = static_cast<int>(std::trunc(D * w / G + 0.5));
            g.ox = (g.graph_w - w) / 2;
        } else {
            g.graph_h = static_cast<int>(std::trunc(G * h / D + 0.5));
            g.oy = (g.graph_h - h) / 2;
            heightened = true;
        }
        g.window_scale = heightened ? static_cast<double>(d_h) / g.graph_h
                                    : static_cast<double>(d_w) / g.graph_w;
    } else {
        // Shapes within 5 %: the graph keeps the game's shape and the scale lets it fit whole.
        g.window_scale = std::min(static_cast<double>(d_w) / w, static_cast<double>(d_h) / h);
    }
    g.letterbox = letterbox_of(g.ox, g.oy);
    return g;
}

// The graph takes the display mode's size and the game sits centred in it. A mode smaller than the
// game gets no offset. Example: 800x600 in 1280x720 gives ox 240, oy 60 and letterbox 3.
// window_scale is not set here.
ScreenGeometry display_mode_geometry(int w, int h, int mode_w, int mode_h) {
    ScreenGeometry g;
    g.graph_w = mode_w;
    g.graph_h = mode_h;
    g.ox = mode_w > w ? (mode_w - w) / 2 : 0;
    g.oy = mode_h > h ? (mode_h - h) / 2 : 0;
    g.letterbox = letterbox_of(g.ox, g.oy);
    return g;
}

namespace {

// Keeps the system's display offset, the composer's origin and both letterbox flags in step.
void set_origin(int ox, int oy) {
    g_system.display_offset_x = ox;
    g_system.display_offset_y = oy;
    g_compose.x0 = ox;
    g_compose.y0 = oy;
    g_screen_mode.letterbox = letterbox_of(ox, oy);
    g_compose.letterbox = g_screen_mode.letterbox;
}

// Tries 32-bit colour first, then 16-bit. A nonzero result means both attempts failed.
int set_graph(int w, int h) {
    if (kit::set_graph_mode(w, h, 32, 60) == 0) return 0;
    return kit::set_graph_mode(w, h, 16, 60);
}

// What every change of mode ends with.
void settle(int mode) {
    // The mode is stored in the state, in the setting and in g_settings, so the next run starts in
    // it.
    g_system.screen_mode = mode;
    build_window_menu();
    // The kit's textures live in memory and survive a new graph size: nothing to make again.
    measure_refresh_rate();
    write_setting_number(setting::CFG_SCR, mode);
    g_settings.cfg_scr = mode;
}

void leave_full_screen() {
    kit::set_window_style(0);
    kit::set_window_mode(true);
    set_graph(g_def.screen_width, g_def.screen_height);
}

// The graph is reset only when its size differs from the game's. The window scale is then worked
// out again from the resize policy and the height of the work area.
void leave_maximized() {
    int gw = 0, gh = 0;
    kit::graph_size(&gw, &gh);
    if (gw != g_def.screen_width || gh != g_def.screen_height)
        set_graph(g_def.screen_width, g_def.screen_height);
    set_origin(0, 0);
    g_main.window_scale = initial_window_scale(g_def.window_resize_policy, g_def.screen_height,
                                               kit::desktop_work_area().h);
    kit::set_window_extend_rate(g_main.window_scale);
}

void leave_current_mode() {
    // The checks are independent, but screen_mode holds only one value, so at most one of them
    // runs.
    if (g_system.screen_mode == SCREEN_FULL) leave_full_screen();
    if (g_system.screen_mode == SCREEN_MAXIMIZED) leave_maximized();
}

int to_window() {
    leave_current_mode();
    kit::set_window_style(0);
    kit::set_window_mode(true);
    set_origin(0, 0);
    settle(SCREEN_WINDOW);
    return 0;
}

int to_maximized() {
    if (g_system.screen_mode == SCREEN_FULL) leave_full_screen();
    const kit::Size desk = kit::desktop_size();
    const ScreenGeometry g =
        desktop_shaped_geometry(g_def.screen_width, g_def.screen_height, desk.w, desk.h);
    // On failure screen_mode is left unchanged and the function returns 1. The origin is
    // untouched, so the compose letterbox is taken back from the stored state.
    if (set_graph(g.graph_w, g.graph_h) != 0) {
        g_compose.letterbox = g_screen_mode.letterbox;
        return 1;
    }
    kit::set_window_style(2);
    kit::set_window_position(0, 0);
    kit::show_cursor(true);
    set_origin(g.ox, g.oy);
    g_main.window_scale = g.window_scale;
    kit::set_window_extend_rate(g.window_scale);
    settle(SCREEN_MAXIMIZED);
    return 0;
}

// A mode that could not be set: back to a window of the game's size.
int fall_back_to_window() {
    set_graph(g_def.screen_width, g_def.screen_height);
    kit::set_full_screen_display_mode(0, 0);
    kit::set_window_style(0);
    kit::set_window_mode(true);
    set_origin(0, 0);
    settle(SCREEN_WINDOW);
    return 1;
}

int to_full_screen() {
    if (g_system.screen_mode == SCREEN_MAXIMIZED) leave_maximized();
    const int w = g_def.screen_width, h = g_def.screen_height;
    ScreenGeometry g;
    // Both sizes must be positive. Otherwise the desktop's own mode is used.
    if (g_settings.fs_x > 0 && g_settings.fs_y > 0) {
        // The player named a display mode: the picture stands unscaled in its middle.
        g = display_mode_geometry(w, h, g_settings.fs_x, g_settings.fs_y);
        kit::set_full_screen_display_mode(g_settings.fs_x, g_settings.fs_y);
    } else {
        // The desktop as it is: the graph takes the display's shape and the kit scales it.
        const kit::Size desk = kit::desktop_size();
        g = desktop_shaped_geometry(w, h, desk.w, desk.h);
        kit::set_full_screen_display_mode(0, 0);
    }
    if (set_graph(g.graph_w, g.graph_h) != 0) return fall_back_to_window();
    kit::set_window_style(0);
    // A refusal here happens after the graph was already resized, so the fallback resizes it back
    // to the game's size.
    if (kit::set_window_mode(false) != 0) {
        report_error("full screen was not granted by the desktop: the game stays in a window");
        return fall_back_to_window();
    }
    kit::show_cursor(true);
    set_origin(g.ox, g.oy);
    settle(SCREEN_FULL);
    return 0;
}

}  // namespace

int change_screen_mode(int mode) {
    // Asking for the current mode does nothing and returns 0. An unknown mode returns 1.
    if (mode == g_system.screen_mode) return 0;
    switch (mode) {
        case SCREEN_WINDOW: return to_window();
        case SCREEN_FULL: return to_full_screen();
        case SCREEN_MAXIMIZED: return to_maximized();
        default: return 1;
    }
}

void toggle_full_screen() {
    // From the maximized window this goes to full screen, not to a window.
    change_screen_mode(g_system.screen_mode == SCREEN_FULL ? SCREEN_WINDOW : SCREEN_FULL);
}

}  // namespace vela
