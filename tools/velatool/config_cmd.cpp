// velatool config: builds the game definition file `_CONFIG.VLA` from a readable text form and
// dumps a definition file back into it.
//
// Text form (UTF-8; a UTF-8 byte order mark and CR line ends are accepted):
//
//   # a comment line (only whole lines are comments)
//   name = value
//   name[index] = value
//
// - Every field of the file has a name; an array element is written name[index] (index from 0,
//   decimal or 0x hex). A field that is not given is 0. Each field or element may be given once.
// - Numbers: decimal with an optional '-', or 0x hex; each must fit its stored type (uint8,
//   int8, uint16, int16, uint32). text_colour values are 0xRRGGBB.
// - Texts: "quoted" UTF-8 with the escapes \" and \\; stored as Shift-JIS, at most the field's
//   width in bytes (a text of exactly the width has no NUL). A character without a Shift-JIS
//   form is an error. A text may instead be given as a list of hex bytes (see below), which is
//   how dump writes bytes that do not read back as the same text.
// - Hex byte lists: two hex digits a byte, separated by blanks ("01 FF 20"); fewer bytes than the
//   field holds leave the rest 0. Used for the layout areas of the save and backlog screens
//   (save_layout_raw, save_layout_extra_raw, backlog_layout_raw).
// - Rectangles: config_slot[N] = x1, y1, x2, y2 for every interface slot N the file stores
//   (0-88, 228-239, 275). Slot 275's x shares its low byte with effects_share_se_volume: giving
//   both with different values is an error.
// - reserved[0xOFFSET] = hex bytes: bytes of the file that no field names (dump writes every run
//   of nonzero ones, so that a file round-trips byte for byte). They may not cover a named field.
// - Errors are reported as FILE:LINE: message; nothing is written when there is any.
//
// dump writes every field, in file order, in the form above; dump -> build gives the same bytes.

#include "config_cmd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/global.h"
#include "platform/kit.h"

namespace velatool {
namespace {

// Size of the definition image that both build and dump work on; owner_ is indexed by every byte
// offset below it, so every offset plus width given to the table must stay inside it.
constexpr size_t kSize = vela::kGameDefinitionSize;

// Section is a heading row of the table with no bytes; Rect is four little-endian int16 values
// (x1, y1, x2, y2) in eight bytes; Text and Raw take their width from the table, not from the
// kind.
enum class Kind { Section, U8, I8, U16, I16, U32, Text, Rect, Raw };

// One named entry of the table; it is either a single value (one pair with index -1) or an array
// whose pairs map each index the text form accepts to its byte offset.
struct Field {
    std::string name;
    Kind kind;
    size_t width = 0;                        // bytes of one element
    std::vector<std::pair<int, size_t>> at;  // (index, offset); index -1 for a single value
};

// Text, Raw and Section return 0, so the table's text, raw and many calls for texts pass their
// width explicitly.
size_t kind_width(Kind k) {
    switch (k) {
    case Kind::U8:
    case Kind::I8: return 1;
    case Kind::U16:
    case Kind::I16: return 2;
    case Kind::U32: return 4;
    case Kind::Rect: return 8;
    default: return 0;
    }
}

// Lists every field in the order dump writes them and keeps a byte-to-field map that dump and the
// reserved lines of build use to tell named bytes from unnamed ones.
class Table {
public:
    Table() { define(); }
    const std::vector<Field>& fields() const { return fields_; }
    // Linear search that skips Section rows, so a section title can never be taken for a field
    // name.
    const Field* find(const std::string& name) const {
        for (const auto& f : fields_) {
            if (f.kind != Kind::Section && f.name == name) return &f;
        }
        return nullptr;
    }
    // The field that owns a byte of the image, or nullptr for an unlisted byte.
    const Field* owner(size_t offset) const { return owner_[offset]; }

private:
    void section(const char* title) { fields_.push_back({title, Kind::Section, 0, {}}); }
    // Single value: one pair with index -1, which build and config_field_docs both read as "takes
    // no index".
    void one(const char* name, Kind k, size_t off) { fields_.push_back({name, k, kind_width(k), {{-1, off}}}); }
    // Element i lies at off + stride * i. The stride may exceed the width, which lets two arrays
    // interleave: quick_button_x at 0x270, 0x274, ... and quick_button_y at 0x272, 0x276, ...
    // share one run of four-byte pairs. A nonzero width overrides kind_width, which text arrays
    // need.
    void many(const char* name, Kind k, size_t off, int count, size_t stride, size_t width = 0) {
        Field f{name, k, width ? width : kind_width(k), {}};
        for (int i = 0; i < count; ++i) f.at.push_back({i, off + stride * i});
        fields_.push_back(f);
    }
    void text(const char* name, size_t off, size_t width) { fields_.push_back({name, Kind::Text, width, {{-1, off}}}); }
    void raw(const char* name, size_t off, size_t len) { fields_.push_back({name, Kind::Raw, len, {{-1, off}}}); }
    // Twelve int16 fields named set.name at base + 2 * i. Without the window the four window
    // entries are skipped but the others keep their slots, so for "full" text_area_width sits at
    // 0x230 + 16 = 0x240 and bytes 0x238 to 0x23F belong to no geometry field.
    void geometry(const char* set, size_t base, bool with_window) {
        static const char* names[] = {"cell_width",         "line_pitch",          "columns",  "rows",
                                      "window_image_width", "window_image_height", "window_x", "window_y",
                                      "text_area_width",    "text_area_height",    "text_x",   "text_y"};
        for (int i = 0; i < 12; ++i) {
            if (!with_window && i >= 4 && i < 8) continue;
            fields_.push_back({std::string(set) + "." + names[i], Kind::I16, 2, {{-1, base + 2 * i}}});
        }
    }

    // The order of these calls is the order of dump's output and of the sections in
    // config_field_docs, which is not ascending offset order. The owner map is built at the end,
    // after the last push_back, because earlier pointers into fields_ could be invalidated by a
    // reallocation.
    void define() {
        section("Identity and text");
        text("game_id", 0x000, 64);
        text("window_caption", 0x040, 64);
        text("registry_key", 0x080, 32);
        text("registry_section", 0x0A0, 32);
        // Four 16-byte texts at 0x0C0, 0x0D0, 0x0E0 and 0x0F0.
        many("default_name", Kind::Text, 0x0C0, 4, 16, 16);
        text("info_text", 0x100, 128);
        // Thirty-two uint16 values filling 0x180 to 0x1BF.
        many("music_loop_ms", Kind::U16, 0x180, 32, 2);

        section("Screen and fonts");
        one("screen_width", Kind::I16, 0x200);
        one("screen_height", Kind::I16, 0x202);
        one("font_family", Kind::U8, 0x204);
        one("prefer_meiryo", Kind::U8, 0x205);
        one("font_size", Kind::U8, 0x206);
        one("resolution_code", Kind::U8, 0x208);
        one("indent_wrapped_lines", Kind::U8, 0x20A);
        one("derive_text_grid", Kind::U8, 0x20B);
        one("text_wait_mode", Kind::U8, 0x20C);
        one("name_box_centred", Kind::U8, 0x20D);
        one("name_line_style", Kind::U8, 0x20E);
        one("window_resize_policy", Kind::U8, 0x20F);

        section("Message window: normal window and full-screen text mode");
        // The normal window's twelve values span 0x210 to 0x227; the sprite fields that follow
        // begin at 0x228.
        geometry("normal", 0x210, true);
        // Only eight of the twelve values are listed here; the gap at 0x238 to 0x23F is left for
        // reserved lines.
        geometry("full", 0x230, false);

        section("Sprites, text and window parts");
        one("sprite_anchor_mode", Kind::U8, 0x228);
        one("sprite_anchor_percent", Kind::U8, 0x229);
        one("sprite_baseline", Kind::U8, 0x22A);
        one("face_x_mode", Kind::U8, 0x22B);
        one("face_y_mode", Kind::U8, 0x22C);
        one("face_dx", Kind::I8, 0x22D);
        one("face_dy", Kind::I8, 0x22E);
        one("face_flags", Kind::U8, 0x22F);
        one("ruby_size", Kind::U8, 0x248);
        one("ruby_raise", Kind::U8, 0x249);
        one("sprite_anchor_offset", Kind::I16, 0x24A);
        one("wait_mark_bounce", Kind::U8, 0x24C);
        one("wait_mark_cells", Kind::U8, 0x24D);
        one("wait_mark_frames", Kind::U8, 0x24E);
        one("name_plate_style", Kind::U8, 0x24F);
        one("name_plate_dx", Kind::I16, 0x254);
        one("name_plate_dy", Kind::I16, 0x256);
        one("name_box_width", Kind::I16, 0x258);
        one("name_box_height", Kind::I16, 0x25A);
        one("name_text_dx", Kind::I16, 0x25C);
        one("name_text_dy", Kind::I16, 0x25E);
        one("right_click_alt_action", Kind::U8, 0x261);
        one("config_marked_value", Kind::U8, 0x262);
        one("use_heart_mark", Kind::U8, 0x264);
        one("per_character_voice", Kind::U8, 0x265);
        one("replay_button_mode", Kind::U8, 0x266);
        one("auto_line_break", Kind::U8, 0x267);
        one("wait_mark_x", Kind::I16, 0x268);
        one("wait_mark_y", Kind::I16, 0x26A);
        one("quick_button_fade_max", Kind::U8, 0x26E);
        one("quick_buttons_absolute", Kind::U8, 0x26F);
        many("quick_button_x", Kind::I16, 0x270, 16, 4);
        many("quick_button_y", Kind::I16, 0x272, 16, 4);
        one("sprite_positions_in_percent", Kind::U8, 0x2C0);
        // Fifteen int16 values at 0x2C2 to 0x2DF; 0x2E0 starts config_slot 72.
        many("sprite_position_x", Kind::I16, 0x2C2, 15, 2);
        // Eight uint32 values at 0x720 to 0x73F; dump writes them as 0x hex and build warns above
        // 0xFFFFFF.
        many("text_colour", Kind::U32, 0x720, 8, 4);
        many("key_disabled", Kind::U8, 0x740, 6, 1);
        one("choice_centre_y", Kind::I16, 0x750);
        one("choice_left_x", Kind::I16, 0x752);
        one("choice_gap", Kind::U8, 0x754);

        section("System screens");
        raw("save_layout_raw", 0x5C0, 64);
        many("archive_flags", Kind::U8, 0x600, 6, 1);
        many("setting_default_b", Kind::U8, 0x608, 6, 1);
        {
            Field f{"panel_offset", Kind::I16, 2, {}};
            for (int i = 0; i < 4; ++i) f.at.push_back({i, 0x610 + 2 * static_cast<size_t>(i)});
            f.at.push_back({4, 0x61C});
            fields_.push_back(f);
        }
        one("choice_text_dy", Kind::I16, 0x618);
        many("setting_default", Kind::U8, 0x620, 16, 1);
        many("voice_scale", Kind::U8, 0x630, 16, 1);
        // 0x44 is 68 bytes, so this area ends at 0x6E3.
        raw("save_layout_extra_raw", 0x6A0, 0x44);
        // 0x1D is 29 bytes, 0x700 to 0x71C.
        raw("backlog_layout_raw", 0x700, 0x1D);
        many("voice_group_volume_default", Kind::U8, 0x7E0, 32, 1);

        section("Interface rectangles (x1, y1, x2, y2) and the values stored among them");
        {
            // The index of a config_slot element is the interface slot number, not its position in
            // the list, so build looks slots up by index and its error for a missing one names the
            // slot rather than a range.
            Field f{"config_slot", Kind::Rect, 8, {}};
            auto add = [&](int slot, size_t off) { f.at.push_back({slot, off}); };
            for (int k = 0; k < 32; ++k) add(k, 0x2F8 + 8 * k);
            // Slots 32-47 are twelve bytes apart starting at 0x404; the four bytes before each
            // one, at 0x400 + 12k, are voice_group_name[k].
            for (int k = 0; k < 16; ++k) add(32 + k, 0x404 + 12 * k);
            for (int g = 0; g < 4; ++g) {
                // Each group g starts at 0x4C0 + 34g with the uint16 option_group_value[g],
                // followed by its four rectangles; 34 = 2 + 4 * 8.
                for (int j = 0; j < 4; ++j) add(48 + 4 * g + j, 0x4C2 + 34 * g + 8 * j);
            }
            for (int k = 0; k < 7; ++k) add(64 + k, 0x580 + 8 * k);
            add(71, 0x3F8);
            add(72, 0x2E0);
            for (int k = 0; k < 9; ++k) add(73 + k, 0x640 + 8 * k);
            for (int k = 0; k < 7; ++k) add(82 + k, 0x548 + 8 * k);
            add(228, 0x6F0);
            add(229, 0x6F8);
            add(230, 0x2E8);
            add(231, 0x760);
            add(232, 0x768);
            for (int k = 0; k < 4; ++k) add(233 + k, 0x770 + 8 * k);
            add(237, 0x790);
            add(238, 0x798);
            add(239, 0x7A0);
            // Slot 275 covers 0x5B8 to 0x5BF, and its first byte is also effects_share_se_volume;
            // build's put accepts both only when they agree on that byte.
            add(275, 0x5B8);
            fields_.push_back(f);
        }
        many("voice_group_name", Kind::Text, 0x400, 16, 12, 4);
        many("option_group_value", Kind::U16, 0x4C0, 4, 34);
        many("step_buttons", Kind::I16, 0x688, 6, 2);
        one("effects_share_se_volume", Kind::U8, 0x5B8);

        // A byte shared by two fields belongs to the first field in table order, so 0x5B8 is owned
        // by config_slot (pushed before effects_share_se_volume), and a reserved line over it
        // reports config_slot.
        owner_.assign(kSize, nullptr);
        for (const auto& f : fields_) {
            for (const auto& [index, off] : f.at) {
                for (size_t b = 0; b < f.width; ++b) {
                    if (!owner_[off + b]) owner_[off + b] = &f;
                }
            }
        }
    }

    std::vector<Field> fields_;
    std::vector<const Field*> owner_;
};

// Built once on first use (function-local static, whose initialisation C++ makes thread-safe) and
// never changed afterwards, so the Field pointers handed out by find and owner stay valid.
const Table& table() {
    static const Table t;
    return t;
}

// What each field means and which values make sense, for `config new` and the manual.
struct FieldHelp {
    const char* name;
    const char* meaning;
    const char* range;
};
// Looked up by exact name through field_help. A field without an entry gets an empty meaning and
// range in config_field_docs, and then new_config_text writes no meaning line for it. An array's
// entry describes all of its elements.
constexpr FieldHelp kFieldHelp[] = {
    {"game_id", "the title's name; the settings location when registry_key is empty; also names the folder of saves and caches", "a short ASCII name"},
    {"window_caption", "the window's title text; the settings section when registry_section is empty", "any text, 64 bytes in Shift-JIS"},
    {"registry_key", "where the player's settings of this title are kept (below Software\\); empty means game_id", "unique per title"},
    {"registry_section", "the section of those settings; empty means window_caption", "any text"},
    {"default_name", "the four player-editable names $0-$3 (SETNAME), before the player changes them", "16 bytes each"},
    {"info_text", "a free text; read, not used", ""},
    {"music_loop_ms", "loop start of Ogg music n+1, in milliseconds (the piece loops back here)", "0 (from the start) up to the piece's length"},
    {"screen_width", "the screen width when resolution_code is not 0-3", "320-3840"},
    {"screen_height", "the screen height when resolution_code is not 0-3", "240-2160"},
    {"font_family", "the message font: 0 Mincho (serif), 1 Gothic (sans); the nearest installed Japanese face is used", "0 or 1"},
    {"prefer_meiryo", "nonzero: use the Meiryo face when it is installed", "0 or 1"},
    {"font_size", "the message font's size in pixels (the player's font adjustment is added)", "16-40; 0 leaves only the adjustment"},
    {"resolution_code", "the screen: 0 640x480, 1 800x600, 2 1024x768, 3 1280x720, other values screen_width x screen_height", "0-3, or 4 with the two sizes"},
    {"indent_wrapped_lines", "nonzero: a wrapped line is indented by one full-width character unless it opens with 「 『 （ 【", "0 or 1"},
    {"derive_text_grid", "nonzero: columns and rows of the message window are computed from its text area and cell size", "0 or 1"},
    {"text_wait_mode", "how a text line ends when compiled: 0 a page wait after each line; 1 nothing (write the waits yourself); 2 nothing, but an empty line after text is a page wait", "0-2"},
    {"name_box_centred", "nonzero: the speaker name is centred in its box", "0 or 1"},
    {"name_line_style", "text lines beginning with 【: 0 plain text; 1 【name】 is a speaker line; 2 the whole line becomes the name line", "0-2"},
    {"window_resize_policy", "0 the window may be resized and starts scaled to fit the desktop; 1 fixed size; 2 may be enlarged, not shrunk below 1.0", "0-2"},
    {"normal.cell_width", "the message window: width of one character cell, pixels", "about the font size + 4"},
    {"normal.line_pitch", "height of one text line, pixels", "about the font size x 1.5"},
    {"normal.columns", "characters per line (computed when derive_text_grid is set)", "1 or more"},
    {"normal.rows", "lines per page (computed when derive_text_grid is set)", "1 or more"},
    {"normal.window_image_width", "the window's width until sys_tw is loaded", "the picture's width"},
    {"normal.window_image_height", "the window's height until sys_tw is loaded", "the picture's height"},
    {"normal.window_x", "the window's left edge on the screen", "0 to screen width"},
    {"normal.window_y", "the window's top edge on the screen", "0 to screen height"},
    {"normal.text_area_width", "width of the text area inside the window", "columns x cell_width or more"},
    {"normal.text_area_height", "height of the text area", "rows x line_pitch or more"},
    {"normal.text_x", "left of the text, from the window's left edge", "0 or more"},
    {"normal.text_y", "top of the text, from the window's top edge", "0 or more"},
    {"full.cell_width", "the full-screen text mode: width of one character cell", "as normal.cell_width"},
    {"full.line_pitch", "full-screen text mode: height of one line", "as normal.line_pitch"},
    {"full.columns", "full-screen text mode: characters per line", "1 or more"},
    {"full.rows", "full-screen text mode: lines per page", "1 or more"},
    {"full.text_area_width", "full-screen text mode: text area width", "up to the screen width"},
    {"full.text_area_height", "full-screen text mode: text area height", "up to the screen height"},
    {"full.text_x", "full-screen text mode: left of the text on the screen", "0 or more"},
    {"full.text_y", "full-screen text mode: top of the text on the screen", "0 or more"},
    {"sprite_anchor_mode", "vertical placement of sprites: 0 standing on the bottom edge (plus sprite_anchor_offset); 1 top at 0; 2 by sprite_baseline and sprite_anchor_percent", "0-2"},
    {"sprite_anchor_percent", "mode 2: the share of the sprite's height above the baseline, percent", "0-100"},
    {"sprite_baseline", "mode 2: the baseline, percent of the screen height", "0-100"},
    {"face_x_mode", "placement of face pictures beside the text, horizontally", "0 or 1"},
    {"face_y_mode", "placement of face pictures, vertically", "0 or 1"},
    {"face_dx", "horizontal offset of face pictures, pixels", "-128 to 127"},
    {"face_dy", "vertical offset of face pictures, pixels", "-128 to 127"},
    {"face_flags", "face picture option, also read by the save screen and the scrollback", "0 or 1"},
    {"ruby_size", "size from which ruby is drawn (at four fifths of it); 0 means 10", "8-20"},
    {"ruby_raise", "how far ruby stands above its line, pixels; 0 means 7", "4-16"},
    {"sprite_anchor_offset", "mode 0: vertical offset of sprites standing on the bottom edge", "-200 to 200"},
    {"wait_mark_bounce", "the click-wait mark's cells: nonzero run forward and back, 0 repeat", "0 or 1"},
    {"wait_mark_cells", "cells in the click-wait mark's picture strip sys_clickw", "1-16"},
    {"wait_mark_frames", "frames each cell of the click-wait mark is shown", "1-30"},
    {"name_plate_style", "0 the speaker name on the plate sys_np; nonzero the name text alone", "0 or 1"},
    {"name_plate_dx", "name plate position from the window's left edge", "any"},
    {"name_plate_dy", "name plate position from the window's top edge (negative: above it)", "any"},
    {"name_box_width", "size of the speaker name's box", "the plate's width"},
    {"name_box_height", "height of the speaker name's box", "the plate's height"},
    {"name_text_dx", "offset of the name text in its box", "0 or more"},
    {"name_text_dy", "vertical offset of the name text", "0 or more"},
    {"right_click_alt_action", "the right button while its setting is 3: 0 configuration, 1 panic picture, 2 auto mode", "0-2"},
    {"config_marked_value", "the configuration option value that the configuration screen marks", "0-255"},
    {"use_heart_mark", "nonzero: the picture HEART_BMP draws the heart character in text", "0 or 1"},
    {"per_character_voice", "nonzero: voice volumes per character and their configuration rows", "0 or 1"},
    {"replay_button_mode", "quick buttons 4-7 during a scene replay: 1 hidden, 2 other", "0-2"},
    {"auto_line_break", "1: message text is broken into lines with the Japanese no-break rules", "0 or 1"},
    {"wait_mark_x", "click-wait mark position in the window (window style 0)", "inside the window"},
    {"wait_mark_y", "click-wait mark vertical position in the window", "inside the window"},
    {"quick_button_fade_max", "the highlight of a hovered quick button grows by 10 a frame up to this", "0-255"},
    {"quick_buttons_absolute", "nonzero: quick-button positions are screen positions; 0 relative to the window", "0 or 1"},
    {"quick_button_x", "quick button i (pictures SYS_QB00A...): horizontal position", "see quick_buttons_absolute"},
    {"quick_button_y", "quick button i: vertical position", "see quick_buttons_absolute"},
    {"sprite_positions_in_percent", "0 the built-in sprite positions; 1 sprite_position_x in percent of the screen width; other values pixels", "0-2"},
    {"sprite_position_x", "the fifteen horizontal sprite positions (SPR with one to five sprites)", "see above"},
    {"text_colour", "colours 0xRRGGBB: 0 text, 1 already-read text, 2 choice, 3 hovered choice, 4-7 further pairs; all 0 gives white, grey, white, yellow...", "0x000000-0xFFFFFF"},
    {"key_disabled", "nonzero switches keys off: 0 W, 1 S and L, 2 A, 3 R, 4 Up and Down, 5 Page Up and Page Down", "0 or 1"},
    {"choice_centre_y", "vertical centre of the choice list; 0 computed", "0 to screen height"},
    {"choice_left_x", "left edge of the choice list; 0 centred", "0 to screen width"},
    {"choice_gap", "gap between choice items, pixels; 0 means 20", "0-255"},
    {"save_layout_raw", "the save and load screen layout, bytes (see velatool config dump of a title that has one)", "hex bytes"},
    {"archive_flags", "read, not used", ""},
    {"setting_default_b", "defaults: 0 window opacity, 1-5 volumes master, music, voice, effects, ambient", "0-255"},
    {"panel_offset", "placement of the confirmation panel", "any"},
    {"choice_text_dy", "vertical offset of the text inside a choice plate", "any"},
    {"setting_default", "factory defaults of the player's settings: 0 screen mode, 1 right button, 2 voice continues on click, 3 colour read text, 4 keep skipping after a choice, 5 wheel opens the backlog, 6 sound when inactive, 8-10 window colour R G B, 11 auto speed, 12 text speed, 13 skip rule", "0-255"},
    {"voice_scale", "volume scale of character voice group i; 0 means 256 (full)", "0-255"},
    {"save_layout_extra_raw", "further save screen layout, bytes", "hex bytes"},
    {"backlog_layout_raw", "the backlog screen layout, bytes", "hex bytes"},
    {"voice_group_volume_default", "default volume of voice filter i", "0-255"},
    {"config_slot", "interface rectangles x1, y1, x2, y2 of the configuration and other screens", "inside the screen"},
    {"voice_group_name", "four-letter voice group names, matched against voice file names", "4 bytes"},
    {"option_group_value", "the value of an option group of the configuration screen", "0-65535"},
    {"step_buttons", "configuration step buttons: offsets of the first and second, width, height", "any"},
    {"effects_share_se_volume", "nonzero: looping effects follow the effect volume and system sounds the ambient volume", "0 or 1"},
};

const FieldHelp* field_help(const std::string& name) {
    for (const FieldHelp& h : kFieldHelp)
        if (name == h.name) return &h;
    return nullptr;
}

// Describes the stored type for config_field_docs; config_field_docs adds the index span for
// arrays. Section rows give an empty string.
std::string type_text(const Field& f) {
    switch (f.kind) {
    case Kind::U8: return "0 to 255";
    case Kind::I8: return "-128 to 127";
    case Kind::U16: return "0 to 65535";
    case Kind::I16: return "-32768 to 32767";
    case Kind::U32: return "0 to 0xFFFFFFFF";
    case Kind::Text: return "text, " + std::to_string(f.width) + " bytes";
    case Kind::Rect: return "x1, y1, x2, y2";
    case Kind::Raw: return "hex bytes, " + std::to_string(f.width);
    default: return "";
    }
}

// ---------------------------------------------------------------------------------------------
// Value text
// ---------------------------------------------------------------------------------------------

std::string trim(const std::string& s) {
    // Only spaces and tabs are stripped; a CR at the end of a line is removed by build before trim
    // is called.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Decimal with an optional '-', or 0x hex. Nothing else, no overflow.
std::optional<long long> parse_number(const std::string& text) {
    // Examples: "42" gives 42, "-0x10" gives -16, and "0x" alone fails because the hex prefix
    // needs at least one digit after it, so the string falls back to base 10 and 'x' is rejected.
    // Blanks inside the number, a '+' or a second '-' are also rejected.
    std::string s = trim(text);
    bool negative = false;
    size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    int base = 10;
    if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches an empty text and a lone "-".
    if (i == s.size()) return std::nullopt;
    long long value = 0;
    for (; i < s.size(); ++i) {
        int digit;
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after each digit, which keeps value at or below 0xFFFFFFFF and so far from long
        // long overflow: "0x100000000" fails at its ninth digit. A negative number of the same
        // magnitude passes here and is left to in_range.
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    return negative ? -value : value;
}

// Rect is checked per coordinate with the int16 limits. U32 also rejects negatives, since
// parse_number allows '-' on any number. Text, Raw and Section are never numeric and give false.
bool in_range(Kind k, long long v) {
    switch (k) {
    case Kind::U8: return v >= 0 && v <= 0xFF;
    case Kind::I8: return v >= -128 && v <= 127;
    case Kind::U16: return v >= 0 && v <= 0xFFFF;
    case Kind::I16:
    case Kind::Rect: return v >= -32768 && v <= 32767;
    case Kind::U32: return v >= 0 && v <= 0xFFFFFFFFLL;
    default: return false;
    }
}

// U32 falls to the default; Text and Raw never reach here because build only range-checks numeric
// kinds.
const char* range_text(Kind k) {
    switch (k) {
    case Kind::U8: return "0 to 255";
    case Kind::I8: return "-128 to 127";
    case Kind::U16: return "0 to 65535";
    case Kind::I16:
    case Kind::Rect: return "-32768 to 32767";
    default: return "0 to 0xFFFFFFFF";
    }
}

// Tokens are split on any whitespace and each must be exactly two hex digits, so "1FF" or "F" is
// rejected. A blank value gives an empty list, not a failure, which is how dump's "name =" line
// for an all-zero area reads back as zeros. std::stoi cannot throw here because both characters
// were checked.
std::optional<std::vector<uint8_t>> parse_hex_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        if (tok.size() != 2 || !std::isxdigit(static_cast<unsigned char>(tok[0])) ||
            !std::isxdigit(static_cast<unsigned char>(tok[1]))) {
            return std::nullopt;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(tok, nullptr, 16)));
    }
    return out;
}

// Uppercase pairs separated by single spaces, e.g. {0x01, 0xFF} gives "01 FF"; zero bytes give an
// empty string.
std::string hex_bytes(const uint8_t* p, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        if (i) out += ' ';
        out += buf;
    }
    return out;
}

// A quoted text: its UTF-8 content, or an error message.
bool parse_quoted(const std::string& value, std::string* out, std::string* error) {
    out->clear();
    size_t i = 1;
    for (; i < value.size(); ++i) {
        char c = value[i];
        if (c == '"') break;
        if (c == '\\') {
            if (i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) {
                *out += value[++i];
                continue;
            }
            *error = "unknown escape in text (only \\\" and \\\\ are known)";
            return false;
        }
        *out += c;
    }
    // The loop only stops before the end on a closing quote, so reaching the end means there was
    // none.
    if (i >= value.size()) {
        *error = "text has no closing quote";
        return false;
    }
    // Anything but blanks after the closing quote is an error, so a trailing "# note" on a value
    // line is rejected; comments must be whole lines.
    if (!trim(value.substr(i + 1)).empty()) {
        *error = "unexpected characters after the closing quote";
        return false;
    }
    return true;
}

// At least three hex digits, e.g. 5 gives "0x005" and 0x5B8 gives "0x5B8"; used both in dump's
// reserved lines and in build's conflict messages.
std::string offset_text(size_t off) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%03zX", off);
    return buf;
}

uint64_t read_le(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Writes the low n bytes; a negative value, cast to uint64_t, yields its two's complement, so -1
// in two bytes becomes FF FF and -3 in one byte FD.
void write_le(uint8_t* p, size_t n, uint64_t v) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The casts restore the sign of the signed kinds: byte FD reads as 253 for U8 and -3 for I8. Rect
// reads only one coordinate, so callers step through its eight bytes two at a time.
long long read_number(Kind k, const uint8_t* p) {
    switch (k) {
    case Kind::U8: return p[0];
    case Kind::I8: return static_cast<int8_t>(p[0]);
    case Kind::U16: return static_cast<uint16_t>(read_le(p, 2));
    case Kind::I16:
    case Kind::Rect: return static_cast<int16_t>(read_le(p, 2));
    case Kind::U32: return static_cast<uint32_t>(read_le(p, 4));
    default: return 0;
    }
}

// The text form of a text field: quoted when it reads back as the same bytes, hex otherwise.
std::string text_value(const uint8_t* p, size_t width) {
    // strnlen stops at the width, so a text filling its field without a NUL is handled; the zero
    // check below then has nothing to test.
    size_t n = strnlen(reinterpret_cast<const char*>(p), width);
    bool canonical = true;
    for (size_t i = n; i < width; ++i) canonical = canonical && p[i] == 0;
    std::string sjis(reinterpret_cast<const char*>(p), n);
    std::string utf8 = kit::sjis_to_utf8(sjis);
    bool ok = false;
    canonical = canonical && kit::utf8_to_sjis(utf8, &ok) == sjis && ok;
    for (unsigned char c : utf8) canonical = canonical && c >= 0x20 && c != 0x7F;
    if (!canonical) {
        size_t len = width;
        while (len > 0 && p[len - 1] == 0) --len;
        return hex_bytes(p, len);
    }
    std::string out = "\"";
    for (char c : utf8) {
        // Backslash-escapes the two characters parse_quoted knows, so a quote inside the text does
        // not end it early when it is read back.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// dump
// ---------------------------------------------------------------------------------------------

std::string dump_game_definition(const uint8_t* data, size_t size) {
    // Shorter input is padded with zeros and longer input is cut at kSize, so the table's offsets
    // are always inside the copy.
    std::vector<uint8_t> img(kSize, 0);
    if (data && size) std::memcpy(img.data(), data, std::min(size, kSize));
    std::ostringstream out;
    out << "# VELA game definition (velatool config). One \"name = value\" a line; a field not\n"
           "# given is 0. Texts are \"quoted\" UTF-8, byte areas hex lists, rectangles x1, y1, x2, y2.\n";
    char buf[32];
    for (const Field& f : table().fields()) {
        if (f.kind == Kind::Section) {
            out << "\n# " << f.name << "\n";
            continue;
        }
        // One line for each element; a single value (index -1) is written without brackets.
        for (const auto& [index, off] : f.at) {
            const uint8_t* p = img.data() + off;
            out << f.name;
            if (index >= 0) out << '[' << index << ']';
            out << " =";
            std::string value;
            switch (f.kind) {
            case Kind::Text: value = text_value(p, f.width); break;
            case Kind::Raw: {
                size_t len = f.width;
                while (len > 0 && p[len - 1] == 0) --len;
                value = hex_bytes(p, len);
                break;
            }
            case Kind::Rect:
                for (int i = 0; i < 4; ++i) {
                    if (i) value += ", ";
                    value += std::to_string(read_number(Kind::I16, p + 2 * i));
                }
                break;
            case Kind::U32: {
                auto v = static_cast<uint32_t>(read_number(Kind::U32, p));
                // Six digits for values up to 0xFFFFFF and eight above, e.g. 0xFF gives "0x0000FF"
                // and 0x1000000 gives "0x01000000"; both parse back through parse_number.
                std::snprintf(buf, sizeof buf, v > 0xFFFFFF ? "0x%08X" : "0x%06X", v);
                value = buf;
                break;
            }
            default: value = std::to_string(read_number(f.kind, p)); break;
            }
            // An empty value leaves the line as "name =", which build accepts for text and raw
            // fields as zero bytes.
            if (!value.empty()) out << ' ' << value;
            out << '\n';
        }
    }
    // Runs of nonzero bytes that no field names.
    bool header = false;
    // Only unowned nonzero bytes are written, since build starts from an all-zero image and needs
    // nothing for a zero byte. A run stops at an owned or a zero byte, e.g. bytes 01 00 02 at
    // 0x238 give reserved[0x238] = 01 and reserved[0x23A] = 02.
    for (size_t off = 0; off < kSize;) {
        if (table().owner(off) || img[off] == 0) {
            ++off;
            continue;
        }
        size_t end = off;
        while (end < kSize && !table().owner(end) && img[end] != 0) ++end;
        if (!header) {
            out << "\n# Bytes that no field names\n";
            header = true;
        }
        out << "reserved[" << offset_text(off) << "] = " << hex_bytes(img.data() + off, end - off) << '\n';
        off = end;
    }
    return out.str();
}

// ---------------------------------------------------------------------------------------------
// build
// ---------------------------------------------------------------------------------------------

namespace {

// Values the file can store but that make no sense to the engine.
void add_config_warnings(const std::string& file_name, const std::map<std::string, int>& given,
                         const std::map<std::string, long long>& numbers,
                         const std::vector<uint8_t>& img, std::string* warnings) {
    // Names the line of the label when it was given and only the file otherwise (for example
    // game_id when no line sets it), in the FILE:LINE form the errors use.
    auto warn = [&](const std::string& label, const std::string& message) {
        auto it = given.find(label);
        *warnings += file_name + (it != given.end() ? ":" + std::to_string(it->second) : "") +
                     ": warning: " + message + "\n";
    };
    // Only labels stored in numbers are found, and build stores only those written through its
    // numeric branch, so text, raw and rectangle fields never reach these checks.
    auto value = [&](const std::string& label, long long* v) {
        auto it = numbers.find(label);
        if (it == numbers.end()) return false;
        *v = it->second;
        return true;
    };
    long long v = 0;
    if (value("font_size", &v) && v == 0)
        warn("font_size", "font_size = 0: the text would be as small as the player's font "
                          "adjustment alone; 16 to 40 is usual");
    for (const char* set : {"normal", "full"})
        for (const char* f : {"cell_width", "line_pitch", "columns", "rows", "text_area_width",
                              "text_area_height"}) {
            const std::string label = std::string(set) + "." + f;
            // The sizes are int16 fields, so negative values pass the range check; this is the
            // only place they are flagged.
            if (value(label, &v) && v < 0)
                warn(label, label + " = " + std::to_string(v) + ": a size cannot be negative");
            else if (value(label, &v) && v == 0 && (std::string(f) == "cell_width" || std::string(f) == "line_pitch"))
                warn(label, label + " = 0: the text would be drawn on top of itself");
        }
    for (int i = 0; i < 8; i++) {
        const std::string label = "text_colour[" + std::to_string(i) + "]";
        // text_colour is a uint32 field, so values up to 0xFFFFFFFF are accepted by build and only
        // warned about here.
        if (value(label, &v) && v > 0xFFFFFF)
            warn(label, label + " is above 0xFFFFFF: a colour is 0xRRGGBB and the top byte is dropped");
    }
    for (const char* f : {"sprite_anchor_percent", "sprite_baseline"})
        if (value(f, &v) && v > 100) warn(f, std::string(f) + " = " + std::to_string(v) + ": a percentage above 100");
    // Codes above 3 take the size from screen_width and screen_height; a missing size counts as 0
    // and warns the same as an explicit 0 or a negative one.
    if (value("resolution_code", &v) && v > 3) {
        long long w = 0, h = 0;
        if (!value("screen_width", &w) || !value("screen_height", &h) || w <= 0 || h <= 0)
            warn("resolution_code", "resolution_code " + std::to_string(v) +
                                        " takes the screen size from screen_width and screen_height, "
                                        "which are not both above 0");
    }
    // The settings location: registry_key, else game_id.
    if (img[0x080] == 0 && img[0x000] == 0)
        warn(given.count("registry_key") ? "registry_key" : "game_id",
             "registry_key and game_id are both empty: every such title would share one settings "
             "location; give the title a game_id");
}

}  // namespace

// Every line is checked and every error is collected, not just the first; *image is only replaced
// and warnings only produced when no line failed. image and errors must be non-null; warnings may
// be null to skip the checks of add_config_warnings.
bool build_game_definition(const std::string& text, const std::string& file_name,
                           std::vector<uint8_t>* image, std::string* errors, std::string* warnings) {
    std::vector<uint8_t> img(kSize, 0);
    std::map<std::string, int> given;    // "name[index]" -> line
    std::map<std::string, long long> numbers;  // "name[index]" -> the value given
    // Line numbers start at 1, so 0 marks a byte no line has written yet.
    std::vector<int> written(kSize, 0);  // line that wrote each byte
    int error_count = 0;
    int line_no = 0;

    // Uses the line_no of the line being processed at the time of the call.
    auto report = [&](const std::string& message) {
        *errors += file_name + ":" + std::to_string(line_no) + ": " + message + "\n";
        ++error_count;
    };
    // Writes bytes; a byte shared with another field must agree with what that field wrote.
    auto put = [&](size_t off, const uint8_t* bytes, size_t n, const std::string& what) {
        for (size_t i = 0; i < n; ++i) {
            if (written[off + i] && img[off + i] != bytes[i]) {
                report(what + " disagrees with line " + std::to_string(written[off + i]) +
                       ", which sets the same byte of the file (" + offset_text(off + i) + ")");
                return;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            img[off + i] = bytes[i];
            written[off + i] = line_no;
        }
    };

    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ++line_no;
        // A byte order mark is only looked for at the start of the first line.
        if (line_no == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string body = trim(line);
        // A '#' counts as a comment only as the first non-blank character of a line.
        if (body.empty() || body[0] == '#') continue;

        // Only the first '=' splits the line, so a quoted text may itself contain '='.
        size_t eq = body.find('=');
        if (eq == std::string::npos) {
            report("expected 'name = value'");
            continue;
        }
        std::string key = trim(body.substr(0, eq));
        std::string value = trim(body.substr(eq + 1));

        // name or name[index]
        std::string name = key;
        std::optional<long long> index;
        // The index between '[' and a final ']' goes through parse_number, so name[0x1F] works;
        // text after the ']' such as "a[1]b" fails the ']' check.
        size_t bracket = key.find('[');
        if (bracket != std::string::npos) {
            if (key.back() != ']') {
                report("bad index in '" + key + "'");
                continue;
            }
            name = trim(key.substr(0, bracket));
            index = parse_number(key.substr(bracket + 1, key.size() - bracket - 2));
            if (!index) {
                report("bad index in '" + key + "'");
                continue;
            }
        }

        // reserved lines are not recorded in given, so the same offset may appear twice as long as
        // put finds the bytes agree.
        if (name == "reserved") {
            if (!index) {
                report("reserved needs the offset as its index: reserved[0x...]");
                continue;
            }
            auto bytes = parse_hex_bytes(value);
            if (!bytes) {
                report("reserved: expected hex bytes such as '01 FF'");
                continue;
            }
            // Done in long long, which holds any index parse_number returns, so the sum cannot
            // wrap. An empty byte list passes with any offset from 0 to kSize.
            if (*index < 0 || *index + static_cast<long long>(bytes->size()) > static_cast<long long>(kSize)) {
                report("reserved: the bytes run past the end of the 4096-byte file");
                continue;
            }
            const Field* owned = nullptr;
            // Every byte is checked, so a run that only touches a named field at its end is still
            // rejected.
            for (size_t i = 0; i < bytes->size() && !owned; ++i) owned = table().owner(*index + i);
            if (owned) {
                report(key + " covers bytes of the field '" + owned->name + "'; give that field by name");
                continue;
            }
            put(static_cast<size_t>(*index), bytes->data(), bytes->size(), key);
            continue;
        }

        const Field* f = table().find(name);
        if (!f) {
            report("unknown field '" + name + "'");
            continue;
        }
        size_t off = 0;
        // Single means the one pair carries index -1; arrays with one element would still need an
        // index.
        bool single = f->at.size() == 1 && f->at[0].first < 0;
        if (single) {
            if (index) {
                report("'" + name + "' is a single value and takes no index");
                continue;
            }
            off = f->at[0].second;
        } else {
            if (!index) {
                // Suggests the field's first index, e.g. "'text_colour' needs an index, e.g.
                // text_colour[0]".
                report("'" + name + "' needs an index, e.g. " + name + "[" + std::to_string(f->at[0].first) + "]");
                continue;
            }
            bool found = false;
            for (const auto& [i, o] : f->at) {
                if (i == *index) {
                    off = o;
                    found = true;
                }
            }
            // Slots are not contiguous, so for rectangles the message names the slot; for other
            // arrays it gives 0 to count-1, e.g. text_colour[8] gives "(0 to 7)".
            if (!found) {
                report(f->kind == Kind::Rect
                           ? "slot " + std::to_string(*index) + " is not stored in the definition file"
                           : "index " + std::to_string(*index) + " is out of range for '" + name + "' (0 to " +
                                 std::to_string(f->at.size() - 1) + ")");
                continue;
            }
        }
        // The label uses the decimal index, so text_colour[0x1] and text_colour[1] map to the same
        // label and the second is reported as given twice.
        std::string label = single ? name : name + "[" + std::to_string(*index) + "]";
        auto [it, fresh] = given.emplace(label, line_no);
        if (!fresh) {
            report(label + " is given twice (first on line " + std::to_string(it->second) + ")");
            continue;
        }

        switch (f->kind) {
        case Kind::Text: {
            std::vector<uint8_t> bytes;
            // A value that does not open with a quote is read as hex, and an empty value gives an
            // empty list, so "name =" leaves the field zero.
            if (!value.empty() && value[0] == '"') {
                std::string utf8, message;
                if (!parse_quoted(value, &utf8, &message)) {
                    report(label + ": " + message);
                    continue;
                }
                bool ok = false;
                std::string sjis = kit::utf8_to_sjis(utf8, &ok);
                if (!ok) {
                    report(label + ": the text has a character that Shift-JIS cannot hold");
                    continue;
                }
                bytes.assign(sjis.begin(), sjis.end());
            } else {
                auto hex = parse_hex_bytes(value);
                if (!hex) {
                    report(label + ": expected a \"quoted\" text or hex bytes");
                    continue;
                }
                bytes = *hex;
            }
            if (bytes.size() > f->width) {
                report(label + ": the text is " + std::to_string(bytes.size()) +
                       " bytes in Shift-JIS; the field holds at most " + std::to_string(f->width));
                continue;
            }
            // Padding to the full width writes every byte of the field, which clears any earlier
            // content and lets put check the whole field for conflicts; a text of exactly the
            // width is stored without a NUL.
            bytes.resize(f->width, 0);
            put(off, bytes.data(), bytes.size(), label);
            break;
        }
        case Kind::Raw: {
            auto hex = parse_hex_bytes(value);
            if (!hex) {
                report(label + ": expected hex bytes such as '01 FF'");
                continue;
            }
            if (hex->size() > f->width) {
                report(label + ": " + std::to_string(hex->size()) + " bytes given; the area holds " +
                       std::to_string(f->width));
                continue;
            }
            hex->resize(f->width, 0);
            put(off, hex->data(), hex->size(), label);
            break;
        }
        case Kind::Rect: {
            std::vector<long long> v;
            std::string part;
            std::istringstream parts(value);
            bool bad = false;
            // Each comma-separated part must be a number in int16 range; a missing or empty part
            // fails, e.g. "1, 2, 3" gives three values and "1,,2,3" a bad part.
            while (std::getline(parts, part, ',')) {
                auto n = parse_number(part);
                if (!n || !in_range(Kind::I16, *n)) bad = true;
                v.push_back(n.value_or(0));
            }
            if (bad || v.size() != 4) {
                report(label + ": expected four numbers x1, y1, x2, y2, each -32768 to 32767");
                continue;
            }
            uint8_t bytes[8];
            // Coordinates are stored as little-endian int16, negative ones in two's complement.
            for (int i = 0; i < 4; ++i) write_le(bytes + 2 * i, 2, static_cast<uint64_t>(v[i]));
            put(off, bytes, 8, label);
            break;
        }
        default: {
            auto n = parse_number(value);
            if (!n) {
                report(label + ": '" + value + "' is not a number");
                continue;
            }
            if (!in_range(f->kind, *n)) {
                report(label + ": " + value + " is out of range (" + range_text(f->kind) + ")");
                continue;
            }
            uint8_t bytes[4];
            // Only the field's width is written from the four-byte buffer, e.g. face_dx = -3
            // stores the single byte FD.
            write_le(bytes, f->width, static_cast<uint64_t>(*n));
            put(off, bytes, f->width, label);
            // Recorded after put even when put reported a conflict; the function then returns
            // false before the warnings read it.
            numbers[label] = *n;
            break;
        }
        }
    }
    if (error_count) return false;
    if (warnings != nullptr) add_config_warnings(file_name, given, numbers, img, warnings);
    *image = std::move(img);
    return true;
}

// Each field takes the title of the last Section row before it. The index span shows only the
// first and last indices, so config_slot reads "[0] to [275]" though only some slots between
// exist.
std::vector<ConfigFieldDoc> config_field_docs() {
    std::vector<ConfigFieldDoc> docs;
    std::string section;
    for (const Field& f : table().fields()) {
        if (f.kind == Kind::Section) {
            section = f.name;
            continue;
        }
        ConfigFieldDoc d;
        d.section = section;
        d.name = f.name;
        d.type = type_text(f);
        d.indexed = !(f.at.size() == 1 && f.at[0].first < 0);
        if (d.indexed)
            d.type += "; [" + std::to_string(f.at.front().first) + "] to [" +
                      std::to_string(f.at.back().first) + "]";
        if (const FieldHelp* h = field_help(f.name)) {
            d.meaning = h->meaning;
            d.range = h->range;
        }
        docs.push_back(d);
    }
    return docs;
}

std::string new_config_text(const std::string& game_id) {
    // The fields a new title sets, with values that fit the pictures of velatool new-title.
    static const std::pair<const char*, const char*> kStarter[] = {
        {"game_id", ""}, {"window_caption", ""}, {"registry_key", ""},
        {"default_name[0]", "\"ユキ\""},
        {"resolution_code", "3"}, {"font_family", "1"}, {"font_size", "24"},
        {"indent_wrapped_lines", "1"}, {"derive_text_grid", "1"}, {"text_wait_mode", "0"},
        {"name_line_style", "1"}, {"auto_line_break", "1"},
        {"normal.cell_width", "28"}, {"normal.line_pitch", "36"}, {"normal.columns", "37"},
        {"normal.rows", "4"}, {"normal.window_image_width", "1200"},
        {"normal.window_image_height", "220"}, {"normal.window_x", "40"}, {"normal.window_y", "484"},
        {"normal.text_area_width", "1080"}, {"normal.text_area_height", "160"},
        {"normal.text_x", "60"}, {"normal.text_y", "44"},
        {"full.cell_width", "28"}, {"full.line_pitch", "40"}, {"full.columns", "39"},
        {"full.rows", "14"}, {"full.text_area_width", "1120"}, {"full.text_area_height", "600"},
        {"full.text_x", "80"}, {"full.text_y", "60"},
        {"name_plate_dx", "40"}, {"name_plate_dy", "-44"}, {"name_box_width", "240"},
        {"name_box_height", "46"}, {"name_box_centred", "1"}, {"name_text_dx", "10"},
        {"wait_mark_bounce", "1"}, {"wait_mark_cells", "4"}, {"wait_mark_frames", "6"},
        {"wait_mark_x", "1150"}, {"wait_mark_y", "136"},
        {"text_colour[0]", "0xFFFFFF"}, {"text_colour[1]", "0xC0C0C0"},
        {"text_colour[2]", "0xFFFFFF"}, {"text_colour[3]", "0xFFFF00"},
        {"choice_gap", "20"}, {"choice_text_dy", "10"},
        {"setting_default_b[0]", "200"}, {"setting_default_b[1]", "200"},
        {"setting_default_b[2]", "200"}, {"setting_default_b[3]", "200"},
        {"setting_default_b[4]", "200"}, {"setting_default_b[5]", "200"},
        {"setting_default[11]", "127"}, {"setting_default[12]", "100"},
    };
    // The id is placed in quotes for game_id, registry_key and window_caption, replacing their
    // empty starter values.
    const std::string id = game_id.empty() ? "MY_TITLE" : game_id;
    std::string t =
        "# The game definition in velatool config's text form: `velatool build-title` (or\n"
        "# `velatool config build config.txt _CONFIG.VLA`) makes _CONFIG.VLA from it.\n"
        "# One `name = value` a line; `#` starts a comment; a field not given is 0.\n"
        "# Numbers are decimal or 0x hex; texts are \"quoted\"; arrays are name[i] = value.\n";
    std::set<std::string> written;
    std::string section;
    // A section heading is written whenever a label's section differs from the previous label's,
    // so a label out of table order (name_box_centred among the name plate values) writes its
    // section's heading again.
    for (const auto& [label, value_in] : kStarter) {
        std::string name = label;
        if (name.find('[') != std::string::npos) name.resize(name.find('['));
        std::string value = value_in;
        if (name == "game_id" || name == "registry_key") value = "\"" + id + "\"";
        if (name == "window_caption") value = "\"" + id + "\"";
        for (const ConfigFieldDoc& d : config_field_docs()) {
            if (d.name != name) continue;
            if (d.section != section) {
                section = d.section;
                t += "\n# ---- " + section + "\n";
            }
            // Only the first label of a name gets the meaning line, so setting_default_b[0] is
            // explained and [1] to [5] are not.
            if (written.insert(name).second && !d.meaning.empty())
                t += "\n# " + d.meaning + (d.range.empty() ? "" : " (" + d.range + ")") + "\n";
        }
        t += std::string(label) + " = " + value + "\n";
    }
    t += "\n# ---- Further fields (0 when not given); see docs/authoring.md for each:\n";
    // Lists, as comment lines only, every field none of the starter labels set, with "[i]" for
    // arrays so the reader knows an index is needed.
    for (const ConfigFieldDoc& d : config_field_docs())
        if (written.count(d.name) == 0)
            t += "# " + d.name + (d.indexed ? "[i]" : "") + ": " + d.meaning + "\n";
    return t;
}

}  // namespace velatool

// ---------------------------------------------------------------------------------------------
// The subcommand
// ---------------------------------------------------------------------------------------------

namespace {

const char* kUsage =
    "usage: velatool config build IN.txt OUT.VLA   text form -> game definition file\n"
    "       velatool config new [OUT.txt]          a commented config.txt for a new title\n"
    "       velatool config dump IN.VLA [OUT.txt]  game definition file -> text form\n";

// Binary mode, so CR bytes reach build_game_definition, which strips them itself; false when the
// file cannot be opened or a read fails.
bool read_all(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// close() flushes the buffer first, so a failed write that only shows at the flush is still
// reported.
bool write_all(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

}  // namespace

// argv holds the arguments after "config". Exit status: 0 on success, 1 when a file cannot be read
// or written or already exists for new, 2 for a usage error or build errors.
int run_config_command(int argc, char** argv) {
    std::string sub = argc > 0 ? argv[0] : "";
    if (sub == "new" && (argc == 1 || argc == 2)) {
        const std::string text = velatool::new_config_text("");
        if (argc == 1) {
            std::cout << text;
            return std::cout.fail() ? 1 : 0;
        }
        // new will not overwrite: any path that opens for reading stops it.
        std::ifstream exists(argv[1]);
        if (exists) {
            std::cerr << argv[1] << ": already exists; not overwritten\n";
            return 1;
        }
        if (!write_all(argv[1], text.data(), text.size())) {
            std::cerr << argv[1] << ": cannot write the file\n";
            return 1;
        }
        return 0;
    }
    if (sub == "build" && argc == 3) {
        std::string in_path = argv[1], out_path = argv[2], text, errors;
        if (!read_all(in_path, &text)) {
            std::cerr << in_path << ": cannot read the file\n";
            return 1;
        }
        std::vector<uint8_t> image;
        std::string warnings;
        // Errors go to standard error and no output file is written; warnings are only printed
        // when the build succeeds, before the file is written.
        if (!velatool::build_game_definition(text, in_path, &image, &errors, &warnings)) {
            std::cerr << errors;
            return 2;
        }
        std::cerr << warnings;
        if (!write_all(out_path, image.data(), image.size())) {
            std::cerr << out_path << ": cannot write the file\n";
            return 1;
        }
        return 0;
    }
    if (sub == "dump" && (argc == 2 || argc == 3)) {
        std::string in_path = argv[1], bytes;
        if (!read_all(in_path, &bytes)) {
            std::cerr << in_path << ": cannot read the file\n";
            return 1;
        }
        // A size mismatch only warns; dump_game_definition pads a short file with zeros and
        // ignores bytes past the end, as the message says.
        if (bytes.size() != vela::kGameDefinitionSize) {
            std::cerr << in_path << ": warning: " << bytes.size() << " bytes; a game definition has "
                      << vela::kGameDefinitionSize
                      << (bytes.size() < vela::kGameDefinitionSize ? " (the rest reads as 0)\n"
                                                                   : " (the rest is ignored)\n");
        }
        std::string text = velatool::dump_game_definition(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (argc == 2) {
            std::cout << text;
            // Flushed before testing fail() so an error writing to standard output is seen in the
            // exit status.
            std::cout.flush();
            return std::cout.fail() ? 1 : 0;
        }
        if (!write_all(argv[2], text.data(), text.size())) {
            std::cerr << argv[2] << ": cannot write the file\n";
            return 1;
        }
        return 0;
    }
    std::cerr << kUsage;
    return 2;
}
