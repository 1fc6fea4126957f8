#include "present/manpu.h"

namespace vela {

ManpuState g_manpu;

void reset_manpu_state() { g_manpu = ManpuState{}; }
void manpu_update() {}
void manpu_reset() { g_manpu.symbol_hold = 0; }

// Until the definitions are read, a symbol is its own saved state (no definition continues
// another).
void set_symbol(const std::string& name, int slot, bool) {
    if (slot < 0 || slot >= 5) return;
    const size_t i = static_cast<size_t>(slot);
    if (name.empty()) {
        if (!g_manpu.name[i].empty()) g_manpu.symbol_hold = 0;
        g_manpu.name[i].clear();
        g_manpu.saved_name[i].clear();
        return;
    }
    if (name == g_manpu.name[i]) return;
    g_manpu.name[i] = name;
    g_manpu.saved_name[i] = name;
}

void restore_arranged_symbols() {
    for (size_t i = 0; i < 5; ++i) {
        const std::string name = g_manpu.restore_name[i], saved = g_manpu.restore_saved_name[i];
        g_manpu.restore_name[i].clear();
        g_manpu.restore_saved_name[i].clear();
        if (name.empty()) continue;
        if (!saved.empty() && saved != name) set_symbol(saved, static_cast<int>(i), true);
        set_symbol(name, static_cast<int>(i), true);
    }
}
void draw_manga_symbols(bool) {}

}  // namespace vela
