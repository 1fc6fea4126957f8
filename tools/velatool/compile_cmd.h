// velatool compile / compile-title: script sources (NAME.S) to compiled scripts (NAME.CMP), and a
// title's whole script folder to its script archive vl_scr.vla.
#pragma once

#include <string>
#include <vector>

// `velatool compile [--game DIR | --wait-mode N --name-style N] [--defs _DEF.S]
//                   [--encoding cp932|utf-8|auto] [-o OUTDIR] SRC.S...`; argv holds the
// arguments after "compile" (auto: each file as detect_utf8_source tells it). Writes NAME.CMP
// beside each source (or into OUTDIR). Every message of the compiler is printed on standard error
// as FILE:LINE: message (UTF-8, lines from 1); the compiled file is written all the same. 0
// without messages, 2 with messages or for a usage error, 1 when a file cannot be read or written.
int run_compile_command(int argc, char** argv);

// `velatool compile-title [--force] DIR`: compiles every *.S of the title's script folder
// (DIR/script when it exists, else DIR) that is newer than its NAME.CMP (--force: all of them),
// with the text modes of DIR/_CONFIG.VLA and the macros of _DEF.S when there is one, then packs
// every compiled script, in name order, into DIR/vl_scr.vla. Exit status as for compile.
int run_compile_title_command(int argc, char** argv);

namespace velatool {

enum class SourceEncoding { Cp932, Utf8, Auto };

// "cp932", "utf-8" or "auto"; false for anything else.
bool parse_source_encoding(const std::string& word, SourceEncoding* encoding);

// Whether a source is UTF-8: it begins with a UTF-8 byte order mark, or it has bytes above 0x7F
// and all of them form well-made UTF-8 sequences. Shift-JIS text almost never does (its lead
// bytes 0x81-0x9F are UTF-8 continuation bytes), while short UTF-8 Japanese lines often are
// valid Shift-JIS as well, so validity as UTF-8 is what decides.
bool detect_utf8_source(const std::string& bytes);

// Source bytes as the compiler reads them (code page 932): UTF-8 sources converted (Auto: when
// detect_utf8_source says so), the others as they are. Problems as for source_to_cp932.
std::string prepare_source(const std::string& bytes, SourceEncoding encoding,
                           const std::string& file_label, std::vector<std::string>* problems);

// The messages of the last compile as "FILE:LINE: message" lines (UTF-8, lines from 1), appended
// to *lines. The number of messages.
size_t compile_message_lines(const std::string& file_label, std::vector<std::string>* lines);

// UTF-8 source text to code page 932. A UTF-8 byte order mark is dropped. Every character
// without a code page 932 form becomes '?' and adds a "FILE:LINE: message" line to *problems.
std::string source_to_cp932(const std::string& utf8, const std::string& file_label,
                            std::vector<std::string>* problems);

}  // namespace velatool
