// Message layout and typing: line breaking and indentation, timing of the glyph entries, the
// inline tags, the overflow layout and the drawing of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "present/text.h"
#include "present/text_font.h"
#include "script/script.h"
#include "support/engine_fixture.h"

namespace vela::test {
namespace {

std::string sj(const std::string& utf8) { return kit::utf8_to_sjis(utf8); }
std::string repeat(const std::string& utf8, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += utf8;
    return sj(s);
}

class TextLayoutTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_font.size = 24;
        g_font.cw = 36;
        g_font.ch = 46;
        S(184) = S(185) = S(186) = S(187) = 0;
        S(190) = 20;
        S(191) = 4;
        S(192) = 24;
        S(193) = 32;
        S(14) = 1;
        g_text.typing_speed = 255;
        g_def.indent_wrapped_lines = 0;
        g_def.auto_line_break = 0;
    }
    void TearDown() override {
        clear_page();
        reset_font_atlas();
        EngineTest::TearDown();
    }

    // Every cell solid white: size-0 glyphs draw as filled cw x ch boxes.
    static void solid_atlas(int size) {
        g_font.size = size;
        g_font.cw = size + 12;
        g_font.ch = size + 22;
        g_font.data.assign(kFontsetHeaderSize + static_cast<size_t>(kAtlasCells) * 2 *
                               static_cast<size_t>(g_font.cw) * static_cast<size_t>(g_font.ch), 255);
        g_font.ready = true;
    }
    static std::vector<const GlyphEntry*> glyphs() {
        std::vector<const GlyphEntry*> out;
        for (int i = 0; i < g_page.count; ++i)
            if (g_page.entries[static_cast<size_t>(i)].kind != GLYPH_COMMAND)
                out.push_back(&g_page.entries[static_cast<size_t>(i)]);
        return out;
    }
    static void frame() {
        kit::clear_screen(0);
        draw_message_text(255);
    }
    static uint32_t px(int x, int y) {
        const uint8_t* p = kit::back_buffer() + (y * 800 + x) * 4;
        return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    struct Box {
        int x1 = 800, y1 = 600, x2 = 0, y2 = 0;
        bool operator==(const Box&) const = default;
    };
    // The rectangle of everything drawn.
    static Box drawn() {
        Box b;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (px(x, y) != 0) {
                    b.x1 = std::min(b.x1, x);
                    b.y1 = std::min(b.y1, y);
                    b.x2 = std::max(b.x2, x + 1);
                    b.y2 = std::max(b.y2, y + 1);
                }
        return b;
    }
};

TEST_F(TextLayoutTest, LineEndRulesAndIndentation) {
    // Full-width characters of 24 pixels: column c (half-width units) is at x = 12 c.
    struct Case {
        const char* text;
        bool indent;
        int glyph;      // which glyph to look at
        int line;       // its line (from 1) and x
        int x;
    } cases[] = {
        // 「 + 19 characters + 。 ending the text: the 。 hangs in the extra cell of line 1.
        {"「一二三四五六七八九十一二三四五六七八九。", true, 20, 1, 480},
        // The same 。 followed by another character may not start line 2 on its own: the
        // character before it goes down with it (to column 2, indented).
        {"「一二三四五六七八九十一二三四五六七八九。十", true, 19, 2, 24},
        {"「一二三四五六七八九十一二三四五六七八九。十", true, 20, 2, 48},
        // 「 at the start of a line stays at column 0; other first characters go to column 2.
        {"「あ」", true, 0, 1, 0},
        {"あ", true, 0, 1, 24},
        {"（あ）", true, 0, 1, 0},
        // Without indentation everything starts at column 0; a wrapped line too.
        {"あ", false, 0, 1, 0},
        {"一二三四五六七八九十一二三四五六七八九十一", false, 20, 2, 0},
        // With it, a wrapped line is indented.
        {"「一二三四五六七八九十一二三四五六七八九十一", true, 20, 2, 24},
        // Half-width characters advance one column.
        {"ab", false, 1, 1, 12},
    };
    for (const Case& c : cases) {
        g_def.indent_wrapped_lines = c.indent ? 1 : 0;
        show_message_text(sj(c.text), 0xFFFFFFFF);
        const auto g = glyphs();
        ASSERT_GT(g.size(), static_cast<size_t>(c.glyph)) << c.text;
        EXPECT_EQ(g[static_cast<size_t>(c.glyph)]->line, c.line) << c.text;
        EXPECT_EQ(g[static_cast<size_t>(c.glyph)]->x, c.x) << c.text;
        EXPECT_EQ(g[static_cast<size_t>(c.glyph)]->y, (c.line - 1) * 32 + 12) << c.text;
        clear_page();
    }
}

TEST_F(TextLayoutTest, AutomaticLineBreakingMovesBackBeforeNoBreakCharacters) {
    struct Case {
        const char* text;
        int columns;
        bool indent;
        const char* broken;
    } cases[] = {
        {"あいうえおか", 5, false, "あいうえお\\nか"},
        // 。 may not start a line: the break goes before お.
        {"あいうえお。", 5, false, "あいうえ\\nお。"},
        {"あいうえっ。", 5, false, "あいう\\nえっ。"},
        // Tags count nothing; the indent counts from the start.
        {"[C f00]あい[W 10]うえおか", 5, false, "[C f00]あい[W 10]うえお\\nか"},
        {"あいうえか", 5, true, "あいうえ\\nか"},
        // Line breaks in the text restart the count.
        {"あいう\\nあいうえお", 5, false, "あいう\\nあいうえお"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::sjis_to_utf8(break_lines(sj(c.text), c.columns, c.indent)), c.broken)
            << c.text;

    g_def.auto_line_break = 1;
    S(190) = 5;
    show_message_text(sj("あいうえお。"), 0xFFFFFFFF);
    const auto g = glyphs();
    ASSERT_EQ(g.size(), 6u);
    EXPECT_EQ(g[3]->line, 1);
    EXPECT_EQ(g[4]->line, 2);
    EXPECT_EQ(g[4]->x, 0);
    EXPECT_EQ(g[5]->x, 24);
}

TEST_F(TextLayoutTest, EntryTimingAndFadeSpeed) {
    // Speed 0: each character starts 87 counter units after the one before and fades at 8.
    g_text.typing_speed = 0;
    show_message_text(repeat("あ", 30), 0xFFFFFFFF);
    auto g = glyphs();
    ASSERT_EQ(g.size(), 30u);
    EXPECT_EQ(g[0]->counter, 255 + 87);
    for (size_t i = 1; i < g.size(); ++i) {
        EXPECT_EQ(g[i]->counter - g[i - 1]->counter, 87);
        EXPECT_EQ(g[i]->step, 8);
    }
    EXPECT_TRUE(g_text.text_typing);
    frame();
    EXPECT_EQ(g[0]->counter, 255 + 87 - 8);
    EXPECT_EQ(g[29]->counter, 255 + 30 * 87 - 8);
    // A text speed of 100: step 33, 53 units apart.
    clear_page();
    g_text.typing_speed = 100;
    show_message_text(repeat("あ", 2), 0xFFFFFFFF);
    g = glyphs();
    EXPECT_EQ(g[0]->step, 33);
    EXPECT_EQ(g[1]->counter - g[0]->counter, 53);
    // Typing runs to the end; a next line on the shown page starts anew after the start delay.
    for (int i = 0; i < 100 && g_text.text_typing; ++i) frame();
    EXPECT_FALSE(g_text.text_typing);
    show_message_text(sj("い"), 0xFFFFFFFF);
    EXPECT_EQ(glyphs()[2]->counter, 255 + 53);

    // Speed 255 (and skip mode) show the whole page in the first frame.
    for (bool skip : {false, true}) {
        clear_page();
        g_text.typing_speed = skip ? 0 : 255;
        g_text.skip_mode = skip;
        show_message_text(repeat("あ", 30), 0xFFFFFFFF);
        frame();
        EXPECT_FALSE(g_text.text_typing) << skip;
        for (const GlyphEntry* e : glyphs()) EXPECT_EQ(e->counter, 0) << skip;
    }
}

TEST_F(TextLayoutTest, SizeModesRubyAndClickWaitPosition) {
    struct Case {
        const char* text;
        int size, y, next_x;
    } cases[] = {
        {"[F 0]漢漢", 0, 12, 24},
        {"[F 1]漢漢", 40, 12 - 16, 36},
        {"[F 2]漢漢", 48, 12 - 36, 48},
        {"[F 3]漢漢", 72, 12 - 60, 72},
    };
    for (const Case& c : cases) {
        show_message_text(sj(c.text), 0xFFFFFFFF);
        const auto g = glyphs();
        ASSERT_EQ(g.size(), 2u) << c.text;
        EXPECT_EQ(g[0]->size, c.size) << c.text;
        EXPECT_EQ(g[0]->y, c.y) << c.text;
        EXPECT_EQ(g[1]->x, c.next_x) << c.text;
        clear_page();
    }

    // Ruby over an indented line: 8-pixel glyphs 5 pixels per byte from column 2, 7 pixels up.
    g_def.indent_wrapped_lines = 1;
    show_message_text(sj("[~かんじ]漢字"), 0xFFFFFFFF);
    auto g = glyphs();
    ASSERT_EQ(g.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g[static_cast<size_t>(i)]->x, 24 + 10 * i);
        EXPECT_EQ(g[static_cast<size_t>(i)]->y, 5);
        EXPECT_EQ(g[static_cast<size_t>(i)]->size, 8);
    }
    EXPECT_EQ(g[3]->x, 24);
    // The click-wait mark goes below the text: two texts, two lines.
    show_message_text(sj("次"), 0xFFFFFFFF);
    EXPECT_EQ(S(182), 0);
    EXPECT_EQ(S(183), 2 * 32 + 12);
    EXPECT_EQ(glyphs()[5]->y, 32 + 12);
}

TEST_F(TextLayoutTest, ColourTagAndOverflowLayoutAsDrawn) {
    solid_atlas(8);   // cells of 20 x 30
    S(184) = 100;
    S(185) = 200;
    S(186) = 10;
    S(187) = 20;
    show_message_text(sj("あ[C f80]い"), 0xFFFFFFFF);
    frame();
    const auto g = glyphs();
    EXPECT_EQ(g[0]->colour, 0xFFFFFFu);
    EXPECT_EQ(g[1]->colour, 0xF08000u);
    const uint32_t first = px(110 + 5, 220 + 12 + 5);
    const uint32_t second = px(110 + 24 + 5, 220 + 12 + 5);
    EXPECT_EQ(first, 0xFFFFFFu);
    EXPECT_NEAR(static_cast<int>(second >> 16), 0xF0, 1);
    EXPECT_NEAR(static_cast<int>(second >> 8 & 0xFF), 0x80, 1);
    EXPECT_EQ(second & 0xFF, 0u);
    EXPECT_EQ(drawn(), (Box{110, 232, 110 + 24 + 20, 232 + 30}));

    // Five texts on a page of four lines: every line drawn closer, from 4 below the top.
    clear_page();
    for (int i = 0; i < 5; ++i) show_message_text(sj("あ"), 0xFFFFFFFF);
    EXPECT_TRUE(g_page.overflow);
    frame();
    EXPECT_EQ(drawn(), (Box{110, 224, 130, 224 + 4 * 24 + 30}));
    EXPECT_NE(px(115, 224 + 4 * 24), 0u);
}

TEST_F(TextLayoutTest, AppearanceEffectRectangles) {
    solid_atlas(8);   // cells of 20 x 30
    S(184) = 100;
    S(185) = 100;
    struct Case {
        int effect;
        Box box;
    } cases[] = {
        {0, {100, 112, 120, 142}},
        {1, {100, 112 + 18, 120, 142}},          // 12 top rows, 18 lower
        {2, {100, 112, 108, 142}},               // columns 12.. at the left edge
        {3, {106, 121, 114, 133}},               // 2 x 4 by 2 x 6 about the centre
        {4, {94, 103, 126, 151}},                // 408 / 255 of the size
        {6, {82, 85, 138, 169}},                 // 714 / 255 of the size
    };
    for (const Case& c : cases) {
        S(23) = c.effect;
        show_message_text(sj("漢"), 0xFFFFFFFF);
        GlyphEntry& e = g_page.entries[0];
        g_page.fade_speed = 1;
        e.counter = 154;   // g = 153 in the frame
        frame();
        EXPECT_EQ(drawn(), c.box) << c.effect;
        clear_page();
    }
    // The E tag overrides the default effect.
    S(23) = 0;
    show_message_text(sj("[E 2]漢"), 0xFFFFFFFF);
    g_page.fade_speed = 1;
    g_page.entries[0].counter = 154;
    frame();
    EXPECT_EQ(drawn(), (Box{100, 112, 108, 142}));
}

TEST_F(TextLayoutTest, SoundWaits) {
    static bool voice = false, se = false;
    struct Case {
        const char* tag;
        bool voice, se, waits;
    } cases[] = {
        {"[U CV]", true, false, true},  {"[U CV]", false, true, false},
        {"[U SE]", false, true, true},  {"[U SE]", true, false, false},
        {"[U]", true, false, true},     {"[U]", false, true, true},
        {"[U]", false, false, false},
    };
    for (const Case& c : cases) {
        g_page.voice_probe = [] { return voice; };
        g_page.se_probe = [] { return se; };
        voice = c.voice;
        se = c.se;
        show_message_text(sj(std::string(c.tag) + "あ"), 0xFFFFFFFF);
        frame();
        EXPECT_EQ(g_text.text_typing, c.waits) << c.tag << c.voice << c.se;
        voice = se = false;
        frame();
        EXPECT_FALSE(g_text.text_typing) << c.tag;
        clear_page();
    }
    // After a voice of a CV tag, U waits a second (16 a frame) and no more, whether or not the
    // voice still plays.
    g_page.voice_probe = [] { return voice; };
    g_page.se_probe = [] { return se; };
    for (bool playing : {false, true}) {
        clear_page();
        voice = playing;
        show_message_text(sj("[CV V001][U]あ"), 0xFFFFFFFF);
        EXPECT_EQ(g_page.voices, std::vector<std::string>{"V001"});
        int frames = 0;
        for (; frames < 200 && g_text.text_typing; ++frames) frame();
        EXPECT_EQ(frames, 1 + 1000 / 16 + 1) << playing;
    }
    voice = false;
}

TEST_F(TextLayoutTest, CommandTags) {
    // W delays the typing by n ms at 16 a frame; a quarter while fast-forward is held.
    for (bool held : {false, true}) {
        g_input.ctrl_down = held;
        show_message_text(sj("あ[W 100]い"), 0xFFFFFFFF);
        g_input.ctrl_down = false;
        int frames = 0;
        for (; frames < 20 && g_text.text_typing; ++frames) frame();
        EXPECT_EQ(frames, held ? 2 : 7);
        clear_page();
    }

    // P: the text after it starts over at the top; the earlier text is no longer drawn and the
    // speaker name is hidden.
    solid_atlas(8);
    show_speaker_name(sj("ユキ"), 0xFFFFFFFF);
    show_message_text(sj("あい[P]う"), 0xFFFFFFFF);
    auto g = glyphs();
    EXPECT_EQ(g[2]->x, g[0]->x);
    EXPECT_EQ(g[2]->y, g[0]->y);
    frame();
    frame();
    EXPECT_EQ(g_page.first, 2);
    EXPECT_FALSE(speaker_name_shown());
    EXPECT_EQ(drawn(), (Box{0, 12, 20, 42}));
    clear_page();

    // = waits for a click within the text; the click only lets the typing go on.
    g_text.typing_speed = 0;
    show_message_text(sj("あ[=]い"), 0xFFFFFFFF);
    finish_typing();
    frame();
    EXPECT_EQ(g_text.click_latch, 1);
    EXPECT_TRUE(g_text.text_typing);
    g_text.click_latch = 2;   // the click
    show_all_text();
    frame();
    EXPECT_EQ(g_text.click_latch, 0);
    EXPECT_GT(glyphs()[1]->counter, 0);   // still to be typed
    clear_page();

    // A click while typing shows the text at once, cuts the delays, and the commands still run.
    show_message_text(sj("あ[W 5000]い[BG RED][NAME ハル]う"), 0xFFFFFFFF);
    finish_typing();
    frame();
    EXPECT_FALSE(g_text.text_typing);
    EXPECT_EQ(g_graph.background.name, "RED");
    EXPECT_EQ(g_script.speaker_name, sj("ハル"));
    for (const GlyphEntry* e : glyphs()) EXPECT_EQ(e->counter, 0);

    // While skipping, every command runs in the first frame (the page ends in the next one).
    clear_page();
    g_text.skip_mode = true;
    show_message_text(sj("あ[W 1000][U][=]い[BG BLUE]"), 0xFFFFFFFF);
    frame();
    EXPECT_FALSE(g_text.text_typing);
    EXPECT_EQ(g_graph.background.name, "BLUE");
}

TEST_F(TextLayoutTest, PageOperations) {
    solid_atlas(24);
    // A page laid out again is shown at once from its last P; its commands do not run again.
    relayout_message({sj("[NAME ミオ]あ[W 500]い"), sj("う[P]え")}, 0xFFFFFFFF);
    EXPECT_FALSE(g_text.text_typing);
    EXPECT_EQ(g_page.lines.size(), 2u);
    EXPECT_EQ(g_page.first, 5);
    for (int i = 0; i < g_page.count; ++i)
        EXPECT_EQ(g_page.entries[static_cast<size_t>(i)].counter, 0) << i;
    frame();
    EXPECT_TRUE(g_script.speaker_name.empty());

    // clear_page releases every picture of the page.
    const int textures = kit::live_textures(), images = kit::live_pixel_images();
    clear_page();
    EXPECT_EQ(g_page.count, 0);
    EXPECT_TRUE(g_page.lines.empty());
    EXPECT_LT(kit::live_textures(), textures);
    EXPECT_LT(kit::live_pixel_images(), images);

    // A speaker name stays over one page end, then goes.
    show_speaker_name(sj("ユキ"), 0xFFFFFFFF);
    clear_page();
    EXPECT_TRUE(speaker_name_shown());
    clear_page();
    EXPECT_FALSE(speaker_name_shown());

    // The auto-advance countdown from the text length; with text_wait_mode a running total.
    g_text.auto_mode = 10;
    show_message_text(repeat("あ", 15), 0xFFFFFFFF);
    EXPECT_EQ(g_text.auto_countdown, (30 / 15 + 5) * 11);
    g_def.text_wait_mode = 1;
    show_message_text(repeat("あ", 10), 0xFFFFFFFF);
    show_message_text(repeat("あ", 5), 0xFFFFFFFF);
    EXPECT_EQ(typed_character_count(), 30);
}

TEST_F(TextLayoutTest, ConversionAndDamagedText) {
    g_vars.strings[0] = sj("ユキ");
    g_vars.strings[3] = "Sora";
    EXPECT_EQ(convert_text(sj("$0さん、＄３くん$4")), sj("ユキさん、Soraくん$4"));

    // Unclosed tags, empty tags, a lead byte at the end, control bytes, absurd numbers and a page
    // longer than the entry table: laid out and drawn without harm.
    const std::string damaged[] = {
        "[", "[]", "[~]", "[C]", "[F 99]x", "[W -5]x", "[S 99999]x", "[SPR A,9,0]", "[MANP]",
        std::string("\x82", 1), std::string("a\x01\x1f\x82[", 5), "[NAME]", "[U XX]",
    };
    for (const std::string& t : damaged) {
        show_message_text(t, 0xFFFFFFFF);
        frame();
    }
    // Random bytes rich in brackets, marks and lead bytes, with line breaking on.
    g_def.auto_line_break = 1;
    g_def.indent_wrapped_lines = 1;
    const char alphabet[] = "[]~\\nN =|,UCVSEWPF0123 a\x81\x82\x83\xe0\xfc\x40\x5b\x5d\x42\x9f\x01";
    uint32_t seed = 12345;
    for (int n = 0; n < 300; ++n) {
        std::string t;
        seed = seed * 1103515245u + 12345u;
        const int length = static_cast<int>(seed >> 16) % 64;
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
        }
        show_message_text(t, 0xFFFFFFFF);
        frame();
        if (n % 16 == 15) clear_page();
    }
    clear_page();
    show_message_text(repeat("あ", 2500), 0xFFFFFFFF);
    EXPECT_EQ(g_page.count, kMaxGlyphEntries);
    finish_typing();
    frame();
    EXPECT_FALSE(g_text.text_typing);
}

}  // namespace
}  // namespace vela::test
