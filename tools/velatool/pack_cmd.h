// velatool pack / inspect ARCHIVE / extract: making, listing and unpacking a title's archives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "script/compile.h"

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

// Entry name of a file: its stem, Shift-JIS, upper-cased. false with a message in *errors.
bool stem_entry_name(const std::string& path, std::string* name, std::string* errors);
// Entry name of a music file: "M%02d" from the number that ends its stem.
bool music_entry_name(const std::string& path, std::string* name, std::string* errors);

// Writes a file through a temporary beside it and a rename, so that a failed write leaves the
// previous file (or none). false with a message in *errors.
bool write_file_replacing(const std::string& path, const uint8_t* data, size_t size,
                          std::string* errors);

// The script archive of compiled scripts in list order (vela::build_script_archive), refused when
// the scripts have more lines in all than the game's read flags track. label names the archive
// in the messages.
bool make_script_archive(const std::vector<vela::ScriptArchiveEntry>& entries,
                         const std::string& label, std::vector<uint8_t>* archive,
                         std::string* errors);

// The data of entry `index` into *data (cleared by the caller); false with a message in *errors.
using EntryData =
    std::function<bool(size_t index, std::vector<uint8_t>* data, std::string* errors)>;
// A picture ("VLG1") or music ("VLM0") archive of the named entries (Shift-JIS, upper-cased) in
// order, their data fetched one at a time. offsets (may be null) receives each entry's data
// offset. Nothing is written when any entry fails.
bool write_data_archive(PackFamily family, const std::string& out,
                        const std::vector<std::string>& names, const EntryData& data,
                        std::vector<uint64_t>* offsets, std::string* errors);

// The entries of a kit archive made of folders (every file below them, named by its path inside
// the folder with '\\' between parts, sorted) and files (named by their file name).
bool collect_kit_inputs(const std::vector<std::string>& inputs,
                        std::vector<kit::KitArchiveInput>* entries, std::string* errors);

// The listing of an archive file (engine or kit format). *ok is false when the archive cannot be
// read or has problems, which the listing names.
std::string inspect_archive(const std::string& path, bool* ok);

// Extracts entries of an archive into out_dir (made when missing). names: only these (compared
// without regard to case); empty for all. raw: pictures as stored instead of PNG.
bool extract_archive(const std::string& path, const std::string& out_dir,
                     const std::vector<std::string>& names, bool raw, std::string* errors);

}  // namespace velatool
