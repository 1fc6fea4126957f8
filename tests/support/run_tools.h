// Running the programs of the build from tests, and reading their PNG output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vela::test {

struct RunResult {
    int status = -1;        // exit status, or -1 when the program did not exit normally
    std::string output;     // standard output and standard error
};

// Runs a command line through /bin/sh with the environment variables given as "NAME=value".
RunResult run_command(const std::string& command_line, const std::vector<std::string>& env = {});

// A fresh folder under the test temporary folder.
std::string make_temp_folder(const std::string& name);

struct PngImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// Decodes a PNG file to 8-bit RGBA; false when it cannot.
bool read_png(const std::string& path, PngImage* out);
// Two screenshots of the demo show the same scene: equal pixels outside the animated click-wait
// mark (the message window's bottom right corner, from (1160, 590)).
bool same_scene(const PngImage& a, const PngImage& b);

std::string read_text_file(const std::string& path);

// Goldens live in tests/golden; VELA_UPDATE_GOLDENS set means they are being written anew.
bool updating_goldens();
std::string golden_path(const std::string& file_name);
// Compares the screenshot with the golden NAME.png, pixel for pixel ("" when equal, else why
// not), or, while goldens are updated, copies it there. *shot receives the screenshot.
std::string compare_with_golden(const std::string& shot_path, const std::string& name,
                                PngImage* shot = nullptr);

// Writes a w x h PNG whose pixel (x, y) is f(x, y) as 0xAARRGGBB; false when it cannot.
bool paint_png(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& f);

}  // namespace vela::test
