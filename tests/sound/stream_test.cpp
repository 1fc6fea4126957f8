// The streamed-music player on the headless mixer: what comes out over many seconds is the piece
// through its loop (also a loop that ends inside the first four seconds, and one shorter than a
// block), a short piece plays once, music that plays once falls silent after its loop end, the
// fade silences and stops it, and bad entries stay silent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "resources/file.h"
#include "resources/resources_test_util.h"
#include "sound/stream.h"
#include "sound/stream_codec.h"

namespace vela::test {
namespace {

using Samples = std::vector<int16_t>;

class StreamPlayer : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        folder_ = make_temp_folder("stream_player");
        kit::set_title_folder(folder_);
        ASSERT_TRUE(start_stream_player());
    }
    void TearDown() override {
        reset_stream_state();
        reset_file_state();
        kit::audio_close();
        EngineTest::TearDown();
    }

    // Writes vl_bgm.vla with the entries and opens it as the music archive.
    void music_archive(const std::vector<EntrySpec>& entries) {
        write_bytes(std::filesystem::path(folder_) / "vl_bgm.vla", engine_archive("VLM0", entries, 8));
        ASSERT_FALSE(open_archives_music_only());
    }
    static bool open_archives_music_only() {
        std::vector<uint8_t> bytes;
        if (!kit::read_file("vl_bgm.vla", &bytes)) return true;
        parse_archive_table(ArchiveKind::Music, bytes.data(), bytes.size(), bytes.size(), &g_file.music);
        g_file.music.reader = kit::open_file_reader("vl_bgm.vla");
        return g_file.music.reader < 0;
    }

    // Runs frames of the game: one frame's audio, then the player's update. Returns the left
    // channel of the output.
    static Samples run_frames(int frames) {
        Samples left;
        Samples out(2 * kit::kAudioFramesPerFlip);
        for (int f = 0; f < frames; f++) {
            kit::audio_render(out.data(), kit::kAudioFramesPerFlip);
            for (int i = 0; i < kit::kAudioFramesPerFlip; i++) left.push_back(out[2 * static_cast<size_t>(i)]);
            feed_music_stream();
        }
        return left;
    }

    std::string folder_;
};

// A mono piece at the device rate: a slow ramp whose every sample differs, encoded as given.
std::vector<uint8_t> piece(double seconds, double loop_start, double loop_end, Samples* pcm = nullptr) {
    const size_t frames = static_cast<size_t>(seconds * kit::kAudioRate);
    Samples in(frames);
    for (size_t i = 0; i < frames; i++)
        in[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 3.0 * static_cast<double>(i) / kit::kAudioRate) +
                                     2000 * std::sin(static_cast<double>(i) * 0.05));
    WadyEncodeOptions options;
    options.scale = 4;
    options.loop_start_frame = static_cast<int64_t>(loop_start * kit::kAudioRate);
    options.loop_end_frame = loop_end < 0 ? -1 : static_cast<int64_t>(loop_end * kit::kAudioRate);
    WadyEncodeResult r;
    std::string error;
    EXPECT_TRUE(wady_encode(in.data(), frames, 1, kit::kAudioRate, options, &r, &error)) << error;
    if (pcm != nullptr) *pcm = in;
    return r.bytes;
}

// What the piece sounds like over `frames` frames, looping as the player must.
Samples expected(const std::vector<uint8_t>& file, size_t frames, bool once) {
    WadyHeader h;
    EXPECT_TRUE(read_wady_header(file.data(), file.size(), &h, nullptr));
    const WadyRange range = wady_range(h, file.size() - kWadyHeaderSize);
    WadyCursor cursor;
    Samples out(frames);
    wady_decode_looping(make_wady_table(h.scale), h, range, file.data() + kWadyHeaderSize, &cursor,
                        once, out.data(), frames);
    return out;
}

// The output follows the piece within the rounding of the stream's 0.02 dB at full volume.
void expect_follows(const Samples& got, const Samples& want, size_t from, size_t count) {
    ASSERT_GE(got.size(), from + count);
    const double gain = std::pow(10.0, -2 / 2000.0);
    size_t bad = 0;
    for (size_t i = from; i < from + count; i++)
        if (std::abs(got[i] - want[i] * gain) > 2.0 && bad++ < 3)
            ADD_FAILURE() << "frame " << i << ": " << got[i] << ", expected " << want[i];
    EXPECT_EQ(bad, 0u);
}

TEST_F(StreamPlayer, PlaysThroughItsLoopForManySeconds) {
    struct Case {
        const char* what;
        double seconds, loop_start, loop_end;
    };
    const Case cases[] = {
        {"a loop after the first four seconds", 6.0, 1.0, -1},
        {"a loop that ends inside the first four seconds", 6.0, 0.5, 2.25},
        {"a loop shorter than one block", 5.0, 1.0, 1.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = piece(c.seconds, c.loop_start, c.loop_end);
        music_archive({{"M03", file}});
        ASSERT_TRUE(start_music_stream(3));
        EXPECT_TRUE(stream_playing());
        const Samples got = run_frames(60 * 11);  // eleven seconds: the ring goes round twice
        expect_follows(got, expected(file, got.size(), false), 0, got.size());
        stop_music_stream();
        run_frames(1);  // the stopped piece fades out over a few milliseconds
        EXPECT_EQ(kit::live_sounds(), 0);
        reset_file_state();
    }
}

TEST_F(StreamPlayer, ShortPiecePlaysOnceAndPlayOnceMusicFallsSilent) {
    // Three seconds: decoded whole, played once, then nothing.
    const std::vector<uint8_t> short_file = piece(3.0, 0.5, -1);
    const std::vector<uint8_t> long_file = piece(5.0, 1.0, 3.0);
    music_archive({{"M01", short_file}, {"M02", long_file}});
    ASSERT_TRUE(start_music_stream(1));
    Samples got = run_frames(60 * 5);
    expect_follows(got, expected(short_file, 3 * kit::kAudioRate, false), 0, 3 * kit::kAudioRate);
    for (size_t i = 3 * kit::kAudioRate; i < got.size(); i++) ASSERT_EQ(got[i], 0) << i;
    EXPECT_FALSE(stream_playing());

    // With S[17] set, a long piece falls silent once it reaches its loop end.
    g_vars.S[17] = 1;
    ASSERT_TRUE(start_music_stream(2));
    got = run_frames(60 * 7);
    expect_follows(got, expected(long_file, got.size(), true), 0, got.size());
    for (size_t i = 3 * kit::kAudioRate; i < got.size(); i++) ASSERT_EQ(got[i], 0) << i;
}

TEST_F(StreamPlayer, VolumeFadePauseAndBadEntries) {
    struct Volume {
        int master, music;
        bool audible;
        int fade;
        int want;
    };
    const Volume volumes[] = {{255, 255, true, 0, 2},    {128, 255, true, 0, 2700},
                              {0, 255, true, 0, 9999},   {255, 0, true, 0, 9999},
                              {255, 255, false, 0, 9999}, {255, 255, true, 500, 604},
                              {255, 255, true, 1000, 9999}};
    for (const Volume& v : volumes)
        EXPECT_EQ(stream_attenuation(v.master, v.music, v.audible, v.fade), v.want)
            << v.master << " " << v.music << " " << v.audible << " " << v.fade;

    std::vector<uint8_t> bad_magic = piece(5.0, 0, -1);
    bad_magic[0] = 'X';
    std::vector<uint8_t> three_channels = piece(5.0, 0, -1);
    three_channels[6] = 3;
    music_archive({{"M01", piece(5.0, 0, -1)}, {"M04", bad_magic}, {"M05", three_channels},
                   {"M06", std::vector<uint8_t>(10, 0)}});
    for (int track : {4, 5, 6, 7}) {
        EXPECT_FALSE(start_music_stream(track)) << track;
        EXPECT_FALSE(stream_playing());
    }
    EXPECT_EQ(kit::live_sounds(), 0);

    // Pause ramps the piece out over a few milliseconds and holds it silent; a fade of step 10
    // silences and stops it in about 100 frames.
    ASSERT_TRUE(start_music_stream(1));
    run_frames(30);
    pause_music_stream();
    EXPECT_FALSE(stream_playing());
    const Samples paused = run_frames(10);
    int ramp = 0;  // the ramp out, not a hard cut
    for (size_t i = 0; i < 150; i++) ramp = std::max(ramp, std::abs(static_cast<int>(paused[i])));
    EXPECT_GT(ramp, 100);
    for (size_t i = 200; i < paused.size(); i++) ASSERT_EQ(paused[i], 0) << i;
    resume_music_stream();
    EXPECT_TRUE(stream_playing());
    fade_music_stream(10);
    const Samples faded = run_frames(110);
    EXPECT_FALSE(g_stream.loaded);
    EXPECT_EQ(kit::live_sounds(), 0);
    int loud_early = 0, loud_late = 0;
    for (size_t i = 0; i < 10 * 800; i++) loud_early = std::max(loud_early, std::abs(faded[i]));
    for (size_t i = 90 * 800; i < 99 * 800; i++) loud_late = std::max(loud_late, std::abs(faded[i]));
    EXPECT_GT(loud_early, 8000);
    EXPECT_LT(loud_late, loud_early / 8);
    for (size_t i = 101 * 800; i < faded.size(); i++) ASSERT_EQ(faded[i], 0) << i;
}

}  // namespace
}  // namespace vela::test
