/*
 * Helpers that let tests run the engine as a child process and check the pictures it writes.
 * run_command runs a shell line with extra environment assignments and, unless one is given, a
 * fresh saves folder from make_temp_folder, and captures merged output and exit status. read_png,
 * same_scene and compare_with_golden load and compare RGBA images. When VELA_UPDATE_GOLDENS is
 * set, compare_with_golden replaces the golden files in the source tree instead of comparing.
 * paint_png writes test images from a pixel function.
 */
#include "support/run_tools.h"

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kit.h"

namespace vela::test {

// Each env entry, such as "NAME=value", is placed before the command as a shell assignment. The
// status is -1 when the child did not exit normally, for example when killed by a signal.
RunResult run_command(const std::string& command_line, const std::vector<std::string>& env) {
    std::string full;
    bool data_home_given = false;
    for (const std::string& e : env) {
        full += e + " ";
        // rfind from position 0 can only match at the start, so this is a prefix test.
        data_home_given = data_home_given || e.rfind("VELA_DATA_HOME=", 0) == 0;
    }
    // Saves go to a folder of this run alone unless the test names one: runs in parallel share
    // the demo title, and a run must not find the saves and read text of another.
    std::string data_home;
    if (!data_home_given) {
        data_home = make_temp_folder("data");
        full += "VELA_DATA_HOME=" + data_home + " ";
    }
    full += command_line + " 2>&1";
    RunResult result;
    std::FILE* p = ::popen(full.c_str(), "r");
    if (p != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.output.append(buf, n);
        int status = ::pclose(p);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!data_home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(data_home, ec);
    }
    return result;
}

// mkdtemp replaces the XXXXXX in place in this writable, null-terminated copy and creates the
// folder with owner-only access. Failure returns an empty string.
std::string make_temp_folder(const std::string& name) {
    const char* base = std::getenv("TEST_TMPDIR");
    std::string root = base != nullptr ? base : "/tmp";
    std::string templ = root + "/vela-" + name + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return {};
    return buf.data();
}

bool read_png(const std::string& path, PngImage* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format is set after begin so that finish_read converts any PNG to 4 bytes per pixel. If
    // finish fails, out already holds the width, height and zeroed buffer.
    image.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool same_scene(const PngImage& a, const PngImage& b) {
    // Different sizes, or a zero width, never count as the same scene.
    if (a.width != b.width || a.height != b.height || a.width == 0) return false;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            // Pixels with x at least 1160 and y at least 590 are skipped, so differences in that
            // bottom-right block never count.
            if (x >= 1160 && y >= 590) continue;
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 4;
            for (size_t c = 0; c < 4; c++)
                if (a.rgba[i + c] != b.rgba[i + c]) return false;
        }
    return true;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool paint_png(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& f) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = f(x, y);
            uint8_t* p = px.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            // Byte k of a pixel is bits 8k to 8k+7 of f's value, lowest byte first: 0xFF0000FF
            // gives the bytes FF 00 00 FF.
            for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(c >> (8 * k));
        }
    std::string error;
    return kit::write_png_file(path, px.data(), w, h, &error);
}

bool updating_goldens() { return std::getenv("VELA_UPDATE_GOLDENS") != nullptr; }

std::string golden_path(const std::string& file_name) {
    // VELA_SOURCE_DIR is a compile-time definition, so goldens are read from and written to the
    // source tree, not the build folder.
    return std::string(VELA_SOURCE_DIR) + "/tests/golden/" + file_name;
}

// Returns "" on a match and a message otherwise. When shot is non-null, the screenshot is left
// there for the caller. In update mode the screenshot overwrites the golden and nothing is
// compared.
std::string compare_with_golden(const std::string& shot_path, const std::string& name,
                                PngImage* shot) {
    PngImage own;
    PngImage& s = shot != nullptr ? *shot : own;
    if (!read_png(shot_path, &s)) return "no screenshot " + shot_path;
    const std::string golden_file = golden_path(name + ".png");
    if (updating_goldens()) {
        std::error_code ec;
        std::filesystem::copy_file(shot_path, golden_file,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return ec ? golden_file + ": " + ec.message() : "";
    }
    PngImage golden;
    if (!read_png(golden_file, &golden)) return "no golden " + golden_file;
    // An exact byte comparison: unlike same_scene, no region is ignored.
    if (s.width != golden.width || s.height != golden.height || s.rgba != golden.rgba)
        return name + " differs from its golden";
    return "";
}

}  // namespace vela::test
