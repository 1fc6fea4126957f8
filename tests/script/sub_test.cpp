#include <gtest/gtest.h>

#include "script/sub.h"

namespace vela {
namespace {

TEST(Sub, FieldText) {
    struct Case {
        const char* line;
        int n;
        const char* text;
        const char* or_eol;
    };
    const Case cases[] = {
        {"", 0, "", "_EOL_"},
        {"  \t ", 0, "", ""},
        {"  \t ", 1, "", "_EOL_"},
        {"EXIT:1,2,3,4", 0, "EXIT", "EXIT"},
        {"EXIT:1,2,3,4", 4, "4", "4"},
        {"EXIT:1,2,3,4", 5, "", "_EOL_"},
        {"  KEY, a b ,c", 1, " a b ", " a b "},   // spaces inside fields stay
        {"A,,B", 1, "", ""},                      // empty field between separators
        {"A,B,", 2, "", "_EOL_"},                 // empty field after a final separator
        {"A:B:C", 2, "C", "C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field_text(c.line, c.n), c.text) << c.line << " #" << c.n;
        EXPECT_EQ(field_text_or_eol(c.line, c.n), c.or_eol) << c.line << " #" << c.n;
    }
    EXPECT_EQ(field_number("POS:120", 1), 120);
    EXPECT_EQ(field_number("POS:120", 2), 0);
}

TEST(Sub, ParseNumber) {
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0},          {"  \t42", 42},   {"12abc", 12},   {"-$1F", -31},  {"$ff", 255},
        {"abc", 0},       {"-", 0},         {"$", 0},        {"-7", -7},     {"4294967297", 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_number(text), value) << text;
}

TEST(Sub, ParseVariableRef) {
    const std::pair<const char*, int32_t> cases[] = {
        {"", -1},        {"12", 55112},   {"0", 55100},   {"V12AB", 12},   {"B3", 10003},
        {"F9", 40009},   {"E1", 50001},   {"D2", 51002},  {"R3", 52003},   {"S800", 53800},
        {"L4", 54004},   {"G5", 55005},   {"X1", -1},     {"Q1", -1},      {"V", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_variable_ref(text), value) << text;
}

TEST(Sub, ShiftJisHelpers) {
    // "ソ" is 83 5C: its second byte is a backslash and must not be taken for one.
    const std::string so = "a\x83\x5c";
    EXPECT_EQ(sjis_last_char(so), 1u);
    EXPECT_EQ(sjis_find(so, "\\"), std::string::npos);
    EXPECT_EQ(sjis_find("x\\", "\\"), 1u);
    // "ab" after a lead byte: the trail byte 'a' is not upper-cased.
    EXPECT_EQ(sjis_upper("\x82\x61" "ab"), "\x82\x61" "AB");
}

}  // namespace
}  // namespace vela
