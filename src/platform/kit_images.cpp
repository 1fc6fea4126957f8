// Picture files: PNG (libpng), JPEG (libjpeg-turbo) and uncompressed 24/32-bit BMP decoded into
// 32-bit B,G,R,A pictures. Every decoder takes any bytes: a bad file is an error, never a crash.
#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_bytes.h"

namespace kit {

namespace {

// Message of the last failure from decode_image_memory or load_pixel_image_file; decode_image_bgra
// reports through its own argument instead.
std::string g_last_image_error;

// Where a decoder puts its pixels: asked once for the size, it returns the first byte of a
// width * height * 4 buffer (or nullptr when none can be made).
struct Sink {
    // Called once per decode with the already checked size. Rows are written as B,G,R,A, 4 bytes a
    // pixel, each row width * 4 bytes after the last.
    uint8_t* (*allocate)(void* context, int width, int height);
    void* context;
};

// Rejects empty pictures and those over the per-side or total pixel limits. The product is
// computed only after both sides have passed the per-side limit.
bool size_acceptable(uint64_t w, uint64_t h, std::string* error) {
    if (w == 0 || h == 0) {
        *error = "picture has no pixels";
        return false;
    }
    if (w > static_cast<uint64_t>(kMaxImageFileSide) || h > static_cast<uint64_t>(kMaxImageFileSide) ||
        w * h > static_cast<uint64_t>(kMaxImageFilePixels)) {
        *error = "picture of " + std::to_string(w) + "x" + std::to_string(h) +
                 " pixels is larger than the kit accepts (" + std::to_string(kMaxImageFileSide) +
                 " a side)";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------------------------

struct PngJob {
    const uint8_t* data;
    size_t size;
    // The read cursor never passes size, so size - pos cannot wrap.
    size_t pos;
    Sink sink;
    // The row pointers live in the job, not on decode_png's frame.
    std::vector<png_bytep> rows;
    std::string error;
};

// Feeds libpng from memory. A read past the end records a specific message first, so png_on_error
// keeps that message instead of its own.
void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->size - job->pos) {
        job->error = "truncated PNG data";
        png_error(png, "truncated");
    }
    std::memcpy(out, job->data + job->pos, length);
    job->pos += length;
}

// Keeps the first message and never returns: png_longjmp lands in the setjmp branch of decode_png.
void png_on_error(png_structp png, png_const_charp message) {
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    if (job->error.empty()) job->error = std::string("bad PNG data: ") + message;
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// Only C calls and writes through job between setjmp and the end: nothing of this frame changes
// after setjmp.
bool decode_png(PngJob* job) {
    // job doubles as the error pointer that png_on_error reads back.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, png_on_error, png_on_warning);
    if (png == nullptr) {
        job->error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        job->error = "out of memory";
        return false;
    }
    // Every later failure arrives here, whether libpng's own or a refused size, layout or
    // allocation. It frees the structs and returns false with job->error set.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, job, png_read_memory);
    // libpng itself refuses larger sides while reading the header; size_acceptable adds the empty
    // and total-pixel checks.
    png_set_user_limits(png, kMaxImageFileSide, kMaxImageFileSide);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    if (!size_acceptable(w, h, &job->error)) png_longjmp(png, 1);
    int color = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    // These transforms turn palettes, low-depth gray, gray with alpha, transparency chunks and
    // 16-bit samples into 8-bit B,G,R,A.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // no effect when the file has alpha
    // Lets png_read_image run every pass of an interlaced file into the same rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the transforms each pixel must be exactly 4 bytes, and this is checked before the
    // buffer is requested.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
        job->error = "unexpected PNG pixel layout";
        png_longjmp(png, 1);
    }
    // If a later step fails, the picture made here is still allocated; decode_image_memory deletes
    // it.
    uint8_t* out = job->sink.allocate(job->sink.context, static_cast<int>(w), static_cast<int>(h));
    if (out == nullptr) {
        job->error = "out of memory for the picture";
        png_longjmp(png, 1);
    }
    job->rows.resize(h);
    for (png_uint_32 y = 0; y < h; y++) job->rows[y] = out + static_cast<size_t>(y) * w * 4;
    png_read_image(png, job->rows.data());
    // Reads the chunks after the image data, so a damaged trailer still fails the decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member, because jpeg_on_error casts cinfo->err back to JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    std::string* error;
};

// libjpeg's fatal-error hook must not return to libjpeg. It formats the message, keeps the first
// one, and jumps back to decode_jpeg's setjmp.
void jpeg_on_error(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    if (e->error->empty()) *e->error = std::string("bad JPEG data: ") + text;
    std::longjmp(e->jump, 1);
}

// Warnings and trace messages are dropped.
void jpeg_on_message(j_common_ptr, int) {}

struct JpegJob {
    const uint8_t* data;
    size_t size;
    Sink sink;
    std::vector<uint8_t> cmyk_row;
    std::string error;
    jpeg_decompress_struct cinfo;
    JpegError err;
};

// Follows the same pattern as decode_png: every failure longjmps to the setjmp branch, which
// destroys the decompressor and returns false with job->error set.
bool decode_jpeg(JpegJob* job) {
    jpeg_decompress_struct* cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->err.mgr);
    job->err.mgr.error_exit = jpeg_on_error;
    job->err.mgr.emit_message = jpeg_on_message;
    job->err.error = &job->error;
    if (setjmp(job->err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    // Reads straight from the caller's bytes; the job owns no copy of them.
    jpeg_mem_src(cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(cinfo, TRUE);
    // The header's size is checked before decompression. The output size, which is what gets
    // allocated, is checked again after start.
    if (!size_acceptable(cinfo->image_width, cinfo->image_height, &job->error))
        std::longjmp(job->err.jump, 1);
    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // Ordinary files decode straight into B,G,R,A. CMYK and YCCK files come out as four ink bytes
    // that the loop converts in place.
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(cinfo);
    const JDIMENSION w = cinfo->output_width;
    const JDIMENSION h = cinfo->output_height;
    // Both requested layouts give 4 components; anything else is refused.
    if (cinfo->output_components != 4 || !size_acceptable(w, h, &job->error)) {
        if (job->error.empty()) job->error = "unexpected JPEG pixel layout";
        std::longjmp(job->err.jump, 1);
    }
    uint8_t* out = job->sink.allocate(job->sink.context, static_cast<int>(w), static_cast<int>(h));
    if (out == nullptr) {
        job->error = "out of memory for the picture";
        std::longjmp(job->err.jump, 1);
    }
    // Adobe's CMYK files store the inks inverted.
    const bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < h) {
        // Each scanline is decoded directly into its own row of the picture.
        uint8_t* row = out + static_cast<size_t>(cinfo->output_scanline) * w * 4;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
        if (cmyk) {
            for (JDIMENSION x = 0; x < w; x++) {
                uint8_t* px = row + x * 4;
                int c = px[0], m = px[1], yy = px[2], k = px[3];
                // After this step each value is the light its ink lets through, where 255 means no
                // ink. Example: c 255, m 0, y 255, k 255 gives B 255, G 0, R 255, which is
                // magenta.
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                px[0] = static_cast<uint8_t>(yy * k / 255);
                px[1] = static_cast<uint8_t>(m * k / 255);
                px[2] = static_cast<uint8_t>(c * k / 255);
                px[3] = 255;
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

// ---------------------------------------------------------------------------------------------
// BMP: uncompressed 24 or 32 bits per pixel (32 also with the usual bit-field masks).
// ---------------------------------------------------------------------------------------------

int mask_shift(uint32_t mask) {
    int s = 0;
    while (s < 32 && ((mask >> s) & 1u) == 0) s++;
    return s;
}

// Extracts one channel and scales its field to 0..255. A 10-bit mask 0x3FF00000 gives shift 20 and
// maximum 1023, so a field of 512 becomes 127. A zero mask reads as 0.
uint8_t mask_value(uint32_t px, uint32_t mask) {
    if (mask == 0) return 0;
    int s = mask_shift(mask);
    uint32_t m = mask >> s;
    uint32_t v = (px >> s) & m;
    return static_cast<uint8_t>(m == 255 ? v : v * 255 / m);
}

// Reads the 14-byte file header and an info header of at least 40 bytes, all little-endian, then
// converts the rows into B,G,R,A. Each offset is checked against size before it is read.
bool decode_bmp(const uint8_t* data, size_t size, const Sink& sink, std::string* error) {
    if (size < 14 + 40) {
        *error = "truncated BMP header";
        return false;
    }
    uint32_t pixel_offset = le32(data + 10);
    uint32_t header_size = le32(data + 14);
    // size is at least 54 here, so size - 14 cannot wrap.
    if (header_size < 40 || header_size > size - 14) {
        *error = "unsupported BMP header of " + std::to_string(header_size) + " bytes";
        return false;
    }
    // Signed values: a negative height marks rows stored top to bottom.
    int32_t width = static_cast<int32_t>(le32(data + 18));
    int32_t height_raw = static_cast<int32_t>(le32(data + 22));
    uint16_t bpp = le16(data + 28);
    uint32_t compression = le32(data + 30);
    if (bpp != 24 && bpp != 32) {
        *error = "BMP of " + std::to_string(bpp) + " bits per pixel (only 24 and 32 are read)";
        return false;
    }
    uint32_t rmask = 0x00FF0000u, gmask = 0x0000FF00u, bmask = 0x000000FFu, amask = 0;
    bool masks = false;
    // Compression 3 means bit fields and 0 means none; any other value is refused.
    if (compression == 3 && bpp == 32) {
        // Bit-field masks: inside a version 4/5 header, or just after a 40-byte one.
        if (14 + 40 + 12 > size) {
            *error = "truncated BMP colour masks";
            return false;
        }
        rmask = le32(data + 54);
        gmask = le32(data + 58);
        bmask = le32(data + 62);
        // Only headers of 56 bytes or more carry an alpha mask; without one the pixels are opaque.
        if (header_size >= 56 && 14 + 56 <= size) amask = le32(data + 66);
        masks = true;
    } else if (compression != 0) {
        *error = "compressed BMP (compression " + std::to_string(compression) + ") is not read";
        return false;
    }
    // INT32_MIN is refused because its negation does not fit in 32 bits.
    if (width <= 0 || height_raw == 0 || height_raw == INT32_MIN) {
        *error = "BMP of bad size";
        return false;
    }
    const bool top_down = height_raw < 0;
    const uint32_t height = top_down ? static_cast<uint32_t>(-height_raw) : static_cast<uint32_t>(height_raw);
    if (!size_acceptable(static_cast<uint64_t>(width), height, error)) return false;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits need 9 bytes and are stored in 12.
    const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
    // The offset is checked first so that size - pixel_offset cannot wrap.
    if (pixel_offset > size || stride * height > size - pixel_offset) {
        *error = "truncated BMP pixel data";
        return false;
    }
    uint8_t* out = sink.allocate(sink.context, width, static_cast<int>(height));
    if (out == nullptr) {
        *error = "out of memory for the picture";
        return false;
    }
    const size_t w = static_cast<size_t>(width);
    bool any_alpha = false;
    for (uint32_t y = 0; y < height; y++) {
        // A bottom-up file stores the picture's last row first.
        const uint8_t* src = data + pixel_offset + stride * (top_down ? y : height - 1 - y);
        uint8_t* dst = out + static_cast<size_t>(y) * w * 4;
        for (size_t x = 0; x < w; x++) {
            if (bpp == 24) {
                // 24-bit pixels are already B,G,R in the file.
                dst[x * 4 + 0] = src[x * 3 + 0];
                dst[x * 4 + 1] = src[x * 3 + 1];
                dst[x * 4 + 2] = src[x * 3 + 2];
                dst[x * 4 + 3] = 255;
            } else if (!masks) {
                // Plain 32-bit pixels are copied as they are, and their fourth byte is fixed after
                // the loop if it was 0 everywhere.
                std::memcpy(dst + x * 4, src + x * 4, 4);
                any_alpha = any_alpha || src[x * 4 + 3] != 0;
            } else {
                uint32_t px = le32(src + x * 4);
                dst[x * 4 + 0] = mask_value(px, bmask);
                dst[x * 4 + 1] = mask_value(px, gmask);
                dst[x * 4 + 2] = mask_value(px, rmask);
                dst[x * 4 + 3] = amask != 0 ? mask_value(px, amask) : 255;
            }
        }
    }
    // A plain 32-bit BMP usually leaves its fourth byte 0: then the picture is opaque.
    if (bpp == 32 && !masks && !any_alpha)
        for (size_t i = 0; i < w * height; i++) out[i * 4 + 3] = 255;
    return true;
}

// Picks the decoder by the leading signature bytes. error is cleared first, so it holds only this
// call's message and stays empty on success.
bool decode_any(const uint8_t* data, size_t size, const Sink& sink, std::string* error) {
    error->clear();
    // Requiring 4 bytes keeps the three-byte JPEG and two-byte BMP checks inside the data.
    if (data == nullptr || size < 4) {
        *error = "not a PNG, JPEG or BMP picture (too short)";
        return false;
    }
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        PngJob job{data, size, 0, sink, {}, {}};
        bool ok = decode_png(&job);
        *error = job.error;
        return ok;
    }
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        // Allocated for each call and freed on return, whether the decode succeeds or not.
        auto job = std::make_unique<JpegJob>();
        job->data = data;
        job->size = size;
        job->sink = sink;
        bool ok = decode_jpeg(job.get());
        *error = job->error;
        return ok;
    }
    if (data[0] == 'B' && data[1] == 'M') return decode_bmp(data, size, sink, error);
    *error = "not a PNG, JPEG or BMP picture";
    return false;
}

// The sink for decode_image_memory. It stores the new handle in context even when the result is
// negative, so the caller can tell whether a picture exists to delete.
uint8_t* allocate_picture(void* context, int width, int height) {
    int* handle = static_cast<int*>(context);
    *handle = make_pixel_image(width, height);
    return *handle >= 0 ? pixel_image_pixels(*handle) : nullptr;
}

struct BufferTarget {
    std::vector<uint8_t>* out;
    int w, h;
};

// The sink for decode_image_bgra. It resizes the caller's vector with zeros and turns an
// allocation failure into null instead of an exception thrown through the C decoders.
uint8_t* allocate_buffer(void* context, int width, int height) {
    BufferTarget* t = static_cast<BufferTarget*>(context);
    try {
        t->out->assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    t->w = width;
    t->h = height;
    return t->out->data();
}

}  // namespace

// Returns a picture handle, or -1 with last_image_error set. A picture allocated before a failure
// is deleted first.
int decode_image_memory(const uint8_t* data, size_t size) {
    int handle = -1;
    Sink sink{allocate_picture, &handle};
    if (!decode_any(data, size, sink, &g_last_image_error)) {
        if (handle >= 0) delete_pixel_image(handle);
        return -1;
    }
    return handle;
}

// Decodes into the caller's vector without making a picture, and error may be null. On failure the
// vector is emptied and width and height are left unchanged.
bool decode_image_bgra(const uint8_t* data, size_t size, std::vector<uint8_t>* bgra, int* width,
                       int* height, std::string* error) {
    BufferTarget target{bgra, 0, 0};
    Sink sink{allocate_buffer, &target};
    std::string local;
    if (!decode_any(data, size, sink, error != nullptr ? error : &local)) {
        bgra->clear();
        return false;
    }
    *width = target.w;
    *height = target.h;
    return true;
}

// Any read failure is reported as a missing file.
int load_pixel_image_file(const std::string& sjis_name) {
    std::vector<uint8_t> bytes;
    if (!read_file(sjis_name, &bytes)) {
        g_last_image_error = "picture file not found";
        return -1;
    }
    return decode_image_memory(bytes.data(), bytes.size());
}

const std::string& last_image_error() { return g_last_image_error; }

}  // namespace kit

namespace kit {

// Writes a B,G,R,A buffer of width * height * 4 bytes as an 8-bit RGBA PNG, replacing any existing
// file. A failure after the file is opened removes the file and returns false with error set.
bool write_png_file(const std::string& utf8_path, const uint8_t* bgra, int width, int height,
                    std::string* error) {
    if (bgra == nullptr || width <= 0 || height <= 0) {
        *error = utf8_path + ": no picture to write";
        return false;
    }
    std::FILE* f = std::fopen(utf8_path.c_str(), "wb");
    if (f == nullptr) {
        *error = utf8_path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // The info pointer is passed only when it exists.
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        std::fclose(f);
        *error = utf8_path + ": out of memory";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // libpng's row type is non-const, but while writing the rows are only read.
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(bgra + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
    // No error handler is installed, so libpng's default one jumps here on an encode or write
    // error. rows and f are both set before this point and are not changed after it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(utf8_path.c_str());
        *error = utf8_path + ": write error";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Tells libpng the rows are B,G,R,A; the file still stores R,G,B,A.
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes can fail only when flushed or closed, and either failure removes the partly
    // written file.
    const bool flushed = std::fflush(f) == 0;
    if (std::fclose(f) != 0 || !flushed) {
        std::remove(utf8_path.c_str());
        *error = utf8_path + ": write error";
        return false;
    }
    return true;
}

}  // namespace kit
