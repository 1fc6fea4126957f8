// The staff roll on a 1280x720 title with the demo's font: 200 lines, one every 10 steps (so
// every slot is in use and reused), over two full-screen backgrounds that cross-fade, a new one
// every 20 lines. One iteration is one frame: the line the roll asks for is made (as the script
// would give it), the roll steps, and the frame is drawn.
// Goals: no frame over 16.7 ms; the roll's own work (the line made and the steps, without the
// drawing) at most 1 ms a frame. Reported: the worst frame (worst_ms, worst_share of 16.7 ms), the
// worst and mean of the roll's own work (roll_worst_ms, roll_mean_ms, roll_share of 1 ms), and the
// mean drawing (draw_mean_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_support.h"
#include "core/gamemain.h"
#include "core/global.h"
#include "platform/kit.h"
#include "present/text_font.h"
#include "screens/staff_roll.h"

namespace {

using namespace vela;
using bench::Clock;
using bench::kFrameLimitMs;
using bench::since_ms;

constexpr int kLines = 200;
constexpr double kRollLimitMs = 1.0;

void BM_StaffRoll200Lines(benchmark::State& st) {
    static bench::ScratchFolder folder("vela_roll_bench");
    bench::start_headless_title(folder.path);
    load_font_atlas();
    const std::string line = kit::utf8_to_sjis("シナリオ・演出　VELA デモ制作班");
    const char* const backgrounds[] = {"S468", "S864", "S486", "S648"};
    double worst = 0, roll_worst = 0, roll_total = 0, draw_total = 0;
    int frames = 0, lines = 0;
    for (auto _ : st) {
        if (!g_roll.running || (lines >= kLines && !g_roll.line_requested && g_roll.ending == 0)) {
            st.PauseTiming();
            start_staff_roll(640, 160, 40);   // a line every 10 steps
            lines = 0;
            st.ResumeTiming();
        }
        const auto t0 = Clock::now();
        if (staff_roll_wants_script() && lines < kLines) {
            if (lines % 20 == 0) set_roll_background(backgrounds[(lines / 20) % 4]);
            add_roll_line(line + std::to_string(lines));
            ++lines;
        }
        advance_staff_roll();
        const double roll_ms = since_ms(t0);
        const auto t1 = Clock::now();
        draw_staff_roll();
        draw_total += since_ms(t1);
        worst = std::max(worst, since_ms(t0));
        roll_worst = std::max(roll_worst, roll_ms);
        roll_total += roll_ms;
        ++frames;
    }
    st.counters["worst_ms"] = worst;
    st.counters["worst_share"] = worst / kFrameLimitMs;
    st.counters["roll_worst_ms"] = roll_worst;
    st.counters["roll_mean_ms"] = roll_total / std::max(1, frames);
    st.counters["roll_share"] = roll_worst / kRollLimitMs;
    st.counters["draw_mean_ms"] = draw_total / std::max(1, frames);
    abort_staff_roll();
    kit::shutdown();
}

}  // namespace

// 200 lines, one every 10 frames.
BENCHMARK(BM_StaffRoll200Lines)->Iterations(kLines * 10)->UseRealTime()->Unit(benchmark::kMillisecond);
