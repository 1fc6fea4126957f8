#include "present/text.h"

namespace vela {

TextState g_text;

void reset_text_state() { g_text = TextState{}; }

void show_all_text() { g_text.text_typing = false; }

void finish_page() { g_text.text_typing = false; }

void note_text_click() {}

}  // namespace vela
