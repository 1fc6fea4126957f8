// The game definition: the title's 4096-byte `_CONFIG.VLA`, decoded once before the window opens
// into g_def, plus the table of interface rectangle slots that it fills.
//
// Every number is widened to int32 (text colours stay uint32 0xRRGGBB). Texts are Shift-JIS,
// cut at their first NUL or at their field width. The raw image is kept so that the save and
// backlog screens can decode their own layout areas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vela {

// Size of the definition file; a shorter file reads as zero-filled, a longer one is cut.
constexpr size_t kGameDefinitionSize = 4096;
// The folder below the working folder that holds the title's files when it exists.
constexpr const char* kTitleSubfolder = "Fernwold";
constexpr const char* kGameDefinitionFile = "_CONFIG.VLA";

// One geometry set of the message window. The full-screen text mode's set has no window picture
// size and no position (they read as 0).
struct WindowGeometry {
    int32_t cell_width = 0;
    int32_t line_pitch = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t window_image_width = 0;
    int32_t window_image_height = 0;
    int32_t window_x = 0;
    int32_t window_y = 0;
    int32_t text_area_width = 0;
    int32_t text_area_height = 0;
    int32_t text_x = 0;
    int32_t text_y = 0;
};

struct GameDefinition {
    // Identity and text.
    std::string game_id;
    std::string window_caption;
    std::string registry_key;        // after load: game_id when the file leaves it empty
    std::string registry_section;    // after load: window_caption when empty
    std::array<std::string, 4> default_name;
    std::string info_text;
    std::array<int32_t, 32> music_loop_ms{};

    // Screen and fonts.
    int32_t screen_width = 0;        // the game's logical resolution (from resolution_code)
    int32_t screen_height = 0;
    int32_t font_family = 0;         // 0 Mincho, 1 Gothic
    int32_t prefer_meiryo = 0;
    int32_t font_size = 0;
    int32_t resolution_code = 0;
    int32_t indent_wrapped_lines = 0;
    int32_t derive_text_grid = 0;
    int32_t text_wait_mode = 0;
    int32_t name_box_centred = 0;
    int32_t name_line_style = 0;
    int32_t window_resize_policy = 0;

    // Message window: the normal window and the full-screen text mode.
    WindowGeometry normal;
    WindowGeometry full;

    // Sprites, text and window parts.
    int32_t sprite_anchor_mode = 0;
    int32_t sprite_anchor_percent = 0;
    int32_t sprite_baseline = 0;     // pixels (the file gives percent of the screen height)
    int32_t face_x_mode = 0;
    int32_t face_y_mode = 0;
    int32_t face_dx = 0;
    int32_t face_dy = 0;
    int32_t face_flags = 0;
    int32_t ruby_size = 0;           // 0 in the file means 10
    int32_t ruby_raise = 0;          // 0 in the file means 7
    int32_t sprite_anchor_offset = 0;
    int32_t wait_mark_bounce = 0;
    int32_t wait_mark_cells = 0;
    int32_t wait_mark_frames = 0;
    int32_t name_plate_style = 0;
    int32_t name_plate_dx = 0;
    int32_t name_plate_dy = 0;
    int32_t name_box_width = 0;
    int32_t name_box_height = 0;
    int32_t name_text_dx = 0;
    int32_t name_text_dy = 0;
    int32_t right_click_alt_action = 0;
    int32_t config_marked_value = 0;
    int32_t use_heart_mark = 0;      // the text unit loads its own heart picture when set
    int32_t per_character_voice = 0;
    int32_t replay_button_mode = 0;
    int32_t auto_line_break = 0;
    int32_t wait_mark_x = 0;
    int32_t wait_mark_y = 0;
    int32_t quick_button_fade_max = 0;
    int32_t quick_buttons_absolute = 0;
    std::array<int32_t, 16> quick_button_x{};
    std::array<int32_t, 16> quick_button_y{};
    int32_t sprite_positions_in_percent = 0;
    std::array<int32_t, 15> sprite_position_x{};   // pixels after load
    std::array<uint32_t, 8> text_colour{};           // 0xRRGGBB as stored
    std::array<int32_t, 6> key_disabled{};
    int32_t choice_centre_y = 0;     // 0: computed by the choice list
    int32_t choice_left_x = 0;       // 0: centred
    int32_t choice_gap = 0;          // 0: 20, applied by the choice list

    // System screens.
    std::array<uint8_t, 64> save_layout_raw{};        // 0x5C0-0x5FF, decoded by the save screen
    std::array<int32_t, 6> archive_flags{};
    std::array<int32_t, 6> setting_default_b{};       // G67, then G90-G94
    std::array<int32_t, 5> panel_offset{};
    int32_t choice_text_dy = 0;
    std::array<int32_t, 16> setting_default{};        // [11] 0 → 127, [12] 0 → 100
    std::array<int32_t, 16> voice_scale{};            // 0 → 256
    std::array<uint8_t, 68> save_layout_extra_raw{};  // 0x6A0-0x6E3, decoded by the save screen
    std::array<uint8_t, 29> backlog_layout_raw{};     // 0x700-0x71C, decoded by the backlog
    std::array<int32_t, 32> voice_group_volume_default{};

    // Read along with the rectangle slots.
    std::array<std::string, 16> voice_group_name;     // up to 4 bytes, upper-cased
    std::array<int32_t, 4> option_group_value{};      // script variable addresses
    std::array<int32_t, 6> step_buttons{};
    int32_t effects_share_se_volume = 0;              // the low byte of slot 275's x

    // Derived after the settings are read.
    int32_t names_changed = 0;       // any current name differs from its default
    int32_t effective_font_size = 0; // font_size + FONT_ADJ, kept within 0-500
    int32_t glyph_cell_width = 0;    // effective size + 12
    int32_t glyph_cell_height = 0;   // effective size + 22
    int32_t glyph_cache_bytes = 0;   // bytes of one cached glyph: width * height * 2

    // The file as read (zero-filled to 4096 bytes).
    std::array<uint8_t, kGameDefinitionSize> raw{};
};

extern GameDefinition g_def;

// One interface rectangle: x1 <= x < x2, y1 <= y < y2; kind 0 is an empty slot.
struct ConfigSlot {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
    int32_t kind = 0;
};

constexpr int kConfigSlotCount = 300;
extern std::array<ConfigSlot, kConfigSlotCount> g_config_slots;

// Puts g_def and g_config_slots back to their start state (all zero).
void reset_game_definition();

// Decodes a definition image of any size and content into g_def and the rectangle slots (the
// slots are cleared first). Bytes past the end read as 0; bytes past 4096 are ignored. Always 0.
int decode_game_definition(const uint8_t* data, size_t size);

// Enters the title's subfolder when there is one, reads `_CONFIG.VLA` from the title folder,
// decodes it, applies the registry key and section defaults, reads the per-game settings and
// copies the factory defaults into the player's settings. 0 on success, 1 when the file cannot
// be read.
int load_game_definition();

// The eight text colours as they go into the registers (alpha 255); the built-in set when the
// first colour of the file is 0.
std::array<uint32_t, 8> effective_text_colours();

// The new-game copy of definition values into the engine registers, then the option groups, the
// text speed and the page text lists.
void reset_game_state();
// The sprite positions into S70-S84, with S55-S69 := 0 and S170-S174 := 255.
void reset_sprite_position_registers();

// Writes the option-group settings G86-G89 into the script variables that the definition names.
void write_option_group_settings();
// Sets the typing speed from the settings (the configuration screen's unit).
void apply_text_speed();
// Empties the text lists of the current page and the backlog (the backlog unit).
void clear_page_text_lists();

}  // namespace vela
