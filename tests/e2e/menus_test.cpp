// The demo's system screens, headless: the backlog screen by key, wheel and the pointer menu,
// the scrollback stepping back, the pointer menu on the right button, and quitting through the
// confirmation panel from the window menu; the names typed at the start of a game, in the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_tools.h"

namespace vela::test {
namespace {

const std::string kDemo = std::string(VELA_BINARY_DIR) + "/games/demo";

// The colour of a pixel as 0xRRGGBB.
uint32_t pixel(const PngImage& img, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4;
    return (static_cast<uint32_t>(img.rgba[at]) << 16) | (static_cast<uint32_t>(img.rgba[at + 1]) << 8) |
           img.rgba[at + 2];
}

TEST(DemoMenus, BacklogScrollbackPointerMenuAndQuit) {
    const std::string tmp = make_temp_folder("menus");
    ASSERT_FALSE(tmp.empty());
    const std::vector<std::string> env = {"VELA_CONFIG_HOME=" + tmp + "/config",
                                          "VELA_RUNTIME_DIR=" + tmp + "/run"};
    // The default names at the start (Enter twice), then the story.
    std::ofstream(tmp + "/input.txt") << R"(65 move 640 313
70 click left
90 key RETURN
110 key RETURN
150 click left
190 click left
230 click left
270 click left
340 key BACKSPACE
370 wheel 1
380 click right
420 key PAGEUP
460 key PAGEUP
480 click right
520 move 300 300
522 click right
540 move 310 370
545 click left
570 click right
600 menu ゲーム終了
640 move 500 410
642 click left
)";
    const std::vector<std::pair<std::string, int>> shots = {
        {"backlog", 360}, {"scrollback", 440}, {"pointer_menu", 530}, {"menu_backlog", 555},
        {"panel", 620}};
    std::string args = " --headless --frames 1500 --input " + tmp + "/input.txt --dump-state " + tmp +
                       "/dump.json";
    for (const auto& [name, frame] : shots)
        args += " --screenshot " + std::to_string(frame) + ":" + tmp + "/" + name + ".png";
    const RunResult r = run_command(std::string(VELA_EXE) + " " + kDemo + args, env);
    ASSERT_EQ(r.status, 0) << r.output;

    PngImage backlog, scrollback, menu, menu_backlog, panel;
    ASSERT_TRUE(read_png(tmp + "/backlog.png", &backlog));
    ASSERT_TRUE(read_png(tmp + "/scrollback.png", &scrollback));
    ASSERT_TRUE(read_png(tmp + "/pointer_menu.png", &menu));
    ASSERT_TRUE(read_png(tmp + "/menu_backlog.png", &menu_backlog));
    ASSERT_TRUE(read_png(tmp + "/panel.png", &panel));
    // The backlog's dark background (BLOG_DARK of the demo), by key and by the pointer menu.
    EXPECT_EQ(pixel(backlog, 4, 700), 0x101428u);
    EXPECT_EQ(pixel(menu_backlog, 4, 700), 0x101428u);
    // The scrollback shows the scene again: no dark background.
    EXPECT_NE(pixel(scrollback, 4, 700), 0x101428u);
    // The pointer menu: grey inside its black frame at the pointer.
    EXPECT_EQ(pixel(menu, 300, 300), 0x000000u);
    EXPECT_EQ(pixel(menu, 302, 302) & 0xF0F0F0u, pixel(menu, 303, 303) & 0xF0F0F0u);

    // Yes on the quit confirmation ends the program well before the last frame.
    const std::string dump = read_text_file(tmp + "/dump.json");
    const size_t at = dump.find("\"frame_count\": ");
    ASSERT_NE(at, std::string::npos) << dump;
    EXPECT_LT(std::stoi(dump.substr(at + 15)), 740) << dump;
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
}

// The name entry at the start of a game offers the current names: the player erases the first
// and types another; a second name with a character that has no Shift-JIS form and half-width
// letters is refused (the panel stays, its input emptied) until a valid one is typed. The story
// then calls them by the new names, in its text and on the name plate.
TEST(DemoMenus, TypedNamesAppearInTheText) {
    const std::string tmp = make_temp_folder("names");
    ASSERT_FALSE(tmp.empty());
    const std::vector<std::string> env = {"VELA_CONFIG_HOME=" + tmp + "/config",
                                          "VELA_RUNTIME_DIR=" + tmp + "/run"};
    std::ofstream(tmp + "/input.txt") << R"(65 move 640 313
70 click left
80 key BACKSPACE
82 key BACKSPACE
84 text ミナ
90 key RETURN
100 text 😀Sou
102 key RETURN
110 text ソウ
112 key RETURN
120 advance
120 advance
120 until-frame 380
)";
    const std::string args = " --headless --frames 400 --input " + tmp + "/input.txt --dump-state " + tmp +
                             "/dump.json --screenshot 399:" + tmp + "/names.png";
    const RunResult r = run_command(std::string(VELA_EXE) + " " + kDemo + args, env);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string dump = read_text_file(tmp + "/dump.json");
    EXPECT_NE(dump.find("\"strings\": [\"ミナ\", \"ソウ\", \"ミオ\", \"ソラ\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"speaker_name\": \"ミナ\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"message_text\": \"[cv Y001]「……ソウのばか。"), std::string::npos) << dump;
    // S6: a name differs from its default.
    EXPECT_NE(dump.find("\"6\": 1"), std::string::npos) << dump;
    PngImage shot;
    EXPECT_TRUE(read_png(tmp + "/names.png", &shot));
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
}

}  // namespace
}  // namespace vela::test
