// The software renderer's row kernels: a scalar reference, SSE2 (the x86-64 baseline) and AVX2
// (chosen at run time). All three compute the same bytes; the tests check it.
#include "platform/render.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set to 1 only for x86 targets, where the SSE2 and AVX2 tables below are compiled; elsewhere only
// the scalar table exists, and every level maps to it.
#define VELA_RENDER_X86 1
#else
#define VELA_RENDER_X86 0
#endif

namespace kit::render {
namespace {

// ORing this into a pixel read by load32 sets the byte at offset 3, the alpha byte, to 255 on
// little-endian targets such as x86, without touching B, G or R.
constexpr uint32_t kAlpha = 0xFF000000u;

// memcpy has no alignment requirement and no aliasing problem, so rows may start at any byte
// address.
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ------------------------------------------------------------------------------------------
// Scalar reference
// ------------------------------------------------------------------------------------------

inline void px_lerp(uint8_t* d, const uint8_t* s, uint32_t a) {
    // With a in 0..255, s * a + d * ia is at most 255 * 255 = 65025, inside div255's exact range.
    // For example, s=200, d=100, a=128 gives 25600 + 12700 = 38300, and div255 gives 150, which is
    // 100 + 100 * 128 / 255 rounded.
    const uint32_t ia = 255 - a;
    d[0] = static_cast<uint8_t>(div255(s[0] * a + d[0] * ia));
    d[1] = static_cast<uint8_t>(div255(s[1] * a + d[1] * ia));
    d[2] = static_cast<uint8_t>(div255(s[2] * a + d[2] * ia));
    // Keeps the back buffer's alpha byte at 255 whatever the blend produced.
    d[3] = 255;
}

// Both inputs are 0..255, so d + v cannot overflow 32 bits before the clamp, and d - v is only
// taken when it is positive.
inline uint8_t sat_add(uint32_t d, uint32_t v) { return static_cast<uint8_t>(d + v > 255 ? 255 : d + v); }
inline uint8_t sat_sub(uint32_t d, uint32_t v) { return static_cast<uint8_t>(d > v ? d - v : 0); }

void scalar_copy(uint8_t* dst, const uint8_t* src, int n) {
    // Source alpha is discarded: every copied pixel becomes opaque.
    for (int i = 0; i < n; ++i) store32(dst + 4 * i, load32(src + 4 * i) | kAlpha);
}

void scalar_lerp_const(uint8_t* dst, const uint8_t* src, int n, int a) {
    // An alpha of 0 or less leaves dst untouched. That matches the formula, because lerp with a =
    // 0 returns d and the alpha byte is already 255.
    if (a <= 0) return;
    // Copying gives the same bytes as lerp at a = 255, since div255(s * 255) = s exactly.
    if (a >= 255) return scalar_copy(dst, src, n);
    for (int i = 0; i < n; ++i) px_lerp(dst + 4 * i, src + 4 * i, static_cast<uint32_t>(a));
}

void scalar_lerp_src(uint8_t* dst, const uint8_t* src, int n, int ba) {
    if (ba <= 0) return;
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = src + 4 * i;
        uint8_t* d = dst + 4 * i;
        // When ba is 255 or more, the source alpha is used directly; div255(s3 * 255) would return
        // s3 anyway.
        const uint32_t a = ba >= 255 ? s[3] : div255(s[3] * static_cast<uint32_t>(ba));
        // These two shortcuts give the same bytes as px_lerp: a = 0 yields d and a = 255 yields s.
        // They only skip the arithmetic.
        if (a == 0) continue;
        if (a == 255) {
            store32(d, load32(s) | kAlpha);
            continue;
        }
        px_lerp(d, s, a);
    }
}

template <bool Add>
void scalar_addsub(uint8_t* dst, const uint8_t* src, int n, int ba, bool use_src_alpha) {
    if (ba <= 0) return;
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = src + 4 * i;
        uint8_t* d = dst + 4 * i;
        // Without source alpha, ba is clamped to 255 so that div255(s[c] * a) stays within 0..255.
        const uint32_t a = use_src_alpha ? div255(s[3] * static_cast<uint32_t>(ba))
                                         : static_cast<uint32_t>(ba > 255 ? 255 : ba);
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = div255(s[c] * a);
            d[c] = Add ? sat_add(d[c], v) : sat_sub(d[c], v);
        }
        // The alpha byte is rewritten to 255 even for pixels whose addend is zero.
        d[3] = 255;
    }
}
void scalar_add(uint8_t* dst, const uint8_t* src, int n, int ba, bool usa) {
    scalar_addsub<true>(dst, src, n, ba, usa);
}
void scalar_sub(uint8_t* dst, const uint8_t* src, int n, int ba, bool usa) {
    scalar_addsub<false>(dst, src, n, ba, usa);
}

// The output here is not the back buffer. Unlike the other kernels, the source alpha is passed
// through unchanged.
void scalar_bright(uint8_t* out, const uint8_t* src, int n, int b, int g, int r) {
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = src + 4 * i;
        uint8_t* o = out + 4 * i;
        o[0] = static_cast<uint8_t>(div255(s[0] * static_cast<uint32_t>(b)));
        o[1] = static_cast<uint8_t>(div255(s[1] * static_cast<uint32_t>(g)));
        o[2] = static_cast<uint8_t>(div255(s[2] * static_cast<uint32_t>(r)));
        o[3] = s[3];
    }
}

// Only the first byte of each 4-byte mask pixel is read. Example: m=200, t0=64, tmax=128, k=510
// gives t = clamp(136, 0, 128) = 128 and a = 65280 >> 8 = 255.
void scalar_mask_cover(uint8_t* out, const uint8_t* src, const uint8_t* mask, int n, int t0,
                       int tmax, int k, bool use_src_alpha) {
    for (int i = 0; i < n; ++i) {
        // std::clamp needs tmax >= 0 (lo must not exceed hi).
        const int t = std::clamp(mask[4 * i] - t0, 0, tmax);
        uint32_t a = static_cast<uint32_t>(t * k) >> 8;
        const uint32_t s = load32(src + 4 * i);
        if (use_src_alpha) a = div255((s >> 24) * a);
        // The source's B, G and R are kept, and its alpha byte is replaced by a. Because t * k <
        // 65536, a is at most 255, so the shift cannot spill.
        store32(out + 4 * i, (s & 0xFFFFFFu) | (a << 24));
    }
}

// Aggregate initialisation is positional, so this order must match the field order of Kernels. The
// same holds for kSse2 and kAvx2.
const Kernels kScalar = {"scalar",   scalar_copy, scalar_lerp_const, scalar_lerp_src,
                         scalar_add, scalar_sub,  scalar_bright,     scalar_mask_cover};

#if VELA_RENDER_X86

// ------------------------------------------------------------------------------------------
// SSE2: 4 pixels a step, 16-bit lanes. div255(x) = mulhi_u16(x + 128, 257).
// ------------------------------------------------------------------------------------------

inline __m128i s2_div255(__m128i x) {
    // (x + 128) * 257 >> 16 equals the header's div255. Every input here is at most 65025, so x +
    // 128 fits in an unsigned 16-bit lane.
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
// Alpha word of each pixel broadcast to its four words (x holds two pixels as 16-bit lanes).
inline __m128i s2_bcast_alpha(__m128i x) {
    // Control 0xFF selects word 3 of each group of four words, which is the pixel's alpha after
    // widening.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xFF), 0xFF);
}
inline __m128i s2_lerp16(__m128i s, __m128i d, __m128i a) {
    // Each 16-bit product and their sum stay at or below 65025, so mullo and the add never wrap.
    const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return s2_div255(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, ia)));
}

void sse2_copy(uint8_t* dst, const uint8_t* src, int n) {
    // Processes 8 pixels (two 16-byte registers) per step. The remaining 0-7 pixels go through the
    // scalar loop.
    const __m128i am = _mm_set1_epi32(static_cast<int>(kAlpha));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(a, am));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 16), _mm_or_si128(b, am));
    }
    scalar_copy(dst + 4 * i, src + 4 * i, n - i);
}

void sse2_lerp_const(uint8_t* dst, const uint8_t* src, int n, int a) {
    if (a <= 0) return;
    if (a >= 255) return sse2_copy(dst, src, n);
    const __m128i z = _mm_setzero_si128();
    const __m128i am = _mm_set1_epi32(static_cast<int>(kAlpha));
    // The constant alpha also fills the alpha word of each pixel. The blended alpha that comes out
    // of it is discarded by the OR with am below.
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
        // Unpacking against zero widens pixels 0-1 (lo) and 2-3 (hi) to 16-bit lanes. packus
        // narrows them back without clamping, since every result is 0..255.
        const __m128i lo = s2_lerp16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z), va);
        const __m128i hi = s2_lerp16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z), va);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), am));
    }
    // The leftover 0-3 pixels go through scalar_lerp_const with the same a, which is already known
    // to be in 1..254.
    scalar_lerp_const(dst + 4 * i, src + 4 * i, n - i, a);
}

// Full is the ba = 255 case. There the blend weight is the source alpha itself, and fully opaque
// groups can be stored directly.
template <bool Full>
void sse2_lerp_src_t(uint8_t* dst, const uint8_t* src, int n, int ba) {
    const __m128i z = _mm_setzero_si128();
    const __m128i am = _mm_set1_epi32(static_cast<int>(kAlpha));
    const __m128i vba = _mm_set1_epi16(static_cast<short>(ba));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i sa = _mm_and_si128(s, am);
        // If all four source alphas are zero, dst is left as is. Pixels whose scaled alpha rounds
        // to 0 still go through the blend, which returns d unchanged.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, z)) == 0xFFFF) continue;
        // A group where all four pixels are opaque is stored as it is; its alpha bytes are already
        // 255, so no OR is needed.
        if (Full && _mm_movemask_epi8(_mm_cmpeq_epi32(sa, am)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
        const __m128i slo = _mm_unpacklo_epi8(s, z), shi = _mm_unpackhi_epi8(s, z);
        __m128i alo = s2_bcast_alpha(slo), ahi = s2_bcast_alpha(shi);
        if (!Full) {
            // alpha * ba is at most 255 * 254, so it fits in 16 bits. The result is
            // div255(src_alpha * ba), as in the scalar kernel.
            alo = s2_div255(_mm_mullo_epi16(alo, vba));
            ahi = s2_div255(_mm_mullo_epi16(ahi, vba));
        }
        const __m128i lo = s2_lerp16(slo, _mm_unpacklo_epi8(d, z), alo);
        const __m128i hi = s2_lerp16(shi, _mm_unpackhi_epi8(d, z), ahi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), am));
    }
    // The tail of 0-3 pixels goes through the scalar kernel with the same ba (255 for Full), which
    // gives identical bytes.
    scalar_lerp_src(dst + 4 * i, src + 4 * i, n - i, ba);
}
void sse2_lerp_src(uint8_t* dst, const uint8_t* src, int n, int ba) {
    if (ba <= 0) return;
    // Any ba above 255 is passed as 255, the same as the scalar kernel's ba >= 255 case.
    if (ba >= 255) return sse2_lerp_src_t<true>(dst, src, n, 255);
    sse2_lerp_src_t<false>(dst, src, n, ba);
}

template <bool Add>
void sse2_addsub(uint8_t* dst, const uint8_t* src, int n, int ba, bool use_src_alpha) {
    if (ba <= 0) return;
    // Clamping before ba is broadcast keeps the 16-bit products in range. It also hands the tail
    // the same clamped value.
    if (ba > 255) ba = 255;
    const __m128i z = _mm_setzero_si128();
    const __m128i am = _mm_set1_epi32(static_cast<int>(kAlpha));
    const __m128i vba = _mm_set1_epi16(static_cast<short>(ba));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
        const __m128i slo = _mm_unpacklo_epi8(s, z), shi = _mm_unpackhi_epi8(s, z);
        // Without source alpha, every word, including the alpha word, is weighted by ba; the alpha
        // result is overwritten by the OR below.
        __m128i alo = vba, ahi = vba;
        if (use_src_alpha) {
            alo = s2_div255(_mm_mullo_epi16(s2_bcast_alpha(slo), vba));
            ahi = s2_div255(_mm_mullo_epi16(s2_bcast_alpha(shi), vba));
        }
        const __m128i v = _mm_packus_epi16(s2_div255(_mm_mullo_epi16(slo, alo)),
                                           s2_div255(_mm_mullo_epi16(shi, ahi)));
        // Saturating unsigned byte add and subtract give exactly min(255, d + v) and max(0, d - v)
        // for each byte.
        const __m128i r = Add ? _mm_adds_epu8(d, v) : _mm_subs_epu8(d, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(r, am));
    }
    // The remaining 0-3 pixels are handled by the scalar template with the already clamped ba.
    scalar_addsub<Add>(dst + 4 * i, src + 4 * i, n - i, ba, use_src_alpha);
}
void sse2_add(uint8_t* dst, const uint8_t* src, int n, int ba, bool usa) {
    sse2_addsub<true>(dst, src, n, ba, usa);
}
void sse2_sub(uint8_t* dst, const uint8_t* src, int n, int ba, bool usa) {
    sse2_addsub<false>(dst, src, n, ba, usa);
}

void sse2_bright(uint8_t* out, const uint8_t* src, int n, int b, int g, int r) {
    const __m128i z = _mm_setzero_si128();
    // _mm_set_epi16 lists words from highest to lowest, so each pixel's lowest word gets b,
    // matching byte order B, G, R, A. The alpha word gets 255, and div255(alpha * 255) returns
    // alpha unchanged.
    const __m128i vb = _mm_set_epi16(255, static_cast<short>(r), static_cast<short>(g),
                                     static_cast<short>(b), 255, static_cast<short>(r),
                                     static_cast<short>(g), static_cast<short>(b));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i lo = s2_div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, z), vb));
        const __m128i hi = s2_div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, z), vb));
        // There is no OR with the alpha mask, because bright preserves the source alpha.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(lo, hi));
    }
    scalar_bright(out + 4 * i, src + 4 * i, n - i, b, g, r);
}

// There is no SSE2 mask kernel; this table reuses the scalar one.
const Kernels kSse2 = {"sse2",   sse2_copy, sse2_lerp_const, sse2_lerp_src,
                       sse2_add, sse2_sub,  sse2_bright,     scalar_mask_cover};

// ------------------------------------------------------------------------------------------
// AVX2: 8 pixels a step. unpack/pack work within 128-bit lanes, which keeps pixel order.
// ------------------------------------------------------------------------------------------

#define VELA_AVX2 __attribute__((target("avx2")))

VELA_AVX2 inline __m256i a2_div255(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}
VELA_AVX2 inline __m256i a2_bcast_alpha(__m256i x) {
    // Both shuffles act on each 64-bit half separately, so each pixel's alpha is broadcast within
    // its own 128-bit lane.
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xFF), 0xFF);
}
VELA_AVX2 inline __m256i a2_load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VELA_AVX2 inline void a2_store(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Processes 16 pixels per step; sse2_copy then handles the remaining 0-15 pixels, 8 at a time,
// then scalar.
VELA_AVX2 void avx2_copy(uint8_t* dst, const uint8_t* src, int n) {
    const __m256i am = _mm256_set1_epi32(static_cast<int>(kAlpha));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = a2_load(src + 4 * i);
        const __m256i b = a2_load(src + 4 * i + 32);
        a2_store(dst + 4 * i, _mm256_or_si256(a, am));
        a2_store(dst + 4 * i + 32, _mm256_or_si256(b, am));
    }
    _mm256_zeroupper();  // no dirty upper state for the SSE code that follows
    sse2_copy(dst + 4 * i, src + 4 * i, n - i);
}

// lerp with one multiply-add: with bytes biased to signed (p ^ 0x80), pmaddubsw of the weights
// (a, 255 - a) and the pair (s ^ 0x80, d ^ 0x80) gives s a + d (255 - a) - 32640, which never
// saturates (|.| <= 32640). Adding 32640 + 128 (the rounding of div255) is adding 0x8000, an
// exclusive or of the top bit; div255 then is mulhi_u16(., 257).
VELA_AVX2 inline __m256i a2_lerp_bytes(__m256i s, __m256i d, __m256i a_bytes) {
    const __m256i x80 = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i top = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i m257 = _mm256_set1_epi16(257);
    // For any byte, a ^ 0xFF equals 255 - a, giving the destination weight without a subtraction.
    const __m256i ia = _mm256_xor_si256(a_bytes, _mm256_set1_epi8(static_cast<char>(0xFF)));
    const __m256i sb = _mm256_xor_si256(s, x80), db = _mm256_xor_si256(d, x80);
    // Interleaving pairs each weight pair (a, 255 - a) with its (s, d) pair. maddubs reads the
    // weights as unsigned and the biased colour bytes as signed, so one instruction gives a(s-128)
    // + (255-a)(d-128).
    const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a_bytes, ia),
                                            _mm256_unpacklo_epi8(sb, db));
    const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a_bytes, ia),
                                            _mm256_unpackhi_epi8(sb, db));
    // Worked example with s=200, d=100, a=128: 128 * 72 + 127 * (-28) = 5660. XOR with 0x8000
    // gives 38428, and mulhi by 257 gives 150, the same as px_lerp.
    return _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_xor_si256(lo, top), m257),
                               _mm256_mulhi_epu16(_mm256_xor_si256(hi, top), m257));
}

VELA_AVX2 void avx2_lerp_const(uint8_t* dst, const uint8_t* src, int n, int a) {
    if (a <= 0) return;
    if (a >= 255) return avx2_copy(dst, src, n);
    const __m256i am = _mm256_set1_epi32(static_cast<int>(kAlpha));
    // The constant alpha also blends the alpha byte, which the OR with am then sets back to 255.
    const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i r = a2_lerp_bytes(a2_load(src + 4 * i), a2_load(dst + 4 * i), va);
        a2_store(dst + 4 * i, _mm256_or_si256(r, am));
    }
    _mm256_zeroupper();  // no dirty upper state for the SSE code that follows
    sse2_lerp_const(dst + 4 * i, src + 4 * i, n - i, a);
}

template <bool Full>
VELA_AVX2 void avx2_lerp_src_t(uint8_t* dst, const uint8_t* src, int n, int ba) {
    const __m256i am = _mm256_set1_epi32(static_cast<int>(kAlpha));
    // Used on 32-bit lanes whose high word is zero. The low word holds alpha * ba ≤ 64770, and
    // adding 128 cannot carry into the high word.
    const __m256i vba = _mm256_set1_epi32(ba);
    // Byte 3 (Full: the source alpha) or byte 0 (the scaled alpha) of each pixel to all four.
    const __m256i bc = Full ? _mm256_set1_epi32(0x03030303) : _mm256_setzero_si256();
    // shuffle_epi8 indexes within each 128-bit lane, so the upper half repeats 0, 4, 8, 12. Adding
    // bc picks byte 3 (source alpha) or byte 0 (the scaled alpha computed below).
    const __m256i bidx = _mm256_add_epi8(
        bc, _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4,
                             4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = a2_load(src + 4 * i);
        const __m256i sa = _mm256_and_si256(s, am);
        if (_mm256_testz_si256(sa, sa)) continue;  // all transparent
        __m256i a;
        if (Full) {
            // movemask is -1 only when all 32 bytes compare equal, meaning all eight pixels have
            // alpha 255.
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, am)) == -1) {
                a2_store(dst + 4 * i, s);  // all opaque
                continue;
            }
            a = _mm256_shuffle_epi8(s, bidx);
        } else {
            // The pixel's alpha is shifted to the low word. Multiplying by ba, adding 128 and
            // taking mulhi by 257 computes div255(src_alpha * ba) in byte 0 of each pixel, with
            // the high word staying 0.
            const __m256i x = _mm256_mullo_epi16(_mm256_srli_epi32(s, 24), vba);
            const __m256i a32 = _mm256_mulhi_epu16(_mm256_add_epi32(x, _mm256_set1_epi32(128)),
                                                   _mm256_set1_epi32(257));
            a = _mm256_shuffle_epi8(a32, bidx);
        }
        const __m256i r = a2_lerp_bytes(s, a2_load(dst + 4 * i), a);
        a2_store(dst + 4 * i, _mm256_or_si256(r, am));
    }
    if (i < n) {
        // The last 1-7 pixels through masked loads and stores (short rows are common: glyphs).
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        // Lane j is active only when j < n - i. Inactive lanes are read as zero and never written,
        // so nothing beyond the row is touched. The all-transparent and all-opaque shortcuts are
        // not needed here: a = 0 yields d and a = 255 yields s.
        const auto* sp = reinterpret_cast<const int*>(src + 4 * i);
        auto* dp = reinterpret_cast<int*>(dst + 4 * i);
        const __m256i s = _mm256_maskload_epi32(sp, lanes);
        __m256i a;
        if (Full) {
            a = _mm256_shuffle_epi8(s, bidx);
        } else {
            const __m256i x = _mm256_mullo_epi16(_mm256_srli_epi32(s, 24), vba);
            a = _mm256_shuffle_epi8(_mm256_mulhi_epu16(_mm256_add_epi32(x, _mm256_set1_epi32(128)),
                                                       _mm256_set1_epi32(257)),
                                    bidx);
        }
        const __m256i r = a2_lerp_bytes(s, _mm256_maskload_epi32(dp, lanes), a);
        _mm256_maskstore_epi32(dp, lanes, _mm256_or_si256(r, am));
    }
    _mm256_zeroupper();  // no dirty upper state for the SSE code that follows
}
VELA_AVX2 void avx2_lerp_src(uint8_t* dst, const uint8_t* src, int n, int ba) {
    if (ba <= 0) return;
    // ba above 255 is clamped to 255, matching the scalar and SSE2 behaviour.
    if (ba >= 255) return avx2_lerp_src_t<true>(dst, src, n, 255);
    avx2_lerp_src_t<false>(dst, src, n, ba);
}

template <bool Add>
VELA_AVX2 void avx2_addsub(uint8_t* dst, const uint8_t* src, int n, int ba, bool use_src_alpha) {
    if (ba <= 0) return;
    // Clamping here also gives the SSE2 tail below a ba it can place in 16-bit lanes.
    if (ba > 255) ba = 255;
    const __m256i z = _mm256_setzero_si256();
    const __m256i am = _mm256_set1_epi32(static_cast<int>(kAlpha));
    const __m256i vba = _mm256_set1_epi16(static_cast<short>(ba));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = a2_load(src + 4 * i);
        const __m256i d = a2_load(dst + 4 * i);
        const __m256i slo = _mm256_unpacklo_epi8(s, z), shi = _mm256_unpackhi_epi8(s, z);
        __m256i alo = vba, ahi = vba;
        if (use_src_alpha) {
            alo = a2_div255(_mm256_mullo_epi16(a2_bcast_alpha(slo), vba));
            ahi = a2_div255(_mm256_mullo_epi16(a2_bcast_alpha(shi), vba));
        }
        const __m256i v = _mm256_packus_epi16(a2_div255(_mm256_mullo_epi16(slo, alo)),
                                              a2_div255(_mm256_mullo_epi16(shi, ahi)));
        const __m256i r = Add ? _mm256_adds_epu8(d, v) : _mm256_subs_epu8(d, v);
        a2_store(dst + 4 * i, _mm256_or_si256(r, am));
    }
    _mm256_zeroupper();  // no dirty upper state for the SSE code that follows
    // The remaining 0-7 pixels are processed 4 at a time by SSE2, and its own tail goes to scalar.
    sse2_addsub<Add>(dst + 4 * i, src + 4 * i, n - i, ba, use_src_alpha);
}
VELA_AVX2 void avx2_add(uint8_t* dst, const uint8_t* src, int n, int ba, bool usa) {
    avx2_addsub<true>(dst, src, n, ba, usa);
}
VELA_AVX2 void avx2_sub(uint8_t* dst, const uint8_t* src, int n, int ba, bool usa) {
    avx2_addsub<false>(dst, src, n, ba, usa);
}

VELA_AVX2 void avx2_bright(uint8_t* out, const uint8_t* src, int n, int b, int g, int r) {
    const __m256i z = _mm256_setzero_si256();
    // _mm256_set_epi16 lists words from highest to lowest, so each pixel's lowest word is b. The
    // 255 in each alpha word keeps the alpha unchanged.
    const short sb = static_cast<short>(b), sg = static_cast<short>(g), sr = static_cast<short>(r);
    const __m256i vb = _mm256_set_epi16(255, sr, sg, sb, 255, sr, sg, sb, 255, sr, sg, sb, 255, sr,
                                        sg, sb);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = a2_load(src + 4 * i);
        const __m256i lo = a2_div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), vb));
        const __m256i hi = a2_div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), vb));
        a2_store(out + 4 * i, _mm256_packus_epi16(lo, hi));
    }
    _mm256_zeroupper();  // no dirty upper state for the SSE code that follows
    // The remaining 0-7 pixels are handled by sse2_bright.
    sse2_bright(out + 4 * i, src + 4 * i, n - i, b, g, r);
}

VELA_AVX2 void avx2_mask_cover(uint8_t* out, const uint8_t* src, const uint8_t* mask, int n,
                               int t0, int tmax, int k, bool use_src_alpha) {
    const __m256i low8 = _mm256_set1_epi32(0xFF), rgb = _mm256_set1_epi32(0xFFFFFF);
    const __m256i vt0 = _mm256_set1_epi32(t0), vmax = _mm256_set1_epi32(tmax);
    const __m256i vk = _mm256_set1_epi32(k), z = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // Each 32-bit mask pixel is loaded and only its low byte kept, which is the first byte on
        // little-endian x86, as in the scalar kernel.
        const __m256i m = _mm256_and_si256(a2_load(mask + 4 * i), low8);
        // Signed 32-bit max then min gives the same result as the scalar std::clamp for tmax >= 0.
        const __m256i t = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(m, vt0), z), vmax);
        // The 16-bit multiply keeps only the low word of each lane. It therefore matches the
        // scalar product only under the precondition t * k < 65536.
        __m256i a = _mm256_srli_epi32(_mm256_mullo_epi16(t, vk), 8);
        const __m256i s = a2_load(src + 4 * i);
        if (use_src_alpha) {
            // a and the source alpha are each at most 255, so the product fits in the low word.
            // The +128 and mulhi by 257 then compute div255 as in avx2_lerp_src_t.
            const __m256i x = _mm256_mullo_epi16(_mm256_srli_epi32(s, 24), a);
            a = _mm256_mulhi_epu16(_mm256_add_epi32(x, _mm256_set1_epi32(128)),
                                   _mm256_set1_epi32(257));
        }
        // The source's B, G and R are kept, and the computed alpha is placed in byte 3.
        a2_store(out + 4 * i, _mm256_or_si256(_mm256_and_si256(s, rgb), _mm256_slli_epi32(a, 24)));
    }
    _mm256_zeroupper();  // no dirty upper state for the code that follows
    // The remaining 0-7 pixels go straight to the scalar kernel, since SSE2 has no mask kernel.
    scalar_mask_cover(out + 4 * i, src + 4 * i, mask + 4 * i, n - i, t0, tmax, k, use_src_alpha);
}

const Kernels kAvx2 = {"avx2",   avx2_copy, avx2_lerp_const, avx2_lerp_src,
                       avx2_add, avx2_sub,  avx2_bright,     avx2_mask_cover};

bool cpu_has_avx2() {
    // The static local runs the detection once, on first call. __builtin_cpu_init prepares the
    // builtin's processor data so that the query is valid even when called during static
    // initialisation.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#endif  // VELA_RENDER_X86

// Null until active_kernels picks the best level or force_kernel_level sets one. Afterwards it
// points at one of the three static tables.
const Kernels* g_active = nullptr;

}  // namespace

bool kernel_level_supported(KernelLevel level) {
    switch (level) {
        case KernelLevel::Scalar: return true;
#if VELA_RENDER_X86
        case KernelLevel::Sse2: return true;
        case KernelLevel::Avx2: return cpu_has_avx2();
#else
        default: return false;
#endif
    }
    // Reached only for an enumerator value outside the listed cases.
    return false;
}

const Kernels& kernels(KernelLevel level) {
#if VELA_RENDER_X86
    // Asking for Avx2 on a processor without it silently returns the SSE2 table. On non-x86
    // builds, every level yields the scalar table.
    if (level == KernelLevel::Avx2) return cpu_has_avx2() ? kAvx2 : kSse2;
    if (level == KernelLevel::Sse2) return kSse2;
#else
    (void)level;
#endif
    return kScalar;
}

const Kernels& active_kernels() {
    // The best level is chosen lazily on first use. A level forced earlier through
    // force_kernel_level is kept, not overwritten.
    if (!g_active) {
#if VELA_RENDER_X86
        g_active = cpu_has_avx2() ? &kAvx2 : &kSse2;
#else
        g_active = &kScalar;
#endif
    }
    return *g_active;
}

bool force_kernel_level(KernelLevel level) {
    // The support check stops a forced Avx2 from quietly running SSE2 through the fallback in
    // kernels(). On failure, the active table stays unchanged.
    if (!kernel_level_supported(level)) return false;
    g_active = &kernels(level);
    return true;
}

}  // namespace kit::render
