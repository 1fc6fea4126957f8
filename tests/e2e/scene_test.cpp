// A small title made here with velatool and played headless: its screenshots of the scene
// (z-order, overlay and object layers, colour filters, a sprite set with parts, and every
// transition family at a chosen frame) are compared with goldens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

// W and H match screen_width and screen_height in kConfig; the full-screen pictures are painted at
// this size, and every screenshot is checked against it.
constexpr int W = 320, H = 240;

// A picture painted by a function of (x, y) giving 0xAARRGGBB.
void paint(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& f) {
    // The message names the path of a picture that could not be written.
    ASSERT_TRUE(paint_png(path, w, h, f)) << path;
}

// A figure: an opaque rounded block of one colour on a transparent ground.
uint32_t figure(int x, int y, int w, int h, uint32_t rgb) {
    // r is a quarter of the shorter side: 60 by 160 gives r = 15.
    const int r = std::min(w, h) / 4;
    // Clamping the point into the rectangle inset by r leaves inner points where they are, so
    // their distance is zero; only corner points lie more than r away.
    const int cx = std::clamp(x, r, w - 1 - r), cy = std::clamp(y, r, h - 1 - r);
    const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    // With r = 15, (5, 5) clamps to (15, 15) with d2 = 200 ≤ 225, so it is opaque; (0, 0) gives d2
    // = 450, so it is transparent.
    return d2 <= r * r ? 0xFF000000u | rgb : 0u;
}

// SetUp turns this text into _CONFIG.VLA with velatool's config build.
const char kConfig[] =
    "game_id = \"SCENE\"\nwindow_caption = \"scene\"\nresolution_code = 4\n"
    "screen_width = 320\nscreen_height = 240\nfont_size = 16\nsprite_anchor_mode = 0\n";

// The ak_ prefix with body, face1, face2 and mouth gives the names of the pictures ak_body,
// ak_face1, ak_face2 and ak_mouth that pictures() paints.
const char kSprites[] =
    "#RULE_SPR\n"
    "PREFIX:AK,ak_\n"
    "{\n"
    "BODY:A,body\n"
    "FACE:1,face1,25,20\n"
    "FACE:2,face2,25,20\n"
    "PARTS:M,mouth,34,52\n"
    "}\n";

// LAMP is placed at (240, 40) and is drawn from lamp.png.
const char kBackgrounds[] = "#RULE_BG\n#ROOM_LAMP\nROOM\nLAMP,240,40\n";

// Every scene waits 20 frames (SLEEP 333 at 60 steps a second); a transition starts right
// after a wait, so the frame numbers below are counted from the waits.
const char kStart[] =
    "; z-order pattern 1 of three sprites, the overlay under the sprites, objects in layers 1-3\n"
    "@BG room,0\n"
    "@SET_SPR X,110,160,210\n"
    "!S50 = 1\n"
    "@SPR body_r,body_g,body_b,0\n"
    "!S18 = 1\n"
    "@OVR S00F8,0\n"
    "@OBJ_SET 0,star,20,20,0\n"
    "@OBJ_SET 1,star,140,100,0\n"
    "@OBJ_SET 2,star,260,180,0\n"
    "!S200 = 1\n"
    "!S216 = 3\n"
    "@SLEEP 333\n"
    "; the overlay over the sprites (S18 = 0), the other z-order pattern\n"
    "!S18 = 0\n"
    "!S50 = 2\n"
    "@SPR body_r,body_g,body_b,0\n"
    "@SLEEP 333\n"
    "; colour filters: a sepia tint, then the negative\n"
    "@OBJ_DEL 255\n"
    "@OVR OFF,0\n"
    "!S15 = 15779990\n"
    "@BGKEEP room,0\n"
    "@SPR body_r,body_g,body_b,0\n"
    "@SLEEP 333\n"
    "!S15 = 0\n"
    "!S26 = 1\n"
    "@BGKEEP room,0\n"
    "@SPR body_r,body_g,body_b,0\n"
    "@SLEEP 333\n"
    "; a background set with a part and a sprite set with a face and a mouth\n"
    "!S26 = 0\n"
    "@BG #room_lamp,0\n"
    "@SET_SPR X,160\n"
    "@SPR #aka2m,0\n"
    "@SLEEP 333\n"
    "; transitions: fade, rule mask, pattern masks, strips, circles, timed fade; each waits\n"
    "; for its end, then 6 frames\n"
    "@BG sky,2\n"
    "@SLEEP 100\n"
    "@BG room,0\n"
    "@MFADE 600,rule\n"
    "@SLEEP 100\n"
    "@BG sky,15\n"
    "@SLEEP 100\n"
    "@BG room,22\n"
    "@SLEEP 100\n"
    "@BG sky,11\n"
    "@SLEEP 100\n"
    "@BG room,14\n"
    "@SLEEP 100\n"
    "@BG sky,17\n"
    "@SLEEP 100\n"
    "@BG room,18\n"
    "@SLEEP 100\n"
    "@BG sky,300\n"
    ":idle\n"
    "@SLEEP 1000\n"
    "@GO idle\n";

// SetUp builds the title in a temporary folder, and TearDown is not overridden, so that folder
// stays after the test.
class SceneRun : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder("scene");
        ASSERT_FALSE(tmp.empty());
        title = tmp + "/title";
        // The script and vl_pg folders must exist before write(), because an ofstream does not
        // create folders.
        std::filesystem::create_directories(title + "/script");
        std::filesystem::create_directories(title + "/vl_pg");
        // Config and runtime folders under tmp keep the run apart from the user's own.
        env = {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run"};
        write(tmp + "/config.txt", kConfig);
        // The config must be built before compile-title runs on the same title folder.
        RunResult r = run_command(std::string(VELATOOL_EXE) + " config build " + tmp +
                                  "/config.txt " + title + "/_CONFIG.VLA");
        ASSERT_EQ(r.status, 0) << r.output;
        write(title + "/script/_start.S", kStart);
        write(title + "/script/_sprset.S", kSprites);
        write(title + "/script/_bgset.S", kBackgrounds);
        // compile-title succeeds before any picture exists; pictures() paints them afterwards for
        // the engine run.
        r = run_command(std::string(VELATOOL_EXE) + " compile-title " + title);
        ASSERT_EQ(r.status, 0) << r.output;
        pictures();
    }
    static void write(const std::string& path, const std::string& text) {
        // Binary mode keeps the "\n" line ends as written on every platform.
        std::ofstream(path, std::ios::binary) << text;
    }
    void pictures() {
        const std::string pg = title + "/vl_pg/";
        // Warm bands over a dark floor; cool bands with a pale disc.
        paint(pg + "room.png", W, H, [](int, int y) {
            // Rows below 180 are the dark floor.
            if (y > 180) return 0xFF3A2A20u;
            // The rest is 30-row bands: y 0 to 29 gives 0xD09860, y 30 to 59 gives 0xC08050, and
            // so on.
            return 0xFF000000u | (y / 30 % 2 ? 0xC08050u : 0xD09860u);
        });
        paint(pg + "sky.png", W, H, [](int x, int y) {
            // 900 is 30 squared, so the disc has radius 30 around (240, 60).
            const int dx = x - 240, dy = y - 60;
            if (dx * dx + dy * dy < 900) return 0xFFF0F0D0u;
            return 0xFF000000u | (y / 24 % 2 ? 0x3060A0u : 0x4070B0u);
        });
        paint(pg + "body_r.png", 60, 160, [](int x, int y) { return figure(x, y, 60, 160, 0xD03030); });
        paint(pg + "body_g.png", 60, 160, [](int x, int y) { return figure(x, y, 60, 160, 0x30B040); });
        paint(pg + "body_b.png", 60, 160, [](int x, int y) { return figure(x, y, 60, 160, 0x3050D0); });
        paint(pg + "ak_body.png", 80, 180, [](int x, int y) { return figure(x, y, 80, 180, 0xE0A0B0); });
        paint(pg + "ak_face1.png", 30, 30, [](int x, int y) { return figure(x, y, 30, 30, 0xF0E060); });
        paint(pg + "ak_face2.png", 30, 30, [](int x, int y) { return figure(x, y, 30, 30, 0x60E0F0); });
        // The mouth is a solid opaque block.
        paint(pg + "ak_mouth.png", 12, 6, [](int, int) { return 0xFF801020u; });
        paint(pg + "star.png", 40, 40, [](int x, int y) {
            // The star is a diamond with |dx| + |dy| < 18, in white at alpha 0xC8.
            return std::abs(x - 20) + std::abs(y - 20) < 18 ? 0xC8FFFFFFu : 0u;
        });
        // The mask turns the figure's opaque alpha 0xFF into 0xB0 and leaves transparent pixels at
        // zero.
        paint(pg + "lamp.png", 40, 60, [](int x, int y) { return figure(x, y, 40, 60, 0xFFB030) & 0xB0FFFFFFu; });
        paint(pg + "rule.png", W, H, [](int x, int y) {
            // This is a diagonal grey ramp: (0, 0) gives 0, and (319, 239) gives 558 * 255 / 558 =
            // 255.
            const uint32_t v = static_cast<uint32_t>((x + y) * 255 / (W + H - 2));
            return 0xFF000000u | v << 16 | v << 8 | v;
        });
    }

    std::string tmp, title;
    std::vector<std::string> env;
};

TEST_F(SceneRun, ScreenshotsMatchGoldens) {
    // The five still scenes hold 20 frames each from frame 1; then every transition runs from
    // the frame after the previous one ended and its 6-frame wait.
    const std::vector<std::pair<std::string, int>> shots = {
        {"scene_layers_under", 10}, {"scene_layers_over", 30}, {"scene_sepia", 50},
        {"scene_negative", 70},     {"scene_sets", 90},        {"scene_fade_2", 118},
        {"scene_rule_mfade", 145},  {"scene_pattern_15", 187}, {"scene_pattern_22", 226},
        {"scene_strips_11", 271},   {"scene_strips_14", 319},  {"scene_circle_17", 364},
        {"scene_circle_18", 379},   {"scene_timed_130", 405},
    };
    // 410 frames cover the last screenshot at frame 405.
    std::string args = " --headless --frames 410";
    for (const auto& [name, frame] : shots)
        args += " --screenshot " + std::to_string(frame) + ":" + tmp + "/" + name + ".png";
    RunResult r = run_command(std::string(VELA_EXE) + " " + title + args, env);
    ASSERT_EQ(r.status, 0) << r.output;
    // compare_with_golden returns an empty string on a match and fills shot with the picture it
    // read.
    for (const auto& [name, frame] : shots) {
        PngImage shot;
        EXPECT_EQ(compare_with_golden(tmp + "/" + name + ".png", name, &shot), "") << "frame " << frame;
        EXPECT_EQ(shot.width, W) << name;
        EXPECT_EQ(shot.height, H) << name;
    }
    // When goldens are being updated, the comparisons above are not a check, so the test is
    // reported as skipped.
    if (updating_goldens()) GTEST_SKIP() << "goldens written";
}

}  // namespace
}  // namespace vela::test
