// The configuration values of the system definition and the typing-speed rule.
#include <algorithm>
#include <cctype>

#include "core/global.h"
#include "present/text.h"
#include "resources/file.h"
#include "screens/config.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "script/sub.h"

namespace vela {

ConfigDefinition g_config_def;

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void read_speed_buttons(const std::string& line, SpeedButtons& b) {
    b = SpeedButtons{};
    b.count = std::clamp(field_number(line, 1), 0, 5);
    b.default_button = std::clamp(field_number(line, 2), 0, std::max(b.count - 1, 0));
    b.w = field_number(line, 3);
    b.h = field_number(line, 4);
    for (int i = 0; i < b.count; ++i) {
        b.x[static_cast<size_t>(i)] = field_number(line, 5 + 3 * i);
        b.y[static_cast<size_t>(i)] = field_number(line, 6 + 3 * i);
        b.value[static_cast<size_t>(i)] = std::clamp(field_number(line, 7 + 3 * i), 0, 255);
    }
}

struct FilterLayout {
    int w = 0, h = 0, dx = 0, dy = 0, dx2 = 0, dy2 = 0;
    bool set = false;
};
struct DefinitionRects {
    FilterLayout button, volume, test;
    int page[4] = {0, 0, 0, 0};
    bool page_set = false;
};
DefinitionRects g_rects;

FilterLayout read_layout(const std::string& line, bool second) {
    FilterLayout l;
    l.w = field_number(line, 1);
    l.h = field_number(line, 2);
    l.dx = field_number(line, 3);
    l.dy = field_number(line, 4);
    l.dx2 = second ? field_number(line, 5) : l.dx;
    l.dy2 = second ? field_number(line, 6) : l.dy;
    l.set = true;
    return l;
}

void set_slot(int slot, int x, int y, int w, int h, int kind) {
    if (w <= 0 || h <= 0) return;
    ConfigSlot& s = g_config_slots[static_cast<size_t>(slot)];
    s = ConfigSlot{x, y, x + w, y + h, kind};
}

}  // namespace

void make_config_definition_slots() {
    const ConfigDefinition& d = g_config_def;
    for (int i = 0; i < d.text_speed.count; ++i)
        set_slot(90 + i, d.text_speed.x[static_cast<size_t>(i)], d.text_speed.y[static_cast<size_t>(i)],
                 d.text_speed.w, d.text_speed.h, 1);
    for (int i = 0; i < d.auto_speed.count; ++i)
        set_slot(95 + i, d.auto_speed.x[static_cast<size_t>(i)], d.auto_speed.y[static_cast<size_t>(i)],
                 d.auto_speed.w, d.auto_speed.h, 1);
    if (g_rects.page_set)
        set_slot(89, g_rects.page[0], g_rects.page[1], g_rects.page[2] - g_rects.page[0],
                 g_rects.page[3] - g_rects.page[1], 1);
    for (int i = 0; i < 32; ++i) {
        const VoiceFilter& f = d.filters[static_cast<size_t>(i)];
        if (f.name.empty() || f.x < 0) continue;
        const FilterLayout& v = g_rects.volume;
        if (v.set) set_slot(100 + i, f.x + v.dx, f.y + v.dy, v.w, v.h, 2);
        const FilterLayout& t = g_rects.test;
        if (t.set) set_slot(132 + i, f.x + t.dx, f.y + t.dy, t.w, t.h, 1);
        const FilterLayout& b = g_rects.button;
        if (b.set) {
            set_slot(164 + 2 * i, f.x + b.dx, f.y + b.dy, b.w, b.h, 1);
            if (b.dx2 != b.dx || b.dy2 != b.dy)
                set_slot(165 + 2 * i, f.x + b.dx2, f.y + b.dy2, b.w, b.h, 1);
        }
    }
}

bool config_definition_line(const std::string& line) {
    const std::string key = field_text(line, 0);
    ConfigDefinition& d = g_config_def;
    if (key == "VOLUME_KNOB") {
        d.volume_knob = std::max(field_number(line, 1), 0);
    } else if (key == "TW_SAMPLE_TYPE") {
        d.tw_sample_type = field_number(line, 1);
    } else if (key == "TEXT_SPD") {
        read_speed_buttons(line, d.text_speed);
    } else if (key == "AUTO_SPD") {
        read_speed_buttons(line, d.auto_speed);
    } else if (key == "CFG_OM") {
        const int first = field_number(line, 1);
        const int count = field_number(line, 2);
        const int m = field_number(line, 3);
        for (int s = std::max(first, 0); s < first + count && s < kConfigSlotCount; ++s) {
            d.markers[static_cast<size_t>(s)] =
                SlotMarker{m >= 1 && m <= 10 ? m : 0, field_number(line, 4), field_number(line, 5)};
        }
    } else if (key == "FILTER_PAGE") {
        for (int i = 0; i < 4; ++i) g_rects.page[i] = field_number(line, 1 + i);
        g_rects.page_set = true;
    } else if (key == "FILTER_BUTTON") {
        g_rects.button = read_layout(line, true);
    } else if (key == "FILTER_VOLUME") {
        g_rects.volume = read_layout(line, false);
    } else if (key == "FILTER_TEST") {
        g_rects.test = read_layout(line, false);
    } else if (key == "FILTER_REVERSE") {
        d.filter_reverse = field_number(line, 1);
    } else if (starts_with(key, "FLT") && key.size() >= 5 && std::isdigit(static_cast<unsigned char>(key[3])) &&
               std::isdigit(static_cast<unsigned char>(key[4]))) {
        const int n = (key[3] - '0') * 10 + (key[4] - '0');
        if (n >= 32) return true;
        VoiceFilter& f = d.filters[static_cast<size_t>(n)];
        f.name = sjis_upper(field_text(line, 1));
        f.x = field_number(line, 2);
        f.y = field_number(line, 3);
        f.default_volume = std::clamp(field_number(line, 4), 0, 255);
    } else {
        static const char* const tests[5] = {"VOL_TEST_CV", "VOL_TEST_SE", "VOL_TEST_LPSE",
                                             "VOL_TEST_SYS", "VOL_TEST_BGCV"};
        for (int i = 0; i < 5; ++i) {
            if (key != tests[i]) continue;
            const std::string name = sjis_upper(field_text(line, 3));
            if (!name.empty()) d.test_names[static_cast<size_t>(i)] = name;
            return true;
        }
        return false;
    }
    return true;
}

void reset_config_definition() {
    g_config_def = ConfigDefinition{};
    g_rects = DefinitionRects{};
}

void read_config_definition() {
    reset_config_definition();
    if (load_compiled_script("_system", 1) != 0) return;
    const std::vector<std::string> lines = g_slots[1].strings;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string line = sjis_upper(lines[i]);
        if (line.empty() || line[0] == ';') continue;
        config_definition_line(line);
    }
    make_config_definition_slots();
}

int typing_speed_for_settings() {
    // Speed buttons set the speed even when the title has no slider for it: otherwise they
    // would change nothing.
    const SpeedButtons& b = g_config_def.text_speed;
    if (b.count > 0) return b.value[static_cast<size_t>(std::clamp(G(58), 0, b.count - 1))];
    if (g_config_slots[81].kind == 0) return G(61) != 0 ? 255 : 180;
    return std::clamp(G(58), 0, 255);
}

int config_default_text_speed() {
    const SpeedButtons& b = g_config_def.text_speed;
    return b.count > 0 ? b.default_button : g_def.setting_default[12];
}

int config_default_auto_speed() {
    const SpeedButtons& b = g_config_def.auto_speed;
    return b.count > 0 ? b.default_button : g_def.setting_default[11];
}

void apply_text_speed() { g_text.typing_speed = typing_speed_for_settings(); }

}  // namespace vela
