/*
 * Turns vector drawings into pixels on a premultiplied float canvas. Path builders flatten lines,
 * curves and shapes into polylines. mask_of maps a path through the canvas's scale and offset,
 * adds each edge's signed area into per-row accumulators, and turns the running sums into a
 * coverage mask in canvas pixel space. Masks can then be blurred, combined or shifted before
 * paint_mask or glow composites them. Strokes are unions of solid discs and quads built from the
 * same polylines. Noise hashes lattice cells with a seed, and to_bgra un-premultiplies the
 * finished canvas into bytes.
 */
#include "demo_art/paint.h"

namespace vela::art {

namespace {

constexpr float kPi = 3.14159265358979f;

float length(Pt a) { return std::sqrt(a.x * a.x + a.y * a.y); }

int segments_for(float len, int lo, int hi) {
    // One segment per 3 units of length, clamped to [lo, hi]. For example, len 30 gives 10
    // segments, and len 2 gives ceil(0.67) = 1, which is raised to lo.
    return std::clamp(static_cast<int>(std::ceil(len / 3.0f)), lo, hi);
}

float signed_area(const std::vector<Pt>& pts) {
    // Shoelace sum, which is twice the signed area. An empty vector returns 0 without touching the
    // modulo. The unit square (0,0),(1,0),(1,1),(0,1) gives +2. In y-down coordinates that is a
    // clockwise turn on screen, the orientation as_solid asks for.
    float s = 0;
    for (size_t i = 0, n = pts.size(); i < n; ++i) {
        const Pt a = pts[i], b = pts[(i + 1) % n];
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

Path oriented(const Path& p, bool positive) {
    Path out = p;
    for (Contour& c : out.contours)
        if ((signed_area(c.pts) > 0) != positive) std::reverse(c.pts.begin(), c.pts.end());
    return out;
}

// Adds the signed area of the edge a -> b to the accumulation rows (one value per pixel whose
// running sum along a row is the coverage). Coordinates are relative to the mask box.
void accumulate_edge(std::vector<float>& acc, int stride, int w, int h, Pt a, Pt b) {
    // A horizontal edge adds no winding. This also skips zero-length edges such as repeated
    // points.
    if (a.y == b.y) return;
    float dir = 1.0f;
    // Edges are walked top to bottom, and dir keeps the winding sign of the original direction.
    if (a.y > b.y) {
        std::swap(a, b);
        dir = -1.0f;
    }
    const float dxdy = (b.x - a.x) / (b.y - a.y);
    const int ry0 = std::max(0, static_cast<int>(std::floor(a.y)));
    const int ry1 = std::min(h, static_cast<int>(std::ceil(b.y)));
    const float fw = static_cast<float>(w);
    for (int y = ry0; y < ry1; ++y) {
        const float ya = std::max(static_cast<float>(y), a.y);
        const float yb = std::min(static_cast<float>(y + 1), b.y);
        // Skips a row that the edge only touches at its top or bottom.
        if (yb <= ya) continue;
        // The signed height of the edge inside this row. Each row's additions total exactly d, so
        // the running sum to the right of the edge rises by d.
        const float d = (yb - ya) * dir;
        // x is clamped to [0, w]. Parts of the edge left of the box still count, pinned at column
        // 0. The largest index written is w + 1, which the stride in mask_of leaves room for.
        const float xa = std::clamp(a.x + (ya - a.y) * dxdy, 0.0f, fw);
        const float xb = std::clamp(a.x + (yb - a.y) * dxdy, 0.0f, fw);
        float* line = acc.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
        const float x0floor = std::floor(x0);
        const int x0i = static_cast<int>(x0floor);
        const float x1ceil = std::ceil(x1);
        const int x1i = static_cast<int>(x1ceil);
        // The edge stays within one pixel column in this row. Its area is split between that
        // column and the next by the mean x. For example, d = 1 and xa = xb = 2.25 gives xmf =
        // 0.25, so line[2] gets 0.75 and line[3] gets 0.25. The running sum is then 0.75 at pixel
        // 2 and 1 from pixel 3 on.
        if (x1i <= x0i + 1) {
            const float xmf = 0.5f * (xa + xb) - x0floor;
            line[x0i] += d - d * xmf;
            line[x0i + 1] += d * xmf;
            continue;
        }
        // s is the coverage gained per unit of x. a0 and am are the triangle areas in the first
        // and last partial columns, and each full column in between adds s.
        const float s = 1.0f / (x1 - x0);
        const float x0f = x0 - x0floor;
        const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
        const float x1f = x1 - x1ceil + 1.0f;
        const float am = 0.5f * s * x1f * x1f;
        line[x0i] += d * a0;
        if (x1i == x0i + 2) {
            line[x0i + 1] += d * (1.0f - a0 - am);
        } else {
            // a1 is the coverage reached after the second column, and a2 the coverage reached
            // after the last full column. For example, x0 = 0.5, x1 = 4.5 and d = 1 give s = 0.25
            // and a0 = am = 0.03125. The values added are 0.03125, 0.21875, 0.25, 0.25, 0.21875
            // and 0.03125. Their running sums ramp 0.03, 0.25, 0.5, 0.75, 0.97, 1.
            const float a1 = s * (1.5f - x0f);
            line[x0i + 1] += d * (a1 - a0);
            for (int xi = x0i + 2; xi < x1i - 1; ++xi) line[xi] += d * s;
            const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
            line[x1i - 1] += d * (1.0f - a2 - am);
        }
        line[x1i] += d * am;
    }
}

// One box pass of half-width k over n values spaced step apart, out of place.
void box_pass(const float* in, float* out, int n, int step, int k) {
    const float norm = 1.0f / static_cast<float>(2 * k + 1);
    float sum = 0;
    // Primes the window with the first k values. Each output i then averages in[i-k .. i+k].
    // Values beyond either end count as zero but still divide by 2k + 1, so ends fade towards
    // zero.
    for (int i = 0; i < std::min(k, n); ++i) sum += in[i * step];
    for (int i = 0; i < n; ++i) {
        if (i + k < n) sum += in[(i + k) * step];
        out[i * step] = sum * norm;
        // The right end is added before writing and the left end is removed after, so the window
        // stays centred on i.
        if (i - k >= 0) sum -= in[(i - k) * step];
    }
}

Mask empty_like(int x0, int y0, int w, int h) {
    Mask m;
    m.x0 = x0;
    m.y0 = y0;
    // Negative sizes become an empty mask, and every value starts at zero.
    m.w = std::max(0, w);
    m.h = std::max(0, h);
    m.a.assign(static_cast<size_t>(m.w) * static_cast<size_t>(m.h), 0.0f);
    return m;
}

// Combines two masks over the first one's box.
template <class F>
Mask combine(const Mask& a, const Mask& b, F f) {
    // The result always has a's box. b is read through at(), so wherever b's box does not reach, b
    // counts as 0. intersect therefore clears those pixels, and subtract keeps a there.
    Mask m = empty_like(a.x0, a.y0, a.w, a.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(m.w) + static_cast<size_t>(x);
            m.a[i] = f(a.a[i], b.at(a.x0 + x, a.y0 + y));
        }
    return m;
}

}  // namespace

Gradient gradient(std::initializer_list<Stop> stops) {
    Gradient g;
    for (const Stop& s : stops) {
        // Stops past the eighth are dropped. Stops are not sorted, and Gradient::at expects
        // ascending t.
        if (g.n == 8) break;
        g.t[g.n] = s.t;
        g.c[g.n] = s.c;
        ++g.n;
    }
    return g;
}

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

Path& Path::move(float x, float y) {
    // Each move starts a new open contour holding just this point.
    contours.push_back({{{x, y}}, false});
    return *this;
}

Path& Path::line(float x, float y) {
    // With no contour yet, line, quad and cubic start one at their end point and draw nothing.
    if (contours.empty()) return move(x, y);
    contours.back().pts.push_back({x, y});
    return *this;
}

Path& Path::quad(float cx, float cy, float x, float y) {
    if (contours.empty()) return move(x, y);
    const Pt p0 = contours.back().pts.back(), c{cx, cy}, p1{x, y};
    // The segment count comes from the control polygon's length, clamped to 4..48. For example,
    // legs of 30 and 30 give 20 segments.
    const int n = segments_for(length(c - p0) + length(p1 - c), 4, 48);
    // i starts at 1 so the existing end point p0 is not added again.
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // De Casteljau evaluation of the quadratic at t.
        contours.back().pts.push_back(lerp(lerp(p0, c, t), lerp(c, p1, t), t));
    }
    return *this;
}

Path& Path::cubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (contours.empty()) return move(x, y);
    const Pt p0 = contours.back().pts.back(), c1{c1x, c1y}, c2{c2x, c2y}, p1{x, y};
    const int n = segments_for(length(c1 - p0) + length(c2 - c1) + length(p1 - c2), 4, 64);
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
        // Bernstein form of the cubic at t.
        contours.back().pts.push_back(p0 * (u * u * u) + c1 * (3 * u * u * t) +
                                      c2 * (3 * u * t * t) + p1 * (t * t * t));
    }
    return *this;
}

Path& Path::close() {
    // Only sets the flag. mask_of fills every contour as closed anyway, while stroke_with uses the
    // flag to add the closing edge.
    if (!contours.empty()) contours.back().closed = true;
    return *this;
}

Path& Path::add(const Path& other) {
    // Contours are appended as they are, so their directions decide whether they unite or cut
    // holes.
    contours.insert(contours.end(), other.contours.begin(), other.contours.end());
    return *this;
}

Path rect(float x, float y, float w, float h) {
    Path p;
    // Right, down, left in y-down coordinates, which has a positive signed area, that is, solid.
    p.move(x, y).line(x + w, y).line(x + w, y + h).line(x, y + h).close();
    return p;
}

Path round_rect(float x, float y, float w, float h, float r) {
    // The radius is capped at half the shorter side, and a radius of zero or less falls back to a
    // plain rectangle.
    r = std::min({r, w * 0.5f, h * 0.5f});
    if (r <= 0.0f) return rect(x, y, w, h);
    Path p;
    p.move(x + r, y);
    // Points per quarter arc. For example, r = 20 gives 12, and small radii get at least 4.
    const int n = std::clamp(static_cast<int>(r * 0.6f), 4, 24);
    const Pt centres[4] = {
        {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}, {x + r, y + r}};
    for (int c = 0; c < 4; ++c) {
        // Corner c's arc starts at -90° + c·90°, beginning with the top-right corner. Straight
        // sides come from joining consecutive arcs. The final point repeats the move point, which
        // leaves only a horizontal zero-length edge.
        const float start = -kPi * 0.5f + static_cast<float>(c) * kPi * 0.5f;
        for (int i = 0; i <= n; ++i) {
            const float t = start + kPi * 0.5f * static_cast<float>(i) / static_cast<float>(n);
            p.line(centres[c].x + r * std::cos(t), centres[c].y + r * std::sin(t));
        }
    }
    return p.close();
}

Path ellipse(float cx, float cy, float rx, float ry) {
    // Segments from the circumference of the larger radius. For example, r = 10 gives ceil(62.8 /
    // 3) = 21, within 16..256.
    const int n = segments_for(2 * kPi * std::max(rx, ry), 16, 256);
    Path p;
    for (int i = 0; i < n; ++i) {
        const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
        // Angle 0 is (cx + rx, cy), so the first point is placed with move.
        if (i == 0)
            p.move(cx + rx, cy);
        else
            p.line(cx + rx * std::cos(t), cy + ry * std::sin(t));
    }
    return p.close();
}

Path polygon(std::initializer_list<Pt> pts) {
    Path p;
    // The first line on the empty path becomes its move.
    for (const Pt& q : pts) p.line(q.x, q.y);
    return p.close();
}

Path star(float cx, float cy, float r_out, float r_in, int points, float turn) {
    Path p;
    // Makes 2·points vertices, alternating between outer and inner radius, starting straight up
    // and rotated by turn. A points value of 0 or less leaves the path empty.
    for (int i = 0; i < points * 2; ++i) {
        const float t =
            turn - kPi * 0.5f + kPi * static_cast<float>(i) / static_cast<float>(points);
        const float r = (i % 2 == 0) ? r_out : r_in;
        p.line(cx + r * std::cos(t), cy + r * std::sin(t));
    }
    return p.close();
}

Path spline(const std::vector<Knot>& k, bool closed) {
    Path p;
    const size_t n = k.size();
    if (n < 2) return p;
    auto tangent = [&](size_t i) {
        // A sharp knot gets zero-length handles, giving a corner.
        if (k[i].sharp) return Pt{};
        const size_t a = closed ? (i + n - 1) % n : (i == 0 ? 0 : i - 1);
        const size_t b = closed ? (i + 1) % n : std::min(n - 1, i + 1);
        // The handle is one sixth of the chord between neighbours, the Catmull-Rom to Bézier rule.
        // Open ends use the end knot itself as the missing neighbour.
        return Pt{(k[b].x - k[a].x) / 6.0f, (k[b].y - k[a].y) / 6.0f};
    };
    p.move(k[0].x, k[0].y);
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const size_t j = (i + 1) % n;
        const Pt ti = tangent(i), tj = tangent(j);
        p.cubic(k[i].x + ti.x, k[i].y + ti.y, k[j].x - tj.x, k[j].y - tj.y, k[j].x, k[j].y);
    }
    if (closed) {
        // The last cubic ends on k[0], which is already the first point, so the duplicate is
        // removed before closing.
        p.contours.back().pts.pop_back();
        p.close();
    }
    return p;
}

std::vector<Knot> mirrored(const std::vector<Knot>& half, float cx) {
    std::vector<Knot> all = half;
    // Appends the mirror images in reverse order and skips knots within 0.01 of the axis so they
    // are not doubled. For example, cx = 50 with (50,0), (30,20), (50,40) adds only (70,20).
    for (size_t i = half.size(); i-- > 0;) {
        const Knot& q = half[i];
        if (std::fabs(q.x - cx) < 0.01f) continue;
        all.push_back({2 * cx - q.x, q.y, q.sharp});
    }
    return all;
}

Path mirror(const Path& p, float cx) {
    Path out = p;
    for (Contour& c : out.contours)
        for (Pt& q : c.pts) q.x = 2 * cx - q.x;
    return out;
}

Path as_hole(const Path& p) { return oriented(p, false); }
Path as_solid(const Path& p) { return oriented(p, true); }

namespace {

// Width along a contour: profile (t 0..1 of its length) -> width.
template <class W>
Path stroke_with(const Path& p, W width) {
    Path out;
    for (const Contour& c : p.contours) {
        std::vector<Pt> raw = c.pts;
        // Repeating the first point gives closed contours their closing edge.
        if (c.closed && !raw.empty()) raw.push_back(raw.front());
        if (raw.size() < 2) continue;
        // Long segments are cut so that the width follows its profile along them.
        std::vector<Pt> pts = {raw[0]};
        for (size_t i = 1; i < raw.size(); ++i) {
            const int n =
                std::max(1, static_cast<int>(std::ceil(length(raw[i] - raw[i - 1]) / 3.0f)));
            for (int k = 1; k <= n; ++k)
                pts.push_back(
                    lerp(raw[i - 1], raw[i], static_cast<float>(k) / static_cast<float>(n)));
        }
        std::vector<float> at(pts.size(), 0.0f);
        // at holds the arc length up to each sample. total is kept above zero so the profile
        // parameter never divides by zero.
        for (size_t i = 1; i < pts.size(); ++i) at[i] = at[i - 1] + length(pts[i] - pts[i - 1]);
        const float total = std::max(1e-6f, at.back());
        for (size_t i = 0; i < pts.size(); ++i) {
            const float r = 0.5f * width(at[i] / total);
            // A disc at every sample gives round joins and caps. It is skipped where the width is
            // nearly zero and uses 8 to 32 vertices.
            if (r > 0.05f) {
                const int n = std::clamp(static_cast<int>(r * 3.0f), 8, 32);
                Path dot;
                for (int k = 0; k < n; ++k) {
                    const float t = 2 * kPi * static_cast<float>(k) / static_cast<float>(n);
                    dot.line(pts[i].x + r * std::cos(t), pts[i].y + r * std::sin(t));
                }
                // Every piece is forced solid, so the pieces unite whatever the source direction.
                // mask_of's clamp keeps overlaps at full coverage.
                out.add(as_solid(dot.close()));
            }
            if (i + 1 == pts.size()) break;
            const Pt d = pts[i + 1] - pts[i];
            const float len = length(d);
            // Repeated points give no direction for a normal, so no quad is built for them.
            if (len < 1e-6f) continue;
            // A unit normal to the step. The quad is a trapezoid with half-width ra at the start
            // and rb at the end.
            const Pt nrm{-d.y / len, d.x / len};
            const float ra = 0.5f * width(at[i] / total), rb = 0.5f * width(at[i + 1] / total);
            Path seg;
            seg.move(pts[i].x + nrm.x * ra, pts[i].y + nrm.y * ra)
                .line(pts[i + 1].x + nrm.x * rb, pts[i + 1].y + nrm.y * rb)
                .line(pts[i + 1].x - nrm.x * rb, pts[i + 1].y - nrm.y * rb)
                .line(pts[i].x - nrm.x * ra, pts[i].y - nrm.y * ra)
                .close();
            out.add(as_solid(seg));
        }
    }
    return out;
}

}  // namespace

Path stroke(const Path& p, float w0, float w1) {
    // A negative w1 means constant width w0.
    if (w1 < 0) w1 = w0;
    return stroke_with(p, [=](float t) { return w0 + (w1 - w0) * t; });
}

Path brush(const Path& p, float w) {
    // The profile is 0 at both ends and w at t = 0.5. For example, t = 0.25 gives w·sqrt(0.75) ≈
    // 0.87w.
    return stroke_with(p, [=](float t) { return w * std::sqrt(std::max(0.0f, 4 * t * (1 - t))); });
}

Path transformed(const Path& p, Pt pivot, float angle, float k, Pt d) {
    // Rotation and scale are folded into one c, s pair applied about the pivot.
    const float c = std::cos(angle) * k, s = std::sin(angle) * k;
    Path out = p;
    for (Contour& ct : out.contours)
        for (Pt& q : ct.pts) {
            const Pt r = q - pivot;
            q = Pt{pivot.x + r.x * c - r.y * s + d.x, pivot.y + r.x * s + r.y * c + d.y};
        }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Canvas and masks
// ---------------------------------------------------------------------------------------------

Canvas make_canvas(int w, int h, Color fill) {
    Canvas cv;
    cv.w = w;
    cv.h = h;
    cv.px.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < cv.px.size(); i += 4) {
        // Pixels are stored premultiplied by the fill's alpha.
        cv.px[i] = fill.r * fill.a;
        cv.px[i + 1] = fill.g * fill.a;
        cv.px[i + 2] = fill.b * fill.a;
        cv.px[i + 3] = fill.a;
    }
    return cv;
}

Mask mask_of(const Canvas& cv, const Path& p) {
    // The bounding box of the path after the canvas transform. A path with no points returns an
    // empty mask.
    float minx = 1e30f, miny = 1e30f, maxx = -1e30f, maxy = -1e30f;
    for (const Contour& c : p.contours)
        for (const Pt& q : c.pts) {
            const float x = q.x * cv.scale + cv.ox, y = q.y * cv.scale + cv.oy;
            minx = std::min(minx, x);
            maxx = std::max(maxx, x);
            miny = std::min(miny, y);
            maxy = std::max(maxy, y);
        }
    if (minx > maxx) return {};
    const int x0 = std::max(0, static_cast<int>(std::floor(minx)));
    const int y0 = std::max(0, static_cast<int>(std::floor(miny)));
    // The +1 leaves room for coverage that spills into the column and row past the rightmost and
    // bottom points.
    const int x1 = std::min(cv.w, static_cast<int>(std::ceil(maxx)) + 1);
    const int y1 = std::min(cv.h, static_cast<int>(std::ceil(maxy)) + 1);
    if (x1 <= x0 || y1 <= y0) return {};
    Mask m = empty_like(x0, y0, x1 - x0, y1 - y0);
    // Three spare columns hold accumulate_edge's writes up to index w + 1.
    const int stride = m.w + 3;
    std::vector<float> acc(static_cast<size_t>(stride) * static_cast<size_t>(m.h), 0.0f);
    const Pt base{static_cast<float>(x0), static_cast<float>(y0)};
    for (const Contour& c : p.contours) {
        const size_t n = c.pts.size();
        for (size_t i = 0; i < n; ++i) {
            // The index wraps, so every contour is filled as closed whether or not it is marked
            // closed.
            const Pt a = c.pts[i], b = c.pts[(i + 1) % n];
            accumulate_edge(acc, stride, m.w, m.h,
                            Pt{a.x * cv.scale + cv.ox, a.y * cv.scale + cv.oy} - base,
                            Pt{b.x * cv.scale + cv.ox, b.y * cv.scale + cv.oy} - base);
        }
    }
    for (int y = 0; y < m.h; ++y) {
        const float* line = acc.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        float* out = m.a.data() + static_cast<size_t>(y) * static_cast<size_t>(m.w);
        float sum = 0;
        for (int x = 0; x < m.w; ++x) {
            sum += line[x];
            // Taking the absolute value of the winding sum applies the nonzero rule in either
            // direction. Same-direction overlaps saturate at 1, and opposite directions cancel.
            out[x] = std::min(1.0f, std::fabs(sum));
        }
    }
    return m;
}

Mask blurred(const Canvas& cv, const Mask& src, float r) {
    const float sigma = std::max(0.0f, r * cv.scale * 0.5f);
    // Three box passes of half-width k have variance k(k+1), so k solves k(k+1) = sigma². For
    // example, r = 10 at scale 1 gives sigma = 5 and k = round(4.52) = 5.
    const int k = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) * 0.5f));
    // Radii too small for k ≥ 1, and empty masks, return the source unchanged.
    if (k <= 0 || src.w == 0) return src;
    // Three passes each spread coverage by k, so the box grows by 3k, clipped to the canvas.
    const int pad = 3 * k;
    const int x0 = std::max(0, src.x0 - pad), y0 = std::max(0, src.y0 - pad);
    const int x1 = std::min(cv.w, src.x0 + src.w + pad), y1 = std::min(cv.h, src.y0 + src.h + pad);
    Mask m = empty_like(x0, y0, x1 - x0, y1 - y0);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            m.a[static_cast<size_t>(y + src.y0 - y0) * static_cast<size_t>(m.w) +
                static_cast<size_t>(x + src.x0 - x0)] =
                src.a[static_cast<size_t>(y) * static_cast<size_t>(src.w) + static_cast<size_t>(x)];
    std::vector<float> tmp(m.a.size());
    // Three horizontal passes, then three vertical ones with step m.w. The swap leaves the latest
    // result in m.a.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < m.h; ++y) {
            const size_t off = static_cast<size_t>(y) * static_cast<size_t>(m.w);
            box_pass(m.a.data() + off, tmp.data() + off, m.w, 1, k);
        }
        m.a.swap(tmp);
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (int x = 0; x < m.w; ++x) box_pass(m.a.data() + x, tmp.data() + x, m.h, m.w, k);
        m.a.swap(tmp);
    }
    return m;
}

Mask intersect(const Mask& a, const Mask& b) {
    return combine(a, b, [](float u, float v) { return u * v; });
}
Mask subtract(const Mask& a, const Mask& b) {
    return combine(a, b, [](float u, float v) { return u * (1 - v); });
}

Mask shifted(Mask m, int dx, int dy) {
    m.x0 += dx;
    // Only the box origin moves, and the coverage values stay the same.
    m.y0 += dy;
    return m;
}

void glow(Canvas& cv, const Path& p, Color c, float r, float opacity, Blend blend) {
    paint_mask(cv, blurred(cv, mask_of(cv, p), r), solid(c), opacity, blend);
}

void draw_canvas(Canvas& dst, const Canvas& src, int dx, int dy, float opacity, const Mask* clip) {
    const int x0 = std::max(0, dx), y0 = std::max(0, dy);
    // Only the overlap of src placed at (dx, dy) with dst is drawn.
    const int x1 = std::min(dst.w, dx + src.w), y1 = std::min(dst.h, dy + src.h);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // The clip is sampled in dst pixel space. Its value times opacity scales the already
            // premultiplied source.
            const float k = opacity * (clip != nullptr ? clip->at(x, y) : 1.0f);
            if (k <= 0) continue;
            const float* s =
                src.px.data() + (static_cast<size_t>(y - dy) * static_cast<size_t>(src.w) +
                                 static_cast<size_t>(x - dx)) *
                                    4;
            float* d =
                dst.px.data() +
                (static_cast<size_t>(y) * static_cast<size_t>(dst.w) + static_cast<size_t>(x)) * 4;
            const float a = s[3] * k;
            // Source-over on premultiplied values, so the colour is multiplied by k only, never by
            // alpha again.
            for (int i = 0; i < 3; ++i) d[i] = s[i] * k + d[i] * (1 - a);
            d[3] = a + d[3] * (1 - a);
        }
}

// ---------------------------------------------------------------------------------------------
// Noise
// ---------------------------------------------------------------------------------------------

namespace {

uint32_t hash3(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

}  // namespace

float noise(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float u = x - fx, v = y - fy;
    // Quintic smoothstep, 6u⁵ − 15u⁴ + 10u³. Its first and second derivatives are zero at cell
    // borders.
    const float su = u * u * u * (u * (u * 6 - 15) + 10), sv = v * v * v * (v * (v * 6 - 15) + 10);
    auto val = [&](int dx, int dy) {
        // The low 16 bits of the cell hash, scaled to 0..1.
        return static_cast<float>(hash3(ix + dx, iy + dy, seed) & 0xFFFF) / 65535.0f;
    };
    const float a = val(0, 0) + (val(1, 0) - val(0, 0)) * su;
    const float b = val(0, 1) + (val(1, 1) - val(0, 1)) * su;
    return a + (b - a) * sv;
}

float fbm(float x, float y, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        // Each octave gets its own seed and offset coordinates, about double the frequency and
        // half the amplitude. Dividing by norm keeps the sum in 0..1.
        sum += noise(x, y, seed + static_cast<uint32_t>(i) * 101u) * amp;
        norm += amp;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.3f;
        amp *= 0.5f;
    }
    return sum / norm;
}

// ---------------------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> to_bgra(const Canvas& cv) {
    std::vector<uint8_t> out(static_cast<size_t>(cv.w) * static_cast<size_t>(cv.h) * 4, 0);
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            const size_t i =
                (static_cast<size_t>(y) * static_cast<size_t>(cv.w) + static_cast<size_t>(x)) * 4;
            // Alpha at or above 1 maps straight to 255.
            const float a = std::clamp(cv.px[i + 3], 0.0f, 1.0f);
            auto byte = [](float v) {
                return static_cast<uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
            };
            const uint8_t alpha_byte = a >= 1.0f ? 255 : byte(a);
            // Pixels whose alpha rounds to 0 stay 0, 0, 0, 0, which also avoids dividing by a tiny
            // alpha.
            if (alpha_byte == 0) continue;
            // Un-premultiplies and swaps red and blue into B, G, R, A order.
            out[i] = byte(cv.px[i + 2] / a);
            out[i + 1] = byte(cv.px[i + 1] / a);
            out[i + 2] = byte(cv.px[i] / a);
            out[i + 3] = alpha_byte;
        }
    return out;
}

}  // namespace vela::art
