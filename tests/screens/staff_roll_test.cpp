// The staff roll: where lines start and how they fade, the reuse of slots, the click that speeds
// the roll up only after the game was finished, SLEEP's freeze, the backgrounds' cross-fade, the
// fade-out after ROLLMODE 0 and the reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gamemain.h"
#include "platform/kit.h"
#include "present/text_font.h"
#include "screens/staff_roll.h"
#include "script/script_vars.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

class StaffRollTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_font.size = 24;
        textures_before = kit::live_textures();
        images_before = kit::live_pixel_images();
    }
    // A roll that asks for no line by itself (interval 30000: every 1808 steps).
    static void start_quiet_roll(int line_height = 40) { start_staff_roll(400, 30000, line_height); }
    static void steps(int n) {
        for (int i = 0; i < n; ++i) advance_staff_roll();
    }
    static int lines_in_flight() {
        int n = 0;
        for (const RollLine& line : g_roll.lines) n += line.texture >= 0 ? 1 : 0;
        return n;
    }
    static const RollLine& newest() { return g_roll.lines[static_cast<size_t>(g_roll.next_slot)]; }
    int textures_before = 0, images_before = 0;
};

TEST_F(StaffRollTest, StartSetsTheModeAndEmptiesTheWindowMenu) {
    kit::menu_add_item("x");
    start_staff_roll(400, 808, 0);
    EXPECT_EQ(g_modes.game_mode, MODE_STAFF_ROLL);
    EXPECT_EQ(S(17), 1);
    EXPECT_TRUE(kit::menu_items().empty());
    EXPECT_EQ(g_roll.line_height, 40);                 // 0 counts as 40
    EXPECT_EQ(g_roll.lines.size(), 600u / 40u + 10u);  // screen height / line height + 10
    EXPECT_TRUE(staff_roll_wants_script());
    add_roll_line("");
    EXPECT_FALSE(staff_roll_wants_script());
    // 10 x 808 = 8080 is passed at the 49th step of 166.
    steps(48);
    EXPECT_FALSE(staff_roll_wants_script());
    steps(1);
    EXPECT_TRUE(staff_roll_wants_script());
    EXPECT_EQ(g_roll.progress, 0);
}

TEST_F(StaffRollTest, LinesStartAt600RiseAndFadeInAndOut) {
    start_quiet_roll();
    add_roll_line("STAFF");
    ASSERT_GE(newest().texture, 0);
    EXPECT_EQ(newest().x, 400 - (5 * 24 / 2 + 20) / 2);
    struct Case {
        int steps_taken, y, alpha;
    };
    // +2 alpha a step from 1 up to 255; over the last 128 pixels the alpha is 2 y.
    const std::vector<Case> cases = {{0, 600, 1},   {1, 599, 3},   {126, 474, 253}, {127, 473, 255},
                                     {472, 128, 255}, {473, 127, 254}, {599, 1, 2}};
    int taken = 0;
    for (const Case& c : cases) {
        steps(c.steps_taken - taken);
        taken = c.steps_taken;
        EXPECT_EQ(newest().y, c.y) << c.steps_taken;
        EXPECT_EQ(newest().alpha, c.alpha) << c.steps_taken;
    }
    steps(1);   // y 0: released
    EXPECT_EQ(lines_in_flight(), 0);
    abort_staff_roll();
    EXPECT_EQ(kit::live_textures(), textures_before);
    EXPECT_EQ(kit::live_pixel_images(), images_before);
}

TEST_F(StaffRollTest, OnATallerScreenLinesEnterAtTheBottomEdge) {
    g_def.screen_height = 720;
    start_quiet_roll();
    add_roll_line("A");
    EXPECT_EQ(newest().y, 720);
    abort_staff_roll();
}

TEST_F(StaffRollTest, SlotsAreReusedRoundRobin) {
    start_quiet_roll(100);   // 600 / 100 + 10 = 16 slots
    ASSERT_EQ(g_roll.lines.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        add_roll_line("L" + std::to_string(i));
        steps(1);
    }
    EXPECT_EQ(lines_in_flight(), 16);
    EXPECT_EQ(g_roll.next_slot, 0);
    // The 17th line takes slot 1, whose line (the oldest) disappears.
    const int oldest_y = g_roll.lines[1].y;
    add_roll_line("L16");
    EXPECT_EQ(g_roll.next_slot, 1);
    EXPECT_EQ(lines_in_flight(), 16);
    EXPECT_EQ(g_roll.lines[1].y, 600);
    EXPECT_NE(oldest_y, 600);
    // An empty line only moves on: slot 2's line is released.
    add_roll_line("");
    EXPECT_EQ(lines_in_flight(), 15);
    abort_staff_roll();
    EXPECT_EQ(kit::live_textures(), textures_before);
}

TEST_F(StaffRollTest, ClickSpeedsUpOnlyOnceTheGameWasFinished) {
    start_quiet_roll();
    add_roll_line("A");
    staff_roll_click(BUTTON_LEFT);
    EXPECT_FALSE(g_roll.fast);
    advance_staff_roll();
    EXPECT_EQ(newest().y, 599);
    write_variable(kAddrE + 999, 1);
    staff_roll_click(BUTTON_LEFT);
    EXPECT_TRUE(g_roll.fast);
    advance_staff_roll();
    EXPECT_EQ(newest().y, 569);   // 30 steps in one frame
    abort_staff_roll();
}

TEST_F(StaffRollTest, SleepFreezesTheLinesButNotTheirFade) {
    start_quiet_roll();
    add_roll_line("A");
    steps(10);
    freeze_staff_roll();
    steps(10);
    EXPECT_EQ(newest().y, 590);
    EXPECT_EQ(newest().alpha, 41);
    abort_staff_roll();
}

TEST_F(StaffRollTest, BackgroundsCrossFade) {
    start_quiet_roll();
    set_roll_background("S800");
    EXPECT_EQ(g_roll.current, 1);
    steps(255);
    EXPECT_EQ(g_roll.backgrounds[1].alpha, 255);
    set_roll_background("S080");
    EXPECT_EQ(g_roll.current, 0);
    steps(100);
    EXPECT_EQ(g_roll.backgrounds[0].alpha, 100);
    EXPECT_EQ(g_roll.backgrounds[1].alpha, 155);
    // Half way: the new red-free green over the red.
    draw_staff_roll();
    const uint8_t* p = kit::back_buffer();
    EXPECT_NEAR(p[2], 0x80 * 155 / 255, 2);   // R
    EXPECT_NEAR(p[1], 0x80 * 100 / 255, 2);   // G
    // A picture that cannot be loaded leaves that background empty.
    set_roll_background("no_such_picture");
    EXPECT_EQ(g_roll.backgrounds[1].texture, -1);
    abort_staff_roll();
    EXPECT_EQ(kit::live_textures(), textures_before);
}

TEST_F(StaffRollTest, FadeOutAfterRollModeZero) {
    start_quiet_roll();
    set_roll_background("S008");
    add_roll_line("A");
    steps(20);
    g_modes.wait_state = WAIT_PAGE;
    end_staff_roll();
    EXPECT_EQ(g_roll.ending, 1);
    EXPECT_EQ(newest().image, -1);       // the picture is released, the texture kept
    EXPECT_GE(newest().texture, 0);
    EXPECT_FALSE(staff_roll_wants_script());
    for (int frame = 0; frame < 255; ++frame) {
        advance_staff_roll();
        draw_staff_roll();
        EXPECT_FALSE(staff_roll_wants_script());
    }
    EXPECT_EQ(newest().y, 580);          // the lines stood still
    EXPECT_EQ(g_modes.game_mode, MODE_STAFF_ROLL);
    draw_staff_roll();                   // the 256th frame ends it
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    EXPECT_EQ(g_modes.wait_state, WAIT_NONE);
    EXPECT_EQ(S(17), 0);
    EXPECT_FALSE(g_roll.running);
    EXPECT_EQ(kit::live_pixel_images(), images_before);
}

TEST_F(StaffRollTest, ResetToScriptPlayAbortsTheRoll) {
    start_quiet_roll();
    add_roll_line("A");
    set_roll_background("S800");
    reset_to_script_play();
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    EXPECT_FALSE(g_roll.running);
    EXPECT_EQ(S(17), 0);
    EXPECT_EQ(lines_in_flight(), 0);
    EXPECT_EQ(g_roll.backgrounds[0].texture, -1);
    EXPECT_EQ(g_roll.backgrounds[1].texture, -1);
}

}  // namespace
}  // namespace vela::test
