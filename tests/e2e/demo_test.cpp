// The demo title played from its start to its end, headless, with an input script of clicks, a
// choice and the click map: screenshots of key scenes against goldens (kept at a quarter of the
// size, each pixel the mean of a 4x4 block) and the final state dump. A second run takes the
// other branch of the choice and another place on the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

const std::string kDemo = std::string(VELA_BINARY_DIR) + "/games/demo";

// The name entry at the start of a game: Enter keeps each of the two offered names. It holds the
// story for 40 frames, one click's step, so every later event comes 40 frames later.
constexpr int kNames = 40;
// A play from the title through the staff roll back to the title.
constexpr int kEndFrames = 3800;

// A quarter-size copy: every pixel the mean of a 4x4 block (RGBA in, RGBA out).
PngImage quarter(const PngImage& in) {
    PngImage out;
    out.width = in.width / 4;
    out.height = in.height / 4;
    out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        sum += in.rgba[(static_cast<size_t>(y * 4 + dy) * static_cast<size_t>(in.width) +
                                        static_cast<size_t>(x * 4 + dx)) * 4 + static_cast<size_t>(c)];
                out.rgba[(static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)) * 4 +
                         static_cast<size_t>(c)] = static_cast<uint8_t>(sum / 16);
            }
    return out;
}

void write_rgba_png(const std::string& path, const PngImage& img) {
    std::vector<uint8_t> bgra(img.rgba);
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    std::string error;
    ASSERT_TRUE(kit::write_png_file(path, bgra.data(), img.width, img.height, &error)) << error;
}

struct Shot {
    std::string name;
    int frame;
};

class DemoRun : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder("demo");
        ASSERT_FALSE(tmp.empty());
        env = {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run"};
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }

    // The default names, then a click every 40 frames, each just after a move onto the choice item
    // to take (its y) until frame 1200, then onto the map area to take: the first click after each
    // display opens decides it; before that, the clicks only advance the text.
    std::string input(int choice_y, int map_x, int map_y) const {
        std::vector<std::pair<int, std::string>> lines = {
            {65, "move 640 313"}, {70, "click left"}, {90, "key RETURN"}, {70 + kNames, "key RETURN"}};
        for (int f = 110 + kNames; f < 2200 + kNames; f += 40) {
            // A small move before each click keeps the item under the pointer hovered.
            const std::string target = f < 1200 + kNames ? "640 " + std::to_string(choice_y)
                                                : std::to_string(map_x) + " " + std::to_string(map_y);
            lines.emplace_back(f - 2, "move " + target);
            lines.emplace_back(f, "click left");
        }
        std::stable_sort(lines.begin(), lines.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string text;
        for (const auto& [frame, command] : lines) text += std::to_string(frame) + " " + command + "\n";
        const std::string path = tmp + "/input.txt";
        std::ofstream(path) << text;
        return path;
    }

    // Plays to frame `frames` (after the name entry, which takes `names` frames) and compares the
    // shots, the frames of those after the title counted without the name entry; returns the
    // state dump.
    std::string play(const std::string& input_path, const std::vector<Shot>& shots,
                     int frames = 2200, int names = kNames, const std::string& extra_args = "") {
        std::string args = " --headless --frames " + std::to_string(frames + names) + " --input " +
                           input_path + " --dump-state " + tmp + "/dump.json" + extra_args;
        for (const Shot& s : shots)
            args += " --screenshot " + std::to_string(s.frame > 70 ? s.frame + names : s.frame) + ":" + tmp +
                    "/" + s.name + ".png";
        RunResult r = run_command(std::string(VELA_EXE) + " " + kDemo + args, env);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const Shot& s : shots) {
            PngImage shot;
            EXPECT_TRUE(read_png(tmp + "/" + s.name + ".png", &shot)) << s.name;
            EXPECT_EQ(shot.width, 1280) << s.name;
            EXPECT_EQ(shot.height, 720) << s.name;
            if (shot.width != 1280 || shot.height != 720) continue;
            const PngImage small = quarter(shot);
            const std::string golden_file = golden_path(s.name + ".png");
            if (updating_goldens()) {
                write_rgba_png(golden_file, small);
                continue;
            }
            PngImage golden;
            EXPECT_TRUE(read_png(golden_file, &golden)) << golden_file;
            EXPECT_TRUE(small.rgba == golden.rgba)
                << s.name << " (frame " << s.frame << ") differs from its golden";
        }
        return read_text_file(tmp + "/dump.json");
    }

    std::string tmp;
    std::vector<std::string> env;
};

// Every scene of the park branch: the title, the room, the sepia flashback of five sprites, the
// street with the window face, the choice, the park with its objects and overlay, the map with the
// station hovered, the farewell, the staff roll (the clicks on it change nothing the first time),
// and the title again at the end.
TEST_F(DemoRun, ParkBranchFromTitleToTheEnd) {
    const std::string dump =
        play(input(197, 265, 570),
             {{"demo_title", 60}, {"demo_room", 300}, {"demo_flashback", 630},
              {"demo_street_face", 1100}, {"demo_choice", 1175}, {"demo_park", 1340},
              {"demo_map", 1545}, {"demo_farewell", 1700}, {"demo_roll", 2500},
              {"demo_roll_end", 3250}, {"demo_end", 3750}},
             kEndFrames);
    // The roll has finished the game once: E999 is set.
    EXPECT_NE(dump.find("\"999\": 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"staff_roll\": {\"running\": false"), std::string::npos) << dump;
    // Back at the title, TITLEMODE 1 has reset the game's variables and forbids saving.
    EXPECT_NE(dump.find("\"V\": {}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"S\": {\"0\": 1,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"name\": \"STITLE\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"read_flags\": 33"), std::string::npos) << dump;
    if (updating_goldens()) GTEST_SKIP() << "goldens written";
}

// The station branch (the free sprite and the shake) and the park on the map.
TEST_F(DemoRun, StationBranchTakesTheOtherWay) {
    const std::string dump =
        play(input(269, 265, 190), {{"demo_station", 1380}, {"demo_map_park", 1505}}, kEndFrames);
    EXPECT_NE(dump.find("\"V\": {}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"name\": \"STITLE\""), std::string::npos) << dump;
    if (updating_goldens()) GTEST_SKIP() << "goldens written";
}

// The staff roll alone (the demo's credits script): a click during the first play-through does
// not speed it up; once the game was finished (E999) the same click makes it 30 times as fast.
TEST_F(DemoRun, StaffRollClickSpeedsItUpOnlyAfterTheGameWasFinished) {
    const std::string path = tmp + "/roll_input.txt";
    std::ofstream(path) << "60 click left\n";
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        const std::string dump = play(path, {}, 100, 0,
                                      std::string(" --start credits") + (finished ? " --set E999=1" : ""));
        EXPECT_NE(dump.find("\"GameMode\": 7"), std::string::npos) << dump;
        const size_t roll = dump.find("\"staff_roll\": ");
        ASSERT_NE(roll, std::string::npos) << dump;
        const std::string state = dump.substr(roll, dump.find('\n', roll) - roll);
        EXPECT_NE(state.find(finished ? "\"fast\": true" : "\"fast\": false"), std::string::npos) << state;
        const size_t at = state.find("\"steps\": ");
        ASSERT_NE(at, std::string::npos) << state;
        const int steps = std::atoi(state.c_str() + at + 9);
        // 100 frames of one step each; with the click at frame 60, 40 frames of 30 steps.
        if (finished) EXPECT_GT(steps, 1000) << state;
        else EXPECT_LT(steps, 101) << state;
    }
}

// The G variables of a state dump, e.g. "\"58\": 229, \"91\": 127".
std::string g_variables(const std::string& dump) {
    const size_t at = dump.find("\"G\": {");
    if (at == std::string::npos) return {};
    const size_t end = dump.find('}', at);
    return dump.substr(at + 6, end - at - 6);
}

// The configuration screen from the window menu on the title: the text speed dragged, the music volume set and
// music turned off, back to the title, then a new game whose text types at the new speed.
TEST_F(DemoRun, ConfigurationScreenFromTheTitle) {
    const char* const script =
        "65 menu 設定\n"                                 // the window menu's settings item
        "110 move 700 196\n112 press left\n"            // text speed: pressed at 700 ...
        "116 move 900 196\n118 release left\n"          // ... and dragged to 900
        "130 move 700 446\n132 click left\n"            // music volume
        "150 move 1050 446\n152 click left\n"           // music off
        "180 move 1140 665\n182 click left\n"           // back, keeping the changes
        "230 move 640 313\n232 click left\n"            // a new game
        "250 key RETURN\n260 key RETURN\n";             // with the names offered
    const std::string path = tmp + "/config_input.txt";
    std::ofstream(path) << script;
    const std::string dump = play(path, {{"demo_config", 170}}, 300, 0);
    const std::string g = g_variables(dump);
    EXPECT_NE(g.find("\"58\": 229"), std::string::npos) << g;
    EXPECT_NE(g.find("\"91\": 127"), std::string::npos) << g;
    EXPECT_NE(g.find("\"95\": 1"), std::string::npos) << g;
    EXPECT_NE(dump.find("\"OverlayScreen\": 0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"name\": \"CH1\""), std::string::npos) << dump;
    if (updating_goldens()) GTEST_SKIP() << "goldens written";
}

// The 16-bit stereo samples of a WAV file written by --audio-out (empty when unreadable).
std::vector<int16_t> wav_samples(const std::string& path) {
    const std::string bytes = read_text_file(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<uint8_t>(bytes[at + 4 + static_cast<size_t>(i)]);
        at += 8;
        if (id == "data") {
            std::vector<int16_t> pcm(std::min<size_t>(size, bytes.size() - at) / 2);
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[at + 2 * i]) |
                                              (static_cast<uint8_t>(bytes[at + 2 * i + 1]) << 8));
            return pcm;
        }
        at += size + (size & 1);
    }
    return {};
}

// Root mean square of the mix over flips [first, last) (800 stereo frames a flip).
double mix_rms(const std::vector<int16_t>& pcm, int first, int last) {
    const size_t a = static_cast<size_t>(first) * 1600, b = std::min(static_cast<size_t>(last) * 1600, pcm.size());
    if (a >= b) return -1;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// The title's music with the configuration screen open: the music volume lowered on the screen
// is heard lower (against a run that leaves it), music switched off falls silent, and the voice
// test is heard. Each window of the mix starts well after the click sound of its change.
TEST_F(DemoRun, ConfigurationVolumesChangeTheMix) {
    const std::string reference_input = tmp + "/reference.txt";
    std::ofstream(reference_input) << "65 menu 設定\n";
    play(reference_input, {}, 320, 0, " --audio-out " + tmp + "/reference.wav");
    const std::string changed_input = tmp + "/changed.txt";
    std::ofstream(changed_input) << "65 menu 設定\n"
                                    "130 move 700 446\n132 click left\n"     // music volume 127
                                    "230 move 1050 446\n232 click left\n"    // music off
                                    "320 move 1170 506\n322 click left\n";   // voice test
    const std::string dump = play(changed_input, {}, 350, 0, " --audio-out " + tmp + "/changed.wav");
    EXPECT_NE(dump.find("\"music\": 127"), std::string::npos) << dump;   // the sound object's volume
    EXPECT_NE(dump.find("\"voice\": \"CV_TEST\""), std::string::npos) << dump;
    const std::vector<int16_t> reference = wav_samples(tmp + "/reference.wav");
    const std::vector<int16_t> changed = wav_samples(tmp + "/changed.wav");
    ASSERT_GE(reference.size(), 320u * 1600);
    ASSERT_GE(changed.size(), 350u * 1600);
    // Before any change the two runs mix the same.
    EXPECT_NEAR(mix_rms(changed, 100, 125), mix_rms(reference, 100, 125), 1.0);
    const double full = mix_rms(reference, 180, 225);
    ASSERT_GT(full, 300.0);
    // 200 to 127 on the music's scale is 15.5 dB lower: a sixth of the level.
    const double ratio = mix_rms(changed, 180, 225) / full;
    EXPECT_GT(ratio, 0.12);
    EXPECT_LT(ratio, 0.22);
    // Music off: silence, where the reference still plays.
    EXPECT_GT(mix_rms(reference, 280, 318), 300.0);
    EXPECT_LT(mix_rms(changed, 280, 318), 1.0);
    // The voice test speaks.
    EXPECT_GT(mix_rms(changed, 325, 350), 300.0);
}

}  // namespace
}  // namespace vela::test
