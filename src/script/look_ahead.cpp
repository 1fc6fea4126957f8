// The script's look-ahead (see look_ahead.h).
#include "script/look_ahead.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "core/gamemain.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "resources/file.h"
#include "resources/picture_ahead.h"
#include "script/command_table.h"
#include "script/script.h"
#include "script/script_internal.h"
#include "script/script_vars.h"
#include "script/select.h"

namespace vela {

LookAheadState g_look_ahead;

void reset_look_ahead_state() { g_look_ahead = LookAheadState{}; }

namespace {

struct Collector {
    std::vector<std::string> names;
    std::vector<int> music;   // pieces the records start (MUSIC), at most kLookAheadMusic

    std::vector<std::string> finish(std::vector<int>* music_out) {
        if (music_out != nullptr) *music_out = std::move(music);
        return std::move(names);
    }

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

namespace {

// What the walk knows of the V variables: values that constant assignments on the way gave, and
// whether a record it cannot follow may have changed any of them.
struct Assumptions {
    std::vector<std::pair<uint32_t, int32_t>> values;
    bool opaque = false;

    // The value of a V variable as the record reached will see it; false when unknown.
    bool value(uint32_t address, int32_t* out) const {
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            if (it->first == address) {
                *out = it->second;
                return true;
            }
        if (opaque) return false;
        *out = g_vars.V[address];
        return true;
    }
};

// "V = constant" or "V <comparison> constant" and nothing else, the variable a V variable.
bool simple_expression(const uint8_t* p, size_t size, uint32_t* address, uint8_t* op, int32_t* value) {
    using namespace expr;
    if (size < 5 || p[0] > kVarMax) return false;
    *address = static_cast<uint32_t>(p[0]) << 8 | p[1];
    *op = p[2];
    if (*address >= kAddrB || *op < kEq || *op > kLe) return false;
    size_t at = 4;
    switch (p[3]) {
        case kConst8: *value = p[4]; at = 5; break;
        case kConst16:
            if (size < 7) return false;
            *value = static_cast<int16_t>(p[4] | p[5] << 8);
            at = 6;
            break;
        case kConst32:
            if (size < 9) return false;
            *value = static_cast<int32_t>(static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8 |
                                          static_cast<uint32_t>(p[6]) << 16 | static_cast<uint32_t>(p[7]) << 24);
            at = 8;
            break;
        default: return false;
    }
    return at < size && p[at] == kEnd;
}

bool compare(uint8_t op, int32_t left, int32_t right) {
    using namespace expr;
    switch (op) {
        case kEq: return left == right;
        case kNe: return left != right;
        case kGt: return left > right;
        case kGe: return left >= right;
        case kLt: return left < right;
        default: return left <= right;
    }
}

// One walk from pc, adding to c. close: the close record of the choice block whose item body the
// walk starts in (0 when it starts outside one); an item's end leads there.
void walk(const ScriptSlot& start, uint32_t pc, uint32_t close, Collector& c) {
    using interp::pool_text;
    interp::Record r;
    DecodedOperands op;
    Assumptions known;
    // Jumps and calls to another script are followed into a copy of it read here (at most two).
    std::array<ScriptSlot, 2> other;
    size_t entered = 0;
    const ScriptSlot* slot = &start;
    bool governed = false;   // the record is the one an IF or LOOP decides on, whose truth is unknown
    for (int n = 0; n < kLookAheadRecords && !c.full(); n++) {
        if (!interp::read_record(*slot, pc, &r)) return;
        pc = r.end;
        const uint8_t type = r.length > 0 ? r.content[0] : 0;
        const bool conditional = governed;
        governed = false;
        const uint8_t* payload = r.length > 0 ? r.content + 1 : r.content;
        const size_t payload_size = r.length > 0 ? r.length - 1u : 0;
        if (type == 6) {   // an assignment
            uint32_t address = 0;
            uint8_t cmp = 0;
            int32_t value = 0;
            if (simple_expression(payload, payload_size, &address, &cmp, &value) && cmp == expr::kEq)
                known.values.emplace_back(address, static_cast<int16_t>(value));
            else
                known.opaque = true;
            continue;
        }
        if (type == 10) {   // the end of an item's body: on at the block's close
            if (close == 0 || slot != &start) return;
            pc = close;
            continue;
        }
        if (type < kFirstOpcode) continue;   // texts, blocks, speakers
        // Where a jump may or may not happen, the records after it may not run.
        if (conditional && (type == 26 || type == 27 || type == 28)) return;
        const CommandInfo* info = command_info(type);
        if (info == nullptr) continue;
        decode_operands(*info, payload, payload_size, &op);
        if (!op.complete) continue;   // the interpreter passes a damaged record over
        switch (type) {
            case 25:   // MUSIC
                if (op[0] > 0 && static_cast<int>(c.music.size()) < kLookAheadMusic &&
                    std::find(c.music.begin(), c.music.end(), op[0]) == c.music.end())
                    c.music.push_back(op[0]);
                break;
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
            case 29: {   // IF: decided here when it compares a V variable the walk knows
                uint32_t address = 0;
                uint8_t cmp = 0;
                int32_t value = 0, now = 0;
                const size_t at = static_cast<size_t>(op[0]);
                const bool decided = at < payload_size &&
                                     simple_expression(payload + at, payload_size - at, &address, &cmp, &value) &&
                                     known.value(address, &now);
                if (!decided) {
                    governed = true;
                    break;
                }
                if (compare(cmp, now, value)) break;
                // False: the next record, or the block it opens, is passed over.
                interp::Record next;
                if (!interp::read_record(*slot, pc, &next)) return;
                pc = next.end;
                if (next.length >= 4 && next.content[0] == 8)
                    pc = static_cast<uint32_t>(next.content[2] | next.content[3] << 8);
                break;
            }
            case 41:   // LOOP
                governed = true;
                break;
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
                if (!label_offset(*slot, pool_text(*slot, op[0]), &pc)) return;
                break;
            case 26:   // JMP, CHAIN
            case 27: {   // CALL
                const std::string target = pool_text(*slot, type == 26 ? op[1] : op[0]);
                if (entered == other.size() || !enter_target(target, &other[entered], &pc)) return;
                slot = &other[entered++];
                break;
            }
            case 34:   // CLICKMAP: its pictures, then the player chooses
                c.add_click_map(pool_text(*slot, op[0]));
                return;
            case 57:   // WATCH, OBJ, FLAGSET, FLAGSET2: variables change in ways not followed
            case 73:
            case 111:
            case 112:
                known.opaque = true;
                break;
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
            case 67:   // BREAK
            case 107:  // EXIT_KAISO
            case 108:  // CALL2
                return;
            default: break;
        }
    }
}

}  // namespace

std::vector<std::string> pictures_ahead(const ScriptSlot& slot, uint32_t pc, std::vector<int>* music) {
    Collector c;
    walk(slot, pc, 0, c);
    return c.finish(music);
}

std::vector<std::string> pictures_after_choice(const ScriptSlot& slot, const std::vector<uint32_t>& bodies,
                                               uint32_t close, std::vector<int>* music) {
    Collector c;
    for (uint32_t body : bodies) walk(slot, body, close, c);
    return c.finish(music);
}

namespace {

// The walk, when the script moved since the last one (or the store was emptied): what is wanted
// now, the held pictures no longer wanted released, and the reads of the rest asked for. false
// when the last walk still holds.
bool walk_if_moved() {
    const int slot_index = S(852) != 0 ? 1 : 0;
    const ScriptSlot& slot = g_slots[static_cast<size_t>(slot_index)];
    LookAheadState& a = g_look_ahead;
    const bool choice = g_modes.game_mode == MODE_CHOICE;
    if (a.walked && a.slot == slot_index && a.script == slot.name && a.pc == slot.pc &&
        a.generation == g_picture_ahead.generation && a.choice == choice)
        return false;
    std::vector<int> music;
    a.walked = true;
    a.slot = slot_index;
    a.script = slot.name;
    a.pc = slot.pc;
    a.generation = g_picture_ahead.generation;
    a.choice = choice;
    if (choice) {
        // A shown choice: the bodies of its items, in item order.
        const size_t depth = static_cast<size_t>(
            std::clamp(g_script.block_depth, 0, static_cast<int>(kBlockDepthSlots) - 1));
        const ShownChoices& shown = g_script.shown[depth];
        std::vector<uint32_t> bodies;
        for (int i = 0; i < shown.count && i < static_cast<int>(kChoiceItemSlots); i++)
            bodies.push_back(shown.body[static_cast<size_t>(i)]);
        a.wanted = pictures_after_choice(slot, bodies, g_script.select_end[depth], &music);
    } else {
        a.wanted = pictures_ahead(slot, slot.pc, &music);
    }
    // Pictures decoded for records the script went past or away from are not needed now.
    keep_pictures_ahead(a.wanted);
    // The system reads what is wanted into its cache meanwhile, so that neither the decodes
    // of the next frames nor the start of a piece of music wait for the disk (the first read
    // of an archive's entry after start-up, or after other programs pushed it out).
    // The decodes wait a few frames for those reads.
    for (const std::string& key : a.wanted) {
        if (picture_known_ahead(key) || picture_cached(key)) continue;
        prefetch_entry(ArchiveKind::Pictures, key, kPrefetchPictureBytes);
        a.settle = kPrefetchSettleFrames;
    }
    char piece[16];
    for (int n : music) {
        std::snprintf(piece, sizeof piece, "M%02d", n);
        prefetch_entry(ArchiveKind::Music, piece, kPrefetchMusicBytes);
    }
    return true;
}

// Decodes the next wanted picture that is neither held nor in the picture cache; false when
// there is none or no room.
bool decode_next_wanted() {
    if (!picture_ahead_room()) return false;
    for (const std::string& key : g_look_ahead.wanted) {
        if (picture_known_ahead(key) || picture_cached(key)) continue;
        decode_picture_ahead(key);
        return true;
    }
    return false;
}

}  // namespace

void look_ahead_frame() {
    if (!g_picture_ahead.enabled) return;
    if (walk_if_moved()) return;   // the walk is this frame's work
    LookAheadState& a = g_look_ahead;
    if (a.settle > 0) {
        a.settle--;
        return;
    }
    decode_next_wanted();
}

void look_ahead_at_start() {
    if (!g_picture_ahead.enabled) return;
    walk_if_moved();
    g_look_ahead.settle = 0;
    while (decode_next_wanted()) {
    }
}

}  // namespace vela
