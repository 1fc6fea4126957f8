// libFuzzer target: the expansion of sprite-set and background-set definition lines, set lookup
// and body substitution on any bytes. The first byte picks the list kind and a substitution
// register; the rest are the lines, split at line feeds, upper-cased as the compiler keeps them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "present/graph_cache.h"
#include "script/script_vars.h"
#include "script/sub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vela::reset_set_definitions();
    vela::reset_script_variables();
    const bool background = (data[0] & 1) != 0;
    vela::S(700 + (data[0] >> 1) % 100) = (data[0] >> 4) + 1;
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(vela::sjis_upper(line));
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    lines.push_back(vela::sjis_upper(line));
    const std::vector<std::string> sets = vela::expand_set_definitions(lines, background);
    for (const std::string& l : sets) {
        if (l.empty() || l[0] != '#') continue;
        if (vela::find_set(sets, l) < 0) std::abort();
        (void)vela::apply_body_substitution(l);
        (void)vela::parse_set_image_line(l);
    }
    for (const std::string& l : lines) (void)vela::apply_body_substitution(l);
    return 0;
}
