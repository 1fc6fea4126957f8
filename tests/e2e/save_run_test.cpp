// Saving and loading the demo title as a player does, headless: a first play marks the text as
// read; a second play quick-saves in the room with the quick button; a third engine on the same
// save folder offers "つづきから" at the title, loads the save from the load screen, plays on (a
// quick save inside the memory scene is refused), and quick-loads with the key. The scene and the state after each load
// are those of the moment of saving, the read text in the read colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_tools.h"

namespace vela::test {
namespace {

const std::string kDemo = std::string(VELA_BINARY_DIR) + "/games/demo";

class SaveRun : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder("saverun");
        ASSERT_FALSE(tmp.empty());
        env = {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run",
               "VELA_DATA_HOME=" + tmp + "/data"};
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }

    // Runs the demo for frames passes with the input lines; returns the state dump.
    std::string play(const std::string& name, int frames, const std::vector<std::string>& input,
                     const std::vector<std::pair<int, std::string>>& shots) {
        std::string text;
        for (const std::string& line : input) text += line + "\n";
        const std::string input_path = tmp + "/" + name + ".txt";
        std::ofstream(input_path) << text;
        std::string args = " --headless --frames " + std::to_string(frames) + " --input " + input_path +
                           " --dump-state " + tmp + "/" + name + ".json";
        for (const auto& [frame, shot] : shots)
            args += " --screenshot " + std::to_string(frame) + ":" + tmp + "/" + shot + ".png";
        const RunResult r = run_command(std::string(VELA_EXE) + " " + kDemo + args, env);
        EXPECT_EQ(r.status, 0) << r.output;
        return read_text_file(tmp + "/" + name + ".json");
    }
    // "はじめから", Enter on the two names offered, and the clicks of the story every 40 frames
    // up to last, counted without the 40 frames of the name entry.
    static constexpr int kNames = 40;
    static std::vector<std::string> story(int last) {
        std::vector<std::string> lines = {"65 move 640 313", "70 click left", "90 key RETURN", "110 key RETURN"};
        for (int f = 110; f <= last; f += 40) lines.push_back(std::to_string(f + kNames) + " click left 640 200");
        return lines;
    }
    // The line of a top-level key of the dump (or of a variable family).
    static std::string line_of(const std::string& dump, const std::string& key) {
        const size_t at = dump.find("\"" + key + "\":");
        if (at == std::string::npos) return "(no " + key + ")";
        return dump.substr(at, dump.find('\n', at) - at);
    }

    std::string tmp;
    std::vector<std::string> env;
};

TEST_F(SaveRun, QuickSaveThenLoadInANewEngineAndQuickLoad) {
    // 1. A first play reads the text of the first scenes.
    play("first", 420 + kNames, story(410), {});

    // 2. Again to the room, where the quick-save button saves (the text is read now); the scene is
    // taken once its notice has faded.
    std::vector<std::string> input = story(290);
    input.insert(input.end(), {"340 move 936 682", "345 click left 936 682", "360 move 640 100"});
    const std::string at_save = play("save", 410, input, {{360, "notice"}, {409, "at_save"}});
    EXPECT_EQ(line_of(at_save, "slots"), "\"slots\": [91]");
    const std::string slot = tmp + "/data/VELA_DEMO/save/save91.sav";
    ASSERT_TRUE(std::filesystem::exists(slot));

    // The save as velatool shows it, with its thumbnail.
    const RunResult inspect = run_command(std::string(VELATOOL_EXE) + " save inspect " + slot +
                                          " --thumbnail " + tmp + "/thumb.png");
    EXPECT_EQ(inspect.status, 0) << inspect.output;
    EXPECT_NE(inspect.output.find("\"thumbnail\": {\"width\": 160, \"height\": 90}"), std::string::npos);
    PngImage thumb;
    EXPECT_TRUE(read_png(tmp + "/thumb.png", &thumb));
    EXPECT_EQ(thumb.width, 160);

    // 3. A new engine: "つづきから" opens the load screen, where the quick-save page's tab (Q),
    // its first slot and yes load it; playing on into the memory scene, a quick save is refused
    // (SAVECTRL 1); the L key loads the quick save again.
    input = {"60 move 640 350", "65 click left 640 350", "100 move 928 668", "102 click left 928 668",
             "120 move 300 140", "122 click left 300 140", "150 move 500 410", "152 click left 500 410",
             "190 move 640 100"};
    for (int f = 240; f <= 560; f += 40) input.push_back(std::to_string(f) + " click left 640 200");
    input.insert(input.end(), {"570 key S", "590 key L", "610 move 640 100"});
    const std::string loaded = play("load", 690, input, {{229, "after_load"}, {560, "played_on"}, {689, "after_quick_load"}});

    PngImage notice, saved, after_load, played_on, after_quick_load;
    ASSERT_TRUE(read_png(tmp + "/notice.png", &notice));
    ASSERT_TRUE(read_png(tmp + "/at_save.png", &saved));
    EXPECT_FALSE(same_scene(notice, saved)) << "no notice after the quick save";
    ASSERT_TRUE(read_png(tmp + "/after_load.png", &after_load));
    ASSERT_TRUE(read_png(tmp + "/played_on.png", &played_on));
    ASSERT_TRUE(read_png(tmp + "/after_quick_load.png", &after_quick_load));
    EXPECT_TRUE(same_scene(saved, after_load)) << "the loaded scene differs from the saved one";
    EXPECT_FALSE(same_scene(saved, played_on)) << "the story did not go on after the load";
    EXPECT_TRUE(same_scene(saved, after_quick_load)) << "the quick-loaded scene differs";
    for (const char* key : {"script", "message_text", "speaker_name", "strings", "V"})
        EXPECT_EQ(line_of(loaded, key), line_of(at_save, key)) << key;
    EXPECT_EQ(line_of(loaded, "slots"), "\"slots\": [91]") << "the save in the memory scene was refused";
    EXPECT_EQ(line_of(loaded, "save_folder"), "\"save_folder\": \"$DATA/VELA_DEMO/save\",");
}

}  // namespace
}  // namespace vela::test
