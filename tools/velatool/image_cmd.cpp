// velatool image encode / decode: PNG, JPEG and BMP pictures into the engine's compressed picture
// format, and compressed pictures back to PNG.
//
//   velatool image encode IN OUT       IN: .png, .jpg or .bmp (recognised by content)
//   velatool image decode IN OUT.png
//
// encode keeps the alpha of PNG and 32-bit BMP files (JPEG and the other BMP forms are opaque) and
// picks the smallest combination of the format's stages. decode of a corrupt picture writes what
// could be decoded (the rest transparent black) and fails with the reason.
#include "image_cmd.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include <jpeglib.h>
#include <png.h>

#include "platform/kit.h"
#include "platform/kit_bytes.h"
#include "resources/file_codec.h"

namespace velatool {
namespace {

using kit::le16;
using kit::le32;

// The kit's own limit on a picture's pixels; larger input is refused before any allocation.
constexpr int64_t kMaxPixels = int64_t{1} << 27;

// Reads the whole file into *out. It returns false only when the file cannot be opened or the
// stream reports a hard read error. An empty file therefore succeeds with an empty vector and
// reaches the format check as zero bytes.
bool read_all(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Truncates any existing file before writing. The result is taken after close() so that an error
// while the buffered bytes are flushed still counts as a failure.
bool write_all(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

// One limit shared by every input format and by decode. The sides are int64_t so w * h cannot
// overflow: 65535 x 65535 is about 4.29e9, far past kMaxPixels (134,217,728). A picture with legal
// sides can still be refused this way, e.g. 16384 x 16384 = 268,435,456 pixels, though the message
// names only the side limit.
bool size_ok(int64_t w, int64_t h, std::string* error) {
    if (w < 1 || h < 1 || w > 65535 || h > 65535 || w * h > kMaxPixels) {
        *error = "picture of " + std::to_string(w) + "x" + std::to_string(h) +
                 " pixels (the format holds 1 to 65535 a side)";
        return false;
    }
    return true;
}

// --- PNG ---------------------------------------------------------------------------------------------

bool read_png(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    // libpng's simplified API wants the struct zeroed and its version set before begin_read.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // begin_read parses only the header, so the size check runs before any pixel buffer is
    // allocated. On failure libpng's own message goes into *error.
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        *error = std::string("PNG: ") + image.message;
        return false;
    }
    if (!size_ok(image.width, image.height, error)) {
        png_image_free(&image);
        return false;
    }
    // The output format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it.
    // Here that is width x height x 4 bytes, since any PNG colour type is converted to B,G,R,A and
    // a missing alpha becomes opaque.
    image.format = PNG_FORMAT_BGRA;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->bgra.assign(PNG_IMAGE_SIZE(image), 0);
    // Row stride 0 asks for tightly packed rows, so the buffer matches Picture's layout. No
    // background colour is needed because the output keeps alpha.
    if (!png_image_finish_read(&image, nullptr, out->bgra.data(), 0, nullptr)) {
        *error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// --- JPEG --------------------------------------------------------------------------------------------

struct JpegError {
    // mgr must stay the first member, because jpeg_fail casts cinfo->err, which points at mgr,
    // back to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process. Instead the library's text
// for the error is formatted into the struct and control jumps back to the setjmp in read_jpeg.
void jpeg_fail(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Drops warnings and trace messages, so nothing is printed for a JPEG that still decodes.
void jpeg_quiet(j_common_ptr, int) {}

// No object with a destructor lives in this frame between setjmp and the end of decoding.
bool read_jpeg(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Error handling is wired up before jpeg_create_decompress, because create itself can raise
    // errors through cinfo.err.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    err.message[0] = 0;
    // setjmp returns 0 on the first pass and 1 after jpeg_fail jumps here. In that case the
    // decoder is destroyed before the message is reported with a "JPEG: " prefix.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error->assign(std::string("JPEG: ") + err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Reads only the header, so the sides are known before jpeg_start_decompress allocates
    // anything.
    jpeg_read_header(&cinfo, TRUE);
    const int64_t w = cinfo.image_width, h = cinfo.image_height;
    // Repeats size_ok's test so that the decoder can be destroyed first; size_ok is then called
    // only to fill in the message.
    if (w < 1 || h < 1 || w > 65535 || h > 65535 || w * h > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        size_ok(w, h, error);
        error->insert(0, "JPEG: ");
        return false;
    }
    // Uses libjpeg-turbo's extended colour space to get four bytes per pixel in the Picture's
    // order, with the fourth byte opaque, so no conversion pass is needed.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
    // Decodes one scanline at a time straight into its own row of the output. output_scanline
    // advances with each call, which is what ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->bgra.data() + static_cast<size_t>(cinfo.output_scanline) * out->width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// --- BMP ---------------------------------------------------------------------------------------------

// Value of the bits of `mask` in v, scaled to 0-255.
uint8_t take_bits(uint32_t v, uint32_t mask) {
    // A zero mask gives 0. Otherwise the masked field is shifted down and stretched to 0-255. For
    // example, mask 0x7C00 gives shift 10 and max 31, so a field value of 16 becomes 16 x 255 / 31
    // = 131, and a full field of 31 becomes 255.
    if (!mask) return 0;
    const int shift = __builtin_ctz(mask);
    const uint32_t max = mask >> shift;
    return static_cast<uint8_t>(((v & mask) >> shift) * 255u / max);
}

// Uncompressed BMP: 1, 4, 8 bits with a palette, 24 bits, 16 or 32 bits with or without masks.
bool read_bmp(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    // 26 bytes is the 14-byte file header plus the smallest (12-byte) info header; the
    // fixed-offset reads below rely on this.
    if (size < 26) {
        *error = "BMP: the file is too short";
        return false;
    }
    const uint32_t pixel_offset = le32(data + 10);
    // The info header's size picks the layout. 12 is the old core header with 16-bit sides, and
    // anything from 40 up uses the 32-bit fields; sizes in between are refused.
    const uint32_t header_size = le32(data + 14);
    if (header_size < 12 || 14 + static_cast<uint64_t>(header_size) > size) {
        *error = "BMP: bad header size";
        return false;
    }
    const uint8_t* h = data + 14;
    int64_t width, height;
    unsigned bits, compression = 0, colours = 0;
    if (header_size == 12) {
        width = le16(h + 4);
        // The old header's height is signed 16-bit and the newer one's is signed 32-bit. A
        // negative height marks rows stored from the top.
        height = static_cast<int16_t>(le16(h + 6));
        bits = le16(h + 10);
    } else {
        if (header_size < 40) {
            *error = "BMP: bad header size";
            return false;
        }
        width = static_cast<int32_t>(le32(h + 4));
        height = static_cast<int32_t>(le32(h + 8));
        bits = le16(h + 14);
        compression = le32(h + 16);
        colours = le32(h + 32);
    }
    // Bottom-up rows are the default. The sign is removed here so that height is a plain count for
    // the size check and the stride arithmetic.
    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (!size_ok(width, height, error)) {
        *error = "BMP: " + *error;
        return false;
    }
    // Channel masks: BI_BITFIELDS (3) keeps them after the 40-byte header or inside a larger one.
    uint32_t rm = 0x00FF0000, gm = 0x0000FF00, bm = 0x000000FF, am = 0;
    // Without masks, 16-bit pixels are 5-5-5 and 32-bit pixels take red, green and blue from their
    // low three bytes.
    if (bits == 16) rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
    // Compression 3 and 6 carry explicit masks after the first 40 header bytes, and the size test
    // requires those 12 bytes to be present. The alpha mask is read for type 6 or for a header of
    // at least 56 bytes, and only when its four bytes are in the file; otherwise am stays 0.
    if (compression == 3 || compression == 6) {
        if (14 + 40 + 12 > size) {
            *error = "BMP: the channel masks are missing";
            return false;
        }
        rm = le32(h + 40), gm = le32(h + 44), bm = le32(h + 48);
        if (compression == 6 || header_size >= 56) {
            if (14 + 40 + 16 <= size) am = le32(h + 52);
        }
    } else if (compression != 0) {
        *error = "BMP: compression " + std::to_string(compression) + " is not supported";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        *error = "BMP: " + std::to_string(bits) + " bits per pixel is not supported";
        return false;
    }
    // Masks are accepted only with 16 and 32 bits; palette and 24-bit pixels must be uncompressed.
    if (!(bits == 16 || bits == 32) && compression != 0) {
        *error = "BMP: channel masks with " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    // Palette entries: 3 bytes in the old header, 4 otherwise.
    std::vector<uint8_t> palette;  // B,G,R per entry
    if (bits <= 8) {
        // colours 0 means a full palette of 2^bits entries, and more than 256 entries are cut to
        // 256. The table always has 256 zeroed entries, so an index past the stored entries reads
        // as black. Only the first three bytes of each entry (blue, green, red) are copied.
        const size_t entry = header_size == 12 ? 3 : 4;
        size_t count = colours ? colours : (size_t{1} << bits);
        count = std::min<size_t>(count, 256);
        const size_t at = 14 + header_size;
        if (at + count * entry > size) {
            *error = "BMP: the palette is cut short";
            return false;
        }
        palette.assign(256 * 3, 0);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&palette[i * 3], data + at + i * entry, 3);
    }
    // Each row is padded to a multiple of 4 bytes. For example, width 5 at 24 bits is 120 bits,
    // and (120 + 31) / 32 = 4 words, so the stride is 16 bytes.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    // pixel_offset is checked first so that size - pixel_offset cannot wrap. Together the two
    // tests keep every row read inside the buffer.
    if (pixel_offset > size || stride * height > size - pixel_offset) {
        *error = "BMP: the pixel data is cut short";
        return false;
    }
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->bgra.assign(static_cast<size_t>(width) * height * 4, 0);
    bool any_alpha = false;
    for (int64_t y = 0; y < height; ++y) {
        // Output row y comes from file row height - 1 - y, unless the file is top-down.
        const uint8_t* row = data + pixel_offset + stride * static_cast<uint64_t>(top_down ? y : height - 1 - y);
        uint8_t* o = out->bgra.data() + static_cast<size_t>(y) * width * 4;
        for (int64_t x = 0; x < width; ++x, o += 4) {
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * bits;
                // Palette pixels are packed from the high bits of each byte. At 4 bits, x = 3
                // gives bit 12, so byte 1 is shifted right by 0 and masked with 15, giving its low
                // nibble; x = 2 takes the high nibble of the same byte.
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                std::memcpy(o, &palette[index * 3], 3);
                o[3] = 255;
            } else if (bits == 24) {
                // The 24-bit file order is already blue, green, red, so the three bytes are copied
                // as they are.
                std::memcpy(o, row + x * 3, 3);
                o[3] = 255;
            } else {
                const uint32_t v = bits == 16 ? le16(row + x * 2) : le32(row + x * 4);
                o[0] = take_bits(v, bm);
                o[1] = take_bits(v, gm);
                o[2] = take_bits(v, rm);
                // An uncompressed 32-bit pixel keeps its top byte as alpha. Masked pixels use the
                // alpha mask, or stay opaque when there is none.
                if (bits == 32 && compression == 0) {
                    o[3] = static_cast<uint8_t>(v >> 24);
                } else {
                    o[3] = am ? take_bits(v, am) : 255;
                }
                any_alpha = any_alpha || o[3] != 0;
            }
        }
    }
    // A 32-bit file whose fourth bytes are all 0 carries no alpha: it is opaque.
    if (bits == 32 && !any_alpha)
        for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 255;
    return true;
}

}  // namespace

// The format is taken from the leading bytes, not the file extension: the eight-byte PNG
// signature, the JPEG start-of-image marker followed by another marker byte, or "BM".
bool read_picture_bytes(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return read_png(data, size, out, error);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return read_jpeg(data, size, out, error);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return read_bmp(data, size, out, error);
    *error = "not a PNG, JPEG or BMP picture";
    return false;
}

bool read_picture_file(const std::string& path, Picture* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_all(path, &bytes)) {
        *error = path + ": cannot read the file";
        return false;
    }
    // Decoder messages get the path as a prefix, so every error names the file.
    if (!read_picture_bytes(bytes.data(), bytes.size(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool write_png_file(const std::string& path, const Picture& picture, std::string* error) {
    std::string why;
    // The kit's writer does the PNG encoding; its reason is kept in the message, in parentheses.
    if (!kit::write_png_file(path, picture.bgra.data(), picture.width, picture.height, &why)) {
        *error = path + ": cannot write the PNG file (" + why + ")";
        return false;
    }
    return true;
}

bool encode_picture(const std::string& in_path, std::vector<uint8_t>* packed, std::string* error) {
    Picture picture;
    if (!read_picture_file(in_path, &picture, error)) return false;
    // The codec chooses the stages itself. A false return is reported with the picture's size as
    // the only detail.
    if (!vela::encode_compressed_picture(picture.bgra.data(), picture.width, picture.height,
                                         packed)) {
        *error = in_path + ": cannot encode a picture of " + std::to_string(picture.width) + "x" +
                 std::to_string(picture.height) + " pixels";
        return false;
    }
    return true;
}

bool encode_picture_file(const std::string& in_path, const std::string& out_path, std::string* report,
                         std::string* error) {
    std::vector<uint8_t> packed;
    if (!encode_picture(in_path, &packed, error)) return false;
    if (!write_all(out_path, packed.data(), packed.size())) {
        *error = out_path + ": cannot write the file";
        return false;
    }
    vela::PictureHeader header;
    // The header is read back from the bytes just encoded, to report the sides and which stages
    // the codec chose.
    vela::read_picture_header(packed.data(), packed.size(), &header);
    const uint8_t flags = header.flags;
    const size_t raw = static_cast<size_t>(header.width) * header.height * 4;
    char share[32];
    // The share compares the output with the raw B,G,R,A size. For example, 640 x 480 is 1,228,800
    // raw bytes, so 307,200 packed bytes print as "25.0%". LZ is always listed; delta and
    // run-length appear only when their flag bits are set.
    std::snprintf(share, sizeof share, "%.1f%%", packed.size() * 100.0 / raw);
    *report = out_path + ": " + std::to_string(header.width) + "x" +
              std::to_string(header.height) + ", " +
              std::to_string(packed.size()) + " bytes (" + share + " of the pixels; stages:" +
              ((flags & vela::kPictureDelta) ? " delta" : "") +
              ((flags & vela::kPictureRunLength) ? " run-length" : "") + " LZ)";
    return true;
}

bool decode_picture_file(const std::string& in_path, const std::string& out_path, std::string* report,
                         std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_all(in_path, &bytes)) {
        *error = in_path + ": cannot read the file";
        return false;
    }
    vela::PictureHeader header;
    // A buffer too short for the 16-byte header fails here, before anything is written.
    if (!vela::read_picture_header(bytes.data(), bytes.size(), &header)) {
        *error = in_path + ": " + std::to_string(bytes.size()) + " bytes, shorter than the 16-byte header";
        return false;
    }
    std::string why;
    // The sides read from the file are checked before the buffer of width x height x 4 bytes is
    // allocated.
    if (!size_ok(header.width, header.height, &why)) {
        *error = in_path + ": " + why;
        return false;
    }
    Picture picture;
    picture.width = header.width;
    picture.height = header.height;
    // The buffer is zero-filled, so every pixel the decoder does not reach stays transparent black
    // in the PNG.
    picture.bgra.assign(static_cast<size_t>(header.width) * header.height * 4, 0);
    std::vector<uint8_t> scratch;
    const bool complete =
        vela::decode_picture_into(bytes.data(), bytes.size(), header, picture.bgra.data(), &scratch, &why);
    // When the header gives a value other than four bytes per pixel, nothing is written and the
    // decoder's reason is reported.
    if (header.bytes_per_pixel != 4) {
        *error = in_path + ": " + why;
        return false;
    }
    // A partial picture is still written before the incomplete result is reported, so the caller
    // gets both the file and an error saying where it went.
    if (!write_png_file(out_path, picture, error)) return false;
    if (!complete) {
        *error = in_path + ": " + why + "; the part decoded was written to " + out_path;
        return false;
    }
    *report = out_path + ": " + std::to_string(header.width) + "x" + std::to_string(header.height);
    return true;
}

}  // namespace velatool

int run_image_command(int argc, char** argv) {
    const std::string sub = argc > 0 ? argv[0] : "";
    // Exactly three arguments are expected: the subcommand and two paths. Anything else prints the
    // usage and returns 2.
    if ((sub == "encode" || sub == "decode") && argc == 3) {
        std::string report, error;
        const bool ok = sub == "encode" ? velatool::encode_picture_file(argv[1], argv[2], &report, &error)
                                        : velatool::decode_picture_file(argv[1], argv[2], &report, &error);
        // Failures go to stderr with exit code 1, and the one-line report goes to stdout.
        if (!ok) {
            std::cerr << "velatool image " << sub << ": " << error << "\n";
            return 1;
        }
        std::cout << report << "\n";
        return 0;
    }
    std::cerr << "usage: velatool image encode IN.png|IN.jpg|IN.bmp OUT\n"
                 "       velatool image decode IN OUT.png\n";
    return 2;
}
