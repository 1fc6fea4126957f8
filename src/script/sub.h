// Definition lines and their fields, numbers and variable names as scripts write them, and the
// Shift-JIS text helpers that the script compiler and the screens share.
//
// A definition line is a key followed by values: "KEY,v1,v2" or "KEY:v1,v2". Both ',' and ':'
// separate fields; field 0 is the key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vela {

// One line of a definition script (Shift-JIS), as kept in a loaded script's string pool.
using DefinitionLine = std::string;

// The n-th field (0-based) of a definition line or argument text; "" when it does not exist.
// Leading spaces and tabs of the whole text are skipped; spaces inside fields are kept.
std::string field_text(std::string_view line, int n);
// As field_text, but "_EOL_" for an empty input and for a field beyond the last one (the empty
// field after a separator that ends the text counts as beyond the last one).
std::string field_text_or_eol(std::string_view line, int n);
// The n-th field as a number (parse_number); 0 when it does not exist.
int32_t field_number(std::string_view line, int n);

// Text to a signed 32-bit number: leading spaces and tabs skipped, an optional '-', then decimal
// digits, or '$' and hexadecimal digits; reading stops at the first other character. 0 when no
// digit follows. Overlong numbers wrap to 32 bits.
int32_t parse_number(std::string_view text);

// A variable name ("V12", "S800", "G5") or a plain number n (the constant operand, 55100 + n) to
// a variable address; -1 for "" and for an unknown family letter. No range check.
int32_t parse_variable_ref(std::string_view text);

// Shift-JIS: whether bytes i and i+1 of text form one double-byte character (a lead byte
// 81-9F or E0-FC followed by a trail byte 40-7E or 80-FC). Any other byte is a character of its
// own, so a byte below 40 never belongs to a double-byte character.
inline bool sjis_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
inline bool sjis_trail(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
inline bool sjis_pair_at(std::string_view text, size_t i) {
    return i + 1 < text.size() && sjis_lead(static_cast<uint8_t>(text[i])) &&
           sjis_trail(static_cast<uint8_t>(text[i + 1]));
}

// First position at or after `from` where needle starts on a character boundary; npos if none.
size_t sjis_find(std::string_view text, std::string_view needle, size_t from = 0);
// ASCII letters a-z to upper case, leaving double-byte characters alone.
void sjis_upper_in_place(std::string& text);
std::string sjis_upper(std::string_view text);
// Position of the first byte of the last character; npos for an empty text.
size_t sjis_last_char(std::string_view text);

// The value of a hexadecimal digit (either case); -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
// A colour channel written as one hexadecimal digit d: d * 16; 255 for any other character.
constexpr int colour_digit(char c) {
    const int d = hex_digit_value(c);
    return d < 0 ? 255 : d * 16;
}

}  // namespace vela
