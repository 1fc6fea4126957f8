/*
 * Reads and writes the player's per-title settings and the development switches through the kit's
 * settings store, each value kept as text. Reads fall back to the caller's default on any failure,
 * so a missing or garbled entry never stops a start. Numbers go through a strict whole-text parse.
 * read_settings fills g_settings and derives the effective font size and glyph cell sizes in
 * g_def. Every per-title location comes from g_def, so these calls belong after the game
 * definition is loaded.
 */
#include "core/init_settings.h"

#include <algorithm>
#include <charconv>

#include "core/global.h"
#include "platform/kit.h"

namespace vela {

SettingsStore g_settings;

void reset_settings_store() { g_settings = SettingsStore{}; }

// Built from g_def on every call, so it follows whatever definition is loaded at that moment.
std::string per_game_location() {
    return "Software\\" + g_def.registry_key + "\\" + g_def.registry_section;
}

std::string development_location() { return "Software\\Quillmarsh\\VELA"; }

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whole-text decimal parse with an optional sign; false for anything else or an overflow.
bool parse_int(const std::string& text, int* out) {
    // Blanks at both ends are trimmed: " +42 " gives 42, while "4 2", "4x" and "3000000000" fail.
    size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    if (begin < end && text[begin] == '+') {  // from_chars takes '-' only
        ++begin;
        // "+-5" is refused rather than passed on to from_chars as -5.
        if (begin < end && text[begin] == '-') return false;
    }
    // Empty or blank-only text, or a lone "+", fails here.
    if (begin == end) return false;
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value, 10);
    // ptr must reach the trimmed end, so text with trailing characters fails even when it starts
    // with a number.
    if (ec != std::errc() || ptr != text.data() + end) return false;
    *out = value;
    return true;
}

}  // namespace

int read_setting_number(const std::string& location, const std::string& name, int default_value) {
    std::string text;
    int value = 0;
    // Both a failed read and a failed parse give default_value; neither reason is reported.
    if (!kit::settings_read(location, name, &text) || !parse_int(text, &value)) return default_value;
    return value;
}

std::string read_setting_text(const std::string& location, const std::string& name,
                              const std::string& default_value) {
    std::string text;
    if (!kit::settings_read(location, name, &text)) return default_value;
    return text;
}

void write_setting_number(const std::string& name, int value) {
    kit::settings_write(per_game_location(), name, std::to_string(value));
}

void write_setting_number_if_changed(const std::string& name, int value) {
    const std::string loc = per_game_location();
    std::string text;
    int stored = 0;
    // The stored value is read back first. A missing or unparsable stored value counts as
    // different and is overwritten.
    if (kit::settings_read(loc, name, &text) && parse_int(text, &stored) && stored == value) return;
    kit::settings_write(loc, name, std::to_string(value));
}

void write_setting_text(const std::string& name, const std::string& text) {
    kit::settings_write(per_game_location(), name, text);
}

void read_settings() {
    const std::string loc = per_game_location();
    SettingsStore& s = g_settings;
    // Only cfg_scr and sound_global take their defaults from the game definition's setting_default
    // table. The other numbers fall back to the fixed values written here.
    s.cfg_scr = read_setting_number(loc, setting::CFG_SCR, g_def.setting_default[0]);
    s.sound_global = read_setting_number(loc, setting::SOUND_GLOBAL, g_def.setting_default[6]);
    s.fs_x = read_setting_number(loc, setting::FS_X, 0);
    s.fs_y = read_setting_number(loc, setting::FS_Y, 0);
    s.font_primitive = read_setting_number(loc, setting::FONT_PRIMITIVE, 0);
    for (int i = 0; i < 4; ++i) {
        s.name[i] = read_setting_text(loc, setting::NAME[i], g_def.default_name[i]);
    }
    s.movie_type = read_setting_number(loc, setting::MOVIE_TYPE, 0);
    s.anim_safe = read_setting_number(loc, setting::ANIM_SAFE, 3);
    s.font_name = read_setting_text(loc, setting::FONT_NAME, "");
    s.font_bold = read_setting_number(loc, setting::FONT_BOLD, 0);
    s.font_adj = read_setting_number(loc, setting::FONT_ADJ, 0);
    s.font_y_adj = read_setting_number(loc, setting::FONT_Y_ADJ, 0);

    // names_changed becomes 1 when any of the four names read differs from its default, and stays
    // 0 when all match.
    g_def.names_changed = 0;
    for (int i = 0; i < 4; ++i) {
        if (s.name[i] != g_def.default_name[i]) g_def.names_changed = 1;
    }

    // A stored adjustment is outside data: keep the size where glyph cells stay meaningful.
    const long long size = static_cast<long long>(g_def.font_size) + s.font_adj;
    g_def.effective_font_size = static_cast<int32_t>(std::clamp(size, 0LL, 500LL));
    // With font_size 24 and FONT_ADJ 6, the size is 30, the cell is 42 by 52, and the cache is
    // 42*52*2 = 4368 bytes. A FONT_ADJ of -100 clamps the size to 0, leaving a 12 by 22 cell.
    g_def.glyph_cell_width = g_def.effective_font_size + 12;
    g_def.glyph_cell_height = g_def.effective_font_size + 22;
    g_def.glyph_cache_bytes = g_def.glyph_cell_width * g_def.glyph_cell_height * 2;
}

void read_development_settings() {
    // INIT_LOG is read per title. The three VL_ switches come from the one development location,
    // so one setting there applies to every title this engine runs.
    g_settings.init_log = read_setting_number(per_game_location(), setting::INIT_LOG, 0);
    const std::string dev = development_location();
    g_settings.vl_log_init = read_setting_number(dev, setting::VL_LOG_INIT, 0);
    g_settings.vl_log_err = read_setting_number(dev, setting::VL_LOG_ERR, 0);
    g_settings.vl_log_seq = read_setting_number(dev, setting::VL_LOG_SEQ, 0);
}

void read_latest_save_settings() {
    const std::string loc = per_game_location();
    g_settings.latest_save = read_setting_number(loc, setting::LATEST_SAVE, 0);
    g_settings.latest_save_page = read_setting_number(loc, setting::LATEST_SAVE_PAGE, 0);
}

}  // namespace vela
