/*
 * Turns a compiled script into a readable listing: a header summary, every record of the code with
 * its offset, source line, word and operands, then the label table and the string pool.
 * disassemble_compiled splits the data into the 16-byte header, the code, the label offsets, the
 * pool strings and the label names, then walks the code and passes each record to Listing. Listing
 * decodes operands through Reader, which keeps every read inside one record's content. Operands
 * are driven by one-letter kinds, taken from the engine's command table for commands and from
 * record_operands for record types below 16. Damage never stops the listing; it is reported inline
 * on lines or notes marked with "!".
 */
#include "velatool/script_inspect.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_bytes.h"
#include "script/command_table.h"
#include "script/script_vars.h"

namespace velatool {

namespace {

using kit::le16;
using kit::le32;

// Command words and operand kinds come from the engine's command table
// (script/command_table.h), whose legend the operand printer below follows.

const char* const kRecordNames[16] = {
    "END",   "TEXT",        "NOTE",       "BLANK",        "PAGE_WAIT", "KEEP_WAIT",
    "EXPR",  "LABEL",       "BLOCK_OPEN", "BLOCK_CLOSE",  "CHOICE_ITEM", nullptr,
    "NAME_VAR", "NAME",     "BAD_LINE",   nullptr,
};

// Pads to at least four uppercase hex digits; larger values widen, so 0x12345 prints as "12345".
std::string hex4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

std::string hex2(uint8_t v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// A pool text in quotes, converted to UTF-8, with control characters and quotes escaped.
std::string quoted(const std::string& sjis) {
    // Unlike the JSON escaping in the save command, control bytes and 0x7F are written as \xHH.
    std::string utf8 = kit::sjis_to_utf8(sjis);
    std::string out = "\"";
    for (char c : utf8) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x" + hex2(u);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// code points into the caller's buffer, so that buffer must outlive the Image. label_names and
// label_offsets are both indexed by label number but may differ in length.
struct Image {
    const uint8_t* code = nullptr;
    size_t code_size = 0;
    std::vector<std::string> strings;
    std::vector<std::string> label_names;
    std::vector<uint16_t> label_offsets;
};

// Bounded little-endian reads inside one record's content.
struct Reader {
    // pos starts past the type byte and end is the content length. take keeps pos <= end, so end -
    // pos never wraps.
    const uint8_t* data;
    size_t pos, end;
    bool cut = false;

    // A short read sets cut and moves pos to end. All later reads of the record then fail too, and
    // the unread tail is not reported as extra bytes.
    bool take(size_t n) {
        if (end - pos < n) {
            cut = true;
            pos = end;
            return false;
        }
        return true;
    }
    bool u8(uint32_t* v) {
        if (!take(1)) return false;
        *v = data[pos++];
        return true;
    }
    bool u16(uint32_t* v) {
        if (!take(2)) return false;
        *v = static_cast<uint32_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool i16(int32_t* v) {
        uint32_t u;
        if (!u16(&u)) return false;
        *v = static_cast<int16_t>(u);
        return true;
    }
    bool i32(int32_t* v) {
        if (!take(4)) return false;
        *v = static_cast<int32_t>(static_cast<uint32_t>(data[pos]) |
                                  static_cast<uint32_t>(data[pos + 1]) << 8 |
                                  static_cast<uint32_t>(data[pos + 2]) << 16 |
                                  static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return true;
    }
};

// -1 means no string. Any other index outside the pool is shown by number instead of failing.
std::string pool_text(const Image& img, int32_t index) {
    if (index == -1) return "(none)";
    if (index < 0 || static_cast<size_t>(index) >= img.strings.size())
        return "#" + std::to_string(index) + " (not in the pool)";
    return quoted(img.strings[static_cast<size_t>(index)]);
}

// Values above 128 also show (e-127)*100; for example, 130 prints "effect 130 (300)".
std::string effect_text(uint32_t e) {
    std::string s = "effect " + std::to_string(e);
    if (e > 128) s += " (" + std::to_string((e - 127) * 100) + ")";
    return s;
}

// Formats one record at a time against the Image it refers to. It keeps no state between records.
class Listing {
public:
    explicit Listing(const Image& img) : img_(img) {}

    // Decodes one operand kind; false when the record's content ended first.
    bool operand(char kind, Reader& r, std::vector<std::string>* out) {
        // Each kind letter reads a fixed layout. Compound kinds call operand again for their parts
        // and stop at the first part that does not fit.
        uint32_t u = 0;
        int32_t i = 0;
        switch (kind) {
        case 'b':
            if (!r.u8(&u)) return false;
            out->push_back(std::to_string(u));
            return true;
        case 'k':
            // Kind 'k' consumes one byte but adds nothing to the listing.
            return r.u8(&u);
        case 'w':
            if (!r.i16(&i)) return false;
            out->push_back(std::to_string(i));
            return true;
        case 'u':
            if (!r.u16(&u)) return false;
            out->push_back(std::to_string(u));
            return true;
        case 'd':
            if (!r.i32(&i)) return false;
            out->push_back(std::to_string(i));
            return true;
        case 's':
            if (!r.i16(&i)) return false;
            out->push_back(pool_text(img_, i));
            return true;
        case 'v':
            if (!r.u16(&u)) return false;
            out->push_back(format_variable(u, false));
            return true;
        case 'e':
            if (!r.u8(&u)) return false;
            out->push_back(effect_text(u));
            return true;
        case 'x': {
            // format_expression reads up to the record's end and advances pos past what it
            // consumed. It never fails here; a cut expression is marked " ! no end byte" inside
            // its own text.
            size_t pos = r.pos;
            out->push_back(format_expression(r.data, r.end, &pos));
            r.pos = pos;
            return true;
        }
        case 'f': {
            if (!r.u8(&u)) return false;
            static const char* const kFamilies[] = {"E", "F", "V", "S"};
            // Families 0 to 3 print as letters; any larger value is printed by number with "(E)".
            out->push_back(u < 4 ? kFamilies[u] : "family " + std::to_string(u) + " (E)");
            return true;
        }
        case 'c': {
            // A count byte u is followed by u+1 offsets: one per item, then the close offset. For
            // example, 2 items print as "at 0010 0020 close 0030".
            if (!r.u8(&u)) return false;
            out->push_back(std::to_string(u) + " items");
            std::string offsets;
            for (uint32_t k = 0; k <= u; k++) {
                uint32_t at = 0;
                if (!r.u16(&at)) return false;
                offsets += (k == u ? " close " : (k == 0 ? "at " : " ")) + hex4(at);
            }
            out->push_back(offsets);
            return true;
        }
        case 'S': {
            if (!r.u8(&u)) return false;
            for (uint32_t k = 0; k < u; k++)
                if (!operand('s', r, out)) return false;
            return true;
        }
        case 'B': {
            // 0, 1 and 2 have names; any other speed is shown by number. A count byte follows,
            // then that many byte operands.
            if (!r.u8(&u)) return false;
            out->push_back(u == 0 ? "FAST" : u == 2 ? "SLOW" : u == 1 ? "default speed"
                                                              : "speed " + std::to_string(u));
            if (!r.u8(&u)) return false;
            for (uint32_t k = 0; k < u; k++)
                if (!operand('b', r, out)) return false;
            return true;
        }
        case 'W': {
            if (!r.u8(&u)) return false;
            // 255 and 254 stand alone as ON and OFF; any other value is a slot number followed by
            // a variable.
            if (u == 255 || u == 254) {
                out->push_back(u == 255 ? "ON" : "OFF");
                return true;
            }
            out->push_back("slot " + std::to_string(u));
            return operand('v', r, out);
        }
        case 'O': {
            if (!r.u8(&u)) return false;
            for (uint32_t k = 0; k < u; k++)
                if (!operand('v', r, out)) return false;
            return true;
        }
        case 'T': {
            if (!r.u8(&u)) return false;
            static const char* const kTables[] = {"X", "Y", "A"};
            out->push_back(u < 3 ? kTables[u] : "table " + std::to_string(u));
            if (r.pos == r.end) return true;  // the reset form has no values
            if (!r.u8(&u)) return false;
            for (uint32_t k = 0; k < u; k++)
                if (!operand('w', r, out)) return false;
            return true;
        }
        case 'F': {
            // The layout is a family byte, a count byte, a 16-bit first index, then count signed
            // words.
            if (!operand('f', r, out)) return false;
            uint32_t count = 0, first = 0;
            if (!r.u8(&count) || !r.u16(&first)) return false;
            out->push_back("first " + std::to_string(first));
            for (uint32_t k = 0; k < count; k++)
                if (!operand('w', r, out)) return false;
            return true;
        }
        case 'Y': {
            // After the duration and the kind byte, kPayload lists the operand letters for that
            // kind. For example, kind 1 ("T") reads a string and two unsigned words. A kind above
            // 6 is shown by number, and its remaining bytes then appear as extra bytes.
            uint32_t kind = 0;
            if (!r.u16(&u)) return false;
            out->push_back(std::to_string(u) + " ms");
            if (!r.u8(&kind)) return false;
            static const char* const kKinds[] = {"none", "T", "B", "S", "M", "F", "W"};
            static const char* const kPayload[] = {"", "suu", "su", "s", "su", "s", ""};
            if (kind > 6) {
                out->push_back("kind " + std::to_string(kind));
                return true;
            }
            out->push_back(kKinds[kind]);
            for (const char* k = kPayload[kind]; *k != '\0'; k++)
                if (!operand(*k, r, out)) return false;
            return true;
        }
        default:
            // An unknown kind letter consumes nothing.
            return true;
        }
    }

    // content excludes the 3-byte record header and starts with the type byte. The stored line is
    // 0-based and is printed plus one. Types below 16 are record kinds, known commands use the
    // engine's table, and anything else prints as OPCODE with no operands.
    std::string record(size_t offset, uint32_t line, const uint8_t* content, size_t n) {
        std::string out =
            hex4(static_cast<uint32_t>(offset)) + "  line " + std::to_string(line + 1) + "  ";
        if (n == 0) return out + "(empty record)";
        uint8_t type = content[0];
        Reader r{content, 1, n};
        std::vector<std::string> ops;
        std::string word;
        bool complete = true;
        if (type < 16) {
            word = kRecordNames[type] != nullptr ? kRecordNames[type]
                                                 : "TYPE " + std::to_string(type);
            complete = record_operands(type, r, &ops);
        } else if (const vela::CommandInfo* c = vela::command_info(type)) {
            word = vela::command_word(type, content + 1, n - 1);
            // Decoding stops at the first operand that runs past the content.
            for (const char* k = c->operands; *k != '\0' && complete; k++)
                complete = operand(*k, r, &ops);
        } else {
            word = "OPCODE " + std::to_string(type);
        }
        out += word;
        for (size_t k = 0; k < ops.size(); k++) out += (k == 0 ? " " : ", ") + ops[k];
        // Either a failed operand or a cut read marks the record as short.
        if (!complete || r.cut) out += "  ! operands cut by the record's end";
        // Bytes that no operand consumed are listed in hex, so a layout mismatch stays visible.
        if (r.pos < n) {
            out += "  ! extra bytes:";
            for (size_t k = r.pos; k < n; k++) out += " " + hex2(content[k]);
        }
        return out;
    }

private:
    // Types 1, 13 and 14 take one pool string. Type 2 shows -1 as a comment. Type 6 is an
    // expression, type 7 a label number with its name when known, 8 and 9 a block kind with its
    // target offset, 10 a string plus an expression, and 12 a "$" number. Every other type reads
    // nothing, so its bytes show as extras.
    bool record_operands(uint8_t type, Reader& r, std::vector<std::string>* ops) {
        uint32_t u = 0;
        switch (type) {
        case 1: case 13: case 14:
            return operand('s', r, ops);
        case 2: {
            int32_t i = 0;
            if (!r.i16(&i)) return false;
            ops->push_back(i == -1 ? "(comment)" : pool_text(img_, i));
            return true;
        }
        case 6:
            return operand('x', r, ops);
        case 7: {
            if (!r.u8(&u)) return false;
            std::string s = "#" + std::to_string(u);
            if (u < img_.label_names.size()) s += " " + quoted(img_.label_names[u]);
            ops->push_back(s);
            return true;
        }
        case 8: case 9: {
            if (!r.u8(&u)) return false;
            static const char* const kKinds[] = {"choice", "if", "loop"};
            ops->push_back(u < 3 ? kKinds[u] : "kind " + std::to_string(u));
            if (!r.u16(&u)) return false;
            ops->push_back((type == 8 ? "to " : "back ") + hex4(u));
            return true;
        }
        case 10:
            return operand('s', r, ops) && operand('x', r, ops);
        case 12:
            if (!r.u8(&u)) return false;
            ops->push_back("$" + std::to_string(u));
            return true;
        default:
            return true;
        }
    }

    // A reference: the Listing must not outlive the Image it was built from.
    const Image& img_;
};

// Up to count zero-terminated texts from [*p, end); notes a text that the data cuts.
size_t read_texts(const uint8_t** p, const uint8_t* end, size_t count, std::vector<std::string>* out,
                  bool* unterminated) {
    // Returns how many texts were read, counting a final cut text, which is still stored. For
    // example, a count of 3 over "a\0b" yields "a" and "b", returns 2 and sets *unterminated.
    size_t k = 0;
    for (; k < count && *p < end; k++) {
        const uint8_t* q = *p;
        while (q < end && *q != 0) q++;
        out->emplace_back(reinterpret_cast<const char*>(*p), static_cast<size_t>(q - *p));
        if (q == end) {
            *unterminated = true;
            *p = end;
            return k + 1;
        }
        *p = q + 1;
    }
    return k;
}

}  // namespace

// Maps an address to a family letter plus its offset within the family. The families are half-open
// ranges [first, end) taken from the engine's address constants. Past the families, an expression
// shows addresses below kAddrRandomEnd as Q plus their offset from kAddrConst. An operand instead
// shows kNoVariable as "-" (checked first) and addresses below kAddrConstEnd as the plain constant
// a - kAddrConst.
std::string format_variable(uint32_t a, bool in_expression) {
    struct Family {
        uint32_t first, end;
        char letter;
    };
    static constexpr Family kFamilies[] = {
        {vela::kAddrV, vela::kAddrB, 'V'}, {vela::kAddrB, vela::kAddrF, 'B'},
        {vela::kAddrF, vela::kAddrE, 'F'}, {vela::kAddrE, vela::kAddrD, 'E'},
        {vela::kAddrD, vela::kAddrR, 'D'}, {vela::kAddrR, vela::kAddrS, 'R'},
        {vela::kAddrS, vela::kAddrL, 'S'}, {vela::kAddrL, vela::kAddrG, 'L'},
        {vela::kAddrG, vela::kAddrConst, 'G'},
    };
    for (const Family& f : kFamilies)
        if (a >= f.first && a < f.end) return f.letter + std::to_string(a - f.first);
    if (in_expression) {
        if (a < vela::kAddrRandomEnd) return "Q" + std::to_string(a - vela::kAddrConst);
        return "@" + std::to_string(a) + "(out of range)";
    }
    if (a == vela::kNoVariable) return "-";
    if (a < vela::kAddrConstEnd) return std::to_string(a - vela::kAddrConst);
    return "@" + std::to_string(a) + "(out of range)";
}

// Each byte up to kVarMax is the high byte of a variable address, whose low byte follows. kConst8,
// kConst16 and kConst32 carry 1, 2 or 4 literal bytes, and other bytes are operators indexed from
// kAdd. Tokens are printed in stored order, space-separated, inside brackets.
std::string format_expression(const uint8_t* code, size_t size, size_t* pos) {
    using namespace vela::expr;
    static const char* const kOps[] = {"+", "-", "*", "/", "?242", "?243", "%", "=", "<>",
                                       ">", ">=", "<", "<=", "&&", "||", "[", "]"};
    std::string out;
    size_t p = *pos;
    bool ended = false;
    auto add = [&](const std::string& s) {
        if (!out.empty()) out += ' ';
        out += s;
    };
    // Reading stops at kEnd, at the end of the data, or after kMaxItems tokens. Only kEnd counts
    // as a proper end.
    for (int items = 0; items < kMaxItems && p < size; items++) {
        uint8_t b = code[p++];
        if (b == kEnd) {
            ended = true;
            break;
        }
        size_t need = b <= kVarMax || b == kConst8 ? 1 : b == kConst16 ? 2 : b == kConst32 ? 4 : 0;
        // A literal or variable cut by the data's end moves p to size and stops, which leads to
        // the "no end byte" note.
        if (size - p < need) {
            p = size;
            break;
        }
        if (b <= kVarMax) {
            add(format_variable(static_cast<uint32_t>(b) << 8 | code[p], true));
        } else if (b == kConst8) {
            add(std::to_string(code[p]));
        } else if (b == kConst16) {
            add(std::to_string(static_cast<int16_t>(code[p] | code[p + 1] << 8)));
        } else if (b == kConst32) {
            add(std::to_string(static_cast<int32_t>(le32(code + p))));
        } else {
            add(kOps[b - kAdd]);
        }
        p += need;
    }
    *pos = p;
    if (out.empty()) out = "(empty)";
    out = "[" + out + "]";
    if (!ended) out += " ! no end byte";
    return out;
}

// The header holds the body size at 0, the code length at 4, and the string, label and source-line
// counts at 8, 10 and 12. After the code come the 2-byte label offsets, the zero-terminated pool
// strings and the zero-terminated label names, in that order.
std::string disassemble_compiled(const uint8_t* data, size_t size) {
    std::string out;
    if (data == nullptr || size < 16) {
        return "! not a compiled script: " + std::to_string(size) +
               " bytes, shorter than the 16-byte header\n";
    }
    uint32_t body = le32(data);
    uint32_t code_length = le32(data + 4);
    uint32_t string_count = le16(data + 8);
    uint32_t label_count = le16(data + 10);
    uint32_t lines = le16(data + 12);
    out += "compiled script: " + std::to_string(size) + " bytes, code " +
           std::to_string(code_length) + " bytes, " + std::to_string(string_count) + " strings, " +
           std::to_string(label_count) + " labels, " + std::to_string(lines) + " source lines\n";
    // A mismatch is only noted; the listing goes on using the code length.
    if (static_cast<uint64_t>(body) + 16 != size)
        out += "! the header's body size " + std::to_string(body) + " gives " +
               std::to_string(static_cast<uint64_t>(body) + 16) + " bytes, the data has " +
               std::to_string(size) + "\n";

    Image img;
    img.code = data + 16;
    img.code_size = code_length;
    // A code length past the data is clamped, so only the bytes present are listed.
    if (code_length > size - 16) {
        img.code_size = size - 16;
        out += "! the code runs past the end of the data; " + std::to_string(img.code_size) +
               " bytes listed\n";
    }
    const uint8_t* p = img.code + img.code_size;
    const uint8_t* end = data + size;
    // Only as many label offsets as fit are read. If any are missing, p jumps to end, so no
    // strings or names are read after them.
    size_t labels_present = std::min<size_t>(label_count, static_cast<size_t>(end - p) / 2);
    for (size_t k = 0; k < labels_present; k++, p += 2)
        img.label_offsets.push_back(static_cast<uint16_t>(le16(p)));
    if (labels_present < label_count) {
        out += "! " + std::to_string(labels_present) + " of " + std::to_string(label_count) +
               " label offsets present\n";
        p = end;
    }
    bool unterminated = false;
    size_t got = read_texts(&p, end, string_count, &img.strings, &unterminated);
    if (got < string_count)
        out += "! " + std::to_string(got) + " of " + std::to_string(string_count) +
               " pool strings present\n";
    size_t got_labels = read_texts(&p, end, label_count, &img.label_names, &unterminated);
    if (got_labels < label_count)
        out += "! " + std::to_string(got_labels) + " of " + std::to_string(label_count) +
               " label names present\n";
    // One flag serves both reads, so it notes a cut in whichever text was last.
    if (unterminated) out += "! the last text has no terminating zero\n";
    if (p < end) out += "! " + std::to_string(end - p) + " bytes after the label names\n";

    out += "\ncode:\n";
    Listing listing(img);
    size_t off = 0;
    bool saw_end = false;
    const uint8_t* code = img.code;
    // Each record is a 2-byte line, a 1-byte length n and n content bytes, so the next record
    // starts 3 + n bytes later. The stream ends with a single 0 byte as the code's last byte.
    while (off < img.code_size) {
        size_t left = img.code_size - off;
        // Fewer than 3 bytes cannot hold a record header. Only exactly one remaining 0 byte counts
        // as the end marker.
        if (left < 3) {
            if (left == 1 && code[off] == 0) {
                saw_end = true;
                out += hex4(static_cast<uint32_t>(off)) + "  end of the record stream\n";
            } else {
                out += hex4(static_cast<uint32_t>(off)) + "  ! " + std::to_string(left) +
                       " bytes too short for a record\n";
            }
            off = img.code_size;
            break;
        }
        uint32_t line = le16(code + off);
        size_t n = code[off + 2];
        // A record longer than the remaining code is still listed with the bytes that are left,
        // and the walk stops.
        if (n > left - 3) {
            out += listing.record(off, line, code + off + 3, left - 3) +
                   "  ! record of " + std::to_string(n) + " bytes cut by the end of the code\n";
            off = img.code_size;
            break;
        }
        out += listing.record(off, line, code + off + 3, n) + "\n";
        off += 3 + n;
    }
    if (!saw_end) out += "! the record stream does not end with its 0 byte\n";

    out += "\nlabels:\n";
    // The label list runs to the longer of the two tables. An offset at or beyond the code size is
    // flagged.
    for (size_t k = 0; k < std::max(img.label_offsets.size(), img.label_names.size()); k++) {
        out += "  #" + std::to_string(k) + " ";
        out += k < img.label_names.size() ? quoted(img.label_names[k]) : "(no name)";
        out += k < img.label_offsets.size() ? " -> " + hex4(img.label_offsets[k]) : " -> (no offset)";
        if (k < img.label_offsets.size() && img.label_offsets[k] >= img.code_size)
            out += "  ! outside the code";
        out += "\n";
    }
    out += "\nstrings:\n";
    for (size_t k = 0; k < img.strings.size(); k++)
        out += "  #" + std::to_string(k) + " " + quoted(img.strings[k]) + "\n";
    return out;
}

}  // namespace velatool

// Reads the whole file in 64 KiB chunks and prints the listing. It returns 1 only when the file
// cannot be opened or read; damage inside the script is shown in the listing and still returns 0.
int run_inspect_compiled(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "velatool inspect: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "velatool inspect: cannot read %s\n", path.c_str());
        return 1;
    }
    std::string text = velatool::disassemble_compiled(bytes.data(), bytes.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
