// The kit's movies on the headless backend: a tiny Theora + Vorbis movie made here with
// libavcodec, played on the virtual clock (pictures by time, the sound in the mix, the end,
// pause, seek), opened from a kit archive, and bad files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "platform/kit_internal.h"
#include "platform/kit_movie.h"
#include "support/sound_files.h"

namespace {

namespace fs = std::filesystem;

// 64x48 keeps both sides even; the writer test shows that an odd width is refused.
constexpr int kW = 64, kH = 48, kFps = 20, kPictures = 20;   // one second

// Picture i is a flat grey of level 20 + 10 i, so that the picture shown tells its number.
int level_of(int i) { return 20 + 10 * i; }

// Writes kW x kH flat grey opaque pictures through the kit's movie writer. When sound is on, each
// picture is followed by 44100/20 = 2205 stereo frames of a 440 Hz tone at amplitude 12000, so the
// sound runs as long as the pictures. Returns false when the writer cannot be opened or closed.
bool write_test_movie(const std::string& path, bool sound, int pictures = kPictures) {
    kit::MovieWriterOptions o;
    o.width = kW;
    o.height = kH;
    o.fps = kFps;
    o.audio_rate = sound ? 44100 : 0;
    o.quality = 8;
    std::string error;
    const int w = kit::open_movie_writer(path, o, &error);
    EXPECT_GE(w, 0) << error;
    if (w < 0) return false;
    std::vector<uint8_t> bgra(kW * kH * 4);
    for (int i = 0; i < pictures; ++i) {
        for (size_t p = 0; p < bgra.size(); p += 4) {
            bgra[p] = bgra[p + 1] = bgra[p + 2] = static_cast<uint8_t>(level_of(i));
            bgra[p + 3] = 255;
        }
        kit::write_movie_picture(w, bgra.data(), kW * 4);
        if (sound) {
            const std::vector<int16_t> tone = vela::test::sine(44100 / kFps, 2, 44100, 440.0, 12000);
            kit::write_movie_sound(w, tone.data(), 44100 / kFps);
        }
    }
    return kit::close_movie_writer(w, &error);
}

class KitMovie : public ::testing::Test {
protected:
    // The backend and graph mode are set before start, and the title folder and audio after it.
    // The two movies are made only once per process, then copied into a fresh folder named by pid
    // for each test.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vela-movie-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        kit::select_backend(kit::BackendKind::Headless);
        kit::set_graph_mode(kW, kH, 32, 60);
        ASSERT_EQ(kit::start(), 0);
        kit::set_title_folder(dir_.string());
        ASSERT_TRUE(kit::audio_open());
        if (!made_) {
            ASSERT_TRUE(write_test_movie((fs::temp_directory_path() / "vela-movie-av.ogv").string(), true));
            ASSERT_TRUE(write_test_movie((fs::temp_directory_path() / "vela-movie-v.ogv").string(), false));
            made_ = true;
        }
        fs::copy_file(fs::temp_directory_path() / "vela-movie-av.ogv", dir_ / "av.ogv");
        fs::copy_file(fs::temp_directory_path() / "vela-movie-v.ogv", dir_ / "v.ogv");
    }
    // After shutdown no movie may remain live, so shutdown must release every movie still open.
    void TearDown() override {
        kit::shutdown();
        EXPECT_EQ(kit::live_movies(), 0);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The grey level of the movie's picture now.
    static int shown_level(int movie) {
        const int t = kit::update_movie(movie);
        const uint8_t* px = kit::texture_pixels(t);
        return px ? px[(kH / 2 * kW + kW / 2) * 4] : -1;
    }
    // This is the inverse of level_of, with rounding to absorb lossy coding; e.g. a level of 118
    // gives 9.8, rounded to 10.
    static int picture_number(int level) { return static_cast<int>(std::lround((level - 20) / 10.0)); }
    fs::path dir_;
    static bool made_;
};
bool KitMovie::made_ = false;

TEST_F(KitMovie, PlaysPicturesOnTheVirtualClockWithItsSoundInTheMix) {
    const std::string wav = (dir_ / "mix.wav").string();
    // Recording starts before the movie opens, so the silence while paused is captured too.
    ASSERT_TRUE(kit::audio_record_to(wav));
    // The file is av.ogv, so the name is resolved without regard to case.
    const int m = kit::open_movie("AV.OGV");
    ASSERT_GE(m, 0) << kit::last_movie_error();
    kit::MovieInfo info;
    ASSERT_TRUE(kit::movie_info(m, &info));
    EXPECT_EQ(info.width, kW);
    EXPECT_EQ(info.height, kH);
    EXPECT_NEAR(info.fps, kFps, 0.01);
    EXPECT_EQ(info.video_codec, "theora");
    EXPECT_EQ(info.audio_codec, "vorbis");
    // Paused at its start, showing picture 0.
    EXPECT_FALSE(kit::movie_playing(m));
    EXPECT_EQ(picture_number(shown_level(m)), 0);
    for (int i = 0; i < 5; ++i) kit::flip();
    EXPECT_EQ(picture_number(shown_level(m)), 0);

    ASSERT_EQ(kit::play_movie(m), 0);
    // The flip count at play is kept, so k counts the game frames since play started.
    const int start = static_cast<int>(kit::detail::headless_flips());
    int frames = 0;
    for (; frames < 200 && !kit::movie_ended(m); ++frames) {
        const int level = shown_level(m);
        const int k = static_cast<int>(kit::detail::headless_flips()) - start;
        if (!kit::movie_ended(m)) {
            // Frame k of the game shows the picture due at k x 1000/60 ms.
            const int due = std::min(kPictures - 1, k * 1000 / 60 / (1000 / kFps));
            ASSERT_EQ(picture_number(level), due) << "game frame " << k;
            EXPECT_EQ(kit::movie_position_ms(m), k * 1000 / 60);
        }
        kit::flip();
    }
    // One second of pictures, the last shown for its time.
    EXPECT_TRUE(kit::movie_ended(m));
    // One second at 60 flips per second, give or take 2.
    EXPECT_NEAR(frames, 60, 2);
    kit::MovieStats stats;
    ASSERT_TRUE(kit::movie_stats(m, &stats));
    EXPECT_EQ(stats.sound_underruns, 0);
    EXPECT_EQ(stats.pictures_shown, kPictures - 1);
    kit::delete_movie(m);
    kit::audio_close();

    // The tone is in the recording from the play on, at the movie's volume.
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    // The 44-byte WAV header is skipped. Frames are 16-bit stereo, 4 bytes each, and only the left
    // channel enters the rms.
    const auto* pcm = reinterpret_cast<const int16_t*>(bytes.data() + 44);
    const size_t n = (bytes.size() - 44) / 4;
    auto rms = [&](size_t from, size_t to) {
        double s = 0;
        for (size_t i = from; i < to && i < n; ++i) s += double(pcm[2 * i]) * pcm[2 * i];
        return std::sqrt(s / double(to - from));
    };
    // Each flip is counted as 800 sample frames, 48000 per second at 60 flips, to find where play
    // began in the recording.
    const size_t at = static_cast<size_t>(start) * 800;
    EXPECT_LT(rms(0, at), 1.0);                        // silence while paused
    // The window is 0.1 s to 0.8 s after play, inside the one-second tone. A sine's rms is its
    // amplitude over √2, about 8485.
    EXPECT_NEAR(rms(at + 4800, at + 38400), 12000 / std::sqrt(2.0), 1200);
}

TEST_F(KitMovie, PausesSeeksToItsStartAndOpensFromAKitArchive) {
    std::string error;
    // The archive holds v.ogv as LOOP.OGV. The name vl_anim\loop.ogv reaches it through the
    // archive's base name, with the entry name in another case.
    ASSERT_TRUE(kit::write_kit_archive((dir_ / "vl_anim.vla").string(),
                                       {{"LOOP.OGV", (dir_ / "v.ogv").string()}}, &error))
        << error;
    const int m = kit::open_movie("vl_anim\\loop.ogv");
    ASSERT_GE(m, 0) << kit::last_movie_error();
    kit::set_movie_volume(m, 5000);
    EXPECT_EQ(kit::movie_volume(m), 5000);
    kit::play_movie(m);
    for (int i = 0; i < 30; ++i) {   // half a second: picture 10
        kit::update_movie(m);
        kit::flip();
    }
    EXPECT_EQ(picture_number(shown_level(m)), 10);
    kit::pause_movie(m);
    // While paused, flips must not advance the position, which stays at 500 ms.
    for (int i = 0; i < 30; ++i) kit::flip();
    EXPECT_EQ(picture_number(shown_level(m)), 10);
    EXPECT_EQ(kit::movie_position_ms(m), 500);
    kit::play_movie(m);
    // The remaining 500 ms is 30 flips, so 40 leaves a margin. At its end the movie must also stop
    // playing.
    for (int i = 0; i < 40 && !kit::movie_ended(m); ++i) {
        kit::update_movie(m);
        kit::flip();
    }
    EXPECT_TRUE(kit::movie_ended(m));
    EXPECT_FALSE(kit::movie_playing(m));
    // Back to the start: the first picture, playing again.
    kit::seek_movie_start(m);
    kit::play_movie(m);
    // Right after seek and play, the picture is 0; 12 flips is 200 ms, which is picture 4.
    EXPECT_EQ(picture_number(shown_level(m)), 0);
    for (int i = 0; i < 12; ++i) kit::flip();
    EXPECT_EQ(picture_number(shown_level(m)), 4);
    EXPECT_TRUE(kit::movie_playing(m));
    kit::delete_movie(m);
    // Deleting the movie must also release the texture it drew into.
    EXPECT_EQ(kit::live_textures(), 0);
}

TEST_F(KitMovie, BadFilesAreRefusedWithTheReason) {
    std::ifstream in((dir_ / "av.ogv").string(), std::ios::binary);
    std::vector<uint8_t> movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(movie.size(), 1000u);
    const std::vector<uint8_t> sound =
        vela::test::make_ogg(vela::test::sine(4800, 2, 48000, 440.0, 8000), 2, 48000);
    std::vector<uint8_t> noise(5000);
    // The noise is fixed rather than random, so a failure repeats.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;   // part of last_movie_error()
    } cases[] = {
        {"EMPTY.OGV", {}, "empty file"},
        {"NOISE.OGV", noise, "not a movie"},
        {"SOUND.OGG", sound, "no picture stream"},
        {"HEAD.OGV", std::vector<uint8_t>(movie.begin(), movie.begin() + 200), ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vela::test::write_bytes((dir_ / c.name).string(), c.bytes));
        EXPECT_EQ(kit::open_movie(c.name), -1) << c.name;
        EXPECT_NE(kit::last_movie_error().find(c.reason), std::string::npos)
            << c.name << ": " << kit::last_movie_error();
    }
    EXPECT_EQ(kit::open_movie("MISSING.OGV"), -1);
    EXPECT_EQ(kit::last_movie_error(), "missing file");
    // A name that climbs out of the title folder is refused.
    EXPECT_EQ(kit::open_movie("..\\escape.ogv"), -1);

    // A movie cut in its last quarter plays what it has and ends; never a hang.
    const std::vector<uint8_t> half(movie.begin(), movie.begin() + movie.size() * 3 / 4);
    ASSERT_TRUE(vela::test::write_bytes((dir_ / "HALF.OGV").string(), half));
    const int m = kit::open_movie("HALF.OGV");
    ASSERT_GE(m, 0) << kit::last_movie_error();
    kit::play_movie(m);
    int frames = 0;
    for (; frames < 200 && !kit::movie_ended(m); ++frames) {
        kit::update_movie(m);
        kit::flip();
    }
    EXPECT_TRUE(kit::movie_ended(m));
    // 62 is one second at 60 flips plus a margin of 2; a cut movie must not run longer than the
    // whole one.
    EXPECT_LE(frames, 62);
    kit::delete_movie(m);
    // The cut movie's sound must be released along with it.
    EXPECT_EQ(kit::live_sounds(), 0);
}

TEST_F(KitMovie, WriterRefusesWhatItCannotMake) {
    std::string error;
    kit::MovieWriterOptions o;
    o.width = 63;
    o.height = 48;
    EXPECT_EQ(kit::open_movie_writer((dir_ / "odd.ogv").string(), o, &error), -1);
    o.width = 64;
    // An extension the writer does not know is refused with an error that names the extension.
    EXPECT_EQ(kit::open_movie_writer((dir_ / "x.avi2").string(), o, &error), -1);
    EXPECT_NE(error.find("extension"), std::string::npos);
    EXPECT_EQ(kit::open_movie_writer((dir_ / "no/such/dir/x.ogv").string(), o, &error), -1);
    // MPEG-1 plays too.
    kit::MovieInfo info;
    // The .mpg extension selects MPEG-1, shown by the probed codec name.
    const int w = kit::open_movie_writer((dir_ / "m.mpg").string(), o, &error);
    ASSERT_GE(w, 0) << error;
    std::vector<uint8_t> grey(64 * 48 * 4, 128);
    // Only pictures are written, with no sound.
    for (int i = 0; i < 10; ++i) kit::write_movie_picture(w, grey.data(), 64 * 4);
    ASSERT_TRUE(kit::close_movie_writer(w, &error)) << error;
    // Probing reads the stream info from the file path without opening it for play.
    ASSERT_TRUE(kit::probe_movie_file((dir_ / "m.mpg").string(), &info, &error)) << error;
    EXPECT_EQ(info.video_codec, "mpeg1video");
    const int m = kit::open_movie("M.MPG");
    ASSERT_GE(m, 0) << kit::last_movie_error();
    kit::delete_movie(m);
}

}  // namespace
