// Composition of one frame into the back buffer.
#pragma once

#include <string>

namespace vela {

void compose_frame();
// Creates the screen buffers and the background layer.
void create_screen_buffers();
// Rebuilds the screen images after the kit restored its graphics device.
void rebuild_screen_images();
// Releases the pictures of the screen effects and the panic overlay.
void release_effect_pictures();

// ---- Transitions and layer animations that the script commands start ------------------------
void start_transition(int effect);
void start_rule_transition(int duration_ms, const std::string& rule_image);
void set_rule_image(const std::string& name);
void build_pattern_mask(int pattern);
void start_shake(int kind, int amplitude, int duration, int steps);
// mode 0 in, 1 out, 2 move.
void move_sprite(int mode, int slot, int duration_ms, int dx, int dy);
void move_object(int mode, int slot, int duration_ms, int x, int y, int extra);
void zoom_background(int zoom, int duration_ms, int centre_x, int centre_y);
void scroll_image(const std::string& name, int direction, int speed);
// BG_ANIM: the sequence named by its base name ("" stops); flag 0 when the name began with "!".
void start_sequence_background(const std::string& name, int flag);

}  // namespace vela
