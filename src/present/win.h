// The message window and its interface parts.
#pragma once

#include <string>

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

// ---- Message window operations that the interpreter calls ----------------------------------
// The window's open or close animation runs.
bool window_animating();
// Name-plate hold state (0 none; 1 and 2 keep the speaker name over a choice).
int name_plate_hold();
void set_name_plate_hold(int state);
// Refreshes the skip indicator after the read state of the text changed.
void refresh_skip_indicator();
// CLS: clears the message.
void clear_message();
void open_window(int duration_ms);
void close_window(int duration_ms);
void set_window_style(int style);
// CHG_TW: the window picture; the geometry is in S182-S189, S194, S195.
void set_custom_window(const std::string& picture);
void set_face(const std::string& name, int effect);
// The x shift of every glyph while a face that shifts the text is shown (0 otherwise).
int window_text_shift();
// After a load or a texture rebuild: the window face again from its stored name.
void restore_face();

// ---- Drawing, called by the composition in its fixed order with the blend alpha set --------
// The window base (style 0 and 2) at the window position.
void draw_window_base(int alpha);
// The face and its part, when a face is shown.
void draw_window_face(int alpha);
// The window's face frame picture.
void draw_window_face_frame(int alpha);
// The window overlay picture over the text area.
void draw_window_overlay_part(int alpha);
// The name plate at (x, y) of the back buffer.
void draw_name_plate(int x, int y, int alpha);
// The quick buttons and the window's other parts.
void draw_window_buttons();
// The click-wait mark.
void draw_click_wait();

}  // namespace vela
