// libFuzzer target: the game definition decoder on any bytes, followed by the new-game register
// copy that reads what it decoded.
#include <cstddef>
#include <cstdint>

#include "core/global.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela::decode_game_definition(data, size);
    vela::reset_game_state();
    return 0;
}
