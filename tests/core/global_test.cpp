/*
 * Checks how decode_game_definition turns a fixed-size little-endian image into g_def and
 * g_config_slots, and how reset_game_state copies the result into script variables. Each test
 * fills an Image, decodes it and reads the globals back. The cases cover screen size codes, zero
 * defaults, buffer length limits, slot validity rules and sprite positions. SetUp clears both the
 * definition and the script variables, so no test sees state left behind by an earlier one.
 */
#include "core/global.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/script_vars.h"

namespace vela {
namespace {

// A definition image with little-endian writers.
struct Image {
    // The buffer starts all zero at the full definition size, so every field a test does not write
    // decodes as zero and exercises its default.
    std::vector<uint8_t> b = std::vector<uint8_t>(kGameDefinitionSize, 0);
    void u8(size_t at, uint8_t v) { b[at] = v; }
    // Low byte first; the casts keep only the low 8 bits, so -5 is stored as 0xFB 0xFF and -1 as
    // 0xFF 0xFF.
    void i16(size_t at, int v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void rect(size_t at, int x1, int y1, int x2, int y2) {
        i16(at, x1), i16(at + 2, y1), i16(at + 4, x2), i16(at + 6, y2);
    }
    // No terminator is copied; the zero fill ends the text, and the text must not be longer than
    // its field.
    void text(size_t at, const char* s) { std::memcpy(&b[at], s, std::strlen(s)); }
    // Decodes the whole buffer; tests that need a shorter or longer input call
    // decode_game_definition themselves.
    void decode() { decode_game_definition(b.data(), b.size()); }
};

class GameDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_game_definition();
        reset_script_variables();
    }
};

// Codes 0 to 2 pick fixed sizes and ignore the stored width and height, and code 3 gives 1280x720
// even with 640x480 stored. Codes 7 and 200 take the stored size when both values are positive. A
// zero or negative stored value falls back to 640x480.
TEST_F(GameDefinitionTest, ResolutionCodes) {
    struct Case {
        int code, file_w, file_h, w, h;
    } cases[] = {
        {0, 0, 0, 640, 480},      {1, 0, 0, 800, 600},     {2, 0, 0, 1024, 768},
        {3, 640, 480, 1280, 720}, {7, 960, 540, 960, 540}, {200, 1920, 1080, 1920, 1080},
        {7, 0, 540, 640, 480},    {7, -5, -5, 640, 480},
    };
    for (const Case& c : cases) {
        Image img;
        // The size code is one byte at 0x208, and the stored width and height are 16-bit words at
        // 0x200 and 0x202.
        img.u8(0x208, static_cast<uint8_t>(c.code));
        img.i16(0x200, c.file_w);
        img.i16(0x202, c.file_h);
        img.decode();
        EXPECT_EQ(g_def.screen_width, c.w) << "code " << c.code;
        EXPECT_EQ(g_def.screen_height, c.h) << "code " << c.code;
    }
}

TEST_F(GameDefinitionTest, ShortLongAndEmptyBuffersReadZeroFilled) {
    Image img;
    img.text(0x000, "GAME");
    img.u8(0x800, 0x55);  // reserved area, cut away below
    // Only 2048 bytes are passed, so the 0x55 written at 0x800 lies just past the input and raw
    // must read zero from there on.
    decode_game_definition(img.b.data(), 2048);
    EXPECT_EQ(g_def.game_id, "GAME");
    for (size_t i = 2048; i < kGameDefinitionSize; ++i) ASSERT_EQ(g_def.raw[i], 0) << i;
    EXPECT_EQ(g_def.screen_width, 640);
    // Zero defaults.
    EXPECT_EQ(g_def.ruby_size, 10);
    // Fields that decode as zero get nonzero working values: 10, 7, 256, 127 and 100 here, and
    // opaque text colours below.
    EXPECT_EQ(g_def.ruby_raise, 7);
    EXPECT_EQ(g_def.voice_scale[15], 256);
    EXPECT_EQ(g_def.setting_default[11], 127);
    EXPECT_EQ(g_def.setting_default[12], 100);
    const auto colours = effective_text_colours();
    const std::array<uint32_t, 8> defaults = {0xFFFFFFFF, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFF00,
                                              0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00};
    EXPECT_EQ(colours, defaults);

    // Bytes past 4096 are ignored; no buffer at all gives the all-zero definition.
    std::vector<uint8_t> big(6000, 0xFF);
    // The input is 6000 bytes of 0xFF. With no NUL in it, text fields are cut at their width: 64
    // characters for game_id and 16 for each default name.
    decode_game_definition(big.data(), big.size());
    EXPECT_EQ(g_def.game_id.size(), 64u);  // no NUL: cut at the field width
    EXPECT_EQ(g_def.default_name[3].size(), 16u);
    // A null pointer with zero length leaves the all-zero definition, so the size falls back to
    // 640x480.
    decode_game_definition(nullptr, 0);
    EXPECT_EQ(g_def.game_id, "");
    EXPECT_EQ(g_def.screen_height, 480);
}

// Rectangles are 8 bytes, x1 y1 x2 y2. A slot is empty if x1 is 0 or a coordinate is negative. A
// voice group also needs a name, and an option group also needs a variable. The cases expect 71
// and 72 to be valid although no rectangle was written at their place.
TEST_F(GameDefinitionTest, SlotValidityRules) {
    Image img;
    img.rect(0x2F8 + 8 * 0, 0, 10, 20, 30);   // slot 0: x1 = 0
    img.rect(0x2F8 + 8 * 1, 5, 10, 20, 30);   // slot 1: valid
    img.rect(0x2F8 + 8 * 2, 5, 10, 20, -1);   // slot 2: negative
    img.text(0x400, "aki");                   // voice group 0 with a rectangle
    img.rect(0x404, 1, 2, 3, 4);
    img.rect(0x404 + 12, 1, 2, 3, 4);         // voice group 1 without a name
    img.i16(0x4C0, 55086);                    // option group 0 names G86
    img.rect(0x4C2, 1, 1, 9, 9);
    img.rect(0x4C2 + 34, 1, 1, 9, 9);         // option group 1 has no variable
    img.rect(0x548, 3, 3, 4, 4);              // slot 82
    img.rect(0x580 + 8 * 6, 3, 3, 4, 4);      // slot 70
    img.rect(0x640 + 8 * 8, 3, 3, 4, 4);      // slot 81
    img.rect(0x6F0, -5, 0, 0, 0);             // slot 228: x nonzero is enough
    img.rect(0x768, 7, 7, 8, 8);              // slot 232 but slot 231's x is 0
    img.rect(0x7A0, 1, 0, 0, 0);              // slot 239
    img.decode();

    struct Case {
        int slot, kind;
    } cases[] = {{0, 0},  {1, 1},  {2, 0},   {32, 1},  {33, 0},  {48, 1},  {52, 0},  {82, 1},
                 {70, 1}, {81, 1}, {71, 1},  {72, 1},  {228, 1}, {229, 0}, {231, 0}, {232, 0},
                 {239, 1}, {275, 0}, {299, 0}};
    for (const Case& c : cases) EXPECT_EQ(g_config_slots[c.slot].kind, c.kind) << "slot " << c.slot;
    EXPECT_EQ(g_config_slots[1].x2, 20);
    EXPECT_EQ(g_config_slots[2].x1, 0);  // an invalid slot stays empty
    // The stored name "aki" comes back upper-cased.
    EXPECT_EQ(g_def.voice_group_name[0], "AKI");
    EXPECT_EQ(g_def.option_group_value[0], 55086);

    img.rect(0x760, 3, 0, 0, 0);  // slot 231's x now set: 231 and 232 both valid
    img.decode();
    EXPECT_EQ(g_config_slots[231].kind, 1);
    EXPECT_EQ(g_config_slots[232].kind, 1);
    EXPECT_EQ(g_config_slots[232].x1, 7);
}

// Both fields come from the same 16-bit word. The effects flag takes only the low byte: 0x0100
// gives 0 and 0x00FF gives 255. Slot 275 is valid only when the signed word is positive, so 0x0100
// is valid and -256 is not.
TEST_F(GameDefinitionTest, ByteAt5B8IsReadTwice) {
    struct Case {
        int x;
        int effects_share;
        int slot_kind;
    } cases[] = {{0x0001, 1, 1}, {0x0100, 0, 1}, {0x00FF, 255, 1}, {-256, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        Image img;
        img.i16(0x5B8, c.x);
        img.decode();
        EXPECT_EQ(g_def.effects_share_se_volume, c.effects_share) << c.x;
        EXPECT_EQ(g_config_slots[275].kind, c.slot_kind) << c.x;
    }
}

// At 800x600 a byte of 90 at 0x22A yields a baseline of 540, which is 90 percent of the height.
TEST_F(GameDefinitionTest, SpritePositionsAndBaseline) {
    Image img;
    img.u8(0x208, 1);     // 800x600
    img.u8(0x22A, 90);
    img.decode();
    EXPECT_EQ(g_def.sprite_baseline, 540);
    const std::array<int32_t, 15> at800 = {400, 250, 550, 150, 400, 650, 150, 300,
                                           500, 650, 100, 250, 400, 550, 700};
    // With no table stored, the positions spread around the centre (400 here) with spacings that
    // depend on the width. At 800 the groups are ±150, then ±250, then 150 apart; at 1280 the
    // offsets grow, as the next checks show.
    EXPECT_EQ(g_def.sprite_position_x, at800);

    img.u8(0x208, 3);     // 1280 wide: the other spacings
    img.decode();
    EXPECT_EQ(g_def.sprite_position_x[1], 640 - 200);
    EXPECT_EQ(g_def.sprite_position_x[9], 640 + 450);
    EXPECT_EQ(g_def.sprite_position_x[14], 640 + 500);

    // Mode 1 reads the table as percentages: 50 of 1280 is 640 and 75 is 960. An entry left at
    // zero gives 0, not a default.
    img.u8(0x2C0, 1);     // percent of the width
    img.i16(0x2C2, 50);
    img.i16(0x2C2 + 2 * 14, 75);
    img.decode();
    EXPECT_EQ(g_def.sprite_position_x[0], 640);
    EXPECT_EQ(g_def.sprite_position_x[14], 960);
    EXPECT_EQ(g_def.sprite_position_x[1], 0);

    // Mode 2 takes the same entries as pixels.
    img.u8(0x2C0, 2);     // pixels
    img.decode();
    EXPECT_EQ(g_def.sprite_position_x[0], 50);
}

// Shows how reset_game_state fills S registers from the decoded definition.
TEST_F(GameDefinitionTest, ResetGameStateFillsRegisters) {
    Image img;
    img.u8(0x208, 1);
    // Stored colours gain an opaque alpha byte, so 0x123456 becomes 0xFF123456.
    img.u32(0x720, 0x123456);
    img.u32(0x724, 0xAABBCC);
    for (int i = 0; i < 12; ++i) img.i16(0x210 + 2 * i, 100 + i);  // normal geometry
    img.i16(0x254, -7);
    img.i16(0x256, 9);
    img.i16(0x4C0, 53000 + 500);        // option group 0: S500
    img.i16(0x4C0 + 34, 40000 + 9);     // option group 1: F9
    img.decode();
    g_def.names_changed = 1;
    // Option group i appears to read G[86+i]. Group 0 copies G86 = 2 into S500, and group 1 uses
    // G87 = 1 to set F9.
    g_vars.G[86] = 2;
    g_vars.G[87] = 1;
    g_vars.G[88] = 7;                   // group 2 names no variable: V0 stays
    g_vars.S[60] = 99;
    g_vars.S[45] = 99;

    reset_game_state();
    auto& S = g_vars.S;
    EXPECT_EQ(static_cast<uint32_t>(S[30]), 0xFF123456u);
    EXPECT_EQ(static_cast<uint32_t>(S[31]), 0xFFAABBCCu);
    EXPECT_EQ(S[37], static_cast<int32_t>(0xFF000000u));
    EXPECT_EQ(S[60], 0);
    // S70 and S84 match sprite_position_x[0] and [14] at 800 wide, which are 400 and 700.
    EXPECT_EQ(S[70], 400);
    EXPECT_EQ(S[84], 700);
    // x, y, text origin, text area, columns and rows, cell and pitch, name plate.
    const int expected[12] = {106, 107, 110, 111, 108, 109, 102, 103, 100, 101, -7, 9};
    // The twelve words from 0x210 are reordered. For example, S184 gets word 6 (106) and S192 gets
    // word 0 (100).
    for (int i = 0; i < 12; ++i) EXPECT_EQ(S[184 + i], expected[i]) << "S" << 184 + i;
    for (int i = 170; i <= 174; ++i) EXPECT_EQ(S[i], 255);
    EXPECT_EQ(S[6], 1);
    EXPECT_EQ(S[7], 1);
    EXPECT_EQ(S[45], 0);
    EXPECT_EQ(S[500], 2);
    EXPECT_EQ(g_vars.F[1], 0x02);  // F9: bit 1 of byte 1
    EXPECT_EQ(g_vars.V[0], 0);
}

}  // namespace
}  // namespace vela
