// Message text: typing state, skip and auto modes. The typing itself grows here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela {

struct TextState {
    bool text_typing = false;    // the page is still being typed out
    bool skip_mode = false;
    bool skip_pending = false;
    int auto_mode = 0;           // 0 off, else the auto speed
    int auto_countdown = 0;
    int click_latch = 0;         // 1 armed; a click sets it to 2
};

extern TextState g_text;
void reset_text_state();

// Shows the rest of the page at once.
void show_all_text();
// Ends the page: hands it to the backlog and clears the message window.
void finish_page();
// A click reached the text.
void note_text_click();
// Start-up: the text lists of the current page, the glyph drawing surface, and the glyph cache
// (read from "_FONTSET.VLA" or built anew).
void create_page_text_lists();
void create_glyph_surface();
void prepare_glyph_cache();

// ---- Text operations that the interpreter calls --------------------------------------------
// The text conversion of message and name texts (player names and the like); Shift-JIS.
std::string convert_text(const std::string& sjis_text);
// Starts typing a message text in the colour (0xAARRGGBB).
void show_message_text(const std::string& sjis_text, uint32_t colour);
// The speaker's name image; "" hides it.
void show_speaker_name(const std::string& sjis_name, uint32_t colour);
// Characters typed since the last wait, and the auto-advance countdown armed from a count.
int typed_character_count();
void reset_typed_character_count();
void arm_auto_advance(int characters);

// Ends the page: releases its glyphs, hands it to the backlog, resets the page state.
void clear_page();
// Lays a page out again with every glyph fully shown (after a load, a configuration change).
void relayout_message(const std::vector<std::string>& sjis_lines, uint32_t colour);
// All fade counters to 0 (a click while typing).
void finish_typing();

// ---- Drawing, called by the composition with the blend alpha set ---------------------------
void draw_message_text(int alpha);
// Whether a speaker name is shown, and its text drawn at (x, y) of the back buffer.
bool speaker_name_shown();
void draw_speaker_name(int x, int y, int alpha);

}  // namespace vela
