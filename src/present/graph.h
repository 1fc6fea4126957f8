// Pictures by name and the background layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela {

void reset_transient_pictures();
void clear_background();
void redraw_background_layer();
void reload_background_by_name();
// Shows a background by name with a transition effect.
void show_background(const std::string& sjis_name, int effect);
// Loads the sprite-set ("_sprset") or background-set ("_bgset") definitions; false when the
// definition script is missing.
bool load_set_definitions(const std::string& script_name);

// ---- Layer model operations that the script commands call ----------------------------------
// Effects are the effect byte of the command (-1: no transition).
bool sprites_shown();
// SPR: names of the arranged slots 0, 1, ... ("" clears a slot, "-" keeps its name).
void set_sprites(const std::vector<std::string>& names, int effect);
void clear_sprites(int effect);
// BRING: the speed of the zoom steps (0 fast, 1 normal, 2 slow) and the zoom of an arranged slot.
void set_bring_speed(int speed);
void set_arranged_sprite_zoom(int slot, int zoom);
// SET_SPR tables 0-2 (table 3, the reset, is reset_sprite_position_registers).
void set_sprite_layout(int table, const std::vector<int32_t>& values);
void set_overlay(const std::string& name, int effect);
void set_object(int slot, const std::string& name, int x, int y, int number);
void delete_object(int slot);
void place_free_sprite(int slot, const std::string& name, int x, int y);
void remove_free_sprite(int slot);
void reposition_sprite(int slot, int x, int y, int z);
void set_free_sprite_alpha(int slot, int alpha);
void set_free_sprite_zoom(int slot, int zoom);
void rebuild_textures();
// TITLE: the cached pictures are checked against the current colour filter.
void revalidate_image_cache();

}  // namespace vela
