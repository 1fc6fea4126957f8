// Inside the kit: what the backends share. Not for use outside src/platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/big_buffer.h"
#include "platform/kit.h"

namespace kit::detail {

// The input the backends collect and the kit hands out.
struct InputCollect {
    int pointer_x = 0, pointer_y = 0;     // graph coordinates
    int buttons = 0;                       // 1 left, 2 right, 4 middle
    int wheel = 0;                         // pending notches
    uint8_t keys[256] = {};
    std::vector<std::string> dropped;      // UTF-8 paths
    std::string typed;                     // Shift-JIS
    bool typed_lost = false;               // typed characters without a Shift-JIS form
    bool text_input = false;               // text input is on (the engine asked for it)
    bool active = true;                    // window has the focus
    bool close_requested = false;
};
InputCollect& input();

// One item of the window menu.
struct MenuItem {
    std::string caption;   // Shift-JIS
    std::string parent;    // empty: top level
    bool enabled = true;
    bool chosen = false;
};
std::vector<MenuItem>& menu();

// Window state kept by the kit for both backends.
struct WindowState {
    int graph_w = 640, graph_h = 480, graph_bits = 32;
    std::string caption;          // Shift-JIS
    int icon = 0;
    bool windowed = true;
    int fs_mode_w = 0, fs_mode_h = 0;   // display mode of full screen; 0: the desktop's
    int style = 0;
    int pos_x = 0, pos_y = 0;
    bool resizable = true;
    double extend_rate = 1.0;
    bool always_run = false;
    bool cursor_shown = true;
    void (*restore_callback)() = nullptr;
    // Set by the backend when the desktop did not grant the full screen asked for (the request
    // failed, or the window did not come to cover the display).
    bool full_screen_refused = false;
};
WindowState& window();

// The backend: the one interface with two implementations.
struct Backend {
    int (*start)();
    void (*shutdown)();
    void (*pump)();                  // read the window's events into input()
    void (*present)();               // show the back buffer
    int32_t (*millis)();
    void (*sleep_ms)(int ms);
    DateTime (*local_time)();
    int (*refresh_rate)();
    Size (*desktop_size)();
    Size (*work_area)();
    std::vector<DisplayMode> (*display_modes)();
    void (*window_changed)();        // caption, size, mode, style, extend rate, menu changed
    void (*message_box)(const std::string& sjis_text);
    void (*warp_pointer)(int x, int y);   // graph coordinates; input() is already updated
};
const Backend& headless_backend();
const Backend& sdl_backend();
const Backend& current_backend();

// Configures the headless backend; called by select_backend.
void headless_configure(const HeadlessOptions& options);

// Renderer (render.cpp): the back buffer and the picture tables.
void render_resize(int width, int height);
// After each presented frame: keeps a few screen-sized buffers ready for the next scene change.
void render_frame_done();
void render_reset();          // releases every picture and texture, clears the back buffer
uint8_t* back_buffer_mut();
// A value that changes whenever the back buffer's content may have changed (any draw, clear or
// resize, a picture used as a mask written, the buffer handed out for writing), and stays the same
// while the same frame is drawn again from the same pictures.
uint64_t back_buffer_signature();
// How many recorded frames were drawn (a frame whose pixels the buffer already held is not):
// what an unchanged frame costs is its recording only.
uint64_t recorded_frames_drawn();

// Puts opaque pixels (width x height B,G,R,A, alpha 255) into a texture of that size by swapping
// buffers: *px gets the texture's old pixels. false (nothing swapped) when the sizes differ.
bool swap_texture_pixels(int texture, PixelBuffer* px, int width, int height);

// The face file (UTF-8 path and index) the kit's fonts use for a family (UTF-8), with the same
// fallback to the installed Japanese faces. false when no face is found.
bool font_file_for(const std::string& utf8_family, std::string* path, int* index);

// Audio (mixer.cpp): the headless flip mixes one frame step of audio on the virtual clock.
void audio_headless_flip();
// The real backend, once a frame: lets the audio device go while nothing is audible.
void audio_idle_tick();
// The device's callback (audio_sdl.cpp calls it): frames of interleaved stereo, mixed without
// ever waiting (a sound still decoding plays silence where it is not decoded yet).
void mixer_device_render(int16_t* out, int frames);

// The real backend's window as the display server has its size (on X11 read from the server,
// which may differ from what SDL reports); false where the system does not tell.
bool real_window_size(void* sdl_window, int* width, int* height);

// A file of the title (found like read_file: a real file, else an entry of a kit archive) as an
// open descriptor of its own and the byte range that holds it; the caller closes fd. Safe to use
// from another thread (pread) once opened.
struct FileSpan {
    int fd = -1;
    uint64_t base = 0;
    uint64_t size = 0;
};
bool open_file_span(const std::string& sjis_name, FileSpan* out);

// Headless: the flips so far (the virtual clock without its sleeps); 0 in the real backend.
int64_t headless_flips();

// Height in window pixels of the menu bar drawn by the real backend (menubar.h draws it).
int menu_bar_pixel_height();

// The scale at which the picture fills an area sx times as wide and sy times as tall as the
// graph, aspect kept: an integer scale, sampled nearest (*sharp), when it fills at least 95 % of
// the area's fitting size; otherwise the fitting scale, sampled smoothly.
double picture_scale(double sx, double sy, bool* sharp);

}  // namespace kit::detail
