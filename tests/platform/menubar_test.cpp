/*
 * Tests the menu bar helpers in kit::detail: title layout and hit testing by x, presses that
 * choose items or open a child list, drop-down placement, rendering into a B,G,R,A buffer, and the
 * cached picture's generation counter. The fixture resets the menu bar's UI state (open list,
 * hover) around every test, so no state carries from one test to the next. Its six items make four
 * titles, and the fourth is the parent of two children, one of them disabled. menu_bar_press
 * writes each item's chosen flag, and chosen() reads it back by caption.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/kit.h"
#include "platform/menubar.h"

namespace {

using namespace kit::detail;

// Window width handed to presses and drop-down layout; the narrow-window test below uses a much
// smaller one.
constexpr int kWindowW = 640;

// Caption and parent both go through kit::utf8_to_sjis, so the comparison in chosen() and the
// parent lookup in layout use the same form; an empty parent makes the item a top-level title.
MenuItem item(const char* utf8, const char* parent_utf8 = "", bool enabled = true) {
    MenuItem m;
    m.caption = kit::utf8_to_sjis(utf8);
    m.parent = kit::utf8_to_sjis(parent_utf8);
    m.enabled = enabled;
    return m;
}

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before the items are filled. Order matters to every test: indices 0..3 become
        // titles 0..3, 4 and 5 are children of index 3, and indices 1 and 5 are disabled.
        menu_bar_reset_ui();
        items = {item("ゲーム終了"), item("セーブ", "", false), item("ロード"),
                 item("終了"), item("回想終了", "終了"), item("無効", "終了", false)};
    }
    // Resetting again keeps a list left open by a failed assertion out of the next test.
    void TearDown() override { menu_bar_reset_ui(); }

    // Presses aim at the centre so they land inside a title whatever its exact edges.
    static int centre_x(const MenuBarEntry& e) { return e.x + e.w / 2; }
    static int centre_y(const MenuBarEntry& e) { return e.y + e.h / 2; }
    // The first item whose caption matches decides; an unknown caption reads as not chosen rather
    // than failing.
    bool chosen(const char* utf8) const {
        for (const auto& m : items)
            if (m.caption == kit::utf8_to_sjis(utf8)) return m.chosen;
        return false;
    }

    // Passed by reference to menu_bar_press, which sets chosen on the item it picks.
    std::vector<MenuItem> items;
};

TEST_F(MenuBar, TitlesLieLeftToRightAndHitTestByX) {
    // An empty item list needs no bar, so its height is 0.
    EXPECT_EQ(menu_bar_height_for({}), 0);
    EXPECT_EQ(menu_bar_height_for(items), kMenuBarHeight);
    const auto titles = menu_bar_layout(items);
    ASSERT_EQ(titles.size(), 4u);   // children stay in their parent's list
    EXPECT_TRUE(titles[3].has_children);
    EXPECT_FALSE(titles[0].has_children);
    for (size_t i = 0; i < titles.size(); ++i) {
        // Each title is wider than 14 pixels, so the width cannot be a bare margin with the text
        // left out.
        EXPECT_GT(titles[i].w, 2 * 7) << "text gives the title its width";
        if (i > 0) {
            EXPECT_EQ(titles[i].x, titles[i - 1].x + titles[i - 1].w);
        }
        // The centre, the left edge and the right-most pixel all hit title i, so each title's
        // range is [x, x + w).
        EXPECT_EQ(menu_bar_hit(items, centre_x(titles[i])), static_cast<int>(i));
        EXPECT_EQ(menu_bar_hit(items, titles[i].x), static_cast<int>(i));
        EXPECT_EQ(menu_bar_hit(items, titles[i].x + titles[i].w - 1), static_cast<int>(i));
    }
    // x = 0 hits nothing, so the first title does not start at the window's left edge.
    EXPECT_EQ(menu_bar_hit(items, 0), -1);
    EXPECT_EQ(menu_bar_hit(items, titles.back().x + titles.back().w), -1);

    // A child whose parent is not an item still gets a title.
    std::vector<MenuItem> orphan = {item("子", "親")};
    // A parent caption that matches no item still yields one title, with no MenuItem behind it
    // (item -1) and its caption taken from the child's parent string.
    const auto t = menu_bar_layout(orphan);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].caption, kit::utf8_to_sjis("親"));
    EXPECT_EQ(t[0].item, -1);
    EXPECT_TRUE(t[0].has_children);
}

TEST_F(MenuBar, PressChoosesOnlyEnabledItems) {
    const auto titles = menu_bar_layout(items);
    // An enabled leaf title is chosen by a press on it; the press is the menu's.
    EXPECT_TRUE(menu_bar_press(items, centre_x(titles[0]), 5, kWindowW));
    // y = 5 lies inside the bar; a true return means the press stays with the menu.
    EXPECT_TRUE(chosen("ゲーム終了"));
    // A disabled one is not chosen, and the press still does not reach the picture.
    EXPECT_TRUE(menu_bar_press(items, centre_x(titles[1]), 5, kWindowW));
    EXPECT_FALSE(chosen("セーブ"));
    // Below the bar with no list open: the picture's press.
    EXPECT_FALSE(menu_bar_press(items, 100, kMenuBarHeight + 10, kWindowW));
    EXPECT_FALSE(chosen("ロード"));

    // A parent opens its list; a child is chosen from it, a disabled child is not.
    EXPECT_TRUE(menu_bar_press(items, centre_x(titles[3]), 5, kWindowW));
    EXPECT_FALSE(chosen("終了"));
    // open holds the title index of the list being shown.
    ASSERT_EQ(menu_bar_ui().open, 3);
    const auto lines = menu_drop_down_layout(items, 3, kWindowW);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GE(lines[0].y, kMenuBarHeight);
    // A press on the disabled line is still consumed (true) but chooses nothing and leaves the
    // list open.
    EXPECT_TRUE(menu_bar_press(items, centre_x(lines[1]), centre_y(lines[1]), kWindowW));
    EXPECT_FALSE(chosen("無効"));
    EXPECT_TRUE(menu_bar_open()) << "a disabled line keeps the list open";
    EXPECT_TRUE(menu_bar_press(items, centre_x(lines[0]), centre_y(lines[0]), kWindowW));
    EXPECT_TRUE(chosen("回想終了"));
    EXPECT_FALSE(menu_bar_open());

    // A press on the picture while a list is open only closes the list.
    menu_bar_press(items, centre_x(titles[3]), 5, kWindowW);
    // The return of the press just before is ignored; it only reopens list 3 for the next check.
    ASSERT_TRUE(menu_bar_open());
    // (600, 400) lies below the bar and outside the list: consumed, and it closes the list.
    EXPECT_TRUE(menu_bar_press(items, 600, 400, kWindowW));
    EXPECT_FALSE(menu_bar_open());

    // A disabled parent does not open.
    items[3].enabled = false;
    // The titles from the earlier layout are still used after items[3] is disabled.
    EXPECT_TRUE(menu_bar_press(items, centre_x(titles[3]), 5, kWindowW));
    EXPECT_FALSE(menu_bar_open());
}

TEST_F(MenuBar, ListStaysInsideANarrowWindow) {
    // narrow is only 40 pixels past the start of title 3, so a list placed at that title would run
    // off the right.
    const auto titles = menu_bar_layout(items);
    const int narrow = titles[3].x + 40;
    const auto lines = menu_drop_down_layout(items, 3, narrow);
    ASSERT_FALSE(lines.empty());
    // The list is moved so its right edge stays at least one pixel inside the window and its left
    // edge stays at 0 or more.
    EXPECT_LE(lines[0].x + lines[0].w + 1, narrow);
    EXPECT_GE(lines[0].x, 0);
}

// Darkest grey level (0-255) of a rectangle of a B,G,R,A buffer.
int darkest(const std::vector<uint8_t>& px, int stride, int x, int y, int w, int h) {
    // Averages B, G and R of each pixel and keeps the lowest; alpha is ignored and stride is in
    // bytes. A pixel (30, 60, 90) counts as 60.
    int d = 255;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            const uint8_t* p = &px[static_cast<size_t>(yy) * stride + xx * 4];
            d = std::min(d, (p[0] + p[1] + p[2]) / 3);
        }
    return d;
}

TEST_F(MenuBar, RasterShowsTextWhereTitlesStand) {
    ASSERT_TRUE(ui_font_available()) << "a Japanese Gothic face must be installed";
    const int w = 400, h = menu_bar_height_for(items);
    // The buffer starts all zero, so the alpha check below shows the render itself writes alpha
    // 255 on every pixel.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
    menu_bar_render(items, MenuBarUi{}, px.data(), w, w * 4);
    const auto titles = menu_bar_layout(items);
    // The right-most 20 columns, leaving out the bottom row, are taken as plain background for the
    // comparisons below.
    const int bg = darkest(px, w * 4, w - 20, 0, 20, h - 1);
    EXPECT_GE(bg, 200) << "a light bar where no title stands";
    EXPECT_LE(darkest(px, w * 4, titles[0].x, 0, titles[0].w, h), 60) << "black text";
    const int disabled = darkest(px, w * 4, titles[1].x, 0, titles[1].w, h);
    EXPECT_GT(disabled, 60) << "greyed text";
    // Greyed text must sit between the black text and the background, at least 40 levels darker
    // than the background.
    EXPECT_LT(disabled, bg - 40);
    for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ(px[i + 3], 255);

    // The hovered title gets a highlight.
    std::vector<uint8_t> hover(px.size());
    // With ui.hover = 2, a pixel two rows down and two columns into title 2 must differ from the
    // plain render in B, G or R.
    MenuBarUi ui;
    ui.hover = 2;
    menu_bar_render(items, ui, hover.data(), w, w * 4);
    // Byte offset of pixel (titles[2].x + 2, 2): (2 * w + x) * 4; the comparison below takes its
    // first three bytes.
    const size_t corner = (static_cast<size_t>(2) * w + titles[2].x + 2) * 4;
    EXPECT_NE(std::vector<uint8_t>(hover.begin() + corner, hover.begin() + corner + 3),
              std::vector<uint8_t>(px.begin() + corner, px.begin() + corner + 3));

    // The open list shows its lines' text.
    ui = MenuBarUi{};
    // Only the open index is set; the rect call reports the list's size, and the buffer is sized
    // exactly to it.
    ui.open = 3;
    int lx, ly, lw, lh;
    ASSERT_TRUE(menu_drop_down_rect(items, ui, kWindowW, &lx, &ly, &lw, &lh));
    std::vector<uint8_t> list(static_cast<size_t>(lw) * lh * 4, 0);
    menu_drop_down_render(items, ui, kWindowW, list.data(), lw * 4);
    // The region starts 2 pixels in and 3 down and is one line high, so it holds the first line's
    // text.
    EXPECT_LE(darkest(list, lw * 4, 2, 3, lw - 4, kMenuLineHeight), 60);
}

TEST_F(MenuBar, PictureIsRedrawnOnlyWhenSomethingChanged) {
    // Asking twice with nothing changed gives the same generation, so the picture was not redrawn.
    const uint64_t first = menu_bar_picture(items, 320).generation;
    EXPECT_EQ(menu_bar_picture(items, 320).generation, first);
    items[2].enabled = false;
    const uint64_t second = menu_bar_picture(items, 320).generation;
    EXPECT_NE(second, first);
    // y = 4 lies in the bar over title 0, so the motion changes the hover state, and that alone
    // gives a new generation.
    menu_bar_motion(items, centre_x(menu_bar_layout(items)[0]), 4, 320);
    const uint64_t third = menu_bar_picture(items, 320).generation;
    EXPECT_NE(third, second);
    EXPECT_EQ(menu_bar_picture(items, 320).generation, third);
    // The picture's height is the bar's height.
    EXPECT_EQ(menu_bar_picture(items, 320).h, kMenuBarHeight);
}

}  // namespace
