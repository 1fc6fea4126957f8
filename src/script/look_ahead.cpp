// The script's look-ahead (see look_ahead.h).
#include "script/look_ahead.h"

#include <algorithm>
#include <array>

#include "present/graph.h"
#include "present/graph_cache.h"
#include "resources/file.h"
#include "resources/picture_ahead.h"
#include "script/command_table.h"
#include "script/script_internal.h"
#include "script/script_vars.h"
#include "script/select.h"

namespace vela {

LookAheadState g_look_ahead;

void reset_look_ahead_state() { g_look_ahead = LookAheadState{}; }

namespace {

struct Collector {
    std::vector<std::string> names;

    bool full() const { return static_cast<int>(names.size()) >= kLookAheadNames; }
    void add(const std::string& name) {
        const std::string key = upper_name(name);
        if (key.empty() || key == "OFF" || full()) return;
        if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
    }
    // A picture or a set of pictures, as the command names it (a character's body exchanged as
    // S700-S799 ask).
    void add_picture(const std::string& name, bool background) {
        const std::string upper = apply_body_substitution(name);
        if (upper.empty()) return;
        if (upper[0] != '#') {
            add(upper);
            return;
        }
        for (const std::string& picture : set_picture_names(upper, background)) add(picture);
    }
    void add_click_map(const std::string& map_name) {
        ScriptSlot definitions;
        if (!read_script_into("_MAP", &definitions)) return;
        const std::vector<std::string>& lines = definitions.strings;
        size_t first = 0, end = 0;
        if (!find_click_map(lines, map_name, &first, &end)) return;
        for (const std::string& picture : click_map_picture_names(lines, first, end)) add(picture);
    }
};

// The code offset of a label of a slot; false when it has none of that name.
bool label_offset(const ScriptSlot& slot, const std::string& label, uint32_t* pc) {
    if (label.empty()) {
        *pc = 0;
        return true;
    }
    const auto it = slot.label_index.find(upper_name(label));
    if (it == slot.label_index.end() || it->second >= slot.label_count) return false;
    *pc = slot.label_offsets[it->second];
    return true;
}

// "NAME" or "NAME:LABEL" of a jump or call read into *into; false when it cannot be followed.
bool enter_target(const std::string& target, ScriptSlot* into, uint32_t* pc) {
    const size_t colon = target.find(':');
    const std::string name = target.substr(0, colon);
    const std::string label = colon == std::string::npos ? std::string() : target.substr(colon + 1);
    return !name.empty() && read_script_into(name, into) && label_offset(*into, label, pc);
}

}  // namespace

std::vector<std::string> pictures_ahead(const ScriptSlot& start, uint32_t pc) {
    using interp::pool_text;
    Collector c;
    interp::Record r;
    DecodedOperands op;
    // Jumps and calls to another script are followed into a copy of it read here (at most two).
    std::array<ScriptSlot, 2> other;
    size_t entered = 0;
    const ScriptSlot* slot = &start;
    bool governed = false;   // the record is the one an IF or LOOP decides on
    for (int n = 0; n < kLookAheadRecords && !c.full(); n++) {
        if (!interp::read_record(*slot, pc, &r)) break;
        pc = r.end;
        const uint8_t type = r.length > 0 ? r.content[0] : 0;
        const bool conditional = governed;
        governed = type == 29 || type == 41;
        if (type < kFirstOpcode) continue;   // texts, blocks, assignments
        // Where a jump may or may not happen, the records after it may not run.
        if (conditional && (type == 26 || type == 27 || type == 28)) return c.names;
        const CommandInfo* info = command_info(type);
        if (info == nullptr) continue;
        decode_operands(*info, r.content + 1, r.length - 1u, &op);
        if (!op.complete) continue;   // the interpreter passes a damaged record over
        switch (type) {
            case 16:   // BG
            case 17:   // BGKEEP
                c.add_picture(pool_text(*slot, op[1]), true);
                break;
            case 18: {   // SPR
                const int32_t count = op[1];
                for (int32_t k = 0; k < count; k++) {
                    const std::string entry = pool_text(*slot, op[2 + static_cast<size_t>(k)]);
                    if (entry == "-") continue;
                    std::string image, symbol;
                    split_sprite_entry(entry, &image, &symbol);
                    c.add_picture(image, false);
                }
                break;
            }
            case 46:   // MASK: the rule picture of the next transitions
                c.add(pool_text(*slot, op[0]));
                break;
            case 86:   // MFADE: a transition through a rule picture
                c.add(pool_text(*slot, op[1]));
                break;
            case 71:   // FACE: a face picture or face set of the window
                c.add_picture(pool_text(*slot, op[1]), false);
                break;
            case 56:   // OVR
            case 59:   // OBJ_SET
            case 87: {   // CHAR
                const std::string upper = apply_body_substitution(pool_text(*slot, op[1]));
                if (!upper.empty() && upper[0] != '#') c.add(upper);
                break;
            }
            case 28:   // GO: a label of the same script
                if (!label_offset(*slot, pool_text(*slot, op[0]), &pc)) return c.names;
                break;
            case 26:   // JMP, CHAIN
            case 27: {   // CALL
                const std::string target = pool_text(*slot, type == 26 ? op[1] : op[0]);
                if (entered == other.size() || !enter_target(target, &other[entered], &pc))
                    return c.names;
                slot = &other[entered++];
                break;
            }
            case 34:   // CLICKMAP: its pictures, then the player chooses
                c.add_click_map(pool_text(*slot, op[0]));
                return c.names;
            case 31:   // RETURN
            case 33:   // SELECT
            case 40:   // GAMEINIT
            case 42:   // SWITCH
            case 44:   // TITLE
            case 49:   // GAMECLR
            case 50:   // EXITGAME
            case 51:   // LOAD
            case 52:   // CJMP
            case 55:   // VIEWER
            case 107:  // EXIT_KAISO
            case 108:  // CALL2
                return c.names;
            default: break;
        }
    }
    return c.names;
}

void look_ahead_frame() {
    if (!g_picture_ahead.enabled) return;
    const int slot_index = S(852) != 0 ? 1 : 0;
    const ScriptSlot& slot = g_slots[static_cast<size_t>(slot_index)];
    LookAheadState& a = g_look_ahead;
    if (!a.walked || a.slot != slot_index || a.script != slot.name || a.pc != slot.pc ||
        a.generation != g_picture_ahead.generation) {
        a.walked = true;
        a.slot = slot_index;
        a.script = slot.name;
        a.pc = slot.pc;
        a.generation = g_picture_ahead.generation;
        a.wanted = pictures_ahead(slot, slot.pc);
        // Pictures decoded for records the script went past or away from are not needed now.
        keep_pictures_ahead(a.wanted);
        return;   // the walk is this frame's work
    }
    if (!picture_ahead_room()) return;
    for (const std::string& key : a.wanted) {
        if (picture_known_ahead(key) || picture_cached(key)) continue;
        decode_picture_ahead(key);
        return;
    }
}

}  // namespace vela
