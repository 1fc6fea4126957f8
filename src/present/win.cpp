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

bool window_animating() { return false; }
int name_plate_hold() { return 0; }
void set_name_plate_hold(int) {}
void refresh_skip_indicator() {}
void clear_message() {}
void open_window(int) {}
void close_window(int) {}
void set_window_style(int) {}
void set_custom_window(const std::string&) {}
void set_face(const std::string&, int) {}
int window_text_shift() { return 0; }
void restore_face() {}
void draw_window_base(int) {}
void draw_window_face(int) {}
void draw_window_face_frame(int) {}
void draw_window_overlay_part(int) {}
void draw_name_plate(int, int, int) {}
void draw_window_buttons() {}
void draw_click_wait() {}

}  // namespace vela
