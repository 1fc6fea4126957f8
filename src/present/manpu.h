// Manga-symbol objects.
#pragma once

namespace vela {

struct ManpuState {
    int symbol_hold = 0;   // 1 until the animation ends, 2 until it ends or a left click
};
extern ManpuState g_manpu;
void reset_manpu_state();

void manpu_update();
void manpu_reset();

}  // namespace vela
