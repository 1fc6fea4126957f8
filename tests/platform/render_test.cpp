// The kit's software renderer: handle tables, draws, blend exactness, clipping, masks, and the
// vector kernels against the scalar reference.
#include <gtest/gtest.h>
#include <png.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <unistd.h>

#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/render.h"

namespace {

// SetUp sizes the back buffer to W by H, and every helper below indexes it with W as the row
// length.
constexpr int W = 64, H = 48;

// The pixel is read through memcpy as one uint32_t. Bytes B, G, R, A then read as 0xAARRGGBB on a
// little-endian host, so 0xFF000000 is opaque black.
uint32_t px_at(int x, int y) {
    uint32_t v;
    std::memcpy(&v, kit::back_buffer() + (static_cast<size_t>(y) * W + x) * 4, 4);
    return v;
}

// Copies the whole back buffer; the comments of the later tests say reading the buffer is what
// makes a recorded frame or a kept clear get carried out.
std::vector<uint32_t> screen() {
    std::vector<uint32_t> v(static_cast<size_t>(W) * H);
    std::memcpy(v.data(), kit::back_buffer(), v.size() * 4);
    return v;
}

void set_screen(const std::vector<uint32_t>& v) {
    // Writes through back_buffer_mut; SignatureFollowsContent shows that handing this pointer out
    // changes the buffer's signature.
    std::memcpy(kit::detail::back_buffer_mut(), v.data(), v.size() * 4);
}

std::vector<uint32_t> random_pixels(size_t n, uint32_t seed, bool opaque = false) {
    // The same seed always gives the same pixels; opaque sets each alpha byte to 255.
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& p : v) p = opaque ? (rng() | 0xFF000000u) : rng();
    return v;
}

int make_tex(int w, int h, const std::vector<uint32_t>& pixels) {
    // The picture is deleted right after the texture is made, which relies on the texture holding
    // its own copy, as HandleTables checks.
    const int pic = kit::make_pixel_image(w, h);
    EXPECT_GE(pic, 0);
    std::memcpy(kit::pixel_image_pixels(pic), pixels.data(), pixels.size() * 4);
    const int tex = kit::make_texture(pic);
    kit::delete_pixel_image(pic);
    return tex;
}

// The reference blend: d + (s - d) * a / 255, rounded to nearest, computed independently.
uint8_t ref_lerp(int s, int d, int a) { return static_cast<uint8_t>(std::lround(d + (s - d) * a / 255.0)); }
// x * y / 255 rounded to nearest: ref_mul(200, 128) = 25600 / 255 = 100.39, which gives 100.
int ref_mul(int x, int y) { return static_cast<int>(std::lround(x * y / 255.0)); }

uint32_t ref_pixel(uint32_t src, uint32_t dst, int a) {
    // Channels 0..2 are B, G and R, each lerped with ref_lerp; alpha comes out 255, the back
    // buffer's alpha. ref_lerp(200, 100, 1) = 100.39, which gives 100.
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c)
        out |= uint32_t{ref_lerp((src >> (8 * c)) & 255, (dst >> (8 * c)) & 255, a)} << (8 * c);
    return out;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // render_reset empties the handle tables and blend state, then the buffer gets its test
        // size.
        kit::detail::render_reset();
        kit::detail::render_resize(W, H);
    }
    void TearDown() override {
        // Tests force kernel levels, so TearDown puts back AVX2 when it is supported and SSE2
        // otherwise.
        kit::render::force_kernel_level(kit::render::kernel_level_supported(
                                            kit::render::KernelLevel::Avx2)
                                            ? kit::render::KernelLevel::Avx2
                                            : kit::render::KernelLevel::Sse2);
        kit::detail::render_reset();
    }
};

TEST_F(RenderTest, HandleTables) {
    EXPECT_EQ(kit::make_pixel_image(0, 4), -1);
    EXPECT_EQ(kit::make_pixel_image(4, -1), -1);
    EXPECT_EQ(kit::make_pixel_image(INT_MAX, INT_MAX), -1);
    // 32768 by 32768 is 2^30 pixels; like INT_MAX squared, it is refused with -1.
    EXPECT_EQ(kit::make_pixel_image(1 << 15, 1 << 15), -1);
    // After the reset nothing is allocated, so every listed handle, 0 included, is invalid; each
    // getter returns null or -1, and each void call must simply return.
    for (int bad : {-1, -7, 0, 3, 1 << 30}) {
        int w = 5;
        EXPECT_FALSE(kit::pixel_image_size(bad, &w, &w));
        EXPECT_EQ(kit::pixel_image_pixels(bad), nullptr);
        EXPECT_EQ(kit::texture_pixels(bad), nullptr);
        EXPECT_EQ(kit::make_texture(bad), -1);
        EXPECT_EQ(kit::draw(bad, 0, 0, true), -1);
        EXPECT_EQ(kit::draw_stretched(bad, 0, 0, 5, 5, true), -1);
        EXPECT_EQ(kit::draw_rotated(bad, 0, 0, 1.0, 1.0, true), -1);
        EXPECT_EQ(kit::draw_quad(bad, 0, 0, 1, 0, 1, 1, 0, 1, true), -1);
        EXPECT_EQ(kit::draw_masked(bad, 0, 0, bad, 0, 64, true), -1);
        kit::delete_pixel_image(bad);
        kit::delete_texture(bad);
        kit::fill_pixel_image(bad, 0);
        kit::copy_pixel_rect(bad, 0, 0, 4, 4, bad, 0, 0);
        EXPECT_FALSE(kit::update_texture(bad, bad));
    }
    const int a = kit::make_pixel_image(3, 2);
    const int b = kit::make_pixel_image(5, 5);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(kit::live_pixel_images(), 2);
    kit::fill_pixel_image(a, 0x80112233u);
    const uint8_t* p = kit::pixel_image_pixels(a);
    EXPECT_EQ(p[0], 0x33);  // B, G, R, A
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_EQ(p[3], 0x80);
    const int t = kit::make_texture(a);
    ASSERT_GE(t, 0);
    EXPECT_EQ(kit::live_textures(), 1);
    // update_texture needs the picture to match the texture's size: 3x2 against 5x5 fails.
    EXPECT_FALSE(kit::update_texture(t, b));  // sizes differ
    kit::delete_pixel_image(a);
    kit::delete_pixel_image(a);  // twice: ignored
    EXPECT_EQ(kit::live_pixel_images(), 1);
    EXPECT_EQ(kit::pixel_image_pixels(a), nullptr);
    // The new picture may take a's freed slot; its size and cleared pixels must be its own.
    const int c = kit::make_pixel_image(7, 1);  // may reuse a's slot
    int w = 0, h = 0;
    ASSERT_TRUE(kit::pixel_image_size(c, &w, &h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(kit::pixel_image_pixels(c)[0], 0);  // new pictures start cleared
    // The texture is a copy: it outlives its picture.
    ASSERT_TRUE(kit::texture_size(t, &w, &h));
    // w * 10 + h = 32 checks 3 by 2 in one comparison.
    EXPECT_EQ(w * 10 + h, 32);
    EXPECT_EQ(kit::texture_pixels(t)[3], 0x80);
    kit::release_all_textures();
    EXPECT_EQ(kit::live_textures(), 0);
    // After release_all_textures the old handle t draws nothing and returns -1.
    EXPECT_EQ(kit::draw(t, 0, 0, false), -1);
    kit::detail::render_reset();
    EXPECT_EQ(kit::live_pixel_images(), 0);
}

TEST_F(RenderTest, CopyPixelRectAndCapture) {
    const int src = kit::make_pixel_image(8, 8);
    auto* sp = reinterpret_cast<uint32_t*>(kit::pixel_image_pixels(src));
    for (int i = 0; i < 64; ++i) sp[i] = static_cast<uint32_t>(i);
    const int dst = kit::make_pixel_image(4, 4);
    kit::fill_pixel_image(dst, 0xFFFFFFFFu);
    // Negative source and destination positions, and overflow at the far edges, are clipped.
    kit::copy_pixel_rect(src, -1, 2, 10, 10, dst, 1, -1);
    // Clipping src x from -1 to 0 moves dst x from 1 to 2; clipping dst y from -1 to 0 moves src y
    // from 2 to 3. Hence the shift by (-2, +3), and only dst columns 2 and 3 are written.
    auto* dp = reinterpret_cast<uint32_t*>(kit::pixel_image_pixels(dst));
    // dst (dx, dy) <- src (dx - 2, dy + 3) for dx >= 2.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dp[y * 4 + x], x >= 2 ? static_cast<uint32_t>((y + 3) * 8 + x - 2) : 0xFFFFFFFFu)
                << x << "," << y;
    // Extreme positions and sizes must clip to nothing without integer overflow.
    kit::copy_pixel_rect(src, INT_MAX, INT_MIN, INT_MAX, INT_MAX, dst, INT_MIN, INT_MAX);
    // Overlapping copy inside one picture behaves like memmove.
    kit::copy_pixel_rect(src, 0, 0, 8, 7, src, 0, 1);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(sp[8 + x], static_cast<uint32_t>(x));
    EXPECT_EQ(sp[63], 55u);

    const auto scr = random_pixels(static_cast<size_t>(W) * H, 5, true);
    set_screen(scr);
    // Arguments read as x1, y1, x2, y2 with x2 and y2 exclusive; equal x values give zero width,
    // which is refused.
    EXPECT_EQ(kit::capture_screen(5, 5, 5, 9), -1);
    EXPECT_EQ(kit::capture_screen(INT_MIN, 0, INT_MAX, 4), -1);
    // A 3 by 3 capture from (W - 2, -1): row 0 lies above the screen and column 2 past it, so
    // those pixels are opaque black.
    const int cap = kit::capture_screen(W - 2, -1, W + 1, 2);  // partly outside: black there
    ASSERT_GE(cap, 0);
    auto* cp = reinterpret_cast<uint32_t*>(kit::pixel_image_pixels(cap));
    EXPECT_EQ(cp[0], 0xFF000000u);
    EXPECT_EQ(cp[3], scr[W - 2]);
    EXPECT_EQ(cp[4], scr[W - 1]);
    EXPECT_EQ(cp[5], 0xFF000000u);
    // capture_texture of the whole screen holds exactly the pixels that were set.
    const int tex = kit::capture_texture(0, 0, W, H);
    ASSERT_GE(tex, 0);
    EXPECT_EQ(std::memcmp(kit::texture_pixels(tex), scr.data(), scr.size() * 4), 0);
}

TEST_F(RenderTest, OpaqueDrawIsCopy) {
    // Full alpha, full brightness: the texture's colours land as they are, alpha becomes 255.
    const auto pix = random_pixels(static_cast<size_t>(W) * H, 1);
    const int tex = make_tex(W, H, pix);
    kit::set_blend(kit::Blend::Alpha, 255);
    ASSERT_EQ(kit::draw(tex, 0, 0, false), 0);
    // Each source alpha, random here, is replaced by 255 on the screen.
    for (size_t i = 0; i < pix.size(); ++i) ASSERT_EQ(screen()[i], pix[i] | 0xFF000000u) << i;
    // An opaque texture drawn transparent is a copy too; None ignores the blend parameter.
    const auto opq = random_pixels(static_cast<size_t>(W) * H, 2, true);
    // The source is opaque, so drawing it transparent is also an exact copy; Blend::None with
    // parameter 3 still copies.
    const int t2 = make_tex(W, H, opq);
    kit::set_blend(kit::Blend::None, 3);
    ASSERT_EQ(kit::draw(t2, 0, 0, true), 0);
    EXPECT_EQ(screen(), opq);
}

TEST_F(RenderTest, BlendExactness) {
    const auto dst = random_pixels(static_cast<size_t>(W) * H, 3, true);
    auto pix = random_pixels(static_cast<size_t>(W) * H, 4);
    // The first 256 pixels get alphas 0..255, so every source alpha goes through every kernel.
    for (int i = 0; i < 256; ++i) pix[static_cast<size_t>(i)] = (pix[static_cast<size_t>(i)] & 0xFFFFFFu) | uint32_t(i) << 24;
    const int tex = make_tex(W, H, pix);
    for (int level = 0; level < 3; ++level) {
        // Levels 0..2 are tried in turn; a level force_kernel_level refuses (not supported here)
        // is skipped.
        if (!kit::render::force_kernel_level(static_cast<kit::render::KernelLevel>(level))) continue;
        for (int alpha : {0, 1, 128, 254, 255}) {
            for (bool transparent : {false, true}) {
                for (int bright : {255, 128}) {
                    set_screen(dst);
                    kit::set_blend(kit::Blend::Alpha, alpha);
                    kit::set_draw_brightness(bright, 255, 0);
                    ASSERT_EQ(kit::draw(tex, 0, 0, transparent), 0);
                    const auto out = screen();
                    for (size_t i = 0; i < pix.size(); ++i) {
                        uint32_t s = pix[i];
                        // brightness multiplies R by bright, G by 255, B by 0
                        const uint32_t r = static_cast<uint32_t>(ref_mul((s >> 16) & 255, bright));
                        s = (s & 0xFF00FF00u) | (r << 16);
                        // Transparent draws scale the source alpha by the blend alpha; opaque
                        // draws use the blend alpha alone. For example, source alpha 200 at blend
                        // 128 gives ref_mul(200, 128) = 100.
                        const int a = transparent ? ref_mul(static_cast<int>(s >> 24), alpha) : alpha;
                        ASSERT_EQ(out[i], ref_pixel(s, dst[i], a))
                            << "level " << level << " alpha " << alpha << " tr " << transparent
                            << " bright " << bright << " i " << i;
                    }
                }
            }
        }
    }
    // Add and Sub saturate.
    kit::set_draw_brightness(255, 255, 255);
    // The clear colour 0x8040F0 is R 0x80, G 0x40, B 0xF0.
    kit::clear_screen(0x8040F0);
    const int white = make_tex(1, 1, {0xFFFFFFFFu});
    kit::set_blend(kit::Blend::Add, 128);
    kit::draw(white, 0, 0, false);
    EXPECT_EQ(px_at(0, 0), 0xFFFFC0FFu);  // 0x80 + 128, 0x40 + 128, 0xF0 + 128 saturated
    kit::set_blend(kit::Blend::Sub, 128);
    kit::draw(white, 1, 0, false);
    // Sub takes 128 from each channel and stops at 0: R 0x80 becomes 0, G 0x40 becomes 0, B 0xF0
    // becomes 0x70.
    EXPECT_EQ(px_at(1, 0), 0xFF000070u);
}

TEST_F(RenderTest, ClippingAtEveryEdge) {
    const int tw = 10, th = 7;
    const auto pix = random_pixels(tw * th, 6, true);
    const int tex = make_tex(tw, th, pix);
    // Corners partly off screen, placements fully off each edge, and the int extremes.
    const int places[][2] = {{-5, -3}, {W - 4, -3}, {-5, H - 2}, {W - 4, H - 2}, {-20, 5},
                             {W, 5},   {5, -7},     {5, H},      {INT_MIN, 0}, {INT_MAX, INT_MAX}};
    for (const auto& pl : places) {
        kit::clear_screen(0);
        ASSERT_EQ(kit::draw(tex, pl[0], pl[1], false), 0);
        // A 100 by 100 source rectangle is clipped to the 10 by 7 texture, so it draws the same as
        // a plain draw.
        ASSERT_EQ(kit::draw_rect(tex, pl[0], pl[1], 0, 0, 100, 100, false), 0);
        // The check keeps pl - 3 from overflowing. A source starting at (-3, -3) drawn at (pl - 3)
        // loses the three rows and columns that lie outside the texture, so the result stays
        // aligned with pl.
        if (pl[0] > INT_MIN + 3 && pl[1] > INT_MIN + 3) {  // a source rectangle from (-3, -3)
            ASSERT_EQ(kit::draw_rect(tex, pl[0] - 3, pl[1] - 3, -3, -3, 100, 100, false), 0);
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // 64-bit offsets keep x - INT_MIN from overflowing.
                const int64_t u = int64_t{x} - pl[0], v = int64_t{y} - pl[1];
                const bool in = u >= 0 && u < tw && v >= 0 && v < th;
                ASSERT_EQ(px_at(x, y), in ? pix[static_cast<size_t>(v * tw + u)] : 0xFF000000u)
                    << pl[0] << "," << pl[1] << " at " << x << "," << y;
            }
    }
    // The draw area clips too (x2, y2 exclusive), for boxes, stretched and rotated draws.
    kit::clear_screen(0);
    // Area x 10..19, y 12..14. The white box is drawn last over the whole screen, so the check
    // shows that none of the three draws touched anything outside the area.
    kit::set_draw_area(10, 12, 20, 15);
    kit::draw_stretched(tex, 0, 0, W, H, false);
    kit::draw_rotated(tex, 15, 13, 3.0, 0.5, false);
    kit::draw_box(0, 0, W, H, 0xFFFFFF, true);
    kit::reset_draw_area();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(px_at(x, y), (x >= 10 && x < 20 && y >= 12 && y < 15) ? 0xFFFFFFFFu : 0xFF000000u);
}

TEST_F(RenderTest, StretchedExact) {
    // 3 -> 5 columns (centre sampling): 0 0 1 2 2; 2 -> 4 rows: 0 0 1 1.
    const std::vector<uint32_t> pix = {1, 2, 3, 4, 5, 6};
    // Centre sampling picks source column floor((x + 0.5) * 3 / 5): x = 2 gives 1.5, so column 1;
    // rows use (y + 0.5) * 2 / 4, and y = 1 gives 0.75, so row 0.
    const int tex = make_tex(3, 2, pix);
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw_stretched(tex, 2, 1, 7, 5, false);
    const int cols[5] = {0, 0, 1, 2, 2}, rows[4] = {0, 0, 1, 1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(px_at(2 + x, 1 + y), pix[rows[y] * 3 + cols[x]] | 0xFF000000u);
    EXPECT_EQ(px_at(1, 1), 0xFF000000u);
    EXPECT_EQ(px_at(7, 1), 0xFF000000u);
    // Mirrored (x2 < x1), and a source rectangle reaching past the texture (not drawn there).
    kit::clear_screen(0);
    // Giving x1 = 7 and x2 = 2 mirrors the columns across the same 5 by 4 area.
    kit::draw_stretched(tex, 7, 1, 2, 5, false);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(px_at(2 + x, 1), pix[cols[4 - x]] | 0xFF000000u);
    kit::clear_screen(0);
    // Source columns 1 to 4 stretched to 8 pixels. The texture has columns 0..2 only, so columns 3
    // and 4 (dst x 4..7) are left black.
    kit::draw_rect_stretched(tex, 0, 0, 8, 2, 1, 0, 4, 1, false);  // src columns 1..4, 2 each
    EXPECT_EQ(px_at(0, 0), 2u | 0xFF000000u);
    EXPECT_EQ(px_at(3, 0), 3u | 0xFF000000u);
    EXPECT_EQ(px_at(4, 0), 0xFF000000u);
    // Halving a checkerboard of 2x2 blocks picks one pixel per block.
    kit::clear_screen(0);
    // All 256 values are below 2^24, so every alpha byte is 0.
    std::vector<uint32_t> big(16 * 16);
    for (int i = 0; i < 256; ++i) big[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    const int t2 = make_tex(16, 16, big);
    kit::draw_stretched(t2, 0, 0, 8, 8, true);  // transparent: alpha 0 everywhere, nothing drawn
    EXPECT_EQ(px_at(3, 3), 0xFF000000u);
    kit::draw_stretched(t2, 0, 0, 8, 8, false);
    // Halving samples 2x + 1: dst (3, 5) takes source (7, 11), value 11 * 16 + 7.
    EXPECT_EQ(px_at(3, 5), (11u * 16 + 7) | 0xFF000000u);
    // Absurd coordinates do not crash.
    kit::draw_stretched(t2, INT_MIN, INT_MIN, INT_MAX, INT_MAX, false);
    // Reversed extreme corners and a negative source width (the call below) must draw nothing
    // without crashing.
    kit::draw_stretched(t2, INT_MAX, INT_MAX, INT_MIN, INT_MIN, true);
    kit::draw_rect_stretched(t2, -5, -5, 100, 100, INT_MIN, INT_MIN, INT_MAX, INT_MAX, false);
    kit::draw_rect_stretched(t2, 0, 0, 10, 10, 3, 3, -4, 5, false);
}

TEST_F(RenderTest, RotatedAndQuad) {
    const int tw = 8, th = 6;
    const auto pix = random_pixels(tw * th, 7, true);
    const int tex = make_tex(tw, th, pix);
    kit::set_blend(kit::Blend::Alpha, 255);
    // A quad on the texture's own rectangle is a plain draw; 180 degrees flips both ways.
    kit::draw_quad(tex, 10, 20, 10 + tw, 20, 10 + tw, 20 + th, 10, 20 + th, false);
    // Centred at (40, 23), the 8 by 6 texture spans x 36..43 and y 20..25, and a turn of pi lands
    // every pixel on its mirror.
    kit::draw_rotated(tex, 40, 23, 1.0, M_PI, false);
    // The same rectangle given with its corners starting at the bottom right gives the same double
    // flip.
    kit::draw_quad(tex, 30 + tw, 3 + th, 30, 3 + th, 30, 3, 30 + tw, 3, false);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            const uint32_t flip = pix[static_cast<size_t>((th - 1 - y) * tw + (tw - 1 - x))];
            ASSERT_EQ(px_at(10 + x, 20 + y), pix[static_cast<size_t>(y * tw + x)]);
            ASSERT_EQ(px_at(36 + x, 20 + y), flip) << x << "," << y;
            ASSERT_EQ(px_at(30 + x, 3 + y), flip);
        }
    EXPECT_EQ(px_at(9, 20), 0xFF000000u);
    EXPECT_EQ(px_at(10 + tw, 20), 0xFF000000u);
    // At half alpha every pixel of a skewed quad is blended exactly once (no seam, no hole on
    // the diagonal shared by its two triangles), and rotating keeps the area.
    const int white = make_tex(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    kit::clear_screen(0);
    kit::set_blend(kit::Blend::Alpha, 128);
    kit::draw_quad(white, 3, 2, 40, 9, 33, 44, 1, 30, true);
    int count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = px_at(x, y);
            ASSERT_TRUE(p == 0xFF000000u || p == 0xFF808080u) << x << "," << y << " " << std::hex << p;
            count += p != 0xFF000000u;
        }
    // Area of the quad by the shoelace formula: 1139.5 pixels.
    EXPECT_NEAR(count, 1139.5, 40);
    kit::clear_screen(0);
    // Scale 5 makes the 4 by 4 texture 20 by 20, an area of 400 whatever the angle.
    kit::draw_rotated(white, 32, 24, 5.0, 0.7, true);
    count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_TRUE(px_at(x, y) == 0xFF000000u || px_at(x, y) == 0xFF808080u);
            count += px_at(x, y) != 0xFF000000u;
        }
    EXPECT_NEAR(count, 400, 20);
    // Absurd values do not crash.
    kit::draw_rotated(white, 0, 0, 1e300, 1.0, true);
    // Huge, tiny and NaN scales or angles and degenerate quads must leave every alpha at 255.
    kit::draw_rotated(white, INT_MAX, INT_MIN, 1e-300, 1e300, true);
    kit::draw_rotated(white, 0, 0, NAN, 1.0, true);
    kit::draw_quad(white, INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX, true);
    kit::draw_quad(white, 0, 0, 0, 0, 0, 0, 0, 0, true);
    for (uint32_t p : screen()) ASSERT_EQ(p >> 24, 255u);
}

TEST_F(RenderTest, MaskedOrdering) {
    // Texture white, screen black, mask value = x * 4 (0..252) along the rows.
    const int white = make_tex(W, H, std::vector<uint32_t>(static_cast<size_t>(W) * H, 0xFFFFFFFFu));
    const int mask = kit::make_pixel_image(W, H);
    auto* mp = reinterpret_cast<uint32_t*>(kit::pixel_image_pixels(mask));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) mp[y * W + x] = 0xFF000000u | static_cast<uint32_t>(x * 4);
    kit::set_blend(kit::Blend::Alpha, 255);
    // Coverage is read from the blue channel of row 0; every row must match it, since the mask
    // does not change down a column.
    auto coverage = [&](int border, int range) {
        kit::clear_screen(0);
        EXPECT_EQ(kit::draw_masked(white, 0, 0, mask, border, range, false), 0);
        std::vector<int> c(W);
        for (int x = 0; x < W; ++x) {
            c[static_cast<size_t>(x)] = static_cast<int>(px_at(x, 0) & 255);
            for (int y = 1; y < H; ++y) EXPECT_EQ(px_at(x, y), px_at(x, 0));
        }
        return c;
    };
    // Range 1 gives a hard edge, range 64 a soft one. Border 0 draws everything and border 256
    // draws nothing.
    for (int range : {1, 64}) {
        EXPECT_EQ(coverage(0, range), std::vector<int>(W, 255)) << range;
        EXPECT_EQ(coverage(256, range), std::vector<int>(W, 0)) << range;
        std::vector<int> prev(W, 255);
        for (int border = 0; border <= 256; border += 4) {
            const auto c = coverage(border, range);
            for (int x = 0; x < W; ++x) {
                // Below the border: not drawn. Lower mask values vanish first (coverage grows
                // with the mask value) and a pixel never comes back as the border rises.
                if (x * 4 < border) {
                    EXPECT_EQ(c[static_cast<size_t>(x)], 0);
                }
                if (x > 0) {
                    EXPECT_GE(c[static_cast<size_t>(x)], c[static_cast<size_t>(x - 1)]);
                }
                EXPECT_LE(c[static_cast<size_t>(x)], prev[static_cast<size_t>(x)]);
                if (range == 1) {
                    EXPECT_EQ(c[static_cast<size_t>(x)], x * 4 >= border ? 255 : 0);
                }
            }
            prev = c;
        }
    }
    // The soft edge is a ramp: at border 128 and range 64 some pixels are partly drawn.
    const auto soft = coverage(128, 64);
    // At border 128 and range 64, at least 10 columns come out partly drawn.
    int partial = 0;
    for (int v : soft) partial += v > 0 && v < 255;
    EXPECT_GE(partial, 10);
    // Transparent draws multiply the mask coverage with the texture alpha.
    const int half = make_tex(W, H, std::vector<uint32_t>(static_cast<size_t>(W) * H, 0x80FFFFFFu));
    // A half-alpha texture at full coverage blends 128 of white over black, giving 0x80.
    kit::clear_screen(0);
    kit::draw_masked(half, 0, 0, mask, 0, 64, true);
    EXPECT_EQ(px_at(5, 5), 0xFF808080u);
    // The mask lies over the texture: a 4x4 mask drawn at (-2, -2) covers the screen's 2x2
    // corner, and a mask smaller than the texture draws nothing outside it.
    const int small = kit::make_pixel_image(4, 4);
    kit::clear_screen(0);
    kit::draw_masked(white, -2, -2, small, 0, 64, false);
    EXPECT_EQ(px_at(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(px_at(2, 1), 0xFF000000u);
    kit::clear_screen(0);
    // Drawn at (3, 3), the 4 by 4 mask covers x 3..6; x 7 lies outside it and stays black.
    kit::draw_masked(white, 3, 3, small, 0, 64, false);
    EXPECT_EQ(px_at(6, 6), 0xFFFFFFFFu);
    EXPECT_EQ(px_at(7, 6), 0xFF000000u);
}

TEST_F(RenderTest, DrawBox) {
    kit::clear_screen(0x102030);
    EXPECT_EQ(px_at(0, 0), 0xFF102030u);
    kit::set_blend(kit::Blend::Alpha, 128);
    // The box is (x1, y1, x2, y2) with x2 and y2 exclusive, so it covers x 2..5 and y 3..7, as the
    // checks below show.
    kit::draw_box(2, 3, 6, 8, 0xFF0000, true);
    EXPECT_EQ(px_at(2, 3), ref_pixel(0xFFFF0000u, 0xFF102030u, 128));
    EXPECT_EQ(px_at(5, 7), px_at(2, 3));
    EXPECT_EQ(px_at(6, 7), 0xFF102030u);
    EXPECT_EQ(px_at(5, 8), 0xFF102030u);
    kit::set_blend(kit::Blend::None, 0);
    kit::clear_screen(0);
    // The outline of a 5 by 4 box is 2 * 5 + 2 * (4 - 2) = 14 pixels.
    kit::draw_box(10, 10, 15, 14, 0x00FF00, false);  // outline: 5x4 box, 14 pixels
    int count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) count += px_at(x, y) == 0xFF00FF00u;
    EXPECT_EQ(count, 14);
    EXPECT_EQ(px_at(12, 12), 0xFF000000u);
    // Extreme corners clip to the whole screen.
    kit::draw_box(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x0000FF, true);
    EXPECT_EQ(px_at(W - 1, H - 1), 0xFF0000FFu);
}

// Every supported vector kernel must match the scalar kernel byte for byte, over every alpha, odd
// lengths and misaligned starts.
TEST(RenderKernels, VectorMatchesScalar) {
    using namespace kit::render;
    std::mt19937 rng(42);
    const Kernels& ref = kernels(KernelLevel::Scalar);
    std::vector<const Kernels*> impls;
    for (KernelLevel l : {KernelLevel::Sse2, KernelLevel::Avx2})
        if (kernel_level_supported(l)) impls.push_back(&kernels(l));
    ASSERT_FALSE(impls.empty());
    // (2x + 255) / 510 is x / 255 rounded half up: 383 gives 1021 / 510 = 2, and 127 gives 509 /
    // 510 = 0.
    for (uint32_t x = 0; x <= 65535; ++x) ASSERT_EQ(div255(x), (2 * x + 255) / 510) << x;
    const int N = 1300;
    // 64 spare bytes keep the start offset of up to 3 pixels inside the buffers.
    std::vector<uint8_t> src(N * 4 + 64), dst0(N * 4 + 64), a(N * 4 + 64), b(N * 4 + 64);
    for (int round = 0; round < 8; ++round) {
        for (auto& v : src) v = static_cast<uint8_t>(rng());
        // The back buffer's alpha is always 255 (kernels may leave it untouched).
        for (size_t i = 0; i < dst0.size(); ++i) dst0[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());
        // Runs of fully transparent and fully opaque pixels exercise the skip paths.
        for (int i = 0; i < N; ++i) {
            // Runs of 37 pixels cycle through random alpha, alpha 0, alpha 255 and random again,
            // and the cycle shifts by one each round.
            const int mode = (i / 37 + round) % 4;
            if (mode == 1) src[static_cast<size_t>(i) * 4 + 3] = 0;
            if (mode == 2) src[static_cast<size_t>(i) * 4 + 3] = 255;
        }
        // Round 0 runs the full 1300 pixels; later rounds use 0..69 pixels so the leftover pixels
        // after each vector block get checked.
        const int n = round == 0 ? N : static_cast<int>(rng() % 70);
        const int off = static_cast<int>(rng() % 4);
        for (int alpha = 0; alpha <= 255; ++alpha) {
            for (const Kernels* k : impls) {
                // Both kernels run on identical copies of dst0, and the whole buffers are
                // compared, so a write past n pixels or before the offset fails too.
                auto check = [&](auto&& run_ref, auto&& run_k, const char* what) {
                    a = dst0;
                    b = dst0;
                    run_ref(a.data() + off * 4);
                    run_k(b.data() + off * 4);
                    ASSERT_EQ(a, b) << k->name << " " << what << " alpha " << alpha << " n " << n;
                };
                const uint8_t* s = src.data() + off * 4;
                check([&](uint8_t* d) { ref.lerp_src(d, s, n, alpha); },
                      [&](uint8_t* d) { k->lerp_src(d, s, n, alpha); }, "lerp_src");
                check([&](uint8_t* d) { ref.lerp_const(d, s, n, alpha); },
                      [&](uint8_t* d) { k->lerp_const(d, s, n, alpha); }, "lerp_const");
                check([&](uint8_t* d) { ref.copy(d, s, n); }, [&](uint8_t* d) { k->copy(d, s, n); },
                      "copy");
                for (bool usa : {false, true}) {
                    check([&](uint8_t* d) { ref.add(d, s, n, alpha, usa); },
                          [&](uint8_t* d) { k->add(d, s, n, alpha, usa); }, "add");
                    check([&](uint8_t* d) { ref.sub(d, s, n, alpha, usa); },
                          [&](uint8_t* d) { k->sub(d, s, n, alpha, usa); }, "sub");
                }
                const uint8_t* m = dst0.data() + 8;
                // For alpha 5: w = 5, tmax = 6, kk = (65280 + 5) / 6 = 10880; the border passed is
                // alpha - 1.
                const int w = alpha % 64, tmax = w + 1, kk = (65280 + tmax - 1) / tmax;
                for (bool usa : {false, true}) {
                    check([&](uint8_t* d) { ref.mask_cover(d, s, m, n, alpha - 1, tmax, kk, usa); },
                          [&](uint8_t* d) { k->mask_cover(d, s, m, n, alpha - 1, tmax, kk, usa); },
                          "mask_cover");
                }
                check([&](uint8_t* d) { ref.bright(d, s, n, alpha, 255 - alpha, alpha / 2); },
                      [&](uint8_t* d) { k->bright(d, s, n, alpha, 255 - alpha, alpha / 2); },
                      "bright");
            }
        }
    }
}

TEST_F(RenderTest, SavePng) {
    // The process id in the name keeps test runs from sharing one file.
    const auto scr = random_pixels(static_cast<size_t>(W) * H, 9, true);
    set_screen(scr);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vela_render_test_" + std::to_string(::getpid()) + ".png"))
            .string();
    ASSERT_EQ(kit::save_back_buffer_png(path), 0);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    // libpng's simplified reader returns the file as B,G,R,A, so the rows compare directly with
    // the screen's pixels.
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> back(static_cast<size_t>(W) * H);
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(img.width, static_cast<unsigned>(W));
    EXPECT_EQ(back, scr);
    std::remove(path.c_str());
    // A path in a missing directory must fail with a nonzero result.
    EXPECT_NE(kit::save_back_buffer_png("/nonexistent-dir/x.png"), 0);
}

}  // namespace

namespace {

// A frame as the engine draws it: a clear, an opaque background, a picture with alpha over it.
void draw_frame(int background, int sprite, int x) {
    // The sprite's x position is the only input that changes; moving it by 1 gives a different
    // frame.
    kit::clear_screen(0x102030);
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(background, 0, 0, false);
    kit::draw(sprite, x, 4, true);
}

}  // namespace

// The back buffer's signature stays while the same frame is drawn again and moves with anything
// that changes what the buffer holds.
TEST_F(RenderTest, SignatureFollowsContent) {
    // The same frame drawn twice keeps the signature; each case below must move it away from that
    // first value.
    const int background = make_tex(W, H, random_pixels(static_cast<size_t>(W) * H, 7, true));
    const auto sprite_pixels = random_pixels(16 * 16, 8);
    const int sprite_pic = kit::make_pixel_image(16, 16);
    std::memcpy(kit::pixel_image_pixels(sprite_pic), sprite_pixels.data(), sprite_pixels.size() * 4);
    const int sprite = kit::make_texture(sprite_pic);
    const int mask = kit::make_pixel_image(16, 16);

    draw_frame(background, sprite, 5);
    const uint64_t first = kit::detail::back_buffer_signature();
    draw_frame(background, sprite, 5);
    EXPECT_EQ(kit::detail::back_buffer_signature(), first) << "the same frame drawn again";

    struct Case {
        const char* what;
        void (*change)(int background, int sprite, int sprite_pic, int mask);
    };
    // Each case runs after the frame is drawn afresh and the signature checked against first
    // again, so each change is measured alone.
    const Case cases[] = {
        {"a sprite moved", [](int b, int s, int, int) { draw_frame(b, s, 6); }},
        {"another alpha", [](int b, int s, int, int) {
             draw_frame(b, s, 5);
             kit::set_blend(kit::Blend::Alpha, 128);
             kit::draw(s, 5, 4, true);
         }},
        {"a brightness", [](int b, int s, int, int) {
             kit::set_draw_brightness(200, 255, 255);
             draw_frame(b, s, 5);
             kit::set_draw_brightness(255, 255, 255);
         }},
        {"a draw area", [](int b, int s, int, int) {
             kit::set_draw_area(0, 0, 10, 10);
             draw_frame(b, s, 5);
             kit::reset_draw_area();
         }},
        {"a mask written between two masked draws", [](int b, int s, int, int m) {
             // The two masked draws differ only in one mask byte written between them, so the
             // signature must follow the mask's content.
             draw_frame(b, s, 5);
             kit::draw_masked(s, 0, 0, m, 10, 1, true);
             const uint64_t before = kit::detail::back_buffer_signature();
             draw_frame(b, s, 5);
             kit::pixel_image_pixels(m)[0] = 200;
             kit::draw_masked(s, 0, 0, m, 10, 1, true);
             EXPECT_NE(kit::detail::back_buffer_signature(), before);
         }},
        {"another clear colour", [](int b, int s, int, int) {
             draw_frame(b, s, 5);
             kit::clear_screen(0x000001);
         }},
        {"a box", [](int b, int s, int, int) {
             draw_frame(b, s, 5);
             kit::draw_box(1, 1, 3, 3, 0xFF0000, true);
         }},
        {"the buffer handed out for writing", [](int b, int s, int, int) {
             draw_frame(b, s, 5);
             kit::detail::back_buffer_mut();
         }},
        // Last: the sprite's texture keeps its new pixels.
        {"the texture's pixels replaced", [](int b, int s, int pic, int) {
             // update_texture gives the sprite the picture's pixels; they stay, which is why this
             // case comes last.
             kit::update_texture(s, pic);
             draw_frame(b, s, 5);
         }},
    };
    for (const Case& c : cases) {
        // Redrawing the base frame before each case must bring the signature back to first.
        draw_frame(background, sprite, 5);
        ASSERT_EQ(kit::detail::back_buffer_signature(), first) << c.what;
        c.change(background, sprite, sprite_pic, mask);
        EXPECT_NE(kit::detail::back_buffer_signature(), first) << c.what;
    }
    kit::delete_pixel_image(sprite_pic);
    kit::delete_pixel_image(mask);
}

// A frame is recorded from its clear and drawn when its pixels are needed, with the pictures
// and the blend state it was given, even when they change or go before that; a frame the buffer
// already holds is not drawn again.
TEST_F(RenderTest, RecordedFrameDrawsWhatWasAsked) {
    // The mask's blue bytes take i modulo 256, so the masked draw at border 100, range 32 has an
    // edge inside the sprite.
    const int background = make_tex(W, H, random_pixels(static_cast<size_t>(W) * H, 21, true));
    const auto sprite_pixels = random_pixels(16 * 16, 22);
    const int sprite_pic = kit::make_pixel_image(16, 16);
    std::memcpy(kit::pixel_image_pixels(sprite_pic), sprite_pixels.data(), sprite_pixels.size() * 4);
    const int mask = kit::make_pixel_image(16, 16);
    for (int i = 0; i < 16 * 16; ++i) kit::pixel_image_pixels(mask)[i * 4] = static_cast<uint8_t>(i);
    // The frame: a clear, the background under an area, a masked and a half-alpha sprite.
    auto frame = [&](int sprite) {
        kit::clear_screen(0x102030);
        // The frame leaves blend Alpha 128 set, and the case's after step may change more; the
        // resets after it restore the state before pixels are read.
        kit::set_blend(kit::Blend::Alpha, 255);
        kit::set_draw_area(0, 0, W - 8, H);
        kit::draw(background, 0, 0, false);
        kit::reset_draw_area();
        kit::draw_masked(sprite, 2, 2, mask, 100, 32, true);
        kit::set_blend(kit::Blend::Alpha, 128);
        kit::draw(sprite, 30, 20, true);
    };
    struct Case {
        const char* what;
        void (*after)(int sprite, int sprite_pic, int mask);
    };
    const Case cases[] = {
        {"the blend state changed", [](int, int, int) {
             kit::set_blend(kit::Blend::Add, 255);
             kit::set_draw_area(0, 0, 1, 1);
             kit::set_draw_brightness(10, 20, 30);
         }},
        {"the texture replaced", [](int s, int, int) {
             const int other = kit::make_pixel_image(16, 16);
             kit::fill_pixel_image(other, 0xFFFFFFFFu);
             kit::update_texture(s, other);
             kit::delete_pixel_image(other);
         }},
        {"the texture released", [](int s, int, int) { kit::delete_texture(s); }},
        {"the mask written", [](int, int, int m) { kit::fill_pixel_image(m, 0xFFFFFFFFu); }},
        // Last: these take the mask and the background away.
        {"the mask released", [](int, int, int m) { kit::delete_pixel_image(m); }},
        {"every texture released", [](int, int, int) { kit::release_all_textures(); }},
    };
    for (const Case& c : cases) {
        // A new sprite texture for each case, since some cases delete it.
        const int sprite = kit::make_texture(sprite_pic);
        frame(sprite);
        const auto expected = screen();
        // Clearing to black gives a different screen, so the check at the end shows the second
        // frame really was drawn.
        kit::clear_screen(0x000000);
        ASSERT_NE(screen(), expected) << c.what;
        frame(sprite);
        // The change happens after the frame is recorded and before its pixels are read by
        // screen(); the result must still be the frame as it was asked.
        c.after(sprite, sprite_pic, mask);
        kit::set_blend(kit::Blend::Alpha, 255);
        kit::set_draw_brightness(255, 255, 255);
        kit::reset_draw_area();
        EXPECT_EQ(screen(), expected) << c.what;
    }
}

// Drawing the frame the buffer holds again costs nothing but its recording; a capture in the
// middle of a frame sees the draws made so far.
TEST_F(RenderTest, UnchangedFrameIsNotDrawnAgain) {
    // recorded_frames_drawn counts frames actually drawn.
    const int background = make_tex(W, H, random_pixels(static_cast<size_t>(W) * H, 23, true));
    const int sprite = make_tex(8, 8, random_pixels(64, 24));
    draw_frame(background, sprite, 5);
    const auto first = screen();
    const uint64_t drawn = kit::detail::recorded_frames_drawn();
    for (int i = 0; i < 3; ++i) {
        draw_frame(background, sprite, 5);
        EXPECT_EQ(screen(), first);
    }
    // Three identical frames added no drawn frame; the one moved by a pixel adds exactly one.
    EXPECT_EQ(kit::detail::recorded_frames_drawn(), drawn);
    draw_frame(background, sprite, 6);
    EXPECT_NE(screen(), first);
    EXPECT_EQ(kit::detail::recorded_frames_drawn(), drawn + 1);

    // Capturing mid-frame sees the clear and the sprite drawn so far; the later background draw
    // does not reach the capture, but it does end up on the screen.
    kit::clear_screen(0x00FF00);
    kit::draw(sprite, 0, 0, false);
    const int pic = kit::capture_screen(0, 0, W, H);
    kit::draw(background, 0, 0, false);
    uint32_t corner = 0, outside = 0;
    std::memcpy(&corner, kit::pixel_image_pixels(pic), 4);
    std::memcpy(&outside, kit::pixel_image_pixels(pic) + (10 * W + 10) * 4, 4);
    uint32_t sprite_corner = 0;
    std::memcpy(&sprite_corner, kit::texture_pixels(sprite), 4);
    EXPECT_EQ(corner, sprite_corner | 0xFF000000u);
    EXPECT_EQ(outside, 0xFF00FF00u);
    kit::delete_pixel_image(pic);
    EXPECT_EQ(screen(), [&] {
        std::vector<uint32_t> v(static_cast<size_t>(W) * H);
        std::memcpy(v.data(), kit::texture_pixels(background), v.size() * 4);
        return v;
    }());
}

// A clear is carried out when something needs it: by a draw that does not cover everything, by
// reading the buffer, by a capture; a full opaque picture over it leaves only that picture.
TEST_F(RenderTest, ClearIsKeptUntilNeeded) {
    // The 2 by 2 draw covers only part of the screen, so the green clear under it must be carried
    // out.
    const auto full = random_pixels(static_cast<size_t>(W) * H, 9, true);
    const int background = make_tex(W, H, full);
    const int small = make_tex(2, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    kit::set_blend(kit::Blend::Alpha, 255);
    kit::draw(background, 0, 0, false);
    kit::clear_screen(0x00FF00);
    kit::draw(small, 1, 1, false);
    EXPECT_EQ(px_at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(px_at(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(px_at(W - 1, H - 1), 0xFF00FF00u);

    // A full opaque texture over the clear leaves the texture's pixels alone.
    kit::clear_screen(0x0000FF);
    kit::draw(background, 0, 0, false);
    EXPECT_EQ(screen(), full);

    kit::clear_screen(0xFF0000);
    // A capture straight after a clear gets the clear colour.
    const int pic = kit::capture_screen(0, 0, 2, 2);
    ASSERT_GE(pic, 0);
    uint32_t captured;
    std::memcpy(&captured, kit::pixel_image_pixels(pic), 4);
    EXPECT_EQ(captured, 0xFFFF0000u);
    kit::delete_pixel_image(pic);
    // Reading a pixel after a clear gets the clear colour.
    kit::clear_screen(0x000080);
    EXPECT_EQ(px_at(W / 2, H / 2), 0xFF000080u);
}

// Pictures with a clear run inside their rows (frames, vignettes) blend exactly like any other.
TEST_F(RenderTest, ClearRunInsideRowsBlendsExactly) {
    // Columns 6 to W - 7 of every row get alpha 0, leaving six pixels with random alpha at each
    // end; each pixel must still match the reference blend.
    auto ring = random_pixels(static_cast<size_t>(W) * H, 10);
    for (int y = 0; y < H; ++y)
        for (int x = 6; x < W - 6; ++x) ring[static_cast<size_t>(y) * W + x] &= 0x00FFFFFFu;
    const int tex = make_tex(W, H, ring);
    const auto dst = random_pixels(static_cast<size_t>(W) * H, 11, true);
    for (int alpha : {255, 100}) {
        set_screen(dst);
        kit::set_blend(kit::Blend::Alpha, alpha);
        ASSERT_EQ(kit::draw(tex, 0, 0, true), 0);
        const auto out = screen();
        for (size_t i = 0; i < out.size(); ++i) {
            const int a = ref_mul(static_cast<int>(ring[i] >> 24), alpha);
            ASSERT_EQ(out[i], ref_pixel(ring[i], dst[i], a)) << "alpha " << alpha << " i " << i;
        }
    }
}
