// velatool build-title: a title's readable source folder into a playable title folder, in one
// step, rebuilding only what changed since the last build.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "velatool/compile_cmd.h"

// `velatool build-title [--encoding auto|cp932|utf-8] [--kit-folders] [--max-archive-size BYTES]
//                       [--force] SRC OUT`; argv holds the arguments after "build-title".
// 0 on success; 1 when anything could not be built (every problem printed on standard error as
// FILE:LINE: message or FILE: message); 2 for a usage error.
int run_build_title_command(int argc, char** argv);

namespace velatool {

struct BuildTitleOptions {
    std::string source;  // SRC, the title's source folder
    std::string out;     // OUT, the playable title folder (made when missing)
    SourceEncoding encoding = SourceEncoding::Auto;
    bool kit_folders = false;                   // copy kit-format folders instead of packing them
    uint64_t max_archive_size = 0xFFFFFFFFull;  // bytes of one picture archive at most
    bool force = false;                         // forget the last build: rebuild everything
    bool strict = false;                        // the checker's warnings fail the build
};

// Source folder layout (names of folders and files compared without regard to ASCII case):
//   config.txt           the game definition in velatool config's text form -> _CONFIG.VLA
//   script/*.S           every script, definition scripts and _DEF.S (the global macros)
//                        included, compiled and packed by name into vl_scr.vla with their
//                        read-flag line bases; Shift-JIS, or UTF-8 (see detect_utf8_source)
//   pictures/**          PNG, JPEG and BMP files, named by their file stem, encoded as compressed
//                        pictures into vl_gra.vla, continued in vl_gra2.vla ... vl_gra10.vla when
//                        one archive would pass max_archive_size
//   vl_pg, vl_cv, vl_se (and their numbered companions vl_pg2 ...), vl_jpg, vl_anim
//                        kit-format folders (PNG pictures kept as PNG, voices, sound effects,
//                        picture-sequence frames, movies), every file below them packed into the
//                        kit container FOLDER.vla, or copied as the folder with kit_folders
//   music/               streamed-music files ("WADY") into vl_bgm.vla as M%02d from the number
//                        that ends each name; or Ogg files (.ogg) copied as vl_ogmBGM%02d.OGG,
//                        with the vl_ogm.vla that switches the engine to them
//   files/**             copied into the title folder as they are
// OUT keeps a manifest, ".vela-build", of the sources and outputs of the last build (sizes and
// modification times). A job whose sources, settings and outputs are as recorded is skipped;
// a changed picture is encoded again alone and only the picture archives whose content changes
// are written. Outputs of the last build that no source makes any more are removed.
// Then the title is checked (velatool check) and what it finds is printed as warnings, which
// fail the build only with strict.
//
// Writes what was done to out and every problem to err. Returns the exit status (0 or 1).
int build_title(const BuildTitleOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velatool
