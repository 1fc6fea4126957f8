#include "present/graph.h"

namespace vela {

GraphState g_graph;
void reset_graph_state() { g_graph = GraphState{}; }
int sprite_draw_slot(int, int, int n) { return n; }
int sprite_base_offset(int, int previous) { return previous; }
void restore_screen_from_save() {}
void update_shake() {}
void advance_background_zoom() {}
void advance_sequence_background() {}

void reset_transient_pictures() {}
void clear_background() {}
void redraw_background_layer() {}
void reload_background_by_name() {}
void set_background(const std::string&, int) {}
bool load_set_definitions(const std::string&) { return false; }

bool sprites_shown() { return false; }
void set_sprites(const std::vector<std::string>&, int) {}
void clear_sprites(int) {}
void set_bring_speed(int) {}
void set_arranged_sprite_zoom(int, int) {}
void set_sprite_layout(int, const std::vector<int32_t>&) {}
void set_overlay(const std::string&, int) {}
void set_object(int, const std::string&, int, int, int) {}
void delete_object(int) {}
void place_free_sprite(int, const std::string&, int, int) {}
void remove_free_sprite(int) {}
void reposition_sprite(int, int, int, int) {}
void set_free_sprite_alpha(int, int) {}
void set_free_sprite_zoom(int, int) {}
void rebuild_textures() {}
void revalidate_image_cache() {}

}  // namespace vela
