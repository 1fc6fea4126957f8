#include "present/manpu.h"

namespace vela {

ManpuState g_manpu;

void reset_manpu_state() { g_manpu = ManpuState{}; }
void manpu_update() {}
void manpu_reset() { g_manpu.symbol_hold = 0; }

void set_symbol(const std::string&, int, bool) {}
void restore_arranged_symbols() {}
void draw_manga_symbols(bool) {}

}  // namespace vela
