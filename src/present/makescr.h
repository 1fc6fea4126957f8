// Composition of one frame into the back buffer.
#pragma once

namespace vela {

void compose_frame();
// Rebuilds the screen images after the kit restored its graphics device.
void rebuild_screen_images();
// Releases the pictures of the screen effects and the panic overlay.
void release_effect_pictures();

}  // namespace vela
