/*
 * Decodes the title's 4096-byte definition image into g_def and fills the interface rectangle
 * table g_config_slots. decode_game_definition copies the bytes into g_def.raw and reads fields at
 * fixed offsets through the little-endian Image reader. decode_slots then stores each rectangle
 * only when its own validity test passes. load_game_definition reads the file, decodes it, fills
 * the registry defaults, reads the settings and copies factory defaults into G registers.
 * reset_game_state later copies the decoded values into S registers for a new game, so it depends
 * on a decode having run first.
 */
#include "core/global.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/init_settings.h"
#include "platform/kit.h"
#include "script/script_vars.h"

namespace vela {

GameDefinition g_def;
std::array<ConfigSlot, kConfigSlotCount> g_config_slots;

// decode_game_definition calls this first, so no slot or field from an earlier image survives a
// new decode.
void reset_game_definition() {
    g_def = GameDefinition{};
    g_config_slots.fill(ConfigSlot{});
}

namespace {

// Little-endian field reads from the zero-filled image.
class Image {
public:
    // Keeps only a reference, so the array must outlive the reader. No reader checks bounds: every
    // offset plus its width has to stay within 4096.
    explicit Image(const std::array<uint8_t, kGameDefinitionSize>& bytes) : b_(bytes) {}

    int32_t u8(size_t at) const { return b_[at]; }
    int32_t i8(size_t at) const { return static_cast<int8_t>(b_[at]); }
    // Low byte first: bytes 0x34 0x12 give 0x1234, and i16 turns 0xFFFF into -1.
    int32_t u16(size_t at) const { return b_[at] | (b_[at + 1] << 8); }
    int32_t i16(size_t at) const { return static_cast<int16_t>(u16(at)); }
    uint32_t u32(size_t at) const {
        return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16);
    }
    // Text cut at its first NUL or at the field width.
    std::string text(size_t at, size_t width) const {
        // strnlen stops at the width, so a field filled to its last byte without a NUL never runs
        // on into the next field.
        const auto* p = reinterpret_cast<const char*>(b_.data() + at);
        return std::string(p, strnlen(p, width));
    }
    template <size_t N>
    std::array<uint8_t, N> bytes(size_t at) const {
        std::array<uint8_t, N> out{};
        std::memcpy(out.data(), b_.data() + at, N);
        return out;
    }

private:
    const std::array<uint8_t, kGameDefinitionSize>& b_;
};

bool is_sjis_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Upper-cases the single-byte letters of a Shift-JIS text, leaving double-byte characters whole.
std::string sjis_upper(std::string s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<uint8_t>(s[i]);
        if (is_sjis_lead(c)) {
            // Skips the trail byte, which may lie in the 'a'-'z' range and must not be changed. A
            // lead byte at the very end just ends the loop.
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            s[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// Reads a 24-byte block. Without with_window, the four picture size and position fields are not
// read and keep their reset value 0; bytes base+0x8 to base+0xF are left unused.
void read_geometry(const Image& img, size_t base, WindowGeometry& g, bool with_window) {
    g.cell_width = img.i16(base + 0x0);
    g.line_pitch = img.i16(base + 0x2);
    g.columns = img.i16(base + 0x4);
    g.rows = img.i16(base + 0x6);
    if (with_window) {
        g.window_image_width = img.i16(base + 0x8);
        g.window_image_height = img.i16(base + 0xA);
        g.window_x = img.i16(base + 0xC);
        g.window_y = img.i16(base + 0xE);
    }
    g.text_area_width = img.i16(base + 0x10);
    g.text_area_height = img.i16(base + 0x12);
    g.text_x = img.i16(base + 0x14);
    g.text_y = img.i16(base + 0x16);
}

ConfigSlot read_rect(const Image& img, size_t at) {
    return ConfigSlot{img.i16(at), img.i16(at + 2), img.i16(at + 4), img.i16(at + 6), 0};
}

// A rectangle starting at x 0 or y 0 counts as invalid as well.
bool all_positive(const ConfigSlot& r) { return r.x1 > 0 && r.y1 > 0 && r.x2 > 0 && r.y2 > 0; }

// Stores the rectangle with kind 1 when valid; an invalid slot stays empty.
void put_slot(int slot, const ConfigSlot& r, bool valid) {
    // Slots were cleared by reset_game_definition, so a rejected rectangle leaves kind 0.
    if (!valid) return;
    g_config_slots[slot] = r;
    g_config_slots[slot].kind = 1;
}

void decode_slots(const Image& img, GameDefinition& d) {
    // Slot layout: 0-31 from 0x2F8, 8 bytes each. 32-47 are the voice groups, 12 bytes each: a
    // 4-byte name, then a rectangle. 48-63 are the option groups, 34 bytes each: a 2-byte variable
    // address, then four rectangles.
    for (int k = 0; k < 32; ++k) {
        ConfigSlot r = read_rect(img, 0x2F8 + 8 * k);
        put_slot(k, r, all_positive(r));
    }
    for (int k = 0; k < 16; ++k) {
        size_t at = 0x400 + 12 * k;
        d.voice_group_name[k] = sjis_upper(img.text(at, 4));
        ConfigSlot r = read_rect(img, at + 4);
        // A voice group's rectangle counts only when the group also has a name.
        put_slot(32 + k, r, !d.voice_group_name[k].empty() && all_positive(r));
    }
    for (int g = 0; g < 4; ++g) {
        size_t at = 0x4C0 + 34 * g;
        d.option_group_value[g] = img.u16(at);
        for (int j = 0; j < 4; ++j) {
            ConfigSlot r = read_rect(img, at + 2 + 8 * j);
            // A group whose variable address is 0 gets none of its four rectangles.
            put_slot(48 + 4 * g + j, r, all_positive(r) && d.option_group_value[g] != 0);
        }
    }
    for (int k = 0; k < 7; ++k) {
        ConfigSlot r = read_rect(img, 0x548 + 8 * k);
        // Slots 82-88 come before 64-70 in the file; slot numbers do not follow file order.
        put_slot(82 + k, r, all_positive(r));
    }
    for (int k = 0; k < 7; ++k) {
        ConfigSlot r = read_rect(img, 0x580 + 8 * k);
        put_slot(64 + k, r, all_positive(r));
    }
    // Slots 71 and 72 are stored with kind 1 even when all zero.
    put_slot(71, read_rect(img, 0x3F8), true);
    put_slot(72, read_rect(img, 0x2E0), true);
    for (int k = 0; k < 9; ++k) {
        ConfigSlot r = read_rect(img, 0x640 + 8 * k);
        put_slot(73 + k, r, all_positive(r));
    }
    for (int i = 0; i < 6; ++i) d.step_buttons[i] = img.i16(0x688 + 2 * i);

    auto x_nonzero = [&](int slot, size_t at) {
        ConfigSlot r = read_rect(img, at);
        put_slot(slot, r, r.x1 != 0);
    };
    x_nonzero(228, 0x6F0);
    x_nonzero(229, 0x6F8);
    x_nonzero(230, 0x2E8);
    {
        ConfigSlot a = read_rect(img, 0x760);
        ConfigSlot b = read_rect(img, 0x768);
        put_slot(231, a, a.x1 != 0);
        // Slot 232 is gated on the first rectangle's x, not its own.
        put_slot(232, b, a.x1 != 0);
    }
    for (int k = 0; k < 4; ++k) x_nonzero(233 + k, 0x770 + 8 * k);
    x_nonzero(237, 0x790);
    x_nonzero(238, 0x798);
    x_nonzero(239, 0x7A0);
    {
        ConfigSlot r = read_rect(img, 0x5B8);
        put_slot(275, r, r.x1 > 0);
    }
    // Same offset as slot 275's rectangle, so its x1 and this flag share the byte at 0x5B8.
    d.effects_share_se_volume = img.u8(0x5B8);
}

// The fifteen positions used when the file gives none, about the centre of the picture.
std::array<int32_t, 15> built_in_sprite_positions(int32_t width) {
    // Only a width of 800 gets the narrower spacing; every other width uses the wide set about its
    // own centre. For 640, c is 320 and the list runs 320, 120, 520, 0, 320, 640, -130, 170, 470,
    // 770, -180, 70, 320, 570, 820.
    const int32_t c = width / 2;
    int32_t a = 200, b = 320, e = 450, dd = 150, f = 500, g = 250;
    if (width == 800) {
        a = 150, b = 250, e = 250, dd = 100, f = 300, g = 150;
    }
    return {c, c - a, c + a, c - b, c, c + b, c - e, c - dd, c + dd, c + e, c - f, c - g, c, c + g,
            c + f};
}

}  // namespace

int decode_game_definition(const uint8_t* data, size_t size) {
    reset_game_definition();
    GameDefinition& d = g_def;
    if (data != nullptr && size > 0) {
        // At most 4096 bytes are copied; a null or empty input, or a short file, leaves the
        // remaining bytes zero from the reset.
        std::memcpy(d.raw.data(), data, std::min(size, kGameDefinitionSize));
    }
    // img reads g_def.raw itself, which stays in place for the rest of the decode.
    const Image img(d.raw);

    // Identity and text.
    d.game_id = img.text(0x000, 64);
    d.window_caption = img.text(0x040, 64);
    d.registry_key = img.text(0x080, 32);
    d.registry_section = img.text(0x0A0, 32);
    for (int i = 0; i < 4; ++i) d.default_name[i] = img.text(0x0C0 + 16 * i, 16);
    d.info_text = img.text(0x100, 128);
    for (int i = 0; i < 32; ++i) d.music_loop_ms[i] = img.u16(0x180 + 2 * i);

    // Screen and fonts.
    d.font_family = img.u8(0x204);
    d.prefer_meiryo = img.u8(0x205);
    d.font_size = img.u8(0x206);
    d.resolution_code = img.u8(0x208);
    static constexpr int32_t kSizes[4][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}};
    // resolution_code is a single unsigned byte, so only 0-3 pick the table; 4-255 take the
    // explicit size at 0x200/0x202.
    if (d.resolution_code <= 3) {
        d.screen_width = kSizes[d.resolution_code][0];
        d.screen_height = kSizes[d.resolution_code][1];
    } else {
        d.screen_width = img.i16(0x200);
        d.screen_height = img.i16(0x202);
        // A picture without pixels cannot be shown: a damaged size falls back to 640x480.
        if (d.screen_width <= 0 || d.screen_height <= 0) {
            d.screen_width = 640;
            d.screen_height = 480;
        }
    }
    d.indent_wrapped_lines = img.u8(0x20A);
    d.derive_text_grid = img.u8(0x20B);
    d.text_wait_mode = img.u8(0x20C);
    d.name_box_centred = img.u8(0x20D);
    d.name_line_style = img.u8(0x20E);
    d.window_resize_policy = img.u8(0x20F);

    read_geometry(img, 0x210, d.normal, true);
    read_geometry(img, 0x230, d.full, false);

    // Sprites, text and window parts.
    d.sprite_anchor_mode = img.u8(0x228);
    d.sprite_anchor_percent = img.u8(0x229);
    // Needs screen_height decided above: 80 percent of 480 gives 384.
    d.sprite_baseline = img.u8(0x22A) * d.screen_height / 100;
    d.face_x_mode = img.u8(0x22B);
    d.face_y_mode = img.u8(0x22C);
    d.face_dx = img.i8(0x22D);
    d.face_dy = img.i8(0x22E);
    d.face_flags = img.u8(0x22F);
    d.ruby_size = img.u8(0x248);
    if (d.ruby_size == 0) d.ruby_size = 10;
    d.ruby_raise = img.u8(0x249);
    if (d.ruby_raise == 0) d.ruby_raise = 7;
    d.sprite_anchor_offset = img.i16(0x24A);
    d.wait_mark_bounce = img.u8(0x24C);
    d.wait_mark_cells = img.u8(0x24D);
    d.wait_mark_frames = img.u8(0x24E);
    d.name_plate_style = img.u8(0x24F);
    d.name_plate_dx = img.i16(0x254);
    d.name_plate_dy = img.i16(0x256);
    d.name_box_width = img.i16(0x258);
    d.name_box_height = img.i16(0x25A);
    d.name_text_dx = img.i16(0x25C);
    d.name_text_dy = img.i16(0x25E);
    d.right_click_alt_action = img.u8(0x261);
    d.config_marked_value = img.u8(0x262);
    d.use_heart_mark = img.u8(0x264);
    d.per_character_voice = img.u8(0x265);
    d.replay_button_mode = img.u8(0x266);
    d.auto_line_break = img.u8(0x267);
    d.wait_mark_x = img.i16(0x268);
    d.wait_mark_y = img.i16(0x26A);
    d.quick_button_fade_max = img.u8(0x26E);
    d.quick_buttons_absolute = img.u8(0x26F);
    for (int i = 0; i < 16; ++i) {
        d.quick_button_x[i] = img.i16(0x270 + 4 * i);
        d.quick_button_y[i] = img.i16(0x272 + 4 * i);
    }
    d.sprite_positions_in_percent = img.u8(0x2C0);
    if (d.sprite_positions_in_percent == 0) {
        d.sprite_position_x = built_in_sprite_positions(d.screen_width);
    } else {
        for (int i = 0; i < 15; ++i) {
            int32_t v = img.i16(0x2C2 + 2 * i);
            // Mode 1 scales percent to pixels, so 25 at width 640 gives 160. Any other nonzero
            // mode keeps the stored values as pixels.
            d.sprite_position_x[i] = d.sprite_positions_in_percent == 1 ? v * d.screen_width / 100 : v;
        }
    }
    for (int i = 0; i < 8; ++i) d.text_colour[i] = img.u32(0x720 + 4 * i);
    for (int i = 0; i < 6; ++i) d.key_disabled[i] = img.u8(0x740 + i);
    d.choice_centre_y = img.i16(0x750);
    d.choice_left_x = img.i16(0x752);
    d.choice_gap = img.u8(0x754);

    // System screens.
    d.save_layout_raw = img.bytes<64>(0x5C0);
    for (int i = 0; i < 6; ++i) d.archive_flags[i] = img.u8(0x600 + i);
    for (int i = 0; i < 6; ++i) d.setting_default_b[i] = img.u8(0x608 + i);
    for (int i = 0; i < 4; ++i) d.panel_offset[i] = img.i16(0x610 + 2 * i);
    d.choice_text_dy = img.i16(0x618);
    // The fifth offset sits apart from the first four, after choice_text_dy.
    d.panel_offset[4] = img.i16(0x61C);
    for (int i = 0; i < 16; ++i) d.setting_default[i] = img.u8(0x620 + i);
    if (d.setting_default[11] == 0) d.setting_default[11] = 127;
    if (d.setting_default[12] == 0) d.setting_default[12] = 100;
    for (int i = 0; i < 16; ++i) {
        d.voice_scale[i] = img.u8(0x630 + i);
        if (d.voice_scale[i] == 0) d.voice_scale[i] = 256;
    }
    d.save_layout_extra_raw = img.bytes<68>(0x6A0);
    d.backlog_layout_raw = img.bytes<29>(0x700);
    for (int i = 0; i < 32; ++i) d.voice_group_volume_default[i] = img.u8(0x7E0 + i);

    // Runs after the screen fields; it also fills voice_group_name, option_group_value,
    // step_buttons and effects_share_se_volume.
    decode_slots(img, d);
    return 0;
}

int load_game_definition() {
    // The title folder is switched before the read, so the definition file is taken from it when
    // the subfolder exists.
    if (kit::folder_exists(kTitleSubfolder)) {
        std::string path = kit::resolve_path(kTitleSubfolder, true);
        if (!path.empty()) kit::set_title_folder(path);
    }
    std::vector<uint8_t> bytes;
    // On a failed read nothing is decoded, and g_def keeps what it held before.
    if (!kit::read_file(kGameDefinitionFile, &bytes, kGameDefinitionSize)) return 1;
    decode_game_definition(bytes.data(), bytes.size());
    // The heart mark picture is the text unit's own; use_heart_mark tells it to load it.

    if (g_def.registry_key.empty()) g_def.registry_key = g_def.game_id;
    if (g_def.registry_section.empty()) g_def.registry_section = g_def.window_caption;

    read_settings();

    // Only setting_default entries 1-5 and 8-13 reach registers. G57 comes from the player's
    // settings instead of the file.
    auto& G = g_vars.G;
    const auto& sd = g_def.setting_default;
    G[66] = sd[1];
    G[63] = sd[2];
    G[54] = sd[3];
    G[55] = sd[4];
    G[56] = sd[5];
    G[57] = g_settings.sound_global;
    G[67] = g_def.setting_default_b[0];
    G[48] = sd[8];
    G[47] = sd[9];
    G[46] = sd[10];
    G[69] = sd[11];
    G[58] = sd[12];
    G[65] = sd[13];
    for (int i = 0; i < 4; ++i) g_vars.strings[i] = g_settings.name[i];
    return 0;
}

std::array<uint32_t, 8> effective_text_colours() {
    // A file whose first colour is black (0) therefore also gets the built-in set.
    if (g_def.text_colour[0] == 0) {
        return {0xFFFFFFFF, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFF00,
                0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00};
    }
    std::array<uint32_t, 8> out{};
    // Forces alpha 255 onto each stored 0xRRGGBB value.
    for (int i = 0; i < 8; ++i) out[i] = g_def.text_colour[i] | 0xFF000000u;
    return out;
}

void reset_sprite_position_registers() {
    auto& S = g_vars.S;
    for (int i = 0; i < 15; ++i) {
        // Per sprite position: S55+i is cleared and S70+i gets the pixel x.
        S[55 + i] = 0;
        S[70 + i] = g_def.sprite_position_x[i];
    }
    for (int i = 170; i <= 174; ++i) S[i] = 255;
}

void reset_game_state() {
    auto& S = g_vars.S;
    const auto colours = effective_text_colours();
    for (int i = 0; i < 8; ++i) S[30 + i] = static_cast<int32_t>(colours[i]);
    reset_sprite_position_registers();
    const WindowGeometry& w = g_def.normal;
    // The normal window's geometry goes into S184-S193, then the name plate offsets into
    // S194-S195; the full-screen set is not copied.
    S[184] = w.window_x;
    S[185] = w.window_y;
    S[186] = w.text_x;
    S[187] = w.text_y;
    S[188] = w.text_area_width;
    S[189] = w.text_area_height;
    S[190] = w.columns;
    S[191] = w.rows;
    S[192] = w.cell_width;
    S[193] = w.line_pitch;
    S[194] = g_def.name_plate_dx;
    S[195] = g_def.name_plate_dy;
    // names_changed has to be derived before this runs.
    S[6] = g_def.names_changed;
    S[7] = 1;
    // Clears S40-S49.
    for (int i = 40; i <= 49; ++i) S[i] = 0;

    // These three steps run after the registers are set.
    write_option_group_settings();
    apply_text_speed();
    clear_page_text_lists();
}

void write_option_group_settings() {
    for (int g = 0; g < 4; ++g) {
        // A group without a variable has no choices on the configuration screen either.
        if (g_def.option_group_value[g] == 0) continue;
        // G86+g holds the group's current choice; it is written to the variable address the
        // definition gives that group.
        write_variable(static_cast<uint32_t>(g_def.option_group_value[g]), g_vars.G[86 + g]);
    }
}

}  // namespace vela
