/*
 * Checks that Shift-JIS face names open as an installed Japanese family, and that glyph rendering
 * stays inside the caller's box. Each case opens a font by its byte name, reads back the family
 * the kit chose, and closes the handle. The glyph test then checks Shift-JIS to Unicode conversion
 * and rendering on one open handle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/kit.h"

namespace {

TEST(KitFonts, WindowsFacesBecomeTheInstalledJapaneseFaceOfTheirFamily) {
    struct Case {
        const char* sjis_name;
        const char* family;
    } cases[] = {
        {"\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e", "IPAGothic"},  // ＭＳ ゴシック
        {"\x82\x6c\x82\x72 \x96\xbe\x92\xa9", "IPAMincho"},                  // ＭＳ 明朝
        {"IPAGothic", "IPAGothic"},
    };
    for (const Case& c : cases) {
        // A negative handle means the name could not be mapped to any face; the family name is
        // streamed so a failure says which case broke.
        int font = kit::open_font(c.sjis_name, 16, false);
        ASSERT_GE(font, 0) << c.family;
        EXPECT_EQ(kit::font_family_name(font), c.family);
        kit::close_font(font);
    }
    std::vector<std::string> families = kit::japanese_font_families();
    EXPECT_NE(std::find(families.begin(), families.end(), "IPAGothic"), families.end());
}

TEST(KitFonts, GlyphCoverageStaysInsideItsBox) {
    int font = kit::open_font("IPAGothic", 16, false);
    ASSERT_GE(font, 0);
    EXPECT_EQ(kit::sjis_code_to_unicode(0x82A0), 0x3042u);  // あ
    EXPECT_EQ(kit::sjis_code_to_unicode('A'), uint32_t{'A'});
    EXPECT_EQ(kit::sjis_code_to_unicode(0x818F), 0xFFE5u);  // ￥
    // This code has no Unicode mapping here, so the conversion is expected to give 0 rather than a
    // guess.
    EXPECT_EQ(kit::sjis_code_to_unicode(0xA040), 0u);
    // The 256 bytes of a 16x16 box are followed by 16 guard bytes preset to 0xEE, so any write
    // past the box shows up as a changed guard.
    std::vector<uint8_t> box(16 * 16 + 16, 0xEE);
    int advance = kit::render_glyph(font, 0x3042, box.data(), 16, 16);
    EXPECT_EQ(advance, 16);
    // Summing coverage over the box only; more than 255*20 means at least the ink of about twenty
    // fully covered pixels, so a blank render fails.
    int ink = std::accumulate(box.begin(), box.begin() + 256, 0);
    EXPECT_GT(ink, 255 * 20);
    for (size_t i = 256; i < box.size(); i++) ASSERT_EQ(box[i], 0xEE) << "written past the box";
    // A box too small for the glyph is clipped, not overrun.
    std::vector<uint8_t> small(4 * 4 + 4, 0xEE);
    kit::render_glyph(font, 0x3042, small.data(), 4, 4);
    // The 4x4 box is 16 bytes, and everything from byte 16 on is guard.
    for (size_t i = 16; i < small.size(); i++) ASSERT_EQ(small[i], 0xEE);
    // A handle of -1 is refused with -1 instead of an advance.
    EXPECT_EQ(kit::render_glyph(-1, 'A', box.data(), 16, 16), -1);
    kit::close_font(font);
}

}  // namespace
