/*
 * Checks the two-way table between SDL scancodes and the engine's integer key codes, and the key
 * names built on those codes. `dik_from_scancode` turns a physical key into a code and
 * `scancode_from_dik` turns it back, while `kit::key_name` and `kit::key_code_from_name` convert
 * between codes and text. The tests call only these table functions, so they need no window and no
 * event loop.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/keymap.h"
#include "platform/kit.h"

namespace {

using kit::detail::dik_from_scancode;
using kit::detail::scancode_from_dik;

// Fixed pairs of physical key and expected code, including keypad, right-hand modifier and non-US
// keys whose codes lie far from their neighbours.
TEST(Keymap, EngineKeysMapFromTheirPhysicalKeys) {
    struct Case {
        SDL_Scancode scancode;
        int dik;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},    {SDL_SCANCODE_1, 2},         {SDL_SCANCODE_9, 10},
        {SDL_SCANCODE_0, 11},        {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
        {SDL_SCANCODE_Q, 16},        {SDL_SCANCODE_W, 17},        {SDL_SCANCODE_R, 19},
        {SDL_SCANCODE_P, 25},        {SDL_SCANCODE_RETURN, 28},   {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_A, 30},        {SDL_SCANCODE_S, 31},        {SDL_SCANCODE_L, 38},
        {SDL_SCANCODE_LSHIFT, 42},   {SDL_SCANCODE_Z, 44},        {SDL_SCANCODE_M, 50},
        {SDL_SCANCODE_RSHIFT, 54},   {SDL_SCANCODE_LALT, 56},     {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_F1, 59},       {SDL_SCANCODE_F10, 68},      {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},      {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_RALT, 184},    {SDL_SCANCODE_HOME, 199},    {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_PAGEUP, 201},  {SDL_SCANCODE_LEFT, 203},    {SDL_SCANCODE_RIGHT, 205},
        {SDL_SCANCODE_END, 207},     {SDL_SCANCODE_DOWN, 208},    {SDL_SCANCODE_PAGEDOWN, 209},
        {SDL_SCANCODE_INSERT, 210},  {SDL_SCANCODE_DELETE, 211},  {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_NONUSHASH, 43},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dik_from_scancode(c.scancode), c.dik) << SDL_GetScancodeName(c.scancode);
    }
    // Unknown, negative and one-past-the-end scancodes all give 0, so an out-of-range lookup reads
    // as no key rather than indexing past the table.
    EXPECT_EQ(dik_from_scancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(dik_from_scancode(-5), 0);
    EXPECT_EQ(dik_from_scancode(SDL_NUM_SCANCODES), 0);
}

// Walks codes 1 to 255. Each code that has a scancode must map back to itself, and every code,
// even one with no physical key, must have a name that parses back to it.
TEST(Keymap, TableRoundTripsAndEveryKeyHasAName) {
    int mapped = 0;
    for (int code = 1; code < 256; ++code) {
        const int sc = scancode_from_dik(code);
        if (sc != 0) {
            EXPECT_EQ(dik_from_scancode(sc), code) << code;
            ++mapped;
        }
        // Every code, named or not, reads back from its name.
        const std::string name = kit::key_name(code);
        ASSERT_FALSE(name.empty()) << code;
        EXPECT_EQ(kit::key_code_from_name(name), code) << name;
    }
    // Guards against a table that silently lost most of its entries.
    EXPECT_GE(mapped, 100);   // a full keyboard
    // The reverse direction: any scancode that maps to a code lands in 1..255, the range that
    // `key_name` covers.
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        const int dik = dik_from_scancode(sc);
        if (dik != 0) {
            EXPECT_GT(dik, 0);
            EXPECT_LT(dik, 256);
        }
    }
    // 0 and 256 are the bounds just outside the named range and give an empty name.
    EXPECT_EQ(kit::key_name(0), "");
    EXPECT_EQ(kit::key_name(256), "");
}

TEST(Keymap, NamesReadCaseInsensitivelyWithAliasesAndCodes) {
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"ESCAPE", 1},      {"escape", 1},     {"Esc", 1},          {"RETURN", 28},
        {"enter", 28},      {"NUMPADENTER", 156}, {"LCONTROL", 29}, {"RCONTROL", 157},
        {"LSHIFT", 42},     {"RSHIFT", 54},    {"SPACE", 57},       {"BACK", 14},
        {"BackSpace", 14},  {"UP", 200},       {"DOWN", 208},       {"LEFT", 203},
        {"RIGHT", 205},     {"PRIOR", 201},    {"PGUP", 201},       {"NEXT", 209},
        {"PgDn", 209},      {"A", 30},         {"z", 44},           {"1", 2},
        {"9", 10},          {"0", 11},         {"F1", 59},          {"f10", 68},
        {"F11", 87},        {"F12", 88},       {"HOME", 199},       {"DELETE", 211},
        {" space ", 57},    {"DIK_RETURN", 28}, {"28", 28},         {"156", 156},
        {"0x1c", 28},       {"255", 255},
    };
    // Parsing ignores case and surrounding spaces, and accepts aliases, a DIK_ prefix, decimal
    // numbers and 0x hex numbers.
    for (const Case& c : cases) EXPECT_EQ(kit::key_code_from_name(c.name), c.code) << c.name;
    // Every rejected name gives -1: empty or blank text, unknown names, codes of 256 and above, a
    // leading zero, a negative number, a bare 0x and two tokens.
    for (const char* bad : {"", "   ", "FOO", "F99", "256", "00", "-1", "0x", "0x100", "1 2"}) {
        EXPECT_EQ(kit::key_code_from_name(bad), -1) << '"' << bad << '"';
    }
    // Where several names parse to one code, `key_name` gives a single fixed one, for example
    // RETURN rather than enter and PRIOR rather than PGUP.
    EXPECT_EQ(kit::key_name(kit::key::Enter), "RETURN");
    EXPECT_EQ(kit::key_name(kit::key::NumEnter), "NUMPADENTER");
    EXPECT_EQ(kit::key_name(kit::key::PageUp), "PRIOR");
    EXPECT_EQ(kit::key_name(kit::key::Num1), "1");
}

}  // namespace
