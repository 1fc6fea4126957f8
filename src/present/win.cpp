#include "present/win.h"

namespace vela {

void refresh_message_window() {}
void set_normal_window_style() {}
void fade_window_in(int) {}
bool message_window_hidden() { return false; }
void hide_message_window() {}
bool window_buttons_press(int) { return false; }
void window_buttons_release(int) {}
void window_hover() {}
void reload_window_parts() {}
void open_backlog_action() {}

}  // namespace vela
