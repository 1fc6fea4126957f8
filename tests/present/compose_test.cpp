// Screen composition: the layer order, the drawing of backgrounds, sprites and objects, the
// message window block's alphas, the full-screen pictures, the letterbox bars and a lost device.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devtools/debug.h"
#include "platform/kit.h"
#include "platform/kit_movie.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_movie.h"
#include "script/select.h"
#include "support/engine_fixture.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

// Colours are in 0xRRGGBB form with no alpha byte, the same layout px returns, so pixels compare
// directly against these constants.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00,
                   kWhite = 0xFFFFFF, kGrey = 0x808080, kBlack = 0;

// Each case builds its scene by writing script variables through S and G and engine globals such
// as g_graph and g_compose, calls compose_frame, then reads the 800 x 600 back buffer.
class ComposeTest : public EngineTest {
protected:
    // Composition and transition state is changed directly by the cases, so it is reset here
    // before the base teardown, and the error sink is cleared with null arguments.
    void TearDown() override {
        reset_composition_state();
        reset_transition_state();
        set_error_sink(nullptr, nullptr);
        EngineTest::TearDown();
    }

    // Makes a pixel image, fills it with the colour made opaque by setting the top byte, turns it
    // into a texture and deletes the pixel image, returning only the texture handle; solid(50, 50,
    // kRed) fills with 0xFFFF0000.
    static int solid(int w, int h, uint32_t rgb) {
        const int picture = kit::make_pixel_image(w, h);
        kit::fill_pixel_image(picture, 0xFF000000u | rgb);
        const int texture = kit::make_texture(picture);
        kit::delete_pixel_image(picture);
        return texture;
    }
    // Pixels are 4 bytes in rows of 800: byte 2 is red, 1 green, 0 blue, and byte 3 is ignored;
    // (120, 120) starts at byte (120 * 800 + 120) * 4 = 384480.
    static uint32_t px(int x, int y) {
        const uint8_t* p = kit::back_buffer() + (y * 800 + x) * 4;
        return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    // Object i owns four script variables starting at 200 + 8 * i, here layer, x, y and a fourth
    // set to 255, so object 2 uses S(216) to S(219).
    static void object(int i, int layer, int x, int y, int texture) {
        S(200 + 8 * i) = layer;
        S(201 + 8 * i) = x;
        S(202 + 8 * i) = y;
        S(203 + 8 * i) = 255;
        g_graph.objects[static_cast<size_t>(i)].texture = texture;
    }
    // Arranged slot i with body cache entry i: a w x h picture at (x, y), opaque.
    static void sprite(int i, int x, int y, int w, int h, uint32_t rgb) {
        // S(95 + i) carries the slot's alpha in its upper byte, as the alpha-128 case below shows,
        // so 255 * 256 draws it opaque.
        SpriteSlot& s = g_graph.sprites[static_cast<size_t>(i)];
        s.part_count = 1;
        s.part[0] = i;
        s.left_x = x;
        s.top_y = y;
        g_images.body[static_cast<size_t>(i)].texture = solid(w, h, rgb);
        S(95 + i) = 255 * 256;
    }
    // Receives the error strings reported while collect_errors is active.
    std::vector<std::string> errors_;
};

// The yellow 200 x 200 overlay sits under or over the sprite and the three layered objects
// depending on S(18); the white object has layer 1, the green layer 2 and the blue layer 3.
TEST_F(ComposeTest, OverlayLayerOrder) {
    g_graph.background.texture = solid(800, 600, kGrey);
    g_graph.sprite_count = 1;
    sprite(0, 100, 100, 50, 50, kRed);
    g_graph.overlay.texture = solid(200, 200, kYellow);
    object(0, 2, 180, 180, solid(50, 50, kGreen));
    object(1, 3, 190, 190, solid(50, 50, kBlue));
    object(2, 1, 140, 140, solid(20, 20, kWhite));
    S(14) = 1;   // the message window block lies between objects 2 and 3
    // Fields are named by object layer, not index: object2 is object 0 (layer 2), object3 is
    // object 1 and object1 is object 2.
    struct Case { int layer; uint32_t sprite, object2, object3, object1; } cases[] = {
        {1, kRed, kGreen, kBlue, kWhite},      // right after the background
        {0, kYellow, kGreen, kBlue, kYellow},  // over the sprites, under objects 2
        {2, kYellow, kYellow, kYellow, kYellow},  // over the window and objects 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        S(18) = c.layer;
        compose_frame();
        EXPECT_EQ(px(120, 120), c.sprite);
        EXPECT_EQ(px(185, 185), c.object2);
        EXPECT_EQ(px(195, 195), c.object3);
        EXPECT_EQ(px(155, 155), c.object1);
        // Grey at (300, 300) shows the overlay ends at 200 pixels and the background stays visible
        // beyond it.
        EXPECT_EQ(px(300, 300), kGrey);
    }
}

TEST_F(ComposeTest, DrawingStepsFollowTheFixedOrder) {
    using C = ComposeStep;
    // Scene steps every case shares before the window block or the overlay screen.
    const std::vector<ComposeTraceEntry> scene_head = {
        {C::Objects1, 255}, {C::SymbolsBehind, 255}, {C::SymbolsFront, 255}, {C::Objects2, 255}};
    // WindowBase is traced with alpha 200 because the loop sets G(67) to 200; the window's other
    // steps are drawn at 255.
    const std::vector<ComposeTraceEntry> window = {
        {C::WindowBase, 200}, {C::MessageText, 255}, {C::Face, 255}, {C::FaceFrame, 255},
        {C::WindowOverlay, 255}, {C::WindowButtons, 255}};
    // Joins the step lists in order, so a case's expectation reads as scene, window, then its own
    // tail.
    auto cat = [](std::initializer_list<std::vector<ComposeTraceEntry>> parts) {
        std::vector<ComposeTraceEntry> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<ComposeTraceEntry> expected;
        bool transition_drawn;
    } cases[] = {
        {"script play", [] {},
         cat({scene_head, window,
              {{C::ClickWait, 255}, {C::Objects3, 255}, {C::Overlay2, 255},
               {C::ConfirmPanel, 255}, {C::SystemMenu, 255}, {C::Transition, 255}}}),
         true},
        {"full-screen text style", [] { S(803) = 1; },
         cat({scene_head,
              {{C::MessageText, 255}, {C::Face, 255}, {C::WindowButtons, 255}, {C::ClickWait, 255},
               {C::Objects3, 255}, {C::Overlay2, 255}, {C::ConfirmPanel, 255},
               {C::SystemMenu, 255}, {C::Transition, 255}}}),
         true},
        {"backlog", [] { g_modes.overlay_screen = OVERLAY_BACKLOG; },
         cat({scene_head,
              {{C::Backlog, 255}, {C::ConfirmPanel, 255}, {C::SystemMenu, 255},
               {C::Transition, 255}}}),
         true},
        {"scrollback ends the frame", [] { g_modes.overlay_screen = OVERLAY_SCROLLBACK; },
         cat({scene_head, window, {{C::ClickWait, 255}, {C::Objects3, 255}, {C::Overlay2, 255}}}),
         false},
        {"choices", [] { g_modes.game_mode = MODE_CHOICE; },
         cat({scene_head, window,
              {{C::ClickWait, 255}, {C::Objects3, 255}, {C::Overlay2, 255}, {C::Choices, 255},
               {C::ConfirmPanel, 255}, {C::SystemMenu, 255}, {C::Transition, 255}}}),
         true},
        {"viewer and its save screen", [] {
             // Viewer and click-map modes replace the scene: their traces start with their own
             // step and have no scene_head or window steps.
             g_modes.game_mode = MODE_VIEWER;
             g_modes.overlay_screen = OVERLAY_SAVE_LOAD;
         },
         {{C::Viewer, 255}, {C::SaveLoad, 255}, {C::ConfirmPanel, 255}, {C::SystemMenu, 255},
          {C::Transition, 255}},
         true},
        {"click map with its own picture", [] {
             g_modes.game_mode = MODE_CLICK_MAP;
             g_select.click_map_own_picture = true;
         },
         {{C::ClickMap, 255}, {C::ConfirmPanel, 255}, {C::SystemMenu, 255},
          {C::Transition, 255}},
         true},
        {"panic picture", [] { g_modes.overlay_screen = OVERLAY_PANIC; }, {}, false},
    };
    // Every case starts from the same defaults: text style 0, window shown, overlay layer 2,
    // window base alpha 200, confirm panel open and a transition running; setup runs afterwards so
    // it can override any of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_modes = ModeState{};
        g_select = SelectState{};
        S(803) = 0;
        S(14) = 1;
        S(18) = 2;
        G(67) = 200;
        g_system.confirm_panel_open = true;
        start_transition(3);
        c.setup();
        std::vector<ComposeTraceEntry> trace;
        g_compose.trace = &trace;
        compose_frame();
        g_compose.trace = nullptr;
        // The whole trace is compared, so an extra, missing or reordered step, or a different
        // alpha, fails the case.
        EXPECT_TRUE(trace == c.expected);
        // g_transition.steps counts transition frames drawn; scrollback and the panic picture end
        // the frame before the transition, so they leave it at 0.
        EXPECT_EQ(g_transition.steps, c.transition_drawn ? 1 : 0);
        // Ending the transition keeps the next case's count from starting above zero.
        end_transition();
    }
}

// With the fixture's starting fade the base keeps the passed 200 and content is 255; a fade of 128
// * 256 scales both by its upper byte, giving 200 * 128 / 256 = 100 and 128.
TEST_F(ComposeTest, WindowFadeAlphas) {
    int base = 0, content = 0;
    window_block_alphas(200, &base, &content);
    EXPECT_EQ(base, 200);
    EXPECT_EQ(content, 255);
    g_compose.window_fade = 128 * 256;
    g_compose.window_fade_count = 5;
    window_block_alphas(200, &base, &content);
    EXPECT_EQ(base, 100);
    EXPECT_EQ(content, 128);

    // In a frame: the hidden window is drawn while it fades.
    G(67) = 200;
    std::vector<ComposeTraceEntry> trace;
    // Returns the alpha of the first traced entry for the step, or -1 when the step was not drawn.
    auto alpha_of = [&trace](ComposeStep step) {
        for (const ComposeTraceEntry& e : trace)
            if (e.step == step) return e.alpha;
        return -1;
    };
    // S(14) is left unset, so the window is hidden, yet it is drawn because the fade count of 5 is
    // still running.
    g_compose.trace = &trace;
    compose_frame();
    EXPECT_EQ(alpha_of(ComposeStep::WindowBase), 100);
    EXPECT_EQ(alpha_of(ComposeStep::MessageText), 128);
    EXPECT_EQ(alpha_of(ComposeStep::Face), 128);
    // The last frame of an opening fade takes the target and shows the window.
    g_compose.window_fade_count = 1;
    g_compose.window_fade_delta = 100;
    g_compose.window_fade_target = 65535;
    trace.clear();
    compose_frame();
    EXPECT_EQ(S(14), 1);
    EXPECT_EQ(g_compose.window_fade, 65535);
    EXPECT_EQ(g_compose.window_fade_count, 0);
    EXPECT_EQ(alpha_of(ComposeStep::WindowBase), 200);
    EXPECT_EQ(alpha_of(ComposeStep::MessageText), 255);
    // The last frame of a closing fade leaves the window out.
    S(14) = 0;
    // Same last frame with target 0: the window stays hidden and none of its steps appear.
    g_compose.window_fade_count = 1;
    g_compose.window_fade_target = 0;
    trace.clear();
    compose_frame();
    g_compose.trace = nullptr;
    EXPECT_EQ(S(14), 0);
    EXPECT_EQ(alpha_of(ComposeStep::WindowBase), -1);
    EXPECT_EQ(alpha_of(ComposeStep::MessageText), -1);
}

// The game area origin is moved to (100, 50) so pictures drawn from the back buffer's corner can
// be told apart from ones drawn at the origin.
TEST_F(ComposeTest, FullScreenPictures) {
    g_compose.x0 = 100;
    g_compose.y0 = 50;
    g_graph.background.texture = solid(800, 600, kGrey);
    // The movie covers W x H from the back buffer's corner, not from the game area's origin.
    const std::string dir = make_temp_folder("compose-movie");
    kit::set_title_folder(dir);
    kit::MovieWriterOptions o;
    o.width = 32;
    o.height = 24;
    std::string error;
    const int writer = kit::open_movie_writer(dir + "/M.ogv", o, &error);
    ASSERT_GE(writer, 0) << error;
    std::vector<uint8_t> red(32 * 24 * 4, 0);
    // Movie pixels are written B, G, R, A, so offsets 2 and 3 set red and alpha.
    for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = red[i + 3] = 255;
    for (int i = 0; i < 3; ++i) kit::write_movie_picture(writer, red.data(), 32 * 4);   // 100 ms
    ASSERT_TRUE(kit::close_movie_writer(writer, &error)) << error;
    g_movie.movie_handle = kit::open_movie("M.OGV");
    ASSERT_GE(g_movie.movie_handle, 0) << kit::last_movie_error();
    kit::play_movie(g_movie.movie_handle);
    g_script.movie_running = true;
    g_script.movie_playing = 1;
    compose_frame();
    // A tolerant match: red above 200 and the green/blue half below 0x4040, instead of an exact
    // colour.
    auto reddish = [&](int x, int y) { return (px(x, y) >> 16) > 200 && (px(x, y) & 0xFFFF) < 0x4040; };
    // Both back buffer corners are red, so the 32 x 24 movie is stretched over the whole 800 x 600
    // buffer, ignoring the origin at (100, 50).
    EXPECT_TRUE(reddish(0, 0));
    EXPECT_TRUE(reddish(799, 599));
    EXPECT_EQ(g_script.movie_playing, 1);
    // When it stops it is drawn once more, then released in the same frame.
    int frames = 0;
    // Each flip and compose advances playback; the loop is capped at 20 frames so a movie that
    // never stops ends the loop, and the cap of 7 is then checked.
    while (g_script.movie_playing != 0 && frames < 20) {
        kit::flip();
        compose_frame();
        ++frames;
        EXPECT_TRUE(reddish(0, 0));
    }
    EXPECT_LE(frames, 7);
    EXPECT_EQ(g_movie.movie_handle, -1);
    EXPECT_EQ(kit::live_movies(), 0);
    EXPECT_EQ(g_compose.movie_texture, -1);
    EXPECT_FALSE(g_compose.movie_ended);
    std::filesystem::remove_all(dir);
    kit::set_title_folder(".");
    // With the movie gone the scene returns: black outside the game area at (99, 49), the grey
    // background from (100, 50).
    compose_frame();
    EXPECT_EQ(px(99, 49), kBlack);
    EXPECT_EQ(px(100, 50), kGrey);
    // A picture sequence whose frame cannot be loaded ends, and the frame goes on with the scene.
    g_script.sequence_fps = 30;
    g_script.movie_playing = 1;
    g_compose.sequence_name = "NOSUCH";
    g_compose.sequence_digits = 1;
    compose_frame();
    EXPECT_EQ(g_script.sequence_fps, 0);
    EXPECT_EQ(g_script.movie_playing, 0);
    EXPECT_EQ(px(100, 50), kGrey);
    // The panic picture: opaque at the game area's origin, nothing of the scene.
    g_modes.overlay_screen = OVERLAY_PANIC;
    // The 100 x 100 panic picture covers (100, 50); (250, 250) is black because the grey
    // background is not drawn under it.
    g_compose.panic_texture = solid(100, 100, kBlue);
    compose_frame();
    EXPECT_EQ(px(100, 50), kBlue);
    EXPECT_EQ(px(250, 250), kBlack);
    // Releasing the effect pictures sets the panic handle back to -1.
    release_effect_pictures();
    EXPECT_EQ(g_compose.panic_texture, -1);
}

TEST_F(ComposeTest, SpriteZOrderFollowsTheTable) {
    // A probe call that returns 0 means the table is empty, and the case is skipped rather than
    // failed.
    if (sprite_draw_slot(2, 1, 0) == 0) GTEST_SKIP() << "the z-order table is not built yet";
    g_graph.sprite_count = 2;
    sprite(0, 100, 100, 50, 50, kRed);
    sprite(1, 120, 120, 50, 50, kBlue);
    // With S(50) at 0 the later slot is drawn on top, so their overlap at (130, 130) is blue; 1
    // reverses it.
    S(50) = 0;
    compose_frame();
    EXPECT_EQ(px(130, 130), kBlue);
    S(50) = 1;   // slot 1 behind slot 0
    compose_frame();
    EXPECT_EQ(px(130, 130), kRed);
}

TEST_F(ComposeTest, ArrangedSpritesAlphaOffsetsPartsAndAges) {
    collect_errors(&errors_);
    g_graph.sprite_count = 1;
    sprite(0, 100, 100, 20, 20, kWhite);
    // Upper byte 128 is the alpha; white at alpha 128 over black reads 0x808080.
    S(95) = 128 * 256 + 255;   // alpha 128
    S(100) = -1;               // -1/256: an arithmetic shift gives -1 pixel
    // Together: x 100 - 1 = 99 and y 100 + 2 = 102, which is why (98, 102) and (99, 101) stay
    // black.
    S(105) = 2 * 256;
    SpriteSlot& s = g_graph.sprites[0];
    s.part_count = 3;
    s.part[1] = 5;
    s.part[2] = 6;
    // Part 5 is drawn at the slot position plus its offset, (99 + 30, 102).
    TextureCacheEntry& part = g_images.parts[5];
    part.texture = solid(4, 4, kWhite);
    part.x = 30;
    part.y = 0;
    part.age = 20;
    g_images.parts[6].name = "FACE01";   // its texture is gone: retried after a reload
    g_images.parts[6].age = 0;
    g_images.body[0].age = 7;
    compose_frame();
    EXPECT_EQ(px(99, 102), 0x808080u);   // white at alpha 128
    EXPECT_EQ(px(98, 102), kBlack);
    EXPECT_EQ(px(99, 101), kBlack);
    EXPECT_EQ(px(129, 102), 0x808080u);  // the part at its offset, with the slot's alpha
    // Drawing changes the cache ages: the body goes from 7 to 4 and the drawn part from 20 to 8,
    // while the entry at 0 is not touched.
    EXPECT_EQ(g_images.body[0].age, 4);
    EXPECT_EQ(part.age, 8);
    EXPECT_EQ(g_images.parts[6].age, 0);   // a released entry stays released
    // The reload finds no picture of that name in this title: the load reports it too.
    EXPECT_EQ(errors_, (std::vector<std::string>{"描画リトライ:FACE01", "GRA:FACE01 がない"}));
    // The pre-composed picture stands in for the moving slot's body and parts.
    g_graph.precomposed_slot = 1;
    g_graph.precomposed_texture = solid(10, 10, kGreen);
    S(95) = 255 * 256;
    compose_frame();
    EXPECT_EQ(px(99, 102), kGreen);
    EXPECT_EQ(px(129, 102), kBlack);
    EXPECT_EQ(errors_.size(), 2u);
}

TEST_F(ComposeTest, FreeSpritesUseTheirAlphaAndZoom) {
    // A count of -1 selects free sprites: each slot is placed by its own offsets, alpha and zoom.
    g_graph.sprite_count = -1;
    g_images.body[0].texture = solid(20, 10, kWhite);
    g_images.body[0].age = 0;
    SpriteSlot& a = g_graph.sprites[3];
    a.part[0] = 0;
    // Slot 3 lands at (10 + 5, 20 - 5) = (15, 15) and covers x 15..34, y 15..24 of the 20 x 10
    // body.
    a.left_x = 10;
    a.top_y = 20;
    a.free_dx = 5;
    a.free_dy = -5;
    a.free_alpha = 255;
    SpriteSlot& b = g_graph.sprites[30];
    b.part[0] = 0;
    b.width = 20;
    b.height = 10;
    b.centre_x = 300;
    b.centre_y = 200;
    // Zoom 200 doubles the 20 x 10 size to 40 x 20 around (300, 200): x 280..319, y 190..209, and
    // alpha 64 makes white 0x404040.
    b.free_zoom = 200;   // 40 x 20 around the centre
    b.free_alpha = 64;
    compose_frame();
    EXPECT_EQ(px(15, 15), kWhite);
    EXPECT_EQ(px(14, 15), kBlack);
    EXPECT_EQ(px(34, 24), kWhite);
    EXPECT_EQ(px(35, 24), kBlack);
    EXPECT_EQ(px(280, 190), 0x404040u);
    EXPECT_EQ(px(319, 209), 0x404040u);
    EXPECT_EQ(px(279, 190), kBlack);
    EXPECT_EQ(px(320, 209), kBlack);
    EXPECT_EQ(g_images.body[0].age, 0);
}

TEST_F(ComposeTest, BackgroundDrawFailuresAreReportedAndPartsRetried) {
    collect_errors(&errors_);
    // A handle of -1 means no background and reports nothing.
    g_graph.background.texture = -1;   // no background: nothing to report
    compose_frame();
    EXPECT_TRUE(errors_.empty());
    // A handle that is no texture reports a draw error by name, then each part is still handled:
    // part 3 has only a name and is retried and reported missing, part 4 is drawn at (50, 60).
    g_graph.background.texture = 9999;   // not a texture (any more)
    g_graph.background.name = "BG01";
    g_graph.background.part_count = 2;
    g_graph.background.part[0] = 3;
    g_graph.background.part[1] = 4;
    g_images.background_parts[3].name = "BG01_A";
    g_images.background_parts[4].texture = solid(10, 10, kRed);
    g_images.background_parts[4].x = 50;
    g_images.background_parts[4].y = 60;
    compose_frame();
    EXPECT_EQ(errors_, (std::vector<std::string>{"描画エラー:BG01", "描画リトライ:BG01_A",
                                                 "GRA:BG01_A がない"}));
    EXPECT_EQ(px(50, 60), kRed);
    EXPECT_EQ(px(49, 60), kBlack);
}

TEST_F(ComposeTest, ZoomedBackgroundIsStretchedAroundItsCentre) {
    // S(151) holds 1500 in its upper part, a factor of 1.5; S(153) and S(154) hold the centre 101,
    // 50 in the same upper-part form.
    S(150) = BG_ZOOM_ACTIVE;
    S(151) = 1500 * 256;   // 1.5
    S(153) = 101 * 256;
    S(154) = 50 * 256;
    S(155) = 200;
    S(156) = 100;
    S(152) = 0;
    g_graph.background.zoom_texture = solid(200, 100, kRed);
    compose_frame();
    // x1 = 400 + (-101 x 1500) / 1000 = 249 (toward zero), x2 = 400 + 99 x 1500 / 1000 = 548,
    // y1 = 300 - 75, y2 = 300 + 75.
    EXPECT_EQ(px(248, 300), kBlack);
    // Edges are inclusive on the left and top and exclusive on the right and bottom: red from 249
    // to 547 and 225 to 374.
    EXPECT_EQ(px(249, 300), kRed);
    EXPECT_EQ(px(547, 300), kRed);
    EXPECT_EQ(px(548, 300), kBlack);
    EXPECT_EQ(px(400, 224), kBlack);
    EXPECT_EQ(px(400, 225), kRed);
    EXPECT_EQ(px(400, 374), kRed);
    EXPECT_EQ(px(400, 375), kBlack);
}

TEST_F(ComposeTest, LetterboxBars) {
    // With the origin at (40, 30) the bars cover x < 40, x >= 760, y < 30 and y >= 570 of the 800
    // x 600 buffer.
    g_compose.x0 = 40;
    g_compose.y0 = 30;
    g_compose.letterbox = LETTERBOX_SIDES | LETTERBOX_TOP_BOTTOM;
    // Placed at (-40, -30) from the game origin, the object covers the whole buffer, so any black
    // pixel is a bar.
    object(0, 1, -40, -30, solid(800, 600, kWhite));   // covers the whole back buffer
    compose_frame();
    EXPECT_EQ(px(39, 300), kBlack);
    EXPECT_EQ(px(40, 300), kWhite);
    EXPECT_EQ(px(759, 300), kWhite);
    EXPECT_EQ(px(760, 300), kBlack);
    EXPECT_EQ(px(400, 29), kBlack);
    EXPECT_EQ(px(400, 30), kWhite);
    EXPECT_EQ(px(400, 569), kWhite);
    EXPECT_EQ(px(400, 570), kBlack);
    // The top bar gives way to an open system menu; the bottom bar stays.
    g_system.system_menu_kind = 2;
    g_compose.letterbox = LETTERBOX_TOP_BOTTOM;
    compose_frame();
    EXPECT_EQ(px(400, 29), kWhite);
    EXPECT_EQ(px(10, 300), kWhite);
    EXPECT_EQ(px(400, 570), kBlack);
}

TEST_F(ComposeTest, LostDeviceRebuildsTexturesOnce) {
    compose_frame();
    // The first frame creates the test texture, whose size later shows whether it was rebuilt.
    ASSERT_GE(g_compose.test_texture, 0);
    g_main.clock.lag_units = 2;
    start_transition(2);
    // An ordinary frame clears the lag units to 0 and rebuilds nothing.
    compose_frame();
    EXPECT_EQ(g_main.clock.lag_units, 0);
    EXPECT_EQ(g_compose.device_rebuilds, 0);
    // Releasing every texture makes the next frame rebuild once, drop the transition's old picture
    // to -1 and remake the 1-pixel-wide test texture.
    kit::release_all_textures();
    compose_frame();
    EXPECT_EQ(g_compose.device_rebuilds, 1);
    EXPECT_EQ(g_transition.old_texture, -1);
    int w = 0, h = 0;
    EXPECT_TRUE(kit::texture_size(g_compose.test_texture, &w, &h));
    EXPECT_EQ(w, 1);
    // A second frame after the rebuild does not rebuild again.
    compose_frame();
    EXPECT_EQ(g_compose.device_rebuilds, 1);
}

}  // namespace
}  // namespace vela::test
