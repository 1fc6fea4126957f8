// The message window: its fade, styles and generated pictures, the face and the text shift, the
// click-wait mark and the quick buttons.
#include <gtest/gtest.h>

#include "core/gamemain.h"
#include "present/text_font.h"

#include <string>
#include <vector>

#include "devtools/debug.h"
#include "present/makescr.h"
#include "present/text.h"
#include "present/win.h"
#include "resources/resources_test_util.h"

namespace vela::test {
namespace {

class WinTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        put("vl_scr.vla", engine_archive("VLN0", {{"MAIN", compiled_script({"m"}, 1), 0}}, 12));
        collect_errors(&errors_);
    }
    void TearDown() override {
        set_error_sink(nullptr, nullptr);
        reset_window_state();
        TitleTest::TearDown();
    }
    // A PNG picture of one colour (0xAARRGGBB) in "vl_pg".
    void picture(const std::string& name, int w, int h, uint32_t argb) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            for (size_t k = 0; k < 4; ++k) px[i + k] = static_cast<uint8_t>(argb >> (8 * k));
        std::filesystem::create_directories(at("vl_pg"));
        std::string error;
        ASSERT_TRUE(kit::write_png_file(at("vl_pg/" + name + ".png").string(), px.data(), w, h,
                                        &error));
    }
    void open() { ASSERT_FALSE(open_archives()); }
    // A texture of one colour, made in memory.
    static UiPicture solid(int w, int h, uint32_t argb) {
        const int image = kit::make_pixel_image(w, h);
        kit::fill_pixel_image(image, argb);
        return UiPicture{image, kit::make_texture(image), w, h};
    }
    static uint32_t screen(int x, int y) {
        const uint8_t* p = kit::back_buffer() + (static_cast<size_t>(y) * 800 + x) * 4;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    static uint32_t pixel(int image, int x, int y) {
        int w = 0, h = 0;
        kit::pixel_image_size(image, &w, &h);
        const uint8_t* p = kit::pixel_image_pixels(image) + (static_cast<size_t>(y) * w + x) * 4;
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    std::vector<std::string> errors_;
};

TEST_F(WinTest, OpenAndCloseFadeOverFramesOfSixtyMilliseconds) {
    S(14) = 1;
    close_window(1000);
    EXPECT_EQ(S(14), 0);
    int frames = 0;
    while (window_animating() && frames < 100) {
        step_window_fade();
        ++frames;
    }
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(g_compose.window_fade, 0);
    // Closing a closed window does nothing.
    close_window(1000);
    EXPECT_FALSE(window_animating());

    // Fewer than two frames: shown at once.
    open_window(60);
    EXPECT_EQ(S(14), 1);
    EXPECT_FALSE(window_animating());
    EXPECT_EQ(g_compose.window_fade, 65535);

    // An opening fade marks the window shown only at its end.
    close_window(0);
    open_window(500);
    for (int f = 0; f < 7; ++f) step_window_fade();
    EXPECT_EQ(S(14), 0);
    EXPECT_TRUE(window_animating());
    step_window_fade();
    EXPECT_EQ(S(14), 1);

    // A window shown by TW_SET alone fades out from fully shown.
    close_window(0);
    S(14) = 1;
    close_window(1000);
    step_window_fade();
    EXPECT_EQ(g_compose.window_fade, 65535 - 65535 / 16);

    // Skip mode shows and hides at once.
    g_compose.window_fade_count = 0;
    g_text.skip_mode = true;
    S(14) = 1;
    close_window(1000);
    EXPECT_FALSE(window_animating());
    EXPECT_EQ(S(14), 0);
}

TEST_F(WinTest, GeneratedPicturesAndStyles) {
    picture("WIN_X", 300, 120, 0xFF112233u);
    open();
    g_def.normal = WindowGeometry{24, 30, 20, 3, 640, 160, 80, 420, 600, 130, 20, 12};
    g_def.full = WindowGeometry{28, 34, 25, 12, 0, 0, 0, 0, 760, 520, 16, 40};
    g_def.name_plate_dx = 5;
    g_def.name_plate_dy = -30;
    reload_window_parts();
    // No interface pictures in the title: the generated plate and choice frame.
    const UiPicture& parts = g_window.ui[UI_WIN_PARTS];
    ASSERT_EQ(parts.width, 48);
    EXPECT_EQ(pixel(parts.image, 20, 20), 0x80404040u);
    const UiPicture& frame = g_window.ui[UI_SEL];
    EXPECT_EQ(frame.width, 500);
    EXPECT_EQ(frame.height, 40);
    EXPECT_EQ(pixel(frame.image, 250, 20), 0x80404040u);
    EXPECT_EQ(g_window.ui[UI_SEL2].texture, -1);

    set_window_style(0);
    EXPECT_EQ(S(803), 0);
    EXPECT_EQ((std::vector<int>{S(184), S(185), S(186), S(188), S(190), S(192), S(194), S(195)}),
              (std::vector<int>{80, 420, 20, 600, 20, 24, 5, -30}));
    EXPECT_EQ(g_window.width, 640);   // no "sys_tw": the size of the definition
    set_window_style(1);
    EXPECT_EQ((std::vector<int>{S(184), S(185), S(186), S(188), S(190), S(192), S(194)}),
              (std::vector<int>{0, 0, 16, 760, 25, 28, 5}));
    // The grid from the text area when the definition asks for it.
    g_def.derive_text_grid = 1;
    set_normal_window_style();
    EXPECT_EQ(S(190), 600 / 24 - 1);
    EXPECT_EQ(S(191), (130 - 10) / 30);
    // CHG_TW: the registers it set, the pitches of style 0, the picture's size.
    S(184) = 10;
    S(188) = 280;
    set_custom_window("win_x");
    EXPECT_EQ(S(803), 2);
    EXPECT_EQ(S(184), 10);
    EXPECT_EQ(S(190), 280 / 24 - 1);
    EXPECT_EQ(g_window.width, 300);
    EXPECT_EQ(g_window.height, 120);
    EXPECT_GE(g_window.base.texture, 0);
    // Without the derived grid, the characters per line and lines stay as they were set.
    g_def.derive_text_grid = 0;
    S(190) = 15;
    S(191) = 2;
    set_custom_window("win_x");
    EXPECT_EQ(S(190), 15);
    EXPECT_EQ(S(191), 2);
    EXPECT_EQ(S(192), 24);

    // The CHG_TW picture and the speaker's name survive texture rebuilds (MEMCLR and JMP, a
    // restored device, a load that releases every texture).
    g_def.name_box_width = 100;
    g_def.name_box_height = 20;
    show_speaker_name("NAME", 0xFFFFFF);
    const auto base_colour = [] {
        int w = 0, h = 0;
        if (!kit::texture_size(g_window.base.texture, &w, &h)) return 0u;
        const uint8_t* p = kit::texture_pixels(g_window.base.texture);
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    };
    remake_window_textures();
    EXPECT_EQ(base_colour(), 0x112233u);
    rebuild_screen_after_load(true);
    EXPECT_EQ(S(803), 2);
    EXPECT_EQ(base_colour(), 0x112233u);
    int w = 0, h = 0;
    EXPECT_TRUE(kit::texture_size(g_font.name_texture, &w, &h));
    EXPECT_EQ(w, 100);
}

TEST_F(WinTest, FaceShiftsTheTextAndNarrowsTheLines) {
    picture("FACE_W", 200, 100, 0xFFFF0000u);
    open();
    g_def.face_flags = 1;
    g_def.normal.cell_width = 24;
    g_def.normal.text_area_width = 600;
    set_face("face_w", 0);
    EXPECT_EQ(g_window.face_count, 1);
    EXPECT_EQ(window_text_shift(), 200);
    EXPECT_EQ(S(190), 15);
    EXPECT_EQ(g_window.face_name, "FACE_W");
    set_face("", 0);
    EXPECT_EQ(window_text_shift(), 0);
    EXPECT_EQ(S(190), 24);
    // A face that cannot be loaded counts as none.
    set_face("face_w", 0);
    set_face("nope", 0);
    EXPECT_EQ(g_window.face_count, 0);
    EXPECT_EQ(S(190), 24);
    // Without the shift byte the lines keep their length.
    g_def.face_flags = 0;
    S(190) = 7;
    set_face("face_w", 0);
    EXPECT_EQ(window_text_shift(), 0);
    EXPECT_EQ(S(190), 7);
}

TEST_F(WinTest, FaceAlignments) {
    picture("FACE_A", 200, 100, 0xFF00FF00u);
    picture("MOUTH", 10, 10, 0xFF0000FFu);
    open();
    g_file.sprite_set_lines = {"#F1", "FACE_A,10,5", "MOUTH,3,4", "#END"};
    S(185) = 400;
    g_window.height = 150;
    g_def.face_dx = 20;
    g_def.face_dy = -10;
    struct Case {
        const char* name;
        int x_mode, y_mode;
        int x, y;
    } cases[] = {
        {"FACE_A", 0, 0, 20, 400 + 150 - 10 - 100},
        {"FACE_A", 1, 1, 20 - 100, 400 + 150 - 10},
        {"FACE_A", 2, 0, 20 - 200, 440},
        {"#F1", 0, 0, 30, 400 + 150 - 10 + 5 - 100},
        {"#F1", 1, 1, 30 - 100, 400 - 10 + 5 - 50},
        {"#F1", 2, 2, 30 - 200, 400 + 150 + 5 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x_mode) + std::to_string(c.y_mode));
        g_def.face_x_mode = c.x_mode;
        g_def.face_y_mode = c.y_mode;
        set_face(c.name, 0);
        EXPECT_EQ(g_window.face_x, c.x);
        EXPECT_EQ(g_window.face_y, c.y);
    }
    EXPECT_EQ(g_window.face_count, 2);
    EXPECT_EQ(g_window.part_dx, 3);
    EXPECT_EQ(g_window.part_dy, 4);
    // The face and its part are drawn where they stand.
    g_def.face_x_mode = 0;
    g_def.face_y_mode = 0;
    set_face("#F1", 0);
    kit::clear_screen(0);
    draw_window_face(255);
    EXPECT_EQ(screen(100, 500), 0x00FF00u);
    EXPECT_EQ(screen(35, 450), 0x0000FFu);
    EXPECT_EQ(screen(231, 500), 0u);
    // A set that the list does not hold is reported and shows no face.
    errors_.clear();
    set_face("#nope", 0);
    EXPECT_EQ(g_window.face_count, 0);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "GRA:#NOPE がない");
}

TEST_F(WinTest, ClickWaitCells) {
    // Four cells of 8 x 8 in distinct colours.
    const int strip = kit::make_pixel_image(32, 8);
    const uint32_t colours[4] = {0xFF100000u, 0xFF200000u, 0xFF300000u, 0xFF400000u};
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = kit::pixel_image_pixels(strip) + (y * 32 + c * 8 + x) * 4;
                for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(colours[c] >> (8 * k));
            }
    g_window.ui[UI_CLICK_WAIT] = UiPicture{strip, kit::make_texture(strip), 32, 8};
    g_window.style = 0;
    g_def.wait_mark_cells = 4;
    g_def.wait_mark_x = 100;
    g_def.wait_mark_y = 50;
    S(184) = 10;
    S(185) = 400;
    S(14) = 1;
    g_modes.wait_state = WAIT_PAGE;
    auto run = [](int frames) {
        std::vector<int> cells;
        for (int f = 0; f < frames; ++f) {
            draw_click_wait();
            cells.push_back(g_window.click_wait_cell);
        }
        return cells;
    };
    struct Case {
        int bounce, frames_per_cell;
        std::vector<int> cells;
    } cases[] = {
        {1, 1, {0, 1, 2, 3, 2, 1, 0, 1}},
        {0, 1, {0, 1, 2, 3, 0, 1}},
        {1, 2, {0, 0, 1, 1, 2, 2, 3, 3, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounce * 10 + c.frames_per_cell);
        g_def.wait_mark_bounce = c.bounce;
        g_def.wait_mark_frames = c.frames_per_cell;
        g_modes.wait_state = WAIT_NONE;
        draw_click_wait();   // not waiting: the mark starts again from its first cell
        EXPECT_EQ(g_window.click_wait_cell, -1);
        g_modes.wait_state = WAIT_PAGE;
        EXPECT_EQ(run(static_cast<int>(c.cells.size())), c.cells);
    }
    // The cell is drawn at the window position plus the mark's offset.
    g_def.wait_mark_bounce = 0;
    g_def.wait_mark_frames = 1;
    g_modes.wait_state = WAIT_NONE;
    draw_click_wait();
    g_modes.wait_state = WAIT_PAGE;
    run(2);
    kit::clear_screen(0);
    draw_click_wait();   // cell 2
    EXPECT_EQ(screen(110 + 3, 450 + 3), 0x300000u);
    EXPECT_EQ(screen(110 + 9, 450 + 3), 0u);
    // Typing, skipping or another screen hide it.
    g_text.text_typing = true;
    draw_click_wait();
    EXPECT_EQ(g_window.click_wait_cell, -1);
}

class QuickButtonTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        g_def.quick_buttons_absolute = 1;
        for (int b : {1, 2, 3}) {
            QuickButton& q = g_window.buttons[static_cast<size_t>(b - 1)];
            q.look[0] = solid(40, 20, 0xFF0000FFu);
            q.look[1] = solid(40, 20, 0xFF00FF00u);
            q.state = 0;
            g_def.quick_button_x[static_cast<size_t>(b - 1)] = 100 * b;
            g_def.quick_button_y[static_cast<size_t>(b - 1)] = 500;
        }
        S(14) = 1;
        S(1) = 1;
    }
    void point(int x, int y) {
        g_input.pointer_x = x;
        g_input.pointer_y = y;
        window_hover();
    }
};

TEST_F(QuickButtonTest, HideButtonAndHover) {
    point(210, 505);
    EXPECT_EQ(g_window.hovered_button, 2);
    // Skipping needs read text (or the rule that skips everything).
    point(110, 505);
    EXPECT_EQ(g_window.hovered_button, 0);
    S(809) = 1;
    point(110, 505);
    EXPECT_EQ(g_window.hovered_button, 1);
    S(20) = 1;
    point(110, 505);
    EXPECT_EQ(g_window.hovered_button, 0);
    S(20) = 0;

    point(210, 505);
    EXPECT_TRUE(window_buttons_press(BUTTON_LEFT));
    EXPECT_EQ(g_modes.overlay_screen, OVERLAY_WINDOW_HIDDEN);
    EXPECT_EQ(S(14), 0);
    EXPECT_TRUE(window_animating());
    EXPECT_TRUE(message_window_hidden());
    // Once hidden: no hover, no press, and the hide action does nothing more.
    point(210, 505);
    EXPECT_EQ(g_window.hovered_button, 0);
    EXPECT_FALSE(window_buttons_press(BUTTON_LEFT));
    while (window_animating()) step_window_fade();
    g_modes.overlay_screen = OVERLAY_NONE;
    quick_button_action(2);
    EXPECT_EQ(g_modes.overlay_screen, OVERLAY_NONE);
    EXPECT_FALSE(window_animating());
    // The click on the hidden window fades it back in.
    fade_window_in(500);
    EXPECT_TRUE(window_animating());
}

TEST_F(QuickButtonTest, HoverGrowthAndStates) {
    g_def.quick_button_fade_max = 30;
    point(310, 505);
    std::vector<int> growth;
    for (int f = 0; f < 4; ++f) {
        draw_window_buttons();
        growth.push_back(g_window.buttons[2].growth);
    }
    EXPECT_EQ(growth, (std::vector<int>{10, 20, 30, 30}));
    // Drawn at 130 % around its centre (320, 510) with its hovered picture.
    kit::clear_screen(0);
    draw_window_buttons();
    EXPECT_EQ(screen(295, 510), 0x00FF00u);
    EXPECT_EQ(screen(293, 510), 0u);
    point(0, 0);
    growth.clear();
    for (int f = 0; f < 3; ++f) {
        draw_window_buttons();
        growth.push_back(g_window.buttons[2].growth);
    }
    EXPECT_EQ(growth, (std::vector<int>{25, 20, 15}));
    // Skip and auto mode show buttons 1 and 4 pressed.
    g_text.skip_mode = true;
    draw_window_buttons();
    EXPECT_EQ(g_window.buttons[0].state, 2);
    EXPECT_EQ(g_window.buttons[1].state, 0);
}

}  // namespace
}  // namespace vela::test
