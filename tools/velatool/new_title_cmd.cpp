/*
 * Writes a starter title source folder: config.txt from new_config_text, three commented scripts
 * from the fixed texts below, and seven PNG pictures painted with Canvas. write_new_title refuses
 * a folder that already holds a config.txt and stops at the first file it cannot write; files
 * written before that stay on disk. run_new_title_command checks its single argument, calls
 * write_new_title and prints how to build and play the result.
 */
#include "velatool/new_title_cmd.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "platform/kit.h"
#include "velatool/config_cmd.h"

namespace fs = std::filesystem;

namespace velatool {
namespace {

const char kStart[] =
    "; Where the engine starts a title: the script _start. Lines beginning with ';' are comments.\n"
    "; Commands begin with '@' (or '*'); see docs/authoring.md for every command.\n"
    "@JMP title\n";

const char kTitle[] =
    "; The title screen: a background and a choice of three.\n"
    "; S1 tells the engine whether a game is running (0 no, 1 yes); SAVECTRL 0 allows saving.\n"
    "@SAVECTRL 0\n"
    "!S1 = 0\n"
    "@WIN_CLOSE 0\n"
    "@BG bg_title,2\n"
    ":menu\n"
    "; A choice: each '<' line inside the block is an item; the lines after it run when it is\n"
    "; chosen, up to the next item.\n"
    "@SELECT\n"
    "{\n"
    "<はじめから\n"
    "@JMP scene1\n"
    "<つづきから\n"
    "@LOAD 0\n"
    "<おわる\n"
    "@EXITGAME\n"
    "}\n"
    "@GO menu\n";

const char kScene[] =
    "; The first scene. A text line is shown and waits for a click (text_wait_mode 0);\n"
    "; a line 【name】 names the speaker of the next page.\n"
    "@SAVECTRL 0\n"
    "!S1 = 1\n"
    "@BG bg_room,2\n"
    "@WIN_OPEN 300\n"
    "夕方の部屋。窓の外で、日が沈んでいく。\n"
    "【ユキ】\n"
    "「ようこそ。ここから、あなたの物語が始まります」\n"
    "@SELECT\n"
    "{\n"
    "<窓を開ける\n"
    "!V1 = 1\n"
    "<そのままにする\n"
    "!V1 = 2\n"
    "}\n"
    "@IF V1 = 1\n"
    "{\n"
    "涼しい風が入ってきた。\n"
    "}\n"
    "@ELSE\n"
    "{\n"
    "部屋は静かなままだった。\n"
    "}\n"
    "おしまい。\n"
    "@WIN_CLOSE 300\n"
    "@JMP title\n";

// A small painter for the starter pictures: B, G, R, A rows.
struct Canvas {
    // Pixels are straight (not premultiplied) alpha, 4 bytes each, row by row; a new canvas is
    // fully transparent.
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0) {}
    // Composites rgb (0xRRGGBB) over one pixel with "over" blending; out-of-canvas pixels and zero
    // coverage are ignored. Onto a transparent pixel (da 0) the colour is stored as is with alpha
    // a*255; onto an opaque one (da 1) it becomes c*a + p*(1-a).
    void blend(int x, int y, uint32_t rgb, double a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        const double da = p[3] / 255.0, oa = a + da * (1 - a);
        // The low byte of rgb is blue, so c[] follows the B, G, R order of the pixel.
        const uint8_t c[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb >> 16)};
        for (int k = 0; k < 3; k++)
            p[k] = static_cast<uint8_t>(std::lround((c[k] * a + p[k] * da * (1 - a)) / (oa > 0 ? oa : 1)));
        p[3] = static_cast<uint8_t>(std::lround(oa * 255));
    }
    // A rounded rectangle with soft edges.
    void round_rect(double x0, double y0, double rw, double rh, double r, uint32_t rgb, double a) {
        // The loops run one pixel past the far edge so that the half-covered border pixels are
        // painted too.
        for (int y = static_cast<int>(y0); y < static_cast<int>(y0 + rh + 1); y++)
            for (int x = static_cast<int>(x0); x < static_cast<int>(x0 + rw + 1); x++) {
                // cx, cy is the nearest point of the rectangle shrunk by r; the distance to it
                // minus r is the signed distance to the rounded edge.
                const double cx = std::clamp(x + 0.5, x0 + r, x0 + rw - r);
                const double cy = std::clamp(y + 0.5, y0 + r, y0 + rh - r);
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
                // Coverage falls from 1 to 0 across the pixel at the edge: d = 0 gives half
                // coverage, d <= -0.5 full, d >= 0.5 none.
                blend(x, y, rgb, a * std::clamp(0.5 - d, 0.0, 1.0));
            }
    }
    void gradient(uint32_t top, uint32_t bottom) {
        for (int y = 0; y < h; y++) {
            // t runs from 0 on the top row to 1 on the bottom row, so row 719 of a 720-row canvas
            // gets exactly the bottom colour.
            const double t = static_cast<double>(y) / (h - 1);
            uint32_t c = 0;
            for (int k = 0; k < 3; k++) {
                const double v = ((top >> (8 * k)) & 0xFF) * (1 - t) + ((bottom >> (8 * k)) & 0xFF) * t;
                c |= static_cast<uint32_t>(std::lround(v)) << (8 * k);
            }
            // Alpha 1 replaces the pixel outright, making the background opaque.
            for (int x = 0; x < w; x++) blend(x, y, c, 1.0);
        }
    }
};

bool save(const fs::path& path, const Canvas& c, std::string* error) {
    return kit::write_png_file(path.string(), c.px.data(), c.w, c.h, error);
}

bool write_text(const fs::path& path, const std::string& text, std::string* error) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (out.fail()) *error = path.string() + ": cannot write the file";
    return !out.fail();
}

}  // namespace

// The config.txt check comes first so that an existing title source is never overwritten.
bool write_new_title(const std::string& folder, std::string* error) {
    const fs::path dir = folder;
    std::error_code ec;
    if (fs::exists(dir / "config.txt", ec)) {
        *error = (dir / "config.txt").string() + ": already exists; new-title writes only into a new folder";
        return false;
    }
    // Failures of create_directories are not reported here; the pictures folder is checked below
    // and a missing script folder shows up as a failed script write.
    fs::create_directories(dir / "script", ec);
    fs::create_directories(dir / "pictures", ec);
    if (!fs::is_directory(dir / "pictures", ec)) {
        *error = folder + ": cannot make the folder";
        return false;
    }
    // The title id is the folder's own name with every byte outside A-Z, a-z, 0-9 and '_' turned
    // into '_', so "my game" gives "my_game" and each byte of a multibyte character becomes one
    // '_'.
    std::string id = fs::absolute(dir).filename().string();
    for (char& c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) c = '_';
    // A folder path ending in a separator has an empty filename, which falls back to MY_TITLE.
    if (id.empty()) id = "MY_TITLE";
    if (!write_text(dir / "config.txt", new_config_text(id), error) ||
        !write_text(dir / "script" / "_start.S", kStart, error) ||
        !write_text(dir / "script" / "title.S", kTitle, error) ||
        !write_text(dir / "script" / "scene1.S", kScene, error))
        return false;

    const fs::path pic = dir / "pictures";
    Canvas window(1200, 220);  // the message window (sys_tw), sized as normal.window_image_*
    window.round_rect(0, 0, 1200, 220, 18, 0x101828, 0.78);
    window.round_rect(40, 14, 1120, 2, 1, 0x8CA0C8, 0.6);
    Canvas plate(260, 48);     // the speaker's name plate (sys_np)
    plate.round_rect(1, 1, 258, 46, 14, 0x3A5A8C, 0.92);
    Canvas choice(600, 52), lit(600, 52);  // choice plates: normal (sys_sel) and hovered (sys_sel2)
    choice.round_rect(6, 6, 588, 40, 13, 0x101828, 0.75);
    lit.round_rect(3, 3, 594, 46, 15, 0xE0B050, 0.9);
    lit.round_rect(6, 6, 588, 40, 13, 0x202840, 0.95);
    Canvas mark(128, 32);      // the click-wait mark (sys_clickw): 4 cells of 32 x 32
    // Each dot sits at x 10 to 22 of its 32-pixel cell, and odd cells are 3 pixels lower, so the
    // four frames bob up and down.
    for (int i = 0; i < 4; i++) mark.round_rect(32 * i + 10, 8 + (i % 2) * 3, 12, 12, 6, 0xFFF4DC, 1.0);
    Canvas title(1280, 720), room(1280, 720);
    title.gradient(0x0A1030, 0x3A3060);
    room.gradient(0xE89858, 0x503050);
    room.round_rect(820, 120, 300, 360, 8, 0xFFE0A0, 0.35);  // a window
    for (const auto& [name, canvas] : std::initializer_list<std::pair<const char*, const Canvas*>>{
             {"sys_tw", &window}, {"sys_np", &plate}, {"sys_sel", &choice}, {"sys_sel2", &lit},
             {"sys_clickw", &mark}, {"bg_title", &title}, {"bg_room", &room}})
        if (!save(pic / (std::string(name) + ".png"), *canvas, error)) return false;
    return true;
}

}  // namespace velatool

int run_new_title_command(int argc, char** argv) {
    // A leading '-' is taken as a mistyped option, not a folder name.
    if (argc != 1 || argv[0][0] == '-') {
        std::cerr << "usage: velatool new-title DIR\n";
        return 2;
    }
    std::string error;
    if (!velatool::write_new_title(argv[0], &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << argv[0] << ": a new title source; build and play it with\n"
              << "  velatool build-title " << argv[0] << " " << argv[0] << "-build\n"
              << "  vela " << argv[0] << "-build\n";
    return 0;
}
