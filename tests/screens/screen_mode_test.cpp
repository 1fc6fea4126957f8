// Screen modes: the geometry of each mode over a table of game and display sizes, and the
// switches between the modes on the headless kit.
#include <gtest/gtest.h>

#include "core/init_settings.h"
#include "platform/kit_internal.h"
#include "platform/window_logic.h"
#include "present/makescr.h"
#include "screens/screen_mode.h"
#include "screens/system.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

TEST(ScreenGeometryTest, DesktopShapedGraph) {
    struct Case {
        int w, h, dw, dh;
        int graph_w, graph_h, ox, oy, letterbox;
        double scale;
    };
    const Case cases[] = {
        {800, 600, 1920, 1200, 960, 600, 80, 0, 1, 2.0},        // widened, scaled by 2
        {640, 480, 1920, 1080, 853, 480, 106, 0, 1, 1920.0 / 853},
        {1280, 720, 1920, 1080, 1280, 720, 0, 0, 0, 1.5},       // same shape: only scaled
        {1280, 720, 1280, 1024, 1280, 1024, 0, 152, 2, 1.0},    // heightened
        {1024, 768, 1600, 1200, 1024, 768, 0, 0, 0, 1600.0 / 1024},
        {800, 600, 1920, 1400, 800, 600, 0, 0, 0, 1400.0 / 600},  // within 5 %: fits whole
    };
    for (const Case& c : cases) {
        const ScreenGeometry g = desktop_shaped_geometry(c.w, c.h, c.dw, c.dh);
        const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " on " +
                               std::to_string(c.dw) + "x" + std::to_string(c.dh);
        EXPECT_EQ(g.graph_w, c.graph_w) << at;
        EXPECT_EQ(g.graph_h, c.graph_h) << at;
        EXPECT_EQ(g.ox, c.ox) << at;
        EXPECT_EQ(g.oy, c.oy) << at;
        EXPECT_EQ(g.letterbox, c.letterbox) << at;
        EXPECT_DOUBLE_EQ(g.window_scale, c.scale) << at;
    }
    // A named display mode: the picture unscaled in its middle; a smaller mode gives no origin.
    const ScreenGeometry m = display_mode_geometry(640, 480, 1366, 768);
    EXPECT_EQ(m.ox, 363);
    EXPECT_EQ(m.oy, 144);
    EXPECT_EQ(m.letterbox, 3);
    EXPECT_EQ(display_mode_geometry(800, 600, 800, 600).letterbox, 0);
    EXPECT_EQ(display_mode_geometry(800, 600, 640, 480).ox, 0);
}

TEST(ScreenGeometryTest, PictureScaleIsWholeWhenNearlyFilling) {
    struct Case {
        double sx, sy, scale;
        bool sharp;
    };
    const Case cases[] = {
        {1.0, 1.0, 1.0, true},  {2.0, 2.25, 2.0, true}, {1.5, 1.5, 1.5, false},
        {2.04, 3.0, 2.0, true}, {0.5, 0.7, 0.5, false}, {2.25, 2.25, 2.25, false},
    };
    for (const Case& c : cases) {
        bool sharp = false;
        EXPECT_DOUBLE_EQ(kit::detail::picture_scale(c.sx, c.sy, &sharp), c.scale) << c.sx;
        EXPECT_EQ(sharp, c.sharp) << c.sx;
    }
}

class ScreenModeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        kit::HeadlessOptions o;
        o.desktop_w = 1920;
        o.desktop_h = 1200;
        kit::shutdown();
        kit::select_backend(kit::BackendKind::Headless, o);
        kit::set_graph_mode(800, 600, 32, 60);
        ASSERT_EQ(kit::start(), 0);
    }
    static std::pair<int, int> graph() {
        int w = 0, h = 0;
        kit::graph_size(&w, &h);
        return {w, h};
    }
};

TEST_F(ScreenModeTest, SwitchesBetweenModesAndKeepsTheChoice) {
    // The maximized window widens the graph to the desktop's shape and centres the picture.
    EXPECT_EQ(change_screen_mode(SCREEN_MAXIMIZED), 0);
    EXPECT_EQ(g_system.screen_mode, SCREEN_MAXIMIZED);
    EXPECT_EQ(graph(), std::make_pair(960, 600));
    EXPECT_EQ(g_system.display_offset_x, 80);
    EXPECT_EQ(g_compose.x0, 80);
    EXPECT_EQ(g_compose.letterbox, 1);
    EXPECT_DOUBLE_EQ(kit::window_extend_rate(), 2.0);
    EXPECT_EQ(kit::detail::window().style, 2);
    EXPECT_EQ(read_setting_number(per_game_location(), setting::CFG_SCR, -1), 2);
    // Asking for the current mode changes nothing.
    EXPECT_EQ(change_screen_mode(SCREEN_MAXIMIZED), 0);

    // Full screen from there: the desktop as it is (no display mode), the same shape.
    EXPECT_EQ(change_screen_mode(SCREEN_FULL), 0);
    EXPECT_FALSE(kit::window_mode());
    EXPECT_EQ(kit::detail::window().fs_mode_w, 0);
    EXPECT_EQ(graph(), std::make_pair(960, 600));
    EXPECT_EQ(kit::detail::window().style, 0);
    EXPECT_EQ(read_setting_number(per_game_location(), setting::CFG_SCR, -1), 1);

    // Back to the window: the game's size, no origin, no bars.
    EXPECT_EQ(change_screen_mode(SCREEN_WINDOW), 0);
    EXPECT_TRUE(kit::window_mode());
    EXPECT_EQ(graph(), std::make_pair(800, 600));
    EXPECT_EQ(g_system.display_offset_x, 0);
    EXPECT_EQ(g_compose.letterbox, 0);
    EXPECT_EQ(read_setting_number(per_game_location(), setting::CFG_SCR, -1), 0);

    // A display mode named by the player is used, and the picture stands in its middle.
    g_settings.fs_x = 1024;
    g_settings.fs_y = 768;
    EXPECT_EQ(change_screen_mode(SCREEN_FULL), 0);
    EXPECT_EQ(kit::detail::window().fs_mode_w, 1024);
    EXPECT_EQ(graph(), std::make_pair(1024, 768));
    EXPECT_EQ(g_compose.x0, 112);
    EXPECT_EQ(g_compose.y0, 84);
    EXPECT_EQ(g_compose.letterbox, 3);
    toggle_full_screen();
    EXPECT_EQ(g_system.screen_mode, SCREEN_WINDOW);
    EXPECT_EQ(graph(), std::make_pair(800, 600));
}

// A desktop that refuses full screen, or ignores it (an X server without a window manager: the
// request succeeds, the window keeps its size): the game stays a usable window of its own size,
// the choice stored is the window, and the error log says why.
TEST_F(ScreenModeTest, FullScreenNotGrantedStaysAWindow) {
    for (auto answer : {kit::HeadlessOptions::FullScreen::Refuse,
                        kit::HeadlessOptions::FullScreen::Ignore}) {
        kit::HeadlessOptions o;
        o.desktop_w = 1920;
        o.desktop_h = 1200;
        o.full_screen = answer;
        kit::shutdown();
        kit::select_backend(kit::BackendKind::Headless, o);
        kit::set_graph_mode(800, 600, 32, 60);
        ASSERT_EQ(kit::start(), 0);
        std::vector<std::string> errors;
        collect_errors(&errors);
        for (int from : {SCREEN_WINDOW, SCREEN_MAXIMIZED}) {
            ASSERT_EQ(change_screen_mode(from), 0);
            errors.clear();
            EXPECT_EQ(change_screen_mode(SCREEN_FULL), 1);
            EXPECT_EQ(g_system.screen_mode, SCREEN_WINDOW);
            EXPECT_TRUE(kit::window_mode());
            EXPECT_EQ(graph(), std::make_pair(800, 600));
            EXPECT_EQ(g_system.display_offset_x, 0);
            EXPECT_EQ(g_system.display_offset_y, 0);
            EXPECT_EQ(g_compose.letterbox, 0);
            EXPECT_EQ(read_setting_number(per_game_location(), setting::CFG_SCR, -1), 0);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("full screen"), std::string::npos);
        }
    }
    // The desktop that grants it still switches.
    kit::shutdown();
    kit::HeadlessOptions o;
    kit::select_backend(kit::BackendKind::Headless, o);
    kit::set_graph_mode(800, 600, 32, 60);
    ASSERT_EQ(kit::start(), 0);
    EXPECT_EQ(change_screen_mode(SCREEN_FULL), 0);
    EXPECT_FALSE(kit::window_mode());
}

// The picture is placed from the window's real size, never from the size asked for: a full
// screen of 1920x1080 that left the window at 1280x740 shows the whole picture in 1280x740.
TEST(ScreenGeometryTest, PictureFollowsTheRealWindowSize) {
    using kit::detail::place_picture;
    const auto p = place_picture(1280, 740, 0, 1920, 1080);
    EXPECT_EQ(p.pic_w, 1280);
    EXPECT_EQ(p.pic_h, 720);
    EXPECT_EQ(p.pic_x, 0);
    EXPECT_EQ(p.pic_y, 10);
    EXPECT_EQ(kit::detail::window_to_picture(1279, p.pic_x, p.scale), 1918);
    // With the menu bar the picture stands below it; granted full screen fills the display.
    const auto b = place_picture(800, 624, 24, 800, 600);
    EXPECT_EQ(b.pic_y, 24);
    EXPECT_DOUBLE_EQ(b.scale, 1.0);
    EXPECT_FALSE(kit::detail::full_screen_granted(1280, 740, 1920, 1080));
    EXPECT_TRUE(kit::detail::full_screen_granted(1920, 1080, 1920, 1080));
}

}  // namespace
}  // namespace vela::test
