// System menus, the confirmation panel, the system definition and the screen modes.
#pragma once

#include <string>

namespace vela {

enum class PanelKind { Quit, ReturnToTitle, EndReplay };

struct SystemState {
    bool confirm_panel_open = false;
    int system_menu_kind = 0;      // 0 none, 1 pointer menu, 2 top bar, 3 side panel menu
    bool side_menu = false;        // the system definition asks for the side menu
    int screen_mode = 0;           // 0 window, 1 full screen, 2 maximized window
    int display_offset_x = 0, display_offset_y = 0;
};
extern SystemState g_system;
void reset_system_state();

// The system menu looks at a press (pointer menu, top bar); true when it takes it.
bool system_menu_press(int buttons);
void system_menu_release(int buttons);
void system_menu_hover();
void close_system_menu();
void confirm_panel_click(int buttons);
void confirm_panel_hover();
void side_menu_click(int buttons);
void side_menu_hover();
void ask_confirmation(PanelKind kind);

// Switches between window (0), full screen (1) and maximized window (2). 0 when switched.
int change_screen_mode(int mode);
// Reads the system definition script and its texts.
void read_system_definition();

// SETNAME: the name-entry panel for player name n with its prompt text.
void open_name_entry(const std::string& text, int name);

// Drawing, called by the composition after the screens: the confirmation panel (while open)
// and the open system menu.
void draw_confirm_panel();
void draw_system_menu();

}  // namespace vela
