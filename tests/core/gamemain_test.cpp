/*
 * Tests per-frame input routing, the frame step and the window menu on the engine fixture. Each
 * test sets the kit's raw input through in() and engine state through globals, then calls
 * poll_input or run_frame_step and checks what changed. poll returns whether the frame's input was
 * taken. Several tests poll more than once, because a key held unchanged from the previous frame
 * does not act again.
 */
#include <gtest/gtest.h>

#include "present/text.h"
#include "screens/system.h"
#include "script/script.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

class InputRouting : public EngineTest {
protected:
    // One frame of input as the frame step reads it.
    bool poll() { return poll_input(); }
    // The tests below expect keys and the wheel to be taken only in this setting.
    void in_game() { S(1) = 1; }
};

// With A and Ctrl pressed together, only Ctrl, the lower key code, acts. A stays held, so in the
// next frame it is unchanged and never toggles auto mode.
TEST_F(InputRouting, LowestChangedKeyCodeActsAloneAndTheOtherIsNotSeenAgain) {
    in_game();
    in().keys[kit::key::A] = 0x80;      // 30: auto mode
    in().keys[kit::key::LCtrl] = 0x80;  // 29: skip mode
    EXPECT_TRUE(poll());
    EXPECT_TRUE(g_text.skip_mode);
    EXPECT_EQ(S(8), 1);
    EXPECT_EQ(g_text.auto_mode, 0);
    // The A key is unchanged in the next frame and does not act.
    EXPECT_FALSE(poll());
    EXPECT_EQ(g_text.auto_mode, 0);
    // Releasing Ctrl ends skip mode.
    in().keys[kit::key::LCtrl] = 0;
    EXPECT_TRUE(poll());
    EXPECT_FALSE(g_text.skip_mode);
    EXPECT_EQ(S(8), 0);
}

// A press with the pointer above the picture (y = -5) is not taken; the click wait stays, but the
// pointer is still copied into g_input.
TEST_F(InputRouting, PressAbovePictureIsNotTaken) {
    g_modes.wait_state = WAIT_CLICK;
    in().pointer_x = 100;
    in().pointer_y = -5;
    in().buttons = BUTTON_LEFT;
    EXPECT_FALSE(poll());
    EXPECT_EQ(g_modes.wait_state, WAIT_CLICK);
    EXPECT_EQ(g_input.pointer_y, -5);
}

// An inactive window ignores buttons, the wheel and keys, yet a dropped script still loads: the
// script state resets, the mode becomes script play and the kit's dropped-file list is emptied.
TEST_F(InputRouting, InactiveWindowReadsNoInputButTakesDroppedFiles) {
    g_modes.wait_state = WAIT_CLICK;
    in().active = false;
    in().buttons = BUTTON_LEFT;
    in().wheel = -1;
    in().keys[kit::key::LCtrl] = 0x80;
    EXPECT_FALSE(poll());
    EXPECT_EQ(g_modes.wait_state, WAIT_CLICK);
    EXPECT_FALSE(g_text.skip_mode);

    in().dropped.push_back("/home/author/scripts/chapter2.S");
    g_modes.game_mode = MODE_VIEWER;
    g_script.if_skip = 1;
    g_script.block_depth = 3;
    g_script.call_stack.push_back(CallFrame{"A", 10, 0});
    EXPECT_TRUE(poll());
    EXPECT_EQ(g_script.loaded_script, "chapter2");
    EXPECT_EQ(g_script.if_skip, 0);
    EXPECT_EQ(g_script.block_depth, 0);
    EXPECT_TRUE(g_script.call_stack.empty());
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    EXPECT_EQ(g_modes.wait_state, WAIT_NONE);
    EXPECT_TRUE(kit::dropped_files().empty());
    EXPECT_EQ(S(170), 255);
}

// With protection off the click zeroes a 1000 ms script sleep, and with it on the sleep stays;
// either way the click ends the wait.
TEST_F(InputRouting, ClickCutsTheScriptSleepUnlessProtectedAndGoesOnRouting) {
    struct Case {
        int protect;
        int sleep_after;
    } cases[] = {{0, 0}, {1, 1000}};
    for (const Case& c : cases) {
        // A release frame comes first so the press below is a change from the previous frame.
        g_input.buttons = 0;
        in().buttons = 0;
        poll();
        S(3) = c.protect;
        g_script.script_sleep_ms = 1000;
        g_modes.wait_state = WAIT_CLICK;
        in().pointer_x = 10;
        in().pointer_y = 10;
        in().buttons = BUTTON_LEFT;
        EXPECT_TRUE(poll());
        EXPECT_EQ(g_script.script_sleep_ms, c.sleep_after) << c.protect;
        EXPECT_EQ(g_modes.wait_state, WAIT_NONE) << c.protect;
    }
}

// The right button alone leaves a click wait in place.
TEST_F(InputRouting, RightButtonAloneDoesNotEndAClickWait) {
    g_modes.wait_state = WAIT_CLICK;
    in().pointer_x = 10;
    in().pointer_y = 10;
    in().buttons = BUTTON_RIGHT;
    EXPECT_FALSE(poll());
    EXPECT_EQ(g_modes.wait_state, WAIT_CLICK);
    EXPECT_EQ(S(5), BUTTON_RIGHT);
}

// Escape, standing for the right button, does not end the wait; Enter, standing for the left,
// does.
TEST_F(InputRouting, EnterActsAsLeftPressAndEscapeAsRight) {
    g_modes.wait_state = WAIT_CLICK;
    in().pointer_x = 10;
    in().pointer_y = 10;
    in().keys[kit::key::Escape] = 0x80;
    EXPECT_FALSE(poll());
    EXPECT_EQ(g_modes.wait_state, WAIT_CLICK);
    in().keys[kit::key::Enter] = 0x80;
    EXPECT_TRUE(poll());
    EXPECT_EQ(g_modes.wait_state, WAIT_NONE);
}

TEST_F(InputRouting, DisabledKeysAndKeysOutsideAGameAreNotTaken) {
    in().keys[kit::key::A] = 0x80;
    EXPECT_FALSE(poll());  // outside a game
    // Releasing and polling in between makes the next press a change; with g_def.key_disabled[2]
    // set, that A press is not taken.
    in().keys[kit::key::A] = 0;
    poll();
    in_game();
    g_def.key_disabled[2] = 1;
    in().keys[kit::key::A] = 0x80;
    EXPECT_FALSE(poll());
    EXPECT_EQ(g_text.auto_mode, 0);
}

// The first poll places the pointer over the text. The first wheel step while text is typing only
// finishes the typing, and the second ends the page wait.
TEST_F(InputRouting, WheelTowardThePlayerActsAsAClickOnTheText) {
    in_game();
    in().pointer_x = 10;
    in().pointer_y = 10;
    poll();
    g_modes.wait_state = WAIT_PAGE;
    g_text.text_typing = true;
    in().wheel = -1;
    EXPECT_TRUE(poll());
    EXPECT_FALSE(g_text.text_typing);
    EXPECT_EQ(g_modes.wait_state, WAIT_PAGE);
    in().wheel = -1;
    EXPECT_TRUE(poll());
    EXPECT_EQ(g_modes.wait_state, WAIT_NONE);
    // Outside a game the wheel is not taken.
    S(1) = 0;
    g_modes.wait_state = WAIT_CLICK;
    in().wheel = -1;
    EXPECT_FALSE(poll());
    EXPECT_EQ(g_modes.wait_state, WAIT_CLICK);
}

// Space while the window is hidden shows it, clears the script sleep and sets click_latch to 2,
// acting as a click.
TEST_F(InputRouting, SpaceShowsTheHiddenWindowAsAClick) {
    in_game();
    S(14) = 1;
    g_modes.overlay_screen = OVERLAY_WINDOW_HIDDEN;
    g_script.script_sleep_ms = 1000;
    g_text.click_latch = 1;
    in().keys[kit::key::Space] = 0x80;
    EXPECT_TRUE(poll());
    EXPECT_EQ(g_modes.overlay_screen, OVERLAY_NONE);
    EXPECT_EQ(g_script.script_sleep_ms, 0);
    EXPECT_EQ(g_text.click_latch, 2);
}

class FrameStep : public EngineTest {};

// Each run_frame_step reads that frame's input, so skipping starts on the first step, and every
// later click or page wait ends within one step until Ctrl is released.
TEST_F(FrameStep, HeldCtrlPassesEveryClickWaitAndReleaseEndsSkipping) {
    S(1) = 1;
    in().keys[kit::key::LCtrl] = 0x80;
    run_frame_step();  // the key press is this frame's input
    ASSERT_TRUE(g_text.skip_mode);
    for (int i = 0; i < 3; i++) {
        g_modes.wait_state = i % 2 == 0 ? WAIT_CLICK : WAIT_PAGE;
        run_frame_step();
        EXPECT_EQ(g_modes.wait_state, WAIT_NONE) << i;
    }
    in().keys[kit::key::LCtrl] = 0;
    run_frame_step();
    EXPECT_FALSE(g_text.skip_mode);
    g_modes.wait_state = WAIT_CLICK;
    run_frame_step();
    EXPECT_EQ(g_modes.wait_state, WAIT_CLICK);
}

// One step takes sixteen for the frame plus sixteen for the one lag unit, so 40 becomes 8, and the
// next step takes 8 down to 0.
TEST_F(FrameStep, ScriptSleepRunsDownBySixteenPerFrameAndLag) {
    g_script.script_sleep_ms = 40;
    g_modes.wait_state = WAIT_CLICK;
    g_main.clock.lag_units = 1;
    run_frame_step();
    EXPECT_EQ(g_script.script_sleep_ms, 8);
    run_frame_step();
    EXPECT_EQ(g_script.script_sleep_ms, 0);
}

// With auto_countdown 2, the page wait survives one step and ends on the second.
TEST_F(FrameStep, AutoModeWaitsForTheVoiceThenEndsThePage) {
    g_modes.wait_state = WAIT_PAGE;
    g_text.auto_mode = 100;
    g_text.auto_countdown = 2;
    run_frame_step();
    EXPECT_EQ(g_modes.wait_state, WAIT_PAGE);
    run_frame_step();
    EXPECT_EQ(g_modes.wait_state, WAIT_NONE);
}

class WindowMenu : public EngineTest {
protected:
    bool enabled(const char* caption) { return kit::menu_item_enabled(caption); }
};

// The six items start greyed, and each apply_window_menu_state recomputes them from the state set
// just before it.
TEST_F(WindowMenu, ItemsAreGreyedByTheStateOfTheGame) {
    using namespace menu_caption;
    build_window_menu();
    ASSERT_EQ(kit::menu_items().size(), 6u);
    for (const std::string& c : kit::menu_items()) EXPECT_FALSE(enabled(c.c_str()));

    g_script.save_control_issued = true;
    S(1) = 1;
    S(0) = 2;
    apply_window_menu_state();
    EXPECT_FALSE(enabled(save));
    EXPECT_FALSE(enabled(load));
    EXPECT_TRUE(enabled(config));
    EXPECT_TRUE(enabled(maximize));

    S(0) = 3;
    apply_window_menu_state();
    EXPECT_FALSE(enabled(config));
    EXPECT_FALSE(enabled(maximize));
    EXPECT_TRUE(enabled(quit_game));

    // The levels are exact values: 4 names no items.
    S(0) = 4;
    apply_window_menu_state();
    for (const char* c : {save, load, config, maximize}) EXPECT_TRUE(enabled(c)) << c;

    S(1) = 0;
    S(0) = 0;
    g_script.title_return_locked = true;
    apply_window_menu_state();
    EXPECT_FALSE(enabled(save));
    EXPECT_TRUE(enabled(load));
    EXPECT_FALSE(enabled(to_title));

    // With the config overlay open, only the quit item stays enabled.
    g_modes.overlay_screen = OVERLAY_CONFIG;
    apply_window_menu_state();
    for (const std::string& c : kit::menu_items())
        EXPECT_EQ(enabled(c.c_str()), c == quit_game) << kit::sjis_to_utf8(c);
}

// A window scale below 1 adds the normal-size item and the replay state adds the two replay items;
// screen mode 2 builds no menu at all.
TEST_F(WindowMenu, SceneReplayAndScaledWindowAddTheirItems) {
    using namespace menu_caption;
    S(1) = 2;
    g_main.window_scale = 0.9;
    build_window_menu();
    EXPECT_TRUE(kit::menu_has_item(normal_size));
    EXPECT_TRUE(kit::menu_has_item(end_replay));
    EXPECT_TRUE(kit::menu_has_item(end_parent));
    g_system.screen_mode = 2;
    build_window_menu();
    EXPECT_TRUE(kit::menu_items().empty());
}

// Choosing the normal-size item restores scale 1.0 in both the engine and the kit and rebuilds the
// menu without that item, while the same poll still takes the click.
TEST_F(WindowMenu, NormalSizeRestoresTheScaleAndLetsTheFrameGoOn) {
    using namespace menu_caption;
    g_main.window_scale = 0.9;
    kit::set_window_extend_rate(0.9);
    g_script.save_control_issued = true;
    build_window_menu();
    in().pointer_x = 10;
    in().pointer_y = 10;
    poll_input();
    kit::detail::menu()[6].chosen = true;  // 標準サイズ
    g_modes.wait_state = WAIT_CLICK;
    in().buttons = BUTTON_LEFT;
    EXPECT_TRUE(poll_input());  // the click still acts in this frame
    EXPECT_EQ(g_modes.wait_state, WAIT_NONE);
    EXPECT_DOUBLE_EQ(g_main.window_scale, 1.0);
    EXPECT_DOUBLE_EQ(kit::window_extend_rate(), 1.0);
    EXPECT_FALSE(kit::menu_has_item(normal_size));
}

// Policy 1 undoes a shrink to 0.5. Policy 2 accepts 1.5, then puts 1.5 back when the window is
// shrunk to 0.5.
TEST_F(WindowMenu, ResizingBelowOneIsUndoneForFixedWindows) {
    g_def.window_resize_policy = 1;
    kit::set_window_extend_rate(0.5);
    poll_input();
    EXPECT_DOUBLE_EQ(kit::window_extend_rate(), 1.0);
    g_def.window_resize_policy = 2;
    kit::set_window_extend_rate(1.5);
    poll_input();
    EXPECT_DOUBLE_EQ(g_main.window_scale, 1.5);
    kit::set_window_extend_rate(0.5);
    poll_input();
    EXPECT_DOUBLE_EQ(kit::window_extend_rate(), 1.5);
}

}  // namespace
}  // namespace vela::test
