// libFuzzer target: the common-data reader on any bytes (padded to the file's length when the
// first byte asks, so that the CRC check and every block see the fuzzer's bytes), and its JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screens/save.h"
#include "velatool/save_cmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (size > 0 && (data[0] & 1) != 0 && bytes.size() < vela::kCommonDataBytes)
        bytes.resize(vela::kCommonDataBytes, 0);
    vela::CommonImage image;
    std::string error;
    if (vela::decode_common_data(bytes.data(), bytes.size(), &image, &error)) {
        if (vela::encode_common_data(image) != bytes) __builtin_trap();
    }
    velatool::inspect_save_bytes("save00.sav", bytes, 0, 0, &error);
    return 0;
}
