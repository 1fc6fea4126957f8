// The compiler against records computed by hand from the source format, the command table and
// the compiled file layout.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/global.h"
#include "platform/kit.h"
#include "script/compile.h"
#include "script/script_slots.h"

namespace vela {
namespace {

using Bytes = std::vector<uint8_t>;

// One record of the compiled stream: the source line number, read as two little-endian bytes, and
// the content bytes that follow the length byte. Equality compares both, so EXPECT_EQ on a vector
// of Rec checks the line numbers and the bytes together.
struct Rec {
    int line;
    Bytes content;
    bool operator==(const Rec& o) const { return line == o.line && content == o.content; }
};

// gtest finds this printer by argument-dependent lookup and uses it in failure messages. It prints
// a Rec as {line,{b0,b1,...}}, for example {1,{31}}, so a mismatching record reads in the same
// form as the expected tables.
void PrintTo(const Rec& r, std::ostream* os) {
    *os << "{" << r.line << ",{";
    // A comma goes only before the second and later bytes. The int() cast prints each byte as a
    // decimal number rather than as a character.
    for (size_t i = 0; i < r.content.size(); i++) *os << (i ? "," : "") << int(r.content[i]);
    *os << "}}";
}

// Converts the UTF-8 literals to Shift-JIS, so expected pool strings and messages compare byte for
// byte with what the compiler stores.
std::string sj(const char* utf8) { return kit::utf8_to_sjis(utf8); }

// Splits the record stream; fails the test when it does not end exactly in one end byte.
std::vector<Rec> records(const Bytes& code) {
    std::vector<Rec> out;
    size_t p = 0;
    // The last byte is kept back for the end byte, so a record header is read only while its three
    // bytes fit before it.
    while (p + 3 <= code.size() - 1) {
        // The length is a single byte, so a record carries at most 255 content bytes;
        // LimitsKeepTheStreamReadable relies on this.
        const size_t n = code[p + 2];
        EXPECT_LE(p + 3 + n, code.size() - 1) << "record at " << p << " runs past the stream";
        // An overrun is reported above and then stops the walk, so the slice below never reads
        // past the stream. Because p stays at that record, the end check below fails as well.
        if (p + 3 + n > code.size() - 1) break;
        // The line number is the low byte plus the high byte shifted left by 8.
        out.push_back({code[p] | code[p + 1] << 8, Bytes(code.begin() + p + 3, code.begin() + p + 3 + n)});
        p += 3 + n;
    }
    // The records must tile the stream exactly up to the last byte. Leftover bytes too short for a
    // header leave p short of that byte and fail here.
    EXPECT_EQ(p, code.size() - 1) << "stream not closed by exactly one end byte";
    EXPECT_EQ(code.back(), 0);
    return out;
}

// Resets the compiler state first, so that the records, pool, labels and messages of an earlier
// case cannot leak into this one. It then sets the two g_def options that the cases vary. The
// global macros are loaded before compile_source reads the source, which
// NameBracketsAndGlobalMacros needs for them to apply.
void compile(const std::string& source, int wait_mode = 0, int name_style = 0,
             const std::string& defs = "") {
    reset_compile_state();
    g_def.text_wait_mode = wait_mode;
    g_def.name_line_style = name_style;
    load_global_macros(reinterpret_cast<const uint8_t*>(defs.data()), defs.size());
    compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
}

// Only the text of each compile message is kept, in the order the compiler reported them.
std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const CompileMessage& m : g_compile.messages) out.push_back(m.text);
    return out;
}

// One table row. msgs defaults to empty, so a row that lists no message also asserts that the
// compiler reported none. wait_mode and name_style are handed to compile().
struct Case {
    const char* what;
    std::string source;
    std::vector<Rec> expect;
    std::vector<std::string> strings;
    std::vector<std::string> msgs = {};
    int wait_mode = 0;
    int name_style = 0;
};

// Each case checks the whole record list, the whole string pool and the whole message list, so an
// extra or missing entry fails too. SCOPED_TRACE puts the case's description on every failure it
// causes.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        compile(c.source, c.wait_mode, c.name_style);
        EXPECT_EQ(records(g_compile.code), c.expect);
        EXPECT_EQ(g_compile.strings, c.strings);
        EXPECT_EQ(messages(), c.msgs);
    }
}

TEST(Compile, LineKinds) {
    run_cases({
        {"text, page wait, @end", "abc", {{0, {1, 0, 0}}, {1, {4}}, {1, {31}}}, {"abc"}},
        {"continuation by backslash", "a\\\nb", {{0, {1, 0, 0}}, {1, {1, 1, 0}}, {2, {4}}, {2, {31}}}, {"a", "b"}},
        {"continuation by full-width yen", "a\x81\x8f\nb", {{0, {1, 0, 0}}, {1, {1, 1, 0}}, {2, {4}}, {2, {31}}}, {"a", "b"}},
        {"second byte 5C is no continuation", "\x83\x5c\nb",
         {{0, {1, 0, 0}}, {1, {4}}, {1, {1, 1, 0}}, {2, {4}}, {2, {31}}}, {"\x83\x5c", "b"}},
        {"wait mode 1: end record", "abc", {{0, {1, 0, 0}}, {1, {0}}, {1, {31}}}, {"abc"}, {}, 1},
        {"wait mode 2: empty line after text", "t\n\n", {{0, {1, 0, 0}}, {1, {0}}, {1, {4}}, {2, {31}}}, {"t"}, {}, 2},
        {"wait mode 0: empty line after text", "t\n\n", {{0, {1, 0, 0}}, {1, {4}}, {1, {3}}, {2, {31}}}, {"t"}},
        {"comments", "//x\nab;;c\n;;c\n",
         {{0, {3}}, {1, {1, 0, 0}}, {2, {4}}, {2, {2, 0xFF, 0xFF}}, {3, {31}}}, {"ab"}},
        {"spaces then tabs", "  \t x\n\t/ y", {{0, {1, 0, 0}}, {1, {4}}, {1, {2, 0xFF, 0xFF}}, {2, {31}}}, {" x"}},
        {"file macro, space", "#A x y\nq#A\n", {{0, {2, 0, 0}}, {1, {1, 1, 0}}, {2, {4}}, {2, {31}}}, {"#A\tx y", "qx y"}},
        {"file macro, tab", "#B\tp q\n#B\n", {{0, {2, 0, 0}}, {1, {1, 1, 0}}, {2, {4}}, {2, {31}}}, {"#B\tp\tq", "p\tq"}},
        {"first occurrence only", "#C z\n#C#C\n", {{0, {2, 0, 0}}, {1, {1, 1, 0}}, {2, {4}}, {2, {31}}}, {"#C\tz", "z#C"}},
        {"names", ">$1\n>\x81\x90\x82\x51\n>\n>Bob",
         {{0, {12, 1}}, {1, {12, 2}}, {2, {13, 0xFF, 0xFF}}, {3, {13, 0, 0}}, {4, {31}}}, {"Bob"}},
        {"waits", "=\n\\", {{0, {5}}, {1, {4}}, {2, {31}}}, {}},
        {"choice items", "<(V1=2)Yes\n<()No\n<(x\n<Plain\n<\n\x81\x9c" "B",
         {{0, {10, 0, 0, 0, 1, 245, 235, 2, 255}},
          {1, {10, 1, 0, 255}},
          {2, {10, 2, 0, 255}},
          {3, {10, 3, 0, 0, 0, 245, 0, 0, 255}},
          {4, {10, 0xFF, 0xFF, 0, 0, 245, 0, 0, 255}},
          {5, {10, 4, 0, 0, 0, 245, 0, 0, 255}},
          {6, {31}}},
         {"Yes", "No", "(x", "Plain", "B"}},
        {"labels", ":a\n:A\n:b", {{0, {7, 0}}, {1, {7, 0}}, {2, {7, 1}}, {3, {31}}}, {}, {sj("重複定義:A")}},
        {"rule section", "#RULE_ETC\nfoo\t bar;;x\n;c\n\n", {}, {"#RULE_ETC", "FOO BAR"}},
        {"dictionary keeps empty lines", "#RULE_DIC\n\nx//y", {}, {"#RULE_DIC", "", "X"}},
        {"ETC2 keeps the case", "#RULE_ETC2\nAbc", {}, {"#RULE_ETC2", "Abc"}},
    });
    // A source made only of a rule section emits no record: the code is the end byte alone.
    // line_count still counts the four newline-ended lines.
    compile("#RULE_ETC\nfoo\t bar;;x\n;c\n\n");
    EXPECT_EQ(g_compile.code, Bytes{0});
    EXPECT_EQ(g_compile.line_count, 4);
    // ":A" clashes with ":a" (the table reports it as a duplicate), so only "a" and "b" are kept,
    // under their first spelling.
    compile(":a\n:A\n:b");
    EXPECT_EQ(g_compile.label_names, (std::vector<std::string>{"a", "b"}));
    // Each offset is the byte just past the label's own record. ":a" fills bytes 0 to 4 (3 header
    // and 2 content bytes), giving 5. The duplicate fills 5 to 9 and ":b" fills 10 to 14, giving
    // 15.
    EXPECT_EQ(g_compile.label_offsets, (std::vector<uint16_t>{5, 15}));
}

// The same bracketed line is compiled three ways. Style 1 pools only the name, style 2 pools the
// whole line, and style 0 treats it as plain text followed by a page wait.
TEST(Compile, NameBracketsAndGlobalMacros) {
    const std::string line = sj("【ユキ】こんにちは");
    compile(line, 0, 1);
    EXPECT_EQ(records(g_compile.code), (std::vector<Rec>{{0, {13, 0, 0}}, {1, {31}}}));
    EXPECT_EQ(g_compile.strings, std::vector<std::string>{sj("ユキ")});
    compile(line, 0, 2);
    EXPECT_EQ(records(g_compile.code), (std::vector<Rec>{{0, {13, 0, 0}}, {1, {31}}}));
    EXPECT_EQ(g_compile.strings, std::vector<std::string>{line});
    compile(line, 0, 0);
    EXPECT_EQ(records(g_compile.code), (std::vector<Rec>{{0, {1, 0, 0}}, {1, {4}}, {1, {31}}}));

    // Line 0 of _DEF is not read; global macros apply to every line, '#' lines included.
    compile("#G local\nx#G#H", 0, 0, "#H skipped\n#G global\n#H\tsecond");
    EXPECT_EQ(g_compile.strings[1], "xglobalsecond");
}

TEST(Compile, BlocksAndChoiceHeads) {
    run_cases({
        {"SELECT after text turns the wait into an end record", "t\n@SELECT\n{\n<A\n}\n",
         {{0, {1, 0, 0}}, {1, {0}}, {1, {33, 0xFF, 0xFF, 1, 28, 0, 40, 0}}, {2, {8, 0, 47, 0}},
          {3, {10, 1, 0, 0, 0, 245, 0, 0, 255}}, {4, {9, 0, 28, 0}}, {5, {31}}},
         {"t", "A"}},
        {"CLICKMAP after text keeps the wait", "t\n@CLICKMAP M\n{\n}\n",
         {{0, {1, 0, 0}}, {1, {4}}, {1, {34, 1, 0, 0, 26, 0}}, {2, {8, 0, 33, 0}}, {3, {9, 0, 26, 0}}, {4, {31}}},
         {"t", "M"}},
        {"head without items", "@SWITCH\n{\n}", {{0, {42, 0, 14, 0}}, {1, {8, 0, 21, 0}}, {2, {9, 0, 14, 0}}, {3, {31}}}, {}},
        {"CJMP defaults to S6", "@CJMP", {{0, {52, 0x0E, 0xCF, 0, 0, 0}}, {1, {31}}}, {}},
        {"nested items are not the head's", "@SELECT V2\n{\n<a\n@SELECT\n{\n<b\n}\n}",
         {{0, {33, 2, 0, 1, 18, 0, 67, 0}}, {1, {8, 0, 74, 0}}, {2, {10, 0, 0, 0, 0, 245, 0, 0, 255}},
          {3, {33, 0xFF, 0xFF, 1, 48, 0, 60, 0}}, {4, {8, 0, 67, 0}}, {5, {10, 1, 0, 0, 0, 245, 0, 0, 255}},
          {6, {9, 0, 48, 0}}, {7, {9, 0, 18, 0}}, {8, {31}}},
         {"a", "b"}},
        {"IF with a block and ELSE", "@IF V1=1\n{\n}\n@ELSE\n{\n}",
         {{0, {29, 0, 1, 245, 235, 1, 255}}, {1, {8, 1, 24, 0}}, {2, {9, 1, 17, 0}}, {3, {30}},
          {4, {8, 1, 42, 0}}, {5, {9, 1, 35, 0}}, {6, {31}}},
         {}},
        {"LOOP without condition", "@LOOP\n{\n}",
         {{0, {41, 0, 0, 245, 0, 0, 255}}, {1, {8, 2, 24, 0}}, {2, {9, 2, 0, 0}}, {3, {31}}}, {}},
        {"one-line IF with a command", "@IF V1=1 @GO X",
         {{0, {29, 0, 1, 245, 235, 1, 255}}, {0, {28, 0, 0}}, {1, {31}}}, {"X"}},
        {"one-line IF with a statement", "@if v1=1 !v2=3",
         {{0, {29, 0, 1, 245, 235, 1, 255}}, {0, {6, 0, 2, 245, 235, 3, 255}}, {1, {31}}}, {}},
        {"one-line IF with an unknown command", "@IF V1=1 @xyz ;;c",
         {{0, {29, 0, 1, 245, 235, 1, 255}}, {0, {14, 0, 0}}, {1, {31}}}, {"@xyz "}, {"Syntax: XYZ "}},
        {"close without open", "}", {{0, {0}}, {1, {31}}}, {}, {sj("ブロック { } がおかしい。}")}},
        {"block open at the end", "{", {{0, {8, 0, 0, 0}}, {1, {31}}}, {}, {sj("ブロック { } がおかしい。@end")}},
    });

    // Nine blocks may be open; the tenth becomes an end record.
    std::string deep(10 * 2, '\n');
    // deep starts as 20 newlines, and every even position becomes '{', giving ten lines that each
    // open a block. Nine closing lines are then appended.
    for (int i = 0; i < 10; i++) deep[2 * i] = '{';
    for (int i = 0; i < 9; i++) deep += "}\n";
    compile(deep);
    std::vector<Rec> recs = records(g_compile.code);
    ASSERT_GE(recs.size(), 10u);
    EXPECT_EQ(recs[9], (Rec{9, {0}}));
    EXPECT_EQ(messages(), std::vector<std::string>{sj("ブロックネストが10段を超えた。{")});
}

TEST(Compile, CommandTable) {
    auto one = [](const char* what, const char* line, Bytes content, std::vector<std::string> strings,
                  std::vector<std::string> msgs = {}) {
        return Case{what, line, {{0, content}, {1, {31}}}, strings, msgs};
    };
    run_cases({
        one("BG effect 300", "@BG pic,300", {16, 130, 0, 0}, {"PIC"}),
        one("bg, star prefix, no effect", "*bg pic", {16, 1, 0, 0}, {"PIC"}),
        one("BG effect 20000", "@BG p,20000", {16, 255, 0, 0}, {"P"}),
        one("BG without a name", "@BG ,2", {}, {}, {sj("パラメータ不正")}),
        one("BGKEEP", "@BGKEEP a", {17, 1, 0, 0}, {"A"}),
        one("UPDATE without effect", "@UPDATE", {79, 0}, {}),
        one("SEOFF without channel", "@SEOFF", {23, 255}, {}),
        one("SPR names and effect", "@SPR a,b,3", {18, 3, 2, 0, 0, 1, 0}, {"A", "B"}),
        one("SPR effect only", "@SPR 5", {18, 5, 0}, {}),
        one("SPR empty and kept slots", "@SPR a,,-", {18, 1, 3, 0, 0, 0xFF, 0xFF, 1, 0}, {"A", "-"}),
        one("CLRS", "@CLRS", {19, 1}, {}),
        one("tabs and comment", "@\tSE\t x;;c", {21, 0, 0}, {"X"}),
        one("SELOOP", "@SELOOP 0,2", {22, 0, 0, 2}, {"0"}),
        one("XFADE", "@XFADE ", {24}, {}),
        one("MUSIC fade", "@MUSIC -500", {25, 0x0C, 0xFE}, {}),
        one("JMP", "@JMP sc:lab", {26, 0, 0, 0}, {"SC:LAB"}),
        one("CHAIN", "@CHAIN x", {26, 1, 0, 0}, {"X"}),
        one("CALL", "@CALL sub", {27, 0, 0}, {"SUB"}),
        one("CALL2", "@CALL2 sub", {108, 0, 0}, {"SUB"}),
        one("SHAKE", "@SHAKE 1,2,3", {35, 1, 2, 0, 3, 0}, {}),
        one("UNTIL CV", "@UNTIL CV", {39, 1}, {}),
        one("UNTIL all", "@UNTIL", {39, 0}, {}),
        one("GAMEINIT", "@GAMEINIT", {40}, {}),
        one("GAMECLR", "@GAMECLR", {49}, {}),
        one("GAME", "@GAME", {78}, {}),
        one("BRING", "@BRING SLOW,1,2", {43, 2, 2, 1, 2}, {}),
        one("TITLE", "@TITLE x", {44, 0, 0}, {"X"}),
        one("TITLEMODE", "@TITLEMODE 2", {115, 2}, {}),
        one("OVR effect 200", "@OVR o,200", {56, 129, 0, 0}, {"O"}),
        one("WATCH ON", "@WATCH ON", {57, 255}, {}),
        one("WATCH slot and variable", "@WATCH 1,V3", {57, 1, 3, 0}, {}),
        one("OBJ_DEL negative", "@OBJ_DEL -1", {60, 255}, {}),
        one("OBJ_MOV", "@OBJ_MOV 2,1,2,3,4", {61, 2, 2, 1, 0, 2, 0, 3, 0, 4, 0}, {}),
        one("MAINTENANCE", "@MAINTENANCE 3", {66, 3}, {}),
        one("WEB keeps the case", "@WEB Doc File.TXT", {70, 0, 0}, {"DocFile.TXT"}),
        one("WEB empty", "@WEB ", {70, 0xFF, 0xFF}, {}),
        one("FACE effect 0", "@FACE f,0", {71, 0, 0, 0}, {"F"}),
        one("FACE empty", "@FACE", {71, 1, 0xFF, 0xFF}, {}),
        one("OBJ variables and numbers", "@OBJ 1,V2,3", {73, 3, 0x3D, 0xD7, 2, 0, 0x3F, 0xD7}, {}),
        one("SCROLL", "@SCROLL a,2", {75, 0, 0, 2, 1}, {"A"}),
        one("ROLLMODE", "@ROLLMODE 1,2,0", {76, 1, 2, 0, 0, 0, 40}, {}),
        one("DEL_CHAR", "@DEL_CHAR 3", {88, 3}, {}),
        one("CHG_TW", "@CHG_TW w,1,2,3,4,5,6,7,8,9,10",
            {91, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0}, {"W"}),
        one("SAVE_THMB empty", "@SAVE_THMB", {96, 0xFF, 0xFF}, {}),
        one("LPSEFI", "@LPSEFI n,3,4", {100, 0, 0, 3, 0, 4}, {"N"}),
        one("READFLAG", "@READFLAG 1,70000,2", {102, 1, 0x70, 0x11, 1, 0, 2, 0, 0, 0}, {}),
        one("SEENFLAG", "@SEENFLAG 1,a,b", {103, 1, 0, 0, 1, 0}, {"A", "B"}),
        one("SET_SPR Y with empty value", "@SET_SPR Y,1,,3", {104, 1, 3, 1, 0, 0xFF, 0x7F, 3, 0}, {}),
        one("SET_SPR reset", "@SET_SPR RESET", {104, 3}, {}),
        one("SET_SPR without prefix", "@SET_SPR 5", {104, 0, 1, 5, 0}, {}),
        one("BG_ANIM", "@BG_ANIM !seq,2", {105, 0, 0, 2, 0}, {"SEQ"}),
        one("OBJECT", "@OBJECT x,4", {109, 0, 0, 4}, {"X"}),
        one("FLAGSET", "@FLAGSET E,1,5,1", {111, 0, 1, 0, 5, 0, 1, 0}, {}),
        one("FLAGSET2", "@FLAGSET2 V,10,1,-2,3", {112, 2, 3, 10, 0, 1, 0, 0xFE, 0xFF, 3, 0}, {}),
        one("SYNC T", "@SYNC 100,T,nm,3,4", {116, 100, 0, 1, 0, 0, 3, 0, 4, 0}, {"NM"}),
        one("SYNC time 0", "@SYNC 0,T,x", {116, 0, 0, 0}, {}),
        one("SYNC W", "@SYNC 5,W", {116, 5, 0, 6}, {}),
        one("unknown word", "@XYZ 1", {14, 0, 0}, {"@XYZ 1"}, {"Syntax: XYZ 1"}),
    });
    // The bad line is a new pool entry even when the same text is there already.
    compile("@XYZ\n@XYZ");
    // Unlike ordinary text, which RoundTripThroughASlot shows is pooled once, every unknown
    // command line gets its own pool entry.
    EXPECT_EQ(g_compile.strings, (std::vector<std::string>{"@XYZ", "@XYZ"}));
}

TEST(Compile, Expressions) {
    auto one = [](const char* what, const char* line, Bytes content, std::vector<std::string> msgs = {}) {
        return Case{what, line, {{0, content}, {1, {31}}}, {}, msgs};
    };
    run_cases({
        one("left to right", "!V1=3-2", {6, 0, 1, 245, 235, 3, 239, 235, 2, 255}),
        one("hex constant", "!S10=$FF", {6, 0xCF, 0x12, 245, 235, 255, 255}),
        one("int16 constant", "!V1 = 300", {6, 0, 1, 245, 236, 0x2C, 0x01, 255}),
        one("int32 constant", "!V1=70000", {6, 0, 1, 245, 237, 0x70, 0x11, 0x01, 0, 255}),
        one("Q1900 and G99", "!Q1900>=G99", {6, 0xDE, 0xA8, 248, 0xD7, 0x3B, 255}),
        one("operators", "!V1=>1&&V2<>2||V3=<3",
            {6, 0, 1, 248, 235, 1, 251, 0, 2, 246, 235, 2, 252, 0, 3, 250, 235, 3, 255}),
        one("brackets and remainder", "![V1]%2<4", {6, 253, 0, 1, 254, 244, 235, 2, 249, 235, 4, 255}),
        one("ends at @", "!e1=1@x", {6, 0xC3, 0x51, 245, 235, 1, 255}),
        one("out of range", "!V10000=1", {6, 0x27, 0x10, 245, 235, 1, 255}, {sj("変数範囲外 V10000")}),
        one("Q0", "!Q0=1", {6, 0, 0, 245, 235, 1, 255}, {sj("変数範囲外 Q0")}),
        one("out of range, no operator byte", "!V99999=1", {6, 0xDE, 0xA8, 245, 235, 1, 255},
            {sj("変数範囲外 V99999")}),
    });
}

TEST(Compile, LimitsKeepTheStreamReadable) {
    // An expression past 255 bytes keeps its whole leading items and its end byte.
    std::string long_line = "!V1=V1";
    // A hundred "+V2" terms push the expression well past the 255 bytes a record can hold.
    for (int i = 0; i < 100; i++) long_line += "+V2";
    compile(long_line);
    std::vector<Rec> recs = records(g_compile.code);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_LE(recs[0].content.size(), 255u);
    EXPECT_GT(recs[0].content.size(), 250u);
    size_t p = 1;  // whole items up to the end byte, which is the record's last byte
    while (p < recs[0].content.size() && recs[0].content[p] != 255) p += recs[0].content[p] < 238 ? 2 : 1;
    EXPECT_EQ(p, recs[0].content.size() - 1);
    EXPECT_EQ(messages(), std::vector<std::string>{sj("コマンドが長すぎる")});

    // At most 30 items per choice block.
    std::string many = "@SELECT\n{\n";
    // 31 items against a limit of 30.
    for (int i = 0; i < 31; i++) many += "<x\n";
    many += "}\n";
    compile(many);
    recs = records(g_compile.code);
    // The head's count byte stops at 30, while its content length still grows to 4 + 2*31 = 66
    // bytes.
    EXPECT_EQ(recs[0].content[3], 30);
    EXPECT_EQ(recs[0].content.size(), 4u + 2 * 31);
    EXPECT_EQ(g_compile.messages.size(), 1u);

    // The code buffer: records stop, the stream stays closed.
    std::string big;
    // 16000 four-byte "@GAME" records (3 header bytes and 1 content byte) come to 64000 bytes,
    // enough to hit the buffer capacity and raise exactly one message.
    for (int i = 0; i < 16000; i++) big += "@GAME\n";
    compile(big);
    EXPECT_LE(g_compile.code.size(), kCompileCodeCapacity);
    // Called only for its framing checks: even a cut-off stream must still end in exactly one end
    // byte.
    records(g_compile.code);
    EXPECT_EQ(g_compile.messages.size(), 1u);
}

TEST(Compile, CompiledFileLayout) {
    compile("abc");
    // The code part is the 15-byte stream traced in records(), followed by the pool string "abc"
    // with its terminating zero.
    const Bytes expect = {19, 0, 0, 0, 15, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,           // header
                          0, 0, 3, 1, 0, 0, 1, 0, 1, 4, 1, 0, 1, 31, 0,              // code
                          'a', 'b', 'c', 0};
    EXPECT_EQ(build_compiled_image(), expect);
}

TEST(Compile, RoundTripThroughASlot) {
    const std::string source =
        ":Start\nhello\n@BG room,2\n:loop\n" + sj("こんにちは") + "\n@GO start\n<(V1=1)pick\n#M x\n";
    // The source holds two labels, text in both encodings, a command, a choice with a condition
    // and a file macro, so that every part of the image is filled.
    compile(source);
    const Bytes image = build_compiled_image();
    ScriptSlot slot;
    std::string error;
    ASSERT_TRUE(fill_slot_from_image(slot, image.data(), image.size(), &error)) << error;
    EXPECT_EQ(slot.code, g_compile.code);
    EXPECT_EQ(slot.strings, g_compile.strings);
    EXPECT_EQ(slot.label_names, g_compile.label_names);
    ASSERT_EQ(slot.label_count, 2u);
    EXPECT_EQ(slot.label_offsets[0], g_compile.label_offsets[0]);
    EXPECT_EQ(slot.label_offsets[1], g_compile.label_offsets[1]);
    // The label is looked up as "START" while it was written ":Start", so the slot's index is
    // keyed by the upper-cased name.
    EXPECT_EQ(slot.label_index.at("START"), 0u);
    EXPECT_EQ(slot.message_count, 8);
    // Same text twice: one pool entry; a label and a text spelled alike: once each.
    compile("Start\n:Start\nStart\n");
    EXPECT_EQ(g_compile.strings, std::vector<std::string>{"Start"});
    EXPECT_EQ(g_compile.label_names, std::vector<std::string>{"Start"});
}

TEST(Compile, AnyBytesGiveALoadableScript) {
    // The fixed seed makes all 200 rounds repeat the same way on every run.
    std::mt19937 rng(11);
    const std::string alphabet = "@*!#;/:<>=\\{}()$VSQ,0123456789 \t\n\r\x81\x9c\x79\x7a\x83\x5c"
                                 "SELECT CJMP IF LOOP BG SPR FLAGSET2 SYNC ";
    for (int round = 0; round < 200; round++) {
        std::string source;
        const size_t n = rng() % 600;
        for (size_t i = 0; i < n; i++)
            source += rng() % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
        compile(source, static_cast<int>(rng() % 3), static_cast<int>(rng() % 3));
        // Whatever the input, the stream must frame cleanly and the built image must load, with
        // the same number of strings and labels as the compiler produced.
        records(g_compile.code);
        const Bytes image = build_compiled_image();
        ScriptSlot slot;
        std::string error;
        ASSERT_TRUE(fill_slot_from_image(slot, image.data(), image.size(), &error)) << error;
        ASSERT_EQ(slot.strings.size(), g_compile.strings.size());
        ASSERT_EQ(slot.label_names.size(), g_compile.label_names.size());
    }
}

TEST(Compile, ScriptArchive) {
    // Each base is the sum of the counts before it: {3,5,2} gives {0, 3, 3+5=8}.
    EXPECT_EQ(compute_line_bases({3, 5, 2}), (std::vector<uint32_t>{0, 3, 8}));
    compile("a\nb\nc");
    ScriptArchiveEntry first{"intro", build_compiled_image()};
    compile("x");
    ScriptArchiveEntry second{"b", build_compiled_image()};
    Bytes archive;
    std::string error;
    ASSERT_TRUE(build_script_archive({first, second}, &archive, &error)) << error;
    // The test reads an upper-cased, zero-terminated name from the start of each 18-byte directory
    // row and three 32-bit values from the row's last 12 bytes. The rows follow a 16-byte archive
    // header.
    const size_t entry = 5 + 13;
    // The archive is the header, two rows and both images, with nothing else in it.
    ASSERT_EQ(archive.size(), 16 + 2 * entry + first.image.size() + second.image.size());
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 4), "VLN0");
    EXPECT_EQ(archive[4] | archive[5] << 8, static_cast<int>(entry));
    EXPECT_EQ(archive[6] | archive[7] << 8, 2);
    auto u32 = [&](size_t at) { return archive[at] | archive[at + 1] << 8 | archive[at + 2] << 16 | archive[at + 3] << 24; };
    const size_t row1 = 16, row2 = 16 + entry;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&archive[row1])), "INTRO");
    // The first row's values are 0, the image's size and the offset just past the directory, where
    // the first image begins.
    EXPECT_EQ(u32(row1 + entry - 12), 0);
    EXPECT_EQ(u32(row1 + entry - 8), static_cast<int>(first.image.size()));
    EXPECT_EQ(u32(row1 + entry - 4), static_cast<int>(16 + 2 * entry));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&archive[row2])), "B");
    // 3 is the line count of "a\nb\nc", summed the way compute_line_bases sums counts.
    EXPECT_EQ(u32(row2 + entry - 12), 3);
    // The second image starts right after the first; the check below confirms it ends the archive.
    EXPECT_EQ(u32(row2 + entry - 4), static_cast<int>(16 + 2 * entry + first.image.size()));
    EXPECT_TRUE(std::equal(second.image.begin(), second.image.end(), archive.end() - second.image.size()));

    // Dropping the image's last byte is enough to make the archive build refuse it and return
    // false.
    second.image.pop_back();
    EXPECT_FALSE(build_script_archive({first, second}, &archive, &error));
}

}  // namespace
}  // namespace vela
