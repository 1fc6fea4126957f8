// The real window's decisions that need no window: when a frame is presented, how long the
// loop sleeps after it, and where the pointer stands in the picture. The SDL backend feeds them
// its clock and events; the tests feed them numbers.
#pragma once

#include <cstdint>

namespace kit::detail {

// Pacing by the clock. A present is never trusted to wait for the display: drivers without
// vsync, Xvfb, minimised or covered windows and throttling compositors all return at once. A
// frame whose present did wait (it took a good part of a refresh) needs no sleep; any other frame,
// presented or not, ends one display interval after the previous one.
struct FramePacer {
    uint64_t interval = 0;   // clock ticks of one display refresh
    uint64_t next = 0;       // when the current frame may end; 0: not known yet
};
// Called at the end of a frame at clock reading now; returns the ticks to sleep. presented_for:
// how long the present took (0 when nothing was presented).
uint64_t pace_frame(FramePacer& pacer, uint64_t now, uint64_t presented_for);

// Whether a frame must reach the window: the picture or the menu changed, the window asked for
// a redraw, or nothing was presented for refresh_after ticks (a present now and then keeps the
// window right whatever happened to it).
struct PresentCheck {
    bool visible = true;          // shown and not minimised
    bool redraw = false;          // exposed, resized, restored, a new texture
    bool picture_changed = false; // the back buffer's content differs from the last one shown
    bool menu_changed = false;
    uint64_t since_last = 0;      // clock ticks since the last present
    uint64_t refresh_after = 0;
};
bool frame_needs_present(const PresentCheck& c);

// Whether the window really covers the display after full screen was asked for: its real size
// (what the display server reports, not what was asked for) is the display's.
bool full_screen_granted(int real_w, int real_h, int display_w, int display_h);

// Where the picture of graph_w x graph_h stands in a window of real size win_w x win_h whose top
// bar_h pixels are the menu bar: fitted below the bar, aspect kept, centred.
struct PicturePlace {
    int bar = 0;
    int pic_x = 0, pic_y = 0, pic_w = 1, pic_h = 1;
    double scale = 1.0;
    bool sharp = true;   // sampled nearest (an integer scale), else smoothly
};
PicturePlace place_picture(int win_w, int win_h, int bar_h, int graph_w, int graph_h);

// A window pixel (any position, also outside the window) to picture coordinates, for a picture
// drawn at (pic_x, pic_y) with the given scale: floor((x - pic_x) / scale).
int window_to_picture(int window_coordinate, int picture_origin, double scale);

// Keys held when the window opened, from the keyboard's real state (indexed by SDL scancode) and
// the Shift modifiers (which the system also reports for a Shift pressed before the window had
// the focus): the held keys are marked down (0x80) in the kit's table, others left as they are.
void keys_held_at_start(const uint8_t* scancode_state, int count, bool left_shift,
                        bool right_shift, uint8_t keys[256]);

// The software OpenGL rasterisers (Mesa's llvmpipe, softpipe and swrast): drawing the window
// through them costs more than SDL's own software renderer.
bool is_software_gl(const char* gl_renderer_name);

}  // namespace kit::detail
