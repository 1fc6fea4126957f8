// The demo's system screens, headless: the backlog screen by key, wheel and the pointer menu,
// the scrollback stepping back, the pointer menu on the right button, and quitting through the
// confirmation panel from the window menu.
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
    std::ofstream(tmp + "/input.txt") << R"(65 move 640 313
70 click left
110 click left
150 click left
190 click left
230 click left
300 key BACKSPACE
330 wheel 1
340 click right
380 key PAGEUP
420 key PAGEUP
440 click right
480 move 300 300
482 click right
500 move 310 370
505 click left
530 click right
560 menu ゲーム終了
600 move 500 410
602 click left
)";
    const std::vector<std::pair<std::string, int>> shots = {
        {"backlog", 320}, {"scrollback", 400}, {"pointer_menu", 490}, {"menu_backlog", 515},
        {"panel", 580}};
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
    EXPECT_LT(std::stoi(dump.substr(at + 15)), 700) << dump;
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
}

}  // namespace
}  // namespace vela::test
