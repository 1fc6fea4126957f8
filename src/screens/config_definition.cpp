// The configuration values taken from the system definition, and the typing-speed rule.
#include <algorithm>

#include "core/global.h"
#include "present/text.h"
#include "resources/file.h"
#include "screens/config.h"
#include "screens/system.h"
#include "script/script_vars.h"

namespace vela {

ConfigDefinition g_config_def;

namespace {

// Clamps the definition's row to what the engine holds: at most 5 buttons, a default button inside
// the row (0 when the row is empty) and values 0-255; for example count 7 with default 9 becomes 5
// buttons with default 4.
SpeedButtons speed_buttons(const SysSpeedTable& t) {
    SpeedButtons b;
    b.count = std::clamp(t.count, 0, 5);
    b.default_button = std::clamp(t.default_button, 0, std::max(b.count - 1, 0));
    b.w = t.w;
    b.h = t.h;
    b.x = t.x;
    b.y = t.y;
    for (size_t i = 0; i < 5; ++i) b.value[i] = std::clamp(t.value[i], 0, 255);
    return b;
}

// A zero or negative width or height leaves the slot as it was; otherwise the slot is rebuilt as
// corners (x, y) and (x + w, y + h) with the given kind.
void set_slot(int slot, int x, int y, int w, int h, int kind) {
    if (w <= 0 || h <= 0) return;
    ConfigSlot& s = g_config_slots[static_cast<size_t>(slot)];
    s = ConfigSlot{x, y, x + w, y + h, kind};
}

}  // namespace

void make_config_definition_slots() {
    const ConfigDefinition& d = g_config_def;
    const SystemDefinition& sys = g_sysdef;
    // Slot numbers are fixed: text speed buttons take 90-94 and auto speed buttons 95-99, one per
    // button in the row.
    for (int i = 0; i < d.text_speed.count; ++i)
        set_slot(90 + i, d.text_speed.x[static_cast<size_t>(i)], d.text_speed.y[static_cast<size_t>(i)],
                 d.text_speed.w, d.text_speed.h, 1);
    for (int i = 0; i < d.auto_speed.count; ++i)
        set_slot(95 + i, d.auto_speed.x[static_cast<size_t>(i)], d.auto_speed.y[static_cast<size_t>(i)],
                 d.auto_speed.w, d.auto_speed.h, 1);
    const SysRect& page = sys.filter_page;
    if (page.set) set_slot(89, page.x1, page.y1, page.x2 - page.x1, page.y2 - page.y1, 1);
    // FILTER_BUTTON: w, h, then the offsets of the two buttons; FILTER_VOLUME / FILTER_TEST:
    // w, h and the offset from the filter's place.
    const std::array<int, 6>& b = sys.filter_button;
    const std::array<int, 4>& v = sys.filter_volume;
    const std::array<int, 4>& t = sys.filter_test;
    // Filter i gets volume slot 100 + i (kind 2), test slot 132 + i and step buttons 164 + 2i and
    // 165 + 2i; filter 3, for example, uses 103, 135, 170 and 171.
    for (int i = 0; i < 32; ++i) {
        const VoiceFilter& f = d.filters[static_cast<size_t>(i)];
        // Unnamed filters and those with x == -1, which share another filter's volume, get no
        // controls of their own.
        if (f.name.empty() || f.x < 0) continue;
        set_slot(100 + i, f.x + v[2], f.y + v[3], v[0], v[1], 2);
        set_slot(132 + i, f.x + t[2], f.y + t[3], t[0], t[1], 1);
        set_slot(164 + 2 * i, f.x + b[2], f.y + b[3], b[0], b[1], 1);
        // The second button is made only when its offset differs from the first, so two buttons
        // never sit on the same rectangle.
        if (b[4] != b[2] || b[5] != b[3]) set_slot(165 + 2 * i, f.x + b[4], f.y + b[5], b[0], b[1], 1);
    }
}

void reset_config_definition() { g_config_def = ConfigDefinition{}; }

void take_config_definition() {
    // The reset comes first so that nothing from a previously read definition survives into this
    // one.
    reset_config_definition();
    const SystemDefinition& sys = g_sysdef;
    ConfigDefinition& d = g_config_def;
    d.volume_knob = std::max(sys.volume_knob, 0);
    d.tw_sample_type = sys.tw_sample_type;
    d.text_speed = speed_buttons(sys.text_speed);
    d.auto_speed = speed_buttons(sys.auto_speed);
    for (const SysMarker& m : sys.cfg_om) {
        // Each marker run is cut to slots 0 up to kConfigSlotCount - 1; first -2 with count 5
        // marks only slots 0-2, and a picture number outside 1-10 becomes 0.
        for (int s = std::max(m.first, 0); s < m.first + m.count && s < kConfigSlotCount; ++s)
            d.markers[static_cast<size_t>(s)] = SlotMarker{m.a >= 1 && m.a <= 10 ? m.a : 0, m.b, m.c};
    }
    d.filter_reverse = sys.filter_reverse;
    for (size_t i = 0; i < 32; ++i) {
        const SysVoiceFilter& f = sys.filters[i];
        d.filters[i] = VoiceFilter{f.name, f.x, f.y, f.default_volume};
    }
    for (size_t i = 0; i < 5; ++i)
        if (!sys.vol_test[i].name.empty()) d.test_names[i] = sys.vol_test[i].name;
    make_config_definition_slots();
}

int typing_speed_for_settings() {
    // Speed buttons set the speed even when the title has no slider for it: otherwise they
    // would change nothing.
    const SpeedButtons& b = g_config_def.text_speed;
    // The setting picks a button, clamped to the row; G58 = 7 with 3 buttons yields button 2's
    // value.
    if (b.count > 0) return b.value[static_cast<size_t>(std::clamp(G(58), 0, b.count - 1))];
    // Kind 0 means slot 81 is not defined.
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
