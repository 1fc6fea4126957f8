// Transitions: counters per kind and lost frames, their ends, the drawn old picture of fades,
// wipes, strips and circles, the start rules, and the pattern masks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/text.h"
#include "screens/system.h"
#include "script/script.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

class TransitionTest : public EngineTest {
protected:
    void TearDown() override {
        reset_composition_state();
        reset_transition_state();
        EngineTest::TearDown();
    }

    static int solid(int w, int h, uint32_t argb) {
        const int picture = kit::make_pixel_image(w, h);
        kit::fill_pixel_image(picture, argb);
        const int texture = kit::make_texture(picture);
        kit::delete_pixel_image(picture);
        return texture;
    }
    // Blue byte of a back-buffer pixel.
    static int blue(int x, int y) { return kit::back_buffer()[(y * 800 + x) * 4]; }
    static bool old_at(int x, int y) { return blue(x, y) == 255; }

    // The old picture is white, the new scene black: a pixel's blue byte is the drawn alpha.
    void start_over_white(int kind) {
        g_graph.background.texture = solid(800, 600, 0xFFFFFFFFu);
        compose_frame();
        kit::delete_texture(g_graph.background.texture);
        g_graph.background.texture = -1;
        start_transition(kind);
    }
    // Frames until the transition has ended (at most limit).
    static int frames_to_end(int limit) {
        int frames = 0;
        while (transition_running() && frames < limit) {
            compose_frame();
            ++frames;
        }
        return frames;
    }
};

TEST_F(TransitionTest, FadeTwoDrawsFallingAlphasAndEndsInTheSixteenthFrame) {
    start_over_white(2);
    EXPECT_EQ(g_script.movie_playing, 2);
    EXPECT_TRUE(g_script.stop_request);
    std::vector<int> alphas;
    for (int frame = 1; frame <= 16; ++frame) {
        EXPECT_TRUE(transition_running()) << frame;
        compose_frame();
        alphas.push_back(blue(400, 300));
    }
    std::vector<int> expected;
    for (int a = 239; a >= 15; a -= 16) expected.push_back(a);
    expected.push_back(0);
    EXPECT_EQ(alphas, expected);
    EXPECT_FALSE(transition_running());
    EXPECT_EQ(g_script.movie_playing, 0);
    EXPECT_EQ(g_transition.old_texture, -1);
}

TEST_F(TransitionTest, LostFramesTakeLargerSteps) {
    struct Case { int kind, lag, alpha; } cases[] = {
        {1, 3, 127},   // (3 + 1) x 32
        {1, 0, 223},
        {3, 2, 243},   // (2 + 1) x 4
        {5, 1, 223},   // rule masks: counter only
        {10, 3, 227},  // 16, and 4 more for each of the 3 lost frames
        {15, 1, 239},  // S11 = 0: 8 a step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        reset_transition_state();
        start_over_white(c.kind);
        g_main.clock.lag_units = c.lag;
        compose_frame();
        EXPECT_EQ(g_transition.counter, c.alpha);
        if (c.kind <= 3) {
            EXPECT_EQ(blue(10, 10), c.alpha);
        }
        EXPECT_EQ(g_main.clock.lag_units, 0);
        end_transition();
    }
}

TEST_F(TransitionTest, PatternWipeAtSpeedFourNeeds256Frames) {
    S(11) = 4;
    start_over_white(15);
    ASSERT_GE(g_transition.pattern_image, 0);
    const int images = kit::live_pixel_images();
    EXPECT_EQ(frames_to_end(1000), 256);
    EXPECT_EQ(S(11), 0);
    EXPECT_EQ(g_transition.pattern_image, -1);
    EXPECT_EQ(kit::live_pixel_images(), images - 1);
}

TEST_F(TransitionTest, KindsFrom128AreTimedFadesOf17MillisecondSteps) {
    start_over_white(130);
    EXPECT_EQ(g_transition.kind, 127);
    EXPECT_EQ(g_transition.total, 300);
    g_main.clock.lag_units = 5;   // lost frames do not speed a timed fade up
    compose_frame();
    EXPECT_EQ(g_transition.counter, 283);
    EXPECT_EQ(blue(0, 0), 283 * 255 / 300);
    // 300 ms: 17 more frames bring the counter to 0 (drawn once more), the next one ends it.
    for (int i = 0; i < 17; ++i) compose_frame();
    EXPECT_EQ(g_transition.counter, 0);
    EXPECT_TRUE(transition_running());
    EXPECT_EQ(blue(0, 0), 0);
    compose_frame();
    EXPECT_FALSE(transition_running());
}

TEST_F(TransitionTest, RuleFadeEndsAfterTheFrameInWhichTheCounterReachedZero) {
    std::vector<std::string> errors;
    set_error_sink([](const std::string& m, void* c) {
        static_cast<std::vector<std::string>*>(c)->push_back(m);
    }, &errors);
    g_graph.background.texture = solid(800, 600, 0xFFFFFFFFu);
    compose_frame();
    g_graph.background.texture = -1;
    start_rule_transition(170, "NORULE");
    set_error_sink(nullptr, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "GRA:NORULE" + kit::utf8_to_sjis(" がない"));
    EXPECT_EQ(g_transition.rule_name, "NORULE");
    EXPECT_EQ(g_transition.kind, 126);
    EXPECT_EQ(g_script.movie_playing, 2);
    // A rule: value 0 on the left half, 255 on the right half.
    const int rule = kit::make_pixel_image(800, 600);
    kit::fill_pixel_image(rule, 0xFF000000u);
    uint8_t* px = kit::pixel_image_pixels(rule);
    for (int y = 0; y < 600; ++y) std::memset(px + (y * 800 + 400) * 4, 255, 400 * 4);
    g_transition.rule_image = rule;
    for (int frame = 1; frame <= 10; ++frame) {
        compose_frame();
        EXPECT_TRUE(transition_running()) << frame;
    }
    EXPECT_EQ(g_transition.counter, 0);
    EXPECT_EQ(blue(100, 300), 0);       // low values have gone
    EXPECT_GT(blue(700, 300), 0);       // the highest value is still being drawn at border 255
    compose_frame();
    EXPECT_FALSE(transition_running());
    EXPECT_EQ(g_transition.rule_image, rule);   // the rule is kept
    set_rule_image("");
    EXPECT_EQ(g_transition.rule_image, -1);
    EXPECT_EQ(g_transition.rule_name, "");
}

TEST_F(TransitionTest, RowStripsRunTenFramesAfterTheLastRowVanished) {
    start_over_white(12);
    for (int v = 1; v <= 47; ++v) compose_frame();
    // Row 24 of the screen (y 576..599) keeps one line at v = 47.
    EXPECT_TRUE(old_at(10, 576));
    EXPECT_FALSE(old_at(10, 577));
    EXPECT_FALSE(old_at(10, 575));
    compose_frame();   // v = 48
    bool any_old = false;
    for (int y = 0; y < 600; ++y) any_old = any_old || old_at(5, y);
    EXPECT_FALSE(any_old);
    for (int v = 49; v <= 57; ++v) compose_frame();
    EXPECT_TRUE(transition_running());
    compose_frame();   // v = 58 > 57
    EXPECT_FALSE(transition_running());
}

TEST_F(TransitionTest, StripFramesKeepTheExpectedParts) {
    struct Case {
        int kind, speed, frames;
        std::vector<std::pair<int, int>> old_points, new_points;
    } cases[] = {
        // Columns, v = 5: column i keeps its left min(32, 27 + i) pixels.
        {11, 0, 5, {{0, 100}, {26, 100}, {32, 300}, {59, 599}, {160, 0}, {191, 10}, {799, 0}},
         {{27, 100}, {31, 100}, {60, 300}, {63, 0}}},
        // Columns from the right, S11 = 1: v = 3c = 6, column i keeps min(32, 26 + i) on its right.
        {13, 1, 2, {{799, 0}, {774, 0}, {767, 0}, {741, 5}}, {{773, 0}, {768, 0}, {740, 5}}},
        // Rows from the bottom, S11 = 2: v = c / 2 = 4, row j keeps min(24, 20 + j) at its bottom.
        {14, 2, 9, {{0, 599}, {0, 580}, {5, 555}, {5, 0}}, {{0, 579}, {0, 576}, {5, 554}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        reset_transition_state();
        start_over_white(c.kind);
        S(11) = c.speed;
        for (int i = 0; i < c.frames; ++i) compose_frame();
        for (auto [x, y] : c.old_points) EXPECT_TRUE(old_at(x, y)) << x << "," << y;
        for (auto [x, y] : c.new_points) EXPECT_EQ(blue(x, y), 0) << x << "," << y;
        end_transition();
    }
}

TEST_F(TransitionTest, CircleFramesTraceTheRadius) {
    // Kind 17, speed 0, 5 frames: r = 100 around (400, 300); bands above row 200 and from 400.
    start_over_white(17);
    for (int i = 0; i < 5; ++i) compose_frame();
    EXPECT_TRUE(old_at(400, 199));
    EXPECT_TRUE(old_at(400, 200));   // the top row of the trace is taken whole
    EXPECT_FALSE(old_at(400, 201));
    EXPECT_FALSE(old_at(400, 300));
    EXPECT_TRUE(old_at(299, 300));
    EXPECT_FALSE(old_at(300, 300));
    EXPECT_FALSE(old_at(499, 300));
    EXPECT_TRUE(old_at(500, 300));
    EXPECT_TRUE(old_at(400, 400));
    EXPECT_FALSE(old_at(400, 399));
    EXPECT_TRUE(old_at(327, 230));   // 70 rows up the circle is 71.4 pixels wide
    EXPECT_FALSE(old_at(328, 230));
    end_transition();
    // Kind 18: r = 480 - 100 = 380; the old picture stays inside.
    start_over_white(18);
    for (int i = 0; i < 5; ++i) compose_frame();
    EXPECT_FALSE(old_at(19, 300));
    EXPECT_TRUE(old_at(20, 300));
    EXPECT_TRUE(old_at(779, 300));
    EXPECT_FALSE(old_at(780, 300));
    EXPECT_TRUE(old_at(400, 0));
    EXPECT_FALSE(old_at(0, 0));
    // It ends when c x 20 passes 480: frame 25.
    EXPECT_EQ(frames_to_end(100), 20);
}

TEST_F(TransitionTest, StartRules) {
    struct Case {
        int kind;
        bool skip;
        int g62, s3;
        int expect_kind, busy;
    } cases[] = {
        {2, true, 0, 0, 0, 0},     // skip mode: nothing
        {2, false, 1, 0, 0, 0},    // transitions off: nothing
        {2, true, 0, 1, 2, 1},     // forced by S3: busy 2 - S3
        {-1, false, 0, 0, 0, 0},
        {126, false, 0, 0, 126, 2},  // no duration: ends at its first frame
        {60, false, 0, 0, 60, 2},    // no drawing: ends at its first frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        reset_transition_state();
        g_script.movie_playing = 0;
        g_text.skip_mode = c.skip;
        G(62) = c.g62;
        S(3) = c.s3;
        S(19) = 7;
        start_transition(c.kind);
        EXPECT_EQ(g_transition.kind, c.expect_kind);
        EXPECT_EQ(g_script.movie_playing, c.busy);
        EXPECT_EQ(S(19), c.expect_kind != 0 ? 0 : 7);
        if (c.expect_kind != 0) {
            EXPECT_GE(g_transition.old_texture, 0);
            compose_frame();
            EXPECT_EQ(transition_running(), c.kind == 2);
            end_transition();
        }
    }
    g_text.skip_mode = false;
    G(62) = 0;
    S(3) = 0;
    g_script.skip_lines = 3;
    start_transition(4);
    EXPECT_TRUE(g_script.stop_request);
    EXPECT_EQ(g_script.skip_lines, 0);
    start_transition(0);
    EXPECT_FALSE(g_script.stop_request);
    EXPECT_EQ(g_script.skip_lines, 1);
    EXPECT_FALSE(transition_running());
    // MFADE does nothing in skip mode.
    g_text.skip_mode = true;
    start_rule_transition(500, "");
    EXPECT_FALSE(transition_running());
}

TEST_F(TransitionTest, EndsAfterTheFrameWhileTheSideMenuIsOpenAndWhenItsDrawFails) {
    start_over_white(3);
    g_system.system_menu_kind = 3;
    compose_frame();
    EXPECT_FALSE(transition_running());
    EXPECT_EQ(blue(0, 0), 251);   // this frame was still drawn
    g_system.system_menu_kind = 0;
    // Kinds 1 and 3 end when the old picture cannot be drawn; kind 2 runs on.
    for (int kind : {1, 2}) {
        start_transition(kind);
        kit::delete_texture(g_transition.old_texture);
        compose_frame();
        EXPECT_EQ(transition_running(), kind == 2) << kind;
        end_transition();
    }
}

TEST_F(TransitionTest, PatternMasks) {
    auto value = [](int x, int y) {
        const uint8_t* p = kit::pixel_image_pixels(g_transition.pattern_image) + (y * 800 + x) * 4;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        return static_cast<int>(p[0]);
    };
    // Kind 15, pattern 0: even rows y and rows 599 - y get y x 255 / 600.
    build_pattern_mask(pattern_of_kind(15));
    for (auto [y, v] : std::vector<std::pair<int, int>>{
             {0, 0}, {599, 0}, {100, 42}, {499, 42}, {598, 254}, {1, 254}, {300, 127}, {299, 127}})
        EXPECT_EQ(value(7, y), v) << y;
    // Kind 16, pattern 1: the same by columns.
    build_pattern_mask(pattern_of_kind(16));
    EXPECT_EQ(value(400, 9), 127);
    EXPECT_EQ(value(399, 9), 127);
    EXPECT_EQ(value(1, 9), 254);
    // Kind 22, pattern 8: 40x40 blocks, (column + row) x 255 / 35.
    build_pattern_mask(pattern_of_kind(22));
    for (auto [bx, by] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {19, 14}, {7, 3}})
        EXPECT_EQ(value(bx * 40 + 39, by * 40 + 20), (bx + by) * 255 / 35) << bx << "," << by;
    // Kind 23, pattern 9: bands of 800 / 255 = 3 pixels.
    build_pattern_mask(pattern_of_kind(23));
    EXPECT_EQ(value(0, 0), 0);
    EXPECT_EQ(value(401, 0), 399 * 255 / 800);
    EXPECT_EQ(value(799, 599), 798 * 255 / 800);
    // Random kinds: 4x4 blocks (20), rows (24) and 64x64 blocks (21) hold one value each.
    build_pattern_mask(pattern_of_kind(20));
    EXPECT_EQ(value(4, 8), value(7, 11));
    build_pattern_mask(pattern_of_kind(24));
    EXPECT_EQ(value(0, 33), value(799, 33));
    build_pattern_mask(pattern_of_kind(21));
    EXPECT_EQ(value(64, 128), value(127, 191));
    EXPECT_EQ(pattern_of_kind(19), 2);
    EXPECT_EQ(pattern_of_kind(14), -1);
    // A game area narrower than 255 pixels still gets bands (one pixel wide).
    g_def.screen_width = 200;
    build_pattern_mask(9);
    const uint8_t* p = kit::pixel_image_pixels(g_transition.pattern_image);
    EXPECT_EQ(p[199 * 4], 199 * 255 / 200);
}

}  // namespace
}  // namespace vela::test
