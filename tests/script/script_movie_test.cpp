// The movie command: the digit probe and first-frame names of picture sequences, the name rules
// by the movie setting, the volume formula, the sequence's end at its first missing frame, the
// movie's end and the click that cuts it short, the background movie, and bad movie files.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/gamemain.h"
#include "devtools/debug.h"
#include "platform/kit_audio.h"
#include "platform/kit_movie.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "resources/resources_test_util.h"
#include "script/script.h"
#include "script/script_movie.h"

namespace vela::test {
namespace {

class MovieCommand : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        collect_errors(&errors_);
        ASSERT_TRUE(kit::audio_open());
    }
    // Numbered frames "vl_jpg/NAME<n>.JPG" (PNG bytes: pictures are known by their contents).
    void frames(const std::string& name, int from, int to, int digits) {
        std::filesystem::create_directories(at("vl_jpg"));
        std::vector<uint8_t> px(16 * 12 * 4, 0xFF);
        std::string error;
        for (int n = from; n <= to; ++n) {
            char number[16];
            std::snprintf(number, sizeof number, "%0*d", digits, n);
            px[0] = static_cast<uint8_t>(n);
            ASSERT_TRUE(kit::write_png_file(at("vl_jpg/" + name + number + ".JPG").string(), px.data(),
                                            16, 12, &error));
        }
    }
    // A movie of `pictures` pictures at fps a second, with a tone.
    void movie(const std::string& path, int pictures, int fps = 20) {
        std::filesystem::create_directories(at(path).parent_path());
        kit::MovieWriterOptions o;
        o.width = 32;
        o.height = 24;
        o.fps = fps;
        o.audio_rate = 48000;
        std::string error;
        const int w = kit::open_movie_writer(at(path).string(), o, &error);
        ASSERT_GE(w, 0) << error;
        std::vector<uint8_t> px(32 * 24 * 4, 200);
        std::vector<int16_t> pcm(2400 * 2, 3000);
        for (int i = 0; i < pictures; ++i) {
            kit::write_movie_picture(w, px.data(), 32 * 4);
            kit::write_movie_sound(w, pcm.data(), 48000 / fps);
        }
        ASSERT_TRUE(kit::close_movie_writer(w, &error)) << error;
    }
    // One frame step's composition and flip.
    static void frame() {
        compose_frame();
        kit::flip();
    }
    std::vector<std::string> errors_;
};

TEST_F(MovieCommand, DigitProbeAndFirstFrameNames) {
    frames("WIDE", 1, 150, 3);      // 001-150: found through 100
    frames("SHORT", 1, 50, 3);      // 001-050: no 1, 10 or 100 -> missing
    frames("ONE", 1, 9, 1);
    frames("PAD", 10, 12, 2);       // 10-12 without 01: probed, but no first frame
    struct Case {
        const char* anim;
        int digits;                 // 0: reported missing
        bool starts;
    } cases[] = {
        {"wide", 3, true}, {"SHORT", 0, false}, {"ONE.MPG", 1, true}, {"PAD", 2, false},
        {"NONE", 0, false},
    };
    G(52) = 0;
    for (const Case& c : cases) {
        errors_.clear();
        g_script.sequence_fps = 0;
        g_script.movie_playing = 0;
        g_compose.sequence_digits = 0;
        start_anim(c.anim);
        EXPECT_EQ(g_script.sequence_fps != 0, c.starts) << c.anim;
        EXPECT_EQ(g_script.movie_playing, c.starts ? 1 : 0) << c.anim;
        if (c.digits > 0) {
            EXPECT_EQ(g_compose.sequence_digits, c.digits) << c.anim;
        }
        EXPECT_EQ(errors_.size(), c.digits == 0 ? 1u : 0u) << c.anim;
        if (c.digits == 0 && !errors_.empty()) {
            EXPECT_EQ(errors_[0].find("ANIM:"), 0u) << errors_[0];
        }
        if (g_script.sequence_fps != 0) stop_picture_sequence();
    }
    // ".MPG" goes, the rest of a name stays; S39 gives the frame rate.
    S(39) = 12;
    start_anim("ONE.MPG");
    EXPECT_EQ(g_compose.sequence_name, "ONE");
    EXPECT_EQ(g_script.sequence_fps, 12);
}

TEST_F(MovieCommand, SequenceEndsAtItsFirstMissingFrame) {
    frames("FW", 1, 3, 1);
    G(52) = 0;
    S(39) = 30;                     // frame n shows from n x 33 ms: frame 4 is due at 100 ms
    start_anim("FW");
    ASSERT_NE(g_script.sequence_fps, 0);
    int frames_run = 0;
    while (g_script.sequence_fps != 0 && frames_run < 30) {
        frame();
        ++frames_run;
    }
    EXPECT_EQ(frames_run, 7);       // the compose at 100 ms finds no frame 4
    EXPECT_EQ(g_script.movie_playing, 0);
    EXPECT_EQ(g_compose.sequence_texture, -1);
}

TEST_F(MovieCommand, NameRulesVolumeEndAndClick) {
    movie("vl_anim/OP.ogv", 10);    // half a second
    movie("CLIP.MPG", 10, 25);      // MPEG-1 knows 25 pictures a second, not 20
    struct Vol {
        int master, effects, expect;
    } vols[] = {{255, 255, 10000}, {255, 8, 0}, {128, 16, 6400}, {0, 255, 0}};
    for (const Vol& v : vols) EXPECT_EQ(movie_volume_for(v.master, v.effects), v.expect);

    G(52) = 1;                      // not at all
    start_anim("OP");
    EXPECT_EQ(g_movie.movie_handle, -1);
    EXPECT_EQ(g_script.sequence_fps, 0);
    EXPECT_TRUE(g_script.stop_request);

    G(52) = 2;
    G(90) = G(93) = 255;
    start_anim("CLIP.MPG");         // as it is written
    ASSERT_GE(g_movie.movie_handle, 0) << (errors_.empty() ? "" : errors_[0]);
    EXPECT_EQ(g_movie.movie_name, "CLIP.MPG");
    EXPECT_EQ(g_movie.movie_volume, 10000);
    stop_movie();                   // the click: released at once
    EXPECT_EQ(g_movie.movie_handle, -1);
    EXPECT_EQ(kit::live_movies(), 0);

    start_anim("op");               // ".ogv" appended, then found under vl_anim
    ASSERT_GE(g_movie.movie_handle, 0);
    EXPECT_EQ(g_movie.movie_name, "OP.OGV");
    EXPECT_EQ(g_script.movie_playing, 1);
    EXPECT_TRUE(g_movie.music_paused);
    int frames_run = 0;
    while (g_script.movie_playing != 0 && frames_run < 100) {
        frame();
        ++frames_run;
    }
    EXPECT_NEAR(frames_run, 31, 2);   // half a second of pictures
    frame();
    EXPECT_EQ(g_movie.movie_handle, -1);
    EXPECT_FALSE(g_movie.music_paused);
    EXPECT_FALSE(g_script.movie_running);

    errors_.clear();
    start_anim("MISSING");
    EXPECT_EQ(g_movie.movie_handle, -1);
    EXPECT_EQ(g_script.movie_playing, 0);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("MISSING.OGV"), std::string::npos) << errors_[0];
}

TEST_F(MovieCommand, BadMovieFilesAreReportedAndNothingPlays) {
    put("NOISE.ogv", std::vector<uint8_t>(3000, 0x5A));
    put("EMPTY.ogv", {});
    G(52) = 2;
    for (const char* name : {"NOISE", "EMPTY"}) {
        errors_.clear();
        start_anim(name);
        EXPECT_EQ(g_movie.movie_handle, -1) << name;
        EXPECT_EQ(g_script.movie_playing, 0) << name;
        ASSERT_EQ(errors_.size(), 1u) << name;
        EXPECT_EQ(report_in_english(kit::utf8_to_sjis(errors_[0])).find("movie "), 0u) << errors_[0];
        frame();
    }
}

TEST_F(MovieCommand, BackgroundMovieLoopsWithThePause) {
    movie("RAIN.OGV", 6);           // 300 ms
    set_background("rain.ogv", 0);
    ASSERT_EQ(S(150), BG_MOVIE);
    ASSERT_GE(g_movie.background_movie, 0);
    int restarts = 0;
    int64_t last = 0;
    for (int i = 0; i < 60; ++i) {
        frame();
        const int64_t pos = kit::movie_position_ms(g_movie.background_movie);
        if (pos < last) ++restarts;
        last = pos;
    }
    EXPECT_EQ(restarts, 2);         // one second: 300 ms + about 60 ms of pause, twice
    set_background("#000000", 0);
    EXPECT_EQ(S(150), BG_PLAIN);
    EXPECT_EQ(g_movie.background_movie, -1);
    EXPECT_EQ(kit::live_movies(), 0);
}

}  // namespace
}  // namespace vela::test
