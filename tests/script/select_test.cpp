// Choices and click maps: the list's layout and item texts, deciding with and without the
// decision animation, cancelling, click-map definitions, glow fades and hidden TYPE 3 items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/debug.h"
#include "present/makescr.h"
#include "present/win.h"
#include "resources/resources_test_util.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/select.h"

namespace vela::test {
namespace {

class SelectTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        collect_errors(&errors_);
    }
    void TearDown() override {
        set_error_sink(nullptr, nullptr);
        reset_select_state();
        reset_window_state();
        TitleTest::TearDown();
    }
    // The title: "_MAP" with the given lines, and pictures of one colour (0xAARRGGBB).
    void title(const std::vector<std::string>& map_lines,
               const std::vector<std::pair<std::string, uint32_t>>& pictures) {
        put("vl_scr.vla", engine_archive("VLN0", {{"_MAP", compiled_script(map_lines, 1), 0}}, 12));
        std::filesystem::create_directories(at("vl_pg"));
        for (const auto& [name, argb] : pictures) {
            const int w = name == "BASE" || name == "HOVER" ? 800 : 40;
            const int h = name == "BASE" || name == "HOVER" ? 600 : 20;
            std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            for (size_t i = 0; i < px.size(); i += 4)
                for (size_t k = 0; k < 4; ++k) px[i + k] = static_cast<uint8_t>(argb >> (8 * k));
            std::string error;
            ASSERT_TRUE(kit::write_png_file(at("vl_pg/" + name + ".png").string(), px.data(), w,
                                            h, &error));
        }
        ASSERT_FALSE(open_archives());
    }
    // The head of a block with `flags` items (1 shown, 0 not); the shown ones have bodies
    // 100, 200, ... by item number.
    static void block(const std::vector<int>& flags) {
        g_script.block_depth = 1;
        ShownChoices& shown = g_script.shown[1];
        shown = ShownChoices{};
        g_script.item_shown.fill(0);
        for (size_t k = 0; k < flags.size(); ++k) {
            g_script.item_shown[k] = static_cast<uint8_t>(flags[k]);
            if (!flags[k]) continue;
            shown.text[static_cast<size_t>(shown.count)] = "ITEM";
            shown.body[static_cast<size_t>(shown.count)] = static_cast<uint32_t>(100 * (k + 1));
            ++shown.count;
        }
    }
    static void point(int x, int y) {
        g_input.pointer_x = x;
        g_input.pointer_y = y;
        choice_hover();
    }
    static uint32_t screen(int x, int y) {
        const uint8_t* p = kit::back_buffer() + (static_cast<size_t>(y) * 800 + x) * 4;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    std::vector<std::string> errors_;
};

TEST_F(SelectTest, ListLayout) {
    reload_window_parts();   // no pictures: the generated 500 x 40 frame
    block({1, 1, 1});
    g_def.choice_centre_y = 240;
    open_choice();
    EXPECT_EQ(g_modes.game_mode, MODE_CHOICE);
    ASSERT_EQ(g_select.count, 3);
    std::vector<int> tops, lefts;
    for (int i = 0; i < 3; ++i) {
        tops.push_back(g_select.areas[static_cast<size_t>(i)].y1);
        lefts.push_back(g_select.areas[static_cast<size_t>(i)].x1);
    }
    EXPECT_EQ(tops, (std::vector<int>{150, 210, 270}));
    EXPECT_EQ(lefts, (std::vector<int>{150, 150, 150}));
    EXPECT_EQ(g_select.areas[0].y2, 190);
    close_choice();

    // Without a centre line: half the screen while the window is hidden, else half the window's y.
    struct Case {
        int shown, window_y, left, gap;
        int top0, left0;
    } cases[] = {{0, 0, 0, 0, 300 - 60, 150}, {1, 300, 0, 0, 150 - 60, 150},
                 {0, 0, 40, 10, 300 - 50, 40}};
    for (const Case& c : cases) {
        g_def.choice_centre_y = 0;
        S(14) = c.shown;
        g_def.normal.window_y = c.window_y;
        g_def.choice_left_x = c.left;
        g_def.choice_gap = c.gap;
        block({1, 0, 1});
        open_choice();
        EXPECT_EQ(g_select.count, 2);
        EXPECT_EQ(g_select.areas[0].y1, c.top0);
        EXPECT_EQ(g_select.areas[0].x1, c.left0);
        close_choice();
    }
    // G60 puts the pointer on the first item.
    G(60) = 1;
    block({1, 1});
    open_choice();
    int x = 0, y = 0;
    kit::pointer_position(&x, &y);
    EXPECT_EQ(x, g_select.areas[0].x1 + 1);
    EXPECT_EQ(y, g_select.areas[0].y1 + 1);
    close_choice();
    EXPECT_EQ(kit::live_pixel_images(), 2);   // win_parts and the frame stay
}

TEST_F(SelectTest, ItemTextLayout) {
    const std::string a = kit::utf8_to_sjis("あ");
    const uint32_t a_code = static_cast<uint8_t>(a[0]) << 8 | static_cast<uint8_t>(a[1]);
    using G = ChoiceGlyph;
    auto same = [](const std::vector<G>& got, const std::vector<G>& want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].code != want[i].code || got[i].x != want[i].x ||
                got[i].colour != want[i].colour)
                return false;
        return true;
    };
    struct Case {
        std::string text;
        int width;
        std::vector<G> glyphs;
    } cases[] = {
        // Three bytes at size 20: 30 pixels wide, centred in 100.
        {"ABC", 100, {{'A', 35, 0xFFFFFF}, {'B', 45, 0xFFFFFF}, {'C', 55, 0xFFFFFF}}},
        // A double-byte character advances two bytes; tags take no room.
        {"[C F80]" + a + "B", 100, {{a_code, 35, 0xF08000}, {'B', 55, 0xF08000}}},
        // A digit that is not hexadecimal gives 255.
        {"[C Z0A]x[E1]", 20, {{'x', 5, 0xFF00A0}}},
        // Wider than the frame: nothing.
        {"ABCDEFGHIJK", 100, {}},
        {"AB", 20, {{'A', 0, 0xFFFFFF}, {'B', 10, 0xFFFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(same(layout_choice_text(c.text, c.width, 20, 0xFFFFFF), c.glyphs));
    }
}

TEST_F(SelectTest, DecisionAnimationAndCancel) {
    reload_window_parts();
    g_def.choice_centre_y = 240;
    block({1, 1, 1});
    S(22) = 2;
    open_choice();
    // A right click without a CANCEL item does nothing.
    g_slots[0].pc = 7;
    choice_click(BUTTON_RIGHT);
    EXPECT_EQ(g_modes.game_mode, MODE_CHOICE);
    EXPECT_EQ(g_slots[0].pc, 7u);
    // The second item: its body, then 40 frames counted down three per frame.
    point(200, 220);
    EXPECT_EQ(g_select.hovered, 2);
    choice_click(BUTTON_LEFT);
    EXPECT_EQ(g_slots[0].pc, 200u);
    EXPECT_EQ(g_select.countdown, 40);
    point(200, 160);   // the hover stays while the countdown runs
    EXPECT_EQ(g_select.hovered, 2);
    int frames = 0;
    while (g_modes.game_mode == MODE_CHOICE && frames < 100) {
        draw_choices();
        ++frames;
    }
    EXPECT_EQ(frames, 14);
    EXPECT_FALSE(g_select.choice_open);
    end_transition();
    EXPECT_EQ(kit::live_textures(), 2);   // the interface pictures alone

    // A left click during the countdown closes at once; a right click stops it and stays.
    block({1, 1, 1});
    open_choice();
    point(200, 160);
    choice_click(BUTTON_LEFT);
    choice_click(BUTTON_RIGHT);
    EXPECT_EQ(g_select.countdown, 0);
    EXPECT_EQ(g_modes.game_mode, MODE_CHOICE);
    choice_click(BUTTON_LEFT);
    choice_click(BUTTON_LEFT);
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    EXPECT_EQ(g_slots[0].pc, 100u);

    // With CANCEL the right click goes to its body; without S22 a decision closes at once.
    S(22) = 0;
    block({1, 1});
    g_script.cancel_target = 555;
    open_choice();
    EXPECT_TRUE(g_select.right_click_target);
    choice_click(BUTTON_RIGHT);
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    EXPECT_EQ(g_slots[0].pc, 555u);
    EXPECT_EQ(g_script.cancel_target, 0u);
    EXPECT_FALSE(g_select.right_click_target);
    block({0, 1});
    open_choice();
    point(200, 230);
    choice_click(BUTTON_LEFT);
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    EXPECT_EQ(g_slots[0].pc, 200u);
    // A block with nothing to show does not open.
    block({0, 0});
    open_choice();
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
}

TEST_F(SelectTest, ClickMapGlowFadesAndObjects) {
    title({"#RULE_MAP_OLD", ":OTHER", "TYPE,3", ":ROOM", "TYPE,0", "GRA:BASE,HOVER",
           "OBJ:F10=1,MARK,5,6", "OBJ:F11=1,MARK,50,6", "*,10,10,110,60,0,300",
           "0,10,100,110,150", "0,200,10,300,60", ":NEXT"},
          {{"BASE", 0xFF101010u}, {"HOVER", 0xFF00FF00u}, {"MARK", 0xFFFF0000u}});
    write_variable(kAddrF + 10, 1);
    block({1, 0, 1});
    S(1) = 1;
    open_click_map("room");
    ASSERT_EQ(g_modes.game_mode, MODE_CLICK_MAP);
    EXPECT_TRUE(g_select.click_map_own_picture);
    EXPECT_FALSE(g_select.allows_window_buttons);
    // The second line belongs to the item that is not shown.
    ASSERT_EQ(g_select.count, 2);
    EXPECT_EQ(g_select.areas[1].x1, 200);
    EXPECT_EQ(g_select.areas[0].b, 300);
    EXPECT_EQ(g_select.areas[1].a, 200);
    // Only the object whose condition holds is blended onto the base.
    kit::clear_screen(0);
    draw_click_map();
    EXPECT_EQ(screen(6, 7), 0xFE0000u);
    EXPECT_EQ(screen(51, 7), 0x101010u);

    auto glow_after_leaving = [&](int area, int x, int y) {
        point(x, y);
        draw_click_map();
        point(700, 500);
        std::vector<int> glow;
        for (int f = 0; f < 17; ++f) {
            draw_click_map();
            glow.push_back(g_select.areas[static_cast<size_t>(area)].glow);
        }
        return glow;
    };
    const std::vector<int> marked = glow_after_leaving(0, 20, 20);
    EXPECT_EQ(marked.front(), 15);
    EXPECT_EQ(marked[14], 1);
    EXPECT_EQ(marked[15], 0);
    EXPECT_EQ(glow_after_leaving(1, 250, 20).front(), 0);
    // The hover picture is drawn from (A, B).
    point(20, 20);
    kit::clear_screen(0);
    draw_click_map();
    EXPECT_EQ(screen(20, 20), 0x00FF00u);

    // A decision draws the map once more before it closes.
    choice_click(BUTTON_LEFT);
    EXPECT_EQ(g_slots[0].pc, 100u);
    EXPECT_EQ(g_modes.game_mode, MODE_CLICK_MAP);
    draw_click_map();
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    end_transition();
    EXPECT_EQ(kit::live_textures(), 0);
    // The next transition starts from the map's picture with the chosen area marked, not from
    // whatever the screen shows by then.
    kit::clear_screen(0);
    start_transition(1);
    const auto old_picture = [](int x, int y) {
        const uint8_t* p = kit::texture_pixels(g_transition.old_texture) +
                           (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 4;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    };
    ASSERT_GE(g_transition.old_texture, 0);
    EXPECT_EQ(old_picture(20, 20), 0x00FF00u);
    EXPECT_EQ(old_picture(700, 500), 0x101010u);
    end_transition();
    EXPECT_EQ(kit::live_textures(), 0);

    // A map that "_MAP" does not hold is reported and does not open.
    errors_.clear();
    open_click_map("nope");
    EXPECT_EQ(g_modes.game_mode, MODE_SCRIPT);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "CMAP nopeがない");
}

TEST_F(SelectTest, HiddenItemsOfTypeThreeShowTheirDisabledPicture) {
    title({"#RULE_MAP_OLD", ":PICK", "TYPE,3", "10,10,N1,H1,D1,X1", "10,100,N1,H1,D1,X1",
           "10,200,N1,H1"},
          {{"N1", 0xFF0000FFu}, {"H1", 0xFF00FF00u}, {"D1", 0xFFFFFF00u}, {"X1", 0xFF808080u}});
    block({0, 1, 0});
    open_click_map("pick");
    ASSERT_EQ(g_select.count, 3);
    EXPECT_TRUE(g_select.allows_window_buttons);   // no base picture: over the scene
    point(20, 15);
    EXPECT_EQ(g_select.hovered, 0);
    point(20, 205);
    EXPECT_EQ(g_select.hovered, 0);
    point(20, 105);
    EXPECT_EQ(g_select.hovered, 2);
    // The frame draws the map over the scene.
    end_transition();
    compose_frame();
    EXPECT_EQ(screen(15, 15), 0x808080u);   // hidden: disabled
    EXPECT_EQ(screen(15, 105), 0x00FF00u);  // hovered
    EXPECT_EQ(screen(15, 205), 0x0000FFu);  // hidden without a disabled picture: normal
    // The decided area is the block's second item, the first one shown.
    S(22) = 3;
    choice_click(BUTTON_LEFT);
    EXPECT_EQ(g_slots[0].pc, 200u);
    int frames = 0;
    bool blinked = false;
    while (g_modes.game_mode == MODE_CLICK_MAP && frames < 100) {
        kit::clear_screen(0);
        draw_click_map();
        blinked = blinked || screen(15, 105) == 0;
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_TRUE(blinked);
}

}  // namespace
}  // namespace vela::test
