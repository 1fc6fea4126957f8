// libFuzzer target: the reader of the choice tree's definition `seltree` on any lines (split at
// line feeds), then the counting of the choice points under their chapters and scenes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screens/choice_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    lines.push_back(line);
    vela::TreeDefinition def;
    std::vector<std::string> problems;
    vela::read_tree_definition(lines, {}, &def, &problems);
    for (size_t i = 0; i < def.nodes.size(); ++i) def.nodes[i].passed = (i & 1) != 0;
    vela::count_tree_choices(&def);
    return 0;
}
