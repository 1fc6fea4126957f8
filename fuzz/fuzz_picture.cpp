// libFuzzer target: the compressed picture decoder on any bytes, through the kit as the picture
// loader calls it, and each decoding stage on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "resources/file_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela::PictureHeader header;
    // Pictures of any size the kit accepts decode the same way; keeping them small keeps the
    // fuzzer fast.
    if (vela::read_picture_header(data, size, &header) &&
        static_cast<size_t>(header.width) * header.height <= (size_t{1} << 20)) {
        std::string error;
        const int picture = vela::decode_compressed_picture(data, size, &error);
        if (picture >= 0) kit::delete_pixel_image(picture);
    }
    static std::vector<uint8_t> out(1 << 16);
    vela::lz_decode(data, size, out.data(), out.size());
    vela::run_length_decode(data, size, out.data(), out.size());
    return 0;
}
