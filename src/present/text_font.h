// The font atlas: every character of the message font rendered once into cells of a luminance
// and an alpha plane, kept on disk as "_FONTSET.VLA"; the shared hiragana textures, glyphs of
// other sizes rendered on demand, the speaker's name image, and the stamping of text into
// pictures for the other units. Codes are Shift-JIS character codes (one byte below 0x100, else
// lead << 8 | trail).
//
// A cell is cw x ch luminance bytes followed by cw x ch alpha bytes. Its luminance is the grey
// glyph (the face's 65 levels g as g x 4, 255 for 64); its alpha is the luminance widened by four
// passes of the spread filter, so a glyph drawn with B = G = R = luminance and A = alpha shows
// light strokes inside a soft dark border, coloured by the draw brightness.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kAtlasCells = 9264;
constexpr int kSharedHiraganaFirst = 0x829F;
constexpr int kSharedHiraganaLast = 0x82F1;
constexpr int kSharedHiraganaCount = kSharedHiraganaLast - kSharedHiraganaFirst + 1;   // 83
constexpr const char* kFontsetFile = "_FONTSET.VLA";
// "_FONTSET.VLA": byte 0 cw, byte 1 ch, bytes 2-121 the face name (Shift-JIS, NUL-padded),
// bytes 122-127 unused, then the kAtlasCells cells in index order.
constexpr size_t kFontsetHeaderSize = 128;
constexpr size_t kFontsetNameSize = 120;
// The largest font size whose cells the file can describe (ch = s + 22 in one byte).
constexpr int kMaxAtlasFontSize = 255 - 22;
// Sized glyphs (make_glyph_picture, stamp_text_sized) are rendered up to this size.
constexpr int kMaxSizedGlyph = 500;
// The code that becomes a heart when the definition asks for one (◆).
constexpr uint32_t kHeartCode = 0x819F;

struct FontAtlas {
    int size = 0;                      // the font size s in pixels (with FONT_ADJ)
    int cw = 0;                        // cell width s + 12
    int ch = 0;                        // cell height s + 22
    std::string face;                  // Shift-JIS face name the cells were rendered with
    // The atlas as "_FONTSET.VLA" holds it: the header, then kAtlasCells x (luminance plane,
    // alpha plane). Loading reads the file straight into it; building writes it out as it is.
    std::vector<uint8_t> data;
    bool ready = false;
    std::array<int, kSharedHiraganaCount> hiragana_texture{};   // -1 none
    // The speaker's name image and its texture (name-plate size), and whether a name is shown.
    int name_image = -1;
    int name_texture = -1;
    bool name_shown = false;
    std::string name_text;
    uint32_t name_colour = 0xFFFFFF;   // 0xRRGGBB, the draw brightness of the name
    // Built (true) or read from "_FONTSET.VLA" (false) at the last load (tests and the log).
    bool built = false;
    // Extra characters of the title: double-byte codes whose cells are their pictures of the same
    // name (the two bytes). Filled by the system definitions before the atlas is made.
    std::vector<uint32_t> extra_characters;
    // The face opened for sized glyphs, kept between calls (-1 none).
    int sized_font = -1;
    int sized_font_size = 0;
    std::string sized_font_face;
    // Work planes of sized glyphs, kept between calls.
    std::vector<uint8_t> sized_planes;
};

extern FontAtlas g_font;
// Forgets every picture and texture handle (no picture calls: it runs after the kit was shut
// down) and closes the sized glyphs' face.
void reset_font_atlas();

// The cell of a code: c - 32 for single-byte codes 32-223; the double-byte numbering for valid
// double-byte codes; -1 for anything else.
int atlas_cell_index(uint32_t code);
// The two planes of a code's cell (luminance, then alpha, cw x ch each); nullptr when the code has
// no cell or the atlas is not ready.
const uint8_t* atlas_cell(uint32_t code);

// One pass of the 3x3 spread filter from src into dst (both w x h): every inner pixel becomes
// f x (corners / 2 + edges + 2 x centre) >> 11, 255 from 0x80000 on. The outermost rows and
// columns of dst are left as they are.
void spread_filter(const uint8_t* src, uint8_t* dst, int w, int h, int f);

// Start-up: the font size and face from the settings and the game definition, then the atlas from
// "_FONTSET.VLA" when it matches (cell width, cell height and face name), else built (and
// written).
void load_font_atlas();
// Renders every cell (both cores), stores the font settings and writes "_FONTSET.VLA"; a failed
// write leaves no file behind.
void build_font_atlas();
// The 83 textures of the hiragana 0x829F-0x82F1 from the atlas (again after a texture rebuild).
void make_shared_hiragana();
// After the kit released every texture: the shared hiragana and the speaker's name made again,
// the page's glyph textures forgotten (they are made again from their pictures when drawn).
void remake_text_textures_after_release();
// The shared texture of a hiragana code, -1 for other codes.
int shared_hiragana_texture(uint32_t code);

// A glyph as a new 32-bit picture (B = G = R = luminance, A = alpha): size 0 is the atlas cell
// (cw x ch); another size is rendered on demand into (size + 12) x (size + 20) with two spread
// passes. -1 for a code without a cell, or when the atlas is not ready. The caller owns the
// picture.
int make_glyph_picture(uint32_t code, int size);

// ---- Stamping into pictures --------------------------------------------------------------------
// colour_mask: 0xRRGGBB ANDed with the luminance copied into B, G and R; the alpha is ORed into
// the top byte. The target area is expected to be clear. Glyphs are clipped to the picture.
void stamp_glyph(uint32_t code, uint32_t colour_mask, int x, int y, int image);
// Advances pitch / 2 per half-width column; stops before a character that would pass the
// picture's right edge. Codes below 32 are skipped.
void stamp_text(const std::string& sjis, int x, int y, int image, int pitch,
                uint32_t colour_mask = 0xFFFFFF);
// Centred in the picture; "[" to "]" tags are not drawn and take no room, and "[C" with any
// character and three hexadecimal digits R, G, B switches the colour to (R x 16, G x 16, B x 16)
// (255 for a digit that is not hexadecimal). A text wider than the picture draws nothing.
void stamp_text_centred(const std::string& sjis, int y, int pitch, int image, uint32_t colour_mask);
// As stamp_text with glyphs of size x 4/5 rendered on demand; full-width spaces only advance.
void stamp_text_sized(const std::string& sjis, int x, int y, int image, uint32_t colour_mask,
                      int size, int pitch);

// ---- The speaker's name ------------------------------------------------------------------------
// Declared in text.h: show_speaker_name, speaker_name_shown, draw_speaker_name.

}  // namespace vela
