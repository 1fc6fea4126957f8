// Screenshots: the back buffer written as an 8-bit RGB PNG with libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/kit.h"
#include "platform/render.h"

namespace kit {

int save_back_buffer_png(const std::string& utf8_path) {
    int w = 0, h = 0;
    const uint8_t* pixels = back_buffer();
    render::back_buffer_size(&w, &h);
    if (!pixels || w <= 0 || h <= 0) return -1;

    FILE* f = std::fopen(utf8_path.c_str(), "wb");
    if (!f) return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        return -1;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(w) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(utf8_path.c_str());
        return -1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);                              // memory holds B,G,R
    png_set_filler(png, 0, PNG_FILLER_AFTER);      // and a fourth byte to drop
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    const bool ok = std::fflush(f) == 0;
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

}  // namespace kit
