// The script compiler: script sources (NAME.S, Shift-JIS text) to compiled scripts (NAME.CMP),
// the writer of compiled files and the layout of the script archive.
//
// A compile fills g_compile with the record stream, the string pool and the labels of one
// source; write_compiled_file / build_compiled_image turn that into the compiled file. Text macros
// of _DEF stay between compiles; everything else belongs to the last compile. The compiler
// accepts any bytes: problems become messages, kept with their line in g_compile.messages and
// handed to report_error (devtools/debug.h), and the compile goes on with the next line.
//
// The compiler reads two fields of the game definition (g_def): text_wait_mode (how a text line
// ends: 0 a page wait, 1 and 2 nothing, 2 also turns an empty line after text into a page wait)
// and name_line_style (lines beginning with a bracketed speaker name: 1 a name line, 2 a name
// line of the whole text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vela {

constexpr size_t kCompileCodeCapacity = 60000;  // the record stream, end byte included
constexpr size_t kCompileLabelCapacity = 256;
constexpr int kCompileBlockDepthLimit = 9;      // blocks open at once
constexpr size_t kChoiceItemLimit = 30;         // items of one choice block
constexpr size_t kFlagset2ValueLimit = 125;     // values of one FLAGSET2 record
constexpr size_t kStringPoolLimit = 65535;

struct TextMacro {
    std::string name;   // begins with '#'
    std::string value;
};

struct CompileMessage {
    int line = -1;      // 0-based source line; -1 when not tied to a line
    std::string text;   // Shift-JIS
};

struct ChoiceFixup {
    uint32_t line = 0;  // source line whose first record the slot receives
    uint32_t pos = 0;   // code offset of the 16-bit slot
};

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using StringIndex = std::unordered_map<std::string, uint32_t, StringHash, std::equal_to<>>;

struct CompileState {
    // Result of the last compile.
    std::vector<uint8_t> code;               // records, then the end byte
    std::vector<std::string> strings;        // the string pool
    std::vector<std::string> label_names;
    std::vector<uint16_t> label_offsets;
    uint16_t line_count = 0;                 // source lines (the appended "@end" not counted)
    std::vector<CompileMessage> messages;

    // Text macros: global ones from _DEF (kept between compiles), file ones from '#' lines.
    std::vector<TextMacro> global_macros;
    bool global_macros_loaded = false;
    std::vector<TextMacro> file_macros;

    // Folder of the sources inside the title folder, Windows style ("" is the title folder).
    std::string source_folder;

    // Working state of a compile.
    StringIndex string_index;
    StringIndex label_index;                 // upper-cased label name -> label number
    std::vector<ChoiceFixup> fixups;
    uint32_t next_fixup_line = UINT32_MAX;
    int depth = 0;
    uint8_t block_kind[kCompileBlockDepthLimit + 1] = {};
    uint32_t block_open_end[kCompileBlockDepthLimit + 1] = {};
    uint32_t loop_start[kCompileBlockDepthLimit + 1] = {};
    int rule_mode = 0;                       // 0 story script, else the rule keyword (1-9)
    bool wait_pending = false;               // the previous line was text that awaits its click
    bool previous_was_text = false;
    size_t deferred_wait_pos = SIZE_MAX;     // the click wait emitted for the current line
    size_t record_start = 0;
    size_t expression_start = SIZE_MAX;      // expression inside the open record
    int current_line = 0;
    int text_wait_mode = 0;
    int name_line_style = 0;
    bool code_full = false;
    bool pool_full = false;
    // Block structure of the source lines as the choice heads scan it, built at the first head.
    bool line_index_built = false;
    std::vector<int32_t> line_level;         // '{' minus '}' lines up to and including each line
    std::vector<uint64_t> close_keys;        // (level, line) of the '}' lines, sorted
    std::vector<uint64_t> item_keys;         // (level, line) of the '<' lines, sorted
    std::string source_storage;              // the source being compiled, NUL bytes removed
    std::vector<std::string_view> lines;
    std::string work;                        // the line being compiled
    std::string scratch;
};

extern CompileState g_compile;
void reset_compile_state();

// Sets the global macros from the bytes of a _DEF source: every line from the second one on that
// begins with '#'. Marks them loaded, so that compile_script does not look for _DEF.
void load_global_macros(const uint8_t* data, size_t size);

// Compiles one source held in memory with the current global macros and the text modes of g_def.
// Always succeeds; problems are reported as messages.
void compile_source(const uint8_t* data, size_t size);

// Compiles the source NAME.S of the source folder (through the kit's files; the name is
// upper-cased). On the first call _DEF.S is read for the global macros unless they were loaded.
// false when the source (or on the first call _DEF) cannot be found; the previous result stays.
bool compile_script(const std::string& sjis_name);

// mode 1: nothing is done when NAME.CMP exists and NAME.S is older; otherwise (and always with
// mode 2) compiles NAME.S and writes NAME.CMP beside it (the source's name with its last
// character replaced by "CMP"). Returns 1 when written, 0 when skipped as up to date, -1 when the
// source is missing or the file cannot be written.
int compile_to_file(const std::string& sjis_name, int mode);

// The command words in the order a command line is matched against them (the words keep their
// trailing space where the word needs one: "BG ", "SPR"); nullptr for the reserved row.
struct CommandWordRow {
    const char* word;
    int opcode;
};
constexpr int kCommandWordCount = 100;
CommandWordRow command_word_row(int index);
// The row that an upper-cased command text (prefix removed, tabs removed, spaces kept) matches,
// as the compiler matches it, and the length of its word; -1 when none does. Choice heads
// (SELECT, CLICKMAP, SWITCH, CJMP) are told apart before this match and are not in the table.
int match_command_word(std::string_view upper_text, size_t* word_length);

// Appends the expression bytes of a text to g_compile.code (or to *out).
void compile_expression(std::string_view text);
void compile_expression(std::string_view text, std::vector<uint8_t>* out);

// The compiled file image of the last compile.
std::vector<uint8_t> build_compiled_image();
// Writes it through the kit (a Windows-style name inside the title folder). true on success.
bool write_compiled_file(const std::string& sjis_path);

// Read-flag line bases of the scripts of an archive, in archive order: each base is the sum of
// the source line counts of the scripts before it.
std::vector<uint32_t> compute_line_bases(const std::vector<uint16_t>& line_counts);

struct ScriptArchiveEntry {
    std::string name;             // Shift-JIS; stored upper-cased
    std::vector<uint8_t> image;   // a compiled file
};
// The script archive ("VLN0") of compiled files in list order: entry size = longest name + 13,
// each entry's read-flag base from compute_line_bases over the images' line counts, data in list
// order after the table. false with *error when an image is not a whole compiled file, a name is
// empty, or the archive would not fit its 32-bit offsets.
bool build_script_archive(const std::vector<ScriptArchiveEntry>& entries, std::vector<uint8_t>* out,
                          std::string* error);
// Packs the compiled files NAME.CMP of the source folder, in list order, into the archive file
// (names through the kit). false with *error when a file is missing or damaged.
bool pack_script_archive(const std::vector<std::string>& sjis_names, const std::string& sjis_archive,
                         std::string* error);

}  // namespace vela
