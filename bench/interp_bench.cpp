// The interpreter's speed: records per second on a loop of expressions and jumps (the frame's
// 12 ms budget must never be the limit), and the start-up of a title from process start to the
// first flip in headless mode.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/gamemain.h"
#include "core/init.h"
#include "platform/kit.h"
#include "script/compile.h"
#include "script/script.h"
#include "script/script_slots.h"

namespace {

using namespace vela;

// A loop of assignments, a condition and a jump: five records a round.
const char kLoop[] =
    ":top\n"
    "!V1 = V1 + 1\n"
    "!V2 = V1 * 3 + V2 / 7\n"
    "@IF V1 > 2000000000 @GO done\n"
    "@GO top\n"
    ":done\n";

void BM_InterpreterRecords(benchmark::State& state) {
    reset_all_units();
    kit::select_backend(kit::BackendKind::Headless);
    compile_source(reinterpret_cast<const uint8_t*>(kLoop), sizeof kLoop - 1);
    std::vector<uint8_t> image = build_compiled_image();
    std::string error;
    if (!fill_slot_from_image(g_slots[0], image.data(), image.size(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    g_slots[0].name = "LOOP";
    g_modes.game_mode = MODE_SCRIPT;
    int64_t records = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++) benchmark::DoNotOptimize(run_script_step());
        records += 1000;
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["goal_ratio"] = benchmark::Counter(static_cast<double>(records) / 20e6,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterRecords);

// Wall time of `vela --headless --frames 1` on the built demo title, the glyph cache warm from
// the run before; the limit is 100 ms.
void BM_StartupToFirstFlip(benchmark::State& state) {
    std::string tmp = "/tmp/vela-bench-startup";
    std::string command = "VELA_CONFIG_HOME=" + tmp + " VELA_RUNTIME_DIR=" + tmp + " " VELA_EXE
                          " " VELA_BINARY_DIR "/games/demo --headless --frames 1 > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("vela did not run");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        auto t1 = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("vela failed");
            return;
        }
        double s = std::chrono::duration<double>(t1 - t0).count();
        total += s;
        state.SetIterationTime(s);
    }
    double mean = total / static_cast<double>(state.iterations());
    state.counters["ms"] = mean * 1e3;
    state.counters["ratio_to_100ms"] = mean / 0.1;
}
BENCHMARK(BM_StartupToFirstFlip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
