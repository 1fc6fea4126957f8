// Script compiler throughput on a generated title: 100,000 source lines in 50 scripts (Japanese
// text with speaker names and continuation marks, commands, expressions, labels, conditional
// blocks and choice blocks) with 50 global macros, compiled to file images on one core.
//   BM_CompileTitle      source lines per second; counter goal_ratio = lines/s / 500,000 (goal >= 1)
//   BM_SplitLinesPeer    the same bytes only split into lines: the floor any compiler pays
// The ratio counters are printed in the table of the bench binary.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/global.h"
#include "platform/kit.h"
#include "script/compile.h"

namespace {

// 50 scripts of 2000 lines make the 100,000 source lines.
constexpr int kScripts = 50;
constexpr int kLinesPerScript = 2000;
constexpr double kGoalLinesPerSecond = 500000.0;

// defs holds the macro definitions and sources one script each, all already converted to Shift
// JIS; lines is the total line count.
struct Title {
    std::string defs;
    std::vector<std::string> sources;
    size_t lines = 0;
};

const Title& title() {
    // Generated once on first use and shared by both benchmarks.
    static const Title t = [] {
        Title t;
        const std::vector<std::string> names = {"ユキ", "ハル", "ミオ", "ソラ", "先生"};
        const std::vector<std::string> texts = {
            "「おはよう。今日はいい天気だね」",
            "窓の外では桜の花びらが静かに舞っている。",
            "ソファに座ったまま、彼女は小さく笑った。\\",
            "表の通りから、遠く電車の音が聞こえてくる。",
            "「ちょっと待って、#M07のことなんだけど……」",
            "　その言葉に、#M12は何も答えなかった。",
        };
        // Each macro line is "#Mnn" plus a speaker name and the index, e.g. m = 7 gives "#M07 " +
        // names[2] + "7".
        t.defs = "global macros\n";
        for (int m = 0; m < 50; m++) {
            char name[16];
            std::snprintf(name, sizeof name, "#M%02d", m);
            t.defs += std::string(name) + " " + names[m % names.size()] + std::to_string(m) + "\n";
        }
        t.defs = kit::utf8_to_sjis(t.defs);
        for (int s = 0; s < kScripts; s++) {
            std::string src;
            int line = 0;
            auto add = [&](const std::string& l) {
                src += l;
                src += "\r\n";
                line++;
            };
            // Stopping 12 lines early leaves room for the 9-line choice block, and the padding
            // loop below then brings each script to exactly kLinesPerScript.
            while (line < kLinesPerScript - 12) {
                // Blocks add several lines, so each 40-line cycle is: 0 label, 1-6 commands,
                // speaker or text lines, 20-28 the choice block, 29 text, 30-33 the conditional
                // block, then speaker or text to 39.
                const int k = line % 40;
                if (k == 0) add(":SCENE" + std::to_string(line));
                else if (k == 1) add("@BG bg" + std::to_string(line % 17) + ",300");
                else if (k == 2) add("@SPR chr_a" + std::to_string(line % 5) + ",chr_b1,3");
                else if (k == 3) add("@CV v" + std::to_string(s) + "_" + std::to_string(line));
                else if (k == 4) add("!V" + std::to_string(line % 100) + "=V" + std::to_string(line % 7) + "+1");
                else if (k == 5) add("@IF V1>=3 && F" + std::to_string(line % 50) + "=1 @GO SCENE0");
                else if (k == 6) add("@MUSIC " + std::to_string(line % 12));
                else if (k == 20) {
                    add("@SELECT");
                    add("{");
                    add("<(V2=0)「" + names[line % names.size()] + "と話す」");
                    add("\t!V2=1");
                    add("\t#M03に会いに行く。");
                    add("<(V3>1)「まだ早い」");
                    add("\t@SE se_click");
                    add("<CANCEL");
                    add("}");
                } else if (k == 30) {
                    add("@IF V5<10");
                    add("{");
                    add("\t!V5=V5+1");
                    add("}");
                } else if (k % 3 == 0) add("【#M" + std::to_string(10 + line % 40) + "】");
                else add(texts[(line + s) % texts.size()] + ";; note");
            }
            while (line < kLinesPerScript) add("@WIN_CLOSE 0");
            // Lines end in CR LF and the text is converted to Shift JIS before it reaches the
            // compiler.
            t.sources.push_back(kit::utf8_to_sjis(src));
            t.lines += static_cast<size_t>(line);
        }
        return t;
    }();
    return t;
}

void BM_CompileTitle(benchmark::State& state) {
    const Title& t = title();
    // Compile state, the two settings and the macros are set once; only compile_source and
    // build_compiled_image run inside the timed loop.
    vela::reset_compile_state();
    vela::g_def.text_wait_mode = 0;
    vela::g_def.name_line_style = 1;
    vela::load_global_macros(reinterpret_cast<const uint8_t*>(t.defs.data()), t.defs.size());
    size_t bytes = 0;
    size_t messages = 0;
    for (auto _ : state) {
        for (const std::string& src : t.sources) {
            vela::compile_source(reinterpret_cast<const uint8_t*>(src.data()), src.size());
            std::vector<uint8_t> image = vela::build_compiled_image();
            bytes += image.size();
            messages += vela::g_compile.messages.size();
            benchmark::DoNotOptimize(image.data());
        }
    }
    // Messages are summed over every compile; any at all marks the run as an error, since the
    // title is meant to compile cleanly.
    if (messages != 0) state.SkipWithError("the generated title has compile messages");
    const double lines = static_cast<double>(t.lines) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    // As a rate this equals lines per second / 500,000, e.g. 750,000 lines/s gives 1.5.
    state.counters["goal_ratio"] =
        benchmark::Counter(lines / kGoalLinesPerSecond, benchmark::Counter::kIsRate);
    // Image bytes summed over all iterations, so dividing by the iteration count gives KB per full
    // pass over the 50 scripts.
    state.counters["image_kb"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompileTitle)->Unit(benchmark::kMillisecond);

// Its count feeds only DoNotOptimize; the reported lines come from t.lines, so both benchmarks use
// the same item count.
void BM_SplitLinesPeer(benchmark::State& state) {
    const Title& t = title();
    for (auto _ : state) {
        size_t lines = 0;
        for (const std::string& src : t.sources) {
            const char* p = src.data();
            const char* end = p + src.size();
            // Counts newline-terminated pieces, e.g. "a\r\nb\r\n" gives 2 because the loop ends
            // when p reaches end after the last newline.
            while (p < end) {
                const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
                lines++;
                if (nl == nullptr) break;
                p = static_cast<const char*>(nl) + 1;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    const double lines = static_cast<double>(t.lines) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitLinesPeer)->Unit(benchmark::kMillisecond);

}  // namespace
