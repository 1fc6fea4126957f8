// Entry points of the overlay screens and the modes that own the screen. Each screen keeps its
// own state in its unit; these are the handlers that the frame step and the input routing call.
#pragma once

#include <string>
#include <vector>

#include "screens/choice_tree.h"
#include "screens/save.h"
#include "screens/staff_roll.h"
#include "screens/title.h"

namespace vela {

// Backlog and scrollback.
void backlog_frame();
void backlog_click(int buttons);
void backlog_release(int buttons);
void backlog_hover();
void backlog_wheel(int wheel);
void backlog_close();
void scrollback_click(int buttons);
void scrollback_wheel(int wheel);
void scrollback_close();
void open_backlog();
void open_scrollback();

// Configuration screen.
void config_frame();
void config_click(int buttons);
void config_release(int buttons);
void config_hover();
void config_close();
void open_config();

// Save and load screen (quick save and load, the common data: save.h).
void save_load_frame();
void save_load_click(int buttons);
void save_load_hover();
void save_load_close();
void open_save_screen();
void open_load_screen();
// The open overlay screen makes its pictures again (after a texture rebuild).
void reopen_overlay_screen();
// Reads the gallery and replay lists of the viewer.
void load_viewer_data();

// Viewer and galleries.
void viewer_frame();
void viewer_click(int buttons);
void viewer_release(int buttons);
void viewer_hover();
void viewer_wheel(int wheel);
void end_viewer();
void end_replay_step();

// Battle mini-game (not specified further).
void battle_frame();
void battle_click(int buttons);
void battle_wheel(int wheel);
void end_battle();

// ---- Operations that the script commands call ----------------------------------------------
// Viewer: a picture shown, its position in the gallery list (-1 when absent), FULLOPEN, VIEWER.
void mark_cg_seen(const std::string& name);
int cg_name_index(const std::string& name);
void open_all_views();
void open_viewer(int view);
// MAP: the battle mini-game.
void start_battle(const std::string& name);

// ---- Drawing of the screens and modes, called by the composition ---------------------------
void draw_backlog();
void draw_config_screen();
void draw_save_load_screen();
void draw_viewer();
void draw_battle();

}  // namespace vela
