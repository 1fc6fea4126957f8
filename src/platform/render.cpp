// The kit's software renderer: picture and texture tables, the back buffer, the blend state and
// every draw. Per-pixel work is integer only (floating point appears in the set-up of rotated
// draws); the row kernels live in render_kernels.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "platform/big_buffer.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/render.h"

namespace kit {
namespace {

using detail::PixelBuffer;
using render::active_kernels;
using render::Kernels;

constexpr int kMaxSide = 1 << 15;            // widest or tallest picture
constexpr int64_t kMaxPixels = int64_t{1} << 27;  // 512 MiB of pixels
constexpr uint32_t kOpaque = 0xFF000000u;

struct Picture {
    bool live = false;
    uint32_t generation = 0;   // counts the reuses of this table row
    uint64_t serial = 0;       // changes whenever the pixels may have changed
    int w = 0, h = 0;
    PixelBuffer px;
};

struct Texture {
    bool live = false;
    uint32_t generation = 0;
    uint64_t serial = 0;       // new with every made or updated picture
    int w = 0, h = 0;
    bool opaque = false;                 // every alpha is 255
    PixelBuffer px;
    std::vector<int32_t> row_lo, row_hi;  // per row: first and one past the last pixel with alpha
    std::vector<int32_t> core_lo, core_hi;  // per row: the longest run of opaque pixels
    std::vector<int32_t> gap_lo, gap_hi;    // per row: the longest run of clear pixels inside
};

struct Rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x2, y2 exclusive
};

// One recorded draw: what it draws, where, and the blend state it draws with.
enum class CmdKind : uint8_t { Rect, Stretch, Rotated, Quad, Masked, Box };
struct DrawCmd {
    CmdKind kind = CmdKind::Rect;
    bool transparent = false;
    bool area_set = false;
    Blend mode = Blend::None;
    int alpha = 255;
    int br = 255, bg = 255, bb = 255;
    Rect area;
    int texture = -1, mask = -1;
    int64_t v[9] = {};
    double scale = 1.0, angle = 0.0;
};

struct RenderState {
    std::vector<Picture> pictures;
    std::vector<int> free_pictures;
    int live_pictures = 0;
    std::vector<Texture> textures;
    std::vector<int> free_textures;
    int live_textures = 0;

    int bw = 0, bh = 0;
    PixelBuffer back;
    // A clear whose fill waits for the first draw that needs it: a clear followed by an opaque
    // picture over the whole buffer (the usual start of a frame) never fills.
    bool clear_pending = false;
    uint32_t clear_colour = kOpaque;
    // What the back buffer holds, as a hash of everything that wrote it since its last clear:
    // the same drawing of the same pictures gives the same value, so the window can tell a frame
    // that did not change without comparing pixels.
    uint64_t signature = 0;
    uint64_t serial = 0;   // last serial given to a picture or texture
    // The draws since the last clear are recorded, not carried out, until something needs the
    // pixels (a present of a changed picture, a capture, a read, a texture they use going away).
    // When that moment comes and the signature is the one the pixels already hold, the recorded
    // frame is the picture already there and nothing is drawn: a frame that did not change
    // costs its recording only.
    bool deferring = false;
    uint32_t deferred_clear = kOpaque;
    bool deferred_mask = false;           // a recorded draw reads a mask picture
    std::vector<DrawCmd> deferred;
    uint64_t pixels_signature = 0;        // what the pixels hold while deferring
    uint64_t frames_drawn = 0;            // recorded frames carried out

    Blend mode = Blend::None;
    int alpha = 255;
    int bright_r = 255, bright_g = 255, bright_b = 255;
    bool area_set = false;
    Rect area;

    // Pixel storage of released pictures and textures, kept for the next ones of about their
    // size: the full-screen pictures made at every scene change (a capture for a transition, a
    // decoded background) then reuse memory already touched instead of fresh pages.
    std::vector<PixelBuffer> spare_px;
    size_t spare_pixels = 0;
    // A screen-sized buffer being made ready for the spares, and how many of its pixels have
    // been written so far.
    PixelBuffer warming;
    size_t warmed = 0;

    std::vector<uint32_t> row_a, row_b;  // scratch rows
    std::vector<int32_t> xtab;
    std::vector<int32_t> ytab;
};

constinit RenderState g_state;  // constant-initialised: no guard on every access
inline RenderState& rs() { return g_state; }

void ensure_back() {
    RenderState& s = rs();
    if (s.back.empty()) {
        s.bw = 640;
        s.bh = 480;
        s.back.assign(static_cast<size_t>(s.bw) * s.bh, kOpaque);
    }
}

uint32_t* row_scratch(std::vector<uint32_t>& v, int64_t n) {
    if (static_cast<int64_t>(v.size()) < n) v.resize(static_cast<size_t>(n));
    return v.data();
}

bool size_ok(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// A handle is a table row and that row's generation, so that a handle kept after its picture or
// texture was released never reaches the next one made in the same row.
constexpr int kRowBits = 19;
constexpr int kRowLimit = 1 << kRowBits;
constexpr uint32_t kGenerationMask = 0xFFF;

int make_handle(int row, uint32_t generation) {
    return row | static_cast<int>((generation & kGenerationMask) << kRowBits);
}

template <typename Item>
Item* lookup(std::vector<Item>& table, int h) {
    if (h < 0) return nullptr;
    const int row = h & (kRowLimit - 1);
    if (row >= static_cast<int>(table.size())) return nullptr;
    Item& item = table[static_cast<size_t>(row)];
    if (!item.live || (item.generation & kGenerationMask) != static_cast<uint32_t>(h) >> kRowBits)
        return nullptr;
    return &item;
}

constexpr size_t kSpareMinPixels = size_t{1} << 16;   // smaller ones go back to the allocator
constexpr size_t kSparePixelBudget = size_t{10} << 20;  // 40 MiB kept at most
constexpr size_t kSpareBuffers = 10;

// Keeps a released picture's or texture's pixel storage for a later one.
void keep_spare(PixelBuffer& px) {
    RenderState& s = rs();
    const size_t n = px.size();
    if (n < kSpareMinPixels || n > kSparePixelBudget) return;
    // When full, the smallest goes (the new one, if it is the smallest): the screen-sized
    // buffers are the ones worth keeping.
    while (!s.spare_px.empty() &&
           (s.spare_px.size() >= kSpareBuffers || s.spare_pixels + n > kSparePixelBudget)) {
        auto smallest = std::min_element(s.spare_px.begin(), s.spare_px.end(),
                                         [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (smallest->size() > n) return;
        s.spare_pixels -= smallest->size();
        s.spare_px.erase(smallest);
    }
    s.spare_pixels += n;
    s.spare_px.push_back(std::move(px));
}

// Storage for n pixels whose values are left as they are: a kept buffer of about that size, else
// a new one. Throws std::bad_alloc.
PixelBuffer take_pixels(size_t n) {
    RenderState& s = rs();
    size_t best = s.spare_px.size();
    for (size_t i = 0; i < s.spare_px.size(); ++i) {
        const size_t have = s.spare_px[i].size();
        if (have < n || have > 2 * n + kSpareMinPixels) continue;
        if (best == s.spare_px.size() || have < s.spare_px[best].size()) best = i;
    }
    if (best == s.spare_px.size()) return PixelBuffer(n);
    PixelBuffer v = std::move(s.spare_px[best]);
    s.spare_px.erase(s.spare_px.begin() + static_cast<std::ptrdiff_t>(best));
    s.spare_pixels -= v.size();
    v.resize(n);   // smaller: nothing is written
    return v;
}

// Screen-sized spares kept ready, so that a scene change that needs several new full-screen
// pictures in one frame (a click map: its pictures, their own copies, their textures, the capture
// its transition starts from) finds memory whose pages are already there.
constexpr size_t kReadyScreens = 6;
// Pixels of a buffer being made ready that one frame writes: the cost of first touches is spread
// so that no frame pays for more than this slice.
constexpr size_t kWarmSlicePixels = size_t{1} << 18;   // 1 MiB

bool screen_sized(size_t have, size_t n) { return have >= n && have <= 2 * n + kSpareMinPixels; }

void top_up_ready_spares() {
    RenderState& s = rs();
    const size_t n = static_cast<size_t>(s.bw) * static_cast<size_t>(s.bh);
    if (n < kSpareMinPixels || n > kSparePixelBudget) return;
    if (s.warming.size() != n) {
        PixelBuffer().swap(s.warming);
        size_t ready = 0;
        for (const auto& v : s.spare_px) ready += screen_sized(v.size(), n);
        const size_t target = std::min(kReadyScreens, kSparePixelBudget / n);
        if (ready >= target || s.spare_px.size() >= kSpareBuffers ||
            s.spare_pixels + n > kSparePixelBudget)
            return;
        try {
            s.warming.resize(n);   // not written yet: the slices below do that
        } catch (const std::bad_alloc&) {
            return;
        }
        s.warmed = 0;
    }
    const size_t end = std::min(n, s.warmed + kWarmSlicePixels);
    std::fill(s.warming.begin() + static_cast<std::ptrdiff_t>(s.warmed),
              s.warming.begin() + static_cast<std::ptrdiff_t>(end), 0u);
    s.warmed = end;
    if (end < n) return;
    keep_spare(s.warming);
    PixelBuffer().swap(s.warming);   // kept (moved) or, when the spares had no room, freed
    s.warmed = 0;
}

// Frees a row: its memory goes (large pixel storage is kept for reuse), its generation moves on.
template <typename Item>
void free_row(std::vector<Item>& table, std::vector<int>& free_rows, int row) {
    Item& item = table[static_cast<size_t>(row)];
    keep_spare(item.px);
    const uint32_t generation = item.generation + 1;
    item = Item{};
    item.generation = generation;
    free_rows.push_back(row);
}

// A row for a new item: a free one, or a new one at the end; -1 when the table is full.
template <typename Item>
int take_row(std::vector<Item>& table, std::vector<int>& free_rows) {
    if (!free_rows.empty()) {
        const int row = free_rows.back();
        free_rows.pop_back();
        return row;
    }
    if (static_cast<int>(table.size()) >= kRowLimit) return -1;
    table.emplace_back();
    return static_cast<int>(table.size()) - 1;
}

Picture* get_picture(int h) { return lookup(rs().pictures, h); }
Texture* get_texture(int h) { return lookup(rs().textures, h); }

int new_picture(int w, int h) {
    if (!size_ok(w, h)) return -1;
    RenderState& s = rs();
    const int row = take_row(s.pictures, s.free_pictures);
    if (row < 0) return -1;
    Picture& p = s.pictures[static_cast<size_t>(row)];
    try {
        p.px = take_pixels(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        free_row(s.pictures, s.free_pictures, row);
        return -1;
    }
    std::fill(p.px.begin(), p.px.end(), 0u);
    p.live = true;
    p.w = w;
    p.h = h;
    p.serial = ++s.serial;
    ++s.live_pictures;
    return make_handle(row, p.generation);
}

void texture_analyse(Texture& t) {
    const size_t h = static_cast<size_t>(t.h);
    t.row_lo.assign(h, 0);
    t.row_hi.assign(h, 0);
    t.core_lo.assign(h, 0);
    t.core_hi.assign(h, 0);
    t.gap_lo.assign(h, 0);
    t.gap_hi.assign(h, 0);
    bool opaque = true;
    for (int y = 0; y < t.h; ++y) {
        const uint32_t* r = t.px.data() + static_cast<size_t>(y) * t.w;
        int lo = 0, hi = t.w;
        while (lo < hi && (r[lo] & kOpaque) == 0) ++lo;
        while (hi > lo && (r[hi - 1] & kOpaque) == 0) --hi;
        t.row_lo[y] = lo;
        t.row_hi[y] = hi;
        int best_lo = lo, best_len = 0;
        for (int x = lo; x < hi;) {
            if ((r[x] & kOpaque) != kOpaque) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < hi && (r[x] & kOpaque) == kOpaque) ++x;
            if (x - start > best_len) {
                best_len = x - start;
                best_lo = start;
            }
        }
        t.core_lo[y] = best_lo;
        t.core_hi[y] = best_lo + best_len;
        int gap_lo = lo, gap_len = 0;
        for (int x = lo; x < hi;) {
            if ((r[x] & kOpaque) != 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < hi && (r[x] & kOpaque) == 0) ++x;
            if (x - start > gap_len) {
                gap_len = x - start;
                gap_lo = start;
            }
        }
        t.gap_lo[y] = gap_lo;
        t.gap_hi[y] = gap_lo + gap_len;
        opaque = opaque && lo == 0 && best_len == t.w;
    }
    t.opaque = opaque;
}

// Row spans of a texture every pixel of which is opaque (what the analysis would find).
void texture_all_opaque(Texture& t) {
    const size_t h = static_cast<size_t>(t.h);
    t.row_lo.assign(h, 0);
    t.row_hi.assign(h, t.w);
    t.core_lo.assign(h, 0);
    t.core_hi.assign(h, t.w);
    t.gap_lo.assign(h, 0);
    t.gap_hi.assign(h, 0);
    t.opaque = true;
}

// A texture from w x h pixels with the given row stride (in pixels); -1 on failure. opaque: the
// caller knows every alpha is 255 (a copy of the back buffer).
int new_texture(const uint32_t* src, int w, int h, int64_t stride, bool opaque = false) {
    if (!size_ok(w, h)) return -1;
    RenderState& s = rs();
    const int row = take_row(s.textures, s.free_textures);
    if (row < 0) return -1;
    Texture& t = s.textures[static_cast<size_t>(row)];
    try {
        t.px = take_pixels(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        free_row(s.textures, s.free_textures, row);
        return -1;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(t.px.data() + static_cast<size_t>(y) * w, src + y * stride,
                    static_cast<size_t>(w) * 4);
    t.live = true;
    t.w = w;
    t.h = h;
    t.serial = ++s.serial;
    if (opaque)
        texture_all_opaque(t);
    else
        texture_analyse(t);
    ++s.live_textures;
    return make_handle(row, t.generation);
}

// The rectangle that draws may touch: the draw area within the back buffer.
Rect clip_rect() {
    ensure_back();
    RenderState& s = rs();
    Rect r{0, 0, s.bw, s.bh};
    if (s.area_set) {
        r.x1 = std::max(r.x1, s.area.x1);
        r.y1 = std::max(r.y1, s.area.y1);
        r.x2 = std::min(r.x2, s.area.x2);
        r.y2 = std::min(r.y2, s.area.y2);
    }
    return r;
}

// Carries out a pending clear: the first row filled, then copied down.
void settle_back() {
    RenderState& s = rs();
    if (!s.clear_pending) return;
    s.clear_pending = false;
    if (s.back.empty()) return;
    const size_t w = static_cast<size_t>(s.bw);
    std::fill(s.back.begin(), s.back.begin() + static_cast<std::ptrdiff_t>(w), s.clear_colour);
    for (size_t y = 1; y < static_cast<size_t>(s.bh); ++y)
        std::memcpy(s.back.data() + y * w, s.back.data(), w * 4);
}

uint32_t* back_row(int y) {
    if (rs().clear_pending) settle_back();
    return rs().back.data() + static_cast<size_t>(y) * rs().bw;
}

uint64_t next_serial() { return ++rs().serial; }

void mix(uint64_t v) {
    uint64_t& h = rs().signature;
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
}

// Notes one draw in the signature: what it draws, where, and the blend state it draws with.
void note_draw(int kind, uint64_t source, std::initializer_list<int64_t> args) {
    const RenderState& s = rs();
    mix(static_cast<uint64_t>(kind));
    mix(reinterpret_cast<uintptr_t>(&active_kernels()));   // a forced kernel level draws anew
    mix(source);
    for (int64_t a : args) mix(static_cast<uint64_t>(a));
    mix(static_cast<uint64_t>(s.mode) << 8 | static_cast<uint64_t>(s.alpha));
    mix(static_cast<uint64_t>(s.bright_r) << 16 | static_cast<uint64_t>(s.bright_g) << 8 |
        static_cast<uint64_t>(s.bright_b));
    if (s.area_set) {
        mix(static_cast<uint64_t>(static_cast<uint32_t>(s.area.x1)) << 32 |
            static_cast<uint32_t>(s.area.y1));
        mix(static_cast<uint64_t>(static_cast<uint32_t>(s.area.x2)) << 32 |
            static_cast<uint32_t>(s.area.y2));
    } else {
        mix(0x41);
    }
}

uint64_t texture_serial(int handle) {
    const Texture* t = get_texture(handle);
    return t ? t->serial : 0;
}


// How a draw combines its source rows with the back buffer.
struct DrawOp {
    Blend mode = Blend::None;
    int alpha = 255;       // blend parameter (255 with Blend::None)
    bool transparent = false;
    bool bright = false;
    int br = 255, bg = 255, bb = 255;
    const Kernels* k = nullptr;
};

DrawOp current_op(bool transparent) {
    RenderState& s = rs();
    DrawOp op;
    op.mode = s.mode;
    op.alpha = s.mode == Blend::None ? 255 : std::clamp(s.alpha, 0, 255);
    op.transparent = transparent;
    op.br = s.bright_r;
    op.bg = s.bright_g;
    op.bb = s.bright_b;
    op.bright = op.br != 255 || op.bg != 255 || op.bb != 255;
    op.k = &active_kernels();
    return op;
}

// Blends n source pixels onto dst. transparent: use the source alpha.
void blend_row(uint32_t* dst, const uint32_t* src, int n, const DrawOp& op, bool transparent) {
    if (n <= 0) return;
    const Kernels& k = *op.k;
    auto* d = reinterpret_cast<uint8_t*>(dst);
    auto* s = reinterpret_cast<const uint8_t*>(src);
    if (op.bright) {
        uint32_t* tmp = row_scratch(rs().row_b, n);
        k.bright(reinterpret_cast<uint8_t*>(tmp), s, n, op.bb, op.bg, op.br);
        s = reinterpret_cast<const uint8_t*>(tmp);
    }
    switch (op.mode) {
        case Blend::None:
        case Blend::Alpha:
            if (transparent)
                k.lerp_src(d, s, n, op.alpha);
            else
                k.lerp_const(d, s, n, op.alpha);
            break;
        case Blend::Add: k.add(d, s, n, op.alpha, transparent); break;
        case Blend::Sub: k.sub(d, s, n, op.alpha, transparent); break;
    }
}

// Floor and ceiling of a / b for b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Nearest-neighbour mapping of count destination cells starting at cell j0 of a span of den
// cells onto num source cells: tab[i] = floor(((2 (j0 + i) + 1) num) / (2 den)), exact.
void map_cells(int64_t j0, int count, int64_t num, int64_t den, int32_t* tab) {
    if (count <= 0) return;
    const int64_t d2 = 2 * den;
    const __int128 n0 = static_cast<__int128>(2 * j0 + 1) * num;
    int64_t q = static_cast<int64_t>(n0 / d2);
    int64_t r = static_cast<int64_t>(n0 % d2);
    const int64_t step_q = (2 * num) / d2;
    const int64_t step_r = (2 * num) % d2;
    for (int i = 0; i < count; ++i) {
        tab[i] = static_cast<int32_t>(std::clamp<int64_t>(q, -1, INT32_MAX));
        q += step_q;
        r += step_r;
        if (r >= d2) {
            r -= d2;
            ++q;
        }
    }
}

// Source cell of each destination cell [a, a + n) inside the clip [c1, c2) of a span that starts
// at p and is len cells long (mirrored when flip), sampling src cells [s0, s0 + sl); cells whose
// source lies outside [0, limit) are trimmed from the ends. Returns the first drawn destination
// cell and the count (0 when nothing is left); tab holds absolute source cells.
int map_span(int64_t p, int64_t len, bool flip, int64_t s0, int64_t sl, int limit, int c1, int c2,
             std::vector<int32_t>& tab, int* first) {
    const int64_t a = std::max<int64_t>(p, c1);
    const int64_t b = std::min<int64_t>(p + len, c2);
    if (a >= b) return 0;
    const int n = static_cast<int>(b - a);
    if (static_cast<int>(tab.size()) < n) tab.resize(static_cast<size_t>(n));
    if (!flip) {
        map_cells(a - p, n, sl, len, tab.data());
    } else {
        // destination cell a + i is cell len - 1 - (a - p) - i of the unmirrored span.
        const int64_t j_last = len - 1 - (b - 1 - p);
        map_cells(j_last, n, sl, len, tab.data());
        std::reverse(tab.begin(), tab.begin() + n);
    }
    int lo = 0, hi = n;
    auto valid = [&](int i) {
        const int64_t v = s0 + tab[static_cast<size_t>(i)];
        return v >= 0 && v < limit;
    };
    while (lo < hi && !valid(lo)) ++lo;
    while (hi > lo && !valid(hi - 1)) --hi;
    for (int i = lo; i < hi; ++i) tab[static_cast<size_t>(i - lo)] = static_cast<int32_t>(s0 + tab[static_cast<size_t>(i)]);
    *first = static_cast<int>(a) + lo;
    return hi - lo;
}

int draw_rect_impl(int texture, int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t sw,
                   int64_t sh, bool transparent) {
    Texture* t = get_texture(texture);
    if (!t) return -1;
    if (sx < 0) {
        x -= sx;
        sw += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        sh += sy;
        sy = 0;
    }
    sw = std::min<int64_t>(sw, t->w - sx);
    sh = std::min<int64_t>(sh, t->h - sy);
    if (sw <= 0 || sh <= 0) return 0;
    const Rect c = clip_rect();
    if (x < c.x1) {
        sx += c.x1 - x;
        sw -= c.x1 - x;
        x = c.x1;
    }
    if (y < c.y1) {
        sy += c.y1 - y;
        sh -= c.y1 - y;
        y = c.y1;
    }
    sw = std::min<int64_t>(sw, c.x2 - x);
    sh = std::min<int64_t>(sh, c.y2 - y);
    if (sw <= 0 || sh <= 0) return 0;
    const DrawOp op = current_op(transparent);
    if (op.alpha == 0) return 0;
    const int n = static_cast<int>(sw);
    const bool use_alpha = transparent && !t->opaque;
    const bool full = !op.bright && op.alpha == 255 &&
                      (op.mode == Blend::None || op.mode == Blend::Alpha);
    const bool plain = full && (!transparent || t->opaque);
    const bool copy_core = full && use_alpha;
    const bool alpha_blend = op.mode == Blend::None || op.mode == Blend::Alpha;
    if (plain && t->opaque && x == 0 && y == 0 && n == rs().bw && sh == rs().bh)
        rs().clear_pending = false;   // every pixel is written: the clear would be lost anyway
    for (int64_t r = 0; r < sh; ++r) {
        const int sy_r = static_cast<int>(sy + r);
        uint32_t* d = back_row(static_cast<int>(y + r)) + x;
        const uint32_t* s = t->px.data() + static_cast<size_t>(sy_r) * t->w + sx;
        if (plain) {
            if (t->opaque)
                std::memcpy(d, s, static_cast<size_t>(n) * 4);
            else
                op.k->copy(reinterpret_cast<uint8_t*>(d), reinterpret_cast<const uint8_t*>(s), n);
            continue;
        }
        if (use_alpha) {
            // Skip the transparent ends of the row.
            const int64_t lo = std::max<int64_t>(t->row_lo[sy_r] - sx, 0);
            const int64_t hi = std::min<int64_t>(t->row_hi[sy_r] - sx, n);
            if (lo >= hi) continue;
            // A clear run inside the row (a frame or a vignette) leaves the buffer as it is.
            const int64_t glo = std::clamp<int64_t>(t->gap_lo[sy_r] - sx, lo, hi);
            const int64_t ghi = std::clamp<int64_t>(t->gap_hi[sy_r] - sx, glo, hi);
            if (ghi - glo >= 32 && alpha_blend) {
                blend_row(d + lo, s + lo, static_cast<int>(glo - lo), op, true);
                blend_row(d + ghi, s + ghi, static_cast<int>(hi - ghi), op, true);
                continue;
            }
            if (copy_core) {
                // The opaque run is a plain copy; only its sides are blended.
                const int64_t clo = std::clamp<int64_t>(t->core_lo[sy_r] - sx, lo, hi);
                const int64_t chi = std::clamp<int64_t>(t->core_hi[sy_r] - sx, clo, hi);
                if (chi - clo >= 16) {
                    blend_row(d + lo, s + lo, static_cast<int>(clo - lo), op, true);
                    std::memcpy(d + clo, s + clo, static_cast<size_t>(chi - clo) * 4);
                    blend_row(d + chi, s + chi, static_cast<int>(hi - chi), op, true);
                    continue;
                }
            }
            blend_row(d + lo, s + lo, static_cast<int>(hi - lo), op, true);
        } else {
            blend_row(d, s, n, op, false);
        }
    }
    return 0;
}

int draw_stretched_impl(int texture, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t sx,
                        int64_t sy, int64_t sw, int64_t sh, bool transparent) {
    Texture* t = get_texture(texture);
    if (!t) return -1;
    if (sw <= 0 || sh <= 0 || x1 == x2 || y1 == y2) return 0;
    const bool flip_x = x2 < x1, flip_y = y2 < y1;
    const int64_t px = std::min(x1, x2), py = std::min(y1, y2);
    const int64_t dw = flip_x ? x1 - x2 : x2 - x1, dh = flip_y ? y1 - y2 : y2 - y1;
    const Rect c = clip_rect();
    RenderState& s = rs();
    int fx = 0, fy = 0;
    const int nx = map_span(px, dw, flip_x, sx, sw, t->w, c.x1, c.x2, s.xtab, &fx);
    if (nx <= 0) return 0;
    const int ny = map_span(py, dh, flip_y, sy, sh, t->h, c.y1, c.y2, s.ytab, &fy);
    if (ny <= 0) return 0;
    const DrawOp op = current_op(transparent);
    if (op.alpha == 0) return 0;
    const bool use_alpha = transparent && !t->opaque;
    const bool plain = !op.bright && op.alpha == 255 &&
                       (op.mode == Blend::None || op.mode == Blend::Alpha) && !use_alpha;
    uint32_t* row = row_scratch(s.row_a, nx);
    const int32_t* xt = s.xtab.data();
    int last_sy = -1;
    for (int r = 0; r < ny; ++r) {
        const int src_y = s.ytab[static_cast<size_t>(r)];
        uint32_t* d = back_row(fy + r) + fx;
        if (src_y != last_sy) {
            const uint32_t* srow = t->px.data() + static_cast<size_t>(src_y) * t->w;
            if (plain) {
                for (int i = 0; i < nx; ++i) d[i] = srow[xt[i]] | kOpaque;
                last_sy = src_y;
                continue;
            }
            for (int i = 0; i < nx; ++i) row[i] = srow[xt[i]];
            last_sy = src_y;
        } else if (plain) {
            std::memcpy(d, back_row(fy + r - 1) + fx, static_cast<size_t>(nx) * 4);
            continue;
        }
        blend_row(d, row, nx, op, use_alpha);
    }
    return 0;
}

// ------------------------------------------------------------------------------------------
// Triangles (rotated and quadrilateral draws). Destination positions are fixed point with 8
// fraction bits; a pixel is inside when its centre is, with a tie rule that gives a shared edge
// to exactly one of two triangles. The source position is an affine function of the pixel,
// 16.16 fixed point, sampled nearest.
// ------------------------------------------------------------------------------------------

struct Vtx {
    double x, y;  // destination, pixels
    double u, v;  // source, texels
};

constexpr double kCoordLimit = 1 << 21;

int64_t to_fix8(double v) {
    return static_cast<int64_t>(std::llround(std::clamp(v, -kCoordLimit, kCoordLimit) * 256.0));
}
int64_t to_fix16(double v) {
    constexpr double lim = 1e12;
    return static_cast<int64_t>(std::llround(std::clamp(v * 65536.0, -lim, lim)));
}

void draw_triangle(const Texture& t, Vtx a, Vtx b, Vtx c, const DrawOp& op, bool use_alpha,
                   const Rect& clip) {
    int64_t X[3] = {to_fix8(a.x), to_fix8(b.x), to_fix8(c.x)};
    int64_t Y[3] = {to_fix8(a.y), to_fix8(b.y), to_fix8(c.y)};
    double U[3] = {a.u, b.u, c.u}, V[3] = {a.v, b.v, c.v};
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    if (area < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(U[1], U[2]);
        std::swap(V[1], V[2]);
        area = -area;
    }
    // Affine map from destination (pixels) to source (texels), from the fixed-point corners.
    const double x0 = X[0] / 256.0, y0 = Y[0] / 256.0;
    const double ex1 = (X[1] - X[0]) / 256.0, ey1 = (Y[1] - Y[0]) / 256.0;
    const double ex2 = (X[2] - X[0]) / 256.0, ey2 = (Y[2] - Y[0]) / 256.0;
    const double det = ex1 * ey2 - ex2 * ey1;
    const double dudx = ((U[1] - U[0]) * ey2 - (U[2] - U[0]) * ey1) / det;
    const double dudy = ((U[2] - U[0]) * ex1 - (U[1] - U[0]) * ex2) / det;
    const double dvdx = ((V[1] - V[0]) * ey2 - (V[2] - V[0]) * ey1) / det;
    const double dvdy = ((V[2] - V[0]) * ex1 - (V[1] - V[0]) * ex2) / det;
    const int64_t fu0 = to_fix16(U[0] + dudx * (0.5 - x0) + dudy * (0.5 - y0));
    const int64_t fv0 = to_fix16(V[0] + dvdx * (0.5 - x0) + dvdy * (0.5 - y0));
    const int64_t fux = to_fix16(dudx), fuy = to_fix16(dudy);
    const int64_t fvx = to_fix16(dvdx), fvy = to_fix16(dvdy);

    const int64_t ymin = std::min({Y[0], Y[1], Y[2]}), ymax = std::max({Y[0], Y[1], Y[2]});
    // Rows whose centre (256 py + 128) lies within [ymin, ymax].
    const int64_t ry1 = std::max<int64_t>(clip.y1, floor_div(ymin - 128 + 255, 256));
    const int64_t ry2 = std::min<int64_t>(clip.y2 - 1, floor_div(ymax - 128, 256));
    if (ry1 > ry2) return;
    RenderState& s = rs();
    uint32_t* row = row_scratch(s.row_a, clip.x2 - clip.x1);
    const int64_t tw = t.w, th = t.h;
    for (int64_t py = ry1; py <= ry2; ++py) {
        const int64_t cy = py * 256 + 128;
        int64_t lo = clip.x1, hi = clip.x2 - 1;
        for (int e = 0; e < 3 && lo <= hi; ++e) {
            const int i = e, j = (e + 1) % 3;
            const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
            // E(px) = dx (cy - Yi) - dy (256 px + 128 - Xi) > 0, or = 0 on an included edge.
            const int64_t A = -dy * 256;
            const int64_t B = dx * (cy - Y[i]) - dy * (128 - X[i]) +
                              ((dy > 0 || (dy == 0 && dx < 0)) ? 1 : 0);
            if (A > 0) {
                lo = std::max(lo, floor_div(-B, A) + 1);
            } else if (A < 0) {
                // px < B / -A
                hi = std::min(hi, -floor_div(-B, -A) - 1);
            } else if (B <= 0) {
                hi = lo - 1;
            }
        }
        if (lo > hi) continue;
        const int n = static_cast<int>(hi - lo + 1);
        int64_t u = fu0 + fux * lo + fuy * py;
        int64_t v = fv0 + fvx * lo + fvy * py;
        for (int i = 0; i < n; ++i) {
            const int64_t su = std::clamp<int64_t>(u >> 16, 0, tw - 1);
            const int64_t sv = std::clamp<int64_t>(v >> 16, 0, th - 1);
            row[i] = t.px[static_cast<size_t>(sv * tw + su)];
            u += fux;
            v += fvx;
        }
        blend_row(back_row(static_cast<int>(py)) + lo, row, n, op, use_alpha);
    }
}

void fill_box(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour, const DrawOp& op,
              const Rect& c) {
    x1 = std::max<int64_t>(x1, c.x1);
    y1 = std::max<int64_t>(y1, c.y1);
    x2 = std::min<int64_t>(x2, c.x2);
    y2 = std::min<int64_t>(y2, c.y2);
    if (x1 >= x2 || y1 >= y2) return;
    const int n = static_cast<int>(x2 - x1);
    uint32_t* row = row_scratch(rs().row_a, n);
    std::fill(row, row + n, colour);
    for (int64_t y = y1; y < y2; ++y) blend_row(back_row(static_cast<int>(y)) + x1, row, n, op, false);
}

// ------------------------------------------------------------------------------------------
// Recorded draws
// ------------------------------------------------------------------------------------------

constexpr size_t kMaxDeferred = 4096;  // a longer recording is drawn at once

DrawCmd command(CmdKind kind, int texture, bool transparent, std::initializer_list<int64_t> v) {
    const RenderState& s = rs();
    DrawCmd c;
    c.kind = kind;
    c.texture = texture;
    c.transparent = transparent;
    c.mode = s.mode;
    c.alpha = s.alpha;
    c.br = s.bright_r;
    c.bg = s.bright_g;
    c.bb = s.bright_b;
    c.area_set = s.area_set;
    c.area = s.area;
    size_t i = 0;
    for (int64_t a : v) c.v[i++] = a;
    return c;
}

void exec_rotated(const DrawCmd& c) {
    const Texture* t = get_texture(c.texture);
    if (!t) return;
    const int64_t cx = c.v[0], cy = c.v[1];
    const double scale = c.scale, angle = c.angle;
    const bool transparent = c.transparent;
    if (angle == 0.0) {
        if (scale == 1.0) {
            draw_rect_impl(c.texture, cx - t->w / 2, cy - t->h / 2, 0, 0, t->w, t->h, transparent);
            return;
        }
        const double hw = t->w * scale / 2.0, hh = t->h * scale / 2.0;
        const auto edge = [](double v) {
            return static_cast<int64_t>(std::llround(std::clamp(v, -kCoordLimit, kCoordLimit)));
        };
        draw_stretched_impl(c.texture, edge(cx - hw), edge(cy - hh), edge(cx + hw), edge(cy + hh),
                            0, 0, t->w, t->h, transparent);
        return;
    }
    const double cs = std::cos(angle) * scale, sn = std::sin(angle) * scale;
    const double hw = t->w / 2.0, hh = t->h / 2.0;
    auto corner = [&](double u, double v) {
        const double dx = u - hw, dy = v - hh;
        return Vtx{cx + cs * dx - sn * dy, cy + sn * dx + cs * dy, u, v};
    };
    const Vtx tl = corner(0, 0), tr = corner(t->w, 0), br = corner(t->w, t->h),
              bl = corner(0, t->h);
    const DrawOp op = current_op(transparent);
    if (op.alpha == 0) return;
    const Rect r = clip_rect();
    if (r.x1 >= r.x2 || r.y1 >= r.y2) return;
    const bool use_alpha = transparent && !t->opaque;
    draw_triangle(*t, tl, tr, br, op, use_alpha, r);
    draw_triangle(*t, tl, br, bl, op, use_alpha, r);
}

void exec_quad(const DrawCmd& c) {
    const Texture* t = get_texture(c.texture);
    if (!t) return;
    const DrawOp op = current_op(c.transparent);
    if (op.alpha == 0) return;
    const Rect r = clip_rect();
    if (r.x1 >= r.x2 || r.y1 >= r.y2) return;
    const double w = t->w, h = t->h;
    const auto d = [&](int i) { return static_cast<double>(c.v[i]); };
    const Vtx tl{d(0), d(1), 0, 0}, tr{d(2), d(3), w, 0}, br{d(4), d(5), w, h}, bl{d(6), d(7), 0, h};
    const bool use_alpha = c.transparent && !t->opaque;
    draw_triangle(*t, tl, tr, br, op, use_alpha, r);
    draw_triangle(*t, tl, br, bl, op, use_alpha, r);
}

void exec_masked(const DrawCmd& c) {
    const Texture* t = get_texture(c.texture);
    const Picture* m = get_picture(c.mask);
    if (!t || !m) return;
    const bool transparent = c.transparent;
    const int border = std::max(static_cast<int>(c.v[2]), 0);
    const int range = static_cast<int>(std::clamp<int64_t>(c.v[3], 1, 255));
    // Coverage by mask value v: 0 below the border, full from border + w on, a ramp between
    // (t = v - border + 1 clamped to 0..w+1, coverage = t * k >> 8 with k = ceil(65280 / (w+1)));
    // the ramp widens with the border up to the range, so that border 0 draws everything.
    const int w = std::min(range - 1, border);
    const int tmax = w + 1, k = (65280 + tmax - 1) / tmax;
    const Rect r = clip_rect();
    int64_t dx = c.v[0], dy = c.v[1], sx = 0, sy = 0;
    int64_t sw = std::min(t->w, m->w), sh = std::min(t->h, m->h);
    if (dx < r.x1) { sx += r.x1 - dx; sw -= r.x1 - dx; dx = r.x1; }
    if (dy < r.y1) { sy += r.y1 - dy; sh -= r.y1 - dy; dy = r.y1; }
    sw = std::min<int64_t>(sw, r.x2 - dx);
    sh = std::min<int64_t>(sh, r.y2 - dy);
    if (sw <= 0 || sh <= 0) return;
    const DrawOp op = current_op(transparent);
    if (op.alpha == 0) return;
    const int n = static_cast<int>(sw);
    uint32_t* row = row_scratch(rs().row_a, n);
    for (int64_t y = 0; y < sh; ++y) {
        const uint32_t* s = t->px.data() + (sy + y) * t->w + sx;
        const uint32_t* mk = m->px.data() + (sy + y) * m->w + sx;
        op.k->mask_cover(reinterpret_cast<uint8_t*>(row), reinterpret_cast<const uint8_t*>(s),
                         reinterpret_cast<const uint8_t*>(mk), n, border - 1, tmax, k,
                         transparent);
        blend_row(back_row(static_cast<int>(dy + y)) + dx, row, n, op, true);
    }
}

void exec_box(const DrawCmd& c) {
    const DrawOp op = current_op(false);
    if (op.alpha == 0) return;
    const Rect r = clip_rect();
    const int64_t ax = std::min(c.v[0], c.v[2]), bx = std::max(c.v[0], c.v[2]);
    const int64_t ay = std::min(c.v[1], c.v[3]), by = std::max(c.v[1], c.v[3]);
    if (ax == bx || ay == by) return;
    const uint32_t colour = (static_cast<uint32_t>(c.v[4]) & 0xFFFFFFu) | kOpaque;
    const bool filled = c.transparent;
    if (filled || bx - ax <= 2 || by - ay <= 2) {
        fill_box(ax, ay, bx, by, colour, op, r);
        return;
    }
    fill_box(ax, ay, bx, ay + 1, colour, op, r);
    fill_box(ax, by - 1, bx, by, colour, op, r);
    fill_box(ax, ay + 1, ax + 1, by - 1, colour, op, r);
    fill_box(bx - 1, ay + 1, bx, by - 1, colour, op, r);
}

// Carries out one draw with the blend state it was recorded with.
void run_command(const DrawCmd& c) {
    RenderState& s = rs();
    const Blend mode = s.mode;
    const int alpha = s.alpha, br = s.bright_r, bg = s.bright_g, bb = s.bright_b;
    const bool area_set = s.area_set;
    const Rect area = s.area;
    s.mode = c.mode;
    s.alpha = c.alpha;
    s.bright_r = c.br;
    s.bright_g = c.bg;
    s.bright_b = c.bb;
    s.area_set = c.area_set;
    s.area = c.area;
    switch (c.kind) {
        case CmdKind::Rect:
            draw_rect_impl(c.texture, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5],
                           c.transparent);
            break;
        case CmdKind::Stretch:
            draw_stretched_impl(c.texture, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], c.v[6],
                                c.v[7], c.transparent);
            break;
        case CmdKind::Rotated: exec_rotated(c); break;
        case CmdKind::Quad: exec_quad(c); break;
        case CmdKind::Masked: exec_masked(c); break;
        case CmdKind::Box: exec_box(c); break;
    }
    s.mode = mode;
    s.alpha = alpha;
    s.bright_r = br;
    s.bright_g = bg;
    s.bright_b = bb;
    s.area_set = area_set;
    s.area = area;
}

// Carries out the recorded frame, unless the pixels already hold it.
void flush_deferred() {
    RenderState& s = rs();
    if (!s.deferring) return;
    s.deferring = false;
    if (s.signature != s.pixels_signature) {
        s.clear_pending = true;
        s.clear_colour = s.deferred_clear;
        for (const DrawCmd& c : s.deferred) run_command(c);
        ++s.frames_drawn;
    }
    s.deferred.clear();
    s.deferred_mask = false;
}

void submit(const DrawCmd& c) {
    RenderState& s = rs();
    if (!s.deferring) {
        run_command(c);
        return;
    }
    s.deferred.push_back(c);
    if (s.deferred.size() >= kMaxDeferred) flush_deferred();
}

// A texture or mask picture is about to change or go: a recorded draw that reads it is carried
// out first.
void flush_if_texture_used(int handle) {
    const RenderState& s = rs();
    if (!s.deferring) return;
    for (const DrawCmd& c : s.deferred) {
        if (c.texture == handle) {
            flush_deferred();
            return;
        }
    }
}

void flush_if_mask_used(int handle) {
    const RenderState& s = rs();
    if (!s.deferring || !s.deferred_mask) return;
    for (const DrawCmd& c : s.deferred) {
        if (c.kind == CmdKind::Masked && c.mask == handle) {
            flush_deferred();
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------------------------

int make_pixel_image(int width, int height) { return new_picture(width, height); }

void delete_pixel_image(int handle) {
    if (!get_picture(handle)) return;
    flush_if_mask_used(handle);
    free_row(rs().pictures, rs().free_pictures, handle & (kRowLimit - 1));
    --rs().live_pictures;
}

bool pixel_image_size(int handle, int* width, int* height) {
    Picture* p = get_picture(handle);
    if (!p) return false;
    if (width) *width = p->w;
    if (height) *height = p->h;
    return true;
}

uint8_t* pixel_image_pixels(int handle) {
    Picture* p = get_picture(handle);
    if (!p) return nullptr;
    flush_if_mask_used(handle);
    p->serial = next_serial();   // the caller may write through the address
    return reinterpret_cast<uint8_t*>(p->px.data());
}

void fill_pixel_image(int handle, uint32_t argb) {
    Picture* p = get_picture(handle);
    if (!p) return;
    flush_if_mask_used(handle);
    std::fill(p->px.begin(), p->px.end(), argb);
    p->serial = next_serial();
}

void copy_pixel_rect(int src, int sx, int sy, int w, int h, int dst, int dx, int dy) {
    Picture* s = get_picture(src);
    Picture* d = get_picture(dst);
    if (!s || !d) return;
    int64_t x = sx, y = sy, tx = dx, ty = dy, cw = w, ch = h;
    // Clip to the source, then to the destination.
    if (x < 0) { tx -= x; cw += x; x = 0; }
    if (y < 0) { ty -= y; ch += y; y = 0; }
    if (tx < 0) { x -= tx; cw += tx; tx = 0; }
    if (ty < 0) { y -= ty; ch += ty; ty = 0; }
    cw = std::min({cw, s->w - x, d->w - tx});
    ch = std::min({ch, s->h - y, d->h - ty});
    if (cw <= 0 || ch <= 0) return;
    flush_if_mask_used(dst);
    d->serial = next_serial();
    const size_t bytes = static_cast<size_t>(cw) * 4;
    auto copy_row = [&](int64_t r) {
        std::memmove(d->px.data() + (ty + r) * d->w + tx, s->px.data() + (y + r) * s->w + x, bytes);
    };
    if (s == d && ty > y) {
        for (int64_t r = ch - 1; r >= 0; --r) copy_row(r);
    } else {
        for (int64_t r = 0; r < ch; ++r) copy_row(r);
    }
}

int capture_screen(int x1, int y1, int x2, int y2) {
    const int64_t w = int64_t{x2} - x1, h = int64_t{y2} - y1;
    if (!size_ok(w, h)) return -1;
    const int handle = new_picture(static_cast<int>(w), static_cast<int>(h));
    if (handle < 0) return -1;
    Picture& p = *get_picture(handle);
    std::fill(p.px.begin(), p.px.end(), kOpaque);
    ensure_back();
    flush_deferred();
    RenderState& s = rs();
    const int64_t ax = std::max<int64_t>(x1, 0), ay = std::max<int64_t>(y1, 0);
    const int64_t bx = std::min<int64_t>(x2, s.bw), by = std::min<int64_t>(y2, s.bh);
    for (int64_t y = ay; y < by && ax < bx; ++y)
        std::memcpy(p.px.data() + (y - y1) * w + (ax - x1), back_row(static_cast<int>(y)) + ax,
                    static_cast<size_t>(bx - ax) * 4);
    return handle;
}

int make_texture(int pixel_image) {
    Picture* p = get_picture(pixel_image);
    if (!p) return -1;
    return new_texture(p->px.data(), p->w, p->h, p->w);
}

int capture_texture(int x1, int y1, int x2, int y2) {
    ensure_back();
    RenderState& s = rs();
    if (x1 >= 0 && y1 >= 0 && x2 <= s.bw && y2 <= s.bh && x1 < x2 && y1 < y2) {
        // Inside the buffer: straight from its rows, whose pixels are all opaque.
        flush_deferred();
        return new_texture(back_row(y1) + x1, x2 - x1, y2 - y1, s.bw, true);
    }
    const int pic = capture_screen(x1, y1, x2, y2);
    if (pic < 0) return -1;
    const int tex = make_texture(pic);
    delete_pixel_image(pic);
    return tex;
}

void delete_texture(int handle) {
    if (!get_texture(handle)) return;
    flush_if_texture_used(handle);
    free_row(rs().textures, rs().free_textures, handle & (kRowLimit - 1));
    --rs().live_textures;
}

bool texture_size(int handle, int* width, int* height) {
    Texture* t = get_texture(handle);
    if (!t) return false;
    if (width) *width = t->w;
    if (height) *height = t->h;
    return true;
}

const uint8_t* texture_pixels(int handle) {
    Texture* t = get_texture(handle);
    return t ? reinterpret_cast<const uint8_t*>(t->px.data()) : nullptr;
}

bool update_texture(int texture, int pixel_image) {
    Texture* t = get_texture(texture);
    Picture* p = get_picture(pixel_image);
    if (!t || !p || t->w != p->w || t->h != p->h) return false;
    flush_if_texture_used(texture);
    t->px = p->px;
    t->serial = next_serial();
    texture_analyse(*t);
    return true;
}

int live_pixel_images() { return rs().live_pictures; }
int live_textures() { return rs().live_textures; }

void release_all_textures() {
    flush_deferred();
    RenderState& s = rs();
    for (size_t row = 0; row < s.textures.size(); ++row)
        if (s.textures[row].live) free_row(s.textures, s.free_textures, static_cast<int>(row));
    s.live_textures = 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

void set_blend(Blend mode, int alpha) {
    rs().mode = mode;
    rs().alpha = std::clamp(alpha, 0, 255);
}

void set_draw_brightness(int r, int g, int b) {
    rs().bright_r = std::clamp(r, 0, 255);
    rs().bright_g = std::clamp(g, 0, 255);
    rs().bright_b = std::clamp(b, 0, 255);
}

void set_draw_area(int x1, int y1, int x2, int y2) {
    rs().area_set = true;
    rs().area = Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void reset_draw_area() { rs().area_set = false; }

void clear_screen(uint32_t rgb) {
    ensure_back();
    RenderState& s = rs();
    // The pixels hold the signature unless a recorded frame is pending; a pending one that was
    // never needed is simply dropped, as the clear would wipe it.
    if (!s.deferring) s.pixels_signature = s.signature;
    s.deferring = true;
    s.deferred.clear();
    s.deferred_mask = false;
    s.deferred_clear = (rgb & 0xFFFFFFu) | kOpaque;
    // A cleared buffer holds nothing of what came before: its content starts again from here.
    s.signature = 0x5EED;
    mix(s.deferred_clear);
}

int draw(int texture, int x, int y, bool transparent) {
    Texture* t = get_texture(texture);
    if (!t) return -1;
    note_draw(1, t->serial, {texture, x, y, transparent});
    submit(command(CmdKind::Rect, texture, transparent, {x, y, 0, 0, t->w, t->h}));
    return 0;
}

int draw_rect(int texture, int x, int y, int src_x, int src_y, int src_w, int src_h,
              bool transparent) {
    note_draw(2, texture_serial(texture), {texture, x, y, src_x, src_y, src_w, src_h, transparent});
    if (!get_texture(texture)) return -1;
    submit(command(CmdKind::Rect, texture, transparent, {x, y, src_x, src_y, src_w, src_h}));
    return 0;
}

int draw_stretched(int texture, int x1, int y1, int x2, int y2, bool transparent) {
    Texture* t = get_texture(texture);
    if (!t) return -1;
    note_draw(3, t->serial, {texture, x1, y1, x2, y2, transparent});
    submit(command(CmdKind::Stretch, texture, transparent, {x1, y1, x2, y2, 0, 0, t->w, t->h}));
    return 0;
}

int draw_rect_stretched(int texture, int x1, int y1, int x2, int y2, int src_x, int src_y,
                        int src_w, int src_h, bool transparent) {
    note_draw(4, texture_serial(texture),
              {texture, x1, y1, x2, y2, src_x, src_y, src_w, src_h, transparent});
    if (!get_texture(texture)) return -1;
    submit(command(CmdKind::Stretch, texture, transparent,
                   {x1, y1, x2, y2, src_x, src_y, src_w, src_h}));
    return 0;
}

int draw_rotated(int texture, int cx, int cy, double scale, double angle, bool transparent) {
    Texture* t = get_texture(texture);
    if (!t) return -1;
    uint64_t scale_bits = 0, angle_bits = 0;
    std::memcpy(&scale_bits, &scale, 8);
    std::memcpy(&angle_bits, &angle, 8);
    note_draw(5, t->serial, {texture, cx, cy, static_cast<int64_t>(scale_bits),
                             static_cast<int64_t>(angle_bits), transparent});
    if (!std::isfinite(scale) || !std::isfinite(angle) || scale == 0.0) return 0;
    DrawCmd c = command(CmdKind::Rotated, texture, transparent, {cx, cy});
    c.scale = scale;
    c.angle = angle;
    submit(c);
    return 0;
}

int draw_quad(int texture, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
              bool transparent) {
    Texture* t = get_texture(texture);
    if (!t) return -1;
    note_draw(6, t->serial, {texture, x1, y1, x2, y2, x3, y3, x4, y4, transparent});
    submit(command(CmdKind::Quad, texture, transparent, {x1, y1, x2, y2, x3, y3, x4, y4}));
    return 0;
}

int draw_masked(int texture, int x, int y, int mask_image, int border, int range,
                bool transparent) {
    Texture* t = get_texture(texture);
    Picture* m = get_picture(mask_image);
    if (!t || !m) return -1;
    note_draw(7, t->serial, {texture, x, y, mask_image, static_cast<int64_t>(m->serial), border,
                             range, transparent});
    if (border >= 256) return 0;
    DrawCmd c = command(CmdKind::Masked, texture, transparent, {x, y, border, range});
    c.mask = mask_image;
    if (rs().deferring) rs().deferred_mask = true;
    submit(c);
    return 0;
}

void draw_box(int x1, int y1, int x2, int y2, uint32_t rgb, bool filled) {
    note_draw(8, 0, {x1, y1, x2, y2, rgb, filled});
    submit(command(CmdKind::Box, -1, filled, {x1, y1, x2, y2, rgb}));
}

const uint8_t* back_buffer() {
    ensure_back();
    flush_deferred();
    settle_back();
    return reinterpret_cast<const uint8_t*>(rs().back.data());
}

namespace render {
void back_buffer_size(int* width, int* height) {
    ensure_back();
    if (width) *width = rs().bw;
    if (height) *height = rs().bh;
}
}  // namespace render

namespace detail {

bool swap_texture_pixels(int texture, PixelBuffer* px, int width, int height) {
    Texture* t = get_texture(texture);
    if (!t || t->w != width || t->h != height || px->size() != static_cast<size_t>(width) * height)
        return false;
    flush_if_texture_used(texture);
    t->px.swap(*px);
    t->serial = next_serial();
    texture_all_opaque(*t);
    return true;
}

void render_resize(int width, int height) {
    flush_deferred();
    RenderState& s = rs();
    width = std::clamp(width, 1, kMaxSide);
    height = std::clamp(height, 1, kMaxSide);
    s.bw = width;
    s.bh = height;
    s.back.assign(static_cast<size_t>(width) * height, kOpaque);
    s.area_set = false;
    s.clear_pending = false;
    mix(0xB1A5);
    // Two screen-sized buffers made ready now, for the first scene's decoded background and the
    // capture its transition starts from.
    const size_t n = static_cast<size_t>(width) * height;
    size_t ready = 0;
    for (const auto& v : s.spare_px) ready += screen_sized(v.size(), n);
    try {
        for (; ready < 2 && n >= kSpareMinPixels && n * 2 <= kSparePixelBudget; ++ready) {
            PixelBuffer v(n, 0u);   // written, so that its pages are there
            keep_spare(v);
        }
    } catch (const std::bad_alloc&) {
    }
}

void render_frame_done() { top_up_ready_spares(); }

void render_reset() {
    RenderState& s = rs();
    s.pictures.clear();
    s.free_pictures.clear();
    s.live_pictures = 0;
    s.textures.clear();
    s.free_textures.clear();
    s.live_textures = 0;
    s.spare_px.clear();
    s.spare_pixels = 0;
    PixelBuffer().swap(s.warming);
    s.warmed = 0;
    s.mode = Blend::None;
    s.alpha = 255;
    s.bright_r = s.bright_g = s.bright_b = 255;
    s.area_set = false;
    s.clear_pending = false;
    s.deferring = false;   // what was recorded is gone with the pictures it drew
    s.deferred.clear();
    s.deferred_mask = false;
    if (s.back.empty())
        ensure_back();
    else
        std::fill(s.back.begin(), s.back.end(), kOpaque);
    mix(0xB1A6);
}

uint8_t* back_buffer_mut() {
    ensure_back();
    flush_deferred();
    settle_back();
    mix(next_serial());   // the caller may write through the address
    return reinterpret_cast<uint8_t*>(rs().back.data());
}

uint64_t back_buffer_signature() { return rs().signature; }
uint64_t recorded_frames_drawn() { return rs().frames_drawn; }

}  // namespace detail
}  // namespace kit
