// The title and the game state: the switch between being at the title and being in a game
// (TITLEMODE with the registers S0, S1, S8 and S14), the new-game reset that goes with it, and
// the title mode that the confirmation panel and the window menu read.
#pragma once

namespace vela {

struct TitleState {
    int title_mode = 0;   // the last TITLEMODE argument
};
extern TitleState g_title;
void reset_title_state();

// TITLEMODE n: 0 start of play, 1 the title, 2 a title-like state without a reset, 3 a reset
// with saving and loading locked; any other value is only recorded.
void set_title_mode(int mode);

}  // namespace vela
