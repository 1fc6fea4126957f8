// Pixel kernels: the blend formula's exact bytes, clipping, the kernels' own rules, and the vector
// rows against the scalar rows on random data.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "platform/kit.h"
#include "present/mmx.h"

namespace {

using Px = std::array<uint8_t, 4>;  // B, G, R, A

// Test picture: w x h pixels stored row after row with no padding, four bytes each in the B, G, R,
// A order of Px, so pixel (x, y) starts at byte (y * w + x) * 4.
struct Pic {
    int w, h;
    std::vector<uint8_t> bytes;
    Pic(int w_, int h_, Px fill) : w(w_), h(h_), bytes(static_cast<size_t>(w_) * h_ * 4) {
        for (size_t i = 0; i < bytes.size(); i += 4) std::memcpy(&bytes[i], fill.data(), 4);
    }
    // The buffer points into bytes, so the Pic must outlive any use of it; the kernels write
    // through it straight into this Pic.
    vela::PixelBuffer buf() { return {bytes.data(), w, h}; }
    Px at(int x, int y) const {
        Px p;
        std::memcpy(p.data(), &bytes[(static_cast<size_t>(y) * w + x) * 4], 4);
        return p;
    }
    void set(int x, int y, Px p) { std::memcpy(&bytes[(static_cast<size_t>(y) * w + x) * 4], p.data(), 4); }
};

// The blend sums dst * (255 - a) + src * a and shifts right by 8, so a full weight loses one step:
// 200 at weight 255 gives 51000 >> 8 = 199.
TEST(PixelKernels, BlendFormulaDarkensAsWritten) {
    Pic dst(2, 1, {200, 255, 0, 77});
    Pic src(2, 1, {10, 20, 30, 0});
    src.set(1, 0, {255, 255, 255, 255});
    vela::blend_alpha(dst.buf(), 0, 0, src.buf());
    EXPECT_EQ(dst.at(0, 0), (Px{199, 254, 0, 77}));  // a = 0: 200 -> 199, 255 -> 254
    EXPECT_EQ(dst.at(1, 0), (Px{254, 254, 254, 77}));  // a = 255: 255 -> 254; dst alpha stays
    Pic half(1, 1, {100, 0, 255, 9});
    // The temporary source Pic lives until the end of the full expression, so its buffer stays
    // valid for the whole call.
    vela::blend_alpha(half.buf(), 0, 0, Pic(1, 1, {0, 100, 255, 128}).buf());
    // Red shows the sum is shifted once, not each term: 255 * 127 + 255 * 128 = 255 * 255, and >>
    // 8 gives 254, where shifting each term would give 126 + 127 = 253.
    EXPECT_EQ(half.at(0, 0), (Px{(100 * 127) >> 8, (100 * 128) >> 8, (255 * 255) >> 8, 9}));
}

TEST(PixelKernels, Clipping) {
    Pic src(20, 20, {0, 0, 0, 255});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) src.set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
    {
        Pic dst(8, 8, {0, 0, 0, 0});
        // At (-10, -10) the clipped source starts at its own pixel (10, 10), so dst (0, 0) gets x
        // = y = 10 at weight 255: (10 * 255) >> 8 = 9.
        vela::blend_alpha(dst.buf(), -10, -10, src.buf());
        EXPECT_EQ(dst.at(0, 0), (Px{(10 * 255) >> 8, (10 * 255) >> 8, 0, 0}));
        EXPECT_EQ(dst.at(7, 7), (Px{(17 * 255) >> 8, (17 * 255) >> 8, 0, 0}));
    }
    {
        Pic dst(8, 8, {50, 50, 50, 50});
        vela::blend_alpha(dst.buf(), 6, 7, src.buf());  // only 2x1 pixels land
        // dst (7, 7) receives source pixel (1, 0); the destination alpha is never replaced.
        EXPECT_EQ(dst.at(7, 7), (Px{(1 * 255) >> 8, 0, 0, 50}));
        EXPECT_EQ(dst.at(5, 7), (Px{50, 50, 50, 50}));
        EXPECT_EQ(dst.at(6, 6), (Px{50, 50, 50, 50}));
        vela::blend_alpha(dst.buf(), 8, 0, src.buf());     // entirely outside: nothing
        vela::blend_alpha(dst.buf(), -20, 0, src.buf());
        EXPECT_EQ(dst.at(0, 0), (Px{50, 50, 50, 50}));
    }
    {
        // A source rectangle partly outside the source is cut to the source.
        Pic dst(8, 8, {0, 0, 0, 0});
        // The source rectangle at (18, -1) keeps its alignment: row -1 and columns past 19 are
        // dropped, so dst (2, 3) shows source (18, 0) and dst (2, 2) stays untouched.
        vela::blend_alpha_rect(dst.buf(), 2, 2, 4, 4, src.buf(), 18, -1);
        EXPECT_EQ(dst.at(2, 3), (Px{(18 * 255) >> 8, 0, 0, 0}));
        EXPECT_EQ(dst.at(3, 5), (Px{(19 * 255) >> 8, (2 * 255) >> 8, 0, 0}));
        EXPECT_EQ(dst.at(4, 3), (Px{0, 0, 0, 0}));
        EXPECT_EQ(dst.at(2, 2), (Px{0, 0, 0, 0}));
    }
}

TEST(PixelKernels, MergeGreyMask) {
    Pic body(3, 1, {0, 0, 0, 255});
    body.set(1, 0, {0, 0, 0, 0});
    body.set(2, 0, {9, 9, 9, 200});
    Pic part(3, 1, {200, 100, 50, 128});
    part.set(2, 0, {1, 2, 3, 0});
    // The colour becomes the part's colour scaled by the part's alpha, the alpha becomes the
    // larger of the two, and a part pixel of alpha 0 leaves the body pixel alone.
    vela::merge_alpha_max(body.buf(), 0, 0, part.buf());
    EXPECT_EQ(body.at(0, 0), (Px{(200 * 128) >> 8, (100 * 128) >> 8, (50 * 128) >> 8, 255}));
    EXPECT_EQ(body.at(1, 0), (Px{(200 * 128) >> 8, (100 * 128) >> 8, (50 * 128) >> 8, 128}));
    EXPECT_EQ(body.at(2, 0), (Px{9, 9, 9, 200}));  // transparent part pixel skipped

    Pic grey(1, 1, {1, 1, 1, 33});
    vela::copy_grey(grey.buf(), 0, 0, 1, Pic(1, 1, {10, 20, 31, 0}).buf());
    EXPECT_EQ(grey.at(0, 0), (Px{1, 1, 1, 33}));
    // With 0 as the fourth argument the source green (20) fills all three colour bytes and the
    // destination alpha (33) stays; with 1 the pixel was left as it was.
    vela::copy_grey(grey.buf(), 0, 0, 0, Pic(1, 1, {10, 20, 31, 0}).buf());
    EXPECT_EQ(grey.at(0, 0), (Px{20, 20, 20, 33}));

    Pic dst(2, 1, {100, 100, 100, 100});
    Pic src(2, 1, {200, 0, 255, 50});
    Pic mask(2, 1, {0, 255, 255, 255});
    mask.set(1, 0, {255, 0, 0, 0});
    // The mask's B byte is the weight for all four channels, alpha included; a weight of 255 gives
    // src * 255 >> 8, as in the second pixel.
    vela::blend_by_mask(dst.buf(), src.buf(), mask.buf());
    EXPECT_EQ(dst.at(0, 0), (Px{100, 100, 100, 100}));  // mask B = 0 leaves the pixel
    EXPECT_EQ(dst.at(1, 0), (Px{(200 * 255) >> 8, 0, (255 * 255) >> 8, (50 * 255) >> 8}));
}

TEST(PixelKernels, Rectangles) {
    Pic p(6, 5, {0, 0, 0, 0});
    // The corners are sorted and the far edges are exclusive, so x runs -3..3 and y 3..8, clipped
    // to 0..3 and 3..4.
    vela::fill_rect(p.buf(), 4, 9, -3, 3, 0xAABBCCDDu);  // corners swapped, clipped: 0-3 x 3-4
    EXPECT_EQ(p.at(0, 3), (Px{0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(p.at(3, 4), (Px{0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(p.at(4, 4), (Px{0, 0, 0, 0}));
    EXPECT_EQ(p.at(0, 2), (Px{0, 0, 0, 0}));

    Pic f(6, 5, {0, 0, 0, 0});
    // Only the one-pixel outline of columns 1-4 and rows 0-3 is drawn; the inside is left as it
    // was.
    vela::frame_rect(f.buf(), 1, 0, 5, 4, 0xFF000001u);
    const char* want[] = {".####.", ".#..#.", ".#..#.", ".####.", "......"};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(f.at(x, y)[0], want[y][x] == '#' ? 1 : 0) << x << "," << y;

    const int img = kit::make_pixel_image(3, 2);
    kit::fill_pixel_image(img, 0x40102030u);
    // With false every alpha byte becomes 255, while the colour bytes (byte 2 is the 0x10 of red)
    // are copied as they are.
    const int with = vela::copy_image(img, true), without = vela::copy_image(img, false);
    EXPECT_EQ(kit::pixel_image_pixels(with)[3], 0x40);
    EXPECT_EQ(kit::pixel_image_pixels(without)[3], 255);
    EXPECT_EQ(kit::pixel_image_pixels(without)[2], 0x10);
    EXPECT_EQ(vela::copy_image(-1, true), -1);
    for (int h : {img, with, without}) kit::delete_pixel_image(h);
}

TEST(PixelKernels, VectorRowsEqualScalarRows) {
    // A fixed seed keeps the random rows the same on every run.
    std::mt19937 rng(4);
    auto random_row = [&](int n, bool special_alpha) {
        std::vector<uint8_t> v(static_cast<size_t>(n) * 4);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        if (special_alpha)  // many 0 and 255 weights
            for (size_t i = 3; i < v.size(); i += 4) v[i] = (rng() % 3 == 0) ? 0 : (rng() % 2 ? 255 : v[i]);
        return v;
    };
    // The lengths around 4 and 8 leave every possible remainder after whole vector groups, so the
    // tails are compared too.
    for (int n : {0, 1, 3, 4, 5, 7, 8, 16, 33, 1000}) {
        for (bool special : {false, true}) {
            const auto src = random_row(n, special), dst0 = random_row(n, special);
            auto mask = random_row(n, false);
            for (size_t i = 0; i < mask.size(); i += 4)
                if (special && rng() % 3 == 0) mask[i] = 0;
            auto a = dst0, b = dst0;
            vela::blend_alpha_row(a.data(), src.data(), n);
            vela::blend_alpha_row_scalar(b.data(), src.data(), n);
            EXPECT_EQ(a, b) << "blend_alpha " << n;
            a = b = dst0;
            vela::merge_alpha_max_row(a.data(), src.data(), n);
            vela::merge_alpha_max_row_scalar(b.data(), src.data(), n);
            EXPECT_EQ(a, b) << "merge_alpha_max " << n;
            a = b = dst0;
            vela::blend_by_mask_row(a.data(), src.data(), mask.data(), n);
            vela::blend_by_mask_row_scalar(b.data(), src.data(), mask.data(), n);
            EXPECT_EQ(a, b) << "blend_by_mask " << n;
        }
    }
}

}  // namespace
