// The backlog screen with a full history (301 entries of two wrapped lines, each with a speaker
// and two voices) on a 1280x720 title with the demo's font:
//   opening it (the display lines of every entry, the first page drawn) and drawing that frame;
//   scrolling it one line a frame (the page drawn again) and drawing the frame.
// Goal: no frame over 16.7 ms. Each benchmark reports its worst frame (worst_ms) and that
// frame's share of the 16.7 ms limit (worst_share).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "platform/kit.h"
#include "present/text_font.h"
#include "screens/backlog.h"
#include "screens/screens.h"

namespace {

using namespace vela;
using bench::Clock;
using bench::kFrameLimitMs;
using bench::since_ms;

void set_up() {
    static bench::ScratchFolder folder("vela_backlog_bench");
    bench::start_headless_title(folder.path);
    load_font_atlas();
    const std::string line = kit::utf8_to_sjis(
        "駅前の通りは、帰り道を急ぐ人たちでにぎわっていた。わたしは古いアルバムを開いて、"
        "知らない夏が一枚ずつ増えていく気がした。");
    for (int i = 0; i < kBacklogLimit + 1; ++i)
        backlog_append({line + "\n" + line, "BG_STREET", kit::utf8_to_sjis("ハル") + ",V01,V02",
                        "#HAAS0,1"});
}

void report(benchmark::State& st, double worst_ms) {
    st.counters["worst_ms"] = worst_ms;
    st.counters["worst_share"] = worst_ms / kFrameLimitMs;
}

void BM_BacklogOpen(benchmark::State& st) {
    set_up();
    double worst = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        open_backlog();
        draw_backlog();
        worst = std::max(worst, since_ms(t0));
        st.PauseTiming();
        backlog_close();
        st.ResumeTiming();
    }
    report(st, worst);
    kit::shutdown();
}

void BM_BacklogScroll(benchmark::State& st) {
    set_up();
    open_backlog();
    const int lines = static_cast<int>(g_backlog.screen.lines.size());
    int direction = 1;
    double worst = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        if (g_backlog.screen.offset >= lines) direction = -1;
        if (g_backlog.screen.offset <= 1) direction = 1;
        backlog_wheel(direction);
        draw_backlog();
        worst = std::max(worst, since_ms(t0));
    }
    st.counters["lines"] = lines;
    report(st, worst);
    backlog_close();
    kit::shutdown();
}

}  // namespace

BENCHMARK(BM_BacklogOpen)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacklogScroll)->UseRealTime()->Unit(benchmark::kMillisecond);
