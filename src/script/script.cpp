/*
 * Holds the interpreter's shared state, loads compiled scripts into the four slots, and runs the
 * voice-timed action queue. load_and_start_script clears the call stack, block depth, pending
 * skip, CALL2 name and S800, S801 and S852 before loading into slot 0. queue_sync_action keeps
 * g_script.sync sorted by time. fire_sync_events walks it from sync_next against the time since
 * sync_time_base_ms. Each entry fires at most once until clear_sync_queue empties the queue.
 */
#include "script/script.h"

#include <algorithm>

#include "core/gamemain.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/manpu.h"
#include "present/win.h"
#include "resources/file.h"
#include "script/script_movie.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

ScriptState g_script;
RecordTrace g_record_trace = nullptr;

void reset_script_state() {
    g_script = ScriptState{};
    reset_movie_command_state();
}

bool load_script(const std::string& name, int slot) {
    // Slots outside 0-3 are refused before anything is read.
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
        // Each calling script is followed by an arrow, so callers A then B and a new script C log
        // as "A→B→C".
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

void fire_sync_events() {
    ScriptState& q = g_script;
    // Entries are sorted by time, so the loop stops at the first one not yet due; sync_next is
    // advanced before the action runs, so each entry fires once.
    const int32_t elapsed = kit::millis() - q.sync_time_base_ms;
    while (q.sync_next < q.sync_count && q.sync[static_cast<size_t>(q.sync_next)].time <= elapsed) {
        const SyncAction a = q.sync[static_cast<size_t>(q.sync_next)];
        q.sync_next++;
        switch (a.kind) {
            case 1: {
                if (a.number1 < 0 || a.number1 >= kArrangedSlots) break;
                g_graph.sprites[static_cast<size_t>(a.number1)].name = a.name;
                // The list covers every slot up to the one just named, e.g. sprite_count 2 and
                // slot 4 give five "-" entries; a negative sprite_count counts as 0. The effect is
                // number2, or 1 when number2 is 0.
                const int count = std::max(std::max(g_graph.sprite_count, 0), a.number1 + 1);
                set_sprites(std::vector<std::string>(static_cast<size_t>(count), "-"),
                            a.number2 != 0 ? a.number2 : 1);
                break;
            }
            case 2: set_background(a.name, a.number1); break;
            case 3: play_free_sound(a.name); break;
            case 4: set_symbol(a.name, a.number1, false); break;
            case 5: set_face(a.name, 1); break;
            default: break;
        }
    }
}

void queue_sync_action(int time_ms, int kind, const std::string& name, int number1, int number2) {
    ScriptState& q = g_script;
    if (q.sync_count >= kSyncQueueLimit) return;
    // The new action goes before the first entry whose time is not smaller, so times 100, 200, 200
    // and a new 200 give index 1.
    int at = 0;
    while (at < q.sync_count && q.sync[static_cast<size_t>(at)].time < time_ms) ++at;
    // An action earlier than one already fired is due now: it goes first among those still to
    // fire (the fired ones are not fired again).
    at = std::max(at, q.sync_next);
    // The count is below kSyncQueueLimit here, so shifting into index sync_count stays inside the
    // array.
    for (int k = q.sync_count; k > at; --k) q.sync[static_cast<size_t>(k)] = q.sync[static_cast<size_t>(k - 1)];
    q.sync[static_cast<size_t>(at)] = SyncAction{time_ms, kind, name, number1, number2};
    q.sync_count++;
}

void clear_sync_queue() {
    g_script.sync.fill(SyncAction{});
    g_script.sync_count = 0;
    g_script.sync_next = 0;
}


}  // namespace vela
