// Screenshots: the back buffer written as a PNG file.
#include <string>

#include "platform/kit.h"
#include "platform/render.h"

namespace kit {

int save_back_buffer_png(const std::string& utf8_path) {
    int w = 0, h = 0;
    render::back_buffer_size(&w, &h);
    std::string error;
    return write_png_file(utf8_path, back_buffer(), w, h, &error) ? 0 : -1;
}

}  // namespace kit
