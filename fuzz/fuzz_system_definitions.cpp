// libFuzzer target: the readers of the system definitions (`_system` and `_sys_mes`) on any
// lines. The first byte picks the reader; the rest are the lines, split at line feeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screens/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vela::reset_system_definitions();
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    lines.push_back(line);
    std::vector<std::string> problems;
    if (data[0] & 1)
        vela::read_system_messages(lines, "_sys_mes", {}, &problems);
    else
        vela::read_system_definition_lines(lines, "_system", {}, &problems);
    (void)vela::extra_character_codes();
    return 0;
}
