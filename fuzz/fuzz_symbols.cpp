// libFuzzer target: the manga-symbol definition reader and step program on any bytes. The first
// byte picks skip mode (the ":$" sections) and a sprite slot; the rest are the definition lines,
// split at line feeds, upper-cased as the compiler keeps them. Every symbol the lines define is
// started in turn (some with a fast-forward) and run for a bounded number of frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devtools/debug.h"
#include "present/graph.h"
#include "present/manpu.h"
#include "present/text.h"
#include "script/script_vars.h"
#include "script/sub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 20000) return 0;
    vela::reset_manpu_state();
    vela::reset_debug_state();   // the reports made so far (missing pictures) stay few
    vela::reset_script_variables();
    vela::g_text.skip_mode = (data[0] & 1) != 0;
    vela::g_manpu.fast_forward = true;   // no sounds
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(vela::sjis_upper(line));
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    lines.push_back(vela::sjis_upper(line));
    vela::g_manpu.definition_override = lines;
    const std::vector<std::string> names = vela::symbol_definition_names(lines);
    int slot = (data[0] >> 1) % vela::kSymbolSlots;
    for (size_t n = 0; n < names.size() && n < 8; ++n) {
        vela::set_symbol(names[n], slot, (data[0] & 0x40) != 0 && n % 2 == 1);
        for (int f = 0; f < 120; ++f) {
            vela::update_symbols();
            const vela::SymbolSlot& s = vela::g_manpu.slots[static_cast<size_t>(slot)];
            if (s.pc < 0 || static_cast<size_t>(s.pc) > s.program.size()) std::abort();
            if (s.alpha < 0 || s.alpha > 255 || s.rotation < 0 || s.rotation > 255) std::abort();
            (void)vela::symbol_quad_corners(64, 32, s.magnification, s.rotation, s.turn_y, s.turn_x,
                                            s.distance, s.x, s.y);
        }
        slot = (slot + 1) % vela::kSymbolSlots;
    }
    vela::remove_symbol(-1);
    vela::g_text.skip_mode = false;
    vela::g_manpu.fast_forward = false;
    return 0;
}
