// velatool: the authors' tool that makes titles. One binary with subcommands.
#include <cstdio>
#include <cstring>
#include <string>

#include "velatool/compile_cmd.h"
#include "velatool/config_cmd.h"
#include "velatool/image_cmd.h"
#include "velatool/script_inspect.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: velatool COMMAND ...\n"
                 "commands:\n"
                 "  config build IN.txt OUT.VLA   make a game definition from its text form\n"
                 "  config dump IN.VLA [OUT.txt]  print a game definition in the text form\n"
                 "  image encode IN OUT           make a compressed picture from a PNG, JPEG or BMP file\n"
                 "  image decode IN OUT.png       write a compressed picture as PNG\n"
                 "  compile [--game DIR | --wait-mode N --name-style N] [--defs _DEF.S]\n"
                 "          [--encoding cp932|utf-8] [-o OUTDIR] SRC.S...\n"
                 "                                compile script sources to NAME.CMP\n"
                 "  compile-title [--force] DIR   compile a title's scripts and pack vl_scr.vla\n"
                 "  inspect FILE.CMP              disassemble a compiled script\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage();
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    if (command == "config") return run_config_command(argc - 2, argv + 2);
    if (command == "image") return run_image_command(argc - 2, argv + 2);
    if (command == "compile") return run_compile_command(argc - 2, argv + 2);
    if (command == "compile-title") return run_compile_title_command(argc - 2, argv + 2);
    if (command == "inspect") {
        if (argc != 3) {
            usage();
            return 2;
        }
        return run_inspect_compiled(argv[2]);
    }
    std::fprintf(stderr, "velatool: unknown command '%s'\n", command.c_str());
    usage();
    return 2;
}
