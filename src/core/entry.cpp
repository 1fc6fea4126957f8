/*
 * Parses the command line into engine options, prints the error and exits with status 2 on
 * failure, otherwise runs the engine.
 */
#include <cstdio>
#include <string>

#include "core/main.h"

int main(int argc, char** argv) {
    vela::EngineOptions options;
    std::string error;
    if (!vela::parse_engine_options(argc, argv, &options, &error)) {
        std::fprintf(stderr, "vela: %s\n", error.c_str());
        return 2;
    }
    return vela::engine_main(options);
}
