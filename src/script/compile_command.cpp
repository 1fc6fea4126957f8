// Command lines ('@' or '*'): the command word table, the argument texts and the payload of every
// command record, the choice block heads, and the expression encoder.
//
// Argument texts of a command line: the prefix is removed, all tabs are removed, the text is cut
// at the first ";;" and the first "//", and the command word is removed; that is the raw argument
// text. A is the raw argument text without spaces, upper-cased; its fields f0, f1 ... are split
// by field_text. Operands: byte/int16/uint16/int32 are the field's number cut to the width; str
// is the int16 index of a text in the string pool (-1 for none where the table says so); var is
// the uint16 address of parse_variable_ref (0xFFFF for none); eff is the effect byte (v up to 128
// as v, larger v as v / 100 + 127 capped at 255; an empty field is 1 unless the row says so).
//
// FLAGSET2 (opcode 112) layout, shared with the interpreter: family byte, count byte, uint16
// first variable, then count int16 values, back to back. Family bytes of FLAGSET and FLAGSET2:
// E 0, F 1, V 2, S 3, any other letter 0.
#include <algorithm>
#include <cstring>

#include "script/compile_internal.h"
#include "script/sub.h"

namespace vela {

using namespace compile_detail;

namespace {

// One row of the command table: the word a command text must start with and the opcode byte its
// record gets. Several rows share an opcode (BG and GRA 16, CLRS and CLRB 19, JMP and CHAIN 26,
// END and RETURN 31, OBJ_IN, OBJ_OUT and OBJ_MOV 61, MANPU and OBJECT 109), so the row index is
// the Cmd enumerator and the opcode is stored apart from it.
struct CommandWord {
    const char* word;   // nullptr: a reserved row that no line matches
    int16_t opcode;
};

// Index: opcode. Matched in this order against the start of the upper-cased command text, so the
// order settles the overlaps ("SE " and "SELOOP", "GAMEINIT", "GAMECLR" and "GAME" ...).
constexpr CommandWord kCommands[] = {
    {"BG ", 16},         {"GRA ", 16},        {"BGKEEP ", 17},    {"SPR", 18},
    {"CLRS", 19},        {"CLRB", 19},        {"CV ", 20},        {"SE ", 21},
    {"SELOOP", 22},      {"SEOFF", 23},       {"XFADE ", 24},     {"MUSIC ", 25},
    {"JMP ", 26},        {"CHAIN ", 26},      {"CALL ", 27},      {"GO ", 28},
    {"IF ", 29},         {"ELSE", 30},        {"END", 31},        {"RETURN", 31},
    {"STOP", 32},        {"SHAKE ", 35},      {"WIN_OPEN", 36},   {"WIN_CLOSE", 37},
    {"SLEEP ", 38},      {"UNTIL", 39},       {"GAMEINIT", 40},   {"LOOP", 41},
    {"BRING ", 43},      {"TITLE ", 44},      {"SAVECTRL ", 45},  {"MASK", 46},
    {"MAP", 47},         {"DBG_MODE", 48},    {"GAMECLR", 49},    {"EXITGAME", 50},
    {"LOAD", 51},        {"CJMP", 52},        {"SETNAME", 53},    {"CONFIG", 54},
    {"VIEWER ", 55},     {"OVR ", 56},        {"WATCH ", 57},     {"OBJ_SET ", 59},
    {"OBJ_DEL ", 60},    {"OBJ_IN ", 61},     {"OBJ_OUT ", 61},   {"OBJ_MOV ", 61},
    {"ANIM ", 65},       {"MAINTENANCE", 66}, {"BREAK", 67},      {"MAKE_MASK ", 68},
    {"TW_SET", 69},      {"WEB ", 70},        {"FACE", 71},       {"VSYNC", 72},
    {"OBJ ", 73},        {"SPECIAL", 74},     {"SCROLL ", 75},    {"ROLLMODE ", 76},
    {"GRA_ENTRY ", 77},  {"GAME", 78},        {"UPDATE", 79},     {"IN_SPR ", 80},
    {"OUT_SPR ", 81},    {"MOV_SPR", 82},     {"CLICK", 83},      {"CLS", 84},
    {"POS_SPR ", 85},    {"MFADE", 86},       {"CHAR", 87},       {"DEL_CHAR", 88},
    {"MEMCLR", 89},      {"MULTI ", 90},      {"CHG_TW ", 91},    {"TW_MODE", 92},
    {"TRANS_SPR", 93},   {"ZOOM_SPR", 94},    {"DICT", 95},       {"SAVE_THMB", 96},
    {"LPSEFO", 97},      {nullptr, 98},       {"BGZOOM", 99},     {"LPSEFI", 100},
    {"LPSEXF", 101},     {"READFLAG", 102},   {"SEENFLAG", 103},  {"SET_SPR", 104},
    {"BG_ANIM", 105},    {"BGCV", 106},       {"EXIT_KAISO", 107}, {"CALL2 ", 108},
    {"MANPU ", 109},     {"SELTREE", 110},    {"FLAGSET ", 111},  {"FLAGSET2 ", 112},
    {"FULLOPEN", 113},   {"OBJECT", 109},     {"TITLEMODE ", 115}, {"SYNC", 116},
    {"EOC", -1},
};
// 101 rows: the kCommandWordCount matchable rows plus the closing "EOC" row; the static_assert
// keeps the table and the public count in step.
constexpr int kCommandCount = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);
static_assert(kCommandCount == kCommandWordCount + 1);

// One enumerator per table row, in the same order, so kCommands[cmd] is the row of cmd; RESERVED
// is the nullptr row. The static_assert on EOC checks that the enum has exactly as many entries as
// the table before "EOC".
enum Cmd {
    BG, GRA, BGKEEP, SPR, CLRS, CLRB, CV, SE, SELOOP, SEOFF, XFADE, MUSIC, JMP, CHAIN, CALL, GO,
    IF, ELSE, END, RETURN, STOP, SHAKE, WIN_OPEN, WIN_CLOSE, SLEEP, UNTIL, GAMEINIT, LOOP, BRING,
    TITLE, SAVECTRL, MASK, MAP, DBG_MODE, GAMECLR, EXITGAME, LOAD, CJMP, SETNAME, CONFIG, VIEWER,
    OVR, WATCH, OBJ_SET, OBJ_DEL, OBJ_IN, OBJ_OUT, OBJ_MOV, ANIM, MAINTENANCE, BREAK, MAKE_MASK,
    TW_SET, WEB, FACE, VSYNC, OBJ, SPECIAL, SCROLL, ROLLMODE, GRA_ENTRY, GAME, UPDATE, IN_SPR,
    OUT_SPR, MOV_SPR, CLICK, CLS, POS_SPR, MFADE, CHAR, DEL_CHAR, MEMCLR, MULTI, CHG_TW, TW_MODE,
    TRANS_SPR, ZOOM_SPR, DICT, SAVE_THMB, LPSEFO, RESERVED, BGZOOM, LPSEFI, LPSEXF, READFLAG,
    SEENFLAG, SET_SPR, BG_ANIM, BGCV, EXIT_KAISO, CALL2, MANPU, SELTREE, FLAGSET, FLAGSET2,
    FULLOPEN, OBJECT, TITLEMODE, SYNC, EOC,
};
static_assert(EOC == 100);

// Rows by first character, in table order.
struct WordIndex {
    // One list per first byte of a word. Each list keeps table order, so trying a list gives the
    // same first match as scanning the whole table while skipping rows whose first byte differs.
    std::vector<int> rows[256];
    WordIndex() {
        for (int i = 0; i < kCommandCount - 1; i++)  // "EOC" ends the table and never matches
            if (kCommands[i].word != nullptr)
                rows[static_cast<uint8_t>(kCommands[i].word[0])].push_back(i);
    }
};

// Returns the first row, in table order, whose word is a prefix of text. For "SELOOP 3" the 'S'
// rows are tried as SPR, SE , SELOOP...; "SE " fails on the space against 'L', so SELOOP matches
// with length 6. For "GAME 1", GAMEINIT and GAMECLR fail and GAME matches with length 4.
int match_word(std::string_view text, size_t* word_length) {
    // Built on the first call only; a function-local static is initialised once.
    static const WordIndex index;
    if (text.empty()) return -1;
    for (int i : index.rows[static_cast<uint8_t>(text[0])]) {
        const size_t len = std::strlen(kCommands[i].word);
        // The trailing space of a word is part of the comparison, so "BG_ANIM" does not match "BG
        // " and "BGKEEP" does not either; each falls through to its own later row.
        if (text.size() >= len && std::memcmp(text.data(), kCommands[i].word, len) == 0) {
            *word_length = len;
            return i;
        }
    }
    return -1;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool begins_with_digit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// The fields of A, by index.
struct Args {
    // The A text of the current command; its fields are cut by field_text and read as numbers by
    // field_number.
    std::string_view a;
    std::string f(int n) const { return field_text(a, n); }
    int32_t num(int n) const { return field_number(a, n); }
};

// A string operand is the pool index from intern, written as 16 bits.
void put_str(std::string_view text) { put16(intern(text)); }
// An empty text writes -1 (0xFFFF) instead of an index.
void put_str_or_none(std::string_view text) { put16(text.empty() ? -1 : intern(text)); }
void put_var(std::string_view text) { put16(parse_variable_ref(text)); }

// Values up to 128 pass unchanged, larger ones are scaled. For example, 129 gives 1 + 127 = 128,
// 500 gives 5 + 127 = 132, and 20000 gives 200 + 127 = 327, capped at 255. Negative values also
// take the first branch and wrap in the byte cast, so -1 becomes 255.
uint8_t effect_byte(int64_t v) {
    if (v <= 128) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>(std::min<int64_t>(v / 100 + 127, 255));
}
// The default applies only to an empty field. BG, CLRS, OVR and BG_ANIM pass 1; UPDATE passes 0.
void put_eff(const std::string& field, int default_value) {
    put8(field.empty() ? default_value : effect_byte(parse_number(field)));
}

// Only the first character is looked at, so "FLAG" counts as 'F' and gives 1. An empty field gives
// 0.
uint8_t family_byte(const std::string& field) {
    if (field.empty()) return 0;
    switch (field[0]) {
        case 'F': return 1;
        case 'V': return 2;
        case 'S': return 3;
        default: return 0;  // 'E' and every other letter
    }
}

// Builds the block structure of the source lines once per compile: for every line the running
// count of '{' minus '}' lines (tabs ignored, empty lines passed over), and the '}' and '<' lines
// keyed by that level, so that a head finds its items and its closing line without rescanning.
uint64_t level_key(int32_t level, uint32_t line) {
    return static_cast<uint64_t>(static_cast<uint32_t>(level) ^ 0x80000000u) << 32 | line;
}

void build_line_index() {
    CompileState& st = g_compile;
    st.line_level.resize(st.lines.size());
    st.close_keys.clear();
    st.item_keys.clear();
    int32_t level = 0;
    for (size_t j = 0; j < st.lines.size(); j++) {
        std::string_view l = st.lines[j];
        size_t k = 0;
        while (k < l.size() && l[k] == '\t') k++;
        if (k < l.size()) {
            const char c = l[k];
            if (c == '{') {
                // The clamps keep the running count from overflowing. A stray '}' can still drive
                // the level below zero.
                if (level < INT32_MAX) level++;
            } else if (c == '}') {
                if (level > INT32_MIN + 1) level--;
                st.close_keys.push_back(level_key(level, static_cast<uint32_t>(j)));
            } else if (c == '<' || (static_cast<uint8_t>(c) == 0x81 && k + 1 < l.size() &&
                                    static_cast<uint8_t>(l[k + 1]) == 0x9C)) {  // ●
                st.item_keys.push_back(level_key(level, static_cast<uint32_t>(j)));
            }
        }
        st.line_level[j] = level;
    }
    // Sorted so that choice_head can lower_bound to the first key of a level after a given line.
    std::sort(st.close_keys.begin(), st.close_keys.end());
    std::sort(st.item_keys.begin(), st.item_keys.end());
    st.line_index_built = true;
}

// SELECT, CLICKMAP, SWITCH or CJMP: the head record with its item count, one slot per item and
// one for the closing line; the slots are filled when those lines are compiled.
void choice_head(std::string_view norm) {
    CompileState& st = g_compile;
    // Text after the first n bytes of norm, where n covers the word and its space ("CJMP " 5,
    // "SELECT " 7, "CLICKMAP " 9); empty when norm is shorter.
    auto tail = [&](size_t n) { return n <= norm.size() ? norm.substr(n) : std::string_view(); };
    st.block_kind[st.depth] = 0;
    const bool select = starts_with(norm, "SELECT");
    // Only when the click wait of this line is exactly the last four bytes of code, meaning
    // nothing was emitted between it and this head, is its fourth byte cleared.
    if (select && st.deferred_wait_pos != SIZE_MAX && st.deferred_wait_pos + 4 == st.code.size())
        st.code[st.deferred_wait_pos + 3] = 0;  // the text stays shown under the choices
    begin_record();
    // Opcodes: CJMP 52 with a variable (S6 when none is given), SELECT 33 with a variable, SWITCH
    // 42 with no operand. The last branch can only be CLICKMAP, because choice_head is called for
    // these four words alone: opcode 34 with a string.
    if (starts_with(norm, "CJMP")) {
        put8(52);
        std::string_view var = tail(5);
        put_var(var.empty() ? std::string_view("S6") : var);
    } else if (select) {
        put8(33);
        put_var(tail(7));
    } else if (starts_with(norm, "SWITCH")) {
        put8(42);
    } else {
        put8(34);
        put_str(tail(9));
    }
    // The item count is not known yet. This byte is patched after the item scan.
    const size_t count_pos = st.code.size();
    put8(0);

    // The line index is built lazily, at the first choice head of a compile, and reused by every
    // later head.
    if (!st.line_index_built) build_line_index();
    const uint32_t head = static_cast<uint32_t>(st.current_line);
    // The level after the head line. The head is not a '{' line, so this is also the level it
    // stands at.
    const int32_t level = st.line_level[head];
    uint32_t close = UINT32_MAX;
    // The first '}' key after the head whose level matches the head's is the line that closes its
    // block. When none exists, close stays UINT32_MAX and the item scan runs to the end of that
    // level's keys.
    auto c = std::lower_bound(st.close_keys.begin(), st.close_keys.end(), level_key(level, head + 1));
    if (c != st.close_keys.end() && (*c >> 32) == (level_key(level, 0) >> 32))
        close = static_cast<uint32_t>(*c);
    size_t items = 0;
    if (level < INT32_MAX) {
        // Items sit one level deeper than the head, between the head and its closing line. Markers
        // of nested blocks have deeper levels and other keys, so they are skipped.
        const uint64_t item_level = level_key(level + 1, 0) >> 32;
        for (auto it = std::lower_bound(st.item_keys.begin(), st.item_keys.end(),
                                        level_key(level + 1, head + 1));
             it != st.item_keys.end() && (*it >> 32) == item_level && static_cast<uint32_t>(*it) < close;
             ++it) {
            // The 31st item reports the message and ends the scan, so the count stays at
            // kChoiceItemLimit and no slot is written for the rest.
            if (items == kChoiceItemLimit) {
                message(kMsgTooManyItems + std::string(st.work));
                break;
            }
            // Each item gets a 16-bit slot, registered so that it later receives the offset of
            // that item line's first record. SELECT with two items gives 33, var16, 2, slot, slot,
            // close slot.
            add_fixup(static_cast<uint32_t>(*it), st.code.size());
            put16(0);
            items++;
        }
    }
    st.code[count_pos] = static_cast<uint8_t>(items);
    // The closing slot is always written, but it is registered only when a closing line was found;
    // otherwise it stays 0.
    if (close != UINT32_MAX) add_fixup(close, st.code.size());
    put16(0);
    end_record();
}

// Writes the payload of command row `cmd` (the record is open). For a one-line IF form with a
// command, returns the position of that command's '@' in raw_args; npos otherwise.
size_t command_payload(int cmd, std::string_view raw_args, std::string_view a_text) {
    const Args A{a_text};
    const int opcode = kCommands[cmd].opcode;
    CompileState& st = g_compile;
    switch (cmd) {
        // These rows check their name before writing anything. With an empty name they report and
        // return with the record left open but empty. Otherwise the layout is opcode, effect byte,
        // name.
        case BG:
        case GRA:
        case BGKEEP: {
            std::string name = A.f(0);
            if (name.empty()) {
                message(kMsgBadParameter);
                return std::string_view::npos;
            }
            put8(opcode);
            put_eff(A.f(1), 1);
            put_str(name);
            return std::string_view::npos;
        }
        default: break;
    }
    // Every other row writes its opcode first, then its operands below.
    put8(opcode);
    switch (cmd) {
        // Up to six fields. A field beginning with a digit sets the effect (the last such field
        // wins), and every other field is a sprite name. The layout is effect, name count, then
        // the names, where an empty field writes -1. "SPR A,,300" gives effect 130, count 2, then
        // A's index and -1.
        case SPR: {
            int effect = 1;
            std::vector<std::string> names;
            for (int k = 0; k < 6; k++) {
                std::string f = field_text_or_eol(A.a, k);
                if (f == "_EOL_") break;
                if (begins_with_digit(f)) effect = effect_byte(parse_number(f));
                else names.push_back(std::move(f));
            }
            put8(effect);
            put8(static_cast<int32_t>(names.size()));
            for (const std::string& n : names) put_str_or_none(n);
            break;
        }
        case CLRS:
        case CLRB: put_eff(A.f(0), 1); break;
        case CV:
        case TITLE:
        case MASK:
        case MAP:
        case CALL:
        case GO:
        case GRA_ENTRY:
        case BGCV:
        case CALL2:
        // These take the whole A text as one string, commas included, with spaces removed and
        // upper-cased.
        case SELTREE: put_str(A.a); break;
        case JMP:
        case CHAIN:
            // JMP and CHAIN share opcode 26; this byte tells them apart (CHAIN 1, JMP 0).
            put8(cmd == CHAIN ? 1 : 0);
            put_str(A.a);
            break;
        case SE:
        case ANIM:
        case MULTI: put_str(A.f(0)); break;
        case SELOOP:
        case MANPU:
        case OBJECT:
        case SETNAME:
            put_str(A.f(0));
            put8(A.num(1));
            break;
        // An empty field gives 255 instead of a number.
        case SEOFF: put8(A.f(0).empty() ? 255 : A.num(0)); break;
        case MUSIC:
        case WIN_OPEN:
        case WIN_CLOSE:
        case SLEEP:
        case DICT: put16(A.num(0)); break;
        // The IF expression is appended right after the opcode. When A holds an '@', the position
        // of the '@' in raw_args is returned, and compile_command_line compiles the command after
        // it on the same line. Because '@' is checked first, a '!' part is handled only when there
        // is no '@'.
        case IF: {
            st.block_kind[st.depth] = 1;
            compile_expression(A.a);  // ends at the first '@', '!' or ')'
            if (sjis_find(A.a, "@") != std::string_view::npos) {
                size_t raw_at = sjis_find(raw_args, "@");
                if (raw_at != std::string_view::npos) return raw_at;
            }
            // With a '!', the IF record is closed and a second record with opcode 6 holds the
            // expression after the '!'.
            size_t bang = A.a.find('!');
            if (bang != std::string_view::npos) {
                end_record();
                begin_record();
                put8(6);
                compile_expression(A.a.substr(bang + 1));
            }
            break;
        }
        case ELSE: st.block_kind[st.depth] = 1; break;
        case LOOP:
            st.block_kind[st.depth] = 2;
            // record_start is where this LOOP record begins in code, kept for the block at this
            // depth.
            st.loop_start[st.depth] = static_cast<uint32_t>(st.record_start);
            // An empty LOOP gets the always-true expression.
            if (A.a.empty()) always_true_expression();
            else compile_expression(A.a);
            break;
        case SHAKE:
            put8(A.num(0));
            put16(A.num(1));
            put16(A.num(2));
            break;
        case UNTIL:
            // CV gives 1, SE 2 and BGZ 3. Any other text, empty included, gives 0.
            put8(A.a == "CV" ? 1 : A.a == "SE" ? 2 : A.a == "BGZ" ? 3 : 0);
            break;
        // Up to four fields. FAST sets speed 0 and SLOW sets 2 (the default is 1), and every other
        // field is a number written as a byte after the count. "BRING 1,2,SLOW" gives 2, 2, 1, 2.
        case BRING: {
            int speed = 1;
            std::vector<int32_t> numbers;
            for (int k = 0; k < 4; k++) {
                std::string f = field_text_or_eol(A.a, k);
                if (f == "_EOL_") break;
                if (f == "FAST") speed = 0;
                else if (f == "SLOW") speed = 2;
                else numbers.push_back(parse_number(f));
            }
            put8(speed);
            put8(static_cast<int32_t>(numbers.size()));
            for (int32_t n : numbers) put8(n);
            break;
        }
        case SAVECTRL:
        case DBG_MODE:
        case LOAD:
        case VIEWER:
        case SPECIAL:
        case TW_MODE:
        case TITLEMODE: put8(A.num(0)); break;
        case MAINTENANCE:
        case MAKE_MASK:
        // These read the whole A text as one number rather than its first field.
        case TW_SET: put8(parse_number(A.a)); break;
        // The effect (field 1) comes before the name (field 0) in the payload.
        case OVR:
            put_eff(A.f(1), 1);
            put_str(A.f(0));
            break;
        case WATCH:
            // ON and OFF are written as 255 and 254. Any other text gives a slot byte followed by
            // a variable address.
            if (A.a == "ON") {
                put8(255);
            } else if (A.a == "OFF") {
                put8(254);
            } else {
                put8(A.num(0));
                put_var(A.f(1));
            }
            break;
        case OBJ_SET:
            put8(A.num(0));
            put_str(A.f(1));
            put16(A.num(2));
            put16(A.num(3));
            put8(A.num(4));
            break;
        case OBJ_DEL:
        case DEL_CHAR: {
            int32_t slot = A.num(0);
            // A negative slot is written as 255.
            put8(slot < 0 ? 255 : slot);
            break;
        }
        case OBJ_IN:
        case OBJ_OUT:
        case OBJ_MOV:
            // The byte is the row's distance from OBJ_IN in the enum: 0 in, 1 out, 2 move. It
            // relies on the three rows staying adjacent and in this order.
            put8(cmd - OBJ_IN);
            put8(A.num(0));
            for (int k = 1; k <= 4; k++) put16(A.num(k));
            break;
        case WEB: {
            std::string text;
            // WEB takes the raw arguments, not A. Spaces are removed but case is kept, and
            // comments were already cut.
            for (char c : raw_args)
                if (c != ' ') text.push_back(c);
            put_str_or_none(text);
            break;
        }
        case FACE: {
            std::string effect = A.f(1);
            // The effect is used only when it begins with a digit, and it is taken as a plain
            // number, not through effect_byte; otherwise it is 1.
            put8(begins_with_digit(effect) ? parse_number(effect) : 1);
            put_str_or_none(A.f(0));
            break;
        }
        // Up to six fields, each a variable address, written after their count.
        case OBJ: {
            std::vector<std::string> vars;
            for (int k = 0; k < 6; k++) {
                std::string f = field_text_or_eol(A.a, k);
                if (f == "_EOL_") break;
                vars.push_back(std::move(f));
            }
            put8(static_cast<int32_t>(vars.size()));
            for (const std::string& v : vars) put_var(v);
            break;
        }
        case SCROLL:
            put_str(A.f(0));
            put8(A.num(1));
            // An empty third field gives 1.
            put8(A.f(2).empty() ? 1 : A.num(2));
            break;
        case ROLLMODE: {
            put8(A.num(0));
            put16(A.num(1));
            int32_t f2 = A.num(2);
            put16(f2);
            // Field 2 is written twice: as int16, then as a byte in which 0 becomes 40.
            put8(f2 == 0 ? 40 : f2);
            break;
        }
        // UPDATE alone defaults to 0 when its field is empty.
        case UPDATE: put_eff(A.f(0), 0); break;
        case IN_SPR:
        case OUT_SPR:
        case MOV_SPR:
        case POS_SPR:
            put8(A.num(0));
            for (int k = 1; k <= 3; k++) put16(A.num(k));
            break;
        case MFADE:
            put16(A.num(0));
            put_str(A.f(1));
            break;
        case CHAR:
            put8(A.num(0));
            put_str(A.f(1));
            put16(A.num(2));
            put16(A.num(3));
            break;
        case CHG_TW:
            put_str(A.f(0));
            for (int k = 1; k <= 10; k++) put16(A.num(k));
            break;
        case TRANS_SPR:
            put8(A.num(0));
            put8(A.num(1));
            break;
        case ZOOM_SPR:
            put8(A.num(0));
            put16(A.num(1));
            put16(A.num(2));
            break;
        case SAVE_THMB: put_str_or_none(A.f(0)); break;
        case LPSEFO:
            put16(A.num(0));
            put8(A.num(1));
            break;
        case BGZOOM:
            for (int k = 0; k < 4; k++) put16(A.num(k));
            break;
        case LPSEFI:
            put_str(A.f(0));
            put16(A.num(1));
            put8(A.num(2));
            break;
        case LPSEXF:
            put_str(A.f(0));
            put16(A.num(1));
            break;
        case READFLAG:
            put8(A.num(0));
            // The two flag values are full 32-bit numbers.
            put32(A.num(1));
            put32(A.num(2));
            break;
        case SEENFLAG:
            put8(A.num(0));
            put_str(A.f(1));
            put_str(A.f(2));
            break;
        // A leading "X,", "Y," or "A," picks table 0, 1 or 2, and without one the whole text holds
        // values for table 0. A text starting with 'R' writes only the byte 3. Up to five values
        // follow their count, and an empty field writes 32767: "Y,10,,5" gives 1, 3, 10, 32767, 5.
        case SET_SPR: {
            std::string_view rest = A.a;
            int table = 0;
            if (starts_with(rest, "X,")) {
                rest.remove_prefix(2);
            } else if (starts_with(rest, "Y,")) {
                table = 1;
                rest.remove_prefix(2);
            } else if (starts_with(rest, "A,")) {
                table = 2;
                rest.remove_prefix(2);
            } else if (starts_with(rest, "R")) {
                put8(3);
                break;
            }
            put8(table);
            std::vector<int32_t> values;
            for (int k = 0; k < 5; k++) {
                std::string f = field_text_or_eol(rest, k);
                if (f == "_EOL_") break;
                values.push_back(f.empty() ? 32767 : parse_number(f));
            }
            put8(static_cast<int32_t>(values.size()));
            for (int32_t v : values) put16(v);
            break;
        }
        case BG_ANIM: {
            std::string name = A.f(0);
            // A leading '!' on the name is stripped and clears the last byte, which is 1
            // otherwise.
            const bool bang = !A.a.empty() && A.a[0] == '!';
            if (!name.empty() && name[0] == '!') name.erase(0, 1);
            put_str(name);
            put_eff(A.f(1), 1);
            put8(bang ? 0 : 1);
            break;
        }
        case FLAGSET:
            put8(family_byte(A.f(0)));
            put16(A.num(1));
            put16(A.num(2));
            put16(A.num(3));
            break;
        case FLAGSET2: {
            std::vector<int32_t> values;
            // Values are read from field 2 until the first empty field, so an empty field in the
            // middle ends the list. "FLAGSET2 F,100,1,2,3" gives family 1, count 3, first variable
            // 100, then 1, 2, 3. Past kFlagset2ValueLimit a message is reported and the list stops
            // at 125.
            for (int k = 2;; k++) {
                std::string f = A.f(k);
                if (f.empty()) break;
                if (values.size() == kFlagset2ValueLimit) {
                    message(kMsgTooLong);
                    break;
                }
                values.push_back(parse_number(f));
            }
            put8(family_byte(A.f(0)));
            put8(static_cast<int32_t>(values.size()));
            put16(A.num(1));
            for (int32_t v : values) put16(v);
            break;
        }
        case SYNC: {
            const int32_t time = A.num(0);
            const std::string kind = A.f(1);
            put16(time);
            // A time of 0 or an empty kind forces kind 0, so the record ends after the time.
            // Otherwise the first letter T, B, S, M, F or W selects kind 1 to 6, each with its own
            // operands.
            const char letter = time == 0 || kind.empty() ? '\0' : kind[0];
            switch (letter) {
                case 'T':
                    put8(1);
                    put_str(A.f(2));
                    put16(A.num(3));
                    put16(A.num(4));
                    break;
                case 'B':
                    put8(2);
                    put_str(A.f(2));
                    put16(A.num(3));
                    break;
                case 'S':
                    put8(3);
                    put_str(A.f(2));
                    break;
                case 'M':
                    put8(4);
                    put_str(A.f(2));
                    put16(A.num(3));
                    break;
                case 'F':
                    put8(5);
                    put_str(A.f(2));
                    break;
                case 'W': put8(6); break;
                default: put8(0); break;
            }
            break;
        }
        default: break;  // commands without operands
    }
    return std::string_view::npos;
}

}  // namespace

CommandWordRow command_word_row(int index) {
    // Only the matchable rows are reachable. "EOC" at index 100 and any out-of-range index give
    // {nullptr, -1}.
    if (index < 0 || index >= kCommandWordCount) return {nullptr, -1};
    return {kCommands[index].word, kCommands[index].opcode};
}

int match_command_word(std::string_view upper_text, size_t* word_length) {
    return match_word(upper_text, word_length);
}

namespace compile_detail {

// line[0] is the '@' or '*' prefix, which is why copying starts at index 1.
void compile_command_line(std::string_view line) {
    // The texts of the whole line, made once: raw (prefix off, tabs out, comments cut), norm (raw
    // upper-cased) and A_all (raw without spaces, upper-cased) with the position in A_all of each
    // raw position. A one-line IF's command starts inside them, so a chain of them stays linear.
    std::string raw;
    raw.reserve(line.size());
    for (size_t k = 1; k < line.size(); k++)
        if (line[k] != '\t') raw.push_back(line[k]);
    size_t c = raw.find(";;");
    if (c != std::string::npos) raw.resize(c);
    c = raw.find("//");
    if (c != std::string::npos) raw.resize(c);
    std::string norm = raw;
    sjis_upper_in_place(norm);
    std::string a_all;
    // a_pos maps each raw position to the matching position in a_all. The extra last entry covers
    // arguments that start at the very end. For raw "SE A, 2", a_all is "SEA,2", and raw position
    // 3 after "SE " maps to 2, giving A "A,2".
    std::vector<uint32_t> a_pos(raw.size() + 1);
    for (size_t k = 0; k < raw.size(); k++) {
        a_pos[k] = static_cast<uint32_t>(a_all.size());
        if (raw[k] != ' ') a_all.push_back(raw[k]);
    }
    a_pos[raw.size()] = static_cast<uint32_t>(a_all.size());
    sjis_upper_in_place(a_all);

    size_t pos = 0;                    // where the current command's text starts in raw
    std::string_view whole_line = line;  // the current command line, prefix included
    // One pass per command. A line gives more than one pass only through a chain of one-line IFs.
    for (;;) {
        const std::string_view n = std::string_view(norm).substr(pos);
        // Choice heads are recognised before the table match because they have no table rows. A
        // head always ends the line.
        if (starts_with(n, "SELECT") || starts_with(n, "CLICKMAP") || starts_with(n, "SWITCH") ||
            starts_with(n, "CJMP")) {
            choice_head(n);
            return;
        }
        size_t word_length = 0;
        const int cmd = match_word(n, &word_length);
        // Unmatched text is reported, and a record with opcode 14 keeps the command text, prefix
        // included, through append_string.
        if (cmd < 0) {
            message(kMsgSyntax + std::string(n));
            begin_record();
            put8(14);
            put16(append_string(whole_line));
            end_record();
            return;
        }
        const size_t args = pos + word_length;
        const std::string_view raw_args = std::string_view(raw).substr(args);
        const std::string_view a_text = std::string_view(a_all).substr(a_pos[args]);
        begin_record();
        // The record is closed even when the payload returns a chained command, so the IF and its
        // command are separate records.
        const size_t next = command_payload(cmd, raw_args, a_text);
        end_record();
        // Stops when no command follows or the code buffer is full.
        if (next == std::string_view::npos || g_compile.code_full) return;
        // The command of a one-line IF, with the same line number.
        whole_line = std::string_view(raw).substr(args + next);
        pos = args + next + 1;
    }
}

}  // namespace compile_detail

// Expressions: items from left to right, closed by 255. Variables are a family letter and up to
// five digits (big-endian address), constants take the shortest of 235 (byte), 236 (int16) and
// 237 (int32); operators are single bytes.
void compile_expression(std::string_view text, std::vector<uint8_t>* out) {
    // Constants are little-endian after their tag. 300 gives 236, 0x2C, 0x01, and 70000 gives 237
    // followed by four bytes. A negative value, which can only come from the cast of a value over
    // INT32_MAX, takes the 237 form.
    auto put_constant = [out](int32_t v) {
        if (v >= 0 && v <= 255) {
            out->push_back(235);
            out->push_back(static_cast<uint8_t>(v));
        } else if (v >= -32768 && v <= 32767) {
            out->push_back(236);
            out->push_back(static_cast<uint8_t>(v));
            out->push_back(static_cast<uint8_t>(v >> 8));
        } else {
            out->push_back(237);
            for (int k = 0; k < 4; k++) out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
        }
    };
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [&](char c) {
        c = upper(c);
        return digit(c) || (c >= 'A' && c <= 'F');
    };
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // A double-byte Shift-JIS character is skipped whole and emits nothing, so its second byte
        // is never read as an operator or letter.
        if (sjis_pair_at(text, i)) {
            i += 2;
            continue;
        }
        // Only ASCII letters are upper-cased, so "v1" and "V1" give the same address. d stays as
        // written; it is compared only with operator characters.
        const char c = upper(text[i]);
        const char d = i + 1 < n ? text[i + 1] : '\0';
        if ((c == ';' && d == ';') || (c == '/' && d == '/')) break;
        // '@', '!' and ')' end the expression. This lets the IF expression stop before a chained
        // command or a '!' part; a '(' is dropped by the default case further down.
        if (c == '@' || c == '!' || c == ')') break;
        uint32_t base = UINT32_MAX;
        uint32_t bound = 0;
        // Each family letter has a base address and a number bound. "F12" gives 40000 + 12 =
        // 40012, written big-endian as 0x9C 0x4C.
        switch (c) {
            case 'V': base = 0; bound = 10000; break;
            case 'B': base = 10000; bound = 30000; break;
            case 'F': base = 40000; bound = 10000; break;
            case 'E': base = 50000; bound = 5000; break;
            case 'D': base = 51000; bound = 1000; break;
            case 'R': base = 52000; bound = 1000; break;
            case 'S': base = 53000; bound = 1000; break;
            case 'L': base = 54000; bound = 100; break;
            case 'G': base = 55000; bound = 100; break;
            case 'Q': base = 55100; bound = 1901; break;
            default: break;
        }
        if (base != UINT32_MAX) {
            i++;
            uint32_t number = 0;
            // At most five digits are read. A sixth digit is left in the text and becomes a
            // separate constant.
            for (int k = 0; k < 5 && i < n && digit(text[i]); k++, i++)
                number = number * 10 + static_cast<uint32_t>(text[i] - '0');
            uint32_t address = base + number;
            // Q starts at 1, so its valid numbers are 1 to 1900. "V12000" is out of range, so it
            // is reported and written as address 12000.
            if (number >= bound || (c == 'Q' && number == 0)) {
                message(kMsgRange + std::string(1, c) + std::to_string(number));
                // The bare number stands in; one that would read as an operator byte becomes an
                // address of no family.
                address = number <= 0xEAFF ? number : 57000;
            }
            out->push_back(static_cast<uint8_t>(address >> 8));
            out->push_back(static_cast<uint8_t>(address));
            continue;
        }
        // Decimal digits are read without a length limit into 32 bits.
        if (digit(c)) {
            uint32_t v = 0;
            while (i < n && digit(text[i])) v = v * 10 + static_cast<uint32_t>(text[i++] - '0');
            put_constant(static_cast<int32_t>(v));
            continue;
        }
        // A '$' with no hex digit after it emits nothing.
        if (c == '$') {
            i++;
            if (i < n && hex(text[i])) {
                uint32_t v = 0;
                for (; i < n && hex(text[i]); i++) {
                    const char h = upper(text[i]);
                    v = v * 16 + static_cast<uint32_t>(digit(h) ? h - '0' : h - 'A' + 10);
                }
                put_constant(static_cast<int32_t>(v));
            }
            continue;
        }
        i++;
        switch (c) {
            case '+': out->push_back(238); break;
            case '-': out->push_back(239); break;
            case '*': out->push_back(240); break;
            case '/': out->push_back(241); break;
            case '%': out->push_back(244); break;
            // Two-character operators take the second character as well: "=<" and "<=" give 250,
            // "=>" and ">=" give 248, "<>" gives 246. A single '=', '<' or '>' gives 245, 249 or
            // 247.
            case '=':
                if (d == '<') out->push_back(250), i++;
                else if (d == '>') out->push_back(248), i++;
                else out->push_back(245);
                break;
            case '<':
                if (d == '>') out->push_back(246), i++;
                else if (d == '=') out->push_back(250), i++;
                else out->push_back(249);
                break;
            case '>':
                if (d == '=') out->push_back(248), i++;
                else out->push_back(247);
                break;
            // '&' and "&&" give the same byte 251, and '|' and "||" both give 252.
            case '&':
                if (d == '&') i++;
                out->push_back(251);
                break;
            case '|':
                if (d == '|') i++;
                out->push_back(252);
                break;
            case '[': out->push_back(253); break;
            case ']': out->push_back(254); break;
            // Spaces and every other unlisted byte are dropped without output.
            default: break;  // '(' and every other character
        }
    }
    // Always appended, so an empty text gives the single byte 255.
    out->push_back(255);
}

void compile_expression(std::string_view text) {
    // Where this expression begins in code is recorded before any of its bytes are appended.
    g_compile.expression_start = g_compile.code.size();
    compile_expression(text, &g_compile.code);
}

}  // namespace vela
