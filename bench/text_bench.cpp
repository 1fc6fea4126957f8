// The font atlas at the size of a 1280x720 title (the demo's definition: font size 24, cells of
// 36 x 46, 30.7 MB):
//   building every cell on both cores and writing "_FONTSET.VLA", goal < 1.5 s;
//   reading a matching "_FONTSET.VLA" at start-up, goal < 30 ms.
// Both are wall-clock times (the build runs on two threads); the custom main reports them as
// shares of their goals.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/global.h"
#include "core/init.h"
#include "core/init_settings.h"
#include "platform/kit.h"
#include "present/text_font.h"

namespace {

using namespace vela;

void set_up_title() {
    static bench::ScratchFolder folder("vela_text_bench");
    bench::start_headless_title(folder.path);
}

void BM_FontAtlasBuild(benchmark::State& st) {
    set_up_title();
    for (auto _ : st) {
        build_font_atlas();
        benchmark::DoNotOptimize(g_font.data.data());
    }
    st.SetItemsProcessed(st.iterations() * kAtlasCells);
    kit::shutdown();
}

void BM_FontAtlasLoad(benchmark::State& st) {
    set_up_title();
    build_font_atlas();
    for (auto _ : st) {
        g_font.data = {};
        load_font_atlas();
        if (g_font.built) st.SkipWithError("the cache file was not used");
        benchmark::DoNotOptimize(g_font.data.data());
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(g_font.data.size()));
    kit::shutdown();
}

}  // namespace

BENCHMARK(BM_FontAtlasBuild)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FontAtlasLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
