// Manga-symbol objects: the definition reader (keywords, tokens, value forms, tables, bad lines),
// the step program (waits, loops, tables, hold, end and chain), the script hold, the "@" sprite
// name, a load's fast-forward, the four-corner formula and the drawing of both layers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "present/text.h"
#include "present/manpu.h"
#include "resources/resources_test_util.h"
#include "script/script.h"

namespace vela::test {
namespace {

using Lines = std::vector<std::string>;

class ManpuTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        collect_errors(&errors_);
    }
    void TearDown() override {
        remove_symbol(-1);
        reset_manpu_state();
        reset_composition_state();
        TitleTest::TearDown();
    }
    // Symbol "T" of the given lines, started in slot 0.
    static SymbolSlot& start(const Lines& body, bool fast_forward = false) {
        Lines lines = {"#RULE_ETC", ":T"};
        lines.insert(lines.end(), body.begin(), body.end());
        g_manpu.definition_override = lines;
        remove_symbol(0);
        g_manpu.slots[0] = SymbolSlot{};   // a fresh slot (a symbol without TYPE keeps values)
        set_symbol("T", 0, fast_forward);
        return g_manpu.slots[0];
    }
    // Runs frames until the symbol leaves the running state (at most n).
    static SymbolSlot& run(const Lines& body, int n = 200) {
        SymbolSlot& s = start(body);
        for (int i = 0; i < n && s.state == 1; ++i) update_symbols();
        return s;
    }
    void picture(const std::string& name, int w, int h, uint32_t bgra) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            for (int k = 0; k < 4; ++k) px[i + static_cast<size_t>(k)] = static_cast<uint8_t>(bgra >> (8 * k));
        std::filesystem::create_directories(at("vl_pg"));
        std::string error;
        ASSERT_TRUE(kit::write_png_file(at("vl_pg/" + name + ".png").string(), px.data(), w, h, &error));
    }
    static uint32_t px(int x, int y) {
        const uint8_t* p = kit::back_buffer() + (y * 800 + x) * 4;
        return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    std::vector<std::string> errors_;
};

TEST_F(ManpuTest, ValueFormsAndLoops) {
    struct Case {
        Lines body;
        int x, frame, alpha, rotation, magnification;
    };
    const Case cases[] = {
        {{"X5,H"}, 5, 0, 255, 0, 1000},
        {{"X5,X+3,H"}, 8, 0, 255, 0, 1000},
        {{"X5,X-7,H"}, -2, 0, 255, 0, 1000},
        {{"X5,X=-7,H"}, -7, 0, 255, 0, 1000},
        {{"X40000,H"}, 40000 - 65536, 0, 255, 0, 1000},          // i16
        {{"?3 9,X?3,H"}, 9, 0, 255, 0, 1000},                    // a variable
        {{"?2 4,?2+3,X?2,H"}, 7, 0, 255, 0, 1000},
        {{"TABLE2:4,5", "X>2,X>2,H"}, 5, 0, 255, 0, 1000},        // the table's next value
        {{"TABLES:4,5", "X>0,X>0,X>0,H"}, 5, 0, 255, 0, 1000},    // a stopping table stays at its last
        {{"TABLE:4,5", "X>0,X>0,X>0,H"}, 4, 0, 255, 0, 1000},     // otherwise it starts again
        {{"?0>1,X?0,H", "TABLE1:8"}, 8, 0, 255, 0, 1000},         // a variable from a table
        {{"12,H"}, 0, 12, 255, 0, 1000},                         // a digit starts a P token
        {{"P3,P+2,H"}, 0, 5, 255, 0, 1000},
        {{"F300,H"}, 0, 0, 255, 0, 1000},                        // alpha kept within 0-255
        {{"F-300,H"}, 0, 0, 0, 0, 1000},
        {{"R250,R+10,H"}, 0, 0, 255, 4, 1000},                   // rotation wraps
        {{"M500,M,H"}, 0, 0, 255, 0, 1000},                      // M alone: 1000
        {{"M500,M+20,H"}, 0, 0, 255, 0, 520},
        {{"[3,X+1,],H"}, 3, 0, 255, 0, 1000},                    // three passes
        {{"[2,{3,X+1,},],H"}, 6, 0, 255, 0, 1000},                // both loop kinds nested
        {{"[1,X+1,],[-2,X+10,],H"}, 11, 0, 255, 0, 1000},         // counts below 2: one pass
        {{"X1", "X+1", "", "X+1,H"}, 3, 0, 255, 0, 1000},         // lines run in order
    };
    for (const Case& c : cases) {
        const SymbolSlot& s = run(c.body);
        const std::string what = c.body[0] + (c.body.size() > 1 ? " / " + c.body[1] : "");
        EXPECT_EQ(s.state, 2) << what;
        EXPECT_EQ(s.x, c.x) << what;
        EXPECT_EQ(s.frame, c.frame) << what;
        EXPECT_EQ(s.alpha, c.alpha) << what;
        EXPECT_EQ(s.rotation, c.rotation) << what;
        EXPECT_EQ(s.magnification, c.magnification) << what;
        remove_symbol(0);
    }
    EXPECT_TRUE(errors_.empty()) << errors_[0];
}

TEST_F(ManpuTest, ReverseTableReadsThereAndBack) {
    SymbolSlot s;
    ASSERT_TRUE(read_symbol_table("TABLE3R:1,2,3", &s));
    std::vector<int32_t> read;
    for (int i = 0; i < 7; ++i) read.push_back(read_symbol_table_value(s.tables[3]));
    EXPECT_EQ(read, (std::vector<int32_t>{1, 2, 3, 2, 1, 1, 2}));
    ASSERT_TRUE(read_symbol_table("TABLE:7", &s));
    EXPECT_EQ(read_symbol_table_value(s.tables[0]), 7);
    EXPECT_EQ(read_symbol_table_value(s.tables[0]), 7);
    EXPECT_EQ(read_symbol_table_value(s.tables[5]), 0) << "an empty table reads 0";
    // At most 200 values, the reverse part included.
    std::string line = "TABLE1R:";
    for (int i = 0; i < 150; ++i) line += std::to_string(i) + ",";
    ASSERT_TRUE(read_symbol_table(line, &s));
    EXPECT_EQ(s.tables[1].values.size(), 200u);
    EXPECT_EQ(s.tables[1].values[150], 148);
}

TEST_F(ManpuTest, EndlessLoopShowsEachFrameForTheDefaultWait) {
    SymbolSlot& s = start({"GRA:A,B", "[0,P1,P2,]"});
    std::vector<int> shown;
    for (int i = 0; i < 10; ++i) {
        update_symbols();
        shown.push_back(s.frame);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2, 1, 1}));
    // A pass that waits nowhere takes a frame of its own, so the symbol moves a pixel a frame.
    SymbolSlot& m = start({"[0,X+1,]"});
    for (int i = 0; i < 5; ++i) update_symbols();
    EXPECT_EQ(m.x, 5);
    // T and W: the default wait and a wait of its own.
    start({"T4,P1,W3,P2,W,P3,H"});
    shown.clear();
    for (int i = 0; i < 14; ++i) {
        update_symbols();
        shown.push_back(m.frame);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2}));
    for (int i = 0; i < 10; ++i) update_symbols();
    EXPECT_EQ(m.frame, 3);
    EXPECT_EQ(m.state, 2);
}

TEST_F(ManpuTest, SameNameDoesNotRestartAndEndChains) {
    g_manpu.definition_override = {"#RULE_ETC", ":A", "CHAIN:B", "X+1,W5,E", ":B", "X+100,H"};
    set_symbol("a", 1, false);
    SymbolSlot& s = g_manpu.slots[1];
    EXPECT_EQ(s.name, "A");
    EXPECT_EQ(s.saved_name, "A");
    update_symbols();
    EXPECT_EQ(s.x, 1);
    set_symbol("A", 1, false);   // the same name: nothing happens
    for (int i = 0; i < 4; ++i) update_symbols();
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(s.name, "A");
    update_symbols();            // E: the symbol ends and B starts in its slot
    EXPECT_EQ(s.name, "B");
    EXPECT_EQ(s.state, 1);
    update_symbols();
    EXPECT_EQ(s.x, 101) << "without a TYPE line the slot keeps its values";
    EXPECT_EQ(s.state, 2);
    // An empty name removes it; a reset removes every symbol without starting chains.
    set_symbol("", 1, false);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.saved_name, "");
    set_symbol("A", 1, false);
    set_symbol("A", 2, false);
    manpu_reset();
    for (const SymbolSlot& slot : g_manpu.slots) EXPECT_EQ(slot.name, "");
}

TEST_F(ManpuTest, TypeWordsResetHoldAndQuickLabel) {
    // TYPE resets the slot at the next frame line; CONT keeps it and the saved name.
    g_manpu.definition_override = {"#RULE_ETC",  ":BASE",      "TYPE:ABS,BACK", "GRA:A,B",
                                   "X7,F100,H",  ":MORE",      "TYPE:CONT",     "GRA:C",
                                   "X+1,H",      ":FRESH",     "TYPE:TOP",      "GRA:D",
                                   "H",          ":$FRESH",    "X99,H",         ":DEV",
                                   "TYPE:DEVOTE", "W3,E",      ":CLK",          "TYPE:CLICK",
                                   "[0,P1,]"};
    SymbolSlot& s = g_manpu.slots[0];
    set_symbol("BASE", 0, false);
    update_symbols();
    EXPECT_EQ(s.layer, 0) << "BACK";
    set_symbol("MORE", 0, false);
    update_symbols();
    EXPECT_EQ(s.x, 8);
    EXPECT_EQ(s.alpha, 100);
    EXPECT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.saved_name, "BASE") << "CONT keeps the saved name";
    // TOP: the body's top centre of the sprite in the same slot.
    g_graph.sprites[0].left_x = 300;
    g_graph.sprites[0].width = 100;
    g_graph.sprites[0].top_y = 40;
    set_symbol("FRESH", 0, false);
    update_symbols();
    EXPECT_EQ(s.x, 0) << "reset by TYPE";
    EXPECT_EQ(s.alpha, 255);
    EXPECT_EQ(s.layer, 1);
    EXPECT_EQ(s.origin_x, 350);
    EXPECT_EQ(s.origin_y, 40);
    // In skip mode the ":$" section is used.
    g_text.skip_mode = true;
    set_symbol("", 0, false);
    set_symbol("FRESH", 0, false);
    update_symbols();
    EXPECT_EQ(s.x, 99);
    g_text.skip_mode = false;
    // DEVOTE holds the script until the symbol ends.
    set_symbol("DEV", 0, false);
    EXPECT_EQ(g_manpu.symbol_hold, 1);
    for (int i = 0; i < 3; ++i) update_symbols();
    EXPECT_EQ(g_manpu.symbol_hold, 1);
    update_symbols();
    EXPECT_EQ(g_manpu.symbol_hold, 0);
    EXPECT_EQ(s.state, 0);
    // CLICK: until it ends or a click; after the click the symbol plays on.
    set_symbol("CLK", 0, false);
    EXPECT_EQ(g_manpu.symbol_hold, 2);
    release_symbol_hold_by_click();
    EXPECT_EQ(g_manpu.symbol_hold, 0);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.name, "CLK");
}

TEST_F(ManpuTest, BadDefinitionsAreReportedAndCompiledAsZero) {
    const Lines lines = {"#RULE_ETC", ":BAD", "X5,Z5,X+1", "XABC,P", "TYPE:WOBBLE", "TABLE9X:1",
                         "#Q,1", "[A", "H"};
    SymbolSlot s;
    const SymbolReadResult r = read_symbol_definition(lines, "BAD", false, &s, -1, false);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.problem_lines, (std::vector<size_t>{2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(errors_.size(), 6u);
    EXPECT_EQ(errors_[0], "漫符エラー:X5,Z5,X+1");
    EXPECT_EQ(report_in_english(kit::utf8_to_sjis(errors_[1])),
              "manga symbol: a token or value of no known form: XABC,P");
    // Z5 compiles as nothing, XABC as X0.
    g_manpu.definition_override = lines;
    set_symbol("BAD", 0, false);
    update_symbols();
    EXPECT_EQ(g_manpu.slots[0].x, 0);
    EXPECT_EQ(g_manpu.slots[0].frame, 0);
    // A missing definition or section is reported; nothing starts.
    set_symbol("NOPE", 1, false);
    EXPECT_EQ(g_manpu.slots[1].state, 0);
    EXPECT_EQ(errors_.back(), "漫符がない:NOPE");
    g_manpu.definition_override.clear();
    set_symbol("OTHER", 2, false);
    EXPECT_EQ(g_manpu.slots[2].state, 0);
    EXPECT_EQ(symbol_definition_names(lines), Lines{"BAD"});
}

TEST_F(ManpuTest, QuakeSoundsAndFastForward) {
    SymbolSlot& s = start({"Q1,W2,Q0,H"});
    update_symbols();
    EXPECT_EQ(g_graph.shake_type, 4);
    EXPECT_EQ(g_script.movie_playing, 0) << "the quake does not hold the script";
    update_symbols();
    update_symbols();
    EXPECT_EQ(g_graph.shake_type, 0);
    EXPECT_EQ(s.state, 2);
    // A load starts the symbol with fast_forward: it shows its final state at once.
    remove_symbol(0);
    SymbolSlot& f = start({"SE:SWISH", "[20,X+2,P1,S1,],F40,H"}, true);
    EXPECT_EQ(f.state, 2);
    EXPECT_EQ(f.x, 40);
    EXPECT_EQ(f.alpha, 40);
    // The end of a symbol stops a shake that held the script, and lets the script go.
    start_shake(1, 10, 0, 8);
    EXPECT_EQ(g_script.movie_playing, 1);
    remove_symbol(0);
    EXPECT_EQ(g_graph.shake_type, 0);
    EXPECT_EQ(g_script.movie_playing, 0);
}

TEST_F(ManpuTest, SpriteNameWithSymbol) {
    g_manpu.definition_override = {"#RULE_ETC", ":SWEAT", "[0,X+1,]"};
    set_sprites({"GIRL@SWEAT", ""}, -1);
    EXPECT_EQ(g_manpu.slots[0].name, "SWEAT");
    EXPECT_EQ(g_manpu.slots[0].state, 1);
    set_sprites({"GIRL@SWEAT"}, -1);   // the same symbol plays on
    update_symbols();
    set_sprites({"GIRL@SWEAT"}, -1);
    update_symbols();
    EXPECT_EQ(g_manpu.slots[0].x, 2);
    set_sprites({"GIRL"}, -1);         // the image alone removes it
    EXPECT_EQ(g_manpu.slots[0].name, "");
    EXPECT_EQ(g_manpu.slots[0].state, 0);
}

TEST_F(ManpuTest, CornerFormula) {
    struct Case {
        int rotation, turn_y, turn_x, distance;
        double expected[4][2];   // corners relative to the centre
    };
    // A 100 x 50 picture at 1:1.
    const double r2 = std::sqrt(0.5);
    const Case cases[] = {
        {0, 0, 0, 1000, {{-50, -25}, {50, -25}, {50, 25}, {-50, 25}}},
        // A quarter turn in the plane: the top left corner goes to the top right.
        {64, 0, 0, 1000, {{25, -50}, {25, 50}, {-25, 50}, {-25, -50}}},
        // A quarter turn about y: all x at the centre, the near side larger.
        {0, 64, 0, 1000, {{0, -26.25}, {0, -23.75}, {0, 23.75}, {0, 26.25}}},
        // Half a turn about y: mirrored left to right.
        {0, 128, 0, 1000, {{50, -25}, {-50, -25}, {-50, 25}, {50, 25}}},
        // An eighth about x: y shrinks by cos, the far (top) edge smaller.
        {0, 0, 32, 1000,
         {{-50 * (1 - 25 * r2 / 1000), -25 * r2 * (1 - 25 * r2 / 1000)},
          {50 * (1 - 25 * r2 / 1000), -25 * r2 * (1 - 25 * r2 / 1000)},
          {50 * (1 + 25 * r2 / 1000), 25 * r2 * (1 + 25 * r2 / 1000)},
          {-50 * (1 + 25 * r2 / 1000), 25 * r2 * (1 + 25 * r2 / 1000)}}},
        // An eighth about y seen from 500.
        {0, 32, 0, 500,
         {{-50 * r2 * (1 + 50 * r2 / 500), -25 * (1 + 50 * r2 / 500)},
          {50 * r2 * (1 - 50 * r2 / 500), -25 * (1 - 50 * r2 / 500)},
          {50 * r2 * (1 - 50 * r2 / 500), 25 * (1 - 50 * r2 / 500)},
          {-50 * r2 * (1 + 50 * r2 / 500), 25 * (1 + 50 * r2 / 500)}}},
    };
    for (const Case& c : cases) {
        const auto corners = symbol_quad_corners(100, 50, 1000, c.rotation, c.turn_y, c.turn_x,
                                                 c.distance, 300, 200);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i].x, 300 + c.expected[i][0], 1e-9) << c.rotation << "/" << c.turn_y << "/" << c.turn_x << " corner " << i;
            EXPECT_NEAR(corners[i].y, 200 + c.expected[i][1], 1e-9) << c.rotation << "/" << c.turn_y << "/" << c.turn_x << " corner " << i;
        }
    }
    // Magnification scales the half sizes.
    const auto big = symbol_quad_corners(100, 50, 2000, 0, 0, 0, 1000, 0, 0);
    EXPECT_NEAR(big[2].x, 100, 1e-9);
    EXPECT_NEAR(big[2].y, 50, 1e-9);
}

TEST_F(ManpuTest, DrawsFramesSubPicturesAndTheBackOfATurnedFrame) {
    picture("MK_FRONT", 20, 10, 0xFFFF0000u);    // red
    picture("MK_BACK", 20, 10, 0xFF00FF00u);     // green
    picture("MK_SHEET", 8, 4, 0xFF0000FFu);      // blue, cut into 2 x 2 cells of 4 x 2
    put("vl_scr.vla", engine_archive("VLN0", {{"_OBJECT", compiled_script({
        "#RULE_ETC", ":HEART", "TYPE:ABS", "GRA:MK_FRONT,MK_BACK", "X100,Y100,P1,H",
        ":SHEET", "TYPE:ABS,BACK", "GRA_S:MK_SHEET,2,2", "#0,4,50,60", "#1,1,=10,=20", "H",
    }, 1), 0}}, 12));
    ASSERT_FALSE(open_archives());
    set_symbol("HEART", 0, false);
    set_symbol("SHEET", 1, false);
    update_symbols();
    ASSERT_EQ(g_manpu.slots[1].frames.size(), 4u);
    kit::clear_screen(0);
    draw_symbols(0);
    // Sub-pictures centred at the origin plus their place; the cell of frame 4 is 4 x 2.
    EXPECT_EQ(px(50, 60), 0x0000FFu);
    EXPECT_EQ(px(48, 59), 0x0000FFu);
    EXPECT_EQ(px(47, 60), 0u);
    EXPECT_EQ(px(10, 20), 0x0000FFu);
    EXPECT_EQ(px(100, 100), 0u) << "layer 1 is not drawn with layer 0";
    draw_symbols(1);
    EXPECT_EQ(px(100, 100), 0xFF0000u);
    EXPECT_EQ(px(90, 95), 0xFF0000u);
    EXPECT_EQ(px(89, 95), 0u);
    // Turned half about y the front is mirrored: the following frame is drawn instead.
    SymbolSlot& s = g_manpu.slots[0];
    s.turn_y = 128;
    kit::clear_screen(0);
    draw_symbols(1);
    EXPECT_EQ(px(100, 100), 0x00FF00u);
    // Alpha, and a rotation by a quarter turn (20 x 10 becomes 10 x 20).
    s.turn_y = 0;
    s.rotation = 64;
    s.alpha = 128;
    kit::clear_screen(0);
    draw_symbols(1);
    EXPECT_EQ(px(100, 108), 0x800000u);
    EXPECT_EQ(px(108, 100), 0u);
    // After the kit's textures are made again the symbols still draw.
    rebuild_symbol_textures(-1);
    s.alpha = 255;
    kit::clear_screen(0);
    draw_symbols(1);
    EXPECT_EQ(px(100, 100), 0xFF0000u);
    EXPECT_TRUE(errors_.empty()) << errors_[0];
    const int live = kit::live_textures();
    remove_symbol(-1);
    EXPECT_EQ(kit::live_textures(), live - 6) << "two frames and four cells released";
}

}  // namespace
}  // namespace vela::test
