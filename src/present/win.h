// The message window and its interface parts.
#pragma once

namespace vela {

void refresh_message_window();
void set_normal_window_style();
// Fades the hidden message window back in over ms milliseconds.
void fade_window_in(int ms);
bool message_window_hidden();
void hide_message_window();
// The window's buttons (quick buttons, side menu) look at a press / release / move.
bool window_buttons_press(int buttons);
void window_buttons_release(int buttons);
void window_hover();
void reload_window_parts();
// The window's backlog action (opens the backlog screen).
void open_backlog_action();

}  // namespace vela
