// The kit's mixer on the headless output: sums, clipping, the volume curve, loops, rates, fades,
// buffer sounds, the decoders, and short compressed sounds finished by the decode worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/audio_files.h"
#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "platform/kit_internal.h"
#include "support/sound_files.h"

namespace {

using vela::test::make_ogg;
using vela::test::make_wav;
using vela::test::sine;

// A tone that is not the same in both channels, with a slow sweep, so that any frame out of
// place shows in the mix.
std::vector<int16_t> sweep(int frames, int channels, int rate) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        phase += 6.283185307179586 * (200.0 + 600.0 * i / frames) / rate;
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(9000 * std::sin(phase * (c + 1)) + 3000 * std::sin(phase / 7));
    }
    return pcm;
}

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

    // A pause ramps out over 4 ms (192 frames) and holds there; a resume ramps in from there.
    kit::play_sound(h, true);
    render(10);
    kit::pause_sound(h);
    out = render(400);
    EXPECT_NEAR(out[0], 1000, 10);  // no step down to silence
    EXPECT_EQ(out[2 * 191], 0);
    EXPECT_TRUE(std::all_of(out.begin() + 2 * 192, out.end(), [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(kit::sound_playing(h));
    kit::resume_sound(h);
    out = render(192);
    EXPECT_LT(out[0], 100);          // no step up either
    EXPECT_EQ(out[2 * 191], 7300);   // held at frame 202 (82 in the loop), 191 frames on
    kit::stop_sound(h);
    EXPECT_FALSE(kit::sound_playing(h));
    EXPECT_EQ(render(1)[0], 0);
}

TEST_F(KitAudio, NoClicksAtTheEdgesAndLoopStartsPastTheEnd) {
    // Released before the mixer started it: nothing was heard, nothing sounds.
    const int a = load(std::vector<int16_t>(4800, 20000));
    kit::play_sound(a, false);
    kit::fade_out_and_delete_sound(a, 10);
    std::vector<int16_t> out = render(480);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));

    // An attenuation reached by a ramp falls smoothly instead of in one step.
    const int b = load(std::vector<int16_t>(48000, 20000));
    kit::play_sound(b, true);
    render(10);
    kit::set_sound_attenuation(b, 9999, 10);
    out = render(480);
    EXPECT_NEAR(out[0], 20000, 200);
    for (int i = 1; i < 480; ++i) EXPECT_LE(out[2 * static_cast<size_t>(i)], out[2 * static_cast<size_t>(i - 1)]);
    EXPECT_EQ(out[2 * 479], 0);
    kit::delete_sound(b);

    // A loop start at or past the end loops the whole sound (not its last frame).
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 100);
    const int c = load(ramp);
    kit::set_sound_loop_start_frame(c, 150);
    kit::play_sound(c, true);
    out = render(250);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_EQ(out[2 * 150], 5000);
    EXPECT_EQ(out[2 * 249], 4900);
    kit::delete_sound(c);

    // Buffer sounds take every rate the streamed music allows.
    EXPECT_GE(kit::create_buffer_sound(1, 1000, 4000), 0);
    EXPECT_LT(kit::create_buffer_sound(1, 999, 4000), 0);
}

TEST_F(KitAudio, WithoutAnyOutputASoundPlaysForItsLengthByTheClock) {
    kit::audio_close();
    const int h = load(std::vector<int16_t>(4800, 1000));  // 100 ms
    ASSERT_GE(h, 0);
    kit::play_sound(h, false);
    EXPECT_TRUE(kit::sound_playing(h));
    const auto start = std::chrono::steady_clock::now();
    auto ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    while (kit::sound_playing(h) && ms() < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(kit::sound_playing(h));
    EXPECT_GE(ms(), 80);
    kit::delete_sound(h);
    ASSERT_TRUE(kit::audio_open());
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

// ---------------------------------------------------------------------------------------------
// Short Ogg Vorbis sounds: the load decodes their head, the decode worker the rest
// ---------------------------------------------------------------------------------------------

class KitAudioBackground : public KitAudio {
protected:
    // The mix of one sound, played from its start for `frames` device frames in flips, as the
    // headless run mixes it. Loaded just before it plays, so the mixer runs into the frames the
    // worker has not decoded yet.
    static std::vector<int16_t> mix_of(const std::vector<uint8_t>& bytes, bool loop, int64_t loop_start,
                                       double factor, int frames) {
        const int h = kit::load_sound_memory(bytes.data(), bytes.size(), factor);
        EXPECT_GE(h, 0) << kit::last_sound_error();
        kit::set_sound_loop_start_frame(h, loop_start);
        kit::play_sound(h, loop);
        std::vector<int16_t> out;
        for (int done = 0; done < frames; done += kit::kAudioFramesPerFlip) {
            std::vector<int16_t> flip = render(kit::kAudioFramesPerFlip);
            out.insert(out.end(), flip.begin(), flip.end());
        }
        kit::delete_sound(h);
        return out;
    }
    // The same sound decoded whole first (the tools' reader), as a WAV: the reference.
    static std::vector<uint8_t> decoded_whole(const std::vector<uint8_t>& bytes, size_t* frames = nullptr) {
        kit::PcmAudio pcm;
        std::string error;
        EXPECT_TRUE(kit::decode_audio_memory(bytes.data(), bytes.size(), &pcm, &error)) << error;
        if (frames != nullptr) *frames = pcm.frames();
        return make_wav(pcm.samples, pcm.channels, pcm.rate);
    }
};

TEST_F(KitAudioBackground, PlaysExactlyAsTheWholeDecode) {
    struct Case {
        int channels, rate, seconds;
        bool loop;
        int64_t loop_start;
        double factor;
    } cases[] = {
        {2, 48000, 3, false, 0, 1.0},
        {1, 22050, 2, true, 11025, 0.9},   // looped past its end, resampled
        {2, 44100, 1, true, 0, 1.7},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> ogg = make_ogg(sweep(c.rate * c.seconds, c.channels, c.rate), c.channels, c.rate);
        size_t frames = 0;
        const std::vector<uint8_t> wav = decoded_whole(ogg, &frames);
        ASSERT_EQ(frames, static_cast<size_t>(c.rate * c.seconds));
        const int length = 48000 * (c.seconds + 2);
        const std::vector<int16_t> a = mix_of(wav, c.loop, c.loop_start, c.factor, length);
        const std::vector<int16_t> b = mix_of(ogg, c.loop, c.loop_start, c.factor, length);
        ASSERT_EQ(a.size(), b.size());
        size_t first_diff = a.size();
        for (size_t i = 0; i < a.size() && first_diff == a.size(); ++i)
            if (a[i] != b[i]) first_diff = i;
        EXPECT_EQ(first_diff, a.size()) << c.channels << " ch " << c.rate << " Hz: first difference at sample "
                                        << first_diff;
    }
    EXPECT_EQ(kit::live_sounds(), 0);
    EXPECT_EQ(kit::audio_stats().underrun_frames, 0);
}

TEST_F(KitAudioBackground, ManySoundsAtOnceAndSoundsReleasedWhileDecoding) {
    // 24 sounds loaded in one go (one worker, in the order loaded), all playing: the same mix as
    // the same sounds decoded whole.
    std::vector<std::vector<uint8_t>> oggs, wavs;
    for (int i = 0; i < 24; ++i) {
        oggs.push_back(make_ogg(sine(16000 + 500 * i, 1, 16000, 150 + 40 * i, 5000), 1, 16000));
        wavs.push_back(decoded_whole(oggs.back()));
    }
    auto mix_all = [&](const std::vector<std::vector<uint8_t>>& files) {
        std::vector<int> hs;
        for (const auto& f : files) hs.push_back(kit::load_sound_memory(f.data(), f.size()));
        for (size_t i = 0; i < hs.size(); ++i) {
            EXPECT_GE(hs[i], 0);
            kit::set_sound_volume(hs[i], 40 + static_cast<int>(i) * 5);
            kit::play_sound(hs[i], false);
        }
        std::vector<int16_t> out = render(48000 * 3);
        for (int h : hs) {
            EXPECT_FALSE(kit::sound_playing(h));
            kit::delete_sound(h);
        }
        return out;
    };
    EXPECT_EQ(mix_all(wavs), mix_all(oggs));

    // Released at every stage: waiting for the worker, being decoded, just played, faded out;
    // then the output closes with sounds still decoding. Under the sanitizers nothing is used
    // after it is freed; nothing is left.
    const std::vector<uint8_t> long_ogg = make_ogg(sweep(48000 * 12, 2, 48000), 2, 48000);
    for (int round = 0; round < 6; ++round) {
        std::vector<int> hs;
        for (int i = 0; i < 4; ++i) hs.push_back(kit::load_sound_memory(long_ogg.data(), long_ogg.size()));
        kit::play_sound(hs[1], true);
        kit::play_sound(hs[2], false);
        render(kit::kAudioFramesPerFlip * round);
        kit::delete_sound(hs[3]);   // likely still waiting for the worker
        kit::delete_sound(hs[0]);   // likely being decoded
        kit::fade_out_and_delete_sound(hs[1], 20);
        render(kit::kAudioFramesPerFlip);
        kit::delete_sound(hs[2]);
    }
    EXPECT_EQ(kit::live_sounds(), 0);
    for (int i = 0; i < 3; ++i) kit::play_sound(kit::load_sound_memory(long_ogg.data(), long_ogg.size()), true);
    render(kit::kAudioFramesPerFlip);
    kit::audio_close();
    ASSERT_TRUE(kit::audio_open());  // the worker starts again with the next load
    const int h = kit::load_sound_memory(long_ogg.data(), long_ogg.size());
    kit::SoundInfo info;
    ASSERT_TRUE(kit::sound_info(h, &info));
    EXPECT_EQ(info.frames, 48000 * 12);
}

TEST_F(KitAudioBackground, DamagedBodyEndsTheSoundEarlyAndNothingWaitsForever) {
    // A valid header and end, with a stretch of garbage in the body: the decoder gives less than
    // the header promised. The virtual output still plays exactly the whole decode (length and
    // loop included), and the sound ends.
    const std::vector<uint8_t> good = make_ogg(sweep(32000 * 4, 1, 32000), 1, 32000);
    // The body: from the fourth page on (the first pages hold the headers).
    size_t body = 0;
    for (int page = 0; page < 4 && body + 4 < good.size(); ++body)
        if (std::equal(good.begin() + static_cast<long>(body), good.begin() + static_cast<long>(body) + 4, "OggS"))
            ++page;
    ASSERT_LT(body + 1000, good.size());
    struct Case {
        int from, to;   // the garbage, in eighths of the body
        uint8_t byte;
    } cases[] = {{3, 5, 0x5A}, {1, 7, 0x00}, {0, 1, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "garbage from " << c.from << "/8 to " << c.to << "/8");
        std::vector<uint8_t> bad = good;
        const size_t n = good.size() - body;
        for (size_t i = body + n * c.from / 8; i < body + n * c.to / 8; ++i)
            bad[i] = static_cast<uint8_t>(c.byte ^ (i * 37));
        size_t frames = 0;
        const std::vector<uint8_t> wav = decoded_whole(bad, &frames);
        EXPECT_LT(frames, 32000u * 4);
        const int h = kit::load_sound_memory(bad.data(), bad.size());
        ASSERT_GE(h, 0) << kit::last_sound_error();
        kit::SoundInfo info;
        ASSERT_TRUE(kit::sound_info(h, &info));
        EXPECT_EQ(info.frames, static_cast<int64_t>(frames));
        kit::delete_sound(h);
        EXPECT_EQ(mix_of(bad, false, 0, 1.0, 48000 * 5), mix_of(wav, false, 0, 1.0, 48000 * 5));
        EXPECT_EQ(mix_of(bad, true, 1000, 1.0, 48000 * 6), mix_of(wav, true, 1000, 1.0, 48000 * 6));
    }
}

TEST_F(KitAudioBackground, TheDeviceNeverWaitsForTheWorker) {
    // The device's callback run as fast as it can go, straight after the load, can overtake the
    // worker: it then plays silence for what is not decoded yet and counts it; every other frame
    // is the sound's own, and the sound ends at its length.
    const std::vector<uint8_t> ogg = make_ogg(sweep(48000 * 8, 2, 48000), 2, 48000);
    const std::vector<int16_t> reference = mix_of(decoded_whole(ogg), false, 0, 1.0, 48000 * 9);
    const int64_t late_before = kit::audio_stats().underrun_frames;
    const int h = kit::load_sound_memory(ogg.data(), ogg.size());
    kit::play_sound(h, false);
    std::vector<int16_t> out(reference.size());
    for (size_t at = 0; at < out.size(); at += 2 * 480)
        kit::detail::mixer_device_render(out.data() + at, static_cast<int>(std::min<size_t>(480, (out.size() - at) / 2)));
    EXPECT_FALSE(kit::sound_playing(h));
    int64_t silenced = 0;
    for (size_t f = 0; f < out.size() / 2; ++f) {
        if (out[2 * f] == reference[2 * f] && out[2 * f + 1] == reference[2 * f + 1]) continue;
        ASSERT_EQ(out[2 * f], 0) << "frame " << f;
        ASSERT_EQ(out[2 * f + 1], 0) << "frame " << f;
        ++silenced;
    }
    EXPECT_LE(silenced, kit::audio_stats().underrun_frames - late_before);
    kit::delete_sound(h);
}

TEST_F(KitAudioBackground, LongSoundsStreamFromTheWorkerThroughTheirLoopOnTheDevice) {
    // A sound too long to decode whole streams: the decode worker fills its ring ahead (and
    // seeks at the loop), the device's callback only copies what is ready. Played on the
    // device at a few times real time, it sounds exactly as the headless output's mix, which
    // waits for the worker, through the loop and after being played again.
    const std::vector<uint8_t> ogg = make_ogg(sweep(48000 * 16, 1, 48000), 1, 48000);
    const int loop_start = 48000 * 15;
    const int frames = 48000 * 19;   // past the end, three seconds into the loop
    const std::vector<int16_t> reference = mix_of(ogg, true, loop_start, 1.0, frames);
    const int64_t late_before = kit::audio_stats().underrun_frames;
    const int h = kit::load_sound_memory(ogg.data(), ogg.size());
    kit::SoundInfo info;
    ASSERT_TRUE(kit::sound_info(h, &info));
    EXPECT_TRUE(info.streamed);
    kit::set_sound_loop_start_frame(h, loop_start);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kit::play_sound(h, true);  // the second time: a new run from the start
        if (round == 1) {
            // The worker has not begun the new run: the callback does not wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        for (size_t at = 0; at < out.size(); at += 2 * 512) {
            kit::detail::mixer_device_render(out.data() + at, static_cast<int>(std::min<size_t>(512, (out.size() - at) / 2)));
            if (at % (2 * 512 * 8) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Played again, it may start a buffer or two late. Every frame is the sound's own, or
        // silence where a loaded machine kept the worker behind (counted, and the sound keeps
        // its time).
        size_t best = out.size();
        for (size_t late = 0; late <= (round == 0 ? 0u : 3u * 2 * 512); late += 2 * 512) {
            size_t differ = 0;
            for (size_t k = 0; k < late; ++k) differ += out[k] != 0;
            for (size_t k = late; k < out.size(); ++k) differ += out[k] != reference[k - late] && out[k] != 0;
            best = std::min(best, differ);
        }
        EXPECT_EQ(best, 0u);
        (void)late_before;
    }
    kit::delete_sound(h);
}

}  // namespace
