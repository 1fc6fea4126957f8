// The demo's manga-symbol scene (symbols.S, started by dropping its file on the window): the
// sweat drop and the anger mark from sprite names, the heart from a SYNC line turned about its
// upright axis (its back shown past a quarter turn), the exclamation that holds the story until a
// click and its chained sparkles; and a quick save made while the heart turns, loaded in a new
// engine, which shows the heart in its final state.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

const std::string kDemo = std::string(VELA_BINARY_DIR) + "/games/demo";

// The part of a shot around the character's head, where the symbols appear.
constexpr int kCropX = 440, kCropY = 0, kCropW = 400, kCropH = 300;

class SymbolsRun : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder("symbols");
        ASSERT_FALSE(tmp.empty());
        env = {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run",
               "VELA_DATA_HOME=" + tmp + "/data"};
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
    // Runs the demo for `frames` passes with the input lines and screenshots; the state dump.
    std::string play(const std::string& name, int frames, const std::vector<std::string>& input,
                     const std::vector<std::pair<int, std::string>>& shots) {
        std::string text;
        for (const std::string& line : input) text += line + "\n";
        const std::string input_path = tmp + "/" + name + ".txt";
        std::ofstream(input_path) << text;
        std::string args = " --headless --frames " + std::to_string(frames) + " --input " +
                           input_path + " --dump-state " + tmp + "/" + name + ".json";
        for (const auto& [frame, shot] : shots)
            args += " --screenshot " + std::to_string(frame) + ":" + tmp + "/" + shot + ".png";
        const RunResult r = run_command(std::string(VELA_EXE) + " " + kDemo + args, env);
        EXPECT_EQ(r.status, 0) << r.output;
        return read_text_file(tmp + "/" + name + ".json");
    }
    // Compares the head crop of a shot with its golden.
    void compare(const std::string& shot) {
        PngImage full;
        ASSERT_TRUE(read_png(tmp + "/" + shot + ".png", &full)) << shot;
        ASSERT_EQ(full.width, 1280);
        ASSERT_EQ(full.height, 720);
        std::vector<uint8_t> bgra(static_cast<size_t>(kCropW) * kCropH * 4);
        for (int y = 0; y < kCropH; ++y)
            for (int x = 0; x < kCropW; ++x)
                for (int c = 0; c < 4; ++c)
                    bgra[(static_cast<size_t>(y) * kCropW + static_cast<size_t>(x)) * 4 + static_cast<size_t>(c)] =
                        full.rgba[(static_cast<size_t>(kCropY + y) * 1280 + static_cast<size_t>(kCropX + x)) * 4 +
                                  static_cast<size_t>(c == 0 ? 2 : c == 2 ? 0 : c)];
        const std::string crop = tmp + "/" + shot + "_crop.png";
        std::string error;
        ASSERT_TRUE(kit::write_png_file(crop, bgra.data(), kCropW, kCropH, &error)) << error;
        EXPECT_EQ(compare_with_golden(crop, shot), "");
    }
    // The symbol slot i of a state dump, as its JSON object.
    static std::string slot(const std::string& dump, int i) {
        size_t at = dump.find("\"symbols\": [");
        for (int k = 0; k <= i && at != std::string::npos; ++k) at = dump.find("{\"name\"", at + 1);
        if (at == std::string::npos) return {};
        return dump.substr(at, dump.find('}', at) - at + 1);
    }

    std::string tmp;
    std::vector<std::string> env;
};

TEST_F(SymbolsRun, EachSymbolOfTheSceneAndTheClickHold) {
    const std::string dump =
        play("scene", 372,
             {"70 drop symbols.S", "150 click left 640 200", "230 click left 640 200",
              "330 click left 640 200", "370 click left 640 200"},
             {{95, "symbols_sweat"}, {200, "symbols_anger"}, {290, "symbols_heart_back"},
              {300, "symbols_heart"}, {360, "symbols_exclaim"}});
    for (const char* shot : {"symbols_sweat", "symbols_anger", "symbols_heart", "symbols_heart_back",
                             "symbols_exclaim"})
        compare(shot);
    // The click let the story go on: the exclamation ran to its end and chained the sparkles.
    EXPECT_NE(slot(dump, 0).find("\"name\": \"SPARKLE\""), std::string::npos) << dump;
    EXPECT_NE(slot(dump, 0).find("\"hold\": 0"), std::string::npos) << dump;
    if (updating_goldens()) GTEST_SKIP() << "goldens written";
}

TEST_F(SymbolsRun, AQuickSaveWhileTheHeartTurnsLoadsItInItsFinalState) {
    const std::string saved =
        play("save", 300, {"70 drop symbols.S", "150 click left 640 200", "230 click left 640 200",
                           "290 key S"}, {});
    EXPECT_NE(slot(saved, 0).find("\"name\": \"HEART\", \"saved_name\": \"HEART\", \"state\": 1"),
              std::string::npos) << saved;
    const std::string loaded = play("load", 140, {"70 drop symbols.S", "100 key L"}, {});
    EXPECT_NE(slot(loaded, 0).find("\"name\": \"HEART\", \"saved_name\": \"HEART\", \"state\": 2, "
                                   "\"frame\": 1"),
              std::string::npos) << loaded;
    EXPECT_NE(slot(loaded, 0).find("\"turn_y\": 0"), std::string::npos) << loaded;
}

}  // namespace
}  // namespace vela::test
