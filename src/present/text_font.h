// The font atlas: every character of the message font rendered once into cells of a luminance
// and an alpha plane, kept on disk as "_FONTSET.VLA"; the shared hiragana textures, glyphs of
// other sizes rendered on demand, the speaker's name image, and the stamping of text into
// pictures for the other units. Codes are Shift-JIS character codes (one byte below 0x100, else
// lead << 8 | trail).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kAtlasCells = 9264;
constexpr int kSharedHiraganaFirst = 0x829F;
constexpr int kSharedHiraganaLast = 0x82F1;
constexpr int kSharedHiraganaCount = kSharedHiraganaLast - kSharedHiraganaFirst + 1;   // 83
constexpr const char* kFontsetFile = "_FONTSET.VLA";
constexpr size_t kFontsetHeaderSize = 128;

struct FontAtlas {
    int size = 0;                      // the font size s in pixels (with FONT_ADJ)
    int cw = 0;                        // cell width s + 12
    int ch = 0;                        // cell height s + 22
    std::string face;                  // Shift-JIS face name the cells were rendered with
    std::vector<uint8_t> cells;        // kAtlasCells x (luminance plane, alpha plane)
    bool ready = false;
    std::array<int, kSharedHiraganaCount> hiragana_texture{};   // -1 none
    // The speaker's name image and its texture (name-plate size), and whether a name is shown.
    int name_image = -1;
    int name_texture = -1;
    bool name_shown = false;
    std::string name_text;
    // Built or loaded at the last start (tests and the start-up log).
    bool built = false;
};

extern FontAtlas g_font;
// Forgets every handle (no kit calls: it runs after the kit was shut down).
void reset_font_atlas();

// The cell of a code: c - 32 for single-byte codes 32-223; the double-byte numbering for valid
// double-byte codes; -1 for anything else.
int atlas_cell_index(uint32_t code);
// The two planes of a code's cell (luminance, then alpha, cw x ch each); nullptr when the code has
// no cell or the atlas is not ready.
const uint8_t* atlas_cell(uint32_t code);

// Start-up: the font size and face from the settings and the game definition, then the atlas from
// "_FONTSET.VLA" when it matches, else built (and written). Then the shared hiragana.
void load_font_atlas();
// Renders every cell (both cores), writes "_FONTSET.VLA" and stores the font settings.
void build_font_atlas();
// The 83 textures of the hiragana 0x829F-0x82F1 from the atlas (again after a texture rebuild).
void make_shared_hiragana();
// The shared texture of a hiragana code, -1 for other codes.
int shared_hiragana_texture(uint32_t code);

// A glyph as a new 32-bit picture (B = G = R = luminance, A = alpha): size 0 is the atlas cell
// (cw x ch); another size is rendered on demand into (size + 12) x (size + 20) with two spread
// passes. -1 for a code without a glyph. The caller owns the picture.
int make_glyph_picture(uint32_t code, int size);

// ---- Stamping into pictures --------------------------------------------------------------------
// colour_mask: 0xRRGGBB ANDed with the luminance copied into B, G and R.
void stamp_glyph(uint32_t code, uint32_t colour_mask, int x, int y, int image);
void stamp_text(const std::string& sjis, int x, int y, int image, int pitch,
                uint32_t colour_mask = 0xFFFFFF);
void stamp_text_centred(const std::string& sjis, int y, int pitch, int image, uint32_t colour_mask);
void stamp_text_sized(const std::string& sjis, int x, int y, int image, uint32_t colour_mask,
                      int size, int pitch);

// ---- The speaker's name ------------------------------------------------------------------------
// Declared in text.h: show_speaker_name, speaker_name_shown, draw_speaker_name.

}  // namespace vela
