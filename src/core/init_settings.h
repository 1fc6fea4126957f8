// The settings store, engine side: machine-wide choices of the player kept per title, and the
// authors' development switches. Every value is stored as a string through the kit; numbers as
// their decimal text. A failed read gives the default, a failed write is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vela {

// Value names, as stored.
namespace setting {
constexpr const char* CFG_SCR = "CFG_SCR";
constexpr const char* SOUND_GLOBAL = "SOUND_GLOBAL";
constexpr const char* MOVIE_TYPE = "MOVIE_TYPE";
constexpr const char* FS_X = "FS_X";
constexpr const char* FS_Y = "FS_Y";
constexpr const char* FONT_NAME = "FONT_NAME";
constexpr const char* FONT_BOLD = "FONT_BOLD";
constexpr const char* FONT_ADJ = "FONT_ADJ";
constexpr const char* FONT_Y_ADJ = "FONT_Y_ADJ";
constexpr const char* FONT_PRIMITIVE = "FONT_PRIMITIVE";
constexpr const char* ANIM_SAFE = "ANIM_SAFE";
constexpr const char* NAME[4] = {"NAME1", "NAME2", "NAME3", "NAME4"};
constexpr const char* INIT_LOG = "INIT_LOG";
constexpr const char* LATEST_SAVE = "LATEST_SAVE";
constexpr const char* LATEST_SAVE_PAGE = "LATEST_SAVE_PAGE";
constexpr const char* VL_LOG_INIT = "VL_LOG_INIT";
constexpr const char* VL_LOG_ERR = "VL_LOG_ERR";
constexpr const char* VL_LOG_SEQ = "VL_LOG_SEQ";
}  // namespace setting

struct SettingsStore {
    // Per-game values.
    int32_t cfg_scr = 0;            // 0 window, 1 full screen, 2 maximized window
    int32_t sound_global = 0;       // 1: sound plays on while the window is inactive
    int32_t movie_type = 0;
    int32_t fs_x = 0;               // full-screen display size; 0: automatic
    int32_t fs_y = 0;
    std::string font_name;          // Shift-JIS; empty: the default face
    int32_t font_bold = 0;
    int32_t font_adj = 0;
    int32_t font_y_adj = 0;
    int32_t font_primitive = 0;
    int32_t anim_safe = 3;          // 10 ms units
    std::array<std::string, 4> name;  // current names as read (Shift-JIS)
    int32_t init_log = 0;
    int32_t latest_save = 0;        // 1-based slot; 0 none
    int32_t latest_save_page = 0;
    // Development values.
    int32_t vl_log_init = 0;
    int32_t vl_log_err = 0;
    int32_t vl_log_seq = 0;
};

extern SettingsStore g_settings;

void reset_settings_store();

// "Software\<registry_key>\<registry_section>" of the loaded definition.
std::string per_game_location();
// "Software\Quillmarsh\VELA".
std::string development_location();

// Decimal text (optional sign, surrounding blanks allowed) to int; the default when the value is
// missing, empty, not a number or out of the int range.
int read_setting_number(const std::string& location, const std::string& name, int default_value);
// The stored text; the default only when the value is missing (an empty text stays empty).
std::string read_setting_text(const std::string& location, const std::string& name,
                              const std::string& default_value);
// Write one value into the per-game location.
void write_setting_number(const std::string& name, int value);
// The same, with no write when the stored value is already this one.
void write_setting_number_if_changed(const std::string& name, int value);
void write_setting_text(const std::string& name, const std::string& text);

// The per-game values read with the game definition, in their fixed order, and the current names.
void read_settings();
// INIT_LOG (per-game), then VL_LOG_INIT, VL_LOG_ERR and VL_LOG_SEQ (development).
void read_development_settings();
// LATEST_SAVE and LATEST_SAVE_PAGE, read when the save screen opens.
void read_latest_save_settings();

}  // namespace vela
