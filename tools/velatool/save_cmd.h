// velatool save: looks inside the player's save files (slots and the common data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `velatool save inspect [--game DIR | --thumb WxH] FILE [--thumbnail OUT.png]`; argv holds the
// arguments after "save". Prints the file as JSON on standard output; a damaged file is reported
// on standard error with the offset and what is wrong, exit status 1; 2 for a usage error.
int run_save_command(int argc, char** argv);

namespace velatool {

// The JSON of a save file's bytes (named by file_name for the kind: "save00.sav" is the common
// data). thumb_width/height 0: told from the length. *error says what is wrong with a damaged
// file (the JSON then shows what could be read, or is empty). thumbnail receives the slot's
// picture (B,G,R,A) and its size.
std::string inspect_save_bytes(const std::string& file_name, const std::vector<uint8_t>& bytes,
                               int thumb_width, int thumb_height, std::string* error,
                               std::vector<uint8_t>* thumbnail = nullptr, int* out_width = nullptr,
                               int* out_height = nullptr);

}  // namespace velatool
