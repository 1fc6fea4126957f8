// A full page of message text at the demo title's size (1280x720, font 24, 37 characters by 4
// lines, pitch 28 by 36): laying out the four lines (with colour, ruby, effect and mark tags),
// typing them at the fastest speed until the page is shown, and ending the page; goal < 0.5 ms,
// reported by the custom main against that goal. Beside it, one frame of drawing the shown page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/init.h"
#include "platform/kit.h"
#include "present/makescr.h"
#include "present/text.h"
#include "present/text_font.h"
#include "script/script_vars.h"

namespace {

using namespace vela;

constexpr int SW = 1280, SH = 720;

// An atlas whose every cell holds a glyph-like pattern: strokes of luminance in a soft alpha.
void fill_atlas(int size) {
    g_font.size = size;
    g_font.cw = size + 12;
    g_font.ch = size + 22;
    const size_t plane = static_cast<size_t>(g_font.cw) * static_cast<size_t>(g_font.ch);
    g_font.data.assign(kFontsetHeaderSize + static_cast<size_t>(kAtlasCells) * 2 * plane, 0);
    std::vector<uint8_t> cell(2 * plane);
    for (int y = 0; y < g_font.ch; ++y)
        for (int x = 0; x < g_font.cw; ++x) {
            const bool inside = x >= 4 && x < g_font.cw - 4 && y >= 6 && y < g_font.ch - 8;
            const bool stroke = inside && ((x + y) % 7 < 2 || y % 9 == 0);
            const size_t at = static_cast<size_t>(y * g_font.cw + x);
            cell[at] = stroke ? 255 : 0;
            cell[plane + at] = inside ? (stroke ? 255 : 96) : 0;
        }
    for (size_t c = 0; c < static_cast<size_t>(kAtlasCells); ++c)
        std::copy(cell.begin(), cell.end(),
                  g_font.data.begin() + static_cast<std::ptrdiff_t>(kFontsetHeaderSize + 2 * plane * c));
    g_font.ready = true;
}

// Four lines of 37 full-width characters, kanji and hiragana, with a few tags.
std::vector<std::string> page_lines() {
    const std::string kanji = "春夏秋冬朝昼夜雨雪風空海山川森街駅窓扉光影声夢心花";
    const std::string kana = "あいうえおかきくけこさしすせそたちつてとなにぬねの";
    std::vector<std::string> lines;
    for (int l = 0; l < 4; ++l) {
        std::string utf8 = l == 0 ? "[C fc8]" : l == 2 ? "[E 1][~るび]" : "";
        const std::string& from = l % 2 == 0 ? kanji : kana;
        for (int i = 0; i < 37; ++i) {
            if (i == 18) utf8 += l == 0 ? "[C fff]" : "[|]";
            const size_t at = static_cast<size_t>((i * 7 + l) % 25) * 3;   // UTF-8: 3 bytes
            utf8 += from.substr(at, 3);
        }
        lines.push_back(kit::utf8_to_sjis(utf8));
    }
    return lines;
}

void set_up_page() {
    reset_all_units();
    kit::select_backend(kit::BackendKind::Headless);
    g_def.screen_width = SW;
    g_def.screen_height = SH;
    g_def.indent_wrapped_lines = 1;
    kit::set_graph_mode(SW, SH, 32, 60);
    kit::start();
    reset_composition_state();
    reset_font_atlas();
    fill_atlas(24);
    make_shared_hiragana();
    S(14) = 1;
    S(184) = 40;
    S(185) = 484;
    S(186) = 60;
    S(187) = 44;
    S(190) = 37;
    S(191) = 4;
    S(192) = 28;
    S(193) = 36;
    G(58) = 255;
}

void BM_PageLayoutAndTyping(benchmark::State& st) {
    set_up_page();
    const std::vector<std::string> lines = page_lines();
    int frames = 0;
    for (auto _ : st) {
        for (const std::string& line : lines) show_message_text(line, 0xFFFFFFFF);
        do {
            draw_message_text(255);
            ++frames;
        } while (g_text.text_typing && frames < 1000000);
        clear_page();
        benchmark::ClobberMemory();
    }
    st.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    kit::shutdown();
    reset_font_atlas();
}

void BM_PageDrawFrame(benchmark::State& st) {
    set_up_page();
    for (const std::string& line : page_lines()) show_message_text(line, 0xFFFFFFFF);
    draw_message_text(255);
    for (auto _ : st) {
        draw_message_text(255);
        benchmark::ClobberMemory();
    }
    clear_page();
    kit::shutdown();
    reset_font_atlas();
}

BENCHMARK(BM_PageLayoutAndTyping)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDrawFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
