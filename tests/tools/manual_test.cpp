// The author's manual: its command list and config.txt fields are the ones the engine's tables
// make, and every command and field is described.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/run_tools.h"
#include "velatool/manual_cmd.h"

namespace vela::test {
namespace {

const std::string kManual = std::string(VELA_SOURCE_DIR) + "/docs/authoring.md";

// The text between the section's markers; with VELA_UPDATE_DOCS set the manual is rewritten with
// the generated text first.
std::string section(const std::string& name, const std::string& generated) {
    std::string text = read_text_file(kManual);
    const std::string begin = "<!-- velatool manual " + name + ": begin -->\n";
    const std::string end = "<!-- velatool manual " + name + ": end -->";
    const size_t b = text.find(begin);
    const size_t e = text.find(end);
    if (b == std::string::npos || e == std::string::npos || e < b) return "(markers missing)";
    if (std::getenv("VELA_UPDATE_DOCS") != nullptr) {
        text.replace(b + begin.size(), e - b - begin.size(), generated);
        std::ofstream(kManual, std::ios::binary) << text;
        return generated;
    }
    return text.substr(b + begin.size(), e - b - begin.size());
}

TEST(Manual, GeneratedSectionsAreCurrentAndComplete) {
    EXPECT_EQ(velatool::undescribed_commands(), std::vector<std::string>{});
    EXPECT_EQ(velatool::undescribed_config_fields(), std::vector<std::string>{});
    EXPECT_EQ(section("commands", velatool::manual_commands_section()), velatool::manual_commands_section())
        << "docs/authoring.md: run the tests with VELA_UPDATE_DOCS=1 to write the command list again";
    EXPECT_EQ(section("config", velatool::manual_config_section()), velatool::manual_config_section())
        << "docs/authoring.md: run the tests with VELA_UPDATE_DOCS=1 to write the config fields again";
    const std::string manual = read_text_file(kManual);
    for (const char* word : {"`SELECT`", "`SPR`", "`SYNC`", "`font_size`", "`text_colour[i]`"})
        EXPECT_NE(manual.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace vela::test
