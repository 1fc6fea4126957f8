// The font atlas: cell numbering, the spread filter, real glyph cells, the "_FONTSET.VLA" cache,
// sized glyphs with their replacements, stamping text into pictures and the speaker's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/init_settings.h"
#include "present/text.h"
#include "present/text_font.h"
#include "resources/file.h"
#include "resources/resources_test_util.h"

namespace vela::test {
namespace {

class TextFontTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        g_def.font_family = 1;
        g_def.font_size = 8;   // small cells keep every build of these tests quick
    }
    void TearDown() override {
        reset_font_atlas();
        TitleTest::TearDown();
    }

    // A made-up atlas of 3 x 2 cells: 'A' and ア have luminance 0x80 and alpha 0x40 in their
    // first column only, so every stamped one marks exactly its x; the hiragana fill their cells.
    static void small_atlas() {
        g_font.cw = 3;
        g_font.ch = 2;
        g_font.data.assign(kFontsetHeaderSize + 12 * kAtlasCells, 0);
        auto cell = [](uint32_t code) {
            return g_font.data.data() + kFontsetHeaderSize + 12 * atlas_cell_index(code);
        };
        for (uint32_t code : {uint32_t{'A'}, uint32_t{0x8341}}) {
            uint8_t* c = cell(code);
            c[0] = c[3] = 0x80;       // luminance, rows 0 and 1
            c[6] = c[9] = 0x40;       // alpha
        }
        for (uint32_t code = kSharedHiraganaFirst; code <= kSharedHiraganaLast; code++) {
            uint8_t* c = cell(code);
            for (int i = 0; i < 12; i++) c[i] = static_cast<uint8_t>(i < 6 ? 0x90 : 0xA0);
        }
        g_font.ready = true;
    }
    static std::array<uint8_t, 4> px(int image, int x, int y) {
        int w = 0, h = 0;
        EXPECT_TRUE(kit::pixel_image_size(image, &w, &h));
        const uint8_t* p = kit::pixel_image_pixels(image) + (static_cast<size_t>(y) * w + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // The x of every column of row 0 that holds ink.
    static std::vector<int> marks(int image) {
        int w = 0, h = 0;
        kit::pixel_image_size(image, &w, &h);
        std::vector<int> out;
        for (int x = 0; x < w; x++)
            if (px(image, x, 0)[3] != 0) out.push_back(x);
        return out;
    }
    static std::vector<uint8_t> file_bytes() {
        std::vector<uint8_t> bytes;
        kit::read_file(kFontsetFile, &bytes);
        return bytes;
    }
    static std::string sjis(const char* utf8) { return kit::utf8_to_sjis(utf8); }
};

TEST_F(TextFontTest, CellIndexOfEveryCodeAndNoneForInvalidCodes) {
    struct Case {
        uint32_t code;
        int cell;
    } cases[] = {
        {32, 0}, {'A', 33}, {127, 95}, {223, 191}, {31, -1}, {224, -1}, {0, -1},
        {0x8140, 192}, {0x817F, 255}, {0x81FC, 380}, {0x8240, 381}, {0x9FFC, 6050},
        {0xE040, 6051}, {0xEFFC, 9074},
        {0x813F, -1}, {0x81FD, -1}, {0x8100, -1}, {0x9FFD, -1}, {0xA040, -1}, {0xDFFC, -1},
        {0xE03F, -1}, {0xF040, -1}, {0xFFFF, -1}, {0x10000, -1}, {0x818140, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(atlas_cell_index(c.code), c.cell) << std::hex << c.code;
    // Every valid code has a cell of its own inside the atlas.
    std::set<int> seen;
    for (uint32_t code = 0; code < 0x10000; code++) {
        const int cell = atlas_cell_index(code);
        if (cell < 0) continue;
        ASSERT_LT(cell, kAtlasCells);
        ASSERT_TRUE(seen.insert(cell).second) << std::hex << code;
    }
    EXPECT_EQ(seen.size(), 192u + 47u * 189u);
    EXPECT_EQ(atlas_cell(0x82A0), nullptr) << "no atlas yet";
}

TEST_F(TextFontTest, SpreadFilterWeighsCornersHalfAndKeepsTheBorder) {
    const std::vector<uint8_t> src = {0, 0,   0,   0,  //
                                      0, 255, 0,   0,  //
                                      0, 0,   100, 0,  //
                                      0, 0,   0,   0};
    std::vector<uint8_t> dst(16, 7);
    spread_filter(src.data(), dst.data(), 4, 4, 512);
    // (1,1): 2 x 255 + 100 / 2 = 560 -> 560 x 512 >> 11; (2,1) and (1,2): 255 + 100;
    // (2,2): 255 / 2 + 2 x 100.
    const std::vector<uint8_t> want = {7, 7,   7,  7,  //
                                       7, 140, 88, 7,  //
                                       7, 88,  81, 7,  //
                                       7, 7,   7,  7};
    EXPECT_EQ(dst, want);
    // Full planes saturate at 255; a lone centre with 384 gives 510 x 384 >> 11.
    std::vector<uint8_t> full(9, 255), one(9, 0), out(9, 0);
    spread_filter(full.data(), out.data(), 3, 3, 384);
    EXPECT_EQ(out[4], 255);
    one[4] = 255;
    spread_filter(one.data(), out.data(), 3, 3, 384);
    EXPECT_EQ(out[4], 95);
}

TEST_F(TextFontTest, BuiltCellsHoldGlyphsWithAWiderSoftAlpha) {
    load_font_atlas();
    ASSERT_TRUE(g_font.ready);
    EXPECT_TRUE(g_font.built);
    EXPECT_EQ(g_font.cw, 20);
    EXPECT_EQ(g_font.ch, 30);
    const int plane = 20 * 30;
    const uint8_t* a = atlas_cell(0x82A0);   // あ
    ASSERT_NE(a, nullptr);
    int ink = 0, soft = 0, top = 30;
    for (int i = 0; i < plane; i++) {
        const bool inner = i % 20 != 0 && i % 20 != 19 && i / 20 != 0 && i / 20 != 29;
        if (a[i] != 0) {
            ink++;
            top = std::min(top, i / 20);
            if (inner) {
                ASSERT_NE(a[plane + i], 0) << "ink without alpha at " << i;
            }
            ASSERT_TRUE(a[i] == 255 || (a[i] % 4 == 0 && a[i] <= 252)) << "65 levels x 4";
        }
        if (a[plane + i] != 0) soft++;
    }
    EXPECT_GT(ink, 15);
    EXPECT_GT(soft, ink + 20) << "the alpha spreads beyond the strokes";
    EXPECT_GE(top, 4) << "glyphs sit below the six rows of headroom, less the face's own gap";
    for (int x = 0; x < 20; x++) {
        EXPECT_EQ(a[plane + x], 0);
        EXPECT_EQ(a[plane + 29 * 20 + x], 0);
    }
    // Cells the atlas leaves empty, and codes without a cell.
    for (uint32_t code : {0x20u, 0x7Fu, 0xA0u, 0x817Fu, 0x8140u}) {
        const uint8_t* c = atlas_cell(code);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::count(c, c + 2 * plane, 0), 2 * plane) << std::hex << code;
    }
    EXPECT_EQ(atlas_cell(0xA040), nullptr);
    // The font values were stored along with the build.
    EXPECT_EQ(read_setting_text(per_game_location(), "FONT_NAME", ""), sjis("ＭＳ ゴシック"));
    EXPECT_EQ(read_setting_number(per_game_location(), "FONT_ADJ", -1), 0);
}

TEST_F(TextFontTest, FontsetIsReadBackWhenItMatchesAndRebuiltOtherwise) {
    load_font_atlas();
    const std::vector<uint8_t> first = file_bytes();
    ASSERT_EQ(first.size(), kFontsetHeaderSize + 2u * 20 * 30 * kAtlasCells);
    EXPECT_EQ(first[0], 20);
    EXPECT_EQ(first[1], 30);
    const std::string face = sjis("ＭＳ ゴシック");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&first[2])), face);
    EXPECT_EQ(first, g_font.data);

    // Matching: read, not rendered.
    reset_font_atlas();
    load_font_atlas();
    EXPECT_TRUE(g_font.ready);
    EXPECT_FALSE(g_font.built);
    EXPECT_EQ(g_font.data, first);

    // Another size or face, or a file cut short or garbled: rendered again and rewritten.
    struct Case {
        const char* what;
        std::function<void()> change;
        int cw;
    } cases[] = {
        {"FONT_ADJ", [] { g_settings.font_adj = 2; }, 22},
        {"face", [] { g_settings.font_name = "IPAGothic"; }, 20},
        {"one byte short", [&] { put(kFontsetFile, {first.begin(), first.end() - 1}); }, 20},
        {"shorter than a header", [&] { put(kFontsetFile, std::vector<uint8_t>(100, 0xE5)); }, 20},
    };
    for (const Case& c : cases) {
        reset_font_atlas();
        reset_settings_store();
        put(kFontsetFile, first);
        c.change();
        load_font_atlas();
        EXPECT_TRUE(g_font.built) << c.what;
        EXPECT_EQ(g_font.cw, c.cw) << c.what;
        const std::vector<uint8_t> now = file_bytes();
        EXPECT_EQ(now, g_font.data) << c.what;
        EXPECT_EQ(now[0], c.cw) << c.what;
        EXPECT_EQ(read_setting_number(per_game_location(), "FONT_ADJ", -1), g_settings.font_adj);
    }
}

TEST_F(TextFontTest, AFailedWriteLeavesNoCacheBehind) {
    put(kFontsetFile, std::vector<uint8_t>(300, 1));   // stale: rebuilt, and its write fails
    // The kit writes through "<name>.tmp-<pid>": a full device there makes the write fail.
    const std::filesystem::path tmp =
        at(std::string(kFontsetFile) + ".tmp-" + std::to_string(::getpid()));
    std::filesystem::create_symlink("/dev/full", tmp);
    load_font_atlas();
    EXPECT_TRUE(g_font.ready) << "the atlas is still usable";
    EXPECT_FALSE(std::filesystem::exists(at(kFontsetFile)));
    EXPECT_FALSE(std::filesystem::is_symlink(tmp));
}

TEST_F(TextFontTest, SizedGlyphsAndTheirReplacements) {
    // An ordinary glyph: (size + 12) x (size + 20) with ink and a wider alpha.
    const int size = 20, w = size + 12, h = size + 20;
    const int a = make_glyph_picture(0x82A0, size);
    ASSERT_GE(a, 0);
    int pw = 0, ph = 0;
    ASSERT_TRUE(kit::pixel_image_size(a, &pw, &ph));
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    int ink = 0, soft = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const auto p = px(a, x, y);
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
            ink += p[0] != 0;
            soft += p[3] != 0;
        }
    EXPECT_GT(ink, 30);
    EXPECT_GT(soft, ink);
    kit::delete_pixel_image(a);
    EXPECT_EQ(make_glyph_picture(31, size), -1);
    EXPECT_EQ(make_glyph_picture(0xA040, size), -1);
    EXPECT_EQ(make_glyph_picture(0x82A0, 0), -1) << "no atlas yet";

    // With the heart mark and no heart picture, ◆ becomes a drawn heart: wide at the top, a
    // point at the bottom, mirrored left and right.
    const int diamond = make_glyph_picture(kHeartCode, size);
    g_def.use_heart_mark = 1;
    const int heart = make_glyph_picture(kHeartCode, size);
    ASSERT_GE(heart, 0);
    int differ = 0, first_row = -1, last_row = -1, widest = 0, widest_row = 0;
    for (int y = 0; y < h; y++) {
        int width = 0;
        for (int x = 0; x < w; x++) {
            differ += px(heart, x, y) != px(diamond, x, y);
            width += px(heart, x, y)[0] != 0;
            if (x < size) {
                EXPECT_EQ(px(heart, x, y)[0], px(heart, size - 1 - x, y)[0]) << x << "," << y;
            }
        }
        if (width == 0) continue;
        if (first_row < 0) first_row = y;
        last_row = y;
        if (width > widest) widest = width, widest_row = y;
    }
    EXPECT_GT(differ, 20);
    EXPECT_GT(last_row - first_row, size / 2);
    EXPECT_LT(widest_row - first_row, (last_row - first_row) / 2) << "widest in the upper half";
    kit::delete_pixel_image(diamond);
    kit::delete_pixel_image(heart);

    // A heart picture and an extra character's picture take the place of the glyphs.
    auto white = [&](const std::string& utf8_name, int pw2, int ph2) {
        std::vector<uint8_t> bgra(static_cast<size_t>(pw2) * ph2 * 4, 255);
        std::filesystem::create_directories(at("vl_pg"));
        std::string error;
        ASSERT_TRUE(kit::write_png_file(at("vl_pg/" + utf8_name + ".png").string(), bgra.data(),
                                        pw2, ph2, &error));
    };
    put("vl_scr.vla", engine_archive("VLN0", {}, 12));
    white("HEART_BMP", 7, 5);
    white("亜", 3, 3);   // 0x889F
    ASSERT_FALSE(open_archives());
    g_font.extra_characters = {0x889F};
    const int pictured = make_glyph_picture(kHeartCode, size);
    EXPECT_EQ(px(pictured, 0, 0)[0], 255);
    EXPECT_EQ(px(pictured, w - 1, h - 1)[0], 255);
    const int extra = make_glyph_picture(0x889F, size);
    EXPECT_EQ(px(extra, 3, 10)[0], 0);
    EXPECT_EQ(px(extra, 4, 4)[0], 255);
    EXPECT_EQ(px(extra, w - 5, h - 7)[0], 255);
    EXPECT_EQ(px(extra, w - 4, h - 7)[0], 0);
    EXPECT_EQ(px(extra, 10, h - 6)[0], 0);
    EXPECT_EQ(px(extra, 10, 3)[0], 0);
    kit::delete_pixel_image(pictured);
    kit::delete_pixel_image(extra);
}

TEST_F(TextFontTest, GlyphPicturesAndSharedHiraganaComeFromTheAtlas) {
    small_atlas();
    const int a = make_glyph_picture('A', 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(px(a, 0, 1), (std::array<uint8_t, 4>{0x80, 0x80, 0x80, 0x40}));
    EXPECT_EQ(px(a, 1, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    kit::delete_pixel_image(a);
    EXPECT_EQ(make_glyph_picture(10, 0), -1);

    const int before = kit::live_textures();
    make_shared_hiragana();
    make_shared_hiragana();   // again after a texture rebuild: the old ones are released
    EXPECT_EQ(kit::live_textures(), before + kSharedHiraganaCount);
    const int t = shared_hiragana_texture(0x82F1);
    ASSERT_GE(t, 0);
    const uint8_t* tp = kit::texture_pixels(t);
    EXPECT_EQ(tp[0], 0x90);
    EXPECT_EQ(tp[3], 0xA0);
    EXPECT_GE(shared_hiragana_texture(0x829F), 0);
    EXPECT_EQ(shared_hiragana_texture(0x829E), -1);
    EXPECT_EQ(shared_hiragana_texture(0x82F2), -1);
}

TEST_F(TextFontTest, StampingOrsIntoThePictureAndStopsAtItsEdges) {
    small_atlas();
    const int image = kit::make_pixel_image(10, 3);
    kit::fill_pixel_image(image, 0x01010101);
    stamp_glyph('A', 0x00FF0F, 0, 0, image);   // R masked away, G kept, B low nibble
    EXPECT_EQ(px(image, 0, 0), (std::array<uint8_t, 4>{0x01, 0x81, 0x01, 0x41}));
    stamp_glyph('A', 0xFFFFFF, 9, 2, image);    // clipped at the bottom and right
    stamp_glyph('A', 0xFFFFFF, -1, -1, image);  // and at the top and left
    EXPECT_EQ(px(image, 9, 2)[3], 0x41);

    // stamp_text: pitch 4 advances 2 a byte; the sixth character would pass the right edge.
    kit::fill_pixel_image(image, 0);
    stamp_text("AA\x01" "AAAA", 0, 0, image, 4);
    EXPECT_EQ(marks(image), (std::vector<int>{0, 2, 4, 6, 8}));
    kit::fill_pixel_image(image, 0);
    stamp_text("AAA" "\x83\x41", 1, 0, image, 4);   // ア needs 4 pixels from x 7
    EXPECT_EQ(marks(image), (std::vector<int>{1, 3, 5}));
    kit::delete_pixel_image(image);
}

TEST_F(TextFontTest, CentredTextSkipsTagsTakesTheirColourAndDropsWhatIsTooWide) {
    small_atlas();
    const int image = kit::make_pixel_image(20, 2);
    struct Case {
        const char* text;
        std::vector<int> marks;
        uint8_t b, g, r;   // of the first mark
    } cases[] = {
        {"AB", {8}, 0x80, 0x80, 0x80},                 // B has no ink; two bytes start at 8
        {"[C F08]A", {9}, 0x80, 0x00, 0x80},           // F0, 00, 80 masked with 0x80
        {"[cxF0z]A", {9}, 0xFF & 0x80, 0x00, 0x80},    // z is not hexadecimal: 255
        {"[SE x]A[C 000", {9}, 0x80, 0x80, 0x80},      // an unknown tag, an open tag at the end
        {"\x83\x41" "AAA" "\x83\x41", {3, 7, 9, 11, 13}, 0x80, 0x80, 0x80},
        {"AAAAAAAAAAA", {}, 0, 0, 0},                  // 22 pixels: nothing at all
    };
    for (const Case& c : cases) {
        kit::fill_pixel_image(image, 0);
        stamp_text_centred(c.text, 0, 4, image, 0xFFFFFF);
        EXPECT_EQ(marks(image), c.marks) << c.text;
        if (c.marks.empty()) continue;
        const auto p = px(image, c.marks[0], 0);
        EXPECT_EQ(p[0], c.b) << c.text;
        EXPECT_EQ(p[1], c.g) << c.text;
        EXPECT_EQ(p[2], c.r) << c.text;
    }
    kit::delete_pixel_image(image);
}

TEST_F(TextFontTest, SizedStampingSkipsFullWidthSpaces) {
    const int image = kit::make_pixel_image(60, 40);
    kit::fill_pixel_image(image, 0);
    stamp_text_sized("\x81\x40" "\x82\xa0", 0, 0, image, 0xFFFFFF, 20, 20);
    int first = 60;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 60; x++)
            if (px(image, x, y)[0] != 0) first = std::min(first, x);
    EXPECT_GE(first, 20) << "the space drew nothing and took two columns";
    EXPECT_LT(first, 30);
    kit::delete_pixel_image(image);
}

TEST_F(TextFontTest, SpeakerNameIsStampedIntoTheNameBoxAndDrawnInItsColour) {
    small_atlas();
    g_def.name_box_width = 40;
    g_def.name_box_height = 2;
    g_def.normal.cell_width = 8;
    show_speaker_name("AA", 0xFF0000);
    EXPECT_TRUE(speaker_name_shown());
    EXPECT_EQ(marks(g_font.name_image), (std::vector<int>{0, 4}));
    g_def.name_box_centred = 1;
    show_speaker_name("AAAA", 0xFF0000);   // 40 / 2 - 8 x 4 / 4 - 8 / 2
    EXPECT_EQ(marks(g_font.name_image), (std::vector<int>{8, 12, 16, 20}));

    kit::clear_screen(0);
    kit::set_blend(kit::Blend::Alpha, 255);
    draw_speaker_name(100, 50, 255);
    const uint8_t* bb = kit::back_buffer() + (50 * 800 + 108) * 4;
    EXPECT_EQ(bb[0], 0);
    EXPECT_EQ(bb[1], 0);
    EXPECT_GT(bb[2], 0) << "drawn with the colour's brightness";

    const int textures = kit::live_textures();
    show_speaker_name("", 0);
    EXPECT_FALSE(speaker_name_shown());
    show_speaker_name("A", 0xFFFFFF);
    EXPECT_EQ(kit::live_textures(), textures) << "the name texture is remade, not added";
}

}  // namespace
}  // namespace vela::test
