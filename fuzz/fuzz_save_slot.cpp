// libFuzzer target: the slot reader on any bytes, with a thumbnail size from the first two bytes
// (so that short inputs reach every block), and the JSON of velatool save inspect.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screens/save.h"
#include "velatool/save_cmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int tw = data[0] % 9;
    const int th = data[1] % 9;
    std::vector<uint8_t> bytes(data + 2, data + size);
    // Inputs shorter than a slot are padded to its length (the rest zero), so that the string
    // area and the variable blocks see the fuzzer's bytes.
    const size_t want = vela::slot_file_size(tw, th);
    if (bytes.size() < want && (data[0] & 0x80) != 0) bytes.resize(want, 0);
    auto slot = std::make_unique<vela::SlotImage>();
    std::string error;
    if (vela::decode_slot(bytes.data(), bytes.size(), tw, th, slot.get(), &error)) {
        const std::vector<uint8_t> again = vela::encode_slot(*slot);
        if (again.size() != want) __builtin_trap();
    }
    velatool::inspect_save_bytes("save01.sav", bytes, tw, th, &error);
    return 0;
}
