// The kit's mixer:
//   mixing 16 playing sounds (mono and stereo, three rates resampled to 48 kHz, looping, some
//   fading) for one second of audio, as a share of one core (goal <= 0.5%); the same with one of
//   them a streamed Ogg Vorbis piece decoded as it plays (for information);
//   the time from play_sound to the end of the device callback that first mixed the sound, with
//   a real window open (SDL's dummy audio driver when there is no device), goal <= 30 ms.
// The table is printed when the program ends.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_audio.h"

namespace {

std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& pcm, int channels, int rate) {
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (int16_t s : pcm) put(static_cast<uint16_t>(s), 2);
    return b;
}

std::vector<int16_t> tone(int frames, int channels, int rate, double hz) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(
                6000 * std::sin(6.283185307 * hz * (c + 1) * i / rate));
    return pcm;
}

std::vector<uint8_t> ogg_bytes(const std::vector<int16_t>& pcm, int channels, int rate) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    ogg_page og;
    auto append = [&] {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    while (ogg_stream_flush(&os, &og) != 0) append();
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(4096, frames - at);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buf[c][i] = pcm[(at + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op) != 0) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    append();
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::map<std::string, double>& results() {
    static std::map<std::string, double> r;
    return r;
}

void print_summary() {
    auto& r = results();
    std::printf("\nSound mixer\n");
    if (r.count("mix16"))
        std::printf("%-58s %7.3f%%  (goal <= 0.5%%)\n", "mix 16 sounds, 1 s of audio / 1 s of one core",
                    r["mix16"] * 100);
    if (r.count("mix16ogg"))
        std::printf("%-58s %7.3f%%  (information)\n", "  same, one of them streamed Ogg Vorbis",
                    r["mix16ogg"] * 100);
    if (r.count("latency_ms"))
        std::printf("%-58s %7.2f ms (worst %.2f ms; goal <= 30 ms; driver %s, %d-frame buffers)\n",
                    "play_sound -> first mixed device buffer, mean", r["latency_ms"],
                    r["latency_worst_ms"], r.count("dummy") ? "dummy" : "device",
                    static_cast<int>(r["buffer_frames"]));
}

void arm_summary() {
    static bool armed = false;
    if (!armed) std::atexit(print_summary);
    armed = true;
}

double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void mix_bench(benchmark::State& state, bool with_ogg) {
    arm_summary();
    kit::select_backend(kit::BackendKind::Headless);
    kit::audio_open();
    const int rates[3] = {48000, 44100, 22050};
    std::vector<int> sounds;
    for (int i = 0; i < 16; ++i) {
        const int channels = 1 + (i % 2);
        const int rate = rates[i % 3];
        std::vector<uint8_t> bytes;
        if (with_ogg && i == 0)
            bytes = ogg_bytes(tone(rate * 20, 2, rate, 220), 2, rate);  // 20 s: streamed
        else
            bytes = wav_bytes(tone(rate * 2, channels, rate, 110 + 30 * i), channels, rate);
        const int h = kit::load_sound_memory(bytes.data(), bytes.size(), i == 5 ? 0.9 : 1.0);
        kit::set_sound_volume(h, 120 + 8 * i);
        kit::play_sound(h, true);
        sounds.push_back(h);
    }
    std::vector<int16_t> out(512 * 2);
    double cpu = 0;
    int64_t seconds = 0;
    for (auto _ : state) {
        // A fade on four of them, as a scene change would do.
        for (int i = 0; i < 4; ++i) kit::fade_sound_volume(sounds[static_cast<size_t>(i)], (seconds & 1) ? 255 : 40, 500);
        const double t0 = thread_seconds();
        for (int f = 0; f < 48000; f += 512) kit::audio_render(out.data(), std::min(512, 48000 - f));
        cpu += thread_seconds() - t0;
        seconds++;
        benchmark::DoNotOptimize(out.data());
    }
    results()[with_ogg ? "mix16ogg" : "mix16"] = cpu / static_cast<double>(seconds);
    kit::audio_close();
}

void BM_Mix16Sounds(benchmark::State& state) { mix_bench(state, false); }
void BM_Mix16SoundsOneOgg(benchmark::State& state) { mix_bench(state, true); }

void BM_VoiceStartLatency(benchmark::State& state) {
    arm_summary();
    kit::select_backend(kit::BackendKind::Sdl);
    kit::set_graph_mode(640, 480, 32, 60);
    if (kit::start() != 0) return state.SkipWithError("no window (set DISPLAY or run under Xvfb)");
    if (!kit::audio_open()) {
        kit::shutdown();
        return state.SkipWithError("no audio output");
    }
    const std::vector<uint8_t> voice = wav_bytes(tone(24000, 1, 48000, 300), 1, 48000);
    const int h = kit::load_sound_memory(voice.data(), voice.size());
    double sum = 0, worst = 0;
    int n = 0;
    for (auto _ : state) {
        kit::process_messages();
        const int64_t before = kit::audio_stats().buffers;
        kit::play_sound(h, false);
        const auto t0 = std::chrono::steady_clock::now();
        // Wait (as the game's next frames would) until a device buffer has mixed it.
        while (kit::audio_stats().buffers <= before + 1 &&
               std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms = static_cast<double>(kit::audio_stats().last_start_us) / 1000.0;
        state.SetIterationTime(ms / 1000.0);
        sum += ms;
        worst = std::max(worst, ms);
        n++;
        kit::stop_sound(h);
        // Let the command land at a random point of the device's period, as game frames do.
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + 1700 * (n % 7)));
    }
    auto& r = results();
    r["latency_ms"] = n > 0 ? sum / n : 0;
    r["latency_worst_ms"] = worst;
    r["buffer_frames"] = kit::audio_stats().buffer_frames;
    if (kit::audio_driver() == "dummy") r["dummy"] = 1;
    kit::shutdown();
}

}  // namespace

BENCHMARK(BM_Mix16Sounds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Mix16SoundsOneOgg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VoiceStartLatency)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
