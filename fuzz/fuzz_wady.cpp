// libFuzzer target: the streamed-music reader on any bytes: the header, the play range, a whole
// decode, and a looping decode longer than the piece, as the player runs it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/stream_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela::WadyHeader header;
    std::vector<int16_t> samples;
    std::string error;
    if (!vela::wady_decode_all(data, size, &header, &samples, &error)) return 0;
    const vela::WadyRange range = vela::wady_range(header, size - vela::kWadyHeaderSize);
    const vela::WadyTable table = vela::make_wady_table(header.scale);
    vela::WadyCursor cursor;
    static std::vector<int16_t> out(2 * 3000);
    const uint8_t* codes = data + vela::kWadyHeaderSize;
    for (int block = 0; block < 3; block++)
        vela::wady_decode_looping(table, header, range, codes, &cursor, (size & 1) != 0, out.data(),
                                  out.size() / header.channels);
    return 0;
}
