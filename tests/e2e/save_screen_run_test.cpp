// The demo's save and load screen as a player uses it, headless: after a first play that reads
// the text, in the room the quick button opens the save screen, slot 3 is saved with a click; the
// story goes on; the load button opens the load screen, slot 3 is picked and the question
// answered; the scene is the saved one again.
// The save screen with its new panel and the load screen's question are compared with goldens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_tools.h"

namespace vela::test {
namespace {

const std::string kDemo = std::string(VELA_BINARY_DIR) + "/games/demo";
// The yes button of the confirmation panel.
const std::pair<std::string, std::string> kYes = {"630 move 500 410", "632 click left 500 410"};
// The name entry at the start of a game (Enter keeps the two names offered) holds the story for
// 40 frames: the events after it come 40 frames later.
constexpr int kNames = 40;
const char* const kNameEntry = "90 key RETURN\n110 key RETURN\n";

TEST(DemoSaveScreen, SaveToSlotThreePlayOnAndLoadIt) {
    const std::string tmp = make_temp_folder("savescreen");
    ASSERT_FALSE(tmp.empty());
    const std::vector<std::string> env = {"VELA_CONFIG_HOME=" + tmp + "/config",
                                          "VELA_RUNTIME_DIR=" + tmp + "/run",
                                          "VELA_DATA_HOME=" + tmp + "/data"};
    // A first play reads the text of the first scenes, so that it shows in one colour later.
    std::string first = std::string("65 move 640 313\n70 click left\n") + kNameEntry;
    for (int f = 110; f <= 450; f += 40) first += std::to_string(f + kNames) + " click left 640 200\n";
    std::ofstream(tmp + "/first.txt") << first;
    const RunResult r1 = run_command(std::string(VELA_EXE) + " " + kDemo + " --headless --frames 510 --input " +
                                     tmp + "/first.txt", env);
    ASSERT_EQ(r1.status, 0) << r1.output;

    // "はじめから", the names offered, the story to the room; the save button of the window (1060, 682), slot 3 (the
    // second row's left panel); on with the story; the load button (1122, 682), slot 3, yes.
    std::vector<std::string> input = {"65 move 640 313", "70 click left", "90 key RETURN", "110 key RETURN"};
    for (int f = 110; f <= 290; f += 40) input.push_back(std::to_string(f + kNames) + " click left 640 200");
    input.insert(input.end(), {"336 move 640 100", "370 move 1060 682", "372 click left 1060 682",
                               "410 move 300 250", "412 click left 300 250", "445 click right 300 250",
                               "490 click left 640 200", "540 move 1122 682", "542 click left 1122 682",
                               "580 move 300 250", "582 click left 300 250", kYes.first, kYes.second,
                               "660 move 640 100"});
    std::string text;
    for (const std::string& line : input) text += line + "\n";
    std::ofstream(tmp + "/input.txt") << text;
    const std::vector<std::pair<std::string, int>> shots = {
        {"at_save", 369}, {"save_screen", 440}, {"played_on", 525}, {"load_question", 620}, {"after_load", 700}};
    std::string args = " --headless --frames 710 --input " + tmp + "/input.txt --dump-state " + tmp + "/dump.json";
    for (const auto& [name, frame] : shots)
        args += " --screenshot " + std::to_string(frame) + ":" + tmp + "/" + name + ".png";
    const RunResult r = run_command(std::string(VELA_EXE) + " " + kDemo + args, env);
    ASSERT_EQ(r.status, 0) << r.output;

    const std::string dump = read_text_file(tmp + "/dump.json");
    EXPECT_NE(dump.find("\"slots\": [3]"), std::string::npos) << dump.substr(0, 2000);
    EXPECT_TRUE(std::filesystem::exists(tmp + "/data/VELA_DEMO/save/save03.sav"));

    PngImage at_save, played_on, after_load;
    ASSERT_TRUE(read_png(tmp + "/at_save.png", &at_save));
    ASSERT_TRUE(read_png(tmp + "/played_on.png", &played_on));
    ASSERT_TRUE(read_png(tmp + "/after_load.png", &after_load));
    EXPECT_FALSE(same_scene(at_save, played_on)) << "the story did not go on after the save";
    EXPECT_TRUE(same_scene(at_save, after_load)) << "the loaded scene differs from the saved one";
    EXPECT_EQ(compare_with_golden(tmp + "/save_screen.png", "savescreen_saved_slot3"), "");
    EXPECT_EQ(compare_with_golden(tmp + "/load_question.png", "savescreen_load_question"), "");
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
}

}  // namespace
}  // namespace vela::test
