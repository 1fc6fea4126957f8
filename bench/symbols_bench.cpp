// Manga symbols composed at 1280x720: five slots, each with a rotated and scaled main picture
// (96 x 96) and ten rotated and scaled sub-pictures (48 x 48), drawn over a full-screen
// background, against the same frame without symbols. Goal: at most 1 ms more a frame (0.06 of a
// 16.7 ms frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "core/init.h"
#include "platform/kit.h"
#include "present/makescr.h"
#include "present/manpu.h"

namespace {

using namespace vela;

// Builds a w x h pixel image, fills its first three bytes per pixel with a pattern from x, y and
// seed, and sets alpha to 255 only inside the ellipse inscribed in the image (dx² + dy² < 1, in
// half-widths and half-heights). It then uploads it as a texture, deletes the pixel image and
// returns the texture handle. For 96 x 96, pixel (0, 48) gives dx = -1, dy = 0, a sum of 1, so it
// stays transparent.
int picture_texture(int w, int h, uint32_t seed) {
    const int p = kit::make_pixel_image(w, h);
    uint8_t* px = kit::pixel_image_pixels(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes a pixel, row after row, with the offset computed in size_t.
            uint8_t* q = px + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
            q[0] = static_cast<uint8_t>(x * 5 + seed);
            q[1] = static_cast<uint8_t>(y * 3 + seed * 7);
            q[2] = static_cast<uint8_t>(200 + seed);
            q[3] = dx * dx + dy * dy < 1.0 ? 255 : 0;
        }
    const int t = kit::make_texture(p);
    kit::delete_pixel_image(p);
    return t;
}

// Holds the background texture, and the ready flag that lets scene() do its setup only once.
struct Scene {
    int background = -1;
    bool ready = false;
};

// The first call starts a headless 1280x720 kit, makes the background and fills every slot of
// g_manpu; later calls return the same scene.
Scene& scene() {
    static Scene s;
    if (s.ready) return s;
    kit::select_backend(kit::BackendKind::Headless);
    kit::set_graph_mode(1280, 720, 32, 60);
    kit::start();
    s.background = picture_texture(1280, 720, 3);
    for (int i = 0; i < kSymbolSlots; ++i) {
        SymbolSlot& slot = g_manpu.slots[static_cast<size_t>(i)];
        slot.frames.resize(2);
        slot.frames[0].texture = picture_texture(96, 96, static_cast<uint32_t>(i));
        slot.frames[0].width = slot.frames[0].height = 96;
        slot.frames[1].texture = picture_texture(48, 48, static_cast<uint32_t>(i + 9));
        slot.frames[1].width = slot.frames[1].height = 48;
        for (SymbolFrame& f : slot.frames) f.tried = true;
        slot.state = 1;
        slot.layer = 1;
        slot.frame = 1;
        // For the first five slots this gives 140, 390, 640, 890 and 1140, spread across the
        // 1280-pixel width.
        slot.origin_x = 140 + 250 * i;
        slot.origin_y = 300;
        slot.rotation = 20 + 30 * i;
        slot.magnification = 1300;
        slot.alpha = 230;
        for (int k = 0; k < kSymbolSubPictures; ++k) {
            SymbolSubPicture& p = slot.subs[static_cast<size_t>(k)];
            p.frame = 2;
            // The sub-pictures sit on a circle of radius 100, 0.63 rad apart; k = 9 lands at 5.67
            // rad, nearly a full turn.
            p.x = static_cast<int>(100 * std::cos(k * 0.63));
            p.y = static_cast<int>(100 * std::sin(k * 0.63));
            p.rotation = 25 * k;
            // This grows from 800 at k = 0 to 1160 at k = 9.
            p.magnification = 800 + 40 * k;
            p.alpha = 200;
        }
    }
    s.ready = true;
    return s;
}

// Draws the background with alpha blending, then calls draw_symbols with 0 and 1 when asked.
// Passing the first back-buffer value to DoNotOptimize keeps the drawing from being optimised
// away.
void frame(bool with_symbols) {
    Scene& s = scene();
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(s.background, 0, 0, false);
    if (with_symbols) {
        draw_symbols(0);
        draw_symbols(1);
    }
    benchmark::DoNotOptimize(kit::back_buffer()[0]);
}

// The two benchmarks differ only in with_symbols, so the gap between their times is what the
// symbols cost.
void BM_FrameWithoutSymbols(benchmark::State& state) {
    for (auto _ : state) frame(false);
}
void BM_FrameWithFiveSymbols(benchmark::State& state) {
    for (auto _ : state) frame(true);
}

}  // namespace

BENCHMARK(BM_FrameWithoutSymbols)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithFiveSymbols)->Unit(benchmark::kMicrosecond);
