// The engine as a program: headless runs of the demo title against goldens, the single instance,
// a folder without a game definition, and the real window under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

const std::string kDemo = std::string(VELA_BINARY_DIR) + "/games/demo";

class Foundation : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder("e2e");
        ASSERT_FALSE(tmp.empty());
        env = {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run"};
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = tmp + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    RunResult vela(const std::string& args) {
        return run_command(std::string(VELA_EXE) + " " + args, env);
    }
    std::string tmp;
    std::vector<std::string> env;
};

// What the foundation run does: pointer moves, the skip key held while the window loses the
// focus, a menu item chosen while the menu is disabled, a press left held at the end.
const char kInput[] =
    "# frame command\n"
    "2 move 100 200\n"
    "3 keydown LCONTROL\n"
    "5 focus lost\n"
    "6 keyup LCONTROL\n"
    "6 menu セーブ\n"
    "8 focus gained\n"
    "9 press left\n"
    "11 move 640 -4\n";

TEST_F(Foundation, HeadlessRunMatchesGoldensAndRepeatsExactly) {
    std::string input = write("input.txt", kInput);
    std::string runs[2];
    for (int i = 0; i < 2; i++) {
        std::string shot = tmp + "/shot" + std::to_string(i) + ".png";
        std::string dump = tmp + "/dump" + std::to_string(i) + ".json";
        RunResult r = vela(kDemo + " --headless --frames 12 --seed 1 --input " + input +
                           " --screenshot 10:" + shot + " --dump-state " + dump);
        ASSERT_EQ(r.status, 0) << r.output;
        runs[i] = read_text_file(dump) + read_text_file(shot);
    }
    EXPECT_EQ(runs[0], runs[1]) << "two runs with the same input differ";

    std::string dump = read_text_file(tmp + "/dump0.json");
    PngImage shot;
    ASSERT_TRUE(read_png(tmp + "/shot0.png", &shot));
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 720);
    if (updating_goldens()) {
        std::ofstream(golden_path("foundation_dump.json")) << dump;
        std::ifstream src(tmp + "/shot0.png", std::ios::binary);
        std::ofstream(golden_path("foundation_frame10.png"), std::ios::binary) << src.rdbuf();
        GTEST_SKIP() << "goldens written";
    }
    EXPECT_EQ(dump, read_text_file(golden_path("foundation_dump.json")));
    PngImage golden;
    ASSERT_TRUE(read_png(golden_path("foundation_frame10.png"), &golden));
    EXPECT_EQ(shot.width, golden.width);
    EXPECT_EQ(shot.height, golden.height);
    EXPECT_TRUE(shot.rgba == golden.rgba) << "the screenshot differs from the golden";
}

TEST_F(Foundation, BadInputScriptIsReportedWithItsLine) {
    std::string input = write("bad.txt", "0 move 1 2\n4 jump 3\n");
    RunResult r = vela(kDemo + " --headless --frames 5 --input " + input);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("bad.txt:2: unknown command 'jump'"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << "only what is wrong:\n" << r.output;
}

TEST_F(Foundation, FolderWithoutGameDefinitionFailsWithOneClearLine) {
    RunResult r = vela(tmp + " --headless --frames 5");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("_CONFIG.VLA"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

TEST_F(Foundation, SecondInstanceExitsQuietly) {
    ::setenv("VELA_RUNTIME_DIR", (tmp + "/run").c_str(), 1);
    ASSERT_TRUE(kit::acquire_instance_lock("VELA_EXEC"));
    std::string dump = tmp + "/dump.json";
    RunResult r = vela(kDemo + " --headless --frames 5 --dump-state " + dump);
    kit::release_instance_lock();
    ::unsetenv("VELA_RUNTIME_DIR");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read_text_file(dump), "") << "the second instance ran";
}

// The real window under Xvfb draws the same back buffer as the headless backend.
TEST_F(Foundation, RealWindowBackBufferEqualsHeadless) {
    if (run_command("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run not installed";
    std::string headless = tmp + "/headless.png";
    std::string real = tmp + "/real.png";
    // Frame 60: the title's fades are over, so the real clock's lost frames change nothing.
    RunResult h = vela(kDemo + " --headless --frames 62 --screenshot 60:" + headless);
    ASSERT_EQ(h.status, 0) << h.output;
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("SDL_AUDIODRIVER=dummy");
    // The X and D-Bus client libraries keep allocations to the end of the process; the engine's
    // own leaks are checked by the headless runs.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    RunResult r = run_command("xvfb-run -a -s '-screen 0 1920x1080x24' " + std::string(VELA_EXE) +
                                  " " + kDemo + " --frames 62 --screenshot 60:" + real,
                              env);
    ASSERT_EQ(r.status, 0) << r.output;
    PngImage a, b;
    ASSERT_TRUE(read_png(headless, &a));
    ASSERT_TRUE(read_png(real, &b));
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.rgba == b.rgba);
}

}  // namespace
}  // namespace vela::test
