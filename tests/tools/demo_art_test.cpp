// vela_demo_art: every picture of the demo title with its size, the same bytes on every run, and
// the pixels that the title's scenes rely on (opaque backgrounds, transparent around figures,
// faces that land on the face of their body).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tools.h"

namespace {

namespace fs = std::filesystem;
using vela::test::PngImage;

// An expected picture: its file name without ".png", and its width and height in pixels.
struct Picture {
    std::string name;
    int w, h;
};

// 52 fixed names, plus 7 pictures for each of the two characters and 27 quick-button states, so 93
// in all. The button names are built with a literal "0", so n = 1 and state 'A' give "SYS_QB01A".
std::vector<Picture> expected_pictures() {
    std::vector<Picture> list = {
        {"bg_title", 1280, 720},       {"bg_room", 1280, 720},     {"bg_street", 1280, 720},
        {"bg_park", 1280, 720},        {"bg_station", 1280, 720},  {"bgp_lamp_glow", 300, 300},
        {"bgp_bench", 360, 160},       {"bgp_petals", 1280, 200},  {"yuki_body", 420, 680},
        {"haru_body", 400, 620},       {"sys_tw", 1200, 220},      {"sys_np", 260, 48},
        {"sys_tw_face", 220, 220},     {"sys_clickw", 128, 32},    {"win_parts", 48, 48},
        {"sys_sel", 600, 52},          {"sys_sel2", 600, 52},      {"map_town", 1280, 720},
        {"map_town_hover", 1280, 720}, {"map_pin_a", 120, 120},    {"map_pin_b", 120, 120},
        {"map_pin_c", 120, 120},       {"map_pin_off", 120, 120},  {"obj_star", 64, 64},
        {"obj_balloon", 120, 160},     {"ovl_rain", 1280, 720},    {"ovl_vignette", 1280, 720},
        {"rule_diagonal", 1280, 720},  {"rule_circle", 1280, 720}, {"rule_blinds", 1280, 720},
        {"rule_swirl", 1280, 720},     {"HEART_BMP", 64, 64},      {"sys_cfg1", 1280, 720},
        {"sys_cfg2", 1280, 720},       {"sys_cfg3", 20, 32},       {"sys_cfg4", 1280, 720},
        {"sys_sv1", 1280, 720},        {"sys_sv2", 1280, 720},     {"sys_sv_on", 1280, 720},
        {"sys_ld1", 1280, 720},        {"sys_ld2", 1280, 720},     {"sys_ld_on", 1280, 720},
        {"sys_sv3", 560, 100},         {"sys_sv4", 560, 100},      {"sys_sv_latest", 48, 48},
        {"★", 64, 64},                 {"mp_sweat", 32, 48},       {"mp_anger", 56, 56},
        {"mp_heart1", 52, 48},         {"mp_heart2", 52, 48},      {"mp_exclaim", 32, 72},
        {"mp_spark", 24, 24},
    };
    for (const char* c : {"yuki", "haru"}) {
        for (const char* part :
             {"face_normal", "face_smile", "face_surprised", "face_sad", "blush", "tear"})
            list.push_back({std::string(c) + "_" + part, 160, 120});
        list.push_back({std::string(c) + "_portrait", 200, 200});
    }
    for (int n = 1; n <= 9; ++n)
        for (char state : {'A', 'B', 'C'})
            list.push_back({"SYS_QB0" + std::to_string(n) + state, 56, 32});
    return list;
}

// One run of the generator shared by the tests (it paints a few dozen full-screen pictures); its
// folder is removed at exit.
struct Generated {
    std::string root = vela::test::make_temp_folder("demo_art");
    // The generator has to create this folder itself, since only root exists beforehand.
    std::string dir = root + "/out";  // made by the generator
    Generated() {
        const vela::test::RunResult r =
            vela::test::run_command(std::string(VELA_DEMO_ART_EXE) + " " + dir);
        EXPECT_EQ(r.status, 0) << r.output;
    }
    ~Generated() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The function-local static starts the generator on the first call from any test, only once per
// process, and C++ guarantees that initialisation is thread-safe. Its destructor removes the
// folder when the program exits.
const std::string& generated() {
    static const Generated run;
    return run.dir;
}

// On a failed read the name is reported and an empty PngImage is returned.
PngImage load(const std::string& name) {
    PngImage img;
    EXPECT_TRUE(vela::test::read_png(generated() + "/" + name + ".png", &img)) << name;
    return img;
}

// Pixels are RGBA, row-major, 4 bytes each, and alpha is byte 3. For (1279, 719) in a 1280-wide
// picture, the index is (719 * 1280 + 1279) * 4 + 3 = 3686399. The size_t arithmetic keeps the
// product from overflowing int. There is no bounds check.
uint8_t alpha_at(const PngImage& img, int x, int y) {
    return img
        .rgba[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) *
                  4 +
              3];
}

TEST(DemoArt, PaintsEveryPictureAtItsSizeAndNothingElse) {
    const std::vector<Picture> list = expected_pictures();
    for (const Picture& p : list) {
        const PngImage img = load(p.name);
        EXPECT_EQ(img.width, p.w) << p.name;
        EXPECT_EQ(img.height, p.h) << p.name;
    }
    // Every name in the list is distinct, and each one loaded above. An equal file count therefore
    // means the generator wrote no extra files.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(generated())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, list.size());
}

TEST(DemoArt, SameBytesOnEveryRun) {
    // A second, separate run into a fresh folder; every picture must match the shared run byte for
    // byte.
    const std::string again = vela::test::make_temp_folder("demo_art_again");
    const vela::test::RunResult r =
        vela::test::run_command(std::string(VELA_DEMO_ART_EXE) + " " + again);
    ASSERT_EQ(r.status, 0) << r.output;
    for (const Picture& p : expected_pictures()) {
        const std::string a = vela::test::read_text_file(generated() + "/" + p.name + ".png");
        const std::string b = vela::test::read_text_file(again + "/" + p.name + ".png");
        // Without this, two missing files would read as equal empty strings and pass.
        EXPECT_FALSE(a.empty()) << p.name;
        EXPECT_TRUE(a == b) << p.name << " differs between two runs";
    }
    std::error_code ec;
    fs::remove_all(again, ec);
}

TEST(DemoArt, PixelsTheScenesRelyOn) {
    // Backgrounds and the map are opaque to their corners.
    for (const char* name : {"bg_title", "bg_room", "bg_street", "bg_park", "bg_station",
                             "map_town", "map_town_hover"}) {
        const PngImage img = load(name);
        // (1279, 719) is the last pixel of a 1280x720 picture, and (640, 360) is its centre.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{1279, 719}, std::pair{640, 360}})
            EXPECT_EQ(alpha_at(img, x, y), 255) << name << " at " << x << "," << y;
    }
    // Bodies are transparent around the figure and opaque on it; every visible pixel of a face
    // picture, at the face offset, lies on the opaque body.
    struct Body {
        const char* name;
        int face_x, face_y, chest_x, chest_y;
    };
    // Face pixel (x, y) is placed on body pixel (x + face_x, y + face_y). Yuki's 160x120 face at
    // (130, 80) thus covers body x 130 to 289 and y 80 to 199. The chest point must be fully
    // opaque, and the top corners fully clear.
    for (const Body& b : {Body{"yuki", 130, 80, 210, 320}, Body{"haru", 120, 96, 200, 330}}) {
        const PngImage body = load(std::string(b.name) + "_body");
        EXPECT_EQ(alpha_at(body, 0, 0), 0) << b.name;
        EXPECT_EQ(alpha_at(body, body.width - 1, 0), 0) << b.name;
        EXPECT_EQ(alpha_at(body, b.chest_x, b.chest_y), 255) << b.name;
        for (const char* mood : {"normal", "smile", "surprised", "sad"}) {
            const PngImage face = load(std::string(b.name) + "_face_" + mood);
            int drawn = 0, off_body = 0;
            for (int y = 0; y < face.height; ++y)
                for (int x = 0; x < face.width; ++x)
                    if (alpha_at(face, x, y) > 0) {
                        ++drawn;
                        if (alpha_at(body, x + b.face_x, y + b.face_y) < 255) ++off_body;
                    }
            // Requiring over 200 drawn pixels keeps the off-body check from passing on an almost
            // empty face.
            EXPECT_GT(drawn, 200) << b.name << " " << mood;
            EXPECT_EQ(off_body, 0) << b.name << " " << mood;
        }
    }
    // Rule pictures are grey and opaque; the circle opens from the centre.
    for (const char* name : {"rule_diagonal", "rule_circle", "rule_blinds", "rule_swirl"}) {
        const PngImage img = load(name);
        bool grey = true;
        // A pixel counts as grey only when red, green and blue are equal and alpha is 255, checked
        // 4 bytes at a time.
        for (size_t i = 0; i < img.rgba.size(); i += 4)
            grey = grey && img.rgba[i] == img.rgba[i + 1] && img.rgba[i] == img.rgba[i + 2] &&
                   img.rgba[i + 3] == 255;
        EXPECT_TRUE(grey) << name;
    }
    const PngImage circle = load("rule_circle");
    // Byte 0 of a pixel is red, which for a grey picture is its level. The centre (640, 360) must
    // be near black and the top-left corner near white.
    EXPECT_LT(circle.rgba[(360 * 1280 + 640) * 4], 8);
    EXPECT_GT(circle.rgba[0], 247);
    // The message window is translucent inside and more opaque on its border.
    const PngImage window = load("sys_tw");
    // sys_tw is 1200x220: the centre (600, 110) must have alpha within 6 of 200, row 1 must be
    // above 230, and the very corner must be fully transparent.
    EXPECT_NEAR(alpha_at(window, 600, 110), 200, 6);
    EXPECT_GT(alpha_at(window, 600, 1), 230);
    EXPECT_EQ(alpha_at(window, 0, 0), 0);
}

TEST(DemoArt, RefusesAMissingOutputFolderArgument) {
    const vela::test::RunResult r = vela::test::run_command(std::string(VELA_DEMO_ART_EXE));
    // Run with no output folder, the generator exits with 2 and prints a usage line.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage"), std::string::npos);
}

}  // namespace
