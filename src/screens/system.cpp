#include "screens/system.h"

namespace vela {

SystemState g_system;

void reset_system_state() { g_system = SystemState{}; }
bool system_menu_press(int) { return false; }
void system_menu_release(int) {}
void system_menu_hover() {}
void close_system_menu() { g_system.system_menu_kind = 0; }
void confirm_panel_click(int) {}
void confirm_panel_hover() {}
void side_menu_click(int) {}
void side_menu_hover() {}
void ask_confirmation(PanelKind) {}
void read_system_definition() {}
int change_screen_mode(int mode) {
    g_system.screen_mode = mode == 0 ? 0 : g_system.screen_mode;
    return mode == 0 ? 0 : 1;
}

void open_name_entry(const std::string&, int) {}

void draw_confirm_panel() {}
void draw_system_menu() {}

}  // namespace vela
