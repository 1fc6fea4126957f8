// velatool image: pictures to and from the engine's compressed picture format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `velatool image encode IN OUT` (IN a PNG, JPEG or BMP file) and `velatool image decode IN
// OUT.png`; argv holds the arguments after "image". 0 on success, 1 when a file cannot be read,
// decoded or written, 2 for a usage error. Messages name the file and what is wrong.
int run_image_command(int argc, char** argv);

namespace velatool {

// Pixels as B,G,R,A rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

// Reads a PNG, JPEG or BMP picture (recognised by its first bytes). false with *error set.
bool read_picture_bytes(const uint8_t* data, size_t size, Picture* out, std::string* error);
bool read_picture_file(const std::string& path, Picture* out, std::string* error);
// Writes an 8-bit RGBA PNG file. false with *error set.
bool write_png_file(const std::string& path, const Picture& picture, std::string* error);

// A PNG, JPEG or BMP file as one compressed picture (the smallest combination of the format's
// stages). false with *error naming the file.
bool encode_picture(const std::string& in_path, std::vector<uint8_t>* packed, std::string* error);

// The two commands as functions; messages in *error name the file.
bool encode_picture_file(const std::string& in_path, const std::string& out_path, std::string* report,
                         std::string* error);
bool decode_picture_file(const std::string& in_path, const std::string& out_path, std::string* report,
                         std::string* error);

}  // namespace velatool
