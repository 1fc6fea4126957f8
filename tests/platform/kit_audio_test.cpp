// The kit's mixer on the headless output: sums, clipping, the volume curve, loops, rates, fades,
// buffer sounds and the decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "support/sound_files.h"

namespace {

using vela::test::make_ogg;
using vela::test::make_wav;
using vela::test::sine;

class KitAudio : public ::testing::Test {
protected:
    void SetUp() override {
        kit::select_backend(kit::BackendKind::Headless);
        ASSERT_TRUE(kit::audio_open());
    }
    void TearDown() override { kit::audio_close(); }

    static int load(const std::vector<int16_t>& pcm, int channels = 1, int rate = 48000,
                    double factor = 1.0) {
        std::vector<uint8_t> wav = make_wav(pcm, channels, rate);
        return kit::load_sound_memory(wav.data(), wav.size(), factor);
    }
    static std::vector<int16_t> render(int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        kit::audio_render(out.data(), frames);
        return out;
    }
};

TEST_F(KitAudio, SumsClipsAndFollowsTheVolumeCurve) {
    struct Case {
        int a, va, b, vb;  // two constant sounds and their volumes
        int expect;        // the left sample of the mix
    } cases[] = {
        {8000, 255, 12000, 255, 20000},
        {30000, 255, 30000, 255, 32767},      // clipped, not wrapped
        {-30000, 255, -30000, 255, -32768},
        {20000, 128, 0, 255, 5039},           // (128 / 255)^2 = -12 dB
        {20000, 64, 0, 255, 1260},            // -24 dB
        {20000, 0, 0, 255, 0},
        {20000, 255, -20000, 255, 0},
    };
    for (const Case& c : cases) {
        const int a = load(std::vector<int16_t>(4800, static_cast<int16_t>(c.a)));
        const int b = load(std::vector<int16_t>(4800, static_cast<int16_t>(c.b)));
        ASSERT_GE(a, 0);
        kit::set_sound_volume(a, c.va);
        kit::set_sound_volume(b, c.vb);
        kit::play_sound(a, false);
        kit::play_sound(b, false);
        std::vector<int16_t> out = render(100);
        EXPECT_NEAR(out[100], c.expect, 1) << c.a << "@" << c.va << " + " << c.b << "@" << c.vb;
        EXPECT_EQ(out[100], out[101]);  // mono reaches both sides
        kit::delete_sound(a);
        kit::delete_sound(b);
    }
    // The attenuation scale meets the same curve: -12.04 dB is a quarter of the gain.
    const int s = load(std::vector<int16_t>(4800, 20000));
    kit::set_sound_attenuation(s, 1204);
    EXPECT_EQ(kit::sound_volume(s), 128);
    kit::play_sound(s, false);
    EXPECT_NEAR(render(10)[2], 5001, 2);
    kit::set_sound_attenuation(s, 9999);
    EXPECT_EQ(render(10)[2], 0);
}

TEST_F(KitAudio, PlaysOnceOrLoopsFromItsLoopStart) {
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 100);
    const int h = load(ramp);
    kit::set_sound_loop_start_frame(h, 60);
    kit::play_sound(h, true);
    EXPECT_TRUE(kit::sound_playing(h));  // at once, before the mixer saw it
    std::vector<int16_t> out = render(150);
    EXPECT_EQ(out[2 * 99], 9900);
    EXPECT_EQ(out[2 * 100], 6000);  // back at the loop start
    EXPECT_EQ(out[2 * 139], 9900);
    EXPECT_EQ(out[2 * 140], 6000);
    EXPECT_TRUE(kit::sound_playing(h));

    kit::play_sound(h, false);  // restarts from the beginning, once
    out = render(150);
    EXPECT_EQ(out[2 * 0], 0);
    EXPECT_EQ(out[2 * 99], 9900);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_FALSE(kit::sound_playing(h));

    kit::play_sound(h, true);
    render(10);
    kit::pause_sound(h);
    EXPECT_EQ(render(10)[0], 0);
    EXPECT_TRUE(kit::sound_playing(h));
    kit::resume_sound(h);
    EXPECT_EQ(render(1)[0], 1000);  // goes on where it was held
    kit::stop_sound(h);
    EXPECT_FALSE(kit::sound_playing(h));
    EXPECT_EQ(render(1)[0], 0);
}

TEST_F(KitAudio, RateFactorResamples) {
    // A 24 kHz sound at the factor 0.5 lasts four times as many device frames, interpolated.
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 200);
    const int h = load(ramp, 1, 24000, 0.5);
    kit::play_sound(h, false);
    std::vector<int16_t> out = render(500);
    EXPECT_EQ(out[2 * 4], 200);
    EXPECT_EQ(out[2 * 6], 300);  // halfway between two samples
    EXPECT_EQ(out[2 * 396], 19800);
    EXPECT_EQ(out[2 * 401], 0);
    EXPECT_FALSE(kit::sound_playing(h));
}

TEST_F(KitAudio, FadesRunInsideTheMixer) {
    const int h = load(std::vector<int16_t>(48000, 16000));
    kit::play_sound(h, true);
    render(10);
    kit::fade_out_and_delete_sound(h, 32);
    EXPECT_FALSE(kit::sound_playing(h));  // dead at once
    EXPECT_EQ(kit::live_sounds(), 0);
    std::vector<int16_t> out = render(48 * 40);
    EXPECT_NEAR(out[0], 16000, 1100);
    EXPECT_GT(out[2 * 48 * 16], 2000);          // half way: the square-law ramp at 1/4 gain
    EXPECT_LT(out[2 * 48 * 16], 6000);
    for (int i = 48 * 32; i < 48 * 40; ++i) ASSERT_EQ(out[2 * i], 0);
    for (int i = 1; i < 48 * 32; ++i) ASSERT_LE(out[2 * i], out[2 * i - 2]);  // falls steadily

    const int g = load(std::vector<int16_t>(48000, 16000));
    kit::set_sound_volume(g, 0);
    kit::play_sound(g, true);
    kit::fade_sound_volume(g, 255, 10);
    out = render(48 * 12);
    EXPECT_LT(out[2 * 48 * 5], 8000);
    EXPECT_EQ(out[2 * 48 * 11], 16000);
}

TEST_F(KitAudio, BufferSoundPlaysWhatIsWrittenAndReportsItsPosition) {
    const int h = kit::create_buffer_sound(2, 48000, 1000);
    ASSERT_GE(h, 0);
    std::vector<int16_t> block(2 * 600);
    for (int i = 0; i < 600; ++i) {
        block[static_cast<size_t>(2 * i)] = static_cast<int16_t>(i);
        block[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(-i);
    }
    EXPECT_TRUE(kit::write_buffer_sound(h, 700, block.data(), 600));  // wraps round
    EXPECT_FALSE(kit::write_buffer_sound(h, 1000, block.data(), 1));
    EXPECT_FALSE(kit::write_buffer_sound(h, 0, block.data(), 1001));
    kit::play_sound(h, true);
    std::vector<int16_t> out = render(750);
    EXPECT_EQ(kit::buffer_sound_position(h), 750);
    EXPECT_EQ(out[2 * 0], 300);
    EXPECT_EQ(out[2 * 0 + 1], -300);
    EXPECT_EQ(out[2 * 299], 599);
    EXPECT_EQ(out[2 * 300], 0);
    EXPECT_EQ(out[2 * 701], 1);
    render(300);
    EXPECT_EQ(kit::buffer_sound_position(h), 50);
    EXPECT_EQ(kit::create_buffer_sound(3, 48000, 10), -1);
    EXPECT_EQ(kit::create_buffer_sound(2, 48000, 0), -1);
}

TEST_F(KitAudio, OggDecodesWholeOrStreamsAndLoops) {
    // Short: decoded whole. Long (over 15 s): streamed, and looped from its loop start.
    const std::vector<uint8_t> short_ogg = make_ogg(sine(8000, 1, 8000, 440, 12000), 1, 8000);
    const int s = kit::load_sound_memory(short_ogg.data(), short_ogg.size());
    ASSERT_GE(s, 0) << kit::last_sound_error();
    kit::SoundInfo info;
    ASSERT_TRUE(kit::sound_info(s, &info));
    EXPECT_FALSE(info.streamed);
    EXPECT_EQ(info.frames, 8000);

    const std::vector<uint8_t> long_ogg = make_ogg(sine(8000 * 16, 2, 8000, 440, 12000), 2, 8000);
    const int l = kit::load_sound_memory(long_ogg.data(), long_ogg.size());
    ASSERT_GE(l, 0) << kit::last_sound_error();
    ASSERT_TRUE(kit::sound_info(l, &info));
    EXPECT_TRUE(info.streamed);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 8000 * 16);
    kit::set_sound_loop_start_ms(l, 15000);
    kit::play_sound(l, true);
    // 17 s of output: past the end and round the loop, never silent for long.
    int peak_late = 0;
    for (int i = 0; i < 17 * 60; ++i) {
        std::vector<int16_t> out = render(kit::kAudioFramesPerFlip);
        if (i >= 16 * 60 + 10)
            for (int16_t v : out) peak_late = std::max(peak_late, std::abs(static_cast<int>(v)));
    }
    EXPECT_GT(peak_late, 9000);
    EXPECT_TRUE(kit::sound_playing(l));
    kit::play_sound(l, false);
    for (int i = 0; i < 17 * 60; ++i) render(kit::kAudioFramesPerFlip);
    EXPECT_FALSE(kit::sound_playing(l));
}

TEST_F(KitAudio, BadBytesGiveAnErrorNeverACrash) {
    std::vector<uint8_t> wav = make_wav(std::vector<int16_t>(100, 5), 1, 48000);
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {'R', 'I', 'F', 'F'},
        {'O', 'g', 'g', 'S', 0, 0, 0},
        {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0},
        {0xFF, 0xFB, 0x90, 0x00},
        std::vector<uint8_t>(wav.begin(), wav.begin() + 30),  // cut inside the format
    };
    std::vector<uint8_t> zero_channels = wav;
    zero_channels[22] = 0;
    bad.push_back(zero_channels);
    for (const auto& b : bad) {
        EXPECT_EQ(kit::load_sound_memory(b.data(), b.size()), -1);
        EXPECT_FALSE(kit::last_sound_error().empty());
    }
    // A WAV cut inside its data plays what it holds.
    std::vector<uint8_t> cut(wav.begin(), wav.end() - 50);
    const int h = kit::load_sound_memory(cut.data(), cut.size());
    kit::SoundInfo info;
    ASSERT_TRUE(kit::sound_info(h, &info));
    EXPECT_EQ(info.frames, 75);
    EXPECT_EQ(kit::load_sound("vl_se\\NOPE"), -1);
    EXPECT_EQ(kit::play_sound(12345, false), -1);
    kit::delete_sound(h);
    kit::delete_sound(h);  // twice: nothing
    EXPECT_EQ(kit::live_sounds(), 0);
}

}  // namespace
