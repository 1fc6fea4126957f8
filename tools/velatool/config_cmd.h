// velatool config: the game definition file `_CONFIG.VLA` from and to its readable text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `velatool config build IN.txt OUT.VLA` / `velatool config dump IN.VLA [OUT.txt]`; argv holds the
// arguments after "config". 0 on success, 1 when a file cannot be read or written, 2 for a usage
// error or an error in the text.
int run_config_command(int argc, char** argv);

namespace velatool {

// Text form (UTF-8) to the 4096-byte image. file_name only labels the messages. On failure false,
// with "FILE:LINE: message" lines in *errors.
bool build_game_definition(const std::string& text, const std::string& file_name,
                           std::vector<uint8_t>* image, std::string* errors);

// Image (any size; read zero-filled to 4096 bytes) to the text form.
std::string dump_game_definition(const uint8_t* data, size_t size);

}  // namespace velatool
