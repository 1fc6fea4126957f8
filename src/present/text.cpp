#include "present/text.h"

namespace vela {

TextState g_text;

void reset_text_state() { g_text = TextState{}; }

void show_all_text() { g_text.text_typing = false; }

void finish_page() { g_text.text_typing = false; }

void note_text_click() {}
void create_page_text_lists() {}
void create_glyph_surface() {}
void prepare_glyph_cache() {}

std::string convert_text(const std::string& sjis_text) { return sjis_text; }
void show_message_text(const std::string&, uint32_t) {}
void show_speaker_name(const std::string&, uint32_t) {}
int typed_character_count() { return 0; }
void reset_typed_character_count() {}
void arm_auto_advance(int) {}

void clear_page() {}
void relayout_message(const std::vector<std::string>&, uint32_t) {}
void finish_typing() {}
void draw_message_text(int) {}
bool speaker_name_shown() { return false; }
void draw_speaker_name(int, int, int) {}

}  // namespace vela
