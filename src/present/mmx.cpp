// Pixel kernels: clipping and the picture-level loops here, the row loops with an SSE2 form and
// the scalar form it is checked against.
#include "present/mmx.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kit.h"

namespace vela {

namespace {

// Mixes with a shift by 8, which divides by 256 rather than 255, so full weight does not give back
// the source exactly. For example, d=0, s=255, a=255 gives 65025 >> 8 = 254, and d=200 with a=0
// gives 199.
inline uint8_t blend(unsigned d, unsigned s, unsigned a) {
    return static_cast<uint8_t>((d * (255 - a) + s * a) >> 8);
}

// Where a source rectangle lands in the destination after clipping.
struct Span {
    // Destination origin (dx, dy), source origin (sx, sy) and the clipped size shared by both.
    int dx = 0, dy = 0, sx = 0, sy = 0, w = 0, h = 0;
};

// Source rectangle (sx, sy, w, h) placed at (x, y): clipped to the source, then to the
// destination. false when nothing is left.
bool clip(const PixelBuffer& dst, int64_t x, int64_t y, const PixelBuffer& src, int64_t sx, int64_t sy,
          int64_t w, int64_t h, Span* out) {
    // A null buffer on either side means nothing to draw.
    if (!dst.pixels || !src.pixels) return false;
    // A negative source origin moves the placement right or down by the same amount and shrinks
    // the size. For example, sx=-3, x=10, w=20 becomes sx=0, x=13, w=17.
    if (sx < 0) { x -= sx; w += sx; sx = 0; }
    if (sy < 0) { y -= sy; h += sy; sy = 0; }
    // Source clipping comes first so that the destination step below works on a rectangle that
    // exists in the source.
    w = std::min<int64_t>(w, src.width - sx);
    h = std::min<int64_t>(h, src.height - sy);
    // A negative destination position is handled the same way by moving the source origin. The
    // int64 parameters keep these sums from overflowing for any int input.
    if (x < 0) { sx -= x; w += x; x = 0; }
    if (y < 0) { sy -= y; h += y; y = 0; }
    w = std::min<int64_t>(w, dst.width - x);
    h = std::min<int64_t>(h, dst.height - y);
    if (w <= 0 || h <= 0) return false;
    *out = Span{static_cast<int>(x), static_cast<int>(y), static_cast<int>(sx), static_cast<int>(sy),
                static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// Byte address of pixel (x, y) in a tightly packed 4-byte-per-pixel buffer with no row padding.
// The size_t cast keeps y * width from overflowing int.
inline uint8_t* at(const PixelBuffer& b, int x, int y) {
    return b.pixels + (static_cast<size_t>(y) * b.width + x) * 4;
}

template <typename RowFn>
void for_rows(const PixelBuffer& dst, const PixelBuffer& src, const Span& s, RowFn fn) {
    // Calls fn once per clipped row with the matching destination and source addresses and the
    // span width.
    for (int r = 0; r < s.h; ++r) fn(at(dst, s.dx, s.dy + r), at(src, s.sx, s.sy + r), s.w);
}

// Orders the corners and clips x1,y1-x2,y2 (exclusive) to the picture.
bool order_and_clip(const PixelBuffer& b, int* x1, int* y1, int* x2, int* y2) {
    // Swaps reversed corners, then clamps them to the picture; x2 and y2 are exclusive. For
    // example, x1=5, x2=-2 becomes 0..5 on a picture at least 5 wide. An empty result returns
    // false.
    if (!b.pixels) return false;
    if (*x1 > *x2) std::swap(*x1, *x2);
    if (*y1 > *y2) std::swap(*y1, *y2);
    *x1 = std::max(*x1, 0);
    *y1 = std::max(*y1, 0);
    *x2 = std::min(*x2, b.width);
    *y2 = std::min(*y2, b.height);
    return *x1 < *x2 && *y1 < *y2;
}

inline void put_pixels(uint8_t* p, int n, uint32_t value) {
    // Splits value into bytes lowest first, so byte 0 of each pixel gets the low byte. memcpy
    // writes each pixel without an aligned 32-bit store.
    uint8_t v[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    for (int i = 0; i < n; ++i) std::memcpy(p + i * 4, v, 4);
}

#if defined(__SSE2__)
// (d * (255 - w) + s * w) >> 8 for eight 16-bit lanes.
inline __m128i blend16(__m128i d, __m128i s, __m128i w) {
    // Same formula as the scalar blend. The largest sum is 255*255 = 65025, which fits an unsigned
    // 16-bit lane, so the low-half multiply and the logical shift give exact results.
    const __m128i c255 = _mm_set1_epi16(255);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(c255, w)), _mm_mullo_epi16(s, w)), 8);
}

// Blends four pixels with per-pixel weights taken from 16-bit lane `lane` (0 = B, 3 = A) of wsrc.
template <int Lane>
inline __m128i blend4(__m128i d, __m128i s, __m128i wsrc) {
    // Bytes are widened to 16-bit lanes, with pixels 0-1 in the low half and 2-3 in the high half.
    // sel copies lane Lane of each pixel's four lanes into all four, so every channel of a pixel
    // uses that pixel's weight.
    const __m128i z = _mm_setzero_si128();
    constexpr int sel = Lane | Lane << 2 | Lane << 4 | Lane << 6;
    const __m128i wlo = _mm_unpacklo_epi8(wsrc, z), whi = _mm_unpackhi_epi8(wsrc, z);
    const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(wlo, sel), sel);
    const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(whi, sel), sel);
    const __m128i lo = blend16(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), alo);
    const __m128i hi = blend16(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), ahi);
    // Every lane is at most 255, so the saturating pack only narrows and never clamps.
    return _mm_packus_epi16(lo, hi);
}

// Unaligned forms, because rows start wherever the clip puts them.
inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

}  // namespace

// --- rows ------------------------------------------------------------------------------------------

void blend_alpha_row_scalar(uint8_t* dst, const uint8_t* src, int n) {
    // Blends the three colour bytes by the source alpha and leaves the destination alpha byte as
    // it was.
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        const unsigned a = src[3];
        dst[0] = blend(dst[0], src[0], a);
        dst[1] = blend(dst[1], src[1], a);
        dst[2] = blend(dst[2], src[2], a);
    }
}

void blend_alpha_row(uint8_t* dst, const uint8_t* src, int n) {
    int i = 0;
#if defined(__SSE2__)
    // amask selects the alpha byte of each pixel so the stored result keeps the destination alpha,
    // matching the scalar row.
    const __m128i amask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i d = load(dst + i * 4), s = load(src + i * 4);
        const __m128i r = blend4<3>(d, s, s);
        store(dst + i * 4, _mm_or_si128(_mm_andnot_si128(amask, r), _mm_and_si128(amask, d)));
    }
#endif
    // Finishes the remaining 0 to 3 pixels, or the whole row when SSE2 is not available.
    blend_alpha_row_scalar(dst + i * 4, src + i * 4, n - i);
}

// Like the alpha blend, but a zero-alpha source pixel is skipped entirely and the alpha becomes
// the larger of the two. Skipping matters because blending with weight 0 would still darken the
// destination by one step.
void merge_alpha_max_row_scalar(uint8_t* dst, const uint8_t* src, int n) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        const unsigned a = src[3];
        if (a == 0) continue;
        dst[0] = blend(dst[0], src[0], a);
        dst[1] = blend(dst[1], src[1], a);
        dst[2] = blend(dst[2], src[2], a);
        dst[3] = std::max(dst[3], src[3]);
    }
}

void merge_alpha_max_row(uint8_t* dst, const uint8_t* src, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i amask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i d = load(dst + i * 4), s = load(src + i * 4);
        const __m128i r = blend4<3>(d, s, s);
        // Per-byte maximum of destination and source, kept only in the alpha byte.
        const __m128i merged = _mm_or_si128(_mm_andnot_si128(amask, r), _mm_and_si128(amask, _mm_max_epu8(d, s)));
        // All ones for each pixel whose source alpha is zero; those pixels keep the destination
        // unchanged, as the scalar row does.
        const __m128i skip = _mm_cmpeq_epi32(_mm_and_si128(s, amask), _mm_setzero_si128());
        store(dst + i * 4, _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, merged)));
    }
#endif
    merge_alpha_max_row_scalar(dst + i * 4, src + i * 4, n - i);
}

// The weight is byte 0 of each mask pixel. Unlike the alpha blend, all four bytes are blended,
// including alpha, and a zero weight leaves the pixel untouched.
void blend_by_mask_row_scalar(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int n) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4, mask += 4) {
        const unsigned m = mask[0];
        if (m == 0) continue;
        for (int c = 0; c < 4; ++c) dst[c] = blend(dst[c], src[c], m);
    }
}

void blend_by_mask_row(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int n) {
    int i = 0;
#if defined(__SSE2__)
    // Selects byte 0 of each pixel, the same byte the scalar row reads as the weight.
    const __m128i bmask = _mm_set1_epi32(0xFF);
    for (; i + 4 <= n; i += 4) {
        const __m128i d = load(dst + i * 4), s = load(src + i * 4), m = load(mask + i * 4);
        const __m128i r = blend4<0>(d, s, m);
        const __m128i skip = _mm_cmpeq_epi32(_mm_and_si128(m, bmask), _mm_setzero_si128());
        store(dst + i * 4, _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, r)));
    }
#endif
    blend_by_mask_row_scalar(dst + i * 4, src + i * 4, mask + i * 4, n - i);
}

void copy_grey_row(uint8_t* dst, const uint8_t* src, int n) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        // Truncating mean of the three colour bytes; for example, 10, 20, 31 gives 20. The
        // destination alpha is not written.
        const uint8_t g = static_cast<uint8_t>((src[0] + src[1] + src[2]) / 3);
        dst[0] = dst[1] = dst[2] = g;
    }
}

// --- plain buffers ---------------------------------------------------------------------------------

void blend_alpha(const PixelBuffer& dst, int x, int y, const PixelBuffer& src) {
    Span s;
    if (clip(dst, x, y, src, 0, 0, src.width, src.height, &s))
        for_rows(dst, src, s, [](uint8_t* d, const uint8_t* p, int n) { blend_alpha_row(d, p, n); });
}

void blend_alpha_rect(const PixelBuffer& dst, int x, int y, int width, int height, const PixelBuffer& src,
                      int src_x, int src_y) {
    Span s;
    if (clip(dst, x, y, src, src_x, src_y, width, height, &s))
        for_rows(dst, src, s, [](uint8_t* d, const uint8_t* p, int n) { blend_alpha_row(d, p, n); });
}

void merge_alpha_max(const PixelBuffer& dst, int x, int y, const PixelBuffer& src) {
    Span s;
    if (clip(dst, x, y, src, 0, 0, src.width, src.height, &s))
        for_rows(dst, src, s, [](uint8_t* d, const uint8_t* p, int n) { merge_alpha_max_row(d, p, n); });
}

void copy_grey(const PixelBuffer& dst, int x, int y, int flag, const PixelBuffer& src) {
    // Any nonzero flag makes the call do nothing.
    if (flag != 0) return;
    Span s;
    if (clip(dst, x, y, src, 0, 0, src.width, src.height, &s))
        for_rows(dst, src, s, [](uint8_t* d, const uint8_t* p, int n) { copy_grey_row(d, p, n); });
}

// No placement: the three buffers are aligned at their top left corners and only their common
// overlap is blended.
void blend_by_mask(const PixelBuffer& dst, const PixelBuffer& src, const PixelBuffer& mask) {
    if (!dst.pixels || !src.pixels || !mask.pixels) return;
    const int w = std::min({dst.width, src.width, mask.width});
    const int h = std::min({dst.height, src.height, mask.height});
    for (int r = 0; r < h; ++r) blend_by_mask_row(at(dst, 0, r), at(src, 0, r), at(mask, 0, r), w);
}

void fill_rect(const PixelBuffer& image, int x1, int y1, int x2, int y2, uint32_t value) {
    if (!order_and_clip(image, &x1, &y1, &x2, &y2)) return;
    // x2 and y2 are exclusive, so the filled width is x2 - x1 pixels.
    for (int r = y1; r < y2; ++r) put_pixels(at(image, x1, r), x2 - x1, value);
}

void frame_rect(const PixelBuffer& image, int x1, int y1, int x2, int y2, uint32_t value) {
    if (!order_and_clip(image, &x1, &y1, &x2, &y2)) return;
    // Draws a one-pixel border: full top and bottom rows, then the left and right pixels of the
    // rows between. A one-row or one-column rectangle writes the same pixels twice.
    put_pixels(at(image, x1, y1), x2 - x1, value);
    put_pixels(at(image, x1, y2 - 1), x2 - x1, value);
    for (int r = y1 + 1; r < y2 - 1; ++r) {
        put_pixels(at(image, x1, r), 1, value);
        put_pixels(at(image, x2 - 1, r), 1, value);
    }
}

// --- kit pictures ----------------------------------------------------------------------------------

PixelBuffer pixel_buffer(int image) {
    PixelBuffer b;
    // A negative handle or a failed size or pixel lookup yields an empty buffer with null pixels,
    // which every kernel above treats as nothing to do.
    if (image < 0 || !kit::pixel_image_size(image, &b.width, &b.height)) return PixelBuffer{};
    b.pixels = kit::pixel_image_pixels(image);
    return b.pixels ? b : PixelBuffer{};
}

// The handle forms resolve each image with pixel_buffer and pass on, so an unknown handle makes
// the call do nothing.
void blend_alpha(int dst, int x, int y, int src) { blend_alpha(pixel_buffer(dst), x, y, pixel_buffer(src)); }

void blend_alpha_rect(int dst, int x, int y, int width, int height, int src, int src_x, int src_y) {
    blend_alpha_rect(pixel_buffer(dst), x, y, width, height, pixel_buffer(src), src_x, src_y);
}

void merge_alpha_max(int dst, int x, int y, int src) {
    merge_alpha_max(pixel_buffer(dst), x, y, pixel_buffer(src));
}

void copy_grey(int dst, int x, int y, int flag, int src) {
    copy_grey(pixel_buffer(dst), x, y, flag, pixel_buffer(src));
}

void blend_by_mask(int dst, int src, int mask) {
    blend_by_mask(pixel_buffer(dst), pixel_buffer(src), pixel_buffer(mask));
}

void fill_rect(int image, int x1, int y1, int x2, int y2, uint32_t value) {
    fill_rect(pixel_buffer(image), x1, y1, x2, y2, value);
}

void frame_rect(int image, int x1, int y1, int x2, int y2, uint32_t value) {
    frame_rect(pixel_buffer(image), x1, y1, x2, y2, value);
}

int copy_image(int image, bool with_alpha) {
    const PixelBuffer b = pixel_buffer(image);
    if (!b.pixels) return -1;
    // The copy has the same size. When a handle comes back without pixels, it is deleted before
    // returning -1.
    const int copy = kit::make_pixel_image(b.width, b.height);
    const PixelBuffer c = pixel_buffer(copy);
    if (!c.pixels) {
        if (copy >= 0) kit::delete_pixel_image(copy);
        return -1;
    }
    const size_t bytes = static_cast<size_t>(b.width) * b.height * 4;
    std::memcpy(c.pixels, b.pixels, bytes);
    // Without alpha, every alpha byte of the copy is set to 255.
    if (!with_alpha)
        for (size_t i = 3; i < bytes; i += 4) c.pixels[i] = 255;
    return copy;
}

void copy_rect(int src, int dst, int x1, int y1, int x2, int y2, int dx, int dy) {
    // Width and height come from exclusive corners in int64 so x2 - x1 cannot overflow. Empty,
    // reversed or over-INT32_MAX sizes copy nothing.
    const int64_t w = int64_t{x2} - x1, h = int64_t{y2} - y1;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return;
    kit::copy_pixel_rect(src, x1, y1, static_cast<int>(w), static_cast<int>(h), dst, dx, dy);
}

}  // namespace vela
