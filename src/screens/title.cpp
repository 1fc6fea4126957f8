// TITLEMODE and the game state.
#include "screens/title.h"

#include "core/gamemain.h"
#include "present/graph.h"
#include "present/text.h"
#include "present/win.h"
#include "screens/save.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

TitleState g_title;

// Returns title_mode to 0.
void reset_title_state() { g_title = TitleState{}; }

namespace {

// Skip mode off, with its pending request and S8, and the message window kept hidden no more.
void leave_skip_and_window() {
    g_text.skip_mode = false;
    g_text.skip_pending = false;
    S(8) = 0;
    S(14) = 0;
}

void stop_title_sounds() {
    stop_all_loop_se();
    release_wait_effect();
}

}  // namespace

// Each resetting case calls reset_game_variables first and sets S(1) and S(0) after it, so the
// values written here are the ones that stand.
void set_title_mode(int mode) {
    switch (mode) {
        case 0:
            reset_game_variables();
            S(1) = 1;
            S(0) = 0;
            leave_skip_and_window();
            g_title.title_mode = mode;
            update_window_menu_state(0);
            break;
        case 1:
            reset_game_variables();
            check_saves_exist();
            set_normal_window_style();
            S(1) = 0;
            leave_skip_and_window();
            S(0) = 1;
            stop_title_sounds();
            set_overlay("OFF", -1);
            g_title.title_mode = mode;
            update_window_menu_state(0);
            break;
        // Case 2 only sets registers: no reset, no sound change and no window menu update.
        case 2:
            S(1) = 0;
            leave_skip_and_window();
            S(0) = 1;
            break;
        case 3:
            reset_game_variables();
            S(1) = 0;
            leave_skip_and_window();
            // S(0) at 3 is the level at which the system menus also disable configuration, on top
            // of save and load.
            S(0) = 3;
            play_music(0);
            stop_title_sounds();
            set_overlay("OFF", -1);
            g_title.title_mode = mode;
            update_window_menu_state(0);
            break;
        default: break;
    }
    // Recorded for every argument, including values that no case handles.
    g_title.title_mode = mode;
}

}  // namespace vela
