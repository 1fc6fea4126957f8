// Inside the kit: the software renderer's row kernels. Not for use outside src/platform (and
// the renderer's tests and benchmarks).
//
// Pixels are 32-bit B,G,R,A (straight alpha). The destination is the back buffer, whose alpha
// byte is 255 and stays 255: kernels write 255 there or leave it untouched (skipped pixels). The formulas, shared by every implementation and checked against each other in the
// tests:
//   div255(x)      = (x + 128 + ((x + 128) >> 8)) >> 8          (= round(x / 255), x in 0..65535)
//   lerp(s, d, a)  = div255(s * a + d * (255 - a))              (= d + (s - d) * a / 255, rounded)
//   add(s, d, a)   = min(255, d + div255(s * a))
//   sub(s, d, a)   = max(0, d - div255(s * a))
//   bright(c, b)   = div255(c * b)                              (alpha unchanged)
// In the "src alpha" kernels the per-pixel alpha is a = div255(src_alpha * ba); in the "const"
// kernels a = ba.
#pragma once

#include <cstdint>

namespace kit::render {

inline constexpr uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

struct Kernels {
    const char* name;
    // dst = src with alpha 255.
    void (*copy)(uint8_t* dst, const uint8_t* src, int n);
    // Opaque draw with a constant alpha a (0-255).
    void (*lerp_const)(uint8_t* dst, const uint8_t* src, int n, int a);
    // Transparent draw: per-pixel alpha div255(src_alpha * ba).
    void (*lerp_src)(uint8_t* dst, const uint8_t* src, int n, int ba);
    // Additive / subtractive, with a = ba (use_src_alpha false) or div255(src_alpha * ba).
    void (*add)(uint8_t* dst, const uint8_t* src, int n, int ba, bool use_src_alpha);
    void (*sub)(uint8_t* dst, const uint8_t* src, int n, int ba, bool use_src_alpha);
    // out = src with colour channels multiplied by brightness (b, g, r 0-255); alpha kept.
    void (*bright)(uint8_t* out, const uint8_t* src, int n, int b, int g, int r);
    // Masked draws: out = src colour with alpha a, where for the mask's first byte m
    //   t = clamp(m - t0, 0, tmax), f = (t * k) >> 8 (t * k < 65536), a = f, or
    //   a = div255(src_alpha * f) when use_src_alpha.
    void (*mask_cover)(uint8_t* out, const uint8_t* src, const uint8_t* mask, int n, int t0,
                       int tmax, int k, bool use_src_alpha);
};

enum class KernelLevel { Scalar, Sse2, Avx2 };

// The kernels of one level (Avx2 falls back to Sse2 when the processor lacks it).
const Kernels& kernels(KernelLevel level);
bool kernel_level_supported(KernelLevel level);
// The kernels the renderer uses (the best supported level, unless forced).
const Kernels& active_kernels();
// Forces a level (tests and benchmarks); returns false when unsupported.
bool force_kernel_level(KernelLevel level);

// Size of the back buffer in pixels (render.cpp).
void back_buffer_size(int* width, int* height);

}  // namespace kit::render
