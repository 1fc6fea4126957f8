// The configuration screen: the typing-speed rule, the slots' actions and the screen's input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gamemain.h"
#include "present/text.h"
#include "screens/config.h"
#include "screens/system.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

class ConfigTest : public EngineTest {};

TEST_F(ConfigTest, TypingSpeedRule) {
    struct Case {
        bool slider;        // slot 81 exists
        int buttons;        // TEXT_SPD buttons (values 10, 60, 120, 200, 255)
        int g58, g61;
        int expected;
    };
    const Case cases[] = {
        {false, 0, 100, 0, 180},   // no slider: the fixed speeds, whatever G58 says
        {false, 0, 100, 1, 255},   // fast text
        {true, 0, 100, 1, 100},    // the slider's value; fast text plays no part
        {true, 0, 300, 0, 255},    // kept within 0-255
        {true, 0, -5, 0, 0},
        {true, 5, 2, 0, 120},      // button 2's value
        {true, 5, 9, 0, 255},      // a button number past the last: the last button
        {false, 3, 1, 1, 60},      // buttons without a slider still set the speed
    };
    const int values[5] = {10, 60, 120, 200, 255};
    for (const Case& c : cases) {
        g_config_slots[81] = c.slider ? ConfigSlot{10, 10, 200, 30, 1} : ConfigSlot{};
        g_config_def.text_speed = SpeedButtons{};
        g_config_def.text_speed.count = c.buttons;
        for (int i = 0; i < 5; ++i) g_config_def.text_speed.value[static_cast<size_t>(i)] = values[i];
        G(58) = c.g58;
        G(61) = c.g61;
        apply_text_speed();
        EXPECT_EQ(g_text.typing_speed, c.expected)
            << "slider " << c.slider << " buttons " << c.buttons << " G58 " << c.g58 << " G61 " << c.g61;
    }
}

// The system definition's lines as its reader reads them, taken by the configuration screen.
void take_definition(const std::vector<std::string>& lines) {
    read_system_definition_lines(lines, "_system", {}, nullptr);
    take_config_definition();
}

TEST_F(ConfigTest, DefinitionLinesMakeSlots) {
    take_definition({"TEXT_SPD,3,1,40,20,100,50,30,150,50,90,200,50,255", "FLT00,YUKI,300,100,200",
                     "FLT01,HARU,-1,0,255", "FILTER_VOLUME,100,16,0,20",
                     "FILTER_BUTTON,20,20,110,20,140,20", "CFG_OM,23,5,2,-8,4", "BLOG_TYPE,1"});
    EXPECT_EQ(config_default_text_speed(), 1);
    EXPECT_EQ(g_config_def.filters[0].name, "YUKI");
    EXPECT_EQ(g_config_def.filters[1].x, -1);
    EXPECT_EQ(g_config_def.markers[27].marker, 2);
    EXPECT_EQ(g_config_def.markers[27].dx, -8);
    EXPECT_EQ(g_config_def.markers[28].marker, 0);
    auto rect = [](int s) {
        const ConfigSlot& c = g_config_slots[static_cast<size_t>(s)];
        return std::vector<int>{c.x1, c.y1, c.x2, c.y2, c.kind};
    };
    EXPECT_EQ(rect(90), (std::vector<int>{100, 50, 140, 70, 1}));
    EXPECT_EQ(rect(92), (std::vector<int>{200, 50, 240, 70, 1}));
    EXPECT_EQ(rect(93)[4], 0);
    EXPECT_EQ(rect(100), (std::vector<int>{300, 120, 400, 136, 2}));
    EXPECT_EQ(rect(101)[4], 0);   // shares filter 0's volume: no controls of its own
    EXPECT_EQ(rect(164), (std::vector<int>{410, 120, 430, 140, 1}));
    EXPECT_EQ(rect(165), (std::vector<int>{440, 120, 460, 140, 1}));
}

// Each slot pressed once on an open screen: the variable it sets and the value it takes.
TEST_F(ConfigTest, SlotActionsSetTheirVariables) {
    struct Case {
        int slot;
        int pointer_x;     // for sliders
        int var;           // G variable
        int before, after;
    };
    const Case cases[] = {
        {4, 0, 61, 0, 1},      {5, 0, 62, 1, 0},       {8, 0, 63, 0, 1},     {10, 0, 64, 0, 1},
        {13, 0, 65, 0, 2},     {17, 0, 66, 0, 3},      {19, 0, 95, 0, 1},    {22, 0, 98, 1, 0},
        {31, 0, 68, 0, 1},     {35, 0, 70, 0, 8},      {55, 0, 87, 0, 3},    {72, 0, 59, 1, 0},
        {74, 0, 54, 0, 1},     {80, 0, 57, 0, 1},      {83, 0, 49, 0, 1},    {92, 0, 58, 0, 2},
        {99, 0, 69, 0, 4},     {229, 0, 60, 0, 1},     {230, 0, 53, 0, 1},   {232, 0, 82, 0, 1},
        {235, 0, 52, 0, 2},    {237, 0, 67, 200, 0},   {283, 0, 74, 250, 255}, {291, 0, 72, 10, 0},
        // Sliders 100 wide with a 20-pixel knob: the ends, the middle, past the ends.
        {23, 100, 90, 7, 0},   {24, 200, 91, 7, 255},  {25, 150, 92, 0, 127}, {81, 95, 58, 9, 0},
        {29, 400, 67, 0, 255}, {84, 111, 48, 0, 3},
    };
    for (const Case& c : cases) {
        reset_all_units();
        for (int s = 0; s < kConfigSlotCount; ++s)
            g_config_slots[static_cast<size_t>(s)] = ConfigSlot{100, 10 * s, 200, 10 * s + 8, 1};
        open_config_screen(true);
        g_config.knob_width = 20;
        G(c.var) = c.before;
        g_input.pointer_x = c.pointer_x;
        config_slot_action(c.slot);
        EXPECT_EQ(G(c.var), c.after) << "slot " << c.slot;
        close_config_screen(false);
    }
}

TEST_F(ConfigTest, PressesHoverAndLeaving) {
    g_config_slots[81] = ConfigSlot{100, 100, 300, 120, 1};
    g_config_slots[82] = ConfigSlot{100, 200, 300, 260, 1};
    g_config_slots[0] = ConfigSlot{10, 10, 50, 30, 1};
    G(58) = 40;
    open_config_screen(true);
    EXPECT_EQ(g_modes.overlay_screen, OVERLAY_CONFIG);
    g_config.knob_width = 20;

    // The sample is never pressed.
    config_pointer_move(150, 220);
    EXPECT_EQ(g_config.hovered_slot, 0);
    // Dragging the slider follows the pointer until the button is let go.
    config_pointer_move(100, 110);
    EXPECT_EQ(g_config.hovered_slot, 82);
    config_press(BUTTON_LEFT);
    EXPECT_EQ(G(58), 0);
    config_pointer_move(299, 110);
    EXPECT_EQ(G(58), 255);
    config_release_buttons(BUTTON_LEFT);
    config_pointer_move(200, 110);
    EXPECT_EQ(G(58), 255);

    // A screen-mode slot: pointer and buttons are ignored for ten frames.
    config_pointer_move(20, 20);
    config_press(BUTTON_LEFT);
    config_release_buttons(BUTTON_LEFT);
    for (int f = 0; f < 10; ++f) {
        config_pointer_move(200, 110);
        EXPECT_EQ(g_config.hovered_slot, 1) << f;
        config_frame_step();
    }
    config_pointer_move(200, 110);
    EXPECT_EQ(g_config.hovered_slot, 82);

    // Right button without a cancel slot: leaves keeping the changes, and the typing speed
    // follows the slider.
    config_press(BUTTON_RIGHT);
    EXPECT_EQ(g_modes.overlay_screen, OVERLAY_NONE);
    EXPECT_FALSE(g_config.open);
    EXPECT_EQ(G(58), 255);
    EXPECT_EQ(g_text.typing_speed, 255);

    // With a cancel slot the right button puts every setting back.
    g_config_slots[65] = ConfigSlot{400, 400, 450, 450, 1};
    open_config_screen(true);
    G(58) = 12;
    G(90) = 3;
    config_press(BUTTON_RIGHT);
    EXPECT_EQ(G(58), 255);
    EXPECT_EQ(G(90), 0);
    EXPECT_EQ(kit::live_textures(), 0);
}

TEST_F(ConfigTest, StepButtonsAndVolumeBars) {
    g_def.step_buttons = {-20, 0, 210, 0, 16, 16};
    g_config_slots[23] = ConfigSlot{100, 100, 300, 116, 1};
    open_config_screen(true);
    EXPECT_EQ(g_config_slots[23].kind, 2);
    G(90) = 10;
    config_pointer_move(85, 105);   // the first step button, left of the bar
    EXPECT_EQ(g_config.step_part, 1);
    config_press(BUTTON_LEFT);
    EXPECT_EQ(G(90), 0);
    config_release_buttons(BUTTON_LEFT);
    config_pointer_move(315, 105);
    EXPECT_EQ(g_config.step_part, 2);
    for (int i = 0; i < 20; ++i) config_press(BUTTON_LEFT);
    EXPECT_EQ(G(90), 255);
    close_config_screen(false);
}

TEST_F(ConfigTest, FilterMutesFollowTheFilterTheyShare) {
    // Filter 0 and 3 each with one toggling button; filter 4 shares filter 0's volume, filter 5
    // shares filter 3's.
    g_config_def.filters[0] = VoiceFilter{"A", 10, 10, 255};
    g_config_def.filters[3] = VoiceFilter{"B", 10, 40, 255};
    g_config_def.filters[4] = VoiceFilter{"C", -1, 0, 255};
    g_config_def.filters[5] = VoiceFilter{"D", -1, 3, 255};
    g_config_slots[164] = ConfigSlot{0, 0, 10, 10, 1};
    g_config_slots[170] = ConfigSlot{0, 20, 10, 30, 1};
    open_config_screen(true);
    config_slot_action(164);
    EXPECT_EQ(G(45), 1);             // filter 0 only
    config_slot_action(170);
    EXPECT_EQ(G(45), 1 | 8 | 32);    // filter 3 and its sharer 5
    config_slot_action(170);
    EXPECT_EQ(G(45), 1);
    close_config_screen(false);
}

TEST_F(ConfigTest, DefaultsComeFromTheDefinitions) {
    g_def.setting_default[12] = 100;
    g_def.setting_default[1] = 2;
    g_def.setting_default_b = {150, 255, 200, 180, 160, 140};
    G(61) = 1;
    G(95) = 1;
    restore_config_defaults();
    EXPECT_EQ(G(58), 100);
    EXPECT_EQ(G(66), 2);
    EXPECT_EQ(G(67), 150);
    EXPECT_EQ(G(92), 180);
    EXPECT_EQ(G(61), 0);
    EXPECT_EQ(G(95), 0);
    take_definition({"TEXT_SPD,3,2,40,20,100,50,30,150,50,90,200,50,255"});
    restore_config_defaults();
    EXPECT_EQ(G(58), 2);
}

}  // namespace
}  // namespace vela::test
