// velatool config: the game definition file `_CONFIG.VLA` from and to its readable text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `velatool config build IN.txt OUT.VLA` / `velatool config dump IN.VLA [OUT.txt]` /
// `velatool config new [OUT.txt]`; argv holds the
// arguments after "config". 0 on success, 1 when a file cannot be read or written, 2 for a usage
// error or an error in the text.
int run_config_command(int argc, char** argv);

namespace velatool {

// Text form (UTF-8) to the 4096-byte image. file_name only labels the messages. On failure false,
// with "FILE:LINE: message" lines in *errors.
// With warnings, values that can be stored but make no sense (font_size 0, negative window
// sizes, colours above 24 bits, no settings location of the title's own) are added to it as
// "FILE:LINE: warning: message" lines.
bool build_game_definition(const std::string& text, const std::string& file_name,
                           std::vector<uint8_t>* image, std::string* errors,
                           std::string* warnings = nullptr);

// Every field of the text form, in file order, with what it means and the values that make
// sense (the manual and `config new` are made from it).
struct ConfigFieldDoc {
    std::string section;
    std::string name;
    std::string type;     // the stored type and the indices of an array
    std::string meaning;  // "" when the field has no description yet
    std::string range;
    bool indexed = false;
};
std::vector<ConfigFieldDoc> config_field_docs();

// The commented config.txt that `velatool config new` writes and new-title starts from.
std::string new_config_text(const std::string& game_id);

// Image (any size; read zero-filled to 4096 bytes) to the text form.
std::string dump_game_definition(const uint8_t* data, size_t size);

}  // namespace velatool
