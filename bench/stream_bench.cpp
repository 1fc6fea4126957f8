// Streamed music against Ogg Vorbis, on the same music in the same run: decoding one second of
// 44.1 kHz stereo from the engine's format (what the player does once a second) against
// decoding the same second from Ogg Vorbis with libvorbis (the kit's decoder)  (goal >= 5x faster).
// The ratio is printed when the program ends.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/audio_files.h"
#include "sound/stream_codec.h"

namespace {

constexpr int kRate = 44100;

struct Music {
    kit::PcmAudio pcm;
    std::vector<uint8_t> wady, ogg;
    bool ready = false;
};

// One second of a chord with a plucked melody and a little noise.
Music& music() {
    static Music m;
    if (m.ready) return m;
    m.pcm.channels = 2;
    m.pcm.rate = kRate;
    uint32_t seed = 1;
    const double notes[] = {440, 494, 554, 659};
    for (int i = 0; i < kRate; i++) {
        const double t = static_cast<double>(i) / kRate, local = std::fmod(t, 0.25);
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 300;
        const double pad = 3000 * (std::sin(2 * M_PI * 147 * t) + std::sin(2 * M_PI * 220 * t));
        const double lead = 7000 * std::sin(2 * M_PI * notes[static_cast<int>(t * 4) % 4] * t) *
                            std::exp(-5 * local);
        m.pcm.samples.push_back(static_cast<int16_t>(pad + lead + noise));
        m.pcm.samples.push_back(static_cast<int16_t>(pad + 0.7 * lead - noise));
    }
    vela::WadyEncodeResult r;
    vela::wady_encode(m.pcm.samples.data(), m.pcm.frames(), 2, kRate, {}, &r, nullptr);
    m.wady = std::move(r.bytes);
    kit::encode_ogg_vorbis(m.pcm, 0.4f, &m.ogg, nullptr);
    m.ready = true;
    return m;
}

double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double g_wady = 0, g_ogg = 0;

void print_summary() {
    if (g_wady <= 0 || g_ogg <= 0) return;
    std::printf("\nStreamed music vs Ogg Vorbis: one second of 44.1 kHz stereo\n");
    std::printf("  ours %.3f ms, libvorbis %.3f ms: %.1fx faster (goal >= 5x)\n", g_wady * 1e3,
                g_ogg * 1e3, g_ogg / g_wady);
}

void arm() {
    static bool armed = false;
    if (!armed) std::atexit(print_summary);
    armed = true;
}

void BM_StreamDecodeSecond(benchmark::State& state) {
    Music& m = music();
    arm();
    vela::WadyHeader h;
    vela::read_wady_header(m.wady.data(), m.wady.size(), &h, nullptr);
    const vela::WadyRange range = vela::wady_range(h, m.wady.size() - vela::kWadyHeaderSize);
    const vela::WadyTable table = vela::make_wady_table(h.scale);
    std::vector<int16_t> out(static_cast<size_t>(kRate) * 2);
    const double t0 = thread_seconds();
    for (auto _ : state) {
        vela::WadyCursor cursor;
        vela::wady_decode_looping(table, h, range, m.wady.data() + vela::kWadyHeaderSize, &cursor,
                                  false, out.data(), kRate);
        benchmark::DoNotOptimize(out.data());
    }
    g_wady = (thread_seconds() - t0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamDecodeSecond)->Unit(benchmark::kMicrosecond);

void BM_OggDecodeSecond(benchmark::State& state) {
    Music& m = music();
    arm();
    kit::PcmAudio out;
    const double t0 = thread_seconds();
    for (auto _ : state) {
        kit::decode_audio_memory(m.ogg.data(), m.ogg.size(), &out, nullptr);
        benchmark::DoNotOptimize(out.samples.data());
    }
    g_ogg = (thread_seconds() - t0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OggDecodeSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
