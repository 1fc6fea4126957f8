// The real backend: an SDL2 window whose back buffer is shown through one streaming texture,
// fitted into the window below the kit's menu bar; the event pump that fills the kit's input;
// the clock, display modes and the kit's blocking message box.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/keymap.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/menubar.h"
#include "platform/window_logic.h"

namespace kit::detail {
namespace {

constexpr int kDownValue = 0x80;          // value of a held key in the key table
constexpr size_t kMaxTypedBytes = 4096;   // typed text kept while nobody takes it
constexpr size_t kMaxDropped = 64;        // dropped paths kept while nobody clears them
constexpr int kMessagePx = 16;            // text size of the message box

// One streaming texture with the size it was made for.
struct StreamTexture {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    uint64_t generation = 0;   // menu pictures: the generation uploaded

    void release() {
        if (texture) SDL_DestroyTexture(texture);
        texture = nullptr;
        w = h = 0;
        generation = 0;
    }
};

// What was last applied to the live window, so that window_changed touches only what changed
// (and keeps the size or position the user gave the window).
struct Applied {
    std::string caption;
    int graph_w = 0, graph_h = 0;
    double rate = 0.0;
    int bar = 0;
    bool windowed = true;
    int fs_mode_w = 0, fs_mode_h = 0;
    int style = 0;
    int pos_x = 0, pos_y = 0;
    bool resizable = true;
    bool cursor = true;
    int win_w = 0, win_h = 0;   // size we asked for (a size event of another size is the user's)
};

struct SdlState {
    bool video = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    uint32_t window_id = 0;
    StreamTexture picture, bar, drop;
    Applied applied;

    // Presenting: what the window shows, so that a frame that did not change is not presented
    // again (the composition still runs; only the upload and the present are saved).
    bool software = false;          // SDL's software renderer draws the window
    bool shown_valid = false;       // the picture texture holds the back buffer of shown_signature
    uint64_t shown_signature = 0;
    MenuBarUi shown_menu;           // the menu highlight and open list last shown
    bool redraw = true;             // the window needs a present (exposed, resized, menu changed)
    uint64_t last_present = 0;      // performance counter of the last present

    // Pacing by the clock: presents are never trusted to wait for the display.
    uint64_t interval = 0;          // performance-counter ticks of one display refresh
    int refresh_hz = 0;             // rate the interval was made for (0: not known, 60 used)
    FramePacer pacer;

    // The pointer left the window: its place is read from the desktop every frame until it
    // comes back, so that the picture sees it outside (no hover, no press on a stale point).
    bool pointer_outside = false;
    int text_input_applied = -1;   // what SDL was last told: -1 nothing yet, 0 off, 1 on

    // The window left the borderless mode in this frame: the sizes that follow centre it again.
    bool recentre = false;

    // The window's real size, as the display server has it (0: not read yet). SDL reports the
    // size it asked for, also where the desktop did not grant it (full screen on an X server
    // without a window manager): the picture is placed from this one.
    int real_w = 0, real_h = 0;

    // A press and release inside one pump stay visible as a press until the next pump.
    int buttons_pressed_now = 0;
    int buttons_release_later = 0;
    std::bitset<256> keys_pressed_now;
    std::bitset<256> keys_release_later;
};

SdlState s;

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

bool ensure_video() {
    if (s.video) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // The software renderer draws into the window's own pixels, never through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // While the engine asks for typed text, the input method shows its own candidate list.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "vela: cannot open the display: %s\n", SDL_GetError());
        return false;
    }
    s.video = true;
    return true;
}

int display_index() {
    if (s.window) {
        const int d = SDL_GetWindowDisplayIndex(s.window);
        if (d >= 0) return d;
    }
    return 0;
}

int window_width_for(const WindowState& w) {
    return std::max(1, static_cast<int>(std::lround(w.graph_w * w.extend_rate)));
}

int window_height_for(const WindowState& w, int bar) {
    return std::max(1, static_cast<int>(std::lround(w.graph_h * w.extend_rate))) + bar;
}

// The window's size as the display server has it: on X11 read from the server itself, elsewhere
// the size in pixels that SDL reports.
void read_real_window_size() {
    if (!s.window) return;
    int w = 0, h = 0;
    if (!real_window_size(s.window, &w, &h)) SDL_GetWindowSizeInPixels(s.window, &w, &h);
    s.real_w = std::max(w, 1);
    s.real_h = std::max(h, 1);
}

// Where the picture stands in the window: fitted below the bar, aspect kept, centred, in the
// window's real size.
struct Geometry {
    int win_w = 1, win_h = 1, bar = 0;
    int pic_x = 0, pic_y = 0, pic_w = 1, pic_h = 1;
    double scale = 1.0;
    bool sharp = true;   // sampled nearest (an integer scale), else smoothly
};

Geometry geometry() {
    Geometry g;
    const WindowState& w = window();
    if (s.window && s.real_w == 0) read_real_window_size();
    g.win_w = std::max(s.real_w, 1);
    g.win_h = std::max(s.real_h, 1);
    const PicturePlace p = place_picture(g.win_w, g.win_h, menu_bar_pixel_height(), w.graph_w,
                                         w.graph_h);
    g.bar = p.bar;
    g.scale = p.scale;
    g.sharp = p.sharp;
    g.pic_w = p.pic_w;
    g.pic_h = p.pic_h;
    g.pic_x = p.pic_x;
    g.pic_y = p.pic_y;
    return g;
}

void set_picture_sampling(bool sharp) {
    SDL_SetTextureScaleMode(s.picture.texture, sharp ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

bool ensure_texture(StreamTexture& t, int w, int h) {
    if (!s.renderer || w <= 0 || h <= 0) return false;
    if (t.texture && t.w == w && t.h == h) return true;
    t.release();
    // ARGB8888 is B,G,R,A in memory on a little-endian machine: the kit's own pixel order.
    t.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  w, h);
    if (!t.texture) return false;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_NONE);
    t.w = w;
    t.h = h;
    return true;
}

void release_textures() {
    s.picture.release();
    s.bar.release();
    s.drop.release();
}

// Rate of the display that holds the window; 0 when the display does not say.
int display_rate_reported() {
    if (!ensure_video()) return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display_index(), &mode) != 0) return 0;
    return std::max(mode.refresh_rate, 0);
}

// The rate the flips keep: the display's, or 60 when the display does not say (the flips are
// paced by the clock at that rate then).
int current_refresh_rate() {
    const int hz = display_rate_reported();
    return hz >= 20 ? hz : 60;
}

void update_interval() {
    const int hz = display_rate_reported();
    s.refresh_hz = hz;
    s.pacer.interval = SDL_GetPerformanceFrequency() / static_cast<uint64_t>(hz >= 20 ? hz : 60);
    s.pacer.next = 0;
}

void sleep_ticks(uint64_t ticks) {
    const uint64_t ns = ticks * 1000000000ull / SDL_GetPerformanceFrequency();
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000ull);
    t.tv_nsec = static_cast<long>(ns % 1000000000ull);
    while (nanosleep(&t, &t) != 0) {
    }
}

int button_bit(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

void release_all_input() {
    InputCollect& in = input();
    std::fill(std::begin(in.keys), std::end(in.keys), 0);
    in.buttons = 0;
    s.buttons_release_later = 0;
    s.keys_release_later.reset();
}

// ---------------------------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------------------------

// Full screen covers the desktop as it is (the picture is scaled onto it) unless the player's
// settings name a display mode: only then does the display's mode change. false when the
// desktop did not grant it: the request failed, or the window did not come to cover the display
// within a quarter of a second (a window manager answers in a few milliseconds; without one the
// X server leaves the window as it is, while SDL reports the display's size).
bool enter_full_screen() {
    const WindowState& w = window();
    bool asked = false;
    int want_w = 0, want_h = 0;
    if (w.fs_mode_w > 0 && w.fs_mode_h > 0) {
        SDL_DisplayMode want{};
        want.w = w.fs_mode_w;
        want.h = w.fs_mode_h;
        SDL_DisplayMode closest{};
        if (SDL_GetClosestDisplayMode(display_index(), &want, &closest)) {
            SDL_SetWindowDisplayMode(s.window, &closest);
        }
        if (SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN) == 0) {
            asked = true;
            want_w = closest.w > 0 ? closest.w : w.fs_mode_w;
            want_h = closest.h > 0 ? closest.h : w.fs_mode_h;
        }
    }
    if (!asked) {
        if (SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
        SDL_DisplayMode desk{};
        if (SDL_GetDesktopDisplayMode(display_index(), &desk) != 0) return true;
        want_w = desk.w;
        want_h = desk.h;
    }
    const uint32_t until = SDL_GetTicks() + 250;
    for (;;) {
        read_real_window_size();
        if (full_screen_granted(s.real_w, s.real_h, want_w, want_h)) return true;
        if (static_cast<int32_t>(SDL_GetTicks() - until) >= 0) return false;
        SDL_Delay(5);
    }
}

void apply_window(bool initial) {
    if (!s.window) return;
    WindowState& w = window();
    Applied& a = s.applied;

    if (initial || w.caption != a.caption) {
        SDL_SetWindowTitle(s.window, sjis_to_utf8(w.caption).c_str());
        a.caption = w.caption;
    }
    if (initial || w.cursor_shown != a.cursor) {
        SDL_ShowCursor(w.cursor_shown ? SDL_ENABLE : SDL_DISABLE);
        a.cursor = w.cursor_shown;
    }
    const bool graph_changed = w.graph_w != a.graph_w || w.graph_h != a.graph_h;
    if (graph_changed) ensure_texture(s.picture, w.graph_w, w.graph_h);

    const int bar = menu_bar_pixel_height();
    if (bar == 0) menu_bar_reset_ui();
    bool size_due = initial || graph_changed || w.extend_rate != a.rate || bar != a.bar;
    bool place_due = false;

    if (w.windowed != a.windowed) {
        menu_bar_reset_ui();
        if (!w.windowed) {
            if (!enter_full_screen()) {
                // Not granted: back to the window at the size it had; the kit makes the
                // engine's state a window again (the next apply then finds nothing changed).
                SDL_SetWindowFullscreen(s.window, 0);
                if (a.win_w > 0 && a.win_h > 0) SDL_SetWindowSize(s.window, a.win_w, a.win_h);
                read_real_window_size();
                w.full_screen_refused = true;
                s.redraw = true;
                return;
            }
        } else {
            SDL_SetWindowFullscreen(s.window, 0);
            size_due = true;
        }
        update_interval();
        s.redraw = true;
    } else if (!w.windowed && (w.fs_mode_w != a.fs_mode_w || w.fs_mode_h != a.fs_mode_h)) {
        enter_full_screen();
    }
    read_real_window_size();

    if (w.windowed) {
        if (w.style != a.style) {
            SDL_SetWindowBordered(s.window, w.style == 2 ? SDL_FALSE : SDL_TRUE);
            place_due = true;
            s.recentre = w.style != 2;
        }
        if (w.resizable != a.resizable || initial) {
            SDL_SetWindowResizable(s.window, w.resizable ? SDL_TRUE : SDL_FALSE);
        }
        if (size_due) {
            if (SDL_GetWindowFlags(s.window) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(s.window);
            const int ww = window_width_for(w), wh = window_height_for(w, bar);
            SDL_SetWindowMinimumSize(s.window, std::max(1, w.graph_w / 4),
                                     std::max(1, w.graph_h / 4) + bar);
            SDL_SetWindowSize(s.window, ww, wh);
            a.win_w = ww;
            a.win_h = wh;
        }
        const bool moved = w.pos_x != a.pos_x || w.pos_y != a.pos_y;
        if (w.style == 2) {
            // The borderless window covers a given place (the desktop): keep it there.
            if (moved || place_due || size_due) SDL_SetWindowPosition(s.window, w.pos_x, w.pos_y);
        } else if (moved) {
            SDL_SetWindowPosition(s.window, w.pos_x, w.pos_y);
        } else if (place_due || (s.recentre && size_due)) {
            SDL_SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display_index()),
                                  SDL_WINDOWPOS_CENTERED_DISPLAY(display_index()));
        }
    }

    s.redraw = true;   // the caption, size, menu or mode may show differently now
    a.graph_w = w.graph_w;
    a.graph_h = w.graph_h;
    a.rate = w.extend_rate;
    a.bar = bar;
    a.windowed = w.windowed;
    a.fs_mode_w = w.fs_mode_w;
    a.fs_mode_h = w.fs_mode_h;
    a.style = w.style;
    a.pos_x = w.pos_x;
    a.pos_y = w.pos_y;
    a.resizable = w.resizable;
}

// The user (or the window manager) gave the window another size: the picture follows, and the
// extend rate tells the engine the new scale.
void on_resized(int ww, int wh) {
    WindowState& w = window();
    Applied& a = s.applied;
    if (!w.windowed || (ww == a.win_w && wh == a.win_h)) return;
    a.win_w = ww;
    a.win_h = wh;
    const int bar = menu_bar_pixel_height();
    const double sx = static_cast<double>(ww) / std::max(w.graph_w, 1);
    const double sy = static_cast<double>(std::max(wh - bar, 1)) / std::max(w.graph_h, 1);
    const double rate = std::max(std::min(sx, sy), 0.05);
    w.extend_rate = rate;
    a.rate = rate;
    a.bar = bar;
}

void on_pointer(int x, int y) {
    const Geometry g = geometry();
    bool over_menu = false;
    if (g.bar > 0) over_menu = menu_bar_motion(menu(), x, y, g.win_w);
    InputCollect& in = input();
    in.pointer_x = window_to_picture(x, g.pic_x, g.scale);
    in.pointer_y = window_to_picture(y, g.pic_y, g.scale);
    // Over the open drop-down list the picture is covered: the engine sees the pointer above it.
    if (over_menu && in.pointer_y >= 0) in.pointer_y = -1;
}

// The pointer outside the window, from the desktop's pointer: picture coordinates outside the
// picture. Where the desktop does not tell (it still gives a point inside), a point above and
// left of the window stands for it.
void track_outside_pointer() {
    int gx = 0, gy = 0, wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(s.window, &wx, &wy);
    SDL_GetWindowSize(s.window, &ww, &wh);
    int x = gx - wx, y = gy - wy;
    if (x >= 0 && y >= 0 && x < ww && y < wh) x = y = -1;
    const Geometry g = geometry();
    InputCollect& in = input();
    in.pointer_x = window_to_picture(x, g.pic_x, g.scale);
    in.pointer_y = window_to_picture(y, g.pic_y, g.scale);
}

void recreate_renderer_textures() {
    release_textures();
    s.shown_valid = false;
    s.redraw = true;
    const WindowState& w = window();
    ensure_texture(s.picture, w.graph_w, w.graph_h);
    if (w.restore_callback) w.restore_callback();
}

// One event for the kit's input. Presses of buttons and keys are the caller's choice
// (the message box swallows them).
void handle_event(const SDL_Event& e) {
    InputCollect& in = input();
    switch (e.type) {
        case SDL_QUIT:
            in.close_requested = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != s.window_id) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: in.close_requested = true; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: in.active = true; break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    in.active = false;
                    release_all_input();   // the key releases go to another window
                    menu_bar_reset_ui();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    read_real_window_size();
                    on_resized(e.window.data1, e.window.data2);
                    s.redraw = true;
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    s.redraw = true;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    if (display_rate_reported() != s.refresh_hz) update_interval();
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    menu_bar_ui().hover = -1;
                    s.pointer_outside = true;
                    track_outside_pointer();
                    break;
                case SDL_WINDOWEVENT_ENTER: s.pointer_outside = false; break;
                default: break;
            }
            break;
        case SDL_MOUSEMOTION:
            // Motion outside the window comes while a button holds the pointer; after the button
            // is released outside, the desktop's pointer is followed instead.
            on_pointer(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN: {
            on_pointer(e.button.x, e.button.y);
            const Geometry g = geometry();
            if ((g.bar > 0 || menu_bar_open()) && menu_bar_press(menu(), e.button.x, e.button.y, g.win_w)) {
                break;   // the menu took it: no click on the picture
            }
            const int bit = button_bit(e.button.button);
            in.buttons |= bit;
            s.buttons_pressed_now |= bit;
            s.buttons_release_later &= ~bit;
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            on_pointer(e.button.x, e.button.y);
            const int bit = button_bit(e.button.button);
            if (!(in.buttons & bit)) break;
            if (s.buttons_pressed_now & bit) s.buttons_release_later |= bit;
            else in.buttons &= ~bit;
            break;
        }
        case SDL_MOUSEWHEEL: {
            int y = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            in.wheel += y;   // positive: away from the player
            break;
        }
        case SDL_KEYDOWN: {
            if (e.key.repeat) break;
            const int dik = dik_from_scancode(e.key.keysym.scancode);
            if (menu_bar_open() && dik == key::Escape) {
                menu_bar_reset_ui();
                break;
            }
            if (dik <= 0) break;
            in.keys[dik] = kDownValue;
            s.keys_pressed_now.set(dik);
            s.keys_release_later.reset(dik);
            break;
        }
        case SDL_KEYUP: {
            const int dik = dik_from_scancode(e.key.keysym.scancode);
            if (dik <= 0) break;
            if (s.keys_pressed_now.test(dik)) s.keys_release_later.set(dik);
            else in.keys[dik] = 0;
            break;
        }
        case SDL_TEXTINPUT: {
            if (!in.text_input) break;
            bool ok = true;
            in.typed += utf8_to_sjis(e.text.text, &ok);
            if (!ok) in.typed_lost = true;
            if (in.typed.size() > kMaxTypedBytes) in.typed.clear();   // nobody reads it
            break;
        }
        case SDL_DROPFILE:
            if (e.drop.file) {
                if (in.dropped.size() >= kMaxDropped) in.dropped.erase(in.dropped.begin());
                in.dropped.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        case SDL_DROPTEXT:
            if (e.drop.file) SDL_free(e.drop.file);
            break;
        case SDL_DISPLAYEVENT:
            if (display_rate_reported() != s.refresh_hz) update_interval();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            recreate_renderer_textures();
            break;
        default:
            break;
    }
}

// Draws the bar, the picture from the texture and the open list; presents. picture_pixels: a
// new picture for the texture (nullptr: the texture keeps what it holds).
void compose_and_present(const uint8_t* picture_pixels) {
    const WindowState& w = window();
    if (!ensure_texture(s.picture, w.graph_w, w.graph_h)) return;
    if (picture_pixels) SDL_UpdateTexture(s.picture.texture, nullptr, picture_pixels, w.graph_w * 4);
    s.last_present = SDL_GetPerformanceCounter();
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    const Geometry g = geometry();
    if (g.bar > 0) {
        const MenuPicture& bar = menu_bar_picture(menu(), g.win_w);
        if (bar.h > 0 && ensure_texture(s.bar, bar.w, bar.h)) {
            if (s.bar.generation != bar.generation) {
                SDL_UpdateTexture(s.bar.texture, nullptr, bar.pixels.data(), bar.w * 4);
                s.bar.generation = bar.generation;
            }
            const SDL_Rect dst{0, 0, bar.w, std::min(bar.h, g.bar)};
            const SDL_Rect src{0, 0, bar.w, dst.h};
            SDL_RenderCopy(s.renderer, s.bar.texture, &src, &dst);
        }
    }
    const SDL_Rect dst{g.pic_x, g.pic_y, g.pic_w, g.pic_h};
    set_picture_sampling(g.sharp);
    SDL_RenderCopy(s.renderer, s.picture.texture, nullptr, &dst);
    if (g.bar > 0 && menu_bar_open()) {
        const MenuPicture& list = menu_drop_down_picture(menu(), g.win_w);
        if (list.h > 0 && ensure_texture(s.drop, list.w, list.h)) {
            if (s.drop.generation != list.generation) {
                SDL_UpdateTexture(s.drop.texture, nullptr, list.pixels.data(), list.w * 4);
                s.drop.generation = list.generation;
            }
            const SDL_Rect ldst{list.x, list.y, list.w, list.h};
            SDL_RenderCopy(s.renderer, s.drop.texture, nullptr, &ldst);
        }
    }
    SDL_RenderPresent(s.renderer);
}

// ---------------------------------------------------------------------------------------------
// Backend functions
// ---------------------------------------------------------------------------------------------

void sdl_shutdown();
void apply_text_input();

// The keys the player holds as the window opens (Shift for the safe start): the window's first
// events are taken (for a short while, until it has the focus), then the keyboard's real state,
// which covers keys pressed before the window existed.
void read_keys_held_at_start() {
    const uint32_t until = SDL_GetTicks() + 100;
    SDL_Event e;
    do {
        while (SDL_PollEvent(&e)) handle_event(e);
        if (SDL_GetWindowFlags(s.window) & SDL_WINDOW_INPUT_FOCUS) break;
        SDL_Delay(5);
    } while (static_cast<int32_t>(until - SDL_GetTicks()) > 0);
    int count = 0;
    const uint8_t* state = SDL_GetKeyboardState(&count);
    const SDL_Keymod mods = SDL_GetModState();
    keys_held_at_start(state, count, (mods & KMOD_LSHIFT) != 0, (mods & KMOD_RSHIFT) != 0,
                       input().keys);
}

// Whether the machine has a GPU render node the player may use (/dev/dri/renderD128 ...).
bool gpu_render_node_present() {
    for (int n = 128; n < 192; ++n) {
        const std::string node = "/dev/dri/renderD" + std::to_string(n);
        if (access(node.c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

// Whether the renderer draws through OpenGL rasterised by the processor.
bool renderer_is_software_gl() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(s.renderer, &info) != 0 || !info.name) return false;
    if (std::string(info.name).rfind("opengl", 0) != 0) return false;
    // The renderer's context is current: ask it for its name (GL_RENDERER).
    using GetString = const unsigned char* (*)(unsigned int);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return false;
    constexpr unsigned int kGlRenderer = 0x1F01;
    return is_software_gl(reinterpret_cast<const char*>(get_string(kGlRenderer)));
}

int sdl_start() {
    if (s.window) return 0;
    if (!ensure_video()) return -1;
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    const WindowState& w = window();
    const int bar = menu_bar_pixel_height();
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (w.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (w.style == 2) flags |= SDL_WINDOW_BORDERLESS;
    const bool placed = w.pos_x != 0 || w.pos_y != 0 || w.style == 2;
    s.window = SDL_CreateWindow(sjis_to_utf8(w.caption).c_str(),
                                placed ? w.pos_x : SDL_WINDOWPOS_CENTERED,
                                placed ? w.pos_y : SDL_WINDOWPOS_CENTERED, window_width_for(w),
                                window_height_for(w, bar), flags);
    if (!s.window) {
        std::fprintf(stderr, "vela: cannot open the window: %s\n", SDL_GetError());
        sdl_shutdown();
        return -1;
    }
    s.window_id = SDL_GetWindowID(s.window);
    const bool driver_named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    // Without a GPU render node OpenGL can only be drawn by the processor: do not even start it
    // (it would cost start-up time and memory for nothing).
    if (driver_named || gpu_render_node_present())
        s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (s.renderer && !driver_named && renderer_is_software_gl()) {
        // OpenGL drawn by the processor costs several times SDL's own software renderer for the
        // same picture, in time and memory; a driver the player named is kept.
        SDL_DestroyRenderer(s.renderer);
        s.renderer = nullptr;
    }
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (!s.renderer) {
        std::fprintf(stderr, "vela: cannot draw into the window: %s\n", SDL_GetError());
        sdl_shutdown();
        return -1;
    }
    if (!ensure_texture(s.picture, w.graph_w, w.graph_h)) {
        std::fprintf(stderr, "vela: cannot make the screen texture: %s\n", SDL_GetError());
        sdl_shutdown();
        return -1;
    }
    s.applied = Applied{};
    s.applied.pos_x = w.pos_x;
    s.applied.pos_y = w.pos_y;
    s.applied.style = w.style;
    s.applied.resizable = w.resizable;
    s.applied.windowed = true;
    s.applied.graph_w = w.graph_w;
    s.applied.graph_h = w.graph_h;
    SDL_RendererInfo info{};
    s.software = SDL_GetRendererInfo(s.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    menu_bar_reset_ui();
    apply_window(true);
    update_interval();
    s.redraw = true;
    SDL_ShowWindow(s.window);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderPresent(s.renderer);
    apply_text_input();
    read_keys_held_at_start();
    return 0;
}

void sdl_shutdown() {
    release_textures();
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    if (s.video) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    s = SdlState{};
    menu_bar_reset_ui();
}

// Text input (and the input method with it) is on only while the engine asks for it: an input
// method in kana mode would swallow the game's keys. SDL starts with it on, again after every
// start of the backend.
void apply_text_input() {
    if (s.text_input_applied != (input().text_input ? 1 : 0)) {
        s.text_input_applied = input().text_input ? 1 : 0;
        if (s.text_input_applied != 0) SDL_StartTextInput();
        else SDL_StopTextInput();
    }
}

void sdl_pump() {
    if (!s.video) return;
    // Text input (and the input method with it) is on only while the engine asks for it.
    apply_text_input();
    InputCollect& in = input();
    // Presses that were released inside the last pump end now, after the engine saw them.
    in.buttons &= ~s.buttons_release_later;
    for (int k = 0; k < 256; ++k) {
        if (s.keys_release_later.test(k)) in.keys[k] = 0;
    }
    s.buttons_release_later = 0;
    s.keys_release_later.reset();
    s.buttons_pressed_now = 0;
    s.keys_pressed_now.reset();
    s.recentre = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(e);
    if (s.pointer_outside && !(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK))
        track_outside_pointer();
}

void sdl_present() {
    if (!s.renderer) return;
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t start = SDL_GetPerformanceCounter();
    const uint32_t flags = SDL_GetWindowFlags(s.window);
    const uint64_t signature = back_buffer_signature();
    const MenuBarUi& ui = menu_bar_ui();
    PresentCheck check;
    check.visible = !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    check.redraw = s.redraw;
    check.picture_changed = !s.shown_valid || signature != s.shown_signature;
    check.menu_changed = ui.hover != s.shown_menu.hover || ui.open != s.shown_menu.open ||
                         ui.drop_hover != s.shown_menu.drop_hover;
    check.since_last = start - s.last_present;
    check.refresh_after = 2 * freq;
    uint64_t presented_for = 0;
    if (frame_needs_present(check)) {
        compose_and_present(check.picture_changed ? kit::back_buffer() : nullptr);
        s.shown_valid = true;
        s.shown_signature = signature;
        s.shown_menu = ui;
        s.redraw = false;
        presented_for = std::max<uint64_t>(SDL_GetPerformanceCounter() - start, 1);
    }
    audio_idle_tick();
    const uint64_t sleep = pace_frame(s.pacer, SDL_GetPerformanceCounter(), presented_for);
    if (sleep > 0) sleep_ticks(sleep);
}

int32_t sdl_millis() { return static_cast<int32_t>(SDL_GetTicks() & 0x7FFFFFFF); }

void sdl_sleep(int ms) {
    if (ms > 0) SDL_Delay(static_cast<uint32_t>(ms));
}

DateTime sdl_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    DateTime d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    d.weekday = tm.tm_wday;
    return d;
}

Size sdl_desktop_size() {
    SDL_DisplayMode mode{};
    if (ensure_video() && SDL_GetDesktopDisplayMode(display_index(), &mode) == 0 && mode.w > 0 &&
        mode.h > 0) {
        return Size{mode.w, mode.h};
    }
    return Size{window().graph_w, window().graph_h};
}

Size sdl_work_area() {
    SDL_Rect r{};
    if (ensure_video() && SDL_GetDisplayUsableBounds(display_index(), &r) == 0 && r.w > 0 &&
        r.h > 0) {
        return Size{r.w, r.h};
    }
    return sdl_desktop_size();
}

// The display's modes, smallest first, one entry per size and depth.
std::vector<DisplayMode> sdl_display_modes() {
    std::vector<DisplayMode> modes;
    if (!ensure_video()) return modes;
    const int display = display_index();
    const int n = SDL_GetNumDisplayModes(display);
    for (int i = n - 1; i >= 0; --i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
        DisplayMode d;
        d.width = m.w;
        d.height = m.h;
        const int bytes = static_cast<int>(SDL_BYTESPERPIXEL(m.format));
        d.bits = bytes == 4 ? 32 : bytes == 2 ? 16 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
        const bool seen = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& o) {
            return o.width == d.width && o.height == d.height && o.bits == d.bits;
        });
        if (!seen) modes.push_back(d);
    }
    return modes;
}

void sdl_window_changed() { apply_window(false); }

// Splits UTF-8 text into lines no wider than max_w pixels.
std::vector<std::string> wrap_lines(const std::string& text, int max_w) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        n = std::min(n, text.size() - i);
        const std::string ch = text.substr(i, n);
        i += n;
        if (ch == "\r") continue;
        if (ch == "\n") {
            flush();
            continue;
        }
        if (!line.empty() && ui_text_width(line + ch, kMessagePx) > max_w) flush();
        line += ch;
    }
    if (!line.empty() || lines.empty()) flush();
    return lines;
}

// The message box drawn over the current picture.
std::vector<uint8_t> message_picture(const std::string& utf8) {
    const WindowState& w = window();
    const int gw = w.graph_w, gh = w.graph_h;
    std::vector<uint8_t> pixels(static_cast<size_t>(gw) * gh * 4);
    const uint8_t* back = kit::back_buffer();
    if (back) std::copy(back, back + pixels.size(), pixels.begin());
    for (size_t i = 0; i < pixels.size(); i += 4) {   // dim the picture behind the box
        pixels[i] = static_cast<uint8_t>(pixels[i] / 2);
        pixels[i + 1] = static_cast<uint8_t>(pixels[i + 1] / 2);
        pixels[i + 2] = static_cast<uint8_t>(pixels[i + 2] / 2);
        pixels[i + 3] = 255;
    }
    const int pad = 16;
    const auto lines = wrap_lines(utf8, std::max(gw - 4 * pad, 32));
    const int line_h = ui_line_height(kMessagePx) + 4;
    int text_w = ui_text_width("OK", kMessagePx);
    for (const auto& l : lines) text_w = std::max(text_w, ui_text_width(l, kMessagePx));
    const int box_w = std::min(gw, text_w + 2 * pad);
    const int box_h = std::min(gh, static_cast<int>(lines.size()) * line_h + 2 * pad + line_h + 8);
    const int bx = (gw - box_w) / 2, by = (gh - box_h) / 2;
    auto fill = [&](int x, int y, int fw, int fh, uint32_t rgb) {
        for (int yy = std::max(y, 0); yy < std::min(y + fh, gh); ++yy) {
            for (int xx = std::max(x, 0); xx < std::min(x + fw, gw); ++xx) {
                uint8_t* p = &pixels[(static_cast<size_t>(yy) * gw + xx) * 4];
                p[0] = static_cast<uint8_t>(rgb);
                p[1] = static_cast<uint8_t>(rgb >> 8);
                p[2] = static_cast<uint8_t>(rgb >> 16);
                p[3] = 255;
            }
        }
    };
    fill(bx, by, box_w, box_h, 0x808080);
    fill(bx + 1, by + 1, box_w - 2, box_h - 2, 0xF4F4F4);
    int y = by + pad;
    for (const auto& l : lines) {
        ui_draw_text(pixels.data(), gw, gh, gw * 4, bx + pad, y, l, kMessagePx, 0x000000);
        y += line_h;
    }
    const int ok_w = ui_text_width("OK", kMessagePx) + 32;
    const int ok_x = bx + (box_w - ok_w) / 2, ok_y = by + box_h - pad - line_h;
    fill(ok_x, ok_y, ok_w, line_h + 4, 0x0078D7);
    fill(ok_x + 2, ok_y + 2, ok_w - 4, line_h, 0xE1E1E1);
    ui_draw_text(pixels.data(), gw, gh, gw * 4, ok_x + 16, ok_y + 4, "OK", kMessagePx, 0x000000);
    return pixels;
}

void sdl_message_box(const std::string& sjis_text) {
    const std::string utf8 = sjis_to_utf8(sjis_text);
    if (!s.renderer || !ui_font_available() || window().graph_w <= 0 || window().graph_h <= 0) {
        const std::string title = sjis_to_utf8(window().caption);
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), utf8.c_str(),
                                     s.window) != 0) {
            std::fprintf(stderr, "%s\n", utf8.c_str());
        }
        return;
    }
    menu_bar_reset_ui();
    const std::vector<uint8_t> picture = message_picture(utf8);
    InputCollect& in = input();
    bool redraw = true;
    for (;;) {
        if (redraw) {
            compose_and_present(picture.data());
            redraw = false;
        }
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 200)) {
            redraw = true;   // keep the window's contents fresh (exposure, resizes)
            continue;
        }
        if (e.type == SDL_KEYDOWN) {
            const SDL_Keycode k = e.key.keysym.sym;
            const bool modifier = k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_LSHIFT ||
                                  k == SDLK_RSHIFT || k == SDLK_LALT || k == SDLK_RALT ||
                                  k == SDLK_LGUI || k == SDLK_RGUI;
            if (!e.key.repeat && !modifier) break;
            continue;
        }
        if (e.type == SDL_MOUSEBUTTONDOWN) break;
        handle_event(e);
        if (in.close_requested) break;
        if (e.type == SDL_WINDOWEVENT) redraw = true;
    }
    // The picture under the box comes back with the next present.
    s.shown_valid = false;
}

// The system pointer to a point of the picture, wherever the picture stands in the window.
void sdl_warp_pointer(int x, int y) {
    if (!s.window) return;
    const Geometry g = geometry();
    const int wx = g.pic_x + static_cast<int>(std::lround((x + 0.5) * g.scale));
    const int wy = g.pic_y + static_cast<int>(std::lround((y + 0.5) * g.scale));
    SDL_WarpMouseInWindow(s.window, wx, wy);
}

constexpr Backend kSdl{
    &sdl_start,          &sdl_shutdown,      &sdl_pump,         &sdl_present,
    &sdl_millis,         &sdl_sleep,         &sdl_local_time,   &current_refresh_rate,
    &sdl_desktop_size,   &sdl_work_area,     &sdl_display_modes, &sdl_window_changed,
    &sdl_message_box,    &sdl_warp_pointer,
};

}  // namespace

const Backend& sdl_backend() { return kSdl; }

}  // namespace kit::detail
