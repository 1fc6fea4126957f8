// velatool pack / inspect ARCHIVE / extract: making, listing and unpacking a title's archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `velatool pack FAMILY OUT.vla INPUTS...`; argv holds the arguments after "pack". Families:
//   scripts   compiled scripts (NAME.CMP), entries named by the upper-cased file stem, in the
//             order given; each entry's read-flag line base is the sum of the source line counts
//             of the scripts before it
//   pictures  PNG, JPEG or BMP files, stored as compressed pictures named by the upper-cased stem
//   music     streamed-music files ("WADY"), entry "M%02d" from the number that ends the stem
//   kit (or voices, sounds, png, frames, movies)
//             folders (every file below them, named by its path inside the folder) and files
//             (named by their file name), stored in the kit's archive container
// 0 on success; 1 when an input or the output fails (nothing is written then); 2 for a usage
// error.
int run_pack_command(int argc, char** argv);

// `velatool inspect ARCHIVE`: every entry with its name, offset and size, and the line base of
// scripts. 0 when the archive is whole; 1 when it cannot be read or has problems (listed).
int run_inspect_archive(const std::string& path);

// `velatool extract ARCHIVE OUT_DIR [NAME...]`; argv holds the arguments after "extract". Writes
// every entry (or the named ones): scripts as NAME.CMP, pictures decoded as NAME.png (with --raw
// as stored, NAME), music as NAME, kit archive files at their path. 0 on success, 1 when any
// entry could not be written, 2 for a usage error.
int run_extract_command(int argc, char** argv);

namespace velatool {

enum class PackFamily { Scripts, Pictures, Music, Kit };

// "scripts", "pictures", "music", "kit" and the kit aliases; false for anything else.
bool parse_pack_family(const std::string& word, PackFamily* family);

// Packs inputs (host paths) into out; false with "FILE: message" lines in *errors.
bool pack_archive(PackFamily family, const std::string& out, const std::vector<std::string>& inputs,
                  std::string* errors);

// The listing of an archive file (engine or kit format). *ok is false when the archive cannot be
// read or has problems, which the listing names.
std::string inspect_archive(const std::string& path, bool* ok);

// Extracts entries of an archive into out_dir (made when missing). names: only these (compared
// without regard to case); empty for all. raw: pictures as stored instead of PNG.
bool extract_archive(const std::string& path, const std::string& out_dir,
                     const std::vector<std::string>& names, bool raw, std::string* errors);

}  // namespace velatool
