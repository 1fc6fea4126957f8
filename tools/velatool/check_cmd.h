// velatool check: reads a title's source folder the way the engine will play it and reports, as
// FILE:LINE: message, what would go wrong or surprise at run time: jumps and calls to missing
// scripts and labels, pictures, sets, rules and sounds that no file provides, command words that
// only matched by their first letters, expressions that are not well formed, choices without
// items, blocks left open, mistakes in the sprite and background set definitions, backgrounds
// larger than the screen, missing system pictures and pictures no script uses.
//
// The checker only reads: the compiled scripts and archives are not touched.
#pragma once

#include <string>
#include <vector>

#include "velatool/compile_cmd.h"

// `velatool check [--encoding auto|cp932|utf-8] SRC`; argv holds the arguments after "check".
// 0 when nothing was found, 1 when something was (printed on standard output), 2 for a usage
// error or a source folder that cannot be read.
int run_check_command(int argc, char** argv);

namespace velatool {

struct CheckFinding {
    std::string file;   // the path as the source folder and the file's relative path make it
    int line = 0;       // from 1; 0 when the finding concerns the whole file or folder
    std::string text;   // UTF-8

    // "FILE:LINE: text" (or "FILE: text"); kind, when given, goes before the text ("warning").
    std::string format(const std::string& kind = "") const {
        const std::string where = line > 0 ? file + ":" + std::to_string(line) : file;
        return where + ": " + (kind.empty() ? "" : kind + ": ") + text;
    }
};

// Checks the title source folder SRC (the layout of build-title). The findings in file and line
// order; with_compile_messages adds the compiler's own messages (build-title prints those as
// errors already). false (with *error) when SRC or its config.txt cannot be read at all.
bool check_title_source(const std::string& src, SourceEncoding encoding, bool with_compile_messages,
                        std::vector<CheckFinding>* findings, std::string* error);

// An expression as the compiler reads it (the text after '!', or the argument of IF and LOOP, or
// a choice item's condition): "" when it is well formed, else what is wrong. statement: an
// assignment ("V1 = V2 + 1"); otherwise a condition ("V1 > 2 && F3 = 1").
std::string expression_problem(const std::string& text, bool statement);

}  // namespace velatool
