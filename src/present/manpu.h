// Manga-symbol objects.
#pragma once

#include <string>

namespace vela {

struct ManpuState {
    int symbol_hold = 0;   // 1 until the animation ends, 2 until it ends or a left click
};
extern ManpuState g_manpu;
void reset_manpu_state();

void manpu_update();
void manpu_reset();

// Starts, replaces or removes ("") the symbol of a slot.
void set_symbol(const std::string& name, int slot, bool fast_forward);
// After a load: the symbols of the five arranged slots from their saved names.
void restore_arranged_symbols();
// Draws the symbols behind the sprites (in_front false) or in front of them.
void draw_manga_symbols(bool in_front);

}  // namespace vela
