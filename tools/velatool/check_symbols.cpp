/*
 * Rebuilds the definition script's lines the way the compiler keeps them in data mode, then gives
 * them to the engine's symbol reader once per defined name. The reader runs twice per name, first
 * with quick false and then with quick true. numbers runs beside lines so that every finding
 * carries its line in the file. The set reported keeps any line from being reported twice across
 * names and passes. Uses are checked against the defined names last.
 */
#include "velatool/check_symbols.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "platform/kit.h"
#include "present/manpu.h"
#include "script/sub.h"

namespace velatool {

namespace {

std::string utf8(const std::string& sjis) { return kit::sjis_to_utf8(sjis); }

}  // namespace

void check_symbol_definitions(const std::string& path, const std::string& text,
                              const std::function<bool(const std::string&)>& picture_exists,
                              const std::vector<SymbolUse>& uses, std::vector<CheckFinding>* out) {
    // With no definition script there is nothing to check, so every use is reported at its own
    // file and line.
    if (text.empty()) {
        for (const SymbolUse& u : uses)
            out->push_back({u.file, u.line, "manga symbol \"" + utf8(u.name) +
                                                "\": the title has no _object.S (or _manpu.S) to define it"});
        return;
    }
    // The lines as the compiler keeps them in data mode, each with its line in the file.
    std::vector<std::string> lines = {"#RULE_ETC"};
    // Entry 0 is a fixed "#RULE_ETC" that stands in place of the file's first line. That first
    // line is skipped below, so numbers[0] is 1.
    std::vector<int> numbers = {1};
    {
        std::istringstream in(text);
        int n = 0;
        for (std::string l; std::getline(in, l);) {
            if (++n == 1) continue;
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l.empty() || l[0] == ';') continue;
            std::string w;
            for (char c : l)
                if (c != '\t') w.push_back(c);
            // Tabs anywhere in the line are dropped before upper-casing.
            w = vela::sjis_upper(w);
            // ";;" is cut first and "//" is then searched in what is left, so the line ends at
            // whichever marker comes earlier. For example, "GRA A // X ;; Y" becomes "GRA A ".
            for (const char* cut : {";;", "//"}) {
                const size_t at = vela::sjis_find(w, cut);
                if (at != std::string::npos) w.resize(at);
            }
            // A line that held only tabs or a comment is dropped, so no kept line is empty and
            // lines[i][0] below is always valid.
            if (w.empty()) continue;
            lines.push_back(w);
            numbers.push_back(n);
        }
    }
    const std::vector<std::string> names = vela::symbol_definition_names(lines);
    const std::set<std::string> defined(names.begin(), names.end());
    std::set<size_t> reported;
    for (const std::string& name : names) {
        for (bool quick : {false, true}) {
            vela::SymbolSlot slot;
            const vela::SymbolReadResult r = vela::read_symbol_definition(lines, name, quick, &slot, -1, false);
            if (!r.found) continue;
            for (size_t k = 0; k < r.problem_lines.size(); ++k) {
                const size_t i = r.problem_lines[k];
                // insert returns false for a line already reported, whether by the other pass or
                // by another name.
                if (!reported.insert(i).second) continue;
                out->push_back({path, numbers[i], "\"" + utf8(lines[i]) +
                                                      "\": a token, value or word of no known form "
                                                      "(it is read as zero or left out)"});
            }
            // The section's frame and chain lines.
            for (size_t i = r.label_line + 1; i < lines.size() && lines[i][0] != ':'; ++i) {
                const std::string& l = lines[i];
                // The insert sits last in the condition, so a CHAIN line is marked as reported
                // only when its finding is actually printed.
                if (l.rfind("CHAIN:", 0) == 0 && !slot.chain.empty() && defined.count(slot.chain) == 0 &&
                    reported.insert(i).second)
                    out->push_back({path, numbers[i], "CHAIN to manga symbol \"" + utf8(slot.chain) +
                                                          "\", which no label defines"});
                // The prefix test also accepts GRA_C and GRA_S. A GRA line already reported as
                // having no known form gets no picture check.
                if (l.rfind("GRA", 0) != 0 || !reported.insert(i).second) continue;
                // Kept as a set, so a picture named twice on one line is reported once, and in
                // sorted order.
                std::set<std::string> missing;
                for (const std::string& picture : vela::symbol_frame_pictures(l))
                    if (!picture.empty() && !picture_exists(picture)) missing.insert(picture);
                for (const std::string& picture : missing)
                    out->push_back({path, numbers[i], "picture \"" + utf8(picture) + "\" is not in pictures/"});
            }
        }
    }
    // Uses are checked against every label the reader found, whatever problems those sections had.
    for (const SymbolUse& u : uses)
        if (defined.count(u.name) == 0)
            out->push_back({u.file, u.line, "manga symbol \"" + utf8(u.name) + "\" is not defined in " + path});
}

}  // namespace velatool
