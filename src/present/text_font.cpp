// The font atlas (being built).
#include "present/text_font.h"

namespace vela {

FontAtlas g_font;

void reset_font_atlas() {
    g_font = FontAtlas{};
    g_font.hiragana_texture.fill(-1);
}

int atlas_cell_index(uint32_t) { return -1; }
const uint8_t* atlas_cell(uint32_t) { return nullptr; }
void load_font_atlas() {}
void build_font_atlas() {}
void make_shared_hiragana() {}
int shared_hiragana_texture(uint32_t) { return -1; }
int make_glyph_picture(uint32_t, int) { return -1; }
void stamp_glyph(uint32_t, uint32_t, int, int, int) {}
void stamp_text(const std::string&, int, int, int, int, uint32_t) {}
void stamp_text_centred(const std::string&, int, int, int, uint32_t) {}
void stamp_text_sized(const std::string&, int, int, int, uint32_t, int, int) {}

}  // namespace vela
