// velatool manual: the parts of the author's manual (docs/authoring.md) that are made from the
// engine's own tables, so that they cannot drift from what the compiler and the game definition
// accept: the command list (from the compiler's command words) and the config.txt fields (from
// the game definition's field table).
#pragma once

#include <string>
#include <vector>

// `velatool manual commands|config`: prints that section of the manual (Markdown).
int run_manual_command(int argc, char** argv);

namespace velatool {

std::string manual_commands_section();
std::string manual_config_section();
// Command words and config fields that have no description yet (both empty when all have).
std::vector<std::string> undescribed_commands();
std::vector<std::string> undescribed_config_fields();

}  // namespace velatool
