// Start-up: the sequence that brings every unit into its initial state, and the reset that puts
// every unit back to its start state.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vela {

struct InitState {
    std::string base_folder;
    std::string save_folder;
    uint32_t random_seed = 0;
    bool seed_given = false;      // the command line fixed the seed
    uint32_t seed = 0;
    bool verbose = false;         // report problems on standard error
    bool startup_log_on = false;
    std::vector<std::string> startup_log;   // Shift-JIS lines of "起動ログ.txt"
    std::vector<std::string> font_list;     // installed Japanese faces (Shift-JIS)
    std::string default_font_name;          // Shift-JIS
    bool startup_failed = false;            // a file the title needs is missing; exit status 1
};

extern InitState g_init;
// The engine's pseudo-random generator, seeded at start-up.
std::mt19937& random_engine();

// Puts every unit's state back to its start (the program start, and every test).
void reset_all_units();

void run_startup_sequence();
// Appends a line (UTF-8 text, kept as Shift-JIS) and rewrites "起動ログ.txt" when logging is on.
void write_startup_log(const std::string& utf8_line);

}  // namespace vela
