// The configuration screen: the overlay in which the player changes the settings (screen mode,
// text and auto speed, window opacity and colour, skip and click behaviour, volumes and mutes,
// the text font and the title's own options). What is clickable is the table of numbered
// rectangle slots (g_config_slots); the number of a slot decides what it does and the title's
// pictures decide what it looks like. Almost every setting is a G variable, kept in the common
// data. The unit also owns the typing-speed rule and the layout values that the configuration
// screen takes from the system definition (speed buttons, markers, voice filters).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vela {

// A row of speed buttons (TEXT_SPD / AUTO_SPD): the setting is the 0-based button number and
// the engine runs at that button's value.
struct SpeedButtons {
    int count = 0;            // 0: the setting is the speed itself
    int default_button = 0;
    int w = 0, h = 0;
    std::array<int, 5> x{}, y{}, value{};
};

// One voice filter (FLTnn): voices whose name contains `name` play at the volume G10 + index.
struct VoiceFilter {
    std::string name;         // upper-cased; empty: no filter
    int x = 0, y = 0;         // x == -1: shares the volume of filter y
    int default_volume = 0;
};

// Hover marker of one slot (CFG_OM).
struct SlotMarker {
    int marker = 0;           // 0 none, 1-10 the picture "CFG_OM%d"
    int dx = 0, dy = 0;
};

// What the configuration screen reads from the system definition.
struct ConfigDefinition {
    int volume_knob = 0;      // n > 0: volume bars in steps of n pixels instead of a knob
    int tw_sample_type = 0;
    SpeedButtons text_speed, auto_speed;
    std::array<SlotMarker, 300> markers{};
    int filter_reverse = 0;
    std::array<VoiceFilter, 32> filters{};
    // Test sound names of slots 270-274 (voice, effect, looping effect, system, background voice).
    std::array<std::string, 5> test_names{"TEST_CV", "TEST_SE", "TEST_LPSE", "TEST_SYS", "TEST_BGCV"};
};
extern ConfigDefinition g_config_def;

enum : int {
    CONFIG_PAGE_MAIN = 1,
    CONFIG_PAGE_FILTERS = 2,
};

// The open screen.
struct ConfigScreen {
    bool open = false;
    int hovered_slot = 0;     // slot + 1; 0 none
    int step_part = 0;        // 0 the body, 1 first step button, 2 second
    bool dragging = false;
    int input_guard = 0;      // frames during which pointer and buttons are ignored
    int page = CONFIG_PAGE_MAIN;
    int knob_width = 0;
    std::array<int32_t, 100> snapshot{};
    int snapshot_mode = 0;
    // Pictures and their textures; -1 when absent.
    int base = -1, on = -1, knob = -1, hover = -1, sample = -1;
    int base_tex = -1, on_tex = -1, knob_tex = -1, hover_tex = -1, sample_tex = -1;
    std::array<int, 10> marker{}, marker_tex{};
    // Font panel.
    struct FontPanel {
        bool open = false;
        int hovered = 0;          // 0 none, 1.. entry, 110-113 the buttons
        int selected = 0;         // 1-based place in the font list; 0 none
        int page = 0, pages = 1, columns = 2, rows = 0;
        int x = 0, y = 0, w = 0, h = 0;
        bool saved_bold = false;
        int saved_adjust[2] = {0, 0};
        int picture = -1, texture = -1;
    } font;
};
extern ConfigScreen g_config;

void reset_config_state();

// Takes the configuration values of the system definition (read by the system-definition
// reader, g_sysdef) into g_config_def and turns the speed-button, voice-filter and page-button
// positions into rectangle slots.
void take_config_definition();
// The positions taken so far become rectangle slots (speed buttons 90-99, page button 89,
// voice-filter controls 100-227).
void make_config_definition_slots();
void reset_config_definition();

// The factory text and auto speed settings: the speed buttons' default button when the title has
// them, else the game definition's.
int config_default_text_speed();
int config_default_auto_speed();

// The typing speed of the text unit from the settings: with slot 81, G58 (or the TEXT_SPD
// button's value for button G58); without it 255 when G61 ("fast text") is set, else 180.
int typing_speed_for_settings();
// Sets the text unit's typing speed by that rule.
void apply_text_speed();

// Opening and closing. quiet: no opening transition.
void open_config_screen(bool quiet);
void close_config_screen(bool restore);
void restore_config_defaults();

// Input while the screen is open.
void config_press(int buttons);
void config_release_buttons(int buttons);
void config_pointer_move(int px, int py);
void config_frame_step();

// The value a slider slot takes for pointer x px (current value v, step part).
int slider_value(int slot, int px, int v, int step_part, int knob_width);
// The G variable a slider slot sets; -1 for none.
int slider_variable(int slot);
// Runs the action of slot s as a press on it would (no sound, no hit test); used by the press
// handler and the tests.
void config_slot_action(int slot);

}  // namespace vela
