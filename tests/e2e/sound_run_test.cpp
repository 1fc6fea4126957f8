// The demo's sound, headless, checked from its --audio-out mix: the title's music starts in the
// flip of the frame that asked for it, a voice is heard over the music and stops at a click, the
// same voice comes back from the backlog's voice button, the rain fades in, and the same title,
// input and seed give the same bytes. The voice is isolated by a second run with voices switched
// off (G96): the mix is a sum, so the difference of the two files is the voice alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/audio_files.h"
#include "platform/kit_audio.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

const std::string kDemo = std::string(VELA_BINARY_DIR) + "/games/demo";
constexpr size_t kFlip = kit::kAudioFramesPerFlip * 2;   // samples of one flip (stereo)

struct DemoRun {
    std::string folder;
    std::vector<std::string> env;
    explicit DemoRun(const std::string& name) : folder(make_temp_folder(name)) {
        env = {"VELA_CONFIG_HOME=" + folder + "/config", "VELA_RUNTIME_DIR=" + folder + "/run",
               "VELA_DATA_HOME=" + folder + "/data"};
    }
    ~DemoRun() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Runs the demo headless with these arguments; the status and output.
    RunResult vela(const std::string& args) const {
        return run_command(std::string(VELA_EXE) + " " + kDemo + " --headless --seed 7 " + args, env);
    }
};

std::vector<int16_t> read_mix(const std::string& path) {
    kit::PcmAudio audio;
    std::string error;
    EXPECT_TRUE(kit::read_audio_file(path, &audio, &error)) << path << ": " << error;
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.rate, kit::kAudioRate);
    return audio.samples;
}

// Root mean square of the samples of flips [from, to).
double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    to = std::min(to * kFlip, s.size());
    from = std::min(from * kFlip, to);
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

size_t first_sound_flip(const std::vector<int16_t>& s, size_t from_flip = 0) {
    for (size_t i = from_flip * kFlip; i < s.size(); ++i)
        if (s[i] != 0) return i / kFlip;
    return s.size() / kFlip;
}

TEST(DemoSound, MusicVoiceClickBacklogReplayAndDeterminism) {
    const DemoRun run("sound_run");
    ASSERT_FALSE(run.folder.empty());
    // The title's "はじめから", the two names offered (Enter), three pages of the room (the door,
    // then Yuki's voiced line), the click that leaves that line at frame 510, the backlog by wheel
    // once the next page is typed, and the voice button beside Yuki's line in it.
    constexpr size_t kStopClick = 510, kReplayClick = 892;
    std::ofstream(run.folder + "/input.txt") << R"(60 move 640 313
70 click left
90 key RETURN
110 key RETURN
210 click left
360 click left
510 click left
840 wheel 1
890 move 26 132
892 click left
)";
    const std::string args = "--frames 1040 --input " + run.folder + "/input.txt --audio-out ";
    for (const char* name : {"a", "again"}) {
        const RunResult r = run.vela(args + run.folder + "/" + name + ".wav");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const RunResult quiet =
        run.vela(args + run.folder + "/quiet.wav --set G96=1 --dump-state " + run.folder + "/quiet.json");
    ASSERT_EQ(quiet.status, 0) << quiet.output;

    const std::vector<int16_t> mix = read_mix(run.folder + "/a.wav");
    const std::vector<int16_t> music = read_mix(run.folder + "/quiet.wav");
    ASSERT_EQ(mix.size(), 1040 * kFlip);
    ASSERT_EQ(music.size(), mix.size());
    EXPECT_TRUE(read_text_file(run.folder + "/a.wav") == read_text_file(run.folder + "/again.wav"))
        << "the same title, input and seed gave different audio";

    // The music: silence until the flip of the frame whose step started it, sound from there.
    const size_t start = first_sound_flip(mix);
    ASSERT_GT(start, 0u);
    ASSERT_LT(start, 60u);
    EXPECT_GT(rms(mix, start, start + 1), 100.0);
    for (size_t frames : {start, start + 1}) {
        const std::string dump = run.folder + "/f" + std::to_string(frames) + ".json";
        const RunResult r = run.vela("--frames " + std::to_string(frames) + " --dump-state " + dump);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string text = read_text_file(dump);
        const bool playing = text.find("\"started\": true, \"music\": 1,") != std::string::npos;
        EXPECT_EQ(playing, frames == start + 1) << "after " << frames << " frames: " << text;
    }

    // The voice alone: the difference of the two mixes.
    std::vector<int16_t> voice(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        voice[i] = static_cast<int16_t>(std::clamp(mix[i] - music[i], -32768, 32767));
    const size_t said = first_sound_flip(voice);
    ASSERT_LT(said + 30, kStopClick) << "the voiced line starts too late for the click";
    // Heard over the music, up to the click; gone within the 32 ms of its fade after it.
    EXPECT_GT(rms(music, said, kStopClick), 200.0);
    EXPECT_GT(rms(voice, said, kStopClick), 1000.0);
    EXPECT_GT(rms(voice, kStopClick - 10, kStopClick), 1000.0) << "the voice ended before the click";
    EXPECT_EQ(first_sound_flip(voice, kStopClick + 3), first_sound_flip(voice, kReplayClick))
        << "the voice went on after the click";

    // The backlog's voice button plays the same voice again over the music, sample for sample
    // (within the rounding of the two mixes).
    // (The demo's voices open with a breath of near silence, about 0.4 s.)
    const size_t again = first_sound_flip(voice, kReplayClick);
    ASSERT_LT(again, kReplayClick + 60) << "no voice after the backlog's voice button";
    int worst = 0;
    const size_t length = std::min(kStopClick - said, 1040 - again) * kFlip;
    for (size_t i = 0; i < length; ++i)
        worst = std::max(worst, std::abs(voice[again * kFlip + i] - voice[said * kFlip + i]));
    EXPECT_LE(worst, 2) << "the backlog replayed another sound";
    EXPECT_NE(read_text_file(run.folder + "/quiet.json").find("\"OverlayScreen\": 2"), std::string::npos)
        << "the backlog is not open";
}

TEST(DemoSound, RainFadesIn) {
    const DemoRun run("sound_rain");
    ASSERT_FALSE(run.folder.empty());
    const RunResult r = run.vela("--frames 240 --start ch3:park --audio-out " + run.folder +
                                 "/rain.wav --dump-state " + run.folder + "/rain.json");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string dump = read_text_file(run.folder + "/rain.json");
    EXPECT_NE(dump.find("\"loops\": [{\"name\": \"RAIN\", \"level\": 65536}"), std::string::npos) << dump;
    const std::vector<int16_t> mix = read_mix(run.folder + "/rain.wav");
    const size_t onset = first_sound_flip(mix);
    ASSERT_LT(onset, 120u);
    // Ten-flip windows from the onset: rising, then level.
    const double full = rms(mix, onset + 100, onset + 120);
    ASSERT_GT(full, 500.0);
    std::vector<double> w;
    for (size_t k = 0; k < 6; ++k) w.push_back(rms(mix, onset + 10 * k, onset + 10 * k + 10));
    EXPECT_LT(w[0], full / 4);
    for (size_t k = 1; k < w.size(); ++k) EXPECT_GT(w[k], w[k - 1]) << "window " << k;
    EXPECT_GT(rms(mix, onset + 80, onset + 100), full * 0.9);
}

// The rain is the looping effect a save keeps: quick-saved in the park (S1=1: in play, as after the
// title's "はじめから"), gone with the scene, and back with the quick load.
TEST(DemoSound, RainComesBackWithTheLoad) {
    const DemoRun run("sound_loop_save");
    ASSERT_FALSE(run.folder.empty());
    // (The quick save's notice holds the story for its 32 frames.)
    constexpr size_t kLoad = 540;
    std::ofstream(run.folder + "/input.txt") << R"(60 move 640 200
100 key S
110 advance
111 advance
112 advance
540 key L
)";
    const RunResult r = run.vela("--frames 740 --start ch3:park --set S1=1 --input " + run.folder +
                                 "/input.txt --audio-out " + run.folder + "/loop.wav --dump-state " +
                                 run.folder + "/loop.json");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string dump = read_text_file(run.folder + "/loop.json");
    EXPECT_NE(dump.find("\"slots\": [91]"), std::string::npos) << "no quick save: " << dump;
    EXPECT_NE(dump.find("\"loops\": [{\"name\": \"RAIN\", \"level\": 65536}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"loop_name\": \"RAIN\""), std::string::npos) << dump;
    const std::vector<int16_t> mix = read_mix(run.folder + "/loop.wav");
    EXPECT_GT(rms(mix, 80, 100), 1000.0) << "no rain at the save";
    EXPECT_LT(rms(mix, kLoad - 40, kLoad), 50.0) << "the rain did not stop with its scene";
    EXPECT_GT(rms(mix, kLoad + 60, kLoad + 120), 1000.0) << "the rain did not come back";
}

}  // namespace
}  // namespace vela::test
