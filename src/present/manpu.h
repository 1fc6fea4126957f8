// Manga-symbol objects: one symbol slot per arranged sprite slot (0-4). The symbols' definitions,
// step programs and drawing are not built yet; what the unit keeps is each slot's symbol name (the
// definition asked for) and its saved name, which a save stores and a load sets up again.
#pragma once

#include <array>
#include <string>

namespace vela {

struct ManpuState {
    int symbol_hold = 0;   // 1 until the animation ends, 2 until it ends or a left click
    std::array<std::string, 5> name{};         // the symbol of each slot, "" none
    std::array<std::string, 5> saved_name{};   // the name a save keeps as the slot's previous one
    // A load's names, set up again by restore_arranged_symbols (first the saved name when it
    // differs, then the name).
    std::array<std::string, 5> restore_name{}, restore_saved_name{};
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
