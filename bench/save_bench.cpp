// Saving and loading a slot, each against the 16.7 ms of a frame: a save (the thumbnail from a
// screen capture, the common data, the flushed and renamed files) should never drop a frame
// (goal: under 8 ms); a load should reach the restored scene within 50 ms. frame_share is the
// part of a frame one operation takes, goal_ratio the goal divided by the time (above 1: met).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "resources/file.h"
#include "screens/save.h"
#include "script/compile.h"
#include "script/script.h"
#include "script/script_vars.h"

namespace {

using namespace vela;

// A title with one waiting script, a 1280 x 720 picture, a 160 x 90 thumbnail, and a game in play
// with some state in every family and a full backlog.
bool set_up_title(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/save");
    // The settings the saves write go to the bench's own folder, never the user's.
    ::setenv("VELA_CONFIG_HOME", (folder + "/config").c_str(), 1);
    reset_all_units();
    kit::select_backend(kit::BackendKind::Headless);
    g_def.screen_width = 1280;
    g_def.screen_height = 720;
    kit::set_graph_mode(1280, 720, 32, 60);
    if (kit::start() != 0) return false;
    kit::set_title_folder(folder);
    g_def.raw[0x5E0] = 160;
    g_def.raw[0x5E2] = 90;
    g_def.raw[0x5FC] = 10;
    const std::string source = "STOP\n";
    compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    std::vector<uint8_t> archive;
    std::string error;
    if (!build_script_archive({{"MAIN", build_compiled_image()}}, &archive, &error)) return false;
    if (!kit::write_host_file(folder + "/vl_scr.vla", archive.data(), archive.size())) return false;
    if (open_archives() || !load_and_start_script("MAIN")) return false;
    g_save.folder = folder + "/save";
    S(1) = 1;
    for (int i = 0; i < 10000; i++) g_vars.V[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    for (int i = 0; i < 1000; i++) g_vars.D[static_cast<size_t>(i)] = i * 7;
    return true;
}

void report(benchmark::State& state, double total_ms, int64_t n, double goal_ms) {
    const double each = n > 0 ? total_ms / static_cast<double>(n) : 0.0;
    state.counters["ms"] = each;
    state.counters["frame_share"] = each / (1000.0 / 60.0);
    state.counters["goal_ratio"] = each > 0 ? goal_ms / each : 0.0;
}

void BM_SaveSlot(benchmark::State& state) {
    const std::string folder = "/tmp/vela-bench-save";
    if (!set_up_title(folder)) {
        state.SkipWithError("the title could not be set up");
        return;
    }
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(save_game(1));
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        n++;
    }
    report(state, total, n, 8.0);
    kit::shutdown();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveSlot)->Iterations(50);

void BM_LoadSlot(benchmark::State& state) {
    const std::string folder = "/tmp/vela-bench-load";
    if (!set_up_title(folder) || !save_game(1)) {
        state.SkipWithError("the title could not be set up");
        return;
    }
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        load_game(1);
        // To the first frame of the restored scene.
        run_frame_step();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        n++;
    }
    report(state, total, n, 50.0);
    kit::shutdown();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadSlot)->Iterations(50);

}  // namespace
