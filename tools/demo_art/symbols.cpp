// The manga symbols of the demo (mp_*): a sweat drop, an anger mark, a heart with its back, an
// exclamation mark and a small sparkle, each on a transparent canvas.
#include <cmath>

#include "demo_art/art.h"

namespace vela::art {

namespace {

constexpr float kPi = 3.14159265f;
const Color kOutline = hex(0x2A2340);

// mp_sweat: a drop, round below and pointed above.
Canvas sweat() {
    Canvas cv = make_canvas(32, 48);
    const Path drop = spline({{16, 3, true}, {26, 24}, {27, 33}, {16, 45}, {5, 33}, {6, 24}}, true);
    fill(cv, stroke(drop, 2.4f), kOutline);
    fill(cv, drop, linear({16, 4}, {16, 44}, gradient({{0, hex(0xCFF0FF)}, {1, hex(0x4A9FE8)}})));
    fill(cv, ellipse(12, 30, 3, 6), hex(0xFFFFFF), 0.85f);
    return cv;
}

// mp_anger: four bent strokes around a centre, the sign of a throbbing vein.
Canvas anger() {
    Canvas cv = make_canvas(56, 56);
    Path vein;
    for (int i = 0; i < 4; ++i) {
        const Path arm = Path().move(9, 20).quad(20, 20, 20, 9);
        vein.add(transformed(arm, {28, 28}, kPi / 2 * static_cast<float>(i)));
    }
    fill(cv, stroke(vein, 9.5f), kOutline);
    fill(cv, stroke(vein, 6.0f), hex(0xE8344A));
    return cv;
}

Path heart_path(float cx, float cy, float r) {
    return spline({{cx, cy - r * 0.45f, true},
                   {cx + r * 0.55f, cy - r * 0.95f},
                   {cx + r, cy - r * 0.35f},
                   {cx, cy + r, true},
                   {cx - r, cy - r * 0.35f},
                   {cx - r * 0.55f, cy - r * 0.95f}},
                  true);
}

// mp_heart1, mp_heart2: the front (bright, with a shine) and the back (darker, with a seam) of
// a heart that turns about its upright axis.
Canvas heart(bool back) {
    Canvas cv = make_canvas(52, 48);
    const Path h = heart_path(26, 22, 22);
    fill(cv, stroke(h, 2.6f), kOutline);
    fill(cv, h, radial({19, 14}, 30, 30,
                       back ? gradient({{0, hex(0xC04A78)}, {1, hex(0x7A2048)}})
                            : gradient({{0, hex(0xFFB3CC)}, {1, hex(0xE8407A)}})));
    if (back) fill(cv, stroke(Path().move(26, 13).line(26, 40), 1.6f), hex(0x5A1838));
    else fill(cv, ellipse(16, 14, 5, 3.5f), hex(0xFFFFFF), 0.8f);
    return cv;
}

// mp_exclaim: a yellow exclamation mark with a dark outline.
Canvas exclaim() {
    Canvas cv = make_canvas(32, 72);
    const Path bar = polygon({{8, 4}, {24, 4}, {20, 48}, {12, 48}});
    const Path dot = ellipse(16, 60, 7, 7);
    for (const Path* p : {&bar, &dot}) fill(cv, stroke(*p, 3.2f), kOutline);
    fill(cv, bar, linear({16, 4}, {16, 48}, gradient({{0, hex(0xFFF6A0)}, {1, hex(0xFFB020)}})));
    fill(cv, dot, hex(0xFFC830));
    return cv;
}

// mp_spark: a four-pointed sparkle.
Canvas spark() {
    Canvas cv = make_canvas(24, 24);
    glow(cv, star(12, 12, 10, 3, 4), hex(0xFFF0B0), 2.0f, 0.8f);
    fill(cv, star(12, 12, 10, 2.5f, 4), hex(0xFFFDE8));
    return cv;
}

}  // namespace

void add_symbols(Jobs& jobs) {
    jobs.push_back([](const Sink& out) {
        out("mp_sweat", sweat());
        out("mp_anger", anger());
        out("mp_heart1", heart(false));
        out("mp_heart2", heart(true));
        out("mp_exclaim", exclaim());
        out("mp_spark", spark());
    });
}

}  // namespace vela::art
