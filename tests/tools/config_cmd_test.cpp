/*
 * Tests the game definition tool in both directions: text to a fixed-size binary image, and image
 * back to text through the dump. It also tests the command front end that writes these as files.
 * decode_game_definition fills the globals g_def and g_config_slots, and the tests read those to
 * check that each named field lands where the engine reads it. Round trips cover the demo title's
 * definition and random images, and dump-then-build must reproduce every byte. Each bad line must
 * yield a message with file and line number, and the image must stay empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/global.h"
#include "platform/kit.h"
#include "velatool/config_cmd.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses EXPECT rather than ASSERT so it can return a value. A failed build is reported, but the
// test goes on with whatever image came back.
std::vector<uint8_t> build_ok(const std::string& text) {
    std::vector<uint8_t> image;
    std::string errors;
    EXPECT_TRUE(velatool::build_game_definition(text, "in.txt", &image, &errors)) << errors;
    return image;
}

// The text from the source tree is built, decoded and checked. It is then dumped, rebuilt and
// dumped again: the rebuilt image must equal the first one, and the second dump must equal the
// first. The caption is held in Shift-JIS in g_def, but appears in UTF-8 in the dumped text.
TEST(ConfigCmd, DemoDefinitionBuildsAndRoundTrips) {
    std::string text = read_text(fs::path(VELA_SOURCE_DIR) / "games/demo/config.txt");
    ASSERT_FALSE(text.empty());
    std::vector<uint8_t> image = build_ok(text);
    ASSERT_EQ(image.size(), vela::kGameDefinitionSize);
    vela::decode_game_definition(image.data(), image.size());
    EXPECT_EQ(vela::g_def.screen_width, 1280);
    EXPECT_EQ(vela::g_def.screen_height, 720);
    EXPECT_EQ(vela::g_def.window_caption, kit::utf8_to_sjis("VELA デモ"));

    std::string dumped = velatool::dump_game_definition(image.data(), image.size());
    EXPECT_NE(dumped.find("window_caption = \"VELA デモ\""), std::string::npos);
    std::vector<uint8_t> again = build_ok(dumped);
    EXPECT_EQ(again, image);
    EXPECT_EQ(velatool::dump_game_definition(again.data(), again.size()), dumped);
}

// The fixed seed makes the images the same on every run. Each byte is zero when the first draw is
// divisible by 4, and otherwise takes a second draw, so roughly a quarter of the bytes are zero.
// Because build(dump(image)) must equal the image, the dump has to carry every byte, not only the
// named fields.
TEST(ConfigCmd, AnyBytesRoundTripExactly) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        std::vector<uint8_t> image(vela::kGameDefinitionSize);
        for (auto& b : image) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        // In round 0, bytes 0x40 to 0x7F are made non-zero. The dump must then keep a text run
        // that has no terminating NUL.
        if (round == 0) std::fill(image.begin() + 0x40, image.begin() + 0x80, 'A');  // text without NUL
        std::string dumped = velatool::dump_game_definition(image.data(), image.size());
        EXPECT_EQ(build_ok(dumped), image) << "round " << round;
    }
}

// Each line sets one field, and after decoding the value is read back from the matching engine
// global. For instance, resolution_code 2 must give a screen width of 1024, and a voice group name
// given as "mio" reads back upper-cased.
TEST(ConfigCmd, FieldsLandWhereTheEngineReadsThem) {
    std::vector<uint8_t> image = build_ok(
        "resolution_code = 2\n"
        "normal.text_y = -12\n"
        "full.text_x = 33\n"
        "face_dx = -3\n"
        "panel_offset[4] = 44\n"
        "choice_text_dy = 5\n"
        "quick_button_y[15] = 77\n"
        "text_colour[7] = 0x10203\n"
        "music_loop_ms[31] = 65535\n"
        "voice_group_name[2] = \"mio\"\n"
        "config_slot[34] = 1, 2, 3, 4\n"
        "option_group_value[3] = 55089\n"
        "config_slot[63] = 5, 6, 7, 8\n"
        "config_slot[275] = 0x101, 0, 0, 0\n"
        "effects_share_se_volume = 1\n"
        "step_buttons[5] = -6\n"
        "voice_group_volume_default[31] = 200\n"
        "save_layout_raw = 01 02\n"
        "reserved[0x209] = 05\n"
        "reserved[0xFFE] = AB CD\n");
    vela::decode_game_definition(image.data(), image.size());
    const auto& d = vela::g_def;
    EXPECT_EQ(d.screen_width, 1024);
    EXPECT_EQ(d.normal.text_y, -12);
    EXPECT_EQ(d.full.text_x, 33);
    EXPECT_EQ(d.face_dx, -3);
    EXPECT_EQ(d.panel_offset[4], 44);
    EXPECT_EQ(d.choice_text_dy, 5);
    EXPECT_EQ(d.quick_button_y[15], 77);
    EXPECT_EQ(d.text_colour[7], 0x10203u);
    EXPECT_EQ(d.music_loop_ms[31], 65535);
    EXPECT_EQ(d.voice_group_name[2], "MIO");
    EXPECT_EQ(vela::g_config_slots[34].kind, 1);
    EXPECT_EQ(vela::g_config_slots[63].x2, 7);
    EXPECT_EQ(d.option_group_value[3], 55089);
    EXPECT_EQ(vela::g_config_slots[275].x1, 0x101);
    // effects_share_se_volume and config_slot[275] are given together, and here they agree. The
    // errors test shows that slot value 2 alongside this field is rejected as a disagreement.
    EXPECT_EQ(d.effects_share_se_volume, 1);
    EXPECT_EQ(d.step_buttons[5], -6);
    EXPECT_EQ(d.voice_group_volume_default[31], 200);
    EXPECT_EQ(d.save_layout_raw[1], 2);
    EXPECT_EQ(d.raw[0xFFF], 0xCD);
}

TEST(ConfigCmd, ErrorsNameFileAndLine) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"colour = 1", "unknown field 'colour'"},
        {"font_size = 12x", "is not a number"},
        {"font_size = 256", "out of range (0 to 255)"},
        {"face_dx = -129", "out of range (-128 to 127)"},
        {"sprite_position_x[15] = 1", "index 15 is out of range"},
        {"config_slot[100] = 1, 1, 1, 1", "slot 100 is not stored"},
        {"config_slot[1] = 1, 1, 1", "expected four numbers"},
        {"font_size[0] = 1", "takes no index"},
        {"text_colour = 1", "needs an index"},
        {"registry_key = \"0123456789012345678901234567890123\"", "holds at most 32"},
        {"game_id = \"\xF0\x9F\x98\x80\"", "Shift-JIS cannot hold"},
        {"game_id = \"abc", "no closing quote"},
        {"save_layout_raw = 1 2", "expected hex bytes"},
        {"reserved[0x200] = 01", "covers bytes of the field 'screen_width'"},
        {"just words", "expected 'name = value'"},
    };
    for (const Case& c : cases) {
        // Every bad line goes third, after a comment and a valid line. The comment line counts, so
        // every message must carry "in.txt:3: ".
        std::string text = std::string("# header\nfont_family = 1\n") + c.line + "\n";
        std::vector<uint8_t> image;
        std::string errors;
        EXPECT_FALSE(velatool::build_game_definition(text, "in.txt", &image, &errors)) << c.line;
        EXPECT_NE(errors.find("in.txt:3: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // A failed build must leave the output image empty, not partly filled.
        EXPECT_TRUE(image.empty());
    }

    std::string errors;
    std::vector<uint8_t> image;
    // A single build reports every problem it finds: a field given twice, and a field that
    // contradicts an earlier config_slot line. Each message names the line it refers to.
    EXPECT_FALSE(velatool::build_game_definition(
        "font_size = 1\nfont_size = 2\nconfig_slot[275] = 2, 0, 0, 0\neffects_share_se_volume = 1\n",
        "in.txt", &image, &errors));
    EXPECT_NE(errors.find("in.txt:2: font_size is given twice (first on line 1)"), std::string::npos);
    EXPECT_NE(errors.find("in.txt:4: effects_share_se_volume disagrees with line 3"), std::string::npos)
        << errors;
}

TEST(ConfigCmd, CommandWritesFilesAndExitsWithStatus) {
    // The random number in the folder name keeps concurrent or repeated runs apart; the folder is
    // removed at the end.
    fs::path dir = fs::temp_directory_path() / ("vela_config_cmd_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    auto run = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return run_config_command(static_cast<int>(argv.size()), argv.data());
    };
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before the command reads it.
    std::ofstream(dir / "in.txt") << "resolution_code = 3\nwindow_caption = \"デモ\"\n";
    const std::string in = (dir / "in.txt").string(), vla = (dir / "out.VLA").string(),
                      txt = (dir / "out.txt").string();
    EXPECT_EQ(run({"build", in, vla}), 0);
    EXPECT_EQ(fs::file_size(vla), vela::kGameDefinitionSize);
    EXPECT_EQ(run({"dump", vla, txt}), 0);
    EXPECT_NE(read_text(txt).find("resolution_code = 3\n"), std::string::npos);

    std::ofstream(dir / "bad.txt") << "resolution_code = 3\nnope = 1\n";
    ::testing::internal::CaptureStderr();
    // Any bad line makes build exit with 2 and write no output file at all.
    EXPECT_EQ(run({"build", (dir / "bad.txt").string(), (dir / "bad.VLA").string()}), 2);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad.txt:2: unknown field 'nope'"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "bad.VLA"));

    ::testing::internal::CaptureStderr();
    // A file that cannot be read gives status 1, while a wrong argument count (build with only an
    // input) gives 2.
    EXPECT_EQ(run({"dump", (dir / "missing.VLA").string()}), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("missing.VLA: cannot read"), std::string::npos);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"build", in}), 2);
    ::testing::internal::GetCapturedStderr();
    fs::remove_all(dir);
}

}  // namespace
