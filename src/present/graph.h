// Pictures by name and the background layer.
#pragma once

#include <string>

namespace vela {

void reset_transient_pictures();
void clear_background();
void redraw_background_layer();
void reload_background_by_name();
// Shows a background by name with a transition effect.
void show_background(const std::string& sjis_name, int effect);

}  // namespace vela
