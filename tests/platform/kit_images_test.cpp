// Picture files: PNG, JPEG and BMP into 32-bit pictures; damaged files never crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

#include <filesystem>
#include <random>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace {

namespace fs = std::filesystem;

// Fills w*h BGRA pixels with bytes that vary with their index, so that swapped channels, rows or
// alpha show up in a compare; e.g. byte 8 is (296 + 1) mod 256 = 41.
std::vector<uint8_t> pattern(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
    return px;
}

// Reads the file one byte at a time; a file that cannot be opened gives an empty vector rather
// than an error.
std::vector<uint8_t> read_all(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> out;
    if (f == nullptr) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
}

// Gets real PNG bytes by writing with the kit's own encoder to a scratch folder, then reading the
// file back and deleting the folder. A write failure only marks the test failed, so the bytes
// returned may be empty.
std::vector<uint8_t> png_bytes(const std::vector<uint8_t>& bgra, int w, int h) {
    std::string dir = vela::test::make_temp_folder("png");
    std::string path = dir + "/p.png", error;
    EXPECT_TRUE(kit::write_png_file(path, bgra.data(), w, h, &error)) << error;
    std::vector<uint8_t> bytes = read_all(path);
    fs::remove_all(dir);
    return bytes;
}

// Makes an in-memory baseline JPEG of one flat RGB colour at quality 95 with libjpeg. The output
// buffer is allocated by libjpeg, so it is copied into a vector before being freed.
std::vector<uint8_t> jpeg_bytes(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; x++) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// A BMP: bpp 24 or 32, bottom-up unless top_down, pixels given as B,G,R,A.
std::vector<uint8_t> bmp_bytes(const std::vector<uint8_t>& bgra, int w, int h, int bpp, bool top_down) {
    // Rows are padded to a multiple of 4 bytes; e.g. w=5 at 24 bpp is 15 bytes, rounded up to a
    // stride of 16.
    const size_t stride = (static_cast<size_t>(w) * bpp / 8 + 3) / 4 * 4;
    // 54 bytes cover the 14-byte file header and the 40-byte info header, with the pixel data
    // right after.
    std::vector<uint8_t> v(54 + stride * h, 0);
    // Stores x little-endian in n bytes at offset at.
    auto put = [&](size_t at, uint32_t x, int n) {
        for (int i = 0; i < n; i++) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    v[0] = 'B', v[1] = 'M';
    put(2, static_cast<uint32_t>(v.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    // A negative height marks top-down row order; the cast keeps its two's complement bits.
    put(22, static_cast<uint32_t>(top_down ? -h : h), 4);
    put(26, 1, 2);
    put(28, static_cast<uint32_t>(bpp), 2);
    for (int y = 0; y < h; y++) {
        // In bottom-up order, picture row y sits at file row h-1-y.
        uint8_t* row = v.data() + 54 + stride * static_cast<size_t>(top_down ? y : h - 1 - y);
        for (int x = 0; x < w; x++)
            std::memcpy(row + x * (bpp / 8), bgra.data() + (static_cast<size_t>(y) * w + x) * 4, bpp / 8);
    }
    return v;
}

bool decodes(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* px, int* w, int* h,
             std::string* error) {
    return kit::decode_image_bgra(bytes.data(), bytes.size(), px, w, h, error);
}

TEST(KitImages, PngAndBmpDecodeExactly) {
    const int w = 5, h = 3;
    std::vector<uint8_t> src = pattern(w, h);
    std::vector<uint8_t> px;
    int dw = 0, dh = 0;
    std::string error;
    // A PNG round trip must give back every byte, including the varying alpha.
    ASSERT_TRUE(decodes(png_bytes(src, w, h), &px, &dw, &dh, &error)) << error;
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(px, src);

    ASSERT_TRUE(decodes(bmp_bytes(src, w, h, 32, true), &px, &dw, &dh, &error)) << error;
    EXPECT_EQ(px, src);

    // 24 bits (rows padded to 4 bytes), bottom-up: opaque.
    std::vector<uint8_t> opaque = src;
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    ASSERT_TRUE(decodes(bmp_bytes(src, w, h, 24, false), &px, &dw, &dh, &error)) << error;
    EXPECT_EQ(px, opaque);

    // 32 bits with every fourth byte 0: opaque, not invisible.
    std::vector<uint8_t> no_alpha = src;
    for (size_t i = 3; i < no_alpha.size(); i += 4) no_alpha[i] = 0;
    ASSERT_TRUE(decodes(bmp_bytes(no_alpha, w, h, 32, false), &px, &dw, &dh, &error)) << error;
    EXPECT_EQ(px, opaque);

    // The length passed is the exact file size: 54 header bytes plus 3 rows of 5*4 bytes = 114.
    // Pixels must come back unchanged, alpha included.
    int handle = kit::decode_image_memory(bmp_bytes(src, w, h, 32, false).data(), 54 + 5 * 4 * 3);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(kit::pixel_image_size(handle, &dw, &dh));
    EXPECT_EQ(std::vector<uint8_t>(kit::pixel_image_pixels(handle), kit::pixel_image_pixels(handle) + src.size()), src);
    kit::delete_pixel_image(handle);
}

TEST(KitImages, JpegDecodesToOpaqueBgra) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(decodes(jpeg_bytes(17, 9, 200, 100, 50), &px, &w, &h, &error)) << error;
    EXPECT_EQ(w, 17);
    EXPECT_EQ(h, 9);
    // Pixels are B,G,R,A, so byte 0 is the blue 50. The tolerance of 3 absorbs JPEG loss.
    EXPECT_NEAR(px[0], 50, 3);
    EXPECT_NEAR(px[1], 100, 3);
    EXPECT_NEAR(px[2], 200, 3);
    EXPECT_EQ(px[3], 255);
}

TEST(KitImages, DamagedFilesFailCleanly) {
    // The count taken before the fuzzing must be the same after it, so every failed decode must
    // leave no picture behind.
    const int live = kit::live_pixel_images();
    std::vector<std::vector<uint8_t>> good = {png_bytes(pattern(6, 4), 6, 4), jpeg_bytes(16, 16, 1, 2, 3),
                                              bmp_bytes(pattern(3, 3), 3, 3, 24, false)};
    std::mt19937 rng(5);
    for (const auto& file : good) {
        // Every cut, and flipped bytes: a result or a clean failure, never a crash.
        for (size_t n = 0; n < file.size(); n += 1 + n / 16) {
            int h = kit::decode_image_memory(file.data(), n);
            if (h >= 0) kit::delete_pixel_image(h);
        }
        for (int round = 0; round < 100; round++) {
            std::vector<uint8_t> bad = file;
            // Three bytes at offset 8 or later are changed, leaving the start of the file, where
            // the signature is, intact so decoding goes past format detection. XOR with 1..255
            // always changes the byte, and the fixed seed makes the runs repeat.
            for (int k = 0; k < 3; k++) bad[8 + rng() % (bad.size() - 8)] ^= static_cast<uint8_t>(1 + rng() % 255);
            int h = kit::decode_image_memory(bad.data(), bad.size());
            if (h >= 0) kit::delete_pixel_image(h);
        }
    }
    EXPECT_EQ(kit::live_pixel_images(), live);

    // Clear errors for what is refused.
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<uint8_t> wide = bmp_bytes(pattern(1, 1), 1, 1, 24, false);
    // Bytes 18 and 19 are the low half of the little-endian width field.
    wide[18] = 0x21, wide[19] = 0x40;   // width 16417
    std::vector<uint8_t> eight = bmp_bytes(pattern(1, 1), 1, 1, 24, false);
    // Byte 28 is the bits-per-pixel field, so this asks for an 8-bit BMP.
    eight[28] = 8;
    std::vector<uint8_t> short_png = good[0];
    // The PNG is cut to 60 bytes, so it keeps its signature but loses its data.
    short_png.resize(60);
    std::vector<Case> cases = {{{}, "too short"},
                               {{'G', 'I', 'F', '8', '9', 'a'}, "not a PNG, JPEG or BMP"},
                               {wide, "larger than"},
                               {eight, "8 bits"},
                               {short_png, "PNG"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        std::string error;
        EXPECT_FALSE(decodes(c.bytes, &px, &w, &h, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The handle API refuses the same inputs, with -1.
        EXPECT_EQ(kit::decode_image_memory(c.bytes.data(), c.bytes.size()), -1);
    }
}

TEST(KitImages, LoadsFilesOfTheTitleFolder) {
    std::string dir = vela::test::make_temp_folder("img");
    // The file is written as Sys/Panel.png but loaded as sys\PANEL.PNG, so the lookup must accept
    // backslashes and ignore case under the title folder.
    kit::set_title_folder(dir);
    fs::create_directories(dir + "/Sys");
    std::string error;
    ASSERT_TRUE(kit::write_png_file(dir + "/Sys/Panel.png", pattern(2, 2).data(), 2, 2, &error));
    int h = kit::load_pixel_image_file("sys\\PANEL.PNG");
    EXPECT_GE(h, 0);
    kit::delete_pixel_image(h);
    EXPECT_EQ(kit::load_pixel_image_file("sys\\none.png"), -1);
    EXPECT_FALSE(kit::last_image_error().empty());
    // The title folder is set back so that later tests do not resolve names in the deleted folder.
    kit::set_title_folder(".");
    fs::remove_all(dir);
}

}  // namespace
