// velatool: the authors' tool that makes titles. One binary with subcommands.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "velatool/audio_cmd.h"
#include "velatool/build_title_cmd.h"
#include "velatool/check_cmd.h"
#include "velatool/compile_cmd.h"
#include "velatool/config_cmd.h"
#include "velatool/image_cmd.h"
#include "velatool/manual_cmd.h"
#include "velatool/new_title_cmd.h"
#include "velatool/pack_cmd.h"
#include "velatool/routes_cmd.h"
#include "velatool/save_cmd.h"
#include "velatool/script_inspect.h"

namespace {

// An archive begins with "VL" (the engine's own format) or "VKAR" (the kit's container); a
// compiled script is known by its extension, since its first bytes are a size.
bool is_archive_file(const char* path) {
    // The .cmp test comes first and ignores case. A compiled script is therefore never taken for
    // an archive, even when its leading size bytes happen to be "VL".
    size_t len = std::strlen(path);
    if (len >= 4 && strcasecmp(path + len - 4, ".cmp") == 0) return false;
    // Reads at most four bytes: "VL" needs only two, while "VKAR" needs all four. A file that
    // cannot be opened counts as not an archive, so inspect hands it to the compiled-script path.
    char head[4] = {};
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return (n >= 2 && head[0] == 'V' && head[1] == 'L') ||
           (n == 4 && std::memcmp(head, "VKAR", 4) == 0);
}

// The usage text goes to stderr both for --help and for errors; only the exit code differs.
void usage() {
    std::fprintf(stderr,
                 "usage: velatool COMMAND ...\n"
                 "commands:\n"
                 "  config build IN.txt OUT.VLA   make a game definition from its text form\n"
                 "  config dump IN.VLA [OUT.txt]  print a game definition in the text form\n"
                 "  config new [OUT.txt]          write a commented config.txt for a new title\n"
                 "  new-title DIR                 write a small title source that builds and plays\n"
                 "  image encode IN OUT           make a compressed picture from a PNG, JPEG or BMP file\n"
                 "  image decode IN OUT.png       write a compressed picture as PNG\n"
                 "  audio encode IN.(wav|ogg) OUT.wady [--loop-start S] [--loop-end S] [--scale N]\n"
                 "                                make a streamed-music file (reports its signal-to-noise)\n"
                 "  audio decode IN OUT.wav       write a streamed-music file (or ARCHIVE:ENTRY) as WAV\n"
                 "  audio info IN                 describe a streamed-music file (or ARCHIVE:ENTRY)\n"
                 "  compile [--game DIR | --wait-mode N --name-style N] [--defs _DEF.S]\n"
                 "          [--encoding cp932|utf-8|auto] [-o OUTDIR] SRC.S...\n"
                 "                                compile script sources to NAME.CMP\n"
                 "  compile-title [--force] DIR   compile a title's scripts and pack vl_scr.vla\n"
                 "  build-title [--encoding auto|cp932|utf-8] [--kit-folders]\n"
                 "              [--max-archive-size BYTES] [--force] [--strict] SRC OUT\n"
                 "                                make a playable title from its source folder\n"
                 "                                (only what changed since the last build)\n"
                 "  check [--encoding auto|cp932|utf-8] SRC\n"
                 "                                report what would go wrong when the title plays:\n"
                 "                                missing labels, scripts, pictures, sounds, bad\n"
                 "                                expressions, unclosed blocks ... (FILE:LINE: message)\n"
                 "  pack FAMILY OUT.vla INPUTS... make an archive (scripts, pictures, music, kit)\n"
                 "  extract [--raw] ARCHIVE OUT_DIR [NAME...]\n"
                 "                                write an archive's entries as files\n"
                 "  manual commands|config        print the command list or the config.txt fields\n"
                 "                                of the author's manual (Markdown)\n"
                 "  inspect FILE                  list an archive's entries, or disassemble a\n"
                 "                                compiled script\n"
                 "  save inspect [--game DIR | --thumb WxH] FILE [--thumbnail OUT.png]\n"
                 "                                print a save slot or the common data as JSON\n"
                 "  routes [--jobs N] [--json FILE] [--graph FILE.dot] [--inputs DIR] [--set N=V,...]\n"
                 "         [--max-depth N] [--max-steps N] [--time S] [--hang-frames N] TITLE_DIR\n"
                 "                                play every route of a built title headless: endings,\n"
                 "                                what no route reaches, problems (exit 1 when any)\n");
}

}  // namespace

int main(int argc, char** argv) {
    // With no command, the usage is printed with exit code 2; with --help or -h it is printed with
    // exit code 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage();
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    // Each subcommand gets argc - 2 and argv + 2, the arguments after the command word, and main
    // returns its exit code unchanged.
    if (command == "config") return run_config_command(argc - 2, argv + 2);
    if (command == "image") return run_image_command(argc - 2, argv + 2);
    if (command == "audio") return run_audio_command(argc - 2, argv + 2);
    if (command == "compile") return run_compile_command(argc - 2, argv + 2);
    if (command == "compile-title") return run_compile_title_command(argc - 2, argv + 2);
    if (command == "manual") return run_manual_command(argc - 2, argv + 2);
    if (command == "new-title") return run_new_title_command(argc - 2, argv + 2);
    if (command == "check") return run_check_command(argc - 2, argv + 2);
    if (command == "build-title") return run_build_title_command(argc - 2, argv + 2);
    if (command == "pack") return run_pack_command(argc - 2, argv + 2);
    if (command == "save") return run_save_command(argc - 2, argv + 2);
    if (command == "extract") return run_extract_command(argc - 2, argv + 2);
    if (command == "routes") return run_routes_command(argc - 2, argv + 2);
    // inspect is handled here. It needs exactly one path, and the file's content and extension
    // choose between the archive lister and the script disassembler.
    if (command == "inspect") {
        if (argc != 3) {
            usage();
            return 2;
        }
        return is_archive_file(argv[2]) ? run_inspect_archive(argv[2]) : run_inspect_compiled(argv[2]);
    }
    // An unknown word is named on stderr before the usage, with exit code 2, the same code as
    // other usage errors.
    std::fprintf(stderr, "velatool: unknown command '%s'\n", command.c_str());
    usage();
    return 2;
}
