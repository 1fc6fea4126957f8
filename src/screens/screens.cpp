/*
 * Gives the viewer, gallery and battle entry points bodies that do nothing: every handler returns
 * at once, and cg_name_index answers -1 for any name, which callers read as a name absent from the
 * gallery list.
 */
#include "screens/screens.h"

#include "core/gamemain.h"

namespace vela {


void load_viewer_data() {}

void viewer_frame() {}
void viewer_click(int) {}
void viewer_release(int) {}
void viewer_hover() {}
void viewer_wheel(int) {}
void end_viewer() {}
void end_replay_step() {}

void battle_frame() {}
void battle_click(int) {}
void battle_wheel(int) {}
void end_battle() {}

void mark_cg_seen(const std::string&) {}
void reopen_overlay_screen() {}
int cg_name_index(const std::string&) { return -1; }
void open_all_views() {}
void open_viewer(int) {}
void start_battle(const std::string&) {}

void draw_viewer() {}
void draw_battle() {}

}  // namespace vela
