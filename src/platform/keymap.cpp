// The key table: every key of a standard (and Japanese) keyboard with its DirectInput code, its
// name and its SDL scancode.
#include "platform/keymap.h"

#include <SDL.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/kit.h"

namespace kit::detail {
namespace {

// One row of the key table; kKeys holds one row per code, and tables() turns the rows into lookups
// by code and by scancode.
struct KeyEntry {
    // Used directly as an index into 256-entry arrays, so it must stay within 1..255; every row
    // here does.
    int dik;
    const char* name;
    SDL_Scancode scancode;   // SDL_SCANCODE_UNKNOWN: no SDL key produces it
};

// One row per DirectInput code; the name is the canonical one that key_name gives.
constexpr KeyEntry kKeys[] = {
    {0x01, "ESCAPE", SDL_SCANCODE_ESCAPE},
    {0x02, "1", SDL_SCANCODE_1},
    {0x03, "2", SDL_SCANCODE_2},
    {0x04, "3", SDL_SCANCODE_3},
    {0x05, "4", SDL_SCANCODE_4},
    {0x06, "5", SDL_SCANCODE_5},
    {0x07, "6", SDL_SCANCODE_6},
    {0x08, "7", SDL_SCANCODE_7},
    {0x09, "8", SDL_SCANCODE_8},
    {0x0A, "9", SDL_SCANCODE_9},
    {0x0B, "0", SDL_SCANCODE_0},
    {0x0C, "MINUS", SDL_SCANCODE_MINUS},
    {0x0D, "EQUALS", SDL_SCANCODE_EQUALS},
    {0x0E, "BACK", SDL_SCANCODE_BACKSPACE},
    {0x0F, "TAB", SDL_SCANCODE_TAB},
    {0x10, "Q", SDL_SCANCODE_Q},
    {0x11, "W", SDL_SCANCODE_W},
    {0x12, "E", SDL_SCANCODE_E},
    {0x13, "R", SDL_SCANCODE_R},
    {0x14, "T", SDL_SCANCODE_T},
    {0x15, "Y", SDL_SCANCODE_Y},
    {0x16, "U", SDL_SCANCODE_U},
    {0x17, "I", SDL_SCANCODE_I},
    {0x18, "O", SDL_SCANCODE_O},
    {0x19, "P", SDL_SCANCODE_P},
    {0x1A, "LBRACKET", SDL_SCANCODE_LEFTBRACKET},
    {0x1B, "RBRACKET", SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, "RETURN", SDL_SCANCODE_RETURN},
    {0x1D, "LCONTROL", SDL_SCANCODE_LCTRL},
    {0x1E, "A", SDL_SCANCODE_A},
    {0x1F, "S", SDL_SCANCODE_S},
    {0x20, "D", SDL_SCANCODE_D},
    {0x21, "F", SDL_SCANCODE_F},
    {0x22, "G", SDL_SCANCODE_G},
    {0x23, "H", SDL_SCANCODE_H},
    {0x24, "J", SDL_SCANCODE_J},
    {0x25, "K", SDL_SCANCODE_K},
    {0x26, "L", SDL_SCANCODE_L},
    {0x27, "SEMICOLON", SDL_SCANCODE_SEMICOLON},
    {0x28, "APOSTROPHE", SDL_SCANCODE_APOSTROPHE},
    {0x29, "GRAVE", SDL_SCANCODE_GRAVE},
    {0x2A, "LSHIFT", SDL_SCANCODE_LSHIFT},
    {0x2B, "BACKSLASH", SDL_SCANCODE_BACKSLASH},
    {0x2C, "Z", SDL_SCANCODE_Z},
    {0x2D, "X", SDL_SCANCODE_X},
    {0x2E, "C", SDL_SCANCODE_C},
    {0x2F, "V", SDL_SCANCODE_V},
    {0x30, "B", SDL_SCANCODE_B},
    {0x31, "N", SDL_SCANCODE_N},
    {0x32, "M", SDL_SCANCODE_M},
    {0x33, "COMMA", SDL_SCANCODE_COMMA},
    {0x34, "PERIOD", SDL_SCANCODE_PERIOD},
    {0x35, "SLASH", SDL_SCANCODE_SLASH},
    {0x36, "RSHIFT", SDL_SCANCODE_RSHIFT},
    {0x37, "MULTIPLY", SDL_SCANCODE_KP_MULTIPLY},
    {0x38, "LMENU", SDL_SCANCODE_LALT},
    {0x39, "SPACE", SDL_SCANCODE_SPACE},
    {0x3A, "CAPITAL", SDL_SCANCODE_CAPSLOCK},
    {0x3B, "F1", SDL_SCANCODE_F1},
    {0x3C, "F2", SDL_SCANCODE_F2},
    {0x3D, "F3", SDL_SCANCODE_F3},
    {0x3E, "F4", SDL_SCANCODE_F4},
    {0x3F, "F5", SDL_SCANCODE_F5},
    {0x40, "F6", SDL_SCANCODE_F6},
    {0x41, "F7", SDL_SCANCODE_F7},
    {0x42, "F8", SDL_SCANCODE_F8},
    {0x43, "F9", SDL_SCANCODE_F9},
    {0x44, "F10", SDL_SCANCODE_F10},
    {0x45, "NUMLOCK", SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, "SCROLL", SDL_SCANCODE_SCROLLLOCK},
    {0x47, "NUMPAD7", SDL_SCANCODE_KP_7},
    {0x48, "NUMPAD8", SDL_SCANCODE_KP_8},
    {0x49, "NUMPAD9", SDL_SCANCODE_KP_9},
    {0x4A, "SUBTRACT", SDL_SCANCODE_KP_MINUS},
    {0x4B, "NUMPAD4", SDL_SCANCODE_KP_4},
    {0x4C, "NUMPAD5", SDL_SCANCODE_KP_5},
    {0x4D, "NUMPAD6", SDL_SCANCODE_KP_6},
    {0x4E, "ADD", SDL_SCANCODE_KP_PLUS},
    {0x4F, "NUMPAD1", SDL_SCANCODE_KP_1},
    {0x50, "NUMPAD2", SDL_SCANCODE_KP_2},
    {0x51, "NUMPAD3", SDL_SCANCODE_KP_3},
    {0x52, "NUMPAD0", SDL_SCANCODE_KP_0},
    {0x53, "DECIMAL", SDL_SCANCODE_KP_PERIOD},
    {0x56, "OEM_102", SDL_SCANCODE_NONUSBACKSLASH},
    {0x57, "F11", SDL_SCANCODE_F11},
    {0x58, "F12", SDL_SCANCODE_F12},
    {0x64, "F13", SDL_SCANCODE_F13},
    {0x65, "F14", SDL_SCANCODE_F14},
    {0x66, "F15", SDL_SCANCODE_F15},
    {0x70, "KANA", SDL_SCANCODE_INTERNATIONAL2},
    {0x73, "ABNT_C1", SDL_SCANCODE_INTERNATIONAL1},
    {0x79, "CONVERT", SDL_SCANCODE_INTERNATIONAL4},
    {0x7B, "NOCONVERT", SDL_SCANCODE_INTERNATIONAL5},
    {0x7D, "YEN", SDL_SCANCODE_INTERNATIONAL3},
    {0x7E, "ABNT_C2", SDL_SCANCODE_UNKNOWN},
    {0x8D, "NUMPADEQUALS", SDL_SCANCODE_KP_EQUALS},
    {0x90, "PREVTRACK", SDL_SCANCODE_AUDIOPREV},
    {0x91, "AT", SDL_SCANCODE_UNKNOWN},
    {0x92, "COLON", SDL_SCANCODE_UNKNOWN},
    {0x93, "UNDERLINE", SDL_SCANCODE_UNKNOWN},
    {0x94, "KANJI", SDL_SCANCODE_LANG5},
    {0x95, "STOP", SDL_SCANCODE_STOP},
    {0x96, "AX", SDL_SCANCODE_UNKNOWN},
    {0x97, "UNLABELED", SDL_SCANCODE_UNKNOWN},
    {0x99, "NEXTTRACK", SDL_SCANCODE_AUDIONEXT},
    {0x9C, "NUMPADENTER", SDL_SCANCODE_KP_ENTER},
    {0x9D, "RCONTROL", SDL_SCANCODE_RCTRL},
    {0xA0, "MUTE", SDL_SCANCODE_AUDIOMUTE},
    {0xA1, "CALCULATOR", SDL_SCANCODE_CALCULATOR},
    {0xA2, "PLAYPAUSE", SDL_SCANCODE_AUDIOPLAY},
    {0xA4, "MEDIASTOP", SDL_SCANCODE_AUDIOSTOP},
    {0xAE, "VOLUMEDOWN", SDL_SCANCODE_VOLUMEDOWN},
    {0xB0, "VOLUMEUP", SDL_SCANCODE_VOLUMEUP},
    {0xB2, "WEBHOME", SDL_SCANCODE_AC_HOME},
    {0xB3, "NUMPADCOMMA", SDL_SCANCODE_KP_COMMA},
    {0xB5, "DIVIDE", SDL_SCANCODE_KP_DIVIDE},
    {0xB7, "SYSRQ", SDL_SCANCODE_PRINTSCREEN},
    {0xB8, "RMENU", SDL_SCANCODE_RALT},
    {0xC5, "PAUSE", SDL_SCANCODE_PAUSE},
    {0xC7, "HOME", SDL_SCANCODE_HOME},
    {0xC8, "UP", SDL_SCANCODE_UP},
    {0xC9, "PRIOR", SDL_SCANCODE_PAGEUP},
    {0xCB, "LEFT", SDL_SCANCODE_LEFT},
    {0xCD, "RIGHT", SDL_SCANCODE_RIGHT},
    {0xCF, "END", SDL_SCANCODE_END},
    {0xD0, "DOWN", SDL_SCANCODE_DOWN},
    {0xD1, "NEXT", SDL_SCANCODE_PAGEDOWN},
    {0xD2, "INSERT", SDL_SCANCODE_INSERT},
    {0xD3, "DELETE", SDL_SCANCODE_DELETE},
    {0xDB, "LWIN", SDL_SCANCODE_LGUI},
    {0xDC, "RWIN", SDL_SCANCODE_RGUI},
    {0xDD, "APPS", SDL_SCANCODE_APPLICATION},
    {0xDE, "POWER", SDL_SCANCODE_POWER},
    {0xDF, "SLEEP", SDL_SCANCODE_SLEEP},
    {0xE3, "WAKE", SDL_SCANCODE_UNKNOWN},
    {0xE5, "WEBSEARCH", SDL_SCANCODE_AC_SEARCH},
    {0xE6, "WEBFAVORITES", SDL_SCANCODE_AC_BOOKMARKS},
    {0xE7, "WEBREFRESH", SDL_SCANCODE_AC_REFRESH},
    {0xE8, "WEBSTOP", SDL_SCANCODE_AC_STOP},
    {0xE9, "WEBFORWARD", SDL_SCANCODE_AC_FORWARD},
    {0xEA, "WEBBACK", SDL_SCANCODE_AC_BACK},
    {0xEB, "MYCOMPUTER", SDL_SCANCODE_COMPUTER},
    {0xEC, "MAIL", SDL_SCANCODE_MAIL},
    {0xED, "MEDIASELECT", SDL_SCANCODE_MEDIASELECT},
};

// Further names accepted by key_code_from_name (common spellings of the same keys).
struct KeyAlias {
    // Compared against input after normalise, so it must be uppercase, without surrounding spaces
    // and without the DIK_ prefix, or it can never match.
    const char* name;
    int dik;
};
// Searched only after every canonical name in kKeys, so an alias spelled like a canonical name
// would never be reached; several aliases may share one code, as CTRL, LCTRL and CONTROL all give
// 0x1D.
constexpr KeyAlias kAliases[] = {
    {"ESC", 0x01},          {"BACKSPACE", 0x0E},    {"ENTER", 0x1C},       {"LCTRL", 0x1D},
    {"CTRL", 0x1D},         {"CONTROL", 0x1D},      {"RCTRL", 0x9D},       {"SHIFT", 0x2A},
    {"LALT", 0x38},         {"ALT", 0x38},          {"RALT", 0xB8},        {"CAPSLOCK", 0x3A},
    {"SCROLLLOCK", 0x46},   {"NUMPADSTAR", 0x37},   {"NUMPADMINUS", 0x4A}, {"NUMPADPLUS", 0x4E},
    {"NUMPADPERIOD", 0x53}, {"NUMPADSLASH", 0xB5},  {"KPENTER", 0x9C},     {"PGUP", 0xC9},
    {"PAGEUP", 0xC9},       {"PGDN", 0xD1},         {"PAGEDOWN", 0xD1},    {"UPARROW", 0xC8},
    {"DOWNARROW", 0xD0},    {"LEFTARROW", 0xCB},    {"RIGHTARROW", 0xCD},  {"INS", 0xD2},
    {"DEL", 0xD3},          {"CIRCUMFLEX", 0x90},   {"PRINTSCREEN", 0xB7}, {"LGUI", 0xDB},
    {"RGUI", 0xDC},         {"MENU", 0xDD},
};

// Scancodes that share a DirectInput code with another key (one way only).
struct ExtraScancode {
    SDL_Scancode scancode;
    int dik;
};
// These fill only the scancode-to-code direction and only where kKeys left no code;
// scancode_from_dik keeps the kKeys scancode, so SDL_SCANCODE_NONUSHASH reads as 0x2B but 0x2B
// maps back to SDL_SCANCODE_BACKSLASH.
constexpr ExtraScancode kExtraScancodes[] = {
    {SDL_SCANCODE_NONUSHASH, 0x2B},   // the key left of Enter on ISO keyboards
    {SDL_SCANCODE_LANG1, 0x70},       // Korean / Japanese mode keys reported by some layouts
    {SDL_SCANCODE_LANG2, 0x7B},
    {SDL_SCANCODE_SYSREQ, 0xB7},
    {SDL_SCANCODE_MUTE, 0xA0},
};

// Zero-initialised, so 0 in either number array and a null name mean no mapping; 0 in
// scancode_of_dik is SDL_SCANCODE_UNKNOWN, which scancode_from_dik returns as is.
struct Tables {
    std::array<int, SDL_NUM_SCANCODES> dik_of_scancode{};
    std::array<int, 256> scancode_of_dik{};
    std::array<const char*, 256> name_of_dik{};
};

// Builds the lookups once, on the first call, as a function-local static whose initialisation C++
// makes happen once even with several threads; later calls return the same object.
const Tables& tables() {
    static const Tables t = [] {
        Tables r;
        for (const KeyEntry& k : kKeys) {
            r.name_of_dik[k.dik] = k.name;
            // Rows with no SDL key still get a name, but stay out of both scancode arrays, so
            // scancode_from_dik(0x91) returns SDL_SCANCODE_UNKNOWN while key_name(0x91) gives
            // "AT".
            if (k.scancode != SDL_SCANCODE_UNKNOWN) {
                r.scancode_of_dik[k.dik] = k.scancode;
                r.dik_of_scancode[k.scancode] = k.dik;
            }
        }
        // Runs after the kKeys loop so that its zero check sees every main mapping first.
        for (const ExtraScancode& e : kExtraScancodes) {
            // The zero check stops an extra entry from replacing a scancode that a kKeys row
            // already claimed.
            if (r.dik_of_scancode[e.scancode] == 0) r.dik_of_scancode[e.scancode] = e.dik;
        }
        return r;
    }();
    return t;
}

// Turns user text into the form the tables use: ASCII whitespace trimmed at both ends, letters
// uppercased, and a leading DIK_ dropped, so "  dik_escape " becomes "ESCAPE".
std::string normalise(std::string_view name) {
    size_t b = 0, e = name.size();
    while (b < e && std::isspace(static_cast<unsigned char>(name[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(name[e - 1]))) --e;
    std::string s;
    s.reserve(e - b);
    // The casts to unsigned char keep bytes above 127 from reaching toupper and isspace as
    // negative values, which those functions do not accept.
    for (size_t i = b; i < e; ++i) s += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    // The prefix is dropped only when something follows it, so "DIK_" alone stays "DIK_" and finds
    // no key.
    if (s.size() > 4 && s.compare(0, 4, "DIK_") == 0) s.erase(0, 4);
    return s;
}

// A key code written as a number: decimal of two or more digits (a single digit names a number
// key), or hexadecimal with 0x. -1 when it is not a number or out of range.
int parse_code(const std::string& s) {
    int base = 10;
    size_t start = 0;
    // The input is already uppercased by normalise, so only "0X" and the digits A to F need
    // matching; "0X" with nothing after it has size 2, fails this test and then fails as a decimal
    // at the X.
    if (s.size() > 2 && s[0] == '0' && s[1] == 'X') {
        base = 16;
        start = 2;
    } else if (s.size() < 2) {
        // A single character returns -1 here, so "7" can only be read as the key named 7 (code
        // 0x08), never as code 7.
        return -1;
    }
    // At most four digits are read, so value stays at most 9999 or 0xFFFF and cannot overflow int
    // before the range check.
    if (s.size() - start > 4) return -1;
    int value = 0;
    for (size_t i = start; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return -1;
        // Leading zeros are accepted: "0030" gives 30 and "0X01D" gives 29.
        value = value * base + d;
    }
    // Zero is rejected as well as anything over 255, so "00" gives -1.
    return (value >= 1 && value <= 255) ? value : -1;
}

}  // namespace

// Returns 0 for SDL_SCANCODE_UNKNOWN, for scancodes out of the table's range and for scancodes
// with no code; 0 is never a valid code.
int dik_from_scancode(int sdl_scancode) {
    if (sdl_scancode <= 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
    return tables().dik_of_scancode[sdl_scancode];
}

// Returns SDL_SCANCODE_UNKNOWN for codes outside 1..255 and for codes whose key SDL does not
// produce.
int scancode_from_dik(int dik_code) {
    if (dik_code <= 0 || dik_code > 255) return SDL_SCANCODE_UNKNOWN;
    return tables().scancode_of_dik[dik_code];
}

}  // namespace kit::detail

namespace kit {

// Tries canonical names first, then aliases, then a number, and returns -1 when all fail; "ctrl"
// gives 0x1D through the aliases, "0x1d" gives 29 as a number, and "1" gives 0x02 because the name
// match comes before the number.
int key_code_from_name(const std::string& name) {
    const std::string s = detail::normalise(name);
    // Input made only of whitespace ends here with -1.
    if (s.empty()) return -1;
    const auto& t = detail::tables();
    // A linear scan over every code; codes without a name hold null, which the check skips before
    // comparing.
    for (int code = 1; code < 256; ++code) {
        if (t.name_of_dik[code] && s == t.name_of_dik[code]) return code;
    }
    for (const auto& a : detail::kAliases) {
        if (s == a.name) return a.dik;
    }
    return detail::parse_code(s);
}

std::string key_name(int code) {
    // Out-of-range codes give an empty string, which key_code_from_name maps back to -1.
    if (code <= 0 || code > 255) return {};
    const char* name = detail::tables().name_of_dik[code];
    // Codes without a name are written as their number (always two or more digits: every code
    // below 10 has a name), which key_code_from_name reads back.
    return name ? std::string(name) : std::to_string(code);
}

}  // namespace kit
