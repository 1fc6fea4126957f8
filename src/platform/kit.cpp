// The kit's dispatch to the current backend, and the state that both backends share: window
// settings, input, the window menu and the clock.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/kit.h"
#include "platform/kit_movie.h"
#include "platform/kit_audio.h"
#include "platform/kit_internal.h"

namespace kit {

namespace detail {

namespace {
// Input state shared with the backends: their pump fills it, and the accessors below read it or
// read and clear it.
InputCollect g_input;
std::vector<MenuItem> g_menu;
WindowState g_window;
// Null until select_backend runs; current_backend then falls back to the headless backend, so kit
// calls made before any selection still reach a backend.
const Backend* g_backend = nullptr;
// Pairs of (frame number, file); flip compares each frame number with g_flips.
std::vector<std::pair<int, std::string>> g_screenshots;
int64_t g_flips = 0;
BackendKind g_kind = BackendKind::Headless;
bool g_started = false;
}  // namespace

InputCollect& input() { return g_input; }
std::vector<MenuItem>& menu() { return g_menu; }
WindowState& window() { return g_window; }
const Backend& current_backend() {
    if (g_backend == nullptr) g_backend = &headless_backend();
    return *g_backend;
}

namespace {
// Before start() the setters only record the change in g_window; the backend is told only while it
// runs.
void notify_window_changed() {
    if (g_started) current_backend().window_changed();
}

// Linear search that returns the first item with that caption; menu_add_item refuses duplicate
// captions, so there is at most one.
MenuItem* find_item(const std::string& caption) {
    for (MenuItem& item : g_menu)
        if (item.caption == caption) return &item;
    return nullptr;
}
}  // namespace

}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------------

void select_backend(BackendKind kind, const HeadlessOptions& options) {
    // Shuts the running backend down while g_backend still points at it, before the pointer is
    // switched below.
    if (g_started) shutdown();
    audio_close();
    g_kind = kind;
    // Any kind other than Sdl selects the headless backend.
    g_backend = kind == BackendKind::Sdl ? &sdl_backend() : &headless_backend();
    // Runs for both kinds, because the screenshot list applies to the SDL backend too.
    headless_configure(options);
    g_screenshots = options.screenshots;
    g_flips = 0;
    g_input = InputCollect{};
    g_menu.clear();
    g_window = WindowState{};
    // The renderer is reset and then sized to the default WindowState graph size, so the back
    // buffer matches g_window.
    render_reset();
    render_resize(g_window.graph_w, g_window.graph_h);
}

BackendKind backend() { return g_kind; }

int start() {
    // Calling start() again while started does nothing and reports success.
    if (g_started) return 0;
    if (current_backend().start() != 0) return -1;
    g_started = true;
    return 0;
}

bool started() { return g_started; }

// Window settings and input state survive shutdown; only movies, audio, the menu and the renderer
// are cleared.
void shutdown() {
    delete_all_movies();
    audio_close();
    if (g_started) current_backend().shutdown();
    g_started = false;
    g_menu.clear();
    render_reset();
}

void set_log_file(bool) {}

// ---------------------------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------------------------

int set_graph_mode(int width, int height, int bits, int) {
    // Each side must lie in 1..8192; a rejected call changes neither g_window nor the back buffer.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return -1;
    if (bits != 16 && bits != 32) return -1;
    g_window.graph_w = width;
    g_window.graph_h = height;
    g_window.graph_bits = bits;
    render_resize(width, height);
    notify_window_changed();
    return 0;
}

void graph_size(int* width, int* height) {
    *width = g_window.graph_w;
    *height = g_window.graph_h;
}

void set_window_text(const std::string& caption) {
    g_window.caption = caption;
    notify_window_changed();
}

void set_window_icon(int resource_id) { g_window.icon = resource_id; }

// The refusal flag is cleared before the notify so that only the backend's window_changed can set
// it; when the backend is not started, nothing sets it and the call returns 0.
int set_window_mode(bool windowed) {
    g_window.windowed = windowed;
    g_window.full_screen_refused = false;
    notify_window_changed();
    if (!windowed && g_window.full_screen_refused) {
        // Not granted: the window goes back to what it was, and the caller hears of it.
        g_window.full_screen_refused = false;
        g_window.windowed = true;
        notify_window_changed();
        return -1;
    }
    return 0;
}

bool window_mode() { return g_window.windowed; }

}  // namespace kit

namespace kit::detail {

// Fits the picture by the smaller factor and snaps to a whole factor within 5% below it. Example:
// sx 2.1, sy 2.5 gives fit 2.1 and whole 2, and 2 >= 1.995, so it returns 2 with *sharp true. With
// fit 1.5, whole 1 < 1.425, so it returns 1.5. A fit below 1 never snaps. The 1e-9 makes
// 2.9999999999 floor to 3.
double picture_scale(double sx, double sy, bool* sharp) {
    const double fit = std::max(std::min(sx, sy), 1e-3);
    const double whole = std::floor(fit + 1e-9);
    *sharp = whole >= 1.0 && whole >= fit * 0.95;
    return *sharp ? whole : fit;
}

}  // namespace kit::detail

namespace kit {

void set_full_screen_display_mode(int width, int height) {
    // If either side is not positive, both become 0, the "no display mode" setting.
    const bool valid = width > 0 && height > 0;
    g_window.fs_mode_w = valid ? width : 0;
    g_window.fs_mode_h = valid ? height : 0;
    notify_window_changed();
}

void set_window_style(int style) {
    g_window.style = style;
    notify_window_changed();
}

void set_window_position(int x, int y) {
    g_window.pos_x = x;
    g_window.pos_y = y;
    notify_window_changed();
}

void set_window_resizable(bool resizable) {
    g_window.resizable = resizable;
    notify_window_changed();
}

void set_window_extend_rate(double rate) {
    // The negated form also rejects NaN, since every comparison with NaN is false.
    if (!(rate > 0.05 && rate < 16.0)) return;
    g_window.extend_rate = rate;
    notify_window_changed();
}

double window_extend_rate() { return g_window.extend_rate; }

void set_always_run(bool on) { g_window.always_run = on; }

bool window_active() { return g_input.active; }

void show_cursor(bool on) {
    g_window.cursor_shown = on;
    notify_window_changed();
}

Size desktop_size() { return current_backend().desktop_size(); }
Size desktop_work_area() { return current_backend().work_area(); }
std::vector<DisplayMode> display_modes() { return current_backend().display_modes(); }
int display_refresh_rate() { return current_backend().refresh_rate(); }

int process_messages() {
    current_backend().pump();
    return g_input.close_requested ? -1 : 0;
}

void flip() {
    // Screenshots are written before g_flips is incremented and before present, so frame 0 is the
    // back buffer of the first flip. Every pair whose frame matches is written.
    for (const auto& [frame, file] : g_screenshots) {
        if (frame == g_flips && save_back_buffer_png(file) != 0)
            std::fprintf(stderr, "vela: cannot write the screenshot %s\n", file.c_str());
    }
    g_flips++;
    current_backend().present();
    render_frame_done();
}

void set_device_restore_callback(void (*callback)()) { g_window.restore_callback = callback; }

// ---------------------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------------------

int32_t millis() { return current_backend().millis() & 0x7FFFFFFF; }

void sleep_ms(int ms) {
    if (ms > 0) current_backend().sleep_ms(ms);
}

DateTime local_time() { return current_backend().local_time(); }

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

void pointer_position(int* x, int* y) {
    *x = g_input.pointer_x;
    *y = g_input.pointer_y;
}

void set_pointer_position(int x, int y) {
    g_input.pointer_x = x;
    g_input.pointer_y = y;
    current_backend().warp_pointer(x, y);
}

int mouse_buttons() { return g_input.buttons; }

// Reads and clears the wheel, so each notch is reported once.
int take_wheel() {
    int w = g_input.wheel;
    g_input.wheel = 0;
    return w;
}

void key_snapshot(uint8_t keys[256]) { std::copy(g_input.keys, g_input.keys + 256, keys); }

// Codes outside 0..255 report "up" and are never used as an index.
bool key_down(int code) { return code >= 0 && code < 256 && g_input.keys[code] != 0; }

const std::vector<std::string>& dropped_files() { return g_input.dropped; }

void clear_dropped_files() { g_input.dropped.clear(); }

// The swap leaves the typed buffer empty; the lost flag is reset even when no one asks for it.
std::string take_typed_text(bool* lost) {
    std::string t;
    t.swap(g_input.typed);
    if (lost != nullptr) *lost = g_input.typed_lost;
    g_input.typed_lost = false;
    return t;
}

void set_text_input(bool on) { g_input.text_input = on; }
bool text_input_on() { return g_input.text_input; }

// ---------------------------------------------------------------------------------------------
// Window menu
// ---------------------------------------------------------------------------------------------

void menu_clear() {
    g_menu.clear();
    notify_window_changed();
}

void menu_add_item(const std::string& caption, const std::string& parent) {
    // An empty or existing caption is ignored without notifying the backend.
    if (caption.empty() || find_item(caption) != nullptr) return;
    // A missing parent is appended as a top-level item, which puts it before its child in the
    // order.
    if (!parent.empty() && find_item(parent) == nullptr) g_menu.push_back(MenuItem{parent, {}});
    g_menu.push_back(MenuItem{caption, parent});
    notify_window_changed();
}

void menu_remove_item(const std::string& caption) {
    // Removes the item and the items whose parent field is that caption; items one more level down
    // keep their parent caption.
    auto it = std::remove_if(g_menu.begin(), g_menu.end(), [&](const MenuItem& m) {
        return m.caption == caption || m.parent == caption;
    });
    // Nothing matched, so the backend is not notified.
    if (it == g_menu.end()) return;
    g_menu.erase(it, g_menu.end());
    notify_window_changed();
}

bool menu_has_item(const std::string& caption) { return find_item(caption) != nullptr; }

void menu_enable_item(const std::string& caption, bool enabled) {
    MenuItem* item = find_item(caption);
    // An unchanged state does not notify the backend. Disabling an item also drops a pending
    // choice, so menu_item_chosen cannot report it later.
    if (item == nullptr || item->enabled == enabled) return;
    item->enabled = enabled;
    if (!enabled) item->chosen = false;
    notify_window_changed();
}

bool menu_item_enabled(const std::string& caption) {
    const MenuItem* item = find_item(caption);
    return item != nullptr && item->enabled;
}

bool menu_item_chosen(const std::string& caption) {
    MenuItem* item = find_item(caption);
    // Reads and clears the mark, so each choice is reported once.
    if (item == nullptr || !item->chosen) return false;
    item->chosen = false;
    return true;
}

std::vector<std::string> menu_items() {
    std::vector<std::string> captions;
    for (const MenuItem& m : g_menu) captions.push_back(m.caption);
    return captions;
}

int menu_bar_height() {
    // The bar has no height in full screen, with an empty menu, or under the headless backend.
    if (!g_window.windowed || g_menu.empty() || g_kind == BackendKind::Headless) return 0;
    return menu_bar_pixel_height();
}

void message_box(const std::string& sjis_text) { current_backend().message_box(sjis_text); }

}  // namespace kit
