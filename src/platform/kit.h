// The kit: the one layer through which the engine reaches the window, drawing, input, the clock,
// files, settings and the operating system. Nothing outside src/platform includes SDL, FreeType,
// codec or POSIX headers.
//
// Conventions: integer handles, -1 for none; volumes and alphas 0-255; a millisecond counter
// masked to 31 bits. Text handed to the kit is Shift-JIS unless a name says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

// ---------------------------------------------------------------------------------------------
// Backend selection and lifecycle
// ---------------------------------------------------------------------------------------------

enum class BackendKind { Sdl, Headless };

// Options of the backends. The screenshots apply to both; the rest only to the headless one.
struct HeadlessOptions {
    int refresh_rate = 60;          // what measure_refresh_rate sees
    int work_area_w = 1920;         // desktop work area
    int work_area_h = 1040;
    int desktop_w = 1920;
    int desktop_h = 1080;
    std::string input_script;       // path of the input script; empty: no input
    // Back buffer screenshots: after the flip of frame N (0-based), write the PNG file.
    std::vector<std::pair<int, std::string>> screenshots;
    // What the engine tells the input script's waiting commands (advance, choose, wait-choice):
    // question 0, whether a click now goes past a wait (the page typed and awaiting its click);
    // 1, how many choice items are open (0 none); 2, the centre of item index (from 1) in *x, *y
    // (0 when there is none); 3, the item under the pointer (from 1; 0 none).
    int (*probe)(int question, int index, int* x, int* y) = nullptr;
    // What the simulated desktop does with a request for full screen: grant it, refuse it (the
    // request fails), or ignore it (the request succeeds, the window keeps its size), as an X
    // server without a window manager does.
    enum class FullScreen { Grant, Refuse, Ignore };
    FullScreen full_screen = FullScreen::Grant;
};

// Chooses the backend. Must be called before anything else of the kit; may be called again after
// shutdown() (tests do).
void select_backend(BackendKind kind, const HeadlessOptions& options = {});
BackendKind backend();

// Starts the backend: opens the window (real backend) at the graph size set so far. 0 on success,
// -1 on failure. Pictures and textures may be made before start (they live in memory).
int start();
bool started();
// Ends the backend and releases every picture, texture and menu item.
void shutdown();

// The kit's own log file (kept for callers; the kit writes nothing).
void set_log_file(bool on);

// ---------------------------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------------------------

// Graph (back buffer) size. Returns 0 on success. bits may be 16 or 32; the back buffer is always
// 32-bit in memory. Changing the size keeps the window open.
int set_graph_mode(int width, int height, int bits, int refresh_hz);
void graph_size(int* width, int* height);

void set_window_text(const std::string& sjis_caption);
void set_window_icon(int resource_id);
// true: window mode; false: full screen. Returns 0 on success; -1 when the desktop did not grant
// full screen (the window then stays a window, at its size).
int set_window_mode(bool windowed);
bool window_mode();
// The display mode that full screen sets; 0 x 0 (the default): none, full screen then covers the
// desktop as it is and the picture is scaled onto it, centred.
void set_full_screen_display_mode(int width, int height);
// 0 normal framed window, 2 borderless.
void set_window_style(int style);
void set_window_position(int x, int y);
// Whether the user may resize the window (the picture is always fitted into the window).
void set_window_resizable(bool resizable);
void set_window_extend_rate(double rate);
double window_extend_rate();
void set_always_run(bool on);
bool window_active();
void show_cursor(bool on);

struct Size {
    int w = 0;
    int h = 0;
};
Size desktop_size();
Size desktop_work_area();

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bits = 32;
};
std::vector<DisplayMode> display_modes();
// Vertical refresh rate of the display that holds the window, Hz; 0 when unknown.
int display_refresh_rate();

// Processes the window's messages. 0 normally, -1 when the window is closing.
int process_messages();
// Presents the back buffer (waits for the display in the real backend).
void flip();
// Called after the kit restored its graphics device.
void set_device_restore_callback(void (*callback)());
// Releases every texture (the kit's "release all graphics"); pixel images stay.
void release_all_textures();

// ---------------------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------------------

// Milliseconds, masked to 31 bits.
int32_t millis();
void sleep_ms(int ms);

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
};
DateTime local_time();

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

// Pointer in graph coordinates (window pixels divided by the extend rate, relative to the top left
// of the picture; negative y above the picture, e.g. on the menu bar).
void pointer_position(int* x, int* y);
// Moves the pointer to (x, y) of the graph; the real backend moves the system pointer there.
void set_pointer_position(int x, int y);
// Bit 1 left, bit 2 right, bit 4 middle.
int mouse_buttons();
// Wheel notches since the last call (positive away from the player); clears them.
int take_wheel();
// Snapshot of 256 keys indexed by DirectInput key code; nonzero means down.
void key_snapshot(uint8_t keys[256]);
bool key_down(int dik_code);
// Files dropped on the window since the last clear, in order (UTF-8 paths).
const std::vector<std::string>& dropped_files();
void clear_dropped_files();
// Text typed since the last call (Shift-JIS), cleared by the call. *lost (when given) tells
// whether characters without a Shift-JIS form were typed since the last call.
std::string take_typed_text(bool* lost = nullptr);
// Text input (with the input method) on or off; off unless the engine asks for it.
void set_text_input(bool on);
bool text_input_on();

// DirectInput key codes that the engine names.
namespace key {
constexpr int Escape = 1, Num1 = 2, Num0 = 11, Backspace = 14, Tab = 15, Q = 16, W = 17, E = 18,
              R = 19, T = 20, Y = 21, U = 22, I = 23, O = 24, P = 25, Enter = 28, LCtrl = 29,
              A = 30, S = 31, D = 32, F = 33, G = 34, H = 35, J = 36, K = 37, L = 38, LShift = 42,
              Z = 44, X = 45, C = 46, V = 47, B = 48, N = 49, M = 50, RShift = 54, LAlt = 56,
              Space = 57, F1 = 59, F10 = 68, F11 = 87, F12 = 88, NumEnter = 156, RCtrl = 157,
              RAlt = 184, Home = 199, Up = 200, PageUp = 201, Left = 203, Right = 205, End = 207,
              Down = 208, PageDown = 209, Insert = 210, Delete = 211;
}
// Name <-> code for the headless input script ("ESCAPE", "RETURN", "LCONTROL", "A", "UP" ...).
int key_code_from_name(const std::string& name);
std::string key_name(int code);

// ---------------------------------------------------------------------------------------------
// Window menu: a menu bar drawn by the kit above the picture in window mode. Items are addressed
// by caption (Shift-JIS).
// ---------------------------------------------------------------------------------------------

void menu_clear();
// Adds an item; with a parent caption the item goes into that parent's drop-down (the parent is
// made when missing).
void menu_add_item(const std::string& caption, const std::string& parent = {});
void menu_remove_item(const std::string& caption);
bool menu_has_item(const std::string& caption);
void menu_enable_item(const std::string& caption, bool enabled);
bool menu_item_enabled(const std::string& caption);
// Whether the item was chosen since the last call for it; clears the mark.
bool menu_item_chosen(const std::string& caption);
// Captions of the items in order (tests and the state dump).
std::vector<std::string> menu_items();
// Height in window pixels of the bar (0 when it is empty or in full screen).
int menu_bar_height();

// ---------------------------------------------------------------------------------------------
// Pictures: PixelImage (32-bit B,G,R,A in memory) and Texture (a drawable made from one)
// ---------------------------------------------------------------------------------------------

int make_pixel_image(int width, int height);
void delete_pixel_image(int handle);
bool pixel_image_size(int handle, int* width, int* height);
// Address of the first byte of row 0; rows are width * 4 bytes apart. nullptr for a bad handle.
uint8_t* pixel_image_pixels(int handle);
// Fills the whole picture with one colour (B,G,R,A bytes of 0xAARRGGBB).
void fill_pixel_image(int handle, uint32_t argb);
// Copies the rectangle (sx, sy, w, h) of src to (dx, dy) of dst, clipped to both.
void copy_pixel_rect(int src, int sx, int sy, int w, int h, int dst, int dx, int dy);
// Copies the back buffer rectangle x1,y1-x2,y2 into a new picture; -1 on failure.
int capture_screen(int x1, int y1, int x2, int y2);

// Texture from a picture (copied). use_alpha: the texture keeps the picture's alpha channel.
int make_texture(int pixel_image);
// Texture made from a copy of the back buffer rectangle.
int capture_texture(int x1, int y1, int x2, int y2);
void delete_texture(int handle);
bool texture_size(int handle, int* width, int* height);
// Pixels of a texture (B,G,R,A), for the kit's own users; nullptr for a bad handle.
const uint8_t* texture_pixels(int handle);
// Deletes the texture or picture a handle variable holds, and sets the variable to -1.
inline void release_texture(int& handle) {
    if (handle >= 0) delete_texture(handle);
    handle = -1;
}
inline void release_pixel_image(int& handle) {
    if (handle >= 0) delete_pixel_image(handle);
    handle = -1;
}
// Replaces the texture's pixels from a picture of the same size; false when sizes differ.
bool update_texture(int texture, int pixel_image);

// Number of live pictures and textures (leak checks in tests).
int live_pixel_images();
int live_textures();

// ---------------------------------------------------------------------------------------------
// Drawing into the back buffer. Every draw uses the current blend alpha (0-255) and draw
// brightness; an opaque draw ignores the texture's alpha, a transparent draw uses it. Draws
// return 0 on success and -1 for a bad handle.
// ---------------------------------------------------------------------------------------------

enum class Blend { None, Alpha, Add, Sub };
void set_blend(Blend mode, int alpha);
void set_draw_brightness(int r, int g, int b);
void set_draw_area(int x1, int y1, int x2, int y2);   // clip rectangle
void reset_draw_area();

void clear_screen(uint32_t rgb = 0);
int draw(int texture, int x, int y, bool transparent);
int draw_stretched(int texture, int x1, int y1, int x2, int y2, bool transparent);
int draw_rect(int texture, int x, int y, int src_x, int src_y, int src_w, int src_h,
              bool transparent);
int draw_rect_stretched(int texture, int x1, int y1, int x2, int y2, int src_x, int src_y,
                        int src_w, int src_h, bool transparent);
// Rotated about the texture's centre by angle (radians) and scaled, centre at (cx, cy).
int draw_rotated(int texture, int cx, int cy, double scale, double angle, bool transparent);
// Into the quadrilateral of the four corners (top-left, top-right, bottom-right, bottom-left).
int draw_quad(int texture, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
              bool transparent);
// Through a mask picture laid over the texture (mask pixel (i, j) belongs to texture pixel (i, j);
// nothing is drawn beyond the smaller of the two): pixels whose mask value (the mask's first
// byte) lies below border are not drawn; range is the soft edge (64 soft, 1 hard). As border
// rises from 0 to 255, the picture vanishes in the order of the mask values, lowest first.
int draw_masked(int texture, int x, int y, int mask_image, int border, int range,
                bool transparent);
// Filled (or outlined) box in 0xRRGGBB with the current blend alpha.
void draw_box(int x1, int y1, int x2, int y2, uint32_t rgb, bool filled);

// The back buffer (B,G,R,A; graph width * 4 bytes a row).
const uint8_t* back_buffer();
// Writes the back buffer as a PNG file. 0 on success.
int save_back_buffer_png(const std::string& utf8_path);

// ---------------------------------------------------------------------------------------------
// Files. Names are Windows-style ("vl_pg\\NAME.png", Shift-JIS); the kit maps '\\' to '/',
// resolves them without regard to case inside the title folder and refuses anything that leaves
// it. The title folder is the working folder at the time of the call.
// ---------------------------------------------------------------------------------------------

// Sets the title folder (UTF-8 path). Relative names resolve against it.
void set_title_folder(const std::string& utf8_path);
const std::string& title_folder();
// Resolves a Windows-style name to a real path inside the title folder (UTF-8); empty when the
// name is refused. must_exist: resolve case-insensitively, empty when nothing matches.
std::string resolve_path(const std::string& sjis_name, bool must_exist);
bool file_exists(const std::string& sjis_name);
// A number that changes whenever the real file of the title folder is rewritten (its time and
// size); -1 when there is no such file.
int64_t file_stamp(const std::string& sjis_name);
bool folder_exists(const std::string& sjis_name);
bool read_file(const std::string& sjis_name, std::vector<uint8_t>* out, size_t max_bytes = SIZE_MAX);
// Writes the whole file through a temporary and a rename. true on success.
bool write_file(const std::string& sjis_name, const void* data, size_t size);
bool delete_file(const std::string& sjis_name);
bool make_folder(const std::string& sjis_name);

// ---------------------------------------------------------------------------------------------
// Files of the player and caches at host paths (UTF-8), inside or outside the title folder: the
// save folder, the glyph cache, the development logs. Every write is crash-safe: the data goes
// into a temporary file in the same folder, is flushed to the disk, and is renamed over the old
// file (the folder is flushed too), so a crash or power cut leaves the old file or the new one,
// whole.
// ---------------------------------------------------------------------------------------------

bool host_file_exists(const std::string& utf8_path);
bool host_folder_exists(const std::string& utf8_path);
// Size in bytes; -1 when the file is missing or not a regular file.
int64_t host_file_size(const std::string& utf8_path);
// When the file was last written, in nanoseconds since 1970; -1 when it is missing.
int64_t host_file_time(const std::string& utf8_path);
bool read_host_file(const std::string& utf8_path, std::vector<uint8_t>* out,
                    size_t max_bytes = SIZE_MAX);
// Reads exactly size bytes at offset; false when the file is shorter or cannot be read.
bool read_host_file_range(const std::string& utf8_path, uint64_t offset, size_t size, void* out);
// Crash-safe write of the whole file (see above). true on success.
bool write_host_file(const std::string& utf8_path, const void* data, size_t size);
// The first half of write_host_file: the data written and flushed into a temporary file beside
// utf8_path, whose name is returned ("" on failure). commit_host_file renames it into place and
// flushes the folder, unless sync_folder is false: then the caller flushes it with
// sync_host_folder after the last of several renames in one folder (until then a crash may undo
// the renames, never the files' contents).
std::string stage_host_file(const std::string& utf8_path, const void* data, size_t size);
bool commit_host_file(const std::string& staged_path, const std::string& utf8_path,
                      bool sync_folder = true);
// Renames a file, replacing the target in one step, and flushes the folder (see above).
bool rename_host_file(const std::string& from, const std::string& to, bool sync_folder = true);
// Makes `to` a second name of the file `from` (a copy, flushed, where the file system has no
// links), replacing `to` in one step; `from` stays in place. The folder is flushed by the
// caller's next rename there.
bool link_host_file(const std::string& from, const std::string& to);
// Flushes the entry table of the folder that holds utf8_path.
void sync_host_folder(const std::string& utf8_path);
bool delete_host_file(const std::string& utf8_path);
// Creates the folder and its parents.
bool make_host_folders(const std::string& utf8_path);
// Whether a file can be made in the folder (tried with a probe file, so that read-only mounts,
// permissions and a file in the folder's place all count).
bool host_folder_writable(const std::string& utf8_path);
// Names of the entries of a folder (not "." and ".."); empty when it cannot be read.
std::vector<std::string> list_host_folder(const std::string& utf8_path);
// Where the player's data and the caches of a title go when the title folder cannot hold them:
// $VELA_DATA_HOME (tests), else $XDG_DATA_HOME/vela, else ~/.local/share/vela; likewise
// $VELA_CACHE_HOME, $XDG_CACHE_HOME/vela, ~/.cache/vela. *forced: the VELA_ variable was set,
// which also keeps the data out of the title folder.
std::string user_data_home(bool* forced = nullptr);
std::string user_cache_home(bool* forced = nullptr);
// Test hook: while on, a crash-safe write stops after the flushed temporary file, as if the
// program died before the rename (the write reports failure and leaves the temporary file).
void simulate_crash_before_rename(bool on);
// Test hook: after this many more renames every rename_host_file fails, as if the program had
// died there; -1 ends it.
void simulate_crash_after_renames(int renames);

// ---------------------------------------------------------------------------------------------
// Settings store: string values by name in a location ("Software\\Key\\Section"); one text file
// per location under $VELA_CONFIG_HOME or $XDG_CONFIG_HOME/vela.
// ---------------------------------------------------------------------------------------------

bool settings_read(const std::string& location, const std::string& name, std::string* value);
bool settings_write(const std::string& location, const std::string& name, const std::string& value);
// Write-behind (off at start): settings_write changes what reads see at once and a thread writes
// the file, so that the caller never waits for the disk. Turning it off writes what is pending and
// ends the thread; so does the program's exit.
void set_settings_write_behind(bool on);
// Waits until every settings change is on disk; false when a write failed (the text stays
// pending: reads see it, and the writer tries it again every second and when it stops).
bool settings_flush();
// Folder that holds the settings files (UTF-8).
std::string settings_folder();

// ---------------------------------------------------------------------------------------------
// Fonts: glyph coverage from FreeType, faces found with fontconfig. A face asked for by a name
// that is not installed (the Windows faces usually are not) becomes the closest installed Japanese
// face of the same family (Mincho names -> IPAMincho, others -> IPAGothic).
// ---------------------------------------------------------------------------------------------

// Opens a face by its family name (Shift-JIS) at a pixel height; -1 when no face can be found.
int open_font(const std::string& sjis_family, int pixel_height, bool bold);
void close_font(int font);
// The family name (UTF-8) of the file the handle uses.
std::string font_family_name(int font);
// Renders one character into an 8-bit coverage box of box_w x box_h (row-major, cleared first),
// with the top of the text line at y = 0 and the pen at x = 0, as a text drawn at (0, 0).
// Returns the advance in pixels, or -1 for a bad handle.
int render_glyph(int font, uint32_t codepoint, uint8_t* coverage, int box_w, int box_h);
// A character's outline rasterised in 65 grey levels (0-64), the form the text atlas is made
// from: the black box (width x height bytes, row-major, tightly packed), its origin (left bearing,
// and the top of the box above the baseline) and the face's ascent. Returns false, leaving levels
// untouched, when the character has no glyph or no ink, or its box needs more than capacity bytes.
// Different font handles may render on different threads at the same time (one handle is used
// by one thread at a time); opening and closing handles stays on one thread.
struct GlyphLevels {
    int width = 0;
    int height = 0;
    int origin_x = 0;
    int origin_y = 0;
    int ascent = 0;
};
bool render_glyph_levels(int font, uint32_t codepoint, uint8_t* levels, size_t capacity,
                         GlyphLevels* out);
// Unicode code point of a Shift-JIS character (one byte below 0x100, else lead << 8 | trail);
// 0 when the code has no character. Safe to call from several threads.
uint32_t sjis_code_to_unicode(uint32_t code);
// Families of the installed faces that cover Japanese (UTF-8), sorted, without duplicates.
std::vector<std::string> japanese_font_families();

// ---------------------------------------------------------------------------------------------
// Operating system
// ---------------------------------------------------------------------------------------------

// Single-instance lock named after name. true when this process holds it; false when another
// process does.
bool acquire_instance_lock(const std::string& name);
void release_instance_lock();

// Shift-JIS (code page 932) <-> UTF-8. Characters that cannot be converted become '?'.
std::string sjis_to_utf8(const std::string& sjis);
std::string utf8_to_sjis(const std::string& utf8, bool* ok = nullptr);

// A blocking message box with the Shift-JIS text; waits for a key or click (returns at once in
// the headless backend, which prints the text on standard error).
void message_box(const std::string& sjis_text);

}  // namespace kit

// =============================================================================================
// Picture files, file readers and the kit's archive container (kit_images.cpp, kit_archive.cpp)
// =============================================================================================

namespace kit {

// ---------------------------------------------------------------------------------------------
// Picture files: PNG, JPEG and BMP (24 or 32 bits), recognised by their first bytes. Any bytes
// are safe: a bad or truncated file gives -1 (false), never a crash. Pictures wider or taller
// than kMaxImageFileSide, or of more than kMaxImageFilePixels pixels, are refused.
// ---------------------------------------------------------------------------------------------

constexpr int kMaxImageFileSide = 16384;
constexpr int64_t kMaxImageFilePixels = int64_t{1} << 27;

// Loads a picture file (found like read_file: a real file, else inside the kit archive of its
// folder) into a new 32-bit picture. -1 when it is missing or cannot be decoded.
int load_pixel_image_file(const std::string& sjis_name);
// The same from bytes in memory.
int decode_image_memory(const uint8_t* data, size_t size);
// Decodes to a B,G,R,A buffer of width * height * 4 bytes (rows top to bottom) without making a
// picture. false with *error ("not a PNG, JPEG or BMP picture", "truncated PNG data" ...).
bool decode_image_bgra(const uint8_t* data, size_t size, std::vector<uint8_t>* bgra, int* width,
                       int* height, std::string* error);
// Why the last load_pixel_image_file / decode_image_memory failed ("" after a success).
const std::string& last_image_error();
// Writes B,G,R,A pixels (rows width * 4 bytes apart) as an 8-bit RGBA PNG file at a host path.
bool write_png_file(const std::string& utf8_path, const uint8_t* bgra, int width, int height,
                    std::string* error);

// ---------------------------------------------------------------------------------------------
// File readers: random access to a file of the title folder that stays open until closed. A
// name is found like read_file does (a real file first, else an entry of a kit archive).
// ---------------------------------------------------------------------------------------------

// Handle, or -1 when the file cannot be opened.
int open_file_reader(const std::string& sjis_name);
// Size in bytes; -1 for a bad handle.
int64_t file_reader_size(int reader);
// Reads exactly size bytes at offset; false when the range is not inside the file or the read
// fails.
bool file_reader_read(int reader, uint64_t offset, void* out, size_t size);
// Asks the system to bring a range of the file into its cache in the background, so that a later
// read of it need not wait for the disk. Returns at once; nothing happens for a bad range.
void file_reader_prefetch(int reader, uint64_t offset, uint64_t size);
void close_file_reader(int reader);
// Open readers (leak checks in tests).
int live_file_readers();

// ---------------------------------------------------------------------------------------------
// Kit archives: a file named "folder\\name" that is not a real file of the title folder is looked
// for inside "folder.vla" (real files win, so that authors can patch a shipped archive by
// dropping a file into the folder). read_file, file_exists and folder_exists use these.
//
// Container layout (little-endian):
//   0   4  magic "VKAR"
//   4   4  uint32 version, 1
//   8   4  uint32 entry_count
//   12  4  uint32 table_size: bytes of the entry table that starts at 16
//   16     entry table, entry_count times:
//            uint64 data_offset, uint64 data_size, uint16 name_length, name_length bytes of name
//            (Shift-JIS, relative to the folder, '\\' between sub-folders; matched without
//            regard to ASCII case; the first entry of a name wins)
//   ...    entry data, each at its data_offset
// An entry whose data does not lie inside the file is treated as missing.
// ---------------------------------------------------------------------------------------------

bool archive_file_exists(const std::string& sjis_name);
bool archive_folder_exists(const std::string& sjis_name);
bool archive_read_file(const std::string& sjis_name, std::vector<uint8_t>* out,
                       size_t max_bytes = SIZE_MAX);

struct KitArchiveEntry {
    std::string name;        // as stored (Shift-JIS)
    uint64_t offset = 0;
    uint64_t size = 0;
    bool inside = true;      // the data lies inside the file
};
// Parses a container's header and table from its first bytes (at least 16 + table_size of
// them for a complete table); file_size is the size of the whole file. false with *error when
// the header or table is bad.
bool parse_kit_archive(const uint8_t* data, size_t size, uint64_t file_size,
                       std::vector<KitArchiveEntry>* entries, std::string* error);
// Lists a container given by a host path (UTF-8).
bool list_kit_archive(const std::string& utf8_path, std::vector<KitArchiveEntry>* entries,
                      std::string* error);

struct KitArchiveInput {
    std::string name;        // entry name (Shift-JIS, '\\' between sub-folders)
    std::string utf8_path;   // host file with the data
};
// Writes a container to a host path (through a temporary and a rename). false with *error
// naming the file that failed.
bool write_kit_archive(const std::string& utf8_path, const std::vector<KitArchiveInput>& inputs,
                       std::string* error);

// ---------------------------------------------------------------------------------------------
// Opening an address or a document with the desktop's default application (the WEB command)
// ---------------------------------------------------------------------------------------------

// Hands an http:// or https:// address, or the name of a file inside the title folder, to
// xdg-open, started directly (no shell) and not waited for. Anything else (other schemes, names
// leaving the title folder, missing files, control characters) is refused. The headless backend
// checks the target the same way but starts nothing. true when the target was accepted.
bool open_document(const std::string& sjis_target);

}  // namespace kit
