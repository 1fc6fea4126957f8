#include "present/makescr.h"

#include "platform/kit.h"

namespace vela {

void compose_frame() {
    kit::set_blend(kit::Blend::None, 255);
    kit::clear_screen(0);
}

void rebuild_screen_images() {}

void release_effect_pictures() {}

}  // namespace vela
