/*
 * Covers the main loop's timing and a few entry-point helpers. Using the headless backend, it
 * checks how the reported refresh rate picks a pacing mode, and how one run_main_loop_pass counts
 * lag, runs extra steps, sleeps and stops on close. counting_step stands in for a game step: it
 * counts calls and sleeps g_step_sleep milliseconds to take up frame time. The file also checks
 * the flag lists in the state dump, the initial window scale and command-line parsing.
 */
#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace vela::test {
namespace {

// Rates of 59 to 60 use vsync 60, 75 to 119 the fast mode, and 120 or more high refresh. Rates of
// 29 to 58 take two steps, 24 to 28 five in four, and lower rates the low mode. A report of 0 or 1
// is treated as 20. The interval is integer division, for example 1000 / 60 = 16.
TEST(FramePacing, ModeFollowsTheRefreshRate) {
    struct Case {
        int reported;
        int rate;
        FramePacingMode mode;
    } cases[] = {{60, 60, PACE_VSYNC_60},      {59, 59, PACE_VSYNC_60},
                 {75, 75, PACE_VSYNC_FAST},    {119, 119, PACE_VSYNC_FAST},
                 {120, 120, PACE_HIGH_REFRESH}, {144, 144, PACE_HIGH_REFRESH},
                 {58, 58, PACE_DOUBLE_STEP},   {30, 30, PACE_DOUBLE_STEP},
                 {29, 29, PACE_DOUBLE_STEP},   {28, 28, PACE_FIVE_IN_FOUR},
                 {25, 25, PACE_FIVE_IN_FOUR},  {24, 24, PACE_FIVE_IN_FOUR},
                 {23, 23, PACE_LOW_REFRESH},   {1, 20, PACE_LOW_REFRESH},
                 {0, 20, PACE_LOW_REFRESH}};
    for (const Case& c : cases) {
        reset_all_units();
        kit::HeadlessOptions options;
        options.refresh_rate = c.reported;
        kit::select_backend(kit::BackendKind::Headless, options);
        measure_refresh_rate();
        EXPECT_EQ(g_main.clock.refresh_rate, c.rate) << c.reported;
        EXPECT_EQ(g_main.clock.refresh_interval, 1000 / c.rate) << c.reported;
        EXPECT_EQ(g_main.clock.pacing_mode, c.mode) << c.reported;
    }
}

// Shared with counting_step; use_refresh clears both counters before each test.
int g_steps = 0;
int g_step_sleep = 0;
void counting_step() {
    g_steps++;
    kit::sleep_ms(g_step_sleep);
}

class MainLoop : public EngineTest {
protected:
    // Restarts the backend with the new rate, requires start to succeed, and only then measures,
    // so the clock reflects the running backend.
    void use_refresh(int rate) {
        kit::shutdown();
        kit::HeadlessOptions options;
        options.refresh_rate = rate;
        kit::select_backend(kit::BackendKind::Headless, options);
        ASSERT_EQ(kit::start(), 0);
        measure_refresh_rate();
        g_steps = 0;
        g_step_sleep = 0;
    }
};

// At 60 Hz the unit is 16 ms. 15 ms gives 0 units, 16 gives 1, and 170 or 175 give 10. 176 ms
// would be 11 units, and then the lag is dropped to 0 rather than kept.
TEST_F(MainLoop, LagIsCappedBeforePacing) {
    use_refresh(60);
    struct Case {
        int frame_ms;
        int lag;
    } cases[] = {{15, 0}, {16, 1}, {170, 10}, {175, 10}, {176, 0}, {1000, 0}};
    for (const Case& c : cases) {
        g_step_sleep = c.frame_ms;
        ASSERT_TRUE(run_main_loop_pass(counting_step));
        EXPECT_EQ(g_main.clock.lag_units, c.lag) << c.frame_ms;
    }
}

// At 30 Hz each pass runs two steps and flips once: 4 passes give 8 steps and a frame count of 4.
TEST_F(MainLoop, DoubleStepRunsTwoStepsPerFlip) {
    use_refresh(30);
    for (int i = 0; i < 4; i++) ASSERT_TRUE(run_main_loop_pass(counting_step));
    EXPECT_EQ(g_steps, 8);
    EXPECT_EQ(g_main.clock.frame_count, 4);
    // A slow pair of steps: 40 ms in all is 2 units, one of which the second step has taken.
    g_step_sleep = 20;
    ASSERT_TRUE(run_main_loop_pass(counting_step));
    EXPECT_EQ(g_main.clock.lag_units, 1);
}

// At 25 Hz a second step runs on passes 3, 7 and 11, so 12 passes give 15 steps.
TEST_F(MainLoop, FiveStepsInFourFlipsOnPassesThreeSevenEleven) {
    use_refresh(25);
    std::vector<int> extra_on;
    for (int i = 0; i < 12; i++) {
        int before = g_steps;
        int32_t pass = g_main.clock.frame_count;
        ASSERT_TRUE(run_main_loop_pass(counting_step));
        if (g_steps - before == 2) extra_on.push_back(pass);
    }
    EXPECT_EQ(extra_on, (std::vector<int>{3, 7, 11}));
    EXPECT_EQ(g_steps, 15);
}

TEST_F(MainLoop, HighRefreshSleepsTheTimeSpentAndCountsLateFlips) {
    use_refresh(144);
    // The headless flip itself takes 1000/60 ms, so every flip here is late by one unit.
    g_step_sleep = 5;
    int32_t before = kit::millis();
    ASSERT_TRUE(run_main_loop_pass(counting_step));
    EXPECT_EQ(g_main.clock.lag_units, 1);
    // The loop adds no sleep of its own here: 5 ms of stepping plus the 16 ms flip is all the time
    // that passes.
    EXPECT_EQ(kit::millis() - before, 5 + 16);
}

// A close request seen before the flip makes the pass return false, with no time spent and no
// frame counted.
TEST_F(MainLoop, ClosingTheWindowEndsThePassBeforeTheFlip) {
    use_refresh(60);
    in().close_requested = true;
    int32_t before = kit::millis();
    EXPECT_FALSE(run_main_loop_pass(counting_step));
    EXPECT_EQ(kit::millis(), before);
    EXPECT_EQ(g_main.clock.frame_count, 0);
}

class StateDump : public EngineTest {};

// Flags are packed 8 per byte, bit 0 first, so bit 7 of byte 1249 is 1249 * 8 + 7 = 9999. The dump
// lists set flags by number in ascending order.
TEST_F(StateDump, FlagFamiliesListTheirSetBitsByNumber) {
    g_vars.F[0] = 0x08;          // F3
    g_vars.F[2] = 0x02;          // F17
    g_vars.F[1249] = 0x80;       // F9999, the last
    g_vars.E[0] = 0x20;          // E5
    const std::string dump = state_dump_json();
    EXPECT_NE(dump.find("\"F\": {\"3\": 1, \"17\": 1, \"9999\": 1}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"E\": {\"5\": 1}"), std::string::npos) << dump;
}

// Only mode 0 shrinks. For a 720-pixel window on a 760-pixel desktop the scale is 760 / 784, and a
// desktop of 784 keeps 1.0. Modes 1 and 2 keep 1.0 even on a 500-pixel desktop.
TEST(WindowScale, ShrinksOnlyFreelyResizableWindowsOnSmallDesktops) {
    EXPECT_DOUBLE_EQ(initial_window_scale(0, 720, 760), 760.0 / 784.0);
    EXPECT_DOUBLE_EQ(initial_window_scale(0, 720, 784), 1.0);
    EXPECT_DOUBLE_EQ(initial_window_scale(1, 720, 500), 1.0);
    EXPECT_DOUBLE_EQ(initial_window_scale(2, 720, 500), 1.0);
}

TEST(EngineOptions, ParsesTheHeadlessOptionsAndRefusesBadOnes) {
    const char* good[] = {"vela", "games/demo", "--headless", "--frames", "30", "--screenshot",
                          "10:a.png", "--screenshot", "20:b.png", "--seed", "7", "--dump-state",
                          "s.json"};
    EngineOptions o;
    std::string error;
    ASSERT_TRUE(parse_engine_options(13, const_cast<char**>(good), &o, &error)) << error;
    EXPECT_EQ(o.game_dir, "games/demo");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.max_frames, 30);
    ASSERT_EQ(o.screenshots.size(), 2u);
    EXPECT_EQ(o.screenshots[1].first, 20);
    EXPECT_EQ(o.screenshots[1].second, "b.png");
    EXPECT_TRUE(o.seed_given);
    EXPECT_EQ(o.seed, 7u);

    // Refused: a missing or non-numeric count, a screenshot without a frame number, an unknown
    // switch, a second game folder, and a seed with trailing text.
    const std::vector<std::vector<const char*>> bad = {
        {"vela", "--frames"}, {"vela", "--frames", "x"}, {"vela", "--screenshot", "nope"},
        {"vela", "--bogus"},  {"vela", "a", "b"},        {"vela", "--seed", "-1x"}};
    for (const auto& args : bad) {
        EngineOptions ignored;
        EXPECT_FALSE(parse_engine_options(static_cast<int>(args.size()),
                                          const_cast<char**>(args.data()), &ignored, &error))
            << args.back();
    }
}

}  // namespace
}  // namespace vela::test
