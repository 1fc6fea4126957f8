#include "present/makescr.h"

#include "platform/kit.h"

namespace vela {

void compose_frame() {
    kit::set_blend(kit::Blend::None, 255);
    kit::clear_screen(0);
}

void rebuild_screen_images() {}
void create_screen_buffers() {}

void release_effect_pictures() {}

void start_transition(int) {}
void start_rule_transition(int, const std::string&) {}
void set_rule_image(const std::string&) {}
void build_pattern_mask(int) {}
void start_shake(int, int, int, int) {}
void move_sprite(int, int, int, int, int) {}
void move_object(int, int, int, int, int, int) {}
void zoom_background(int, int, int, int) {}
void scroll_image(const std::string&, int, int) {}
void start_sequence_background(const std::string&, int) {}

}  // namespace vela
