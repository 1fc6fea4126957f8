#include "script/script.h"

#include "core/gamemain.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "resources/file.h"
#include "script/script_slots.h"
#include "script/script_vars.h"

namespace vela {

ScriptState g_script;

void reset_script_state() { g_script = ScriptState{}; }

bool load_script(const std::string& name, int slot) {
    if (slot < 0 || slot > 3) return false;
    if (load_compiled_script(name, slot) != 0) {
        report_error(kit::utf8_to_sjis("スクリプト") + name + kit::utf8_to_sjis("がない"));
        return false;
    }
    ScriptSlot& s = g_slots[static_cast<size_t>(slot)];
    s.name = upper_name(name);
    s.pc = 0;
    s.line = 0;
    if (slot == 0) {
        // A new script in the main slot (the title, a load, a dropped file) revives a stopped
        // interpreter.
        if (g_modes.game_mode == MODE_STOPPED) g_modes.game_mode = MODE_SCRIPT;
        std::string line;
        const std::string arrow = kit::utf8_to_sjis("→");
        for (const CallFrame& frame : g_script.call_stack) line += frame.script + arrow;
        debug_log(4, line + name);
    }
    return true;
}

bool load_and_start_script(const std::string& sjis_name) {
    // A fresh start: no calls, no open blocks, no pending skip, no CALL2 sub-script.
    g_script.loaded_script = sjis_name;
    g_script.call_stack.clear();
    g_script.if_skip = 0;
    g_script.block_depth = 0;
    g_script.call2_name.clear();
    g_vars.S[800] = 0;
    g_vars.S[801] = 0;
    g_vars.S[852] = 0;
    return load_script(sjis_name, 0);
}

void fire_sync_events() {}
void queue_sync_action(int, int, const std::string&, int, int) {}
void clear_sync_queue() {}
void start_anim(const std::string&) {}

void stop_picture_sequence() {
    g_script.sequence_fps = 0;
    g_script.movie_playing = 0;
}

void stop_movie() {
    g_script.movie_running = false;
    g_script.movie_playing = 0;
}

void remove_timed_picture() { g_script.movie_playing = 0; }


}  // namespace vela
