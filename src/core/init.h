// Start-up: the sequence that brings every unit into its initial state, and the reset that puts
// every unit back to its start state.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace vela {

struct InitState {
    std::string base_folder;
    std::string save_folder;
    uint32_t random_seed = 0;
    bool seed_given = false;      // the command line fixed the seed
    uint32_t seed = 0;
    bool verbose = false;         // report problems on standard error
};

extern InitState g_init;
// The engine's pseudo-random generator, seeded at start-up.
std::mt19937& random_engine();

// Puts every unit's state back to its start (the program start, and every test).
void reset_all_units();

void run_startup_sequence();

}  // namespace vela
