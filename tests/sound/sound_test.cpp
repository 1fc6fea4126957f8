// The sound channels on the headless kit: groups and mutes, the volume model, background voices,
// looping-effect fades, the changed-name voice, music numbers, waits and the reset, and the
// report of sounds decoded too late for the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit_audio.h"
#include "platform/kit_internal.h"
#include "resources/file.h"
#include "script/script.h"
#include "sound/sound.h"
#include "support/engine_fixture.h"
#include "support/sound_files.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

class SoundTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        dir_ = fs::temp_directory_path() / ("vela-sound-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "vl_cv");
        fs::create_directories(dir_ / "vl_se");
        kit::set_title_folder(dir_.string());
        g_file.voice_exists[0] = true;
        g_file.voice_prefix[0] = "vl_cv\\";
        g_file.se_prefix = {"vl_se\\", "vl_se2\\", "vl_se3\\"};
        for (int k = 0; k < 5; ++k) g_def.setting_default_b[static_cast<size_t>(k + 1)] = 255;
    }
    void TearDown() override {
        EngineTest::TearDown();
        kit::set_title_folder(".");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A constant sound of frames at 48 kHz, written as FOLDER/NAME (the kit reads it by content).
    void sound_file(const std::string& path, int frames, int16_t value = 8000) {
        write_bytes((dir_ / path).string(), make_wav(std::vector<int16_t>(static_cast<size_t>(frames), value), 1, 48000));
    }
    static int64_t frames_of(int handle) {
        kit::SoundInfo info;
        return kit::sound_info(handle, &info) ? info.frames : -1;
    }
    // One frame step of the sound: the update, then the flip that mixes 800 frames.
    static void frame() {
        sound_update();
        kit::flip();
    }
    fs::path dir_;
};

TEST_F(SoundTest, GroupMutesMatchInsideTheNameOrAtItsStartPerCharacter) {
    sound_file("vl_cv/AKI_001.ogg", 100);
    sound_file("vl_cv/XAKI_001.ogg", 100);
    g_def.voice_group_name[0] = "AKI";
    G(70) = 1;
    ASSERT_TRUE(start_sound());
    apply_sound_definition_defaults();  // per-character volumes 255
    struct Case {
        int per_character;
        const char* name;
        bool plays;
    } cases[] = {{0, "AKI_001", false}, {0, "XAKI_001", false}, {1, "AKI_001", false},
                 {1, "XAKI_001", true}};
    for (const Case& c : cases) {
        g_def.per_character_voice = c.per_character;
        stop_voice();
        play_voice(c.name);
        EXPECT_EQ(g_sound.voice >= 0, c.plays) << c.name << " per character " << c.per_character;
    }
    // The second list (voice filters) mutes by G45 the same way.
    g_def.per_character_voice = 0;
    G(70) = 0;
    g_sound_def.filter_name[3] = "_00";
    G(45) = 1 << 3;
    stop_voice();
    play_voice("XAKI_001");
    EXPECT_LT(g_sound.voice, 0);
}

TEST_F(SoundTest, VolumeModel) {
    G(90) = 200, G(91) = 10, G(92) = 20, G(93) = 30, G(94) = 40;
    for (int k = 0; k < 10; ++k) G(71 + k) = 100 + k;
    g_sound_def.category_row = {9, 8, 7, 6, 5, 4, 3};
    struct Case {
        int per_character, share;
        int32_t expect[7];
    } cases[] = {
        {0, 0, {200, 10, 20, 30, 40, 30, 40}},
        {0, 1, {200, 10, 20, 30, 30, 40, 40}},
        {1, 0, {109, 108, 107, 106, 105, 104, 103}},
    };
    for (const Case& c : cases) {
        g_def.per_character_voice = c.per_character;
        g_def.effects_share_se_volume = c.share;
        for (int kind = 0; kind < 7; ++kind)
            EXPECT_EQ(category_volume(kind), c.expect[kind]) << c.per_character << c.share << kind;
    }
    g_def.per_character_voice = 0;
    EXPECT_EQ(sound_audible(128), 100);
    in().active = false;
    EXPECT_EQ(sound_audible(128), 0);
    G(57) = 1;  // sound while in the background
    EXPECT_EQ(sound_audible(128), 100);
    g_modes.overlay_screen = OVERLAY_PANIC;
    EXPECT_EQ(sound_audible(128), 0);

    // Name scales: the definition's groups with their scale, then the filters (shared volumes).
    g_def.voice_group_name[0] = "AKI";
    g_def.voice_scale[0] = 256;
    G(10) = 51;
    g_sound_def.filter_name[4] = "KEN";
    g_sound_def.filter_name[5] = "MIO";
    g_sound_def.filter_share[5] = 4;
    G(14) = 77;
    G(15) = 99;
    EXPECT_EQ(name_scale("aki_001"), 256 * 51 / 255);
    EXPECT_EQ(name_scale("KEN01"), 77);
    EXPECT_EQ(name_scale("MIO01"), 77);
    EXPECT_EQ(name_scale("NOBODY"), 256);
}

TEST_F(SoundTest, BackgroundVoicePairPlaysTogetherAndDucksUnderTheVoice) {
    sound_file("vl_cv/A01.ogg", 48000);
    sound_file("vl_cv/B07.ogg", 48000);
    sound_file("vl_cv/LINE.ogg", 1600);  // two frames of audio
    ASSERT_TRUE(start_sound());
    play_background_voice("A01.B07");
    ASSERT_GE(g_sound.bg_voice[0], 0);
    ASSERT_GE(g_sound.bg_voice[1], 0);
    EXPECT_EQ(g_sound.bg_voice_part[0], "A01");
    EXPECT_EQ(g_sound.bg_voice_part[1], "B07");
    EXPECT_TRUE(kit::sound_playing(g_sound.bg_voice[1]));
    play_voice("LINE");
    EXPECT_EQ(kit::sound_volume(g_sound.bg_voice[0]), 0);
    EXPECT_EQ(kit::sound_volume(g_sound.bg_voice[1]), 0);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_FALSE(voice_playing());
    frame();
    EXPECT_GT(kit::sound_volume(g_sound.bg_voice[0]), 200);
    EXPECT_GT(kit::sound_volume(g_sound.bg_voice[1]), 200);
    play_background_voice("OFF");
    EXPECT_LT(g_sound.bg_voice[0], 0);
    EXPECT_LT(g_sound.bg_voice[1], 0);
}

TEST_F(SoundTest, LoopFadesTakeTheirFrames) {
    sound_file("vl_se/RAIN.ogg", 4800);
    ASSERT_TRUE(start_sound());
    fade_in_loop_se("rain", 2, 0);  // duration 0: 2000 ms, 33 frames
    ASSERT_GE(g_sound.loop_se[2], 0);
    EXPECT_EQ(kit::sound_volume(g_sound.loop_se[2]), 0);
    for (int i = 0; i < 32; ++i) frame();
    EXPECT_LT(g_sound.loop_level[2], 65536);
    frame();
    EXPECT_EQ(g_sound.loop_level[2], 65536);
    EXPECT_EQ(g_sound.loop_step[2], 0);
    EXPECT_EQ(kit::sound_volume(g_sound.loop_se[2]), 254);  // 255 * 255 / 256
    EXPECT_EQ(g_sound.loop_name[2], "rain");

    fade_out_loop_se(2, 600);  // 10 steps of -6553 down to 6, released at the 11th
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_GE(g_sound.loop_se[2], 0);
    frame();
    EXPECT_LT(g_sound.loop_se[2], 0);

    // A cross-fade alternates channels 0 and 1.
    cross_fade_loop_se("RAIN", 120);
    EXPECT_GE(g_sound.loop_se[1], 0);
    EXPECT_EQ(g_sound.cross_fade_channel, 1);
    frame();
    frame();
    EXPECT_EQ(g_sound.loop_level[1], 65536);
    cross_fade_loop_se("RAIN", 120);
    EXPECT_GE(g_sound.loop_se[0], 0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_LT(g_sound.loop_se[1], 0);
    EXPECT_EQ(g_sound.loop_level[0], 65536);
    stop_loop_se(255);
    EXPECT_LT(g_sound.loop_se[0], 0);
    EXPECT_TRUE(g_sound.loop_name[0].empty());
}

TEST_F(SoundTest, ChangedNameVoiceAndMusicNumbers) {
    sound_file("vl_cv/K0123.ogg", 1000);
    sound_file("vl_cv/K0123X.ogg", 2000);
    sound_file("vl_cv/K0200.ogg", 1000);
    sound_file("vl_ogmBGM03.OGG", 48000);
    ASSERT_TRUE(start_sound());
    play_voice("K0123");
    EXPECT_EQ(frames_of(g_sound.voice), 1000);
    S(6) = 1;  // the player changed a character's name
    play_voice("K0123");
    EXPECT_EQ(frames_of(g_sound.voice), 2000);
    play_voice("K0200");  // no X recording: the voice itself
    EXPECT_EQ(frames_of(g_sound.voice), 1000);

    play_music(3);
    const int music = g_sound.music;
    ASSERT_GE(music, 0);
    EXPECT_EQ(S(808), 3);
    frame();
    play_music(3);  // the same number does not restart it
    EXPECT_EQ(g_sound.music, music);
    play_music(4);  // missing: silent, but it counts as playing number 4
    EXPECT_LT(g_sound.music, 0);
    EXPECT_EQ(S(808), 4);
    EXPECT_EQ(S(851), 4);
    play_music(3);
    fade_out_music(1000);  // 3000 / 1000: three frames
    EXPECT_EQ(S(808), 0);
    frame();
    frame();
    EXPECT_GE(g_sound.music, 0);
    frame();
    EXPECT_LT(g_sound.music, 0);
}

TEST_F(SoundTest, WaitsEndWithTheirSoundsAndTheResetStopsEverything) {
    sound_file("vl_se/DOOR.ogg", 4000);  // five frames of audio
    sound_file("vl_se/SSE04.ogg", 4000);
    sound_file("vl_se/BIRD.ogg", 4000);
    sound_file("vl_cv/HUM.ogg", 48000);
    sound_file("vl_se/WIND.ogg", 4800);
    sound_file("vl_ogmBGM01.OGG", 48000);
    ASSERT_TRUE(start_sound());
    play_se("door");
    g_modes.wait_state = WAIT_SE;
    int frames = 0;
    while (g_modes.wait_state == WAIT_SE && frames < 20) {
        run_frame_step();
        kit::flip();
        frames++;
    }
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 7);

    play_system_se(4);
    EXPECT_GE(g_sound.system_se[0], 0);
    EXPECT_EQ(g_sound.system_se_index, 1);
    for (int i = 0; i < 9; ++i) play_free_sound("BIRD");
    int busy = 0;
    for (int h : g_sound.free_sound) busy += h >= 0;
    EXPECT_EQ(busy, 8);
    EXPECT_EQ(g_sound.free_name[0], "BIRD");

    play_background_voice("HUM");
    play_loop_se("WIND", 0);
    play_music(1);
    play_se("DOOR");
    reset_to_script_play();
    EXPECT_LT(g_sound.voice, 0);
    EXPECT_LT(g_sound.wait_se, 0);
    EXPECT_LT(g_sound.bg_voice[0], 0);
    EXPECT_LT(g_sound.loop_se[0], 0);
    EXPECT_LT(g_sound.music, 0);
    for (int h : g_sound.free_sound) EXPECT_LT(h, 0);
    for (int i = 0; i < 10; ++i) kit::flip();
    EXPECT_LE(kit::live_sounds(), 1);  // the system sound may still ring
}

TEST_F(SoundTest, FocusSilencesAndSoundGlobalKeepsPlaying) {
    sound_file("vl_se/WIND.ogg", 4800);
    ASSERT_TRUE(start_sound());
    play_loop_se("WIND", 0);
    frame();
    const int h = g_sound.loop_se[0];
    EXPECT_EQ(kit::sound_volume(h), 254);
    in().active = false;
    frame();
    EXPECT_EQ(kit::sound_volume(h), 0);
    in().active = true;
    frame();
    EXPECT_EQ(kit::sound_volume(h), 254);
    G(57) = 1;
    in().active = false;
    frame();
    EXPECT_EQ(kit::sound_volume(h), 254);
    // The panic picture: the loop stops and comes back when it closes.
    g_modes.overlay_screen = OVERLAY_PANIC;
    pause_sound();
    EXPECT_LT(g_sound.loop_se[0], 0);
    g_modes.overlay_screen = OVERLAY_NONE;
    restore_sound_state();
    EXPECT_GE(g_sound.loop_se[0], 0);
}

TEST_F(SoundTest, SoundDecodedTooLateForTheDeviceGoesToTheErrorLogOnce) {
    ASSERT_TRUE(start_sound());
    std::vector<std::string> errors;
    set_error_sink([](const std::string& m, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(m); },
                   &errors);
    // Three long sounds ahead of it keep the decode worker busy while the device's callback,
    // run flat out, plays the last one.
    const std::vector<uint8_t> busy = make_ogg(sine(48000 * 12, 2, 48000, 200, 8000), 2, 48000);
    const std::vector<uint8_t> late = make_ogg(sine(48000 * 2, 1, 48000, 300, 8000), 1, 48000);
    std::vector<int> hs;
    for (int i = 0; i < 3; ++i) hs.push_back(kit::load_sound_memory(busy.data(), busy.size()));
    hs.push_back(kit::load_sound_memory(late.data(), late.size()));
    kit::play_sound(hs.back(), false);
    std::vector<int16_t> out(2 * 480);
    for (int i = 0; i < 48000 * 2 / 480; ++i) kit::detail::mixer_device_render(out.data(), 480);
    EXPECT_GT(kit::audio_stats().underrun_frames, 0);
    sound_update();
    sound_update();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("sound decoding fell behind the output"), std::string::npos) << errors[0];
    set_error_sink(nullptr, nullptr);
    for (int h : hs) kit::delete_sound(h);
}

TEST_F(SoundTest, MusicSwitchedOffOrFadedOutStaysSilentAfterThePanicPicture) {
    sound_file("vl_ogmBGM01.OGG", 48000);
    ASSERT_TRUE(start_sound());
    for (int off : {95, 53}) {  // the music switch, then "all sound off"
        SCOPED_TRACE(off);
        play_music(0);
        G(95) = 0;
        G(53) = 0;
        play_music(1);
        ASSERT_GE(g_sound.music, 0);
        G(off) = 1;
        apply_mutes();
        EXPECT_TRUE(kit::sound_paused(g_sound.music));
        g_modes.overlay_screen = OVERLAY_PANIC;
        pause_sound();
        g_modes.overlay_screen = OVERLAY_NONE;
        restore_sound_state();
        EXPECT_TRUE(kit::sound_paused(g_sound.music));
    }
    G(95) = 0;
    G(53) = 0;
    apply_mutes();
    EXPECT_FALSE(kit::sound_paused(g_sound.music));

    // Streamed music that the script faded out does not start again from its beginning.
    g_file.music_uses_stream = true;
    S(851) = 5;
    S(808) = 0;
    pause_sound();
    restore_sound_state();
    EXPECT_EQ(S(808), 0);
    g_file.music_uses_stream = false;
}

TEST_F(SoundTest, CrossFadedLoopIsRememberedAndALoopThatPlaysIsNotRestarted) {
    sound_file("vl_se/WIND.ogg", 4800);
    sound_file("vl_se/RAIN.ogg", 4800);
    ASSERT_TRUE(start_sound());
    play_loop_se("WIND", 0);
    frame();
    cross_fade_loop_se("RAIN", 120);  // channel 0 falls in two frames, channel 1 rises
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_LT(g_sound.loop_se[0], 0);
    ASSERT_GE(g_sound.loop_se[1], 0);
    EXPECT_EQ(loop_se_name(0), "RAIN");  // what a save keeps

    // Closing a screen (or loading) leaves a loop that plays alone.
    const int playing = g_sound.loop_se[1];
    restart_loop_sounds();
    EXPECT_EQ(g_sound.loop_se[1], playing);

    // The panic picture stops it and brings it back.
    g_modes.overlay_screen = OVERLAY_PANIC;
    pause_sound();
    EXPECT_LT(g_sound.loop_se[1], 0);
    g_modes.overlay_screen = OVERLAY_NONE;
    restore_sound_state();
    ASSERT_GE(g_sound.loop_se[1], 0);
    EXPECT_EQ(g_sound.loop_playing_name[1], "RAIN");

    // Fading out every channel forgets it once the channel that holds it has gone.
    fade_out_loop_se(0, 120);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_LT(g_sound.loop_se[1], 0);
    EXPECT_EQ(loop_se_name(0), "");
}

TEST_F(SoundTest, VolumeZeroPlaysSilentlyAndTheConfigurationTestKeepsTheBackgroundVoice) {
    sound_file("vl_cv/HUM.ogg", 48000);
    sound_file("vl_cv/TESTV.ogg", 4800);
    sound_file("vl_cv/K0001.ogg", 4800);
    sound_file("vl_ogmBGM01.OGG", 48000);
    ASSERT_TRUE(start_sound());

    play_background_voice("HUM");
    g_modes.overlay_screen = OVERLAY_CONFIG;
    play_background_voice("TESTV");  // the screen's test button
    EXPECT_EQ(g_sound.bg_voice_part[0], "TESTV");
    g_modes.overlay_screen = OVERLAY_NONE;
    restore_background_voice();
    EXPECT_EQ(g_sound.bg_voice_part[0], "HUM");
    EXPECT_EQ(g_sound.bg_voice_name, "HUM");
    const int hum = g_sound.bg_voice[0];
    restore_background_voice();  // one that plays goes on
    EXPECT_EQ(g_sound.bg_voice[0], hum);

    // A voice at volume 0 still plays for its length (auto mode and voice waits keep pace).
    G(92) = 0;
    play_voice("K0001");
    ASSERT_GE(g_sound.voice, 0);
    EXPECT_EQ(kit::sound_volume(g_sound.voice), 0);
    EXPECT_TRUE(voice_playing());
    frame();
    EXPECT_TRUE(voice_playing());
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_FALSE(voice_playing());

    // Per-character volumes: music asked for at volume 0 is heard once the volume is raised.
    g_def.per_character_voice = 1;
    for (int k = 0; k < 10; ++k) G(71 + k) = 255;
    G(72) = 0;  // the music row
    play_music(1);
    ASSERT_GE(g_sound.music, 0);
    EXPECT_EQ(kit::sound_volume(g_sound.music), 0);
    G(72) = 255;
    apply_volumes();
    EXPECT_EQ(kit::sound_volume(g_sound.music), 254);
    G(81) = 1 << 1;  // but a muted music row is off
    play_music(0);
    play_music(1);
    EXPECT_LT(g_sound.music, 0);
    g_def.per_character_voice = 0;
}

TEST_F(SoundTest, FreeAndSystemSoundsFallSilentWithTheRestAndAnEmptyLoopNameAlwaysStops) {
    sound_file("vl_se/BIRD.ogg", 48000);
    sound_file("vl_se/SSE04.ogg", 48000);
    sound_file("vl_se/WIND.ogg", 4800);
    ASSERT_TRUE(start_sound());
    play_free_sound("BIRD");
    play_system_se(4);
    const int bird = g_sound.free_sound[0];
    const int sse = g_sound.system_se[0];
    ASSERT_GE(bird, 0);
    ASSERT_GE(sse, 0);
    in().active = false;
    frame();
    EXPECT_EQ(kit::sound_volume(bird), 0);
    EXPECT_EQ(kit::sound_volume(sse), 0);
    in().active = true;
    frame();
    EXPECT_EQ(kit::sound_volume(bird), 254);
    g_modes.overlay_screen = OVERLAY_PANIC;
    frame();
    EXPECT_EQ(kit::sound_volume(bird), 0);
    EXPECT_EQ(kit::sound_volume(sse), 0);
    g_modes.overlay_screen = OVERLAY_NONE;

    // SELOOP "0" stops the loop even while the loops' volume is 0.
    play_loop_se("WIND", 0);
    ASSERT_GE(g_sound.loop_se[0], 0);
    G(94) = 0;
    play_loop_se("", 0);
    EXPECT_LT(g_sound.loop_se[0], 0);
    EXPECT_EQ(loop_se_name(0), "");
}

}  // namespace
}  // namespace vela::test
