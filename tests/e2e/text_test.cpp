// A small title made here with velatool and played headless: the typed page (typing, ruby, size
// modes, a colour tag), automatic line breaking with "。" and 「, a face with the text shift, the
// click-wait mark, a choice of three items and click maps of TYPE 0 and TYPE 3 (one item hidden),
// compared with goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

// A picture painted by a function of (x, y) giving 0xAARRGGBB.
void paint(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& f) {
    ASSERT_TRUE(paint_png(path, w, h, f)) << path;
}

// 640x480, a Gothic face of 20 pixels, a window of 600x140 at (20, 330) with 20 characters a line,
// indentation and automatic line breaking, the face at the window's left shifting the text, the
// choices centred on y = 240 with a gap of 20, the click-wait mark of 4 cells going back and forth.
const char kConfig[] =
    "game_id = \"TEXT\"\nwindow_caption = \"text\"\nresolution_code = 0\n"
    "font_family = 1\nfont_size = 20\nindent_wrapped_lines = 1\nauto_line_break = 1\n"
    "name_line_style = 1\n"
    "normal.cell_width = 26\nnormal.line_pitch = 30\nnormal.columns = 20\nnormal.rows = 4\n"
    "normal.window_image_width = 600\nnormal.window_image_height = 140\n"
    "normal.window_x = 20\nnormal.window_y = 330\nnormal.text_area_width = 560\n"
    "normal.text_area_height = 120\nnormal.text_x = 20\nnormal.text_y = 10\n"
    "name_plate_dx = 10\nname_plate_dy = -30\nname_box_width = 160\nname_box_height = 30\n"
    "name_text_dx = 4\nname_text_dy = 0\n"
    "wait_mark_bounce = 1\nwait_mark_cells = 4\nwait_mark_frames = 4\n"
    "wait_mark_x = 560\nwait_mark_y = 100\n"
    "face_x_mode = 0\nface_y_mode = 0\nface_dx = 24\nface_dy = -10\nface_flags = 1\n"
    "choice_centre_y = 240\nchoice_gap = 20\nchoice_text_dy = 6\n"
    "text_colour[0] = 0xFFFFFF\ntext_colour[1] = 0xC0C0C0\ntext_colour[2] = 0xFFFFFF\n"
    "text_colour[3] = 0xFFE070\nsetting_default[12] = 100\nsetting_default_b[0] = 200\n"
    // A text-speed slider: the text types at the speed setting.
    "config_slot[81] = 100, 100, 300, 120\n";

const char kMap[] =
    "#RULE_MAP_OLD\n"
    ":PLAIN\nTYPE:0\nGRA:MAPBASE,MAPHOVER,1\n0,40,40,300,220\n*,340,40,600,220\n"
    ":PINS\nTYPE:3\nGRA:MAPBASE,1\n60,260,PIN_A,PIN_B,PIN_C,PIN_OFF\n260,260,PIN_A,PIN_B,PIN_C,PIN_OFF\n"
    "460,260,PIN_A,PIN_B,PIN_C,PIN_OFF\n";

// Each step waits for a click (text lines) or a decision; the input below clicks every 30 frames
// with the pointer on the item or area to take.
const char kStart[] =
    "@BG back,0\n"
    "@WIN_OPEN 0\n"
    "【ミオ】\n"
    "[~ゆき]雪の[F 1]大きな[F 0]文字と、[C f80]色[C fff]のついた行。\n"
    ">\n"
    "あいうえおかきくけこさしすせそたちつてと。\n"
    "「かぎかっこで始まる行は、折り返しても[~したが]下がったままで続いていきます」\n"
    "@FACE face,0\n"
    "顔があると、文字は右へずれて一行の文字数も減ります。そのまま折り返します。\n"
    "@FACE ,0\n"
    "@SELECT\n"
    "{\n"
    "<ひとつめ\n"
    "!V1 = 1\n"
    "<ふたつめ\n"
    "!V1 = 2\n"
    "<みっつめ\n"
    "!V1 = 3\n"
    "}\n"
    "@CLICKMAP PLAIN\n"
    "{\n"
    "<左\n"
    "!V2 = 1\n"
    "<右\n"
    "!V2 = 2\n"
    "}\n"
    "@CLICKMAP PINS\n"
    "{\n"
    "<(V1 = 3)一\n"
    "!V3 = 1\n"
    "<(V1 = 9)二\n"
    "!V3 = 2\n"
    "<三\n"
    "!V3 = 3\n"
    "}\n"
    ":idle\n"
    "@SLEEP 1000\n"
    "@GO idle\n";

class TextRun : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder("text");
        ASSERT_FALSE(tmp.empty());
        title = tmp + "/title";
        const std::string src = tmp + "/src";
        std::filesystem::create_directories(src + "/script");
        std::filesystem::create_directories(src + "/vl_pg");
        env = {"VELA_CONFIG_HOME=" + tmp + "/config", "VELA_RUNTIME_DIR=" + tmp + "/run"};
        write(src + "/config.txt", kConfig);
        write(src + "/script/_start.S", kStart);
        write(src + "/script/_MAP.S", kMap);
        pictures(src + "/vl_pg/");
        const RunResult r = run_command(std::string(VELATOOL_EXE) + " build-title --kit-folders " + src + " " + title);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void pictures(const std::string& pg) {
        paint(pg + "back.png", 640, 480, [](int, int y) { return 0xFF000000u | (y < 240 ? 0x304860u : 0x283C50u); });
        paint(pg + "sys_tw.png", 600, 140, [](int x, int y) {
            const bool edge = x < 2 || y < 2 || x >= 598 || y >= 138;
            return edge ? 0xFFA0B0C0u : 0xC0101828u;
        });
        paint(pg + "sys_np.png", 160, 30, [](int, int) { return 0xE0804060u; });
        paint(pg + "sys_clickw.png", 64, 16, [](int x, int y) {
            const int cell = x / 16, cx = x % 16;
            return std::abs(cx - 8) < 8 - y / 2 && y < 8 + cell * 2 ? 0xFFFFFFFFu : 0u;
        });
        paint(pg + "face.png", 120, 120, [](int x, int y) {
            const int dx = x - 60, dy = y - 60;
            return dx * dx + dy * dy < 3600 ? 0xFFE0B090u : 0u;
        });
        paint(pg + "mapbase.png", 640, 480, [](int x, int y) { return 0xFF000000u | ((x / 40 + y / 40) % 2 ? 0x406040u : 0x507050u); });
        paint(pg + "maphover.png", 640, 480, [](int, int) { return 0xFFF0E060u; });
        for (const auto& [name, rgb] : std::vector<std::pair<std::string, uint32_t>>{
                 {"pin_a", 0x4080F0}, {"pin_b", 0xF0F040}, {"pin_c", 0xF04040}, {"pin_off", 0x606060}})
            paint(pg + name + ".png", 120, 120, [rgb = rgb](int x, int y) {
                return std::abs(x - 60) + std::abs(y - 60) < 56 ? 0xFF000000u | rgb : 0u;
            });
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string tmp, title;
    std::vector<std::string> env;
};

TEST_F(TextRun, PagesChoicesAndMapsMatchGoldens) {
    // Clicks every 30 frames; the pointer is moved just before each click onto the choice item
    // (the third), then the right area of the plain map, then the third pin.
    std::vector<std::pair<int, std::string>> lines;
    for (int f = 30; f < 600; f += 30) {
        const std::string at = f < 300 ? "320 290" : f < 380 ? "470 130" : "520 320";
        lines.emplace_back(f - 1, "move " + at);
        lines.emplace_back(f, "click left");
    }
    std::string text;
    for (const auto& [frame, command] : lines) text += std::to_string(frame) + " " + command + "\n";
    write(tmp + "/input.txt", text);
    const std::vector<std::pair<std::string, int>> shots = {
        {"text_typing_early", 14}, {"text_typing_late", 24}, {"text_typed", 50},
        {"text_wrap_period", 100}, {"text_wrap_bracket", 168}, {"text_wait_mark_cell", 176},
        {"text_face_shift", 230}, {"text_choice_three", 258}, {"text_map_type0", 300},
        {"text_map_type3_hidden", 330}, {"text_map_type3_decided", 390},
    };
    std::string args = " --headless --frames 400 --input " + tmp + "/input.txt --dump-state " + tmp + "/dump.json";
    for (const auto& [name, frame] : shots)
        args += " --screenshot " + std::to_string(frame) + ":" + tmp + "/" + name + ".png";
    const RunResult r = run_command(std::string(VELA_EXE) + " " + title + args, env);
    ASSERT_EQ(r.status, 0) << r.output;
    // The third choice, the right area of the plain map, the third pin (the second is hidden).
    EXPECT_NE(read_text_file(tmp + "/dump.json").find("\"V\": {\"1\": 3, \"2\": 2, \"3\": 3}"), std::string::npos);
    for (const auto& [name, frame] : shots)
        EXPECT_EQ(compare_with_golden(tmp + "/" + name + ".png", name), "") << "frame " << frame;
    if (updating_goldens()) GTEST_SKIP() << "goldens written";
}

}  // namespace
}  // namespace vela::test
