// The save and load screen: pages of slot panels over the game screen, the page tabs and buttons,
// the slot actions (save, load, delete, copy, move) with their questions, and the pictures.
#include "screens/save_screen.h"

#include <algorithm>
#include <cstring>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init_settings.h"
#include "core/main.h"
#include "platform/kit.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/mmx.h"
#include "present/text.h"
#include "present/text_font.h"
#include "resources/file.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

SaveScreenState g_save_screen;

// Replaces all screen state at once. This includes the thumbnail cache and whether the remembered
// pages were read.
void reset_save_screen_state() { g_save_screen = SaveScreenState{}; }

// ---- Page and slot arithmetic ------------------------------------------------------------------

int save_slot_number(int page, int index, int slots_per_page) {
    // Slots are numbered from 1. With 10 slots per page, page 2 index 3 is slot 24.
    return page * slots_per_page + index + 1;
}

// This inverts save_slot_number: slot 24 with 10 per page gives (24 - 1) / 10 = page 2. A slot
// below 1, or a page size below 1, gives -1.
int save_page_of_slot(int slot, int slots_per_page) {
    if (slot < 1 || slots_per_page < 1) return -1;
    return (slot - 1) / slots_per_page;
}

// Slots are placed row by row unless column_major is 1. With 2 columns and 5 rows, index 6 sits at
// column 0, row 3 by rows, and at column 1, row 1 by columns.
void save_slot_position(const SaveLayout& l, int index, int* x, int* y) {
    // Clamping to at least 1 avoids dividing by zero when the layout holds zero.
    const int columns = std::max(1, l.columns), rows = std::max(1, l.rows);
    int c = index % columns, r = index / columns;
    if (l.column_major == 1) {
        c = index / rows;
        r = index % rows;
    }
    *x = l.grid_x + c * l.grid_step_x;
    *y = l.grid_y + r * l.grid_step_y;
}

// A reserved page value of 0 means none, since the pages passed in are counted from 1.
bool save_page_reserved(const SaveLayout& l, int page_1based) {
    return page_1based == l.quick_save_page || page_1based == l.choice_save_page;
}

namespace {

// The lead-byte ranges of Shift-JIS double-byte characters.
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

// The comment is split into at most 10 lines. A line ends at the two-byte "\N" marker or when it
// would pass line_bytes, and never between the two bytes of a double-byte character.
std::vector<std::string> save_comment_lines(const std::string& comment, int line_bytes) {
    std::vector<std::string> lines;
    std::string rest = comment;
    while (!rest.empty() && lines.size() < 10) {
        // Character starts of the rest, so that no line ends inside a double-byte character.
        std::vector<size_t> starts;
        size_t break_at = std::string::npos;
        // The scan records each character start until the first "\N". The marker's own start is
        // recorded, and scanning stops there.
        for (size_t i = 0; i < rest.size();) {
            starts.push_back(i);
            if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'N') {
                break_at = i;
                break;
            }
            // A lead byte in the last position counts as a single byte.
            i += lead_byte(static_cast<unsigned char>(rest[i])) && i + 1 < rest.size() ? 2 : 1;
        }
        // A line_bytes of 0 or less turns wrapping off, leaving only "\N" breaks.
        const size_t limit = static_cast<size_t>(std::max(line_bytes, 0));
        const size_t upto = break_at == std::string::npos ? rest.size() : break_at;
        if (line_bytes > 0 && upto > limit) {
            // The starts are increasing, so a binary search is valid.
            auto is_start = [&](size_t at) { return std::binary_search(starts.begin(), starts.end(), at); };
            // With line_bytes 4 and "abcdef", byte 4 is a single-byte start, so cut = 3 and the
            // lines are "abc" then "def". When a double-byte character starts at byte 4 instead,
            // cut is 4.
            const bool double_follows = is_start(limit) && lead_byte(static_cast<unsigned char>(rest[limit])) &&
                                        limit + 1 < rest.size();
            size_t cut = double_follows ? limit : limit - 1;
            // A cut that lands inside a double-byte character moves forward to the next start if
            // that stays within the limit, and otherwise moves back one byte.
            if (!is_start(cut)) cut = is_start(cut + 1) && cut + 1 <= limit ? cut + 1 : cut - 1;
            // A cut of 0 would take nothing and loop forever, so at least the first character is
            // taken.
            if (cut == 0) cut = starts.size() > 1 ? starts[1] : rest.size();
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, cut);
            continue;
        }
        lines.push_back(rest.substr(0, upto));
        // Dropping the marker's two bytes starts the next line after "\N".
        rest.erase(0, break_at == std::string::npos ? rest.size() : break_at + 2);
    }
    return lines;
}

// ---- The screen --------------------------------------------------------------------------------

namespace {

SaveScreenState& ss() { return g_save_screen; }

constexpr int kSeOpen = 5, kSeClose = 6, kSeHover = 4;

// The size used when no font size is set.
int font_size() { return g_font.size > 0 ? g_font.size : 24; }

// A rectangle whose x1 is 0 or less counts as not defined by the layout.
bool rect_on(const std::array<int, 4>& r) { return r[0] > 0; }

// The rectangle is half-open: x2 and y2 are outside it. The all-zero rectangle of an unknown
// button therefore matches no point.
bool in_rect(const std::array<int, 4>& r, int x, int y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// Tab n is offset from the first tab by n steps in both x and y, so tabs can run across or down
// the screen.
std::array<int, 4> tab_rect(int tab) {
    const SaveLayout& l = ss().layout;
    const int x = l.tab_x + tab * l.tab_step_x, y = l.tab_y + tab * l.tab_step_y;
    return {x, y, x + l.tab_width, y + l.tab_height};
}

std::array<int, 4> slot_rect(int index) {
    int x = 0, y = 0;
    save_slot_position(ss().layout, index, &x, &y);
    return {x, y, x + ss().layout.slot_width, y + ss().layout.slot_height};
}

std::array<int, 4> button_rect(int item) {
    const SaveLayout& l = ss().layout;
    switch (item) {
        case SS_ITEM_DELETE: return l.rect_delete;
        case SS_ITEM_CLOSE: return l.rect_close;
        case SS_ITEM_PREV_PAGE: return l.rect_prev_page;
        case SS_ITEM_NEXT_PAGE: return l.rect_next_page;
        case SS_ITEM_COPY: return l.rect_copy;
        case SS_ITEM_MOVE: return l.rect_move;
        case SS_ITEM_TO_SAVE: return l.rect_to_save;
        case SS_ITEM_TO_LOAD: return l.rect_to_load;
        default: return {};
    }
}

// This asks the cache filled by scan_slots, not the disk, so it is only as current as the last
// scan.
bool slot_file_known(int n) {
    return n >= 1 && n <= kMaxSlotFiles && g_save.slot_exists[static_cast<size_t>(n)];
}

// n must be 1..200, as slot_file_known checks for its callers.
const std::string& header_of(int n) { return g_save.slot_header[static_cast<size_t>(n)]; }

// The fallback is tried only when the first name fails, and only the first name is reported as
// missing.
int load_part(const char* name, const char* fallback, bool required) {
    int image = picture_exists(name) ? load_picture(name) : -1;
    if (image < 0 && fallback != nullptr && picture_exists(fallback)) image = load_picture(fallback);
    if (image < 0 && required) report_missing_picture(name);
    return image;
}

int texture_of_part(const char* name, const char* fallback) {
    const int image = load_part(name, fallback, false);
    if (image < 0) return -1;
    // The pixel image is deleted once the texture is made, so only the texture stays alive.
    const int t = kit::make_texture(image);
    kit::delete_pixel_image(image);
    return t;
}

// The screen capture with a part drawn over it, so that partly transparent parts show the game.
int look_over_capture(int part) {
    // The base looks are drawn over the screen capture. Without a capture, an opaque black
    // screen-sized picture stands in.
    int image = ss().capture >= 0 ? copy_image(ss().capture, false) : -1;
    if (image < 0) {
        image = kit::make_pixel_image(std::max(1, g_def.screen_width), std::max(1, g_def.screen_height));
        if (image >= 0) kit::fill_pixel_image(image, 0xFF000000u);
    }
    if (image >= 0 && part >= 0) blend_alpha(image, 0, 0, part);
    return image;
}

void release_parts() {
    SaveScreenState& s = ss();
    for (int* t : {&s.base_texture, &s.hover_texture, &s.pressed_texture, &s.frame_texture,
                   &s.frame_hover_texture, &s.latest_texture})
        kit::release_texture(*t);
    kit::release_pixel_image(s.base_image);
    kit::release_pixel_image(s.hover_image);
}

void load_parts() {
    SaveScreenState& s = ss();
    // The parts are released first, so a mode switch replaces the old looks instead of adding to
    // them.
    release_parts();
    const bool save = s.save_mode;
    int base = load_part(save ? "sys_sv1" : "sys_ld1", nullptr, true);
    int hover = load_part(save ? "sys_sv2" : "sys_ld2", nullptr, true);
    s.base_image = look_over_capture(base);
    s.hover_image = look_over_capture(hover);
    kit::release_pixel_image(base);
    kit::release_pixel_image(hover);
    if (s.base_image >= 0) s.base_texture = kit::make_texture(s.base_image);
    if (s.hover_image >= 0) s.hover_texture = kit::make_texture(s.hover_image);
    // Load mode falls back to the save frame pictures when its own are missing.
    s.frame_texture = texture_of_part(save ? "sys_sv3" : "sys_ld3", "sys_sv3");
    s.frame_hover_texture = texture_of_part(save ? "sys_sv4" : "sys_ld4", "sys_sv4");
    // The pressed look shows only under the pointer: it is read at the next frame step, so that
    // the frame that opens the screen reads two full-screen pictures, not three.
    s.pressed_pending = true;
    s.latest_texture = texture_of_part("sys_sv_latest", nullptr);
}

void release_panels() {
    SaveScreenState& s = ss();
    for (int& t : s.panel_texture) kit::release_texture(t);
    for (int& i : s.panel_image) kit::release_pixel_image(i);
    s.panel_texture.clear();
    s.panel_image.clear();
    s.panel_thumb_pending.clear();
}

// The texture is updated in place when the kit can do so, and recreated otherwise. A missing image
// leaves the texture as it is.
void remake_texture(int image, int* texture) {
    if (image < 0) return;
    if (*texture >= 0 && kit::update_texture(*texture, image)) return;
    kit::release_texture(*texture);
    *texture = kit::make_texture(image);
}

// The thumbnail of slot n from the cache, read when missing or stale. nullptr when there is none.
const std::vector<uint8_t>* thumbnail_of(int n) {
    SaveScreenState& s = ss();
    if (!slot_file_known(n)) return nullptr;
    const size_t k = static_cast<size_t>(n);
    // The cache is keyed by header text as well. A slot saved again gets a new header, so its
    // stale thumbnail is read anew.
    if (!s.thumb_cached[k] || s.thumb_header[k] != header_of(n)) {
        s.thumb_cached[k] = read_slot_thumbnail(n, &s.thumbs[k]);
        s.thumb_header[k] = header_of(n);
        // thumbnail_reads counts disk reads, failed ones included.
        s.thumbnail_reads++;
        if (!s.thumb_cached[k]) return nullptr;
    }
    return &s.thumbs[k];
}

bool thumbnail_ready(int n) {
    const size_t k = static_cast<size_t>(n);
    // This is the same test without reading, so callers can decide whether to defer the read.
    return slot_file_known(n) && ss().thumb_cached[k] && ss().thumb_header[k] == header_of(n);
}

void forget_thumbnail(int n) {
    if (n >= 1 && n <= kMaxSlotFiles) ss().thumb_cached[static_cast<size_t>(n)] = false;
}

// Copies thumbnail pixels into a picture at (x, y), every alpha 255.
void put_thumbnail(const std::vector<uint8_t>& px, int image, int x, int y) {
    // The pixels must hold at least tw * th * 4 bytes of the current layout. Pixels outside the
    // target picture are skipped one by one, and alpha is forced opaque.
    const int tw = ss().layout.thumb_width, th = ss().layout.thumb_height;
    int w = 0, h = 0;
    uint8_t* dst = kit::pixel_image_pixels(image);
    if (dst == nullptr || !kit::pixel_image_size(image, &w, &h) ||
        px.size() < 4u * static_cast<size_t>(tw) * static_cast<size_t>(th))
        return;
    for (int row = 0; row < th; row++) {
        const int dy = y + row;
        if (dy < 0 || dy >= h) continue;
        for (int col = 0; col < tw; col++) {
            const int dx = x + col;
            if (dx < 0 || dx >= w) continue;
            const uint8_t* sp = px.data() + (static_cast<size_t>(row) * static_cast<size_t>(tw) + static_cast<size_t>(col)) * 4;
            uint8_t* dp = dst + (static_cast<size_t>(dy) * static_cast<size_t>(w) + static_cast<size_t>(dx)) * 4;
            dp[0] = sp[0];
            dp[1] = sp[1];
            dp[2] = sp[2];
            dp[3] = 255;
        }
    }
}

// The preview shows slot n's thumbnail (0 clears it).
void show_slot_thumbnail(int n) {
    SaveScreenState& s = ss();
    if (s.preview_image < 0) return;
    const int want = slot_file_known(n) ? n : 0;
    // Nothing is redrawn when the preview already shows that slot with a current thumbnail, which
    // happens on every frame the pointer rests on one slot.
    if (want == s.preview_slot && (want == 0 || thumbnail_ready(want))) return;
    const std::vector<uint8_t>* px = want != 0 ? thumbnail_of(want) : nullptr;
    // The preview is cleared to transparent first, so a slot without a thumbnail leaves it empty.
    kit::fill_pixel_image(s.preview_image, 0);
    if (px != nullptr) put_thumbnail(*px, s.preview_image, 0, 0);
    s.preview_slot = want;
    remake_texture(s.preview_image, &s.preview_texture);
}

void stamp_line(const std::string& text, int x, int y, int image, uint32_t colour, int size) {
    // A layout font size, when set, is used as both width and height. Otherwise the game's font
    // size is used.
    if (size > 0) stamp_text_sized(text, x, y, image, colour, size, size);
    else stamp_text(text, x, y, image, font_size(), colour);
}

// Draws the texts of slot index i (and its thumbnail when it is read) into its panel.
void render_slot_panel(int i) {
    SaveScreenState& s = ss();
    if (i < 0 || i >= static_cast<int>(s.panel_image.size())) return;
    const int image = s.panel_image[static_cast<size_t>(i)];
    if (image < 0) return;
    // The panel index is turned into a slot number using the page currently shown.
    const int n = save_slot_number(s.page, i, s.slots_per_page);
    const SaveLayout& l = s.layout;
    kit::fill_pixel_image(image, 0);
    // The flag is cleared here and set again below only if the thumbnail still has to be read.
    s.panel_thumb_pending[static_cast<size_t>(i)] = false;
    // The text colour comes from S(37) on the save screen and S(36) on the load screen, keeping
    // only the low 24 bits.
    const uint32_t colour = static_cast<uint32_t>(s.save_mode ? S(37) : S(36)) & 0xFFFFFF;
    const std::string header = slot_file_known(n) ? header_of(n) : std::string();
    // A header of "(null)" is treated like an empty header: the panel shows no text.
    if (!header.empty() && header != "(null)") {
        // A text position left at (0, 0) in the layout falls back to slot_text_x/y, with the date
        // 21 pixels below the comment and the time 42 pixels below.
        const int dx = l.date_x != 0 || l.date_y != 0 ? l.date_x : l.slot_text_x;
        const int dy = l.date_x != 0 || l.date_y != 0 ? l.date_y : l.slot_text_y + 21;
        const int tx = l.time_x != 0 || l.time_y != 0 ? l.time_x : l.slot_text_x;
        const int ty = l.time_x != 0 || l.time_y != 0 ? l.time_y : l.slot_text_y + 42;
        const int cx = l.comment_x != 0 || l.comment_y != 0 ? l.comment_x : l.slot_text_x;
        const int cy = l.comment_x != 0 || l.comment_y != 0 ? l.comment_y : l.slot_text_y;
        // The header is read by fixed positions: characters 0-9 are the date, 11-18 the time, and
        // the comment starts at 20.
        stamp_line(header.substr(0, 10), dx, dy, image, colour, l.date_font_size);
        if (header.size() > 11) stamp_line(header.substr(11, 8), tx, ty, image, colour, l.date_font_size);
        if (header.size() > 20) {
            const std::vector<std::string> lines = save_comment_lines(header.substr(20), l.comment_line_bytes);
            for (size_t k = 0; k < lines.size(); k++)
                stamp_line(lines[k], cx, cy + static_cast<int>(k) * l.comment_line_step, image, colour,
                           l.comment_font_size);
        }
        if (l.thumb_in_slot == 1) {
            // The thumbnail is placed only if it is already cached. Otherwise the panel is marked,
            // and save_load_frame reads it over the following frames.
            if (thumbnail_ready(n)) put_thumbnail(*thumbnail_of(n), image, l.thumb_x, l.thumb_y);
            else s.panel_thumb_pending[static_cast<size_t>(i)] = true;
        }
    }
    remake_texture(image, &s.panel_texture[static_cast<size_t>(i)]);
}

// The screen, the save state and the settings are kept in step, and the setting is written so the
// mark survives a restart.
void write_latest(int slot) {
    ss().latest_slot = slot;
    g_save.latest_slot = slot;
    g_settings.latest_save = slot;
    write_setting_number(setting::LATEST_SAVE, slot);
}

// Slot number under index i of the page.
int slot_at(int index) { return save_slot_number(ss().page, index, ss().slots_per_page); }

int hovered_slot() {
    const int item = ss().item;
    // Items at SS_ITEM_SLOT and above are the page's slot indices. Any other item gives slot 0.
    return item >= SS_ITEM_SLOT ? slot_at(item - SS_ITEM_SLOT) : 0;
}

void do_save(int n) {
    SaveScreenState& s = ss();
    // The thumbnail shows the game as the screen opened, for every save made on the screen.
    kit::release_pixel_image(g_save.capture_image);
    if (s.capture >= 0) g_save.capture_image = copy_image(s.capture, false);
    g_save.shown_page = s.page;
    if (save_game(n)) {
        forget_thumbnail(n);
        // A save on the quick-save or choice-save page does not take the screen's newest-save
        // mark.
        if (!save_page_reserved(s.layout, save_page_of_slot(n, s.slots_per_page) + 1)) s.latest_slot = n;
    }
    s.pending_slot = 0;
    // The panel is redrawn only when slot n is on the page currently shown.
    const int index = n - 1 - s.page * s.slots_per_page;
    if (index >= 0 && index < s.slots_per_page) render_slot_panel(index);
}

void do_copy(int from, int to) {
    // The page is rescanned and redrawn whether or not the copy succeeded.
    copy_slot(from, to);
    forget_thumbnail(to);
    save_screen_show_page(ss().page);
}

void do_move(int from, int to) {
    SaveScreenState& s = ss();
    // An occupied target is swapped with the source, so neither save is lost. An empty target gets
    // a plain move.
    const bool moved = slot_file_known(to) ? swap_slots(to, from) : move_slot(from, to);
    forget_thumbnail(from);
    forget_thumbnail(to);
    // The newest save keeps its mark wherever it goes; a move that failed moved nothing.
    if (moved) {
        // If the newest save moved, the mark goes with it. If the newest save was the target and
        // the swap put it into the source's place, the mark goes there instead.
        if (s.latest_slot == from) s.latest_slot = to;
        else if (s.latest_slot == to && slot_exists(from)) s.latest_slot = from;
        write_latest(s.latest_slot);
    }
    s.action = SLOT_ACTION_NONE;
    save_screen_show_page(s.page);
}

void switch_mode(bool save_mode) {
    SaveScreenState& s = ss();
    // A pending action is cancelled even when the mode does not change.
    s.action = SLOT_ACTION_NONE;
    if (s.save_mode == save_mode) return;
    s.save_mode = save_mode;
    load_parts();
    save_screen_show_page(s.page);
}

void click_slot(int index) {
    SaveScreenState& s = ss();
    const int n = slot_at(index);
    const bool exists = slot_file_known(n);
    // The pending action decides what a slot click means: nothing pending saves or asks to load,
    // overwrite or refuse; delete, copy and move first pick a source and then a target.
    switch (s.action) {
        case SLOT_ACTION_NONE:
            s.pending_slot = n;
            if (!s.save_mode) {
                if (exists) ask_confirmation(PanelKind::Load);
            } else if (save_page_reserved(s.layout, s.page + 1)) {
                ask_confirmation(PanelKind::CantSave);
            } else if (exists) {
                ask_confirmation(PanelKind::OverwriteSave);
            } else {
                // An empty slot on an ordinary page is saved at once, with no question asked.
                do_save(n);
            }
            break;
        case SLOT_ACTION_DELETE:
            if (exists) {
                s.pending_slot = n;
                ask_confirmation(PanelKind::Delete);
            }
            break;
        case SLOT_ACTION_COPY_SOURCE:
        case SLOT_ACTION_MOVE_SOURCE:
            if (exists) {
                s.action = s.action == SLOT_ACTION_COPY_SOURCE ? SLOT_ACTION_COPY_TARGET : SLOT_ACTION_MOVE_TARGET;
                s.source_slot = n;
            } else {
                s.action = SLOT_ACTION_NONE;
            }
            break;
        case SLOT_ACTION_COPY_TARGET:
            // Clicking the source slot again does nothing, and the copy stays pending.
            if (n == s.source_slot) break;
            if (exists) {
                s.pending_slot = n;
                ask_confirmation(PanelKind::OverwriteCopy);
            } else {
                do_copy(s.source_slot, n);
                s.action = SLOT_ACTION_NONE;
            }
            break;
        case SLOT_ACTION_MOVE_TARGET:
            if (n != s.source_slot) do_move(s.source_slot, n);
            break;
        default: break;
    }
}

void show_tab(int tab) {
    SaveScreenState& s = ss();
    // A tab beyond the page count shows the last page.
    const int p = std::min(tab, s.pages - 1);
    save_screen_show_page(p);
    // The load screen remembers every page, but the save screen does not remember reserved pages,
    // so it never reopens on a page where saving is refused.
    if (!save_page_reserved(s.layout, p + 1)) s.save_page = p;
    s.load_page = p;
}

void turn_page(int delta) {
    SaveScreenState& s = ss();
    // The page wraps around in both directions. With 10 pages, going back from page 0 gives ((0 -
    // 1) % 10 + 10) % 10 = 9.
    save_screen_show_page(((s.page + delta) % s.pages + s.pages) % s.pages);
}

void release_screen() {
    SaveScreenState& s = ss();
    release_parts();
    release_panels();
    kit::release_texture(s.preview_texture);
    kit::release_pixel_image(s.preview_image);
    kit::release_pixel_image(s.capture);
    // -1 is never a slot number, so the next preview always redraws.
    s.preview_slot = -1;
    s.open = false;
}

// The rectangle (x1, y1, x2, y2) of a look drawn over the screen at the same place.
void draw_from(int texture, const std::array<int, 4>& r) {
    if (texture < 0 || r[2] <= r[0] || r[3] <= r[1]) return;
    kit::draw_rect(texture, r[0], r[1], r[0], r[1], r[2] - r[0], r[3] - r[1], false);
}

}  // namespace

void open_save_load_screen(bool save_mode, bool quiet) {
    SaveScreenState& s = ss();
    // The save screen does not open while S(0) is non-zero. The same test hides the button that
    // switches to it.
    if (save_mode && S(0) != 0) return;
    // The screen does not open while another overlay screen is up or a picture sequence is
    // running.
    if (g_modes.overlay_screen > OVERLAY_WINDOW_HIDDEN || g_script.sequence_fps != 0) return;
    release_screen();
    play_system_se(kSeOpen);
    int w = 0, h = 0;
    kit::graph_size(&w, &h);
    // The screen is captured before the screen's own looks exist, so it shows the game. This
    // capture is the backdrop and every thumbnail made on the screen.
    s.capture = kit::capture_screen(0, 0, w, h);
    if (g_text.text_typing) finish_typing();

    s.layout = save_layout();
    s.slots_per_page = std::max(1, s.layout.slots_per_page());
    s.pages = std::clamp(s.layout.pages, 1, 20);
    // The page count is kept within 1..20, and low enough that every slot fits in the 200 slot
    // files: 10 slots per page allows 20 pages, and 30 per page allows 6.
    s.pages = std::max(1, std::min(s.pages, kMaxSlotFiles / s.slots_per_page));
    read_latest_save_settings();
    s.latest_slot = g_settings.latest_save;
    // The remembered page comes from the settings only on the first opening. After that the page
    // last used in this run is kept.
    if (!s.pages_read) {
        s.save_page = s.load_page = g_settings.latest_save_page;
        s.pages_read = true;
    }

    g_modes.overlay_screen = OVERLAY_SAVE_LOAD;
    if (!quiet) start_transition(2);
    S(8) = 0;
    g_text.skip_mode = false;
    g_text.skip_pending = false;
    // Kind 3 marks an overlay screen opening for the window-menu state.
    update_window_menu_state(3);

    s.save_mode = save_mode;
    s.open = true;
    load_parts();
    const SaveLayout& l = s.layout;
    // The preview picture exists only when the layout gives a thumbnail size.
    if (l.thumb_width > 0 && l.thumb_height > 0) {
        s.preview_image = kit::make_pixel_image(l.thumb_width, l.thumb_height);
        if (s.preview_image >= 0) kit::fill_pixel_image(s.preview_image, 0);
    }
    s.panel_image.assign(static_cast<size_t>(s.slots_per_page), -1);
    s.panel_texture.assign(static_cast<size_t>(s.slots_per_page), -1);
    s.panel_thumb_pending.assign(static_cast<size_t>(s.slots_per_page), false);
    for (int& image : s.panel_image) {
        image = kit::make_pixel_image(std::max(1, l.slot_width), std::max(1, l.slot_height));
        if (image >= 0) kit::fill_pixel_image(image, 0);
    }
    scan_slots();
    // The newest-save mark is dropped if its slot file no longer exists.
    if (s.latest_slot != 0 && !slot_file_known(s.latest_slot)) s.latest_slot = 0;
    int page = save_mode ? s.save_page : s.load_page;
    if (page < 0 || page >= s.pages) page = 0;
    s.action = SLOT_ACTION_NONE;
    s.item = s.previous_item = 0;
    save_screen_show_page(page);
}

void close_save_load_screen() {
    // The close also runs when only the overlay mode still names this screen, so that mode is
    // always cleared.
    if (!ss().open && g_modes.overlay_screen != OVERLAY_SAVE_LOAD) return;
    play_system_se(kSeClose);
    release_screen();
    if (g_modes.overlay_screen == OVERLAY_SAVE_LOAD) g_modes.overlay_screen = OVERLAY_NONE;
    update_window_menu_state(0);
}

void save_screen_show_page(int page) {
    SaveScreenState& s = ss();
    s.page = page;
    g_save.shown_page = page;
    // Slots are rescanned on every page change, so the panels reflect files changed by copy, move
    // or delete.
    scan_slots();
    for (int i = 0; i < static_cast<int>(s.panel_image.size()); i++) render_slot_panel(i);
    s.preview_slot = -1;
}

void save_load_frame() {
    SaveScreenState& s = ss();
    if (!s.open) return;
    // This loads the pressed look deferred by load_parts, one frame after opening.
    if (s.pressed_pending) {
        s.pressed_pending = false;
        s.pressed_texture = texture_of_part(s.save_mode ? "sys_sv_on" : "sys_ld_on", nullptr);
    }
    save_load_hover();
    // The thumbnails still missing on the page, a few each frame.
    int budget = kThumbnailsPerFrame;
    for (size_t i = 0; i < s.panel_thumb_pending.size() && budget > 0; i++) {
        if (!s.panel_thumb_pending[i]) continue;
        thumbnail_of(slot_at(static_cast<int>(i)));
        render_slot_panel(static_cast<int>(i));
        s.panel_thumb_pending[i] = false;
        budget--;
    }
}

// ---- The handlers that the frame step and the input routing call ------------------------------

void open_save_screen() { open_save_load_screen(true, false); }
void open_load_screen() { open_save_load_screen(false, false); }
void save_load_close() { close_save_load_screen(); }

void save_load_hover() {
    SaveScreenState& s = ss();
    if (!s.open) return;
    const int mx = g_input.pointer_x, my = g_input.pointer_y;
    const SaveLayout& l = s.layout;
    int item = 0;
    // Slots are tested first, and a tab or button found afterwards overrides a slot. On the load
    // screen an empty slot is not an item unless a copy or move target is being picked.
    for (int i = 0; i < s.slots_per_page; i++) {
        if (!in_rect(slot_rect(i), mx, my)) continue;
        const int n = slot_at(i);
        // With thumbnails shown outside the slots, the preview follows the slot under the pointer,
        // even one that is not an item.
        if (l.thumb_in_slot == 0) show_slot_thumbnail(n);
        const bool picks_target = s.action == SLOT_ACTION_COPY_TARGET || s.action == SLOT_ACTION_MOVE_TARGET;
        if (!s.save_mode && !slot_file_known(n) && !picks_target) continue;
        item = SS_ITEM_SLOT + i;
        break;
    }
    if (item == 0 && l.thumb_in_slot == 0) show_slot_thumbnail(0);
    for (int tab = 0; tab < s.pages; tab++) {
        if (in_rect(tab_rect(tab), mx, my)) {
            // Tabs are items 1..pages: tab 0 is item 1.
            item = tab + 1;
            break;
        }
    }
    for (int b = SS_ITEM_DELETE; b <= SS_ITEM_TO_LOAD; b++) {
        const std::array<int, 4> r = button_rect(b);
        bool offered = true;
        // Both page buttons are offered only when the previous-page rectangle is defined.
        // Switching to the save screen also needs S(0) to be 0.
        if (b == SS_ITEM_PREV_PAGE || b == SS_ITEM_NEXT_PAGE) offered = rect_on(l.rect_prev_page);
        else if (b == SS_ITEM_TO_SAVE) offered = rect_on(r) && S(0) == 0;
        else if (b >= SS_ITEM_COPY) offered = rect_on(r);
        if (offered && in_rect(r, mx, my)) item = b;
    }
    s.item = item;
    // The hover sound plays only when the pointer moves onto a different item that is not 0.
    if (item != 0 && item != s.previous_item) play_system_se(kSeHover);
    s.previous_item = item;
}

void save_load_click(int buttons) {
    SaveScreenState& s = ss();
    if (!s.open) return;
    if (buttons & BUTTON_RIGHT) {
        // A right click first cancels a pending delete, copy or move. Only a right click with
        // nothing pending closes the screen.
        if (s.action != SLOT_ACTION_NONE) {
            s.action = SLOT_ACTION_NONE;
            return;
        }
        close_save_load_screen();
        start_transition(1);
        return;
    }
    if ((buttons & BUTTON_LEFT) == 0) return;
    // Hover is recomputed so the click acts on the item under the pointer now.
    save_load_hover();
    const int item = s.item;
    if (item >= 1 && item <= 20) {
        show_tab(item - 1);
    } else if (item == SS_ITEM_DELETE) {
        s.action = SLOT_ACTION_DELETE;
    } else if (item == SS_ITEM_CLOSE) {
        close_save_load_screen();
    } else if (item == SS_ITEM_PREV_PAGE || item == SS_ITEM_NEXT_PAGE) {
        turn_page(item == SS_ITEM_PREV_PAGE ? -1 : 1);
    } else if (item == SS_ITEM_COPY || item == SS_ITEM_MOVE) {
        s.action = item == SS_ITEM_COPY ? SLOT_ACTION_COPY_SOURCE : SLOT_ACTION_MOVE_SOURCE;
    } else if (item == SS_ITEM_TO_SAVE || item == SS_ITEM_TO_LOAD) {
        switch_mode(item == SS_ITEM_TO_SAVE);
    } else if (item >= SS_ITEM_SLOT) {
        click_slot(item - SS_ITEM_SLOT);
    }
}

void apply_slot_confirmation(int kind) {
    SaveScreenState& s = ss();
    if (!s.open) return;
    // The slot saved when the question was asked is preferred. The slot under the pointer is used
    // only when none was saved.
    const int n = s.pending_slot != 0 ? s.pending_slot : hovered_slot();
    s.pending_slot = 0;
    if (n < 1) return;
    const int index = n - 1 - s.page * s.slots_per_page;
    switch (static_cast<PanelKind>(kind)) {
        case PanelKind::OverwriteSave: do_save(n); break;
        case PanelKind::Delete:
            // The newest-save mark is cleared only when the deleted slot held it and the delete
            // succeeded.
            if (delete_slot(n) && n == s.latest_slot) write_latest(0);
            forget_thumbnail(n);
            if (index >= 0 && index < s.slots_per_page) render_slot_panel(index);
            break;
        case PanelKind::Load:
            // The load runs first and the screen closes afterwards, even if load_game refused the
            // slot with a notice.
            load_game(n);
            close_save_load_screen();
            break;
        case PanelKind::OverwriteCopy: do_copy(s.source_slot, n); break;
        default: break;
    }
    s.action = SLOT_ACTION_NONE;
}

void draw_save_load_screen() {
    SaveScreenState& s = ss();
    if (!s.open || g_modes.overlay_screen != OVERLAY_SAVE_LOAD) return;
    const SaveLayout& l = s.layout;
    kit::set_blend(kit::Blend::None, 255);
    // Layers are drawn in order: the opaque base, the current tab in hover look, the slot frames
    // and panels, button highlights, the mode indicator, the preview, the hovered tab, and last
    // the pending-action marker.
    kit::draw(s.base_texture, 0, 0, false);
    draw_from(s.hover_texture, tab_rect(s.page));

    kit::set_blend(kit::Blend::Alpha, 255);
    for (int i = 0; i < s.slots_per_page; i++) {
        int x = 0, y = 0;
        save_slot_position(l, i, &x, &y);
        // The hover frame is used for the slot under the pointer only when that picture exists.
        const int frame = s.item == SS_ITEM_SLOT + i && s.frame_hover_texture >= 0 ? s.frame_hover_texture
                                                                                  : s.frame_texture;
        kit::draw(frame, x, y, true);
        const int n = slot_at(i);
        // Empty slots show only their frame.
        if (!slot_file_known(n)) continue;
        kit::draw(s.panel_texture[static_cast<size_t>(i)], x, y, true);
        if (s.latest_texture >= 0 && n == s.latest_slot)
            kit::draw(s.latest_texture, x + l.latest_mark_dx, y + l.latest_mark_dy, true);
    }

    const bool own_pressed = s.pressed_texture >= 0;
    // The dedicated pressed picture is drawn opaque. Without one, the hover picture stands in at
    // alpha 200 for buttons and 150 for tabs.
    const int pressed = own_pressed ? s.pressed_texture : s.hover_texture;
    if (s.item >= SS_ITEM_DELETE && s.item <= SS_ITEM_TO_LOAD) {
        kit::set_blend(own_pressed ? kit::Blend::None : kit::Blend::Alpha, own_pressed ? 255 : 200);
        draw_from(pressed, button_rect(s.item));
    }
    kit::set_blend(kit::Blend::None, 255);
    // The rectangle of the current mode is shown lit while no action is pending.
    if (s.action == SLOT_ACTION_NONE && rect_on(l.rect_to_save))
        draw_from(s.hover_texture, s.save_mode ? l.rect_to_save : l.rect_to_load);
    if (l.thumb_in_slot == 0 && s.preview_texture >= 0) kit::draw(s.preview_texture, l.thumb_x, l.thumb_y, false);
    if (s.item >= 1 && s.item <= 20 && s.item - 1 != s.page) {
        kit::set_blend(own_pressed ? kit::Blend::None : kit::Blend::Alpha, own_pressed ? 255 : 150);
        draw_from(pressed, tab_rect(s.item - 1));
    }

    kit::set_blend(kit::Blend::None, 255);
    // Bit 3 of the frame count toggles every 8 frames, so the marker blinks 8 frames on and 8
    // frames off.
    const bool blink_on = (g_main.clock.frame_count & 8) != 0;
    switch (s.action) {
        case SLOT_ACTION_DELETE:
            // When the system definition gives a delete rectangle, it is lit steadily instead of
            // the blinking delete button.
            if (g_sysdef.save_del_rect.set) {
                const SysRect& r = g_sysdef.save_del_rect;
                draw_from(s.hover_texture, {r.x1, r.y1, r.x2, r.y2});
            } else if (blink_on) {
                draw_from(s.hover_texture, l.rect_delete);
            }
            break;
        case SLOT_ACTION_COPY_SOURCE: draw_from(s.hover_texture, l.rect_copy); break;
        case SLOT_ACTION_MOVE_SOURCE: draw_from(s.hover_texture, l.rect_move); break;
        case SLOT_ACTION_COPY_TARGET:
            if (blink_on) draw_from(s.hover_texture, l.rect_copy);
            break;
        case SLOT_ACTION_MOVE_TARGET:
            if (blink_on) draw_from(s.hover_texture, l.rect_move);
            break;
        default: break;
    }
    kit::set_blend(kit::Blend::None, 255);
}

}  // namespace vela
