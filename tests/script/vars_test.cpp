/*
 * Checks the script variable store and the bytecode expression evaluator. expr_bytes assembles
 * expressions from space-separated tokens, and eval runs them through evaluate_expression,
 * checking that the cursor stops just past the end byte. Each test starts from reset_all_units,
 * with report_error messages counted in g_reported through the error sink. The cases cover the
 * address map of each family and the constant and random Q numbers. They also cover left-to-right
 * evaluation without precedence, assignment arithmetic, bounded reads of cut-off code, the FLAGSET
 * and READFLAG range commands, and the new-game reset.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "core/global.h"
#include "core/init.h"
#include "devtools/debug.h"
#include "script/compile.h"
#include "script/script_slots.h"
#include "script/script_vars.h"

namespace vela {
namespace {

// Expression bytes from space-separated items: "V1 + 2 * 3 > V2". A family letter with a number
// is a variable (Q at 55100 + n), a plain number a constant in its shortest form.
std::vector<uint8_t> expr_bytes(const std::string& text) {
    // Operator byte codes; 235 to 237 are the constant forms and 255 ends an expression.
    static const std::pair<const char*, uint8_t> kOps[] = {
        {"+", 238}, {"-", 239}, {"*", 240}, {"/", 241}, {"%", 244}, {"=", 245}, {"<>", 246},
        {">", 247}, {">=", 248}, {"<", 249}, {"<=", 250}, {"&&", 251}, {"||", 252}, {"[", 253},
        {"]", 254}};
    // Each letter's position picks its base address, so "D5" is 51000 + 5 = 51005 and "Q10" is
    // 55110.
    static const std::string kLetters = "VBFEDRSLGQ";
    static const uint32_t kBases[] = {0, 10000, 40000, 50000, 51000, 52000, 53000, 54000, 55000, 55100};
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        bool done = false;
        // The loop has no break, but all the operator words differ, so at most one matches.
        for (const auto& [word, code] : kOps) {
            if (item == word) {
                out.push_back(code);
                done = true;
            }
        }
        if (done) continue;
        // Negative numbers start with '-', which is not a family letter, so they fall through to
        // the constant forms.
        size_t family = kLetters.find(item[0]);
        if (family != std::string::npos) {
            uint32_t a = kBases[family] + static_cast<uint32_t>(std::stoul(item.substr(1)));
            // Variable addresses are stored high byte first: 51005 (0xC73D) becomes C7 3D.
            out.push_back(static_cast<uint8_t>(a >> 8));
            out.push_back(static_cast<uint8_t>(a));
            continue;
        }
        int64_t n = std::stoll(item);
        // Constants use the shortest form. 0 to 255 is 235 and one byte; signed 16-bit is 236 and
        // two little-endian bytes, so 300 is 236 2C 01. Anything else is 237 and four bytes, so
        // 70000 is 237 70 11 01 00.
        if (n >= 0 && n <= 255) {
            out.insert(out.end(), {235, static_cast<uint8_t>(n)});
        } else if (n >= -32768 && n <= 32767) {
            out.insert(out.end(), {236, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
        } else {
            auto u = static_cast<uint32_t>(n);
            out.insert(out.end(), {237, static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                                   static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
        }
    }
    out.push_back(255);
    return out;
}

// The cursor must land exactly at the end of the code, so the end byte counts as consumed.
bool eval(const std::string& text, ExprMode mode) {
    std::vector<uint8_t> code = expr_bytes(text);
    size_t pos = 0;
    bool r = evaluate_expression(code.data(), code.size(), &pos, mode);
    EXPECT_EQ(pos, code.size()) << text;
    return r;
}

// What the variables handed to report_error.
struct Reported {
    uint32_t count = 0;
    std::string last;
};
Reported g_reported;
// Counts each reported message and keeps the latest; the context pointer is not used.
void collect(const std::string& message, void*) {
    g_reported.count++;
    g_reported.last = message;
}

class VarsTest : public ::testing::Test {
protected:
    // Units are reset before the sink is attached, so any reports made during the reset are not
    // counted.
    void SetUp() override {
        reset_all_units();
        g_reported = {};
        set_error_sink(collect, nullptr);
    }
    // Detaching the sink keeps later tests from writing into g_reported.
    void TearDown() override { set_error_sink(nullptr, nullptr); }
};

TEST_F(VarsTest, AddressMapBoundariesStoreInTheirFamily) {
    struct Case {
        uint32_t address;
        int32_t written;
        int32_t read_back;
        std::function<int32_t()> stored;
    };
    // Worked values: V keeps the low 16 bits, so 70000 - 65536 = 4464. F and E pack 8 flags per
    // byte: F9999 is F[1249] bit 7 and E999 is E[124] bit 7. L sign-extends 40000 to 40000 - 65536
    // = -25536.
    const Case cases[] = {
        {0, -1, -1, [] { return g_vars.V[0]; }},
        {9999, 70000, 4464, [] { return g_vars.V[9999]; }},       // low 16 bits
        {10000, 9, 0, [] { return g_vars.B[0]; }},                // B is read-only
        {39999, 9, 0, [] { return g_vars.B[29999]; }},
        {40000, 5, 1, [] { return g_vars.F[0] & 1; }},
        {49999, 1, 1, [] { return g_vars.F[1249] >> 7; }},
        {50000, 1, 1, [] { return g_vars.E[0] & 1; }},
        {50999, 1, 1, [] { return g_vars.E[124] >> 7; }},
        {50000 + 1000, 77, 77, [] { return g_vars.D[0]; }},      // E1000 is D0
        {51999, INT_MIN, INT_MIN, [] { return g_vars.D[999]; }},
        {52000, 123456, 123456, [] { return g_vars.R[0]; }},
        {53000, -2, -2, [] { return g_vars.S[0]; }},
        {53999, 3, 3, [] { return g_vars.S[999]; }},
        {54000, 40000, -25536, [] { return g_vars.L[0]; }},      // low 16 bits, sign-extended
        {54999, 2, 2, [] { return g_vars.L[999]; }},
        {55000, 100000, 100000, [] { return g_vars.G[0]; }},
        {55099, 4, 4, [] { return g_vars.G[99]; }},
    };
    for (const Case& c : cases) {
        // Each case starts from cleared variables, so one case's write cannot satisfy another's
        // check.
        reset_script_variables();
        g_reported = {};
        write_variable(c.address, c.written);
        EXPECT_EQ(read_variable(c.address), c.read_back) << c.address;
        // Inside every family, the plain read and the expression read must agree and report
        // nothing.
        EXPECT_EQ(read_variable_in_expression(c.address), c.read_back) << c.address;
        EXPECT_EQ(c.stored(), c.read_back) << c.address;
        EXPECT_EQ(g_reported.count, 0u) << c.address;
    }
    g_vars.B[0] = 200;
    // B holds unsigned bytes, so 200 does not read back as -56.
    EXPECT_EQ(read_variable(10000), 200);  // unsigned bytes
}

TEST_F(VarsTest, ConstantsRandomNumbersAndOutOfRangeAddresses) {
    struct Case {
        uint32_t address;
        bool in_expression;
        int32_t value;
        bool error;
    };
    // Outside expressions, an address from 55100 up reads as a constant: 55110 is 10, 65099 is
    // 9999 and 0xFFFF is -1, while 65100 to 65534 are reported. Inside expressions, Q0 and Q1 are
    // 0 and Q1900 and beyond are reported.
    const Case cases[] = {
        {55100, false, 0, false},  {55110, false, 10, false}, {65099, false, 9999, false},
        {0xFFFF, false, -1, false}, {65100, false, 0, true},   {65534, false, 0, true},
        {55100, true, 0, false},   {55101, true, 0, false},   // Q1 is always 0
        {57000, true, 0, true},    // Q1900
        {60000, true, 0, true},    {0xFFFF, true, 0, true},
    };
    for (const Case& c : cases) {
        g_reported = {};
        int32_t v = c.in_expression ? read_variable_in_expression(c.address) : read_variable(c.address);
        EXPECT_EQ(v, c.value) << c.address << " " << c.in_expression;
        EXPECT_EQ(g_reported.count, c.error ? 1u : 0u) << c.address;
        if (c.error) {
            EXPECT_EQ(g_reported.last, kVariableRangeError);
        }
    }

    // Q10 draws a random 0 to 9; 400 draws must stay in range and reach all ten values.
    std::set<int32_t> seen;
    for (int i = 0; i < 400; i++) {
        int32_t q = read_variable_in_expression(55110);  // Q10
        ASSERT_GE(q, 0);
        ASSERT_LE(q, 9);
        seen.insert(q);
    }
    EXPECT_EQ(seen.size(), 10u);

    // Writes outside every family change nothing and are reported.
    for (uint32_t a : {55100u, 57000u, 65535u}) {
        g_reported = {};
        // A full snapshot, so the refused writes can be compared against V and G.
        const ScriptVariables before = g_vars;
        write_variable(a, 1);
        EXPECT_EQ(g_reported.count, 1u) << a;
        EXPECT_EQ(std::memcmp(&before.V, &g_vars.V, sizeof g_vars.V), 0);
        EXPECT_EQ(g_vars.G, before.G);
    }
}

TEST_F(VarsTest, EFlagsAreSetByAssignmentAndClearedOnlyByFlagset) {
    // An assignment can only set an E flag: writing 0 after 1 leaves it 1, and only flagset with
    // value 0 clears it.
    write_variable(50005, 1);
    write_variable(50005, 0);
    EXPECT_EQ(read_variable(50005), 1);
    EXPECT_FALSE(eval("E5 = 0", ExprMode::Statement));
    EXPECT_EQ(read_variable(50005), 1);
    EXPECT_TRUE(flagset(kFlagE, 5, 5, 0));  // E is common data: the caller stores it
    EXPECT_EQ(read_variable(50005), 0);
}

TEST_F(VarsTest, ConditionsEvaluateLeftToRight) {
    struct Case {
        const char* text;
        int16_t v1, v2;
        bool result;
    };
    // There is no precedence: with V1 = 10, "V1 - 3 - 2" is (10 - 3) - 2 = 5. The last case needs
    // the four-byte constant form for -40000.
    const Case cases[] = {
        {"V1 + 2 * 3 > V2", 1, 8, true},    // (1 + 2) * 3 = 9
        {"V1 + 2 * 3 > V2", 1, 9, false},
        {"V1 - 3 - 2 = 5", 10, 0, true},
        {"[ V1 + 2 ] * 3 = 9", 1, 0, true},  // brackets do not group
        {"V1 > 0 && V2 > 0", 1, 1, true},
        {"V1 > 0 && V2 > 0", 0, 1, false},
        {"V1 > 0 && V2 > 0", 1, 0, false},
        {"V1 > 0 || V2 > 0", 0, 0, false},
        {"V1 > 0 || V2 > 0", 1, 0, true},
        {"V1 > 0 || V2 > 0", 0, 1, true},
        {"V1 = 1 && V2 = 2 && V1 <> V2", 1, 2, true},
        {"V1 = 1 && V2 = 2 && V1 <> V2", 1, 3, false},
        {"V1 >= 1 && V1 <= 1 && V2 < 1", 1, 0, true},
        {"V1 * 0 - 40000 = -40000", 0, 0, true},
        {"Q1 = 0", 0, 0, true},
    };
    for (const Case& c : cases) {
        g_vars.V[1] = c.v1;
        g_vars.V[2] = c.v2;
        EXPECT_EQ(eval(c.text, ExprMode::Condition), c.result) << c.text << " V1=" << c.v1 << " V2=" << c.v2;
    }
    EXPECT_EQ(g_reported.count, 0u);
}

TEST_F(VarsTest, CompiledSourceExpressionsEvaluateAsWritten) {
    struct Case {
        const char* text;
        ExprMode mode;
        bool result;
        int16_t v1;  // V1 afterwards
    };
    const Case cases[] = {
        {"V1 + 2 * 3 > V2", ExprMode::Condition, true, 2},      // (2 + 2) * 3 = 12 > 11
        {"v1=$FF", ExprMode::Statement, false, 255},
        {"V1 = 3 - -2", ExprMode::Statement, false, 1},
        {"V1 = V1 * 4 - 1", ExprMode::Statement, false, 7},
        {"V1 = 2 && V2 = 11", ExprMode::Condition, true, 2},
        {"V1 =< 1 || V2 => 11 ;; comment", ExprMode::Condition, true, 2},
        {"(V1 <> 2) @GO X", ExprMode::Condition, false, 2},
    };
    for (const Case& c : cases) {
        // V1 = 2 and V2 = 11 before every case, so with "V1 * 4 - 1" the result is 2 * 4 - 1 = 7.
        g_vars.V[1] = 2;
        g_vars.V[2] = 11;
        std::vector<uint8_t> code;
        // Covered here from source text: lower-case names, $ hex, the =< and => spellings, a ;;
        // comment, and a parenthesised condition followed by more text.
        compile_expression(c.text, &code);
        size_t pos = 0;
        EXPECT_EQ(evaluate_expression(code.data(), code.size(), &pos, c.mode), c.result) << c.text;
        EXPECT_EQ(pos, code.size()) << c.text;
        EXPECT_EQ(g_vars.V[1], c.v1) << c.text;
    }
    EXPECT_EQ(g_reported.count, 0u);
}

TEST_F(VarsTest, AnExpressionWithoutComparisonIsBad) {
    // The last text fails because its first part has no comparison, although the part after && is
    // complete.
    for (const char* text : {"V1", "V1 + 1", "", "V1 + 1 && V2 = 0"}) {
        g_reported = {};
        g_vars.V[1] = 1;
        EXPECT_FALSE(eval(text, ExprMode::Condition)) << text;
        EXPECT_EQ(g_reported.last, kBadExpressionError) << text;
    }
    // A statement without "=" assigns nothing.
    g_reported = {};
    g_vars.V[1] = 4;
    EXPECT_FALSE(eval("V1 + 3", ExprMode::Statement));
    EXPECT_EQ(g_vars.V[1], 4);
    EXPECT_EQ(g_reported.last, kBadExpressionError);
}

TEST_F(VarsTest, StatementsAssignTheRightSide) {
    struct Case {
        const char* text;
        uint32_t target;
        int32_t before, after;
    };
    // "V1 = 3 - - 2" gives 1, that is 3 - 2. The D cases check division and modulo by zero,
    // truncation toward zero, and 32-bit wraparound without a trap.
    const Case cases[] = {
        {"V5 = V5 + 1", 5, 4, 5},
        {"V1 = -5", 1, 0, -5},                  // 0 minus 5
        {"V1 = 3 - - 2", 1, 0, 1},              // the second minus replaces the first
        {"V1 = 70000", 1, 0, 4464},             // 16-bit families keep the low bits
        {"L3 = 40000", 54003, 0, -25536},
        {"D0 = 7 / 0", 51000, 9, 0},            // division by zero gives 0
        {"D0 = 7 % 0", 51000, 9, 0},
        {"D0 = 0 - 7 / 2", 51000, 0, -3},       // truncation toward zero
        {"D0 = 0 - 7 % 2", 51000, 0, -1},
        {"D0 = D1 / -1", 51000, 0, INT_MIN},    // D1 holds INT_MIN: wraps, no trap
        {"D0 = D1 % -1", 51000, 5, 0},
        {"D0 = 2147483647 + 1", 51000, 0, INT_MIN},
        {"B0 = 5", 10000, 0, 0},                // read-only
        {"G99 = 123456", 55099, 0, 123456},
        {"S800 = Q1 + 1", 53800, 0, 1},
    };
    for (const Case& c : cases) {
        reset_script_variables();
        g_reported = {};
        // D1 is refilled with INT_MIN after the reset, for the INT_MIN / -1 and % -1 cases.
        g_vars.D[1] = INT_MIN;
        // Only V and D0 targets get a starting value; every other target starts at the reset value
        // 0.
        if (c.target < 10000) g_vars.V[c.target] = static_cast<int16_t>(c.before);
        if (c.target == 51000) g_vars.D[0] = c.before;
        EXPECT_FALSE(eval(c.text, ExprMode::Statement)) << c.text;
        EXPECT_EQ(read_variable(c.target), c.after) << c.text;
        EXPECT_EQ(g_reported.count, 0u) << c.text;
    }
}

TEST_F(VarsTest, EvaluationNeverReadsPastTheCode) {
    // Every prefix of an expression, without its end byte, from a heap buffer of exactly its size
    // (the address sanitizer catches a read past it).
    std::vector<uint8_t> full = expr_bytes("V1 = 70000 + 300 + D5 && V2 = 1");
    // n runs below full.size(), so no prefix contains the end byte; evaluation in both modes must
    // leave the cursor within the bytes given.
    for (size_t n = 0; n < full.size(); n++) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        size_t pos = 0;
        evaluate_expression(cut.data(), cut.size(), &pos, ExprMode::Condition);
        EXPECT_LE(pos, n);
        pos = 0;
        evaluate_expression(cut.data(), cut.size(), &pos, ExprMode::Statement);
        EXPECT_LE(pos, n);
        // For code cut short, expression_length reports the whole buffer; for the full code it
        // includes the end byte.
        EXPECT_EQ(expression_length(cut.data(), cut.size(), 0), n);
    }
    EXPECT_EQ(expression_length(full.data(), full.size(), 0), full.size());

    // At most 256 items are read; the cursor stops there.
    std::vector<uint8_t> long_expr;
    // Each "+ 1" is three bytes, an operator and a one-byte constant, and counts as two items. So
    // the 256-item limit stops the cursor after 128 pairs, at 384 bytes.
    for (int i = 0; i < 300; i++) long_expr.insert(long_expr.end(), {238, 235, 1});
    long_expr.push_back(255);
    size_t pos = 0;
    evaluate_expression(long_expr.data(), long_expr.size(), &pos, ExprMode::Condition);
    EXPECT_EQ(pos, 128u * 3);  // 128 "+ 1" pairs
}

TEST_F(VarsTest, SlotFormReadsFromTheRecordCursor) {
    ScriptSlot slot;
    // Two filler bytes come before the expression and the byte 42 after it, so the cursor must
    // start at 2 and end just past the 255 end byte, at index 8.
    slot.code = {9, 9};
    std::vector<uint8_t> e = expr_bytes("V1 = 2");
    slot.code.insert(slot.code.end(), e.begin(), e.end());
    slot.code.push_back(42);
    g_vars.V[1] = 2;
    size_t cursor = 2;
    EXPECT_TRUE(evaluate_expression(slot, &cursor, ExprMode::Condition));
    EXPECT_EQ(cursor, slot.code.size() - 1);
}

TEST_F(VarsTest, RangeCommandsAreClippedToTheirFamily) {
    // A snapshot of the cleared state, used to show which neighbouring families stay untouched.
    const ScriptVariables zero = g_vars;
    // FLAGSET
    flagset(kFlagV, 9998, 65535, 7);
    EXPECT_EQ(g_vars.V[9997], 0);
    EXPECT_EQ(g_vars.V[9998], 7);
    EXPECT_EQ(g_vars.V[9999], 7);
    EXPECT_EQ(g_vars.B, zero.B);
    flagset(kFlagV, 9998, 9999, 0);  // 0 leaves V and S as they are
    EXPECT_EQ(g_vars.V[9999], 7);
    flagset(kFlagV, 5, 3, 1);        // an empty range
    EXPECT_EQ(g_vars.V[4], 0);
    // The range 998 to 1500 in S reaches only S998 and S999; L, which follows S in the address
    // map, stays zero.
    flagset(kFlagS, 998, 1500, -3);
    EXPECT_EQ(g_vars.S[999], -3);
    EXPECT_EQ(g_vars.L, zero.L);
    // F9990 to F9999 are set, and F9989 just below the range stays clear; the call returns false
    // for F.
    EXPECT_FALSE(flagset(kFlagF, 9990, 20000, 1));
    EXPECT_EQ(read_variable(49999), 1);
    EXPECT_EQ(read_variable(49989), 0);
    // E998 and E999 are set, and the call returns true; D stays zero.
    EXPECT_TRUE(flagset(kFlagE, 998, 5000, 1));
    EXPECT_EQ(read_variable(50999), 1);
    EXPECT_EQ(g_vars.D, zero.D);     // E numbers above 999 do not reach D
    EXPECT_TRUE(flagset(9, 0, 0, 1));  // an unknown family is E
    EXPECT_EQ(read_variable(50000), 1);

    // FLAGSET2 stores 0 too, and passes over numbers beyond the family.
    const int16_t values[] = {5, 0, -6};
    g_vars.V[9998] = 1;
    EXPECT_FALSE(flagset2(kFlagV, 9998, values, 3));
    EXPECT_EQ(g_vars.V[9998], 5);
    EXPECT_EQ(g_vars.V[9999], 0);
    flagset2(kFlagS, 998, values, 3);
    EXPECT_EQ(g_vars.S[998], 5);
    EXPECT_EQ(g_vars.S[999], 0);
    // Payload form: family, count, first, values; a count beyond the bytes is clipped.
    const uint8_t payload[] = {2, 9, 0x10, 0x00, 0x2A, 0x00, 0xFF, 0xFF, 0x07};
    EXPECT_FALSE(flagset2_from_payload(payload, sizeof payload));
    EXPECT_EQ(g_vars.V[16], 42);
    EXPECT_EQ(g_vars.V[17], -1);
    EXPECT_EQ(g_vars.V[18], 0);
    // Three bytes hold no complete value.
    EXPECT_FALSE(flagset2_from_payload(payload, 3));

    // READFLAG and SEENFLAG ranges.
    set_read_flag_range(true, 524280, 600000);
    EXPECT_TRUE(line_read_flag(524287));
    EXPECT_FALSE(line_read_flag(524279));
    EXPECT_FALSE(line_read_flag(524288));
    set_read_flag_range(true, -10, 2);
    EXPECT_TRUE(line_read_flag(0));
    EXPECT_TRUE(line_read_flag(2));
    EXPECT_FALSE(line_read_flag(3));
    set_read_flag_range(false, 1, 1);
    EXPECT_FALSE(line_read_flag(1));
    // Seen flags are clipped at 16383 in the same way, and neither range command touches the
    // strings.
    set_seen_flag_range(true, 16380, 1 << 30);
    EXPECT_TRUE(seen_flag(16383));
    EXPECT_FALSE(seen_flag(16379));
    EXPECT_EQ(g_vars.strings, zero.strings);
}

TEST_F(VarsTest, NewGameResetKeepsTheCommonData) {
    // The text colour is set before the reset, so S30 can be checked to be refilled from it with a
    // top byte of FF: 0x102030 gives 0xFF102030.
    g_def.text_colour[0] = 0x102030;
    g_vars.V[9999] = 1;
    g_vars.B[19999] = 2;
    g_vars.B[20000] = 3;
    g_vars.F[0] = 1;
    g_vars.D[5] = 4;
    g_vars.R[5] = 4;
    g_vars.L[999] = 4;
    g_vars.S[500] = 4;
    g_vars.E[0] = 1;
    g_vars.G[10] = 5;
    g_vars.read_flags[7] = 1;
    g_vars.seen_flags[7] = 1;
    g_vars.strings[0] = "name";
    g_vars.strings[9] = "comment";
    // The checks after this call expect V, B below 20000, F, D, R, L, S and strings[9] to be
    // cleared, with S7 = 1 and S30 refilled. They expect B from 20000, E, G, the read and seen
    // flags and strings[0] to be kept.
    reset_game_variables();
    EXPECT_EQ(g_vars.V[9999], 0);
    EXPECT_EQ(g_vars.B[19999], 0);
    EXPECT_EQ(g_vars.F[0], 0);
    EXPECT_EQ(g_vars.D[5], 0);
    EXPECT_EQ(g_vars.R[5], 0);
    EXPECT_EQ(g_vars.L[999], 0);
    EXPECT_EQ(g_vars.S[500], 0);
    EXPECT_EQ(g_vars.S[7], 1);
    EXPECT_EQ(static_cast<uint32_t>(g_vars.S[30]), 0xFF102030u);
    EXPECT_EQ(g_vars.strings[9], "");
    EXPECT_EQ(g_vars.B[20000], 3);
    EXPECT_EQ(g_vars.E[0], 1);
    EXPECT_EQ(g_vars.G[10], 5);
    EXPECT_EQ(g_vars.read_flags[7], 1);
    EXPECT_EQ(g_vars.seen_flags[7], 1);
    EXPECT_EQ(g_vars.strings[0], "name");
}

}  // namespace
}  // namespace vela
