// Script variables: the ten numbered families in one 16-bit address space, the read and seen
// flags and the string variables. S0-S999 are the engine's registers, G0-G99 the player's
// settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vela {

struct ScriptVariables {
    std::array<int16_t, 10000> V{};
    std::array<uint8_t, 30000> B{};
    std::array<uint8_t, 10000 / 8> F{};     // bits
    std::array<uint8_t, 1000 / 8> E{};      // bits
    std::array<int32_t, 1000> D{};
    std::array<int32_t, 1000> R{};
    std::array<int32_t, 1000> S{};          // engine registers
    std::array<int16_t, 1000> L{};
    std::array<int32_t, 100> G{};           // player's settings (common data)
    std::array<uint8_t, 524288 / 8> read_flags{};
    std::array<uint8_t, 16384 / 8> seen_flags{};
    std::array<std::string, 10> strings;    // $0-$9, Shift-JIS
};

extern ScriptVariables g_vars;

void reset_script_variables();

}  // namespace vela
