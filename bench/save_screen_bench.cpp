// The save and load screen of the demo title (its pictures, layout and font) with every slot of
// two pages filled (thumbnails of 160 x 90 in the slot files):
//   opening the load screen and the frames after it until every thumbnail of the page is shown;
//   turning between the two pages with the thumbnail cache emptied first, so that every page
//   reads its thumbnails from the files again, and the frames until they are all shown.
// Goal: no frame over 16.7 ms. Each benchmark reports its worst frame (worst_ms), that frame's
// share of the limit (worst_share) and, as the peer in the same run, the time that reading the
// page's ten thumbnails at once would add to one frame (all_thumbs_ms; from the page cache). The
// first opening of a run, which renders its glyphs and touches its memory for the first time, is
// reported apart (first_open_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "platform/kit.h"
#include "present/text_font.h"
#include "resources/file.h"
#include "screens/save.h"
#include "screens/save_screen.h"
#include "screens/screens.h"
#include "script/script_vars.h"

namespace {

using namespace vela;
using bench::Clock;
using bench::kFrameLimitMs;
using bench::since_ms;

// The demo title with 20 saved slots (pages 1 and 2) in a save folder of its own.
bool set_up() {
    static bench::ScratchFolder saves("vela_save_screen_bench");
    reset_all_units();
    kit::select_backend(kit::BackendKind::Headless);
    kit::set_title_folder(std::string(VELA_BINARY_DIR) + "/games/demo");
    if (load_game_definition() != 0) return false;
    kit::set_graph_mode(g_def.screen_width, g_def.screen_height, 32, 60);
    if (kit::start() != 0) return false;
    if (open_archives()) return false;
    load_font_atlas();
    S(36) = 0xFFFFFF;
    S(37) = 0xFFFF00;
    g_save.folder = saves.path.string();
    const SaveLayout l = save_layout();
    auto img = std::make_unique<SlotImage>();
    img->thumb_width = l.thumb_width;
    img->thumb_height = l.thumb_height;
    img->strings.script = "CH1";
    for (int n = 1; n <= 20; n++) {
        img->strings.header = "2026/12/14 06:" + std::to_string(10 + n) + ":00\n" +
                              kit::utf8_to_sjis("駅前の通りで、ハルと古いアルバムを開いた日の帰り道");
        img->thumbnail.assign(4u * static_cast<size_t>(l.thumb_width) * static_cast<size_t>(l.thumb_height), 0);
        for (size_t i = 0; i < img->thumbnail.size(); i++) img->thumbnail[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(n) * 31);
        const std::vector<uint8_t> bytes = encode_slot(*img);
        if (!kit::write_host_file(slot_path(n), bytes.data(), bytes.size())) return false;
    }
    return true;
}

// One frame of the screen: its step and its drawing.
void frame() {
    save_load_frame();
    draw_save_load_screen();
}

bool page_complete() {
    for (bool pending : g_save_screen.panel_thumb_pending)
        if (pending) return false;
    return true;
}

// The time to read the ten thumbnails of page p at once.
double all_thumbnails_ms(int page) {
    std::vector<uint8_t> px;
    const auto t0 = Clock::now();
    for (int i = 0; i < 10; i++) read_slot_thumbnail(page * 10 + i + 1, &px);
    return since_ms(t0);
}

void report(benchmark::State& st, double worst_ms, double all_thumbs_ms) {
    st.counters["worst_ms"] = worst_ms;
    st.counters["worst_share"] = worst_ms / kFrameLimitMs;
    st.counters["all_thumbs_ms"] = all_thumbs_ms;
}

void BM_SaveScreenOpen(benchmark::State& st) {
    if (!set_up()) {
        st.SkipWithError("the demo title could not be read (build the demo first)");
        return;
    }
    double worst = 0, thumbs = 0, first = -1;
    int frames = 0;
    for (auto _ : st) {
        g_save_screen.thumb_cached.fill(false);
        auto t0 = Clock::now();
        open_save_load_screen(false, true);
        draw_save_load_screen();
        // The first opening of the run (glyphs rendered and memory touched for the first time)
        // is reported on its own.
        if (first < 0) first = since_ms(t0);
        else worst = std::max(worst, since_ms(t0));
        int n = 0;
        while (!page_complete() && n < 20) {
            t0 = Clock::now();
            frame();
            worst = std::max(worst, since_ms(t0));
            n++;
        }
        frames = n;
        st.PauseTiming();
        close_save_load_screen();
        thumbs = std::max(thumbs, all_thumbnails_ms(0));
        st.ResumeTiming();
    }
    st.counters["frames_to_thumbs"] = frames;
    st.counters["first_open_ms"] = first;
    report(st, worst, thumbs);
    kit::shutdown();
}

void BM_SaveScreenPageTurn(benchmark::State& st) {
    if (!set_up()) {
        st.SkipWithError("the demo title could not be read (build the demo first)");
        return;
    }
    open_save_load_screen(false, true);
    const SaveLayout l = save_layout();
    double worst = 0, thumbs = 0;
    for (auto _ : st) {
        g_save_screen.thumb_cached.fill(false);
        // The next-page button (two pages with saves, then back).
        g_input.pointer_x = g_save_screen.page == 0 ? l.rect_next_page[0] + 2 : l.rect_prev_page[0] + 2;
        g_input.pointer_y = l.rect_next_page[1] + 2;
        const int target = g_save_screen.page == 0 ? 1 : 0;
        auto t0 = Clock::now();
        save_load_click(BUTTON_LEFT);
        if (g_save_screen.page != target) save_screen_show_page(target);
        draw_save_load_screen();
        worst = std::max(worst, since_ms(t0));
        for (int n = 0; !page_complete() && n < 20; n++) {
            t0 = Clock::now();
            frame();
            worst = std::max(worst, since_ms(t0));
        }
        st.PauseTiming();
        thumbs = std::max(thumbs, all_thumbnails_ms(target));
        st.ResumeTiming();
    }
    report(st, worst, thumbs);
    close_save_load_screen();
    kit::shutdown();
}

}  // namespace

BENCHMARK(BM_SaveScreenOpen)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveScreenPageTurn)->UseRealTime()->Unit(benchmark::kMillisecond);
