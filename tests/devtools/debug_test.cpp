/*
 * Tests the debug log files, the small font cell numbering and drawing text into pixel images.
 * DebugLogs points the title folder at a temporary folder, so log files land there and
 * kit::file_exists can find them by bare name. Logs are opened with open_debug_logs, filled by
 * debug_log and put on disk by write_debug_logs.
 */
#include <gtest/gtest.h>

#include "devtools/debug.h"
#include "support/engine_fixture.h"
#include "support/run_tools.h"

namespace vela::test {
namespace {

class DebugLogs : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        folder = make_temp_folder("logs");
        kit::set_title_folder(folder);
    }
    std::string folder;
};

// All 150 lines reach the sequence log, each ended by CR LF, while the on-screen pane keeps at
// most 101 lines.
TEST_F(DebugLogs, LogsKeepEveryLineAndAreWrittenWithCrLf) {
    open_debug_logs(true, true);
    for (int i = 0; i < 150; i++) debug_log(4, "A\x81\xa8S" + std::to_string(i));  // A→S
    write_debug_logs();
    std::string seq = read_text_file(folder + "/_LOG_SEQ.TXT");
    EXPECT_EQ(std::count(seq.begin(), seq.end(), '\n'), 150);
    EXPECT_EQ(seq.substr(0, 8), "A\x81\xa8S0\r\nA");
    // The pane itself is trimmed, the log is not.
    EXPECT_LE(g_debug.panes[4].size(), 101u);
    // An error log without lines is still written.
    EXPECT_EQ(read_text_file(folder + "/_LOG_ERR.TXT"), "");
    EXPECT_TRUE(kit::file_exists("_LOG_ERR.TXT"));
}

// Without open_debug_logs, write_debug_logs creates neither file.
TEST_F(DebugLogs, NoFilesWithoutTheSwitches) {
    debug_log(1, "x");
    write_debug_logs();
    EXPECT_FALSE(kit::file_exists("_LOG_ERR.TXT"));
    EXPECT_FALSE(kit::file_exists("_LOG_SEQ.TXT"));
}

// Codes 32 to 223 map to cells 0 to 191. Double-byte codes with lead bytes 0x81 to 0x9F and 0xE0
// to 0xEF follow, 189 cells per lead byte for trail bytes 0x40 to 0xFC. For example, 0x8240 is
// cell 192 + 189. A trail byte of 0x3F, a lead byte of 0xF0 and codes 224 and 31 give -1.
TEST(SmallFont, CellNumberingSharedWithTheMessageFont) {
    struct Case {
        uint32_t code;
        int cell;
    } cases[] = {{32, 0}, {223, 191}, {224, -1}, {31, -1},   {0x8140, 192},
                 {0x81FC, 192 + 188}, {0x8240, 192 + 189}, {0x9FFC, 192 + 189 * 31 - 1},
                 {0xE040, 192 + 189 * 31}, {0xEFFC, 192 + 189 * 47 - 1}, {0xF040, -1}, {0x813F, -1}};
    for (const Case& c : cases) EXPECT_EQ(small_font_cell(c.code), c.cell) << std::hex << c.code;
}

TEST_F(DebugLogs, SmallTextIsLimitedByWidthAndClippedAtThePictureEdge) {
    build_small_font();
    int pic = kit::make_pixel_image(200, 20);
    kit::fill_pixel_image(pic, 0);
    stamp_small_text("ABCDEFGHIJKLMNOP", 0, 0, pic, 0xFFFFFFFF, 98);  // 98 / 8 - 2 = 10 bytes
    const uint8_t* px = kit::pixel_image_pixels(pic);
    // Adds up the first byte of every 4-byte pixel in the given columns, so any drawn pixel makes
    // the sum positive.
    auto column_ink = [&](int x0, int x1) {
        int ink = 0;
        for (int y = 0; y < 20; y++)
            for (int x = x0; x < x1; x++) ink += px[(y * 200 + x) * 4];
        return ink;
    };
    EXPECT_GT(column_ink(72, 80), 0);    // the tenth character, J
    EXPECT_EQ(column_ink(80, 200), 0);   // nothing after it
    kit::delete_pixel_image(pic);

    // A double-byte glyph at the right edge of a 10-pixel picture does not spill into row 1.
    int narrow = kit::make_pixel_image(10, 4);
    kit::fill_pixel_image(narrow, 0);
    // A y of -8 puts the glyph's upper half above the picture and its right part past x = 9.
    // Clipping must keep it from wrapping into the start of row 1.
    stamp_small_glyph(0x81A1, 0xFFFFFFFF, 2, -8, narrow);  // ■, its lower half inside
    const uint8_t* n = kit::pixel_image_pixels(narrow);
    EXPECT_EQ(n[(1 * 10 + 0) * 4], 0) << "spilled into the next row";
    EXPECT_NE(n[(1 * 10 + 9) * 4], 0);
    kit::delete_pixel_image(narrow);
}

}  // namespace
}  // namespace vela::test
