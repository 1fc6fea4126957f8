// The layer model: name forms, the background, arranged and free sprites, overlays, objects,
// the restore after a load, and the shake and zoom registers.
#include <gtest/gtest.h>

#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "resources/resources_test_util.h"
#include "devtools/debug.h"
#include "script/script.h"

namespace vela::test {
namespace {

class GraphTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        put("vl_scr.vla", engine_archive("VLN0", {{"MAIN", compiled_script({"m"}, 1), 0}}, 12));
        picture("BG1", 800, 600, 0xFF102030u);
        picture("BODY_A", 100, 400, 0xFFFF0000u);
        picture("BODY_B", 120, 300, 0xFF00FF00u);
        picture("FACE_1", 20, 20, 0xFF0000FFu);
        picture("MOUTH", 10, 4, 0xFFFFFFFFu);
        picture("ROOM", 800, 600, 0xFF404040u);
        picture("LAMP", 50, 50, 0x80FFFF00u);
        g_def.sprite_anchor_mode = 0;
        reset_sprite_position_registers();
        set_error_sink(
            [](const std::string& m, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(m); },
            &errors_);
    }
    void TearDown() override {
        set_error_sink(nullptr, nullptr);
        TitleTest::TearDown();
    }
    void picture(const std::string& name, int w, int h, uint32_t bgra) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            for (int k = 0; k < 4; ++k) px[i + static_cast<size_t>(k)] = static_cast<uint8_t>(bgra >> (8 * k));
        std::filesystem::create_directories(at("vl_pg"));
        std::string error;
        ASSERT_TRUE(kit::write_png_file(at("vl_pg/" + name + ".png").string(), px.data(), w, h, &error));
    }
    void open() { ASSERT_FALSE(open_archives()); }
    static uint32_t texel(int texture, int x, int y) {
        int w = 0, h = 0;
        if (!kit::texture_size(texture, &w, &h)) return 0;
        const uint8_t* p = kit::texture_pixels(texture) + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    static uint32_t screen(int x, int y) {
        const uint8_t* p = kit::back_buffer() + (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 4;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    const SpriteSlot& slot(int i) const { return g_graph.sprites[static_cast<size_t>(i)]; }

    std::vector<std::string> errors_;
};

TEST_F(GraphTest, BackgroundNameForms) {
    open();
    set_background("bg1", -1);
    const int bg_texture = g_graph.background.texture;
    ASSERT_GE(bg_texture, 0);
    EXPECT_EQ(texel(bg_texture, 5, 5), 0xFF102030u);
    // The empty name changes nothing on screen but forgets the name.
    set_background("", -1);
    EXPECT_EQ(g_graph.background.name, "");
    EXPECT_EQ(g_graph.background.texture, bg_texture);
    // A colour fill: R, G, B digits times 16, always opaque.
    set_background("s0f8", -1);
    EXPECT_EQ(texel(g_graph.background.texture, 0, 0), 0xFF00F080u);
    // A character that is not a hexadecimal digit gives 255.
    set_background("SZ00", -1);
    EXPECT_EQ(texel(g_graph.background.texture, 0, 0), 0xFFFF0000u);
    // A missing picture: reported, nothing drawn.
    errors_.clear();
    set_background("NOPE", -1);
    EXPECT_EQ(g_graph.background.texture, -1);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "GRA:NOPE" + kit::utf8_to_sjis(" がない"));
}

TEST_F(GraphTest, BackgroundSetWithParts) {
    open();
    g_file.background_set_lines = {"#ROOM_NIGHT", "ROOM", "LAMP,10,20", "MOUTH", "#ROOM_BAD",
                                   "ROOM", "NOPE,1,1", "#ROOM_OFFSET", "ROOM,5,5"};
    set_background("#room_night", -1);
    const BackgroundLayer& b = g_graph.background;
    ASSERT_EQ(b.part_count, 2);
    const TextureCacheEntry& lamp = g_images.background_parts[static_cast<size_t>(b.part[0])];
    EXPECT_EQ(lamp.name, "LAMP");
    EXPECT_EQ(lamp.x, 10);
    EXPECT_EQ(lamp.y, 20);
    EXPECT_EQ(texel(b.texture, 0, 0), 0xFF404040u);
    // A part that cannot be loaded stops the operation with its name.
    errors_.clear();
    set_background("#ROOM_BAD", -1);
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back(), "GRA:NOPE" + kit::utf8_to_sjis(" がない"));
    // The first line of a background set is a whole name: offsets make it unloadable.
    set_background("#ROOM_OFFSET", -1);
    EXPECT_EQ(g_graph.background.texture, -1);
    // A set that does not exist.
    errors_.clear();
    set_background("#NONE", -1);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "GRA:#NONE" + kit::utf8_to_sjis(" がない"));
}

TEST_F(GraphTest, ArrangedLayoutPointsAndKeptSlots) {
    open();
    g_def.screen_width = 800;
    set_sprites({"body_a", "body_b"}, -1);
    EXPECT_EQ(g_graph.sprite_count, 2);
    EXPECT_EQ(slot(0).left_x, S(70 + 1) - 50);
    EXPECT_EQ(slot(1).left_x, S(70 + 2) - 60);
    // Feet on the bottom edge (anchor mode 0), the reference y is not added for plain names.
    S(55 + 1) = 33;
    set_sprites({"body_a", "body_b", "BODY_A"}, -1);
    EXPECT_EQ(slot(0).left_x, S(70 + 3) - 50);   // T(3) + 0
    EXPECT_EQ(slot(2).left_x, S(70 + 5) - 50);   // T(3) + 2
    EXPECT_EQ(slot(0).top_y, 600 - 400);
    // "-" keeps the slot's name and resets its position, alpha and offsets.
    S(96) = 5;
    S(101) = 7 * 256;
    S(171) = 128;
    set_sprites({"-", "-"}, -1);
    EXPECT_EQ(slot(1).name, "body_b");
    EXPECT_EQ(slot(1).part_count, 1);
    EXPECT_EQ(slot(1).left_x, S(70 + 2) - 60);
    EXPECT_EQ(S(96), 128 * 256);
    EXPECT_EQ(S(101), 0);
    // An empty name hides the slot.
    set_sprites({"", "BODY_B"}, -1);
    EXPECT_EQ(slot(0).part_count, 0);
    // SET_SPR table 0 for three sprites writes S73-S75; 32767 leaves a register.
    S(74) = 999;
    set_sprite_layout(0, {100, 32767, 300});
    EXPECT_EQ(S(73), 100);
    EXPECT_EQ(S(74), 999);
    EXPECT_EQ(S(75), 300);
}

TEST_F(GraphTest, SpriteSetBodyAndParts) {
    open();
    g_def.sprite_anchor_mode = 1;
    g_file.sprite_set_lines = {"#AKA1", "BODY_A,4,6", "FACE_1,40,30", "MOUTH,45,60", "#END"};
    set_sprites({"#aka1@HEART"}, -1);
    const SpriteSlot& s = slot(0);
    ASSERT_EQ(s.part_count, 3);
    EXPECT_EQ(s.name, "#aka1@HEART");
    EXPECT_EQ(s.left_x, S(70) + 4 - 50);
    EXPECT_EQ(s.top_y, S(55) + 0 + 6);
    const TextureCacheEntry& face = g_images.parts[static_cast<size_t>(s.part[1])];
    EXPECT_EQ(face.name, "FACE_1");
    EXPECT_EQ(face.x, 40);
    EXPECT_EQ(face.y, 30);
    EXPECT_EQ(g_images.parts[static_cast<size_t>(s.part[2])].name, "MOUTH");
}

TEST_F(GraphTest, FreeSpritesOverlayAndObjects) {
    open();
    place_free_sprite(20, "body_b", 300, 40);
    EXPECT_EQ(g_graph.sprite_count, -1);
    EXPECT_EQ(S(90), 300);
    EXPECT_EQ(S(75), 40);
    EXPECT_EQ(slot(20).left_x, 300 - 60);
    EXPECT_EQ(slot(20).top_y, 40 + 600 - 300);
    reposition_sprite(20, 400, 0, 0);
    EXPECT_EQ(slot(20).centre_x, 400);
    remove_free_sprite(20);
    EXPECT_EQ(slot(20).part[0], -1);
    // S00F8: a blue fill with alpha 128.
    set_overlay("S00F8", -1);
    EXPECT_EQ(texel(g_graph.overlay.texture, 3, 3), 0x800000F0u);
    set_overlay("OFF", -1);
    EXPECT_EQ(g_graph.overlay.texture, -1);
    // A missing overlay picture leaves the overlay as it was.
    set_overlay("LAMP", -1);
    const int lamp = g_graph.overlay.texture;
    set_overlay("NOPE", -1);
    EXPECT_EQ(g_graph.overlay.texture, lamp);
    EXPECT_EQ(g_graph.overlay.name, "LAMP");
    set_object(3, "lamp", 10, 20, 0);
    EXPECT_EQ(S(224), 2);
    EXPECT_EQ(S(225), 10);
    EXPECT_EQ(S(226), 20);
    EXPECT_EQ(S(227), 255);
    EXPECT_GE(g_graph.objects[3].texture, 0);
    set_object(32, "lamp", 0, 0, 0);   // out of range: ignored
    delete_object(255);
    EXPECT_EQ(S(224), 0);
    EXPECT_EQ(g_graph.objects[3].texture, -1);
}

TEST_F(GraphTest, ZOrderTable) {
    const std::vector<std::vector<int>> count4 = {{0, 3, 1, 2}, {0, 3, 2, 1}, {0, 3, 1, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}};
    for (int pattern = 0; pattern < 5; ++pattern)
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(sprite_draw_slot(4, pattern, n), count4[static_cast<size_t>(pattern)][static_cast<size_t>(n)]);
    EXPECT_EQ(sprite_draw_slot(2, 1, 0), 1);   // S50 = 1: slot 1 behind slot 0
    EXPECT_EQ(sprite_draw_slot(5, 0, 4), 2);
    EXPECT_EQ(sprite_draw_slot(5, 7, 3), 3);   // 5 and more: slot order
}

TEST_F(GraphTest, RestoreFromSave) {
    open();
    set_background("BG1", -1);
    set_sprites({"BODY_A", "BODY_B"}, -1);
    S(101) = 12 * 256;   // an offset that the save keeps
    set_object(1, "LAMP", 5, 6, 0);
    set_overlay("S0008", -1);
    // A load replaces every texture: forget them as a fresh engine would.
    kit::release_all_textures();
    g_graph.background.texture = -1;
    g_graph.objects[1].texture = -1;
    g_graph.overlay.texture = -1;
    empty_image_caches();
    restore_screen_from_save();
    EXPECT_GE(g_graph.background.texture, 0);
    EXPECT_EQ(slot(1).part_count, 1);
    EXPECT_EQ(S(101), 12 * 256);
    EXPECT_GE(g_graph.objects[1].texture, 0);
    EXPECT_GE(g_graph.overlay.texture, 0);
    EXPECT_EQ(g_transition.kind, 15);
    end_transition();
    // Free mode: back at the anchors, with alpha and zoom at their start values.
    place_free_sprite(7, "BODY_A", 200, 10);
    set_free_sprite_alpha(7, 40);
    set_free_sprite_zoom(7, 150);
    restore_screen_from_save();
    EXPECT_EQ(slot(7).left_x, 200 - 50);
    EXPECT_EQ(slot(7).free_alpha, 255);
    EXPECT_EQ(slot(7).free_zoom, 0);
    end_transition();
}

TEST_F(GraphTest, FreeSpritesKeepTheirOwnPictures) {
    open();
    const auto colour = [](int i) { return 0x100000u * static_cast<uint32_t>(i + 1) + 0x40u; };
    for (int i = 0; i < 11; ++i) picture("F" + std::to_string(i), 20, 20, 0xFF000000u | colour(i));
    set_background("BG1", -1);
    // y = -300: the body's top at -300 + 600 - 20.
    const auto place = [](int slot, int body) {
        place_free_sprite(slot, "F" + std::to_string(body), 30 + 60 * slot, -300);
    };
    const auto shows = [&](int slot) { return screen(30 + 60 * slot, 290); };
    place(0, 0);
    compose_frame();
    // Four more in one frame: later requests to the body cache do not take slot 0's picture.
    for (int i = 1; i <= 4; ++i) place(i, i);
    compose_frame();
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(shows(i), colour(i)) << i;
    // Eleven, then a rebuild that places them all again in one go.
    for (int i = 5; i < 11; ++i) place(i, i);
    rebuild_textures(true);
    compose_frame();
    for (int i = 0; i < 11; ++i) EXPECT_EQ(shows(i), colour(i)) << i;
    reset_sprite_slots();
}

TEST_F(GraphTest, BackgroundSequencesZoomOffAndRebuilds) {
    open();
    // A sequence frame (the loader reads pictures by their content).
    picture("SEQ1", 800, 600, 0xFF00FF00u);
    std::filesystem::create_directories(at("vl_jpg"));
    std::filesystem::rename(at("vl_pg/SEQ1.png"), at("vl_jpg/SEQ1.JPG"));
    set_background("ROOM", -1);
    start_sequence_background("SEQ", 1);
    ASSERT_EQ(S(150), BG_SEQUENCE);
    compose_frame();
    EXPECT_EQ(screen(10, 10), 0x00FF00u);
    // A rebuild keeps the room under the sequence: when the sequence stops, the room shows.
    rebuild_textures(true);
    EXPECT_EQ(S(150), BG_SEQUENCE);
    start_sequence_background("", 1);
    compose_frame();
    EXPECT_EQ(screen(10, 10), 0x404040u);
    // A background set over a running sequence forgets it: no rebuild brings it back.
    start_sequence_background("SEQ", 1);
    set_background("BG1", -1);
    EXPECT_TRUE(g_graph.background.sequence_name.empty());
    rebuild_textures(true);
    compose_frame();
    EXPECT_EQ(S(150), BG_PLAIN);
    EXPECT_EQ(screen(10, 10), 0x102030u);
    // A zoom switched off before it began leaves the plain background, not a blank one.
    zoom_background(150, 0, 400, 300);
    zoom_background(0, 0, 0, 0);
    compose_frame();
    EXPECT_EQ(screen(10, 10), 0x102030u);
}

TEST_F(GraphTest, BackgroundBaseIsToldByMoreThanItsHandle) {
    open();
    set_background("BG1", -1);
    const int stale = g_graph.background.base_image;
    load_pixel_image("");   // empties the picture cache: BG1's picture is released
    // Reuse the released row until its generation comes round to the stale handle, then once
    // round more but one, so that the next picture made gets exactly the stale handle.
    int cycles = 0;
    for (; cycles < 5000; ++cycles) {
        const int p = kit::make_pixel_image(1, 1);
        kit::delete_pixel_image(p);
        if (p == stale) break;
    }
    ASSERT_LT(cycles, 5000);
    for (int i = 0; i < 4095; ++i) kit::delete_pixel_image(kit::make_pixel_image(1, 1));
    set_background("ROOM", -1);
    ASSERT_EQ(g_graph.background.base_image, stale);   // the new picture has the old handle
    EXPECT_EQ(texel(g_graph.background.texture, 5, 5) & 0xFFFFFFu, 0x404040u);
}

TEST_F(GraphTest, ShakeOffsetsDecay) {
    start_shake(1, 10, 80, 8);
    std::vector<int> xs;
    for (int f = 0; f < 30 && g_graph.shake_type != 0; ++f) {
        update_shake();
        xs.push_back(g_graph.sx);
    }
    ASSERT_EQ(xs.size(), 24u);
    const std::vector<int> expected = {10, 10, 10, -8, -8, -8, 7, 7, 7, -6, -6, -6,
                                       5,  5,  5,  -3, -3, -3, 2, 2, 2, -1, -1, -1};
    EXPECT_EQ(xs, expected);
    EXPECT_EQ(g_script.movie_playing, 0);
}

TEST_F(GraphTest, SlidesRunTheirFramesAndEndAtTheTarget) {
    open();
    set_sprites({"BODY_A"}, -1);
    const int32_t start = kit::millis();
    move_sprite(0, 0, 160, -100, 0);   // IN_SPR: 10 frames from (-100, 0), fading in
    EXPECT_NEAR(kit::millis() - start, 10 * 1000 / 60, 2);
    EXPECT_EQ(S(95), 255 * 256);
    EXPECT_EQ(S(100), 0);
    move_sprite(2, 0, 10, 30, 5);      // MOV_SPR below 16 ms: at once
    EXPECT_EQ(S(100), 30 * 256);
    EXPECT_EQ(S(105), 5 * 256);
    move_sprite(1, 0, 32, 0, 0);       // OUT_SPR: ends transparent
    EXPECT_EQ(S(95), 0);
    set_object(0, "LAMP", 10, 10, 0);
    S(203) = 99;
    move_object(1, 0, 10, 50, 60, 0);  // OBJ_OUT below 16 ms: moved, alpha unchanged
    EXPECT_EQ(S(201), 50);
    EXPECT_EQ(S(202), 60);
    EXPECT_EQ(S(203), 99);
    move_object(0, 0, 64, 0, 0, 0);    // OBJ_IN: from (0, 0) to where it stands, opaque at the end
    EXPECT_EQ(S(201), 50);
    EXPECT_EQ(S(203), 255);
}

TEST_F(GraphTest, ZoomRegisters) {
    // A zoom with a duration while the background is plain only changes the registers.
    zoom_background(2000, 0, 100, 50);
    EXPECT_EQ(S(150), BG_ZOOM_REQUESTED);
    EXPECT_EQ(S(151), 2000 * 256);
    EXPECT_EQ(S(153), 100 * 256);
    open();
    set_background("BG1", -1);
    EXPECT_EQ(S(150), BG_ZOOM_ACTIVE);
    EXPECT_GE(g_graph.background.zoom_texture, 0);
    EXPECT_EQ(S(155), 800);
    zoom_background(1000, 160, 400, 300);
    EXPECT_EQ(S(152), 10);
    for (int i = 0; i < 10; ++i) advance_background_zoom();
    EXPECT_EQ(S(152), 0);
    EXPECT_EQ(S(153), 400 * 256);
    EXPECT_EQ(S(154), 300 * 256);
    zoom_background(0, 0, 0, 0);
    EXPECT_EQ(S(150), BG_ZOOM_OFF);
    set_background("BG1", -1);
    EXPECT_EQ(S(150), 0);
    EXPECT_EQ(g_graph.background.zoom_texture, -1);
}

}  // namespace
}  // namespace vela::test
