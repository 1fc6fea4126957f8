// The demo title's painter: anti-aliased paths, coverage masks, gradients, blurs and noise, all
// in floating point over premultiplied colour. Everything is deterministic: no clock, no global
// random source, only the fixed-seed generator below.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vela::art {

// ---------------------------------------------------------------------------------------------
// Colours (straight alpha, 0..1)
// ---------------------------------------------------------------------------------------------

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

// 0xRRGGBB with an alpha.
constexpr Color hex(uint32_t rgb, float a = 1.0f) {
    return {static_cast<float>((rgb >> 16) & 255) / 255.0f,
            static_cast<float>((rgb >> 8) & 255) / 255.0f, static_cast<float>(rgb & 255) / 255.0f,
            a};
}
inline Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}
inline Color alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }
// k < 1 darkens towards black, k > 1 lightens towards white by k - 1.
inline Color tone(Color c, float k) {
    if (k <= 1.0f) return {c.r * k, c.g * k, c.b * k, c.a};
    const float t = std::min(1.0f, k - 1.0f);
    return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a};
}

// A gradient of up to eight stops, t ascending.
struct Gradient {
    int n = 0;
    float t[8] = {};
    Color c[8] = {};
    Color at(float v) const {
        if (n == 0) return {};
        if (v <= t[0]) return c[0];
        for (int i = 1; i < n; ++i)
            if (v <= t[i])
                return mix(c[i - 1], c[i], (v - t[i - 1]) / std::max(1e-6f, t[i] - t[i - 1]));
        return c[n - 1];
    }
};
struct Stop {
    float t;
    Color c;
};
Gradient gradient(std::initializer_list<Stop> stops);

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

struct Pt {
    float x = 0, y = 0;
};
inline Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
inline Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
inline Pt operator*(Pt a, float k) { return {a.x * k, a.y * k}; }
inline Pt lerp(Pt a, Pt b, float t) { return a + (b - a) * t; }

struct Contour {
    std::vector<Pt> pts;
    bool closed = false;
};

// A set of contours. Filling treats every contour as closed and sums their windings (nonzero
// rule: contours of the same direction unite, a contour of the opposite direction cuts a hole).
struct Path {
    std::vector<Contour> contours;
    Path& move(float x, float y);
    Path& line(float x, float y);
    Path& quad(float cx, float cy, float x, float y);
    Path& cubic(float c1x, float c1y, float c2x, float c2y, float x, float y);
    Path& close();
    Path& add(const Path& other);
};

Path rect(float x, float y, float w, float h);
Path round_rect(float x, float y, float w, float h, float r);
Path ellipse(float cx, float cy, float rx, float ry);
Path polygon(std::initializer_list<Pt> pts);
Path star(float cx, float cy, float r_out, float r_in, int points, float turn = 0);
// A point of a spline: the curve passes through it, smoothly unless it is sharp (a corner).
struct Knot {
    float x = 0, y = 0;
    bool sharp = false;
};
Path spline(const std::vector<Knot>& knots, bool closed);
// The knots followed by their mirror image about the line x = cx, in reverse order, for a
// symmetric closed outline described by its left half from top to bottom.
std::vector<Knot> mirrored(const std::vector<Knot>& half, float cx);
// The path mirrored about the line x = cx.
Path mirror(const Path& p, float cx);
// The same contours turned counter-clockwise (a hole when added to a clockwise shape) or
// clockwise (a part of a union).
Path as_hole(const Path& p);
Path as_solid(const Path& p);
// The area of a line of width w0 at the start of each contour and w1 at its end (round joins
// and caps).
Path stroke(const Path& p, float w0, float w1 = -1.0f);
// A brush line: thin at both ends, w in the middle.
Path brush(const Path& p, float w);
// The path turned by angle (radians) around pivot, scaled by k around it, then moved by d.
Path transformed(const Path& p, Pt pivot, float angle, float k = 1.0f, Pt d = {});

// ---------------------------------------------------------------------------------------------
// Canvas and masks (pixel space)
// ---------------------------------------------------------------------------------------------

// A picture being painted: premultiplied r, g, b, a floats. Drawing coordinates map to pixels
// as p * scale + (ox, oy), so that one drawing can be painted at several places and sizes.
struct Canvas {
    int w = 0, h = 0;
    std::vector<float> px;
    float scale = 1.0f, ox = 0.0f, oy = 0.0f;
};
Canvas make_canvas(int w, int h, Color fill = {});

// Coverage 0..1 over a box of the canvas.
struct Mask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<float> a;
    float at(int x, int y) const {
        x -= x0;
        y -= y0;
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
        return a[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
};

Mask mask_of(const Canvas& cv, const Path& p);
// Gaussian-like blur (three box passes) of radius r in drawing units; the box grows.
Mask blurred(const Canvas& cv, const Mask& m, float r);
Mask intersect(const Mask& a, const Mask& b);
Mask subtract(const Mask& a, const Mask& b);
Mask shifted(Mask m, int dx, int dy);

enum class Blend {
    Over,  // normal painting
    Add,   // light added to the colour, alpha kept
};

// Paints the mask with a paint: a callable (x, y) in drawing coordinates -> Color.
template <class P>
void paint_mask(Canvas& cv, const Mask& m, P&& paint, float opacity = 1.0f,
                Blend blend = Blend::Over) {
    const float inv = 1.0f / cv.scale;
    for (int my = 0; my < m.h; ++my) {
        const int y = m.y0 + my;
        const float dy = (static_cast<float>(y) + 0.5f - cv.oy) * inv;
        const float* cov = m.a.data() + static_cast<size_t>(my) * static_cast<size_t>(m.w);
        float* row =
            cv.px.data() +
            (static_cast<size_t>(y) * static_cast<size_t>(cv.w) + static_cast<size_t>(m.x0)) * 4;
        for (int mx = 0; mx < m.w; ++mx, row += 4) {
            const float k = cov[mx] * opacity;
            if (k <= 0.0f) continue;
            const float dx = (static_cast<float>(m.x0 + mx) + 0.5f - cv.ox) * inv;
            const Color c = paint(dx, dy);
            const float a = c.a * k;
            switch (blend) {
                case Blend::Over:
                    row[0] = c.r * a + row[0] * (1 - a);
                    row[1] = c.g * a + row[1] * (1 - a);
                    row[2] = c.b * a + row[2] * (1 - a);
                    row[3] = a + row[3] * (1 - a);
                    break;
                case Blend::Add:
                    row[0] = std::min(row[3], row[0] + c.r * a * row[3]);
                    row[1] = std::min(row[3], row[1] + c.g * a * row[3]);
                    row[2] = std::min(row[3], row[2] + c.b * a * row[3]);
                    break;
            }
        }
    }
}

inline auto solid(Color c) {
    return [c](float, float) { return c; };
}
inline auto linear(Pt a, Pt b, Gradient g) {
    const Pt d = b - a;
    const float inv = 1.0f / std::max(1e-6f, d.x * d.x + d.y * d.y);
    return [=](float x, float y) { return g.at(((x - a.x) * d.x + (y - a.y) * d.y) * inv); };
}
inline auto radial(Pt c, float rx, float ry, Gradient g) {
    return [=](float x, float y) {
        const float u = (x - c.x) / rx, v = (y - c.y) / ry;
        return g.at(std::sqrt(u * u + v * v));
    };
}

template <class P>
void fill(Canvas& cv, const Path& p, P&& paint, float opacity = 1.0f, Blend blend = Blend::Over) {
    paint_mask(cv, mask_of(cv, p), paint, opacity, blend);
}
inline void fill(Canvas& cv, const Path& p, Color c, float opacity = 1.0f,
                 Blend blend = Blend::Over) {
    paint_mask(cv, mask_of(cv, p), solid(c), opacity, blend);
}
// A soft glow or shadow: the path's coverage blurred by r, painted with c.
void glow(Canvas& cv, const Path& p, Color c, float r, float opacity = 1.0f,
          Blend blend = Blend::Over);
// Paints the whole canvas.
template <class P>
void fill_all(Canvas& cv, P&& paint) {
    const float inv = 1.0f / cv.scale;
    float* px = cv.px.data();
    for (int y = 0; y < cv.h; ++y) {
        const float dy = (static_cast<float>(y) + 0.5f - cv.oy) * inv;
        for (int x = 0; x < cv.w; ++x, px += 4) {
            const Color c = paint((static_cast<float>(x) + 0.5f - cv.ox) * inv, dy);
            px[0] = c.r * c.a + px[0] * (1 - c.a);
            px[1] = c.g * c.a + px[1] * (1 - c.a);
            px[2] = c.b * c.a + px[2] * (1 - c.a);
            px[3] = c.a + px[3] * (1 - c.a);
        }
    }
}
// Paints src over dst at pixel (dx, dy), optionally through a mask in dst's pixel space.
void draw_canvas(Canvas& dst, const Canvas& src, int dx, int dy, float opacity = 1.0f,
                 const Mask* clip = nullptr);

// ---------------------------------------------------------------------------------------------
// Noise and the fixed-seed generator
// ---------------------------------------------------------------------------------------------

// Smooth value noise 0..1 with a feature size of 1 unit.
float noise(float x, float y, uint32_t seed);
// Sum of octaves, 0..1.
float fbm(float x, float y, int octaves, uint32_t seed);

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 11);
    }
    float uni() { return static_cast<float>(next() & 0xFFFFFF) / 16777216.0f; }
    float range(float a, float b) { return a + (b - a) * uni(); }
};

// ---------------------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------------------

// B, G, R, A bytes with straight alpha (fully transparent pixels are 0, 0, 0, 0).
std::vector<uint8_t> to_bgra(const Canvas& cv);

}  // namespace vela::art
