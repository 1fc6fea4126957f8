/*
 * Splits definition lines into fields, turns field text into numbers and variable addresses, and
 * walks Shift-JIS text character by character to search it, upper-case it and find its last
 * character. field_text, field_text_or_eol and field_number all locate their field through
 * locate_field and differ only in what they return when it is missing; field_number hands the
 * field on to parse_number. The Shift-JIS helpers step with sjis_pair_at, so a trail byte that
 * happens to look like ASCII is never taken as a character of its own.
 */
#include "script/sub.h"

#include <cstring>

namespace vela {

namespace {

bool is_separator(char c) { return c == ',' || c == ':'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Locates field n. Returns false when the field lies beyond the last one (for n >= 1 this
// includes the empty field after a separator that ends the text).
bool locate_field(std::string_view line, int n, std::string_view* field) {
    // Leading blanks are skipped once for the whole line, so field 0 of "  A,B" is "A"; blanks
    // after a separator stay part of the next field.
    size_t pos = 0;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) pos++;
    // Each pass moves past the next separator, so for "K:1,2" with n = 2 the scan stops at
    // position 4, where "2" begins.
    for (int k = 0; k < n; k++) {
        while (pos < line.size() && !is_separator(line[pos])) pos++;
        if (pos >= line.size()) return false;
        pos++;
    }
    // For "K,1," with n = 2, pos equals the size just after the last separator, so that trailing
    // empty field counts as missing. With n = 0, an all-blank line still yields an empty field 0.
    if (n >= 1 && pos >= line.size()) return false;
    size_t end = pos;
    while (end < line.size() && !is_separator(line[end])) end++;
    *field = line.substr(pos, end - pos);
    return true;
}

}  // namespace

std::string field_text(std::string_view line, int n) {
    std::string_view f;
    // An empty line or a negative index returns "" without scanning.
    if (line.empty() || n < 0 || !locate_field(line, n, &f)) return {};
    return std::string(f);
}

std::string field_text_or_eol(std::string_view line, int n) {
    std::string_view f;
    // An empty field between two separators, such as field 1 of "K,,2", still exists and comes
    // back as "", not "_EOL_".
    if (line.empty() || n < 0 || !locate_field(line, n, &f)) return "_EOL_";
    return std::string(f);
}

int32_t field_number(std::string_view line, int n) {
    std::string_view f;
    if (line.empty() || n < 0 || !locate_field(line, n, &f)) return 0;
    return parse_number(f);
}

int32_t parse_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    bool negative = false;
    // The sign must come before '$': "-$10" gives -16, while "$-10" stops at the '-' and gives 0.
    if (i < text.size() && text[i] == '-') {
        negative = true;
        i++;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        i++;
    }
    uint32_t value = 0;
    for (; i < text.size(); i++) {
        char c = text[i];
        // Upper-casing only matters in hexadecimal; in decimal any letter still ends the number.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        uint32_t d;
        if (is_digit(c)) d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else break;
        // The arithmetic is unsigned so an overflow wraps instead of being undefined; "4294967297"
        // gives 1.
        value = value * (hex ? 16u : 10u) + d;
    }
    // The negation is done in unsigned arithmetic and then cast back, so "-5" comes out as -5 and
    // "-$80000000" as the lowest int32 value.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int32_t parse_variable_ref(std::string_view text) {
    if (text.empty()) return -1;
    auto digits = [&](size_t from) {
        uint32_t n = 0;
        for (size_t i = from; i < text.size() && is_digit(text[i]); i++)
            n = n * 10u + static_cast<uint32_t>(text[i] - '0');
        return n;
    };
    // A bare number is the constant operand: "7" gives 55107. A letter reads the digits that
    // follow it up to the first non-digit, so "S800" gives 53800 and a lone "G" gives the family
    // base 55000.
    if (is_digit(text[0])) return static_cast<int32_t>(55100u + digits(0));
    uint32_t base;
    switch (text[0]) {
        case 'V': case 'v': base = 0; break;
        case 'B': case 'b': base = 10000; break;
        case 'F': case 'f': base = 40000; break;
        case 'E': case 'e': base = 50000; break;
        case 'D': case 'd': base = 51000; break;
        case 'R': case 'r': base = 52000; break;
        case 'S': case 's': base = 53000; break;
        case 'L': case 'l': base = 54000; break;
        case 'G': case 'g': base = 55000; break;
        default: return -1;
    }
    return static_cast<int32_t>(base + digits(1));
}

size_t sjis_find(std::string_view text, std::string_view needle, size_t from) {
    // An empty needle matches at `from` itself, including `from` equal to the text size.
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    if (from >= text.size() || needle.size() > text.size() - from) return std::string_view::npos;
    // A first byte that cannot be the second byte of a character only ever starts characters.
    if (!sjis_trail(static_cast<uint8_t>(needle[0]))) return text.find(needle, from);
    for (size_t i = from; i + needle.size() <= text.size();) {
        if (std::memcmp(text.data() + i, needle.data(), needle.size()) == 0) return i;
        // Stepping a whole character at a time means a match that would start on a trail byte is
        // never reported: needle 0x40 in the bytes 0x81 0x40 is not found at position 1.
        i += sjis_pair_at(text, i) ? 2 : 1;
    }
    return std::string_view::npos;
}

void sjis_upper_in_place(std::string& text) {
    for (size_t i = 0; i < text.size();) {
        // A pair is skipped as a whole because trail bytes 0x61-0x7A look like a-z and must not be
        // changed.
        if (sjis_pair_at(text, i)) {
            i += 2;
            continue;
        }
        char c = text[i];
        if (c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
        i++;
    }
}

std::string sjis_upper(std::string_view text) {
    std::string out(text);
    sjis_upper_in_place(out);
    return out;
}

size_t sjis_last_char(std::string_view text) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        // Records the start of each character in turn; a lead byte at the very end has no trail
        // byte and counts as a one-byte character.
        last = i;
        i += sjis_pair_at(text, i) ? 2 : 1;
    }
    return last;
}

}  // namespace vela
