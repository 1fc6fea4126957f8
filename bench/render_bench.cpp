// The kit's software renderer against its peers, on a 1280x720 back buffer:
//   opaque full-screen draw          vs memcpy of the same bytes            (goal <= 1.5x)
//   alpha draw of a straight texture vs pixman OVER, premultiplied a8r8g8b8 onto x8r8g8b8
//                                                                            (goal <= 0.5x)
//   stretched 640x360 -> 1280x720, masked draw with range 64, and a typical frame
//   (goal < 2 ms, reported as a share of a 16.7 ms frame). The composed scenes of
//   scene_bench.cpp are reported here too.
// The custom main prints the ratios after the usual table.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/render.h"

namespace {

// Size of the back buffer that every benchmark here draws to; scene() resizes the renderer to it
// once, and byte counts use SW * SH * 4 because each pixel takes 4 bytes.
constexpr int SW = 1280, SH = 720;

// Uploads 32-bit pixels as a texture through a temporary pixel image, which is deleted once the
// texture exists. px must hold at least w * h entries, since px.size() * 4 bytes are copied in.
// Returns the texture handle.
int make_tex(int w, int h, const std::vector<uint32_t>& px) {
    const int pic = kit::make_pixel_image(w, h);
    std::memcpy(kit::pixel_image_pixels(pic), px.data(), px.size() * 4);
    const int tex = kit::make_texture(pic);
    kit::delete_pixel_image(pic);
    return tex;
}

// Integer bit mixer that turns a pixel index into repeatable noise, so every run draws the same
// pictures without seeding a generator.
uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Colour noise with the given alpha function.
template <typename AlphaFn>
std::vector<uint32_t> picture(int w, int h, AlphaFn alpha) {
    // Each pixel packs alpha into the top byte over 24 bits of hashed colour; alpha(x, y) is
    // shifted left by 24, so it must stay within 0..255 or it would spill past the top of the
    // word.
    std::vector<uint32_t> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<size_t>(y) * w + x] =
                (hash(static_cast<uint32_t>(y * w + x)) & 0xFFFFFFu) |
                (static_cast<uint32_t>(alpha(x, y)) << 24);
    return v;
}

// Every pixel partly transparent: the worst case for both sides.
std::vector<uint32_t> gradient_alpha() {
    // Alpha runs from 1 to 254, because (x*7 + y*3) % 254 is 0..253 plus 1. No pixel is fully
    // clear or fully opaque, so no kernel can skip a pixel or copy it; for example (0,0) gets
    // alpha 1 and (1,0) gets alpha 8.
    return picture(SW, SH, [](int x, int y) { return 1 + (x * 7 + y * 3) % 254; });
}
// A sprite: an opaque ellipse with a soft 3-pixel edge, transparent around it.
int sprite_alpha(int x, int y, int w, int h) {
    // dx and dy are measured at pixel centres (the +0.5) and scaled to -1..1 across the rectangle,
    // so the ellipse fills it.
    const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
    // d is (1 - radius) times half the width over 3, so alpha ramps from 0 to 255 within about 3
    // pixels of the edge. For w = 400, a pixel at radius 0.99 gives d = 0.01 * 200 / 3 ≈ 0.67,
    // which is alpha 170.
    const double d = (1.0 - std::sqrt(dx * dx + dy * dy)) * (w / 2.0) / 3.0;
    return d <= 0 ? 0 : d >= 1 ? 255 : static_cast<int>(d * 255);
}
std::vector<uint32_t> sprite_picture(int w, int h) {
    return picture(w, h, [w, h](int x, int y) { return sprite_alpha(x, y, w, h); });
}
// A glyph cell: a few strokes with soft edges, mostly transparent.
int glyph_alpha(int x, int y) {
    // bar is 255 for v in [a, b), 128 on the one pixel just before a and on b itself, and 0
    // elsewhere: a stroke with a half-alpha pixel on each side.
    auto bar = [](int v, int a, int b) { return v == a - 1 || v == b ? 128 : (v >= a && v < b ? 255 : 0); };
    int h = 0;
    // Three horizontal strokes span x 4..31 and two vertical strokes span y 6..41. max merges
    // them, so crossings stay at 255 instead of adding up.
    if (x >= 4 && x < 32) h = std::max({bar(y, 10, 13), bar(y, 22, 25), bar(y, 34, 37)});
    int v = y >= 6 && y < 42 ? std::max(bar(x, 16, 19), bar(x, 8, 10)) : 0;
    return std::max(h, v);
}

// Texture handles (draw sources) and pixel-image handles (mask sources), each -1 until scene()
// builds it. alpha_src and sprite_src keep the straight-alpha pixels so that run_pixman can
// premultiply them.
struct Scene {
    int background = -1, alpha_full = -1, sprite_like = -1, small = -1, sprite = -1, window = -1,
        glyph = -1, mask = -1, noise_mask = -1;
    std::vector<uint32_t> alpha_src, sprite_src;
};

// A function-local static builds everything on the first call only. Set-up cost therefore falls
// outside every timed loop, and all benchmarks share the same textures and back buffer.
Scene& scene() {
    static Scene s = [] {
        Scene s;
        // The resize has to come before any draw or memcpy, so that the back buffer really is SW x
        // SH bytes times 4.
        kit::detail::render_resize(SW, SH);
        s.background = make_tex(SW, SH, picture(SW, SH, [](int, int) { return 255; }));
        s.alpha_src = gradient_alpha();
        s.alpha_full = make_tex(SW, SH, s.alpha_src);
        s.sprite_src = sprite_picture(SW, SH);
        s.sprite_like = make_tex(SW, SH, s.sprite_src);
        s.small = make_tex(640, 360, picture(640, 360, [](int, int) { return 255; }));
        s.sprite = make_tex(400, 600, sprite_picture(400, 600));
        // The window is opaque in an 8-pixel border and alpha 170 inside; y >= 192 is the bottom
        // border of its 200 rows.
        s.window = make_tex(SW, 200, picture(SW, 200, [](int x, int y) {
            return (x < 8 || y < 8 || x >= SW - 8 || y >= 192) ? 255 : 170;
        }));
        s.glyph = make_tex(36, 46, picture(36, 46, glyph_alpha));
        // A rule image: a diagonal wipe with a little noise; and per-pixel noise (pattern 2).
        s.mask = kit::make_pixel_image(SW, SH);
        auto* m = reinterpret_cast<uint32_t*>(kit::pixel_image_pixels(s.mask));
        // Each mask value is a diagonal ramp of 0..255 over x + y plus noise of -4..+4 (hash % 9 -
        // 4), clamped to 0..255. At (640,360) the ramp gives 1000 * 255 / 2000 = 127, so the value
        // lands in 123..131. It is stored in the low byte with alpha set opaque.
        for (int y = 0; y < SH; ++y)
            for (int x = 0; x < SW; ++x)
                m[y * SW + x] = 0xFF000000u | static_cast<uint32_t>(std::clamp(
                    (x + y) * 255 / (SW + SH) + static_cast<int>(hash(static_cast<uint32_t>(y * SW + x)) % 9) - 4, 0, 255));
        s.noise_mask = kit::make_pixel_image(SW, SH);
        m = reinterpret_cast<uint32_t*>(kit::pixel_image_pixels(s.noise_mask));
        // In the noise mask each pixel takes the low byte of its own hash, so neighbouring pixels
        // differ and no long runs of equal values form.
        for (int i = 0; i < SW * SH; ++i) m[i] = 0xFF000000u | (hash(static_cast<uint32_t>(i)) & 255);
        return s;
    }();
    return s;
}

// Restores alpha blending at 255, neutral brightness and the full draw area, so blend or area
// state left by an earlier benchmark cannot change the next one.
void reset_state() {
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::set_draw_brightness(255, 255, 255);
    kit::reset_draw_area();
}

// Lower bound: a plain copy of the opaque background's bytes into the back buffer, which
// BM_DrawOpaque is compared against.
void BM_Memcpy(benchmark::State& st) {
    Scene& s = scene();
    const uint8_t* src = kit::texture_pixels(s.background);
    uint8_t* dst = kit::detail::back_buffer_mut();
    for (auto _ : st) {
        std::memcpy(dst, src, static_cast<size_t>(SW) * SH * 4);
        benchmark::ClobberMemory();
    }
    // Each iteration counts 1280 * 720 * 4 = 3,686,400 bytes, the same figure BM_DrawOpaque
    // reports, so the two throughputs are comparable.
    st.SetBytesProcessed(st.iterations() * SW * SH * 4);
}

void BM_DrawOpaque(benchmark::State& st) {
    Scene& s = scene();
    reset_state();
    for (auto _ : st) {
        // The last argument is false, so the texture is drawn without transparency.
        kit::draw(s.background, 0, 0, false);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * SW * SH * 4);
}

// Forces the blend kernel level before timing. When the CPU lacks that level, the run is skipped
// with an error, so RatioReporter drops it and main prints no ratio for it.
void run_alpha(benchmark::State& st, int tex, kit::render::KernelLevel level) {
    reset_state();
    if (!kit::render::force_kernel_level(level)) {
        st.SkipWithError("kernel level not supported");
        return;
    }
    for (auto _ : st) {
        kit::draw(tex, 0, 0, true);
        benchmark::ClobberMemory();
    }
    // Puts the kernel level back to AVX2, or to SSE2 when AVX2 is refused, so later benchmarks do
    // not stay on a forced level. The || tries SSE2 only when the AVX2 call returns false.
    kit::render::force_kernel_level(kit::render::KernelLevel::Avx2) ||
        kit::render::force_kernel_level(kit::render::KernelLevel::Sse2);
    st.SetItemsProcessed(st.iterations() * SW * SH);
}
void BM_DrawAlpha(benchmark::State& st) {
    run_alpha(st, scene().alpha_full, kit::render::KernelLevel::Avx2);
}
void BM_DrawAlphaSse2(benchmark::State& st) {
    run_alpha(st, scene().alpha_full, kit::render::KernelLevel::Sse2);
}
void BM_DrawAlphaScalar(benchmark::State& st) {
    run_alpha(st, scene().alpha_full, kit::render::KernelLevel::Scalar);
}
void BM_DrawAlphaSprite(benchmark::State& st) {
    run_alpha(st, scene().sprite_like, kit::render::KernelLevel::Avx2);
}

// Premultiplies each channel by alpha with rounding, (c*a + 127) / 255, because pixman's a8r8g8b8
// OVER takes premultiplied input; for example c = 200 and a = 128 give 100. This runs before
// timing, so only the composite is measured.
void run_pixman(benchmark::State& st, const std::vector<uint32_t>& straight) {
    std::vector<uint32_t> pre(straight.size());
    for (size_t i = 0; i < straight.size(); ++i) {
        const uint32_t p = straight[i], a = p >> 24;
        auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        pre[i] = (a << 24) | (mul((p >> 16) & 255) << 16) | (mul((p >> 8) & 255) << 8) | mul(p & 255);
    }
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, SW, SH, pre.data(), SW * 4);
    // The destination wraps the kit's own back buffer as x8r8g8b8, so pixman writes the same
    // memory and size as kit::draw and ignores the destination alpha byte.
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, SW, SH, reinterpret_cast<uint32_t*>(kit::detail::back_buffer_mut()),
        SW * 4);
    for (auto _ : st) {
        // Full-frame OVER with no mask and every offset at 0.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, SW, SH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    st.SetItemsProcessed(st.iterations() * SW * SH);
}
void BM_PixmanOver(benchmark::State& st) { run_pixman(st, scene().alpha_src); }
void BM_PixmanOverSprite(benchmark::State& st) { run_pixman(st, scene().sprite_src); }

void BM_DrawStretched(benchmark::State& st) {
    Scene& s = scene();
    reset_state();
    // Arg 0 draws the 640x360 texture opaque and arg 1 with transparency; both scale it by 2 on
    // each axis.
    const bool transparent = st.range(0) != 0;
    for (auto _ : st) {
        kit::draw_stretched(s.small, 0, 0, SW, SH, transparent);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * SW * SH);
}

void BM_DrawMasked(benchmark::State& st) {
    Scene& s = scene();
    reset_state();
    // Arg 0 uses the diagonal wipe rule and arg 1 the per-pixel noise rule; main labels the 64
    // passed to draw_masked as the range.
    const int mask = st.range(0) == 0 ? s.mask : s.noise_mask;
    for (auto _ : st) {
        kit::draw_masked(s.background, 0, 0, mask, 128, 64, false);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * SW * SH);
}

void BM_DrawRotated(benchmark::State& st) {
    Scene& s = scene();
    reset_state();
    for (auto _ : st) {
        // Draws the 400x600 sprite centred on the screen with transparency. No items counter is
        // set here, so only time is reported.
        kit::draw_rotated(s.sprite, SW / 2, SH / 2, 1.1, 0.3, true);
        benchmark::ClobberMemory();
    }
}

// Builds a frame from a full background, five 400x600 sprites 240 pixels apart, a window over the
// bottom 200 rows at blend 200, and then 300 glyphs. The glyphs sit on a 30 by 10 grid at a 40 by
// 50 pitch, so the last one is at x 1180, y 470. Blend goes back to 255 before the glyphs.
void typical_frame(const Scene& s) {
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(s.background, 0, 0, false);
    for (int i = 0; i < 5; ++i) kit::draw(s.sprite, 40 + i * 240, 120, true);
    kit::set_blend(kit::Blend::Alpha, 200);
    kit::draw(s.window, 0, SH - 200, true);
    kit::set_blend(kit::Blend::Alpha, 255);
    for (int i = 0; i < 300; ++i) kit::draw(s.glyph, 20 + (i % 30) * 40, 20 + (i / 30) * 50, true);
}

void BM_TypicalFrame(benchmark::State& st) {
    Scene& s = scene();
    reset_state();
    for (auto _ : st) {
        typical_frame(s);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawAlpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawAlphaSse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawAlphaScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanOverSprite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawAlphaSprite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawStretched)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMasked)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawRotated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalFrame)->Unit(benchmark::kMicrosecond);

// Keeps the mean CPU time per iteration (seconds) of every run for the ratio table: the
// renderer runs on one thread, and CPU time is steadier than wall time on a shared machine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Mean CPU seconds per iteration, keyed by the full run name including any argument suffix
    // such as "/0".
    std::map<std::string, double> seconds;
    std::map<std::string, double> wall_seconds;   // for the runs measured in real time
    // Records each run that has iterations and no error, then hands all runs to ConsoleReporter,
    // so the table prints as usual. Runs that were skipped or that failed are left out of both
    // maps, and any ratio that needs them is not printed.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred) {
                seconds[r.benchmark_name()] =
                    r.cpu_accumulated_time / static_cast<double>(r.iterations);
                wall_seconds[r.benchmark_name()] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// Runs every benchmark through RatioReporter and then prints each ratio only when its runs were
// reported, so a run excluded by --benchmark_filter just drops its line.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // Returns 0.0 for a name that was not reported; every printer below treats 0 as absent.
    auto t = [&](const char* name) {
        auto it = rep.seconds.find(name);
        return it == rep.seconds.end() ? 0.0 : it->second;
    };
    // Prints t(a) / t(b) when both runs exist; for example, 1.2 ms of opaque draw against 0.9 ms
    // of memcpy prints 1.333 against "goal <= 1.5".
    auto ratio = [&](const char* what, const char* a, const char* b, const char* goal) {
        if (t(a) > 0 && t(b) > 0)
            std::printf("%-52s %8.3f   (%s)\n", what, t(a) / t(b), goal);
    };
    std::printf("\nRatios of CPU time (kernels: %s)\n", kit::render::active_kernels().name);
    ratio("opaque draw / memcpy", "BM_DrawOpaque", "BM_Memcpy", "goal <= 1.5");
    ratio("alpha draw / pixman OVER (every pixel partial)", "BM_DrawAlpha", "BM_PixmanOver",
          "goal <= 0.5");
    ratio("  same with SSE2 kernels", "BM_DrawAlphaSse2", "BM_PixmanOver", "baseline");
    ratio("  same with scalar kernels", "BM_DrawAlphaScalar", "BM_PixmanOver", "reference");
    ratio("alpha draw / pixman OVER (sprite-like alpha)", "BM_DrawAlphaSprite",
          "BM_PixmanOverSprite", "goal <= 0.5");
    ratio("stretched 640x360->1280x720 opaque / memcpy", "BM_DrawStretched/0", "BM_Memcpy", "info");
    ratio("masked range 64, wipe rule / memcpy", "BM_DrawMasked/0", "BM_Memcpy", "info");
    ratio("masked range 64, noise rule / memcpy", "BM_DrawMasked/1", "BM_Memcpy", "info");
    // Prints the time as a share of a 16.7 ms frame: 2 ms / 16.7 ms ≈ 0.120 is the goal, and 1.5
    // ms would print 0.090.
    if (t("BM_TypicalFrame") > 0)
        std::printf("%-52s %8.3f   (%.3f ms; goal < 2 ms = 0.120)\n", "typical frame / 16.7 ms",
                    t("BM_TypicalFrame") / 0.0167, t("BM_TypicalFrame") * 1e3);
    // Works like the typical frame line but takes the goal as a parameter and prints it as a share
    // too; for example, a 3 ms goal prints 0.180.
    auto frame_share = [&](const char* what, const char* name, double goal_ms) {
        if (t(name) > 0)
            std::printf("%-52s %8.3f   (%.3f ms; goal < %.0f ms = %.3f)\n", what, t(name) / 0.0167,
                        t(name) * 1e3, goal_ms, goal_ms / 16.7);
    };
    frame_share("busy composed scene / 16.7 ms", "BM_SceneBusyFrame", 3);
    frame_share("busy scene during a rule transition / 16.7 ms", "BM_SceneRuleTransitionFrame", 4);
    // Uses wall time instead of CPU time and divides by the goal, so 1.000 means exactly at the
    // goal; for example, 1200 ms against 1500 prints 0.800.
    auto wall_goal = [&](const char* what, const char* name, double goal_ms) {
        auto it = rep.wall_seconds.find(name);
        if (it != rep.wall_seconds.end() && it->second > 0)
            std::printf("%-52s %8.3f   (%.1f ms wall; goal < %.0f ms = 1.000)\n", what,
                        it->second * 1e3 / goal_ms, it->second * 1e3, goal_ms);
    };
    // The key has to match the reported run name exactly, including the min_time and real_time
    // suffixes; if the name differs, find fails and the line is not printed.
    wall_goal("font atlas build, 36x46 cells, 2 threads / goal",
              "BM_FontAtlasBuild/min_time:3.000/real_time", 1500);
    wall_goal("font atlas load from _FONTSET.VLA / goal", "BM_FontAtlasLoad/real_time", 30);
    // Divides by 0.0005 s, so 0.25 ms prints 0.500.
    if (t("BM_PageLayoutAndTyping") > 0)
        std::printf("%-52s %8.3f   (%.3f ms; goal < 0.5 ms = 1.000)\n",
                    "page layout and typing / 0.5 ms", t("BM_PageLayoutAndTyping") / 0.0005,
                    t("BM_PageLayoutAndTyping") * 1e3);
    benchmark::Shutdown();
    return 0;
}
