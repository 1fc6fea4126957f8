#include "present/graph.h"

namespace vela {

void reset_transient_pictures() {}
void clear_background() {}
void redraw_background_layer() {}
void reload_background_by_name() {}
void show_background(const std::string&, int) {}

}  // namespace vela
