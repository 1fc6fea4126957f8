// Screen modes: the game picture in a framed window, in full screen, or in a borderless window
// that covers the desktop (the maximized window). The unit chooses the graph size (the drawing
// surface) and the screen origin, the offset at which the picture of the game's logical size
// stands inside a wider or taller graph, sets the letterbox flags and keeps the choice in the
// setting CFG_SCR.
//
// Full screen leaves the display's mode alone unless the player's settings name one (FS_X, FS_Y):
// the graph then takes the desktop's shape and the kit scales it onto the display, centred.
#pragma once

namespace vela {

enum ScreenMode : int { SCREEN_WINDOW = 0, SCREEN_FULL = 1, SCREEN_MAXIMIZED = 2 };

// The graph and where the game picture stands in it.
struct ScreenGeometry {
    int graph_w = 0, graph_h = 0;
    int ox = 0, oy = 0;
    int letterbox = 0;          // bit 0 ox != 0, bit 1 oy != 0
    double window_scale = 1.0;  // the window's extend rate (the maximized window)
};

// The game w x h widened or heightened to the display's shape d_w x d_h (nothing changes when
// the two shapes differ by less than 5 %), centred; the scale that fills the display with it.
ScreenGeometry desktop_shaped_geometry(int w, int h, int d_w, int d_h);
// The game w x h centred in a graph of the display mode mode_w x mode_h, unscaled.
ScreenGeometry display_mode_geometry(int w, int h, int mode_w, int mode_h);

struct ScreenModeState {
    int letterbox = 0;
};
extern ScreenModeState g_screen_mode;
void reset_screen_mode_state();

// Moves to mode 0 window, 1 full screen, 2 maximized window. 0 when switched (or already in the
// mode), 1 when the mode could not be set (the game is then in a window).
int change_screen_mode(int mode);
// Alt+Enter and F11: full screen on or off.
void toggle_full_screen();

}  // namespace vela
