// The kit's mixer:
//   mixing 16 playing sounds (mono and stereo, three rates resampled to 48 kHz, looping, some
//   fading) for one second of audio, as a share of one core (goal <= 0.5%); the same with one of
//   them a streamed Ogg Vorbis piece decoded as it plays (for information);
//   the game thread's time to load a short compressed sound, the demo's rain loop (about 15 s of
//   Ogg Vorbis; a generated 10 s Ogg when the demo is not built): decoded whole at once (as every
//   load did before the decode worker) against the load that decodes its head and hands the
//   rest to the worker, as a ratio;
//   the time from the engine's voice command (the demo's voice found in its archive, decoded and
//   played) to the end of the device callback that first mixed it, in the demo's real window
//   (SDL's dummy audio driver when there is no device), goal <= 30 ms; the kit's part of it
//   (play_sound of a loaded sound) for information.
// The table is printed when the program ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/global.h"
#include "core/init.h"
#include "platform/audio_files.h"
#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "sound/sound.h"

namespace {

kit::PcmAudio pcm_audio(std::vector<int16_t> pcm, int channels, int rate) {
    kit::PcmAudio a;
    a.channels = channels;
    a.rate = rate;
    a.samples = std::move(pcm);
    return a;
}

std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& pcm, int channels, int rate) {
    return kit::wav_file_bytes(pcm_audio(pcm, channels, rate));
}

std::vector<uint8_t> ogg_bytes(const std::vector<int16_t>& pcm, int channels, int rate) {
    std::vector<uint8_t> out;
    kit::encode_ogg_vorbis(pcm_audio(pcm, channels, rate), 0.4f, &out, nullptr);
    return out;
}

std::vector<int16_t> tone(int frames, int channels, int rate, double hz) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(
                6000 * std::sin(6.283185307 * hz * (c + 1) * i / rate));
    return pcm;
}

// Never destroyed: the exit handler that prints it runs after the statics made later than its
// registration are gone.
std::map<std::string, double>& results() {
    static auto* r = new std::map<std::string, double>;
    return *r;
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
    if (r.count("load_whole_ms") && r.count("load_head_ms"))
        std::printf("%-58s %7.2f ms -> %.2f ms (%.1fx less on the game thread)\n",
                    r.count("load_rain") ? "load the demo's rain loop: whole decode -> head + worker"
                                         : "load a 10 s Ogg: whole decode -> head + worker",
                    r["load_whole_ms"], r["load_head_ms"], r["load_whole_ms"] / r["load_head_ms"]);
    const char* driver = r.count("dummy") ? "dummy" : "device";
    const int frames = static_cast<int>(r.count("buffer_frames") ? r["buffer_frames"] : 0);
    if (r.count("kit_latency_ms"))
        std::printf("%-58s %7.2f ms (worst %.2f ms; driver %s, %d-frame buffers)\n",
                    "kit play_sound -> first mixed device buffer, mean", r["kit_latency_ms"],
                    r["kit_latency_ms_worst"], driver, frames);
    if (r.count("voice_latency_ms"))
        std::printf("%-58s %7.2f ms (worst %.2f ms; goal <= 30 ms; driver %s, %d-frame buffers)\n",
                    "voice command -> first mixed device buffer, mean", r["voice_latency_ms"],
                    r["voice_latency_ms_worst"], driver, frames);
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

// The rain loop of the demo's archive, else a generated 10 s stereo Ogg Vorbis.
std::vector<uint8_t> short_ogg_sound(bool* from_demo) {
    kit::set_title_folder(std::string(VELA_BINARY_DIR) + "/games/demo");
    std::vector<uint8_t> bytes;
    *from_demo = kit::archive_read_file("vl_se\\RAIN.ogg", &bytes);
    if (!*from_demo) bytes = ogg_bytes(tone(44100 * 10, 2, 44100, 330), 2, 44100);
    return bytes;
}

// Game-thread time of one load, in milliseconds: the sound decoded whole (the tools' reader,
// the same decoder as the load used before), or the kit's load, which decodes the head only.
// The worker finishes each sound between two measurements.
void load_bench(benchmark::State& state, bool whole) {
    arm_summary();
    kit::select_backend(kit::BackendKind::Headless);
    kit::audio_open();
    bool from_demo = false;
    const std::vector<uint8_t> bytes = short_ogg_sound(&from_demo);
    double ms = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int h = -1;
        if (whole) {
            kit::PcmAudio pcm;
            kit::decode_audio_memory(bytes.data(), bytes.size(), &pcm, nullptr);
            benchmark::DoNotOptimize(pcm.samples.data());
        } else {
            h = kit::load_sound_memory(bytes.data(), bytes.size());
        }
        const auto t1 = std::chrono::steady_clock::now();
        ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        ++n;
        state.PauseTiming();
        kit::SoundInfo info;
        if (h >= 0) kit::sound_info(h, &info);  // waits for the worker on the virtual output
        kit::delete_sound(h);
        state.ResumeTiming();
    }
    auto& r = results();
    r[whole ? "load_whole_ms" : "load_head_ms"] = ms / static_cast<double>(std::max<int64_t>(1, n));
    if (from_demo) r["load_rain"] = 1;
    kit::audio_close();
}

void BM_LoadShortOggWhole(benchmark::State& state) { load_bench(state, true); }
void BM_LoadShortOggHead(benchmark::State& state) { load_bench(state, false); }

// Waits (as the game's next frames would) until the device has mixed a buffer that began after
// the command; false after half a second.
bool wait_for_buffer(int64_t before) {
    const auto t0 = std::chrono::steady_clock::now();
    while (kit::audio_stats().buffers <= before + 1) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(500)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void note_latency(const std::string& key, const std::vector<double>& ms) {
    auto& r = results();
    double sum = 0, worst = 0;
    for (double m : ms) {
        sum += m;
        worst = std::max(worst, m);
    }
    r[key] = ms.empty() ? 0 : sum / static_cast<double>(ms.size());
    r[key + "_worst"] = worst;
    r["buffer_frames"] = kit::audio_stats().buffer_frames;
    if (kit::audio_driver() == "dummy") r["dummy"] = 1;
}

// The kit alone: play_sound of a sound already loaded.
void BM_SoundStartLatency(benchmark::State& state) {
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
    std::vector<double> ms;
    for (auto _ : state) {
        kit::process_messages();
        const int64_t before = kit::audio_stats().buffers;
        kit::play_sound(h, false);
        if (!wait_for_buffer(before)) return state.SkipWithError("the device mixes nothing");
        ms.push_back(static_cast<double>(kit::audio_stats().last_start_us) / 1000.0);
        state.SetIterationTime(ms.back() / 1000.0);
        kit::stop_sound(h);
        // Let the command land at a varied point of the device's period, as game frames do.
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + 1700 * (ms.size() % 7)));
    }
    note_latency("kit_latency_ms", ms);
    kit::shutdown();
}

// The engine's voice command on the demo title in its window: the voice found in its archive,
// decoded, and played (play_voice), to the end of the device buffer that first mixed it.
void BM_VoiceCommandLatency(benchmark::State& state) {
    arm_summary();
    const std::string demo = std::string(VELA_BINARY_DIR) + "/games/demo";
    const std::string config = std::filesystem::temp_directory_path().string() + "/vela_sound_bench_" +
                               std::to_string(::getpid());
    ::setenv("VELA_CONFIG_HOME", config.c_str(), 1);
    vela::reset_all_units();
    kit::select_backend(kit::BackendKind::Sdl);
    kit::set_title_folder(demo);
    if (vela::load_game_definition() != 0) return state.SkipWithError("no demo title (build demo_title)");
    kit::set_graph_mode(vela::g_def.screen_width, vela::g_def.screen_height, 32, 60);
    vela::run_startup_sequence();
    if (!kit::started() || vela::g_init.startup_failed || !vela::g_sound.started) {
        kit::shutdown();
        return state.SkipWithError("the demo did not start (set DISPLAY or run under Xvfb)");
    }
    const char* voices[] = {"Y001", "H001", "Y005", "H003"};
    std::vector<double> ms;
    for (auto _ : state) {
        kit::process_messages();
        const int64_t before = kit::audio_stats().buffers;
        const auto t0 = std::chrono::steady_clock::now();
        vela::play_voice(voices[ms.size() % 4]);
        const auto t1 = std::chrono::steady_clock::now();
        if (vela::g_sound.voice < 0) return state.SkipWithError("the demo's voice did not play");
        if (!wait_for_buffer(before)) return state.SkipWithError("the device mixes nothing");
        // The command's own time (lookup, decoding) plus the kit's start to the mixed buffer.
        const double load = std::chrono::duration<double, std::milli>(t1 - t0).count();
        ms.push_back(load + static_cast<double>(kit::audio_stats().last_start_us) / 1000.0);
        state.SetIterationTime(ms.back() / 1000.0);
        vela::stop_voice();
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + 1700 * (ms.size() % 7)));
    }
    note_latency("voice_latency_ms", ms);
    vela::stop_voice();
    kit::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
}

}  // namespace

BENCHMARK(BM_Mix16Sounds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Mix16SoundsOneOgg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadShortOggWhole)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadShortOggHead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SoundStartLatency)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceCommandLatency)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
