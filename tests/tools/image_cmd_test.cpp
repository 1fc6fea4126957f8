// velatool image encode / decode: PNG, JPEG and BMP in, compressed picture, PNG out; errors name
// the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>

#include "support/run_tools.h"
#include "velatool/image_cmd.h"

namespace {

using Bytes = std::vector<uint8_t>;

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// As in the other command tests, there is no program name, so the first element is the subcommand.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return run_image_command(static_cast<int>(argv.size()), argv.data());
}

// Pixel bytes are in B, G, R, A order: B = x * 7 and G = y * 11, both wrapping at 256, and R = 90.
// The left half is opaque, while alpha on the right half is x * 30 wrapped. With w = 37, x = 18
// gives 540 - 512 = 28.
velatool::Picture sample(int w, int h) {
    velatool::Picture p;
    p.width = w, p.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.bgra.insert(p.bgra.end(), {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 11), 90,
                                         static_cast<uint8_t>(x < w / 2 ? 255 : x * 30)});
    return p;
}

// A BMP file: bits 8 (a palette of grey levels), 24 or 32; bottom-up unless top_down.
Bytes make_bmp(const velatool::Picture& p, int bits, bool top_down) {
    // Rows are padded to a multiple of 4 bytes. At width 13 and 24 bits, (312 + 31) / 32 * 4 = 40
    // bytes, of which 39 are used. At 8 bits, (104 + 31) / 32 * 4 = 16.
    const int stride = ((p.width * bits + 31) / 32) * 4;
    const int palette = bits == 8 ? 256 * 4 : 0;
    // 14 bytes of file header, then a 40-byte info header, then the palette (256 entries of 4
    // bytes, only at 8 bits), then the pixels.
    const uint32_t offset = 14 + 40 + palette;
    Bytes b(offset + static_cast<size_t>(stride) * p.height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(p.width));
    // A negative height marks a top-down file. The cast stores its two's-complement bit pattern,
    // which the reader takes as signed.
    put32(22, static_cast<uint32_t>(top_down ? -p.height : p.height));
    // One colour plane and the bit depth. The compression field stays zero from the zero-filled
    // buffer, so the pixels are uncompressed.
    b[26] = 1, b[28] = static_cast<uint8_t>(bits);
    for (int i = 0; bits == 8 && i < 256; ++i) b[54 + i * 4] = b[55 + i * 4] = b[56 + i * 4] = static_cast<uint8_t>(i);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = &b[offset + static_cast<size_t>(stride) * (top_down ? y : p.height - 1 - y)];
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* s = &p.bgra[(static_cast<size_t>(y) * p.width + x) * 4];
            // With the grey palette, index s[0] stands for the colour (s[0], s[0], s[0]); 24 and
            // 32 bits copy the B, G, R bytes, with alpha too at 32.
            if (bits == 8) row[x] = s[0];
            else std::memcpy(row + x * (bits / 8), s, bits / 8);
        }
    }
    return b;
}

TEST(ImageCommand, PngEncodeDecodeRoundTrip) {
    const std::string dir = vela::test::make_temp_folder("image_cmd_png");
    const velatool::Picture p = sample(37, 23);
    std::string error;
    // The PNG is written by the library itself, so only the command's encode and decode sit
    // between the two pixel arrays, which must match exactly, alpha included.
    ASSERT_TRUE(velatool::write_png_file(dir + "/in.png", p, &error)) << error;
    EXPECT_EQ(run({"encode", dir + "/in.png", dir + "/pic.bin"}), 0);
    EXPECT_EQ(run({"decode", dir + "/pic.bin", dir + "/out.png"}), 0);
    velatool::Picture back;
    ASSERT_TRUE(velatool::read_picture_file(dir + "/out.png", &back, &error)) << error;
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 23);
    EXPECT_TRUE(back.bgra == p.bgra);
}

TEST(ImageCommand, ReadsBmpAndJpeg) {
    const velatool::Picture p = sample(13, 5);
    for (int bits : {8, 24, 32})
        for (bool top_down : {false, true}) {
            const Bytes bmp = make_bmp(p, bits, top_down);
            velatool::Picture got;
            std::string error;
            ASSERT_TRUE(velatool::read_picture_bytes(bmp.data(), bmp.size(), &got, &error)) << error;
            ASSERT_EQ(got.bgra.size(), p.bgra.size());
            for (size_t i = 0; i < p.bgra.size(); i += 4) {
                const uint8_t* s = &p.bgra[i];
                // 8-bit files read as the palette grey, opaque. 24-bit files give their colour,
                // opaque. Only 32-bit files keep their own alpha.
                const Bytes want = bits == 8    ? Bytes{s[0], s[0], s[0], 255}
                                   : bits == 24 ? Bytes{s[0], s[1], s[2], 255}
                                                : Bytes{s[0], s[1], s[2], s[3]};
                ASSERT_EQ(Bytes(got.bgra.begin() + i, got.bgra.begin() + i + 4), want)
                    << bits << " bits, top_down " << top_down << ", pixel " << i / 4;
            }
        }

    // A JPEG of one flat colour reads back close to it, opaque.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    // libjpeg allocates the output buffer, so it is copied into jpeg before compression is torn
    // down, and then released with free.
    jpeg_mem_dest(&c, &mem, &mem_size);
    c.image_width = 16, c.image_height = 8, c.input_components = 3, c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(16 * 3);
    // Rows are handed over as R, G, B. The reader returns B, G, R, A, so byte 0 is expected near
    // 50 and byte 2 near 200, within 4 to allow for JPEG loss.
    for (int x = 0; x < 16; ++x) row[x * 3] = 200, row[x * 3 + 1] = 100, row[x * 3 + 2] = 50;
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    const Bytes jpeg(mem, mem + mem_size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    velatool::Picture got;
    std::string error;
    ASSERT_TRUE(velatool::read_picture_bytes(jpeg.data(), jpeg.size(), &got, &error)) << error;
    EXPECT_EQ(got.width, 16);
    EXPECT_EQ(got.height, 8);
    EXPECT_NEAR(got.bgra[0], 50, 4);
    EXPECT_NEAR(got.bgra[2], 200, 4);
    EXPECT_EQ(got.bgra[3], 255);
    // Cut JPEG and BMP files are errors, not crashes.
    EXPECT_FALSE(velatool::read_picture_bytes(jpeg.data(), jpeg.size() / 2, &got, &error));
    const Bytes bmp = make_bmp(p, 24, false);
    EXPECT_FALSE(velatool::read_picture_bytes(bmp.data(), bmp.size() - 3, &got, &error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

TEST(ImageCommand, ErrorsNameTheFile) {
    const std::string dir = vela::test::make_temp_folder("image_cmd_errors");
    // The contents, not the .png extension, decide the format, so this text file is rejected as
    // none of the three formats.
    write_file(dir + "/text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    std::string report, error;
    EXPECT_FALSE(velatool::encode_picture_file(dir + "/missing.png", dir + "/o", &report, &error));
    EXPECT_NE(error.find("missing.png: cannot read"), std::string::npos) << error;
    EXPECT_FALSE(velatool::encode_picture_file(dir + "/text.png", dir + "/o", &report, &error));
    EXPECT_NE(error.find("text.png: not a PNG, JPEG or BMP"), std::string::npos) << error;

    // A compressed picture cut short: the part decoded is written, the command fails.
    const velatool::Picture p = sample(20, 20);
    ASSERT_TRUE(velatool::write_png_file(dir + "/in.png", p, &error));
    ASSERT_TRUE(velatool::encode_picture_file(dir + "/in.png", dir + "/pic.bin", &report, &error)) << error;
    Bytes packed = read_file(dir + "/pic.bin");
    // The compressed file keeps its first 16 bytes and half of the rest. Decoding then stops early
    // but still writes the rows it recovered, while still returning false; the error names the
    // file and the 20x20 size.
    packed.resize(16 + (packed.size() - 16) / 2);
    write_file(dir + "/cut.bin", packed);
    EXPECT_FALSE(velatool::decode_picture_file(dir + "/cut.bin", dir + "/cut.png", &report, &error));
    EXPECT_NE(error.find("cut.bin: compressed picture 20x20: the stream ends early"), std::string::npos) << error;
    velatool::Picture partial;
    EXPECT_TRUE(velatool::read_picture_file(dir + "/cut.png", &partial, &error));
    // Data errors make the command exit with 1. A missing output argument or an unknown subcommand
    // gives 2.
    EXPECT_EQ(run({"decode", dir + "/cut.bin", dir + "/cut.png"}), 1);
    EXPECT_EQ(run({"decode", dir + "/text.png", dir + "/x.png"}), 1);
    EXPECT_EQ(run({"encode", dir + "/in.png"}), 2);
    EXPECT_EQ(run({"frobnicate"}), 2);
}

}  // namespace
