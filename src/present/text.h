// Message text: typing state, skip and auto modes. The typing itself grows here.
#pragma once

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

}  // namespace vela
