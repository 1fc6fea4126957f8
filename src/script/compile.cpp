// The script compiler: one source line after the other into records.
//
// Record: uint16 source line, a length byte n, then n bytes of content (a type byte and its
// payload). Types: 0 end (does nothing), 1 text, 2 note, 3 blank, 4 page wait, 5 keep wait,
// 6 expression, 7 label, 8 block open, 9 block close, 10 choice item, 12 variable name, 13 name,
// 14 bad line, 16-116 commands (compile_command.cpp). The stream ends with one 0 byte.
#include "script/compile.h"

#include <algorithm>
#include <cstring>

#include "core/global.h"
#include "devtools/debug.h"
#include "script/compile_internal.h"
#include "script/sub.h"

namespace vela {

CompileState g_compile;

// Resets every field to its default.
void reset_compile_state() { g_compile = CompileState{}; }

namespace compile_detail {

// Messages as the compiler reports them (Shift-JIS).
const char kMsgDuplicateLabel[] = "\x8f\x64\x95\xa1\x92\xe8\x8b\x60";                 // 重複定義
const char kMsgTooManyLabels[] = "\x83\x89\x83\x78\x83\x8b\x90\x94\x82\xaa" "256\x92\xb4";  // ラベル数が256超
const char kMsgNestTooDeep[] =                                                          // ブロックネストが10段を超えた。
    "\x83\x75\x83\x8d\x83\x62\x83\x4e\x83\x6c\x83\x58\x83\x67\x82\xaa" "10"
    "\x92\x69\x82\xf0\x92\xb4\x82\xa6\x82\xbd\x81\x42";
const char kMsgBadBlock[] =                                                             // ブロック { } がおかしい。
    "\x83\x75\x83\x8d\x83\x62\x83\x4e { } \x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2\x81\x42";
const char kMsgTooLong[] =                                                              // コマンドが長すぎる
    "\x83\x52\x83\x7d\x83\x93\x83\x68\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xe9";
const char kMsgSyntax[] = "Syntax: ";
const char kMsgBadParameter[] = "\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x95\x73\x90\xb3";  // パラメータ不正
const char kMsgRange[] = "\x95\xcf\x90\x94\x94\xcd\x88\xcd\x8a\x4f ";                   // 変数範囲外
// Limits of this compiler that have no message of their own elsewhere.
const char kMsgTooManyItems[] =                                                         // 選択肢数が30超
    "\x91\x49\x91\xf0\x8e\x88\x90\x94\x82\xaa" "30\x92\xb4";
const char kMsgCodeFull[] =                                                             // コードが60000バイトを超えた
    "\x83\x52\x81\x5b\x83\x68\x82\xaa" "60000"
    "\x83\x6f\x83\x43\x83\x67\x82\xf0\x92\xb4\x82\xa6\x82\xbd";
const char kMsgPoolFull[] =                                                             // 文字列数が65535超
    "\x95\xb6\x8e\x9a\x97\xf1\x90\x94\x82\xaa" "65535\x92\xb4";

// Each message is recorded with the line being compiled and also passed to report_error.
void message(std::string text) {
    g_compile.messages.push_back({g_compile.current_line, text});
    report_error(text);
}

// Appends without looking for an equal text. When two texts are equal, try_emplace keeps the first
// index, so intern returns the earliest. Once the pool is full, the message is given once and -1
// is returned from then on.
int32_t append_string(std::string_view text) {
    CompileState& st = g_compile;
    if (st.strings.size() >= kStringPoolLimit) {
        if (!st.pool_full) message(kMsgPoolFull);
        st.pool_full = true;
        return -1;
    }
    const uint32_t index = static_cast<uint32_t>(st.strings.size());
    st.strings.emplace_back(text);
    st.string_index.try_emplace(std::string(text), index);
    return static_cast<int32_t>(index);
}

// Reuses the index of an equal text, so repeated story texts share one pool entry.
int32_t intern(std::string_view text) {
    auto it = g_compile.string_index.find(text);
    if (it != g_compile.string_index.end()) return static_cast<int32_t>(it->second);
    return append_string(text);
}

// Writes the 3-byte header: the source line cut to 16 bits, low byte first, then a length byte
// that end_record fills in.
void begin_record() {
    CompileState& st = g_compile;
    st.record_start = st.code.size();
    const uint16_t line = static_cast<uint16_t>(st.current_line);
    st.code.push_back(static_cast<uint8_t>(line));
    st.code.push_back(static_cast<uint8_t>(line >> 8));
    st.code.push_back(0);
    // No expression in this record yet; shorten_record relies on this marker.
    st.expression_start = SIZE_MAX;
}

namespace {

// Byte size of the expression item that starts with b; the end byte 255 counts as 1.
size_t expression_item_size(uint8_t b) {
    if (b < 235) return 2;
    if (b == 235) return 2;
    if (b == 236) return 3;
    if (b == 237) return 5;
    return 1;
}

// A record whose content passed 255 bytes keeps 255 at most, so that the stream stays readable:
// an expression keeps its leading whole items and its end byte; other content is cut.
void shorten_record() {
    CompileState& st = g_compile;
    const size_t limit = st.record_start + 3 + 255;
    if (st.expression_start != SIZE_MAX && st.expression_start + 1 <= limit) {
        size_t p = st.expression_start;
        size_t keep = p;
        while (p < st.code.size() && st.code[p] != 255) {
            size_t len = expression_item_size(st.code[p]);
            if (p + len + 1 > limit) break;
            p += len;
            keep = p;
        }
        st.code.resize(keep);
        st.code.push_back(255);
    } else {
        st.code.resize(limit);
    }
}

}  // namespace

// Stores the content length; a record over 255 bytes is reported and shortened first.
void end_record() {
    CompileState& st = g_compile;
    size_t n = st.code.size() - st.record_start - 3;
    if (n > 255) {
        message(kMsgTooLong);
        shorten_record();
        n = st.code.size() - st.record_start - 3;
    }
    st.code[st.record_start + 2] = static_cast<uint8_t>(n);
    // The end byte must still fit behind the record.
    if (st.code_full || st.code.size() + 1 > kCompileCodeCapacity) {
        st.code.resize(st.record_start);
        if (!st.code_full) message(kMsgCodeFull);
        st.code_full = true;
    }
    st.expression_start = SIZE_MAX;
}

// Does nothing once the code is full, or when pos lies past the end, as when the record holding
// the placeholder was dropped.
void patch16(size_t pos, size_t value) {
    CompileState& st = g_compile;
    if (st.code_full || pos + 2 > st.code.size()) return;
    st.code[pos] = static_cast<uint8_t>(value);
    st.code[pos + 1] = static_cast<uint8_t>(value >> 8);
}

void simple_record(uint8_t type) {
    begin_record();
    g_compile.code.push_back(type);
    end_record();
}

// Keeps fixups as a min-heap on line through the reversed comparison, so next_fixup_line is the
// smallest pending line.
void add_fixup(uint32_t line, size_t pos) {
    CompileState& st = g_compile;
    st.fixups.push_back({line, static_cast<uint32_t>(pos)});
    std::push_heap(st.fixups.begin(), st.fixups.end(),
                   [](const ChoiceFixup& a, const ChoiceFixup& b) { return a.line > b.line; });
    st.next_fixup_line = st.fixups.front().line;
}

// Marks where the expression begins, so a shortened record keeps it whole.
void always_true_expression() {
    static const uint8_t kTrue[] = {0, 0, 245, 0, 0, 255};
    g_compile.expression_start = g_compile.code.size();
    g_compile.code.insert(g_compile.code.end(), kTrue, kTrue + sizeof kTrue);
}

}  // namespace compile_detail

using namespace compile_detail;

namespace {

// Every fixup for this line or an earlier one leaves the heap. Those for exactly this line get the
// current code size, the offset where this line's own records begin.
void resolve_fixups(uint32_t line) {
    CompileState& st = g_compile;
    auto later = [](const ChoiceFixup& a, const ChoiceFixup& b) { return a.line > b.line; };
    while (!st.fixups.empty() && st.fixups.front().line <= line) {
        if (st.fixups.front().line == line) patch16(st.fixups.front().pos, st.code.size());
        std::pop_heap(st.fixups.begin(), st.fixups.end(), later);
        st.fixups.pop_back();
    }
    st.next_fixup_line = st.fixups.empty() ? UINT32_MAX : st.fixups.front().line;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Returns 1 to 9 for an exact keyword and 0 otherwise; a longer text such as #RULE_BGX gives 0.
int rule_keyword(std::string_view raw) {
    if (raw.size() < 8 || raw[0] != '#' || !starts_with(raw, "#RULE_")) return 0;
    static const char* const kKeywords[] = {"#RULE_SPR2", "#RULE_BG2",  "#RULE_SPR",
                                            "#RULE_BG",   "#RULE_MAP_OLD", "#RULE_ETC",
                                            "#RULE_ETC2", "#RULE_VIEWER",  "#RULE_DIC"};
    for (int k = 0; k < 9; k++)
        if (raw == kKeywords[k]) return k + 1;
    return 0;
}
// Positions of #RULE_ETC2 and #RULE_DIC in kKeywords, plus 1.
constexpr int kRuleEtc2 = 7;
constexpr int kRuleDic = 9;

// Finds the first ";;" and the first "//" and cuts the text at them when they stand at or after
// min_pos.
void cut_comments(std::string& s, size_t min_pos) {
    size_t c = s.find(";;");
    if (c != std::string::npos && c >= min_pos) s.resize(c);
    c = s.find("//");
    if (c != std::string::npos && c >= min_pos) s.resize(c);
}

// A line of a definition script: kept as data in the string pool.
void data_line(std::string_view raw) {
    CompileState& st = g_compile;
    // Lines starting with ';' are skipped; an empty line becomes an empty pool entry only in
    // #RULE_DIC mode.
    if (!raw.empty() && raw[0] == ';') return;
    if (raw.empty()) {
        if (st.rule_mode == kRuleDic) append_string("");
        return;
    }
    std::string& w = st.work;
    w.clear();
    // Tabs are removed, then the text is uppercased, except in #RULE_ETC2 mode.
    for (char c : raw)
        if (c != '\t') w.push_back(c);
    if (st.rule_mode != kRuleEtc2) sjis_upper_in_place(w);
    cut_comments(w, 0);
    // Uses append_string rather than intern, so equal data lines each get their own index.
    if (!w.empty()) append_string(w);
}

// Global macros come first, then this file's. Each macro replaces only its first occurrence, and
// the loop stops once no '#' is left.
void apply_macros(std::string& w) {
    CompileState& st = g_compile;
    if (st.global_macros.empty() && st.file_macros.empty()) return;
    // Every macro name begins with '#', so a line without one has nothing to replace.
    bool has_hash = w.find('#') != std::string::npos;
    for (const std::vector<TextMacro>* list : {&st.global_macros, &st.file_macros}) {
        for (const TextMacro& m : *list) {
            if (!has_hash) return;
            size_t p = sjis_find(w, m.name);
            if (p == std::string::npos) continue;
            w.replace(p, m.name.size(), m.value);
            has_hash = w.find('#') != std::string::npos;
        }
    }
}

void text_line(std::string& w) {
    CompileState& st = g_compile;
    bool continued = false;
    if (w.size() > 1) {
        // sjis_last_char finds where the last character starts, so the trail byte of a double-byte
        // character is not taken for a backslash.
        const size_t last = sjis_last_char(w);
        if (last == w.size() - 1 && w[last] == '\\') {
            w.pop_back();
            continued = true;
        } else if (last + 2 == w.size() && static_cast<uint8_t>(w[last]) == 0x81 &&
                   static_cast<uint8_t>(w[last + 1]) == 0x8F) {  // ￥
            w.resize(last);
            continued = true;
        }
    }
    begin_record();
    put8(1);
    put16(intern(w));
    end_record();
    st.previous_was_text = true;
    // Without a continuation, the next story line first emits the click wait.
    st.wait_pending = !continued;
}

// The first space becomes a tab; the name is the text before the first tab and the value the rest.
// The whole line is also kept as a note record.
void macro_line(std::string& w) {
    size_t sp = w.find(' ');
    if (sp != std::string::npos) w[sp] = '\t';
    size_t tab = w.find('\t');
    // The macro applies to the later lines of this file through apply_macros.
    if (tab != std::string::npos) g_compile.file_macros.push_back({w.substr(0, tab), w.substr(tab + 1)});
    begin_record();
    put8(2);
    put16(intern(w));
    end_record();
}

void label_line(const std::string& w) {
    CompileState& st = g_compile;
    std::string_view name = std::string_view(w).substr(1);
    // Label names are compared in upper case.
    std::string key = sjis_upper(name);
    auto it = st.label_index.find(key);
    uint8_t index;
    bool fresh = false;
    if (it != st.label_index.end()) {
        // A duplicate is reported and reuses the first label's index without moving that label's
        // offset.
        message(kMsgDuplicateLabel + w);
        index = static_cast<uint8_t>(it->second);
    } else if (st.label_names.size() >= kCompileLabelCapacity) {
        message(kMsgTooManyLabels + w);
        index = static_cast<uint8_t>(st.label_names.size());
    } else {
        index = static_cast<uint8_t>(st.label_names.size());
        st.label_names.emplace_back(name);
        st.label_offsets.push_back(0);
        st.label_index.emplace(std::move(key), index);
        fresh = true;
    }
    begin_record();
    put8(7);
    put8(index);
    end_record();
    // A new label's offset is the code position after its record, where the next line's records
    // begin.
    if (fresh) st.label_offsets[index] = static_cast<uint16_t>(st.code.size());
}

void name_line(const std::string& w) {
    std::string_view rest = std::string_view(w).substr(1);
    int var = -1;
    // $0 to $3, or their full-width forms, become a variable name record with index 0 to 3. Any
    // other text becomes a name string, or -1 when empty.
    if (rest.size() == 2 && rest[0] == '$' && rest[1] >= '0' && rest[1] <= '3') var = rest[1] - '0';
    if (rest.size() == 4 && static_cast<uint8_t>(rest[0]) == 0x81 && static_cast<uint8_t>(rest[1]) == 0x90 &&
        static_cast<uint8_t>(rest[2]) == 0x82 && static_cast<uint8_t>(rest[3]) >= 0x4F &&
        static_cast<uint8_t>(rest[3]) <= 0x52)  // ＄０ - ＄３
        var = static_cast<uint8_t>(rest[3]) - 0x4F;
    begin_record();
    if (var >= 0) {
        put8(12);
        put8(static_cast<uint8_t>(var));
    } else {
        put8(13);
        put16(rest.empty() ? -1 : intern(rest));
    }
    end_record();
}

void choice_item_line(const std::string& w) {
    std::string_view rest = std::string_view(w).substr(1);
    begin_record();
    put8(10);
    // In (cond)text, the condition is compiled after the text. Without a ')' the whole rest is the
    // text and the expression is only its end byte. Without '(' the item gets an always-true
    // expression.
    if (!rest.empty() && rest[0] == '(') {
        size_t close = rest.find(')');
        if (close == std::string_view::npos) {
            put16(intern(rest));
            g_compile.expression_start = g_compile.code.size();
            put8(255);
        } else {
            std::string_view text = rest.substr(close + 1);
            put16(text.empty() ? -1 : intern(text));
            compile_expression(rest.substr(1, close - 1));
        }
    } else {
        put16(rest.empty() ? -1 : intern(rest));
        always_true_expression();
    }
    end_record();
}

void block_open(const std::string& w) {
    CompileState& st = g_compile;
    // Nesting too deep is reported, and a type-0 record is emitted for the line instead.
    if (st.depth >= kCompileBlockDepthLimit) {
        message(kMsgNestTooDeep + w);
        simple_record(0);
        return;
    }
    begin_record();
    put8(8);
    put8(st.block_kind[st.depth]);
    // Jump placeholder; block_close writes the offset after the close record into it.
    put16(0);
    end_record();
    // The offset after the open record, so the placeholder is its last two bytes.
    st.block_open_end[st.depth] = static_cast<uint32_t>(st.code.size());
    st.depth++;
}

void block_close(const std::string& w) {
    CompileState& st = g_compile;
    // A close without an open is reported and emitted as a type-0 record.
    if (st.depth <= 0) {
        message(kMsgBadBlock + w);
        simple_record(0);
        return;
    }
    st.depth--;
    const uint8_t kind = st.block_kind[st.depth];
    // Kind 2 points back to this depth's loop_start; other kinds point to the end of the open
    // record.
    const uint32_t back = kind == 2 ? st.loop_start[st.depth] : st.block_open_end[st.depth];
    begin_record();
    put8(9);
    put8(kind);
    put16(static_cast<int32_t>(back));
    end_record();
    // Fills the open record's placeholder with the offset after this close record.
    if (st.block_open_end[st.depth] >= 2) patch16(st.block_open_end[st.depth] - 2, st.code.size());
}

void story_line(std::string_view raw, uint32_t index) {
    CompileState& st = g_compile;
    std::string& w = st.work;
    w.assign(raw);
    apply_macros(w);

    // The click wait of the text line before, for this line's number.
    st.deferred_wait_pos = SIZE_MAX;
    const bool after_text = st.previous_was_text;
    st.previous_was_text = false;
    if (st.wait_pending) {
        st.wait_pending = false;
        // The previous text line's wait is emitted here, under this line's number: a page wait in
        // text_wait_mode 0, otherwise a type-0 record.
        st.deferred_wait_pos = st.code.size();
        simple_record(st.text_wait_mode == 0 ? 4 : 0);
    }
    // Fixups are resolved after that wait, so the patched offset points past it.
    if (index == st.next_fixup_line) resolve_fixups(index);

    // Leading spaces, then leading tabs, are removed; a space after a tab stays.
    size_t p = 0;
    while (p < w.size() && w[p] == ' ') p++;
    while (p < w.size() && w[p] == '\t') p++;
    if (p > 0) w.erase(0, p);
    if (starts_with(w, "//")) w.clear();
    if (w.empty()) {
        // An empty or // line is a blank record, or a page wait right after text in text_wait_mode
        // 2.
        simple_record(st.text_wait_mode == 2 && after_text ? 4 : 3);
        return;
    }
    // Cuts only from position 1 on, so a line starting with ;; keeps its text and reaches the note
    // case below.
    cut_comments(w, 1);
    // A leading ● makes the line a choice item.
    if (starts_with(w, "\x81\x9c")) w.replace(0, 2, "<");  // ●
    // A line that held only a comment is blank.
    if (w.empty()) {
        simple_record(3);
        return;
    }
    if (starts_with(w, "\x81\x79")) {  // 【
        // Style 1 turns 【name】 into >name, dropping the closing bracket and anything after it.
        // Style 2 keeps the brackets and prepends '>'.
        if (st.name_line_style == 1) {
            w.replace(0, 2, ">");
            size_t close = sjis_find(w, "\x81\x7a", 1);  // 】
            if (close != std::string::npos) w.resize(close);
        } else if (st.name_line_style == 2) {
            w.insert(w.begin(), '>');
        }
    }

    // w is not empty here, so w[0] is its first character.
    switch (w[0]) {
        case '@':
        case '*': compile_command_line(w); break;
        case '!':
            begin_record();
            put8(6);
            compile_expression(std::string_view(w).substr(1));
            end_record();
            break;
        case '#': macro_line(w); break;
        case ';':
        case '/':
            begin_record();
            put8(2);
            put16(-1);
            end_record();
            break;
        case ':': label_line(w); break;
        case '<': choice_item_line(w); break;
        case '>': name_line(w); break;
        case '=': simple_record(5); break;
        case '\\': simple_record(4); break;
        case '{': block_open(w); break;
        case '}': block_close(w); break;
        default: text_line(w); break;
    }
}

void split_lines(const uint8_t* data, size_t size, std::string* storage,
                 std::vector<std::string_view>* lines) {
    // The views point into storage, which must outlive them, and NUL bytes are dropped first.
    // Lines end at newline with a trailing carriage return removed. A final newline adds no empty
    // line, so a, CR, LF, b, LF gives the two lines a and b.
    storage->assign(reinterpret_cast<const char*>(data), size);
    // NUL bytes cannot be stored in the zero-terminated texts of a compiled file.
    if (std::memchr(storage->data(), 0, storage->size()) != nullptr)
        storage->erase(std::remove(storage->begin(), storage->end(), '\0'), storage->end());
    lines->clear();
    const char* s = storage->data();
    const size_t n = storage->size();
    size_t start = 0;
    while (start < n) {
        const void* nl = std::memchr(s + start, '\n', n - start);
        size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - s) : n;
        size_t e = end;
        if (e > start && s[e - 1] == '\r') e--;
        lines->emplace_back(s + start, e - start);
        if (nl == nullptr) break;
        start = end + 1;
    }
}

}  // namespace

void load_global_macros(const uint8_t* data, size_t size) {
    CompileState& st = g_compile;
    std::string storage;
    std::vector<std::string_view> lines;
    split_lines(data, size, &storage, &lines);
    st.global_macros.clear();
    for (size_t i = 1; i < lines.size(); i++) {
        if (lines[i].empty() || lines[i][0] != '#') continue;
        std::string line(lines[i]);
        size_t sp = line.find(' ');
        if (sp != std::string::npos) line[sp] = '\t';
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        st.global_macros.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    st.global_macros_loaded = true;
}

void compile_source(const uint8_t* data, size_t size) {
    CompileState& st = g_compile;
    // Clears all per-compile state and keeps the global macros.
    st.text_wait_mode = g_def.text_wait_mode;
    st.name_line_style = g_def.name_line_style;
    st.file_macros.clear();
    st.strings.clear();
    st.string_index.clear();
    st.label_names.clear();
    st.label_offsets.clear();
    st.label_index.clear();
    st.messages.clear();
    st.code.clear();
    st.code.reserve(kCompileCodeCapacity);
    st.fixups.clear();
    st.next_fixup_line = UINT32_MAX;
    st.depth = 0;
    // Blocks that follow no command of their own take kind 0, in every compile alike.
    std::fill(std::begin(st.block_kind), std::end(st.block_kind), 0);
    std::fill(std::begin(st.block_open_end), std::end(st.block_open_end), 0);
    std::fill(std::begin(st.loop_start), std::end(st.loop_start), 0);
    st.rule_mode = 0;
    st.wait_pending = false;
    st.previous_was_text = false;
    st.deferred_wait_pos = SIZE_MAX;
    st.expression_start = SIZE_MAX;
    st.code_full = false;
    st.pool_full = false;
    st.line_index_built = false;

    split_lines(data, size, &st.source_storage, &st.lines);
    // Counts the source lines before any appended @end.
    st.line_count = static_cast<uint16_t>(st.lines.size());
    // A story script, meaning any file not starting with #RULE, gets an @end line at its end.
    if (st.lines.empty() || !starts_with(st.lines[0], "#RULE")) st.lines.emplace_back("@end");

    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(st.lines.size(), UINT32_MAX - 1));
    for (uint32_t i = 0; i < n; i++) {
        st.current_line = static_cast<int>(i);
        std::string_view raw = st.lines[i];
        // Once a #RULE keyword is seen, that line and every later line are data lines; another
        // keyword only switches the mode.
        if (int k = rule_keyword(raw)) st.rule_mode = k;
        if (st.rule_mode != 0) {
            data_line(raw);
            continue;
        }
        // With the code full, story lines are skipped, but data lines are still pooled.
        if (st.code_full) continue;
        story_line(raw, i);
    }
    // Unclosed blocks are reported once, against the last line.
    if (st.depth != 0) {
        st.current_line = n > 0 ? static_cast<int>(n - 1) : 0;
        message(kMsgBadBlock + std::string(n > 0 ? st.lines[n - 1] : std::string_view()));
    }
    // The stream's end byte; end_record kept room for it.
    st.code.push_back(0);
}

}  // namespace vela
