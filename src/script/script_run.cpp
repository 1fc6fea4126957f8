// The interpreter step: one record per call, the records that are not commands, the flow of
// control (jumps, calls, returns, conditionals, loops, choice blocks) and the read marks of text.
//
// Every read of a record stays inside the slot's code: a record is run only when its header and
// its whole content lie inside the code, and operands are decoded within the record's content.
// A program counter at a place where no whole record is left (the end byte of the stream, a
// damaged length) ends the script as its closing RETURN would.
#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/manpu.h"
#include "present/text.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/screens.h"
#include "script/command_table.h"
#include "script/script.h"
#include "script/script_internal.h"
#include "script/script_vars.h"
#include "script/select.h"

namespace vela {

namespace interp {


std::string pool_text(const ScriptSlot& slot, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= slot.strings.size()) return {};
    return slot.strings[static_cast<size_t>(index)];
}

bool read_record(const ScriptSlot& slot, uint32_t at, Record* r) {
    const size_t size = slot.code.size();
    if (at > size || size - at < 3) return false;
    const uint8_t* p = slot.code.data() + at;
    const uint8_t n = p[2];
    if (size - at - 3 < n) return false;
    r->start = at;
    r->end = at + 3 + n;
    r->line = static_cast<uint16_t>(p[0] | p[1] << 8);
    r->length = n;
    r->content = p + 3;
    return true;
}

void set_skip(bool on) {
    g_text.skip_mode = on;
    S(8) = on ? 1 : 0;
}

void clear_speaker_name() {
    g_script.speaker_name.clear();
    show_speaker_name("", static_cast<uint32_t>(S(30)));
}

}  // namespace interp

using namespace interp;

namespace {

// Messages of the interpreter (Shift-JIS at run time).
void report_utf8(const std::string& utf8) { report_error(kit::utf8_to_sjis(utf8)); }
void report_missing_script(const std::string& name) {
    report_error(kit::utf8_to_sjis("スクリプト(") + name + kit::utf8_to_sjis(")がない"));
}
void report_missing_label(const std::string& label) {
    report_error(kit::utf8_to_sjis("ラベル:") + label);
}

// The per-depth tables are indexed by the block depth; a depth outside them (after a block error
// or in a damaged script) uses the nearest entry.
size_t depth_slot(int depth) {
    if (depth < 0) return 0;
    if (static_cast<size_t>(depth) >= kBlockDepthSlots) return kBlockDepthSlots - 1;
    return static_cast<size_t>(depth);
}

int16_t payload_i16(const Step& st, size_t at, int16_t missing) {
    if (st.payload_size < at + 2) return missing;
    return static_cast<int16_t>(st.payload[at] | st.payload[at + 1] << 8);
}

// The script is held this frame.
bool script_held() {
    if (g_manpu.symbol_hold != 0) return true;
    if (g_modes.wait_state != WAIT_NONE && g_modes.game_mode != MODE_STAFF_ROLL) return true;
    if (presentation_holds_script()) return true;
    if (window_animating()) return true;
    return false;
}

bool find_label(const ScriptSlot& slot, const std::string& label, uint32_t* pc) {
    auto it = slot.label_index.find(upper_name(label));
    if (it == slot.label_index.end() || it->second >= slot.label_count) return false;
    *pc = slot.label_offsets[it->second];
    return true;
}

// "NAME:LABEL" at its first ':'.
void split_target(const std::string& text, std::string* name, std::string* label) {
    size_t colon = text.find(':');
    *name = text.substr(0, colon);
    *label = colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

// The start of a script's label, 0 without one; a missing label is reported and gives 0.
uint32_t label_start(const ScriptSlot& slot, const std::string& label) {
    if (label.empty()) return 0;
    uint32_t pc = 0;
    if (!find_label(slot, label, &pc)) {
        report_missing_label(label);
        return 0;
    }
    return pc;
}

void sync_call_depth() { S(800) = static_cast<int32_t>(g_script.call_stack.size()); }

bool enter_script_at(const std::string& text, bool push, uint32_t return_pc) {
    S(26) = 0;
    S(15) = 0;
    S(20) = 0;
    if (push) {
        if (g_script.call_stack.size() >= kCallStackLimit) {
            report_utf8("CALLのネストが10段を超えた: ");
            report_error(text);
            return false;
        }
        g_script.call_stack.push_back({g_slots[0].name, return_pc, g_script.block_depth});
    } else {
        g_script.block_depth = 0;
        g_script.call_stack.clear();
    }
    sync_call_depth();
    std::string name;
    std::string label;
    split_target(text, &name, &label);
    if (!load_script(name, 0)) {
        if (push) g_script.call_stack.pop_back();
        sync_call_depth();
        report_missing_script(name);
        return false;
    }
    g_script.loaded_script = name;
    g_slots[0].pc = label_start(g_slots[0], label);
    g_modes.wait_state = WAIT_NONE;
    return true;
}

// ---- Records that are not commands ----------------------------------------------------------

Outcome text_record(Step& st) {
    std::string text = convert_text(pool_text(*st.slot, payload_i16(st, 0, -1)));
    if (g_modes.game_mode == MODE_STAFF_ROLL) {
        add_roll_line(text);
        return Outcome::Yield;
    }
    g_script.message_text = text;
    st.slot->pc = st.cursor;
    S(802) = static_cast<int32_t>(st.cursor);
    const uint32_t colour = note_line_read(st.slot_index);
    if (g_text.skip_mode) g_script.skip_lines = 1;
    st.pc_done = true;
    show_message_text(text, colour);
    return Outcome::Common;
}

Outcome speaker_record(Step& st) {
    if (st.type == 12) {
        const uint8_t n = st.payload_size > 0 ? st.payload[0] : 0;
        g_script.speaker_name = n < g_vars.strings.size() ? g_vars.strings[n] : std::string();
    } else {
        g_script.speaker_name = convert_text(pool_text(*st.slot, payload_i16(st, 0, -1)));
    }
    const uint32_t colour = note_line_read(st.slot_index);
    show_speaker_name(g_script.speaker_name, colour);
    return Outcome::Common;
}

Outcome block_open(Step& st) {
    if (g_script.if_skip == 1) {
        g_script.if_skip = 2;
        if (st.payload_size >= 3) st.cursor = static_cast<uint16_t>(st.payload[1] | st.payload[2] << 8);
        return Outcome::Common;
    }
    g_script.block_depth++;
    return Outcome::Common;
}

Outcome block_close(Step& st) {
    if (g_script.block_depth < 1) {
        report_utf8("ブロックネストエラー。停止します。");
        g_modes.game_mode = MODE_STOPPED;
    }
    g_script.block_depth--;
    S(801) = g_script.block_depth;
    if (st.payload_size >= 3 && st.payload[0] == 2)
        st.cursor = static_cast<uint16_t>(st.payload[1] | st.payload[2] << 8);
    return Outcome::Common;
}

Outcome plain_record(Step& st) {
    switch (st.type) {
        case 1: return text_record(st);
        case 2:  // note
            g_script.skip_lines = 1;
            return Outcome::Common;
        case 3:  // blank line
            if (g_modes.game_mode == MODE_STAFF_ROLL) {
                add_roll_line("");
                return Outcome::Yield;
            }
            return Outcome::Common;
        case 4:  // page wait
            if (g_def.text_wait_mode != 0) arm_auto_advance(typed_character_count());
            reset_typed_character_count();
            g_modes.wait_state = WAIT_PAGE;
            return Outcome::Yield;
        case 5:  // keep wait
            g_modes.wait_state = WAIT_CLICK;
            arm_auto_advance(20);
            reset_typed_character_count();
            return Outcome::Yield;
        case 6: {
            size_t pos = 0;
            evaluate_expression(st.payload, st.payload_size, &pos, ExprMode::Statement);
            return Outcome::Common;
        }
        case 8: return block_open(st);
        case 9: return block_close(st);
        case 10:  // the body of the item before ends here
            st.cursor = g_script.select_end[depth_slot(g_script.block_depth)];
            return Outcome::Common;
        case 12:
        case 13: return speaker_record(st);
        default: return Outcome::Common;  // end, label, bad line and types without a meaning
    }
}

// ---- Flow commands --------------------------------------------------------------------------

// The end of a scene replay takes the script back to where the viewer started it, so the step
// leaves the program counter to it.
void end_scene_replay(Step& st) {
    st.slot->pc = st.cursor;
    st.pc_done = true;
    end_replay_step();
}

Outcome do_return(Step& st) {
    if (S(852) != 0) {
        g_script.call2_name.clear();
        S(852) = 0;
        return Outcome::GoOn;
    }
    if (g_script.call_stack.size() == 1 && S(1) == 2) {
        end_scene_replay(st);
        return Outcome::Yield;
    }
    g_script.thumbnail_name.clear();
    if (g_script.call_stack.empty()) {
        report_utf8("ネストエラーでリターンできない");
        g_modes.game_mode = MODE_STOPPED;
        return Outcome::Common;
    }
    const CallFrame frame = g_script.call_stack.back();
    g_script.call_stack.pop_back();
    g_script.block_depth = frame.block_depth;
    sync_call_depth();
    if (!load_script(frame.script, 0)) {
        g_modes.game_mode = MODE_STOPPED;
        return Outcome::Common;
    }
    g_script.loaded_script = frame.script;
    g_slots[0].pc = frame.return_pc;
    if (st.slot_index == 0) st.cursor = frame.return_pc;
    return Outcome::Yield;
}

Outcome jump(Step& st, const DecodedOperands& op) {
    const bool chain = op[0] == 1;
    const std::string target = pool_text(*st.slot, op[1]);
    if (!chain) rebuild_textures();
    if (S(1) == 2) {
        end_scene_replay(st);
        return Outcome::Yield;
    }
    if (enter_script_at(target, false, 0)) {
        reset_sprite_position_registers();
        if (st.slot_index == 0) st.cursor = g_slots[0].pc;
    }
    return Outcome::Common;
}

Outcome call(Step& st, const DecodedOperands& op) {
    const std::string target = pool_text(*st.slot, op[0]);
    // From a CALL2 sub-script the main script goes on where it stood.
    const uint32_t return_pc = st.slot_index == 0 ? st.end : g_slots[0].pc;
    if (enter_script_at(target, true, return_pc)) {
        reset_sprite_position_registers();
        if (st.slot_index == 0) st.cursor = g_slots[0].pc;
    }
    return Outcome::Common;
}

Outcome go(Step& st, const DecodedOperands& op) {
    const std::string label = pool_text(*st.slot, op[0]);
    uint32_t pc = 0;
    if (!find_label(*st.slot, label, &pc)) {
        report_missing_label(label);
        return Outcome::Common;
    }
    st.cursor = pc;
    g_script.block_depth = g_script.call_stack.empty() ? 0 : g_script.call_stack.back().block_depth;
    return Outcome::Common;
}

Outcome call2(Step& st, const DecodedOperands& op) {
    const std::string text = pool_text(*st.slot, op[0]);
    g_script.call2_name = text;
    std::string name;
    std::string label;
    split_target(text, &name, &label);
    if (!load_script(name, 1)) {
        report_missing_script(name);
        g_script.call2_name.clear();
        return Outcome::GoOn;
    }
    g_slots[1].pc = label_start(g_slots[1], label);
    S(852) = 1;
    if (st.slot_index == 1) st.cursor = g_slots[1].pc;
    return Outcome::GoOn;
}

Outcome condition(Step& st, const DecodedOperands& op) {
    size_t pos = static_cast<size_t>(op[0]);
    const bool ok = evaluate_expression(st.payload, st.payload_size, &pos, ExprMode::Condition);
    g_script.if_skip = ok ? 0 : 1;
    return Outcome::Common;
}

// One item of a choice head, read from its choice-item record.
struct ChoiceItem {
    bool readable = false;   // a whole choice-item record
    uint32_t after = 0;      // the record after it
    std::string text;
    bool shown = false;
    bool evaluated_true = false;
    uint32_t body = 0;
};

ChoiceItem read_choice_item(const ScriptSlot& slot, uint32_t at) {
    ChoiceItem item;
    Record r;
    if (!read_record(slot, at, &r) || r.length < 4 || r.content[0] != 10) return item;
    item.readable = true;
    item.after = r.end;
    const uint8_t* payload = r.content + 1;
    const size_t size = r.length - 1u;
    const int16_t index = static_cast<int16_t>(payload[0] | payload[1] << 8);
    item.text = index == -1 ? std::string() : pool_text(slot, index);
    const uint32_t payload_at = r.start + 4;
    if (payload[2] == expr::kEnd) {
        item.shown = true;
        item.body = payload_at + 3;
        return item;
    }
    size_t pos = 2;
    if (evaluate_expression(payload, size, &pos, ExprMode::Condition)) {
        item.shown = true;
        item.evaluated_true = true;
        item.body = payload_at + static_cast<uint32_t>(pos);
    }
    return item;
}

bool is_cancel(const std::string& text) { return upper_name(text) == "CANCEL"; }

// A choice head that cannot be followed: the script goes on after it, and the first item record
// that the block reaches leads to its close record.
Outcome refuse_choice(const std::string& utf8_message, uint32_t close) {
    report_utf8(utf8_message);
    g_script.select_end[depth_slot(g_script.block_depth + 1)] = close;
    return Outcome::Common;
}

// SELECT 33, CLICKMAP 34, SWITCH 42, CJMP 52.
Outcome choice_head(Step& st, const DecodedOperands& op) {
    const uint8_t code = st.type;
    const size_t base = code == 42 ? 0 : 1;
    const int32_t count = op[base];
    const uint32_t close = static_cast<uint32_t>(op[base + 1 + static_cast<size_t>(count)]);

    if (name_plate_hold() == 2) {
        set_name_plate_hold(0);
        clear_speaker_name();
    }
    g_script.cancel_target = 0;
    if (count > static_cast<int32_t>(kChoiceItemSlots))
        return refuse_choice("選択肢が30を超えた", close);

    int32_t preselect = 0;
    std::string map_name;
    if (code == 33 || code == 52) {
        const uint32_t var = static_cast<uint32_t>(op[0]);
        if (var != kNoVariable) {
            preselect = read_variable_in_expression(var);
            if (code == 52) preselect += 1;
        }
    } else if (code == 34) {
        map_name = pool_text(*st.slot, op[0]);
    }

    ShownChoices shown;
    g_script.item_shown.fill(0);
    int remembered = -1;
    std::array<uint32_t, kChoiceItemSlots> after{};
    std::array<bool, kChoiceItemSlots> readable{};
    for (int32_t k = 0; k < count; k++) {
        const size_t ks = static_cast<size_t>(k);
        ChoiceItem item = read_choice_item(*st.slot, static_cast<uint32_t>(op[base + 1 + ks]));
        readable[ks] = item.readable;
        after[ks] = item.after;
        if (!item.shown) continue;
        g_script.item_shown[ks] = 1;
        if (item.evaluated_true && remembered < 0) remembered = k;
        if (is_cancel(item.text)) {
            g_script.item_shown[ks] = 0;
            g_script.cancel_target = item.body;
            continue;
        }
        shown.text[static_cast<size_t>(shown.count)] = item.text;
        shown.body[static_cast<size_t>(shown.count)] = item.body;
        shown.count++;
    }

    const bool follow_preselect = (code == 33 || code == 52) && preselect != 0;
    if (follow_preselect &&
        (preselect < 1 || preselect > count || !readable[static_cast<size_t>(preselect - 1)]))
        return refuse_choice("選択肢の番号が範囲外", close);

    g_script.block_depth++;
    S(801) = g_script.block_depth;
    const size_t d = depth_slot(g_script.block_depth);
    g_script.select_end[d] = close;
    g_script.shown[d] = shown;

    if (code == 42) {
        st.cursor = remembered >= 0 ? after[static_cast<size_t>(remembered)] : close;
        return Outcome::GoOn;
    }
    if (follow_preselect) {
        st.cursor = after[static_cast<size_t>(preselect - 1)];
        return Outcome::GoOn;
    }
    st.slot->pc = st.cursor;
    st.pc_done = true;
    g_script.skip_lines = 0;
    g_script.stop_request = true;
    if (code == 33) open_choice();
    else if (code == 34) open_click_map(map_name);
    return Outcome::Yield;
}

Outcome command_record(Step& st) {
    const CommandInfo* info = command_info(st.type);
    if (info == nullptr) return Outcome::Common;
    DecodedOperands op;
    decode_operands(*info, st.payload, st.payload_size, &op);
    if (!op.complete) return Outcome::Common;  // a damaged record is passed over
    switch (st.type) {
        case 26: return jump(st, op);
        case 27: return call(st, op);
        case 28: return go(st, op);
        case 29:
        case 41: return condition(st, op);
        case 30:
            g_script.if_skip = g_script.if_skip == 2 ? 0 : 1;
            return Outcome::Common;
        case 31: return do_return(st);
        case 32:
            // Skipping stops here; the skip button's request stays for the next read text.
            set_skip(false);
            return Outcome::Yield;
        case 33:
        case 34:
        case 42:
        case 52: return choice_head(st, op);
        case 67:
            st.cursor = g_script.select_end[depth_slot(g_script.block_depth)];
            return Outcome::Common;
        case 72:
            g_script.skip_lines = 0;
            g_script.stop_request = true;
            return Outcome::Yield;
        case 83:
            g_modes.wait_state = WAIT_CLICK;
            arm_auto_advance(20);
            return Outcome::Yield;
        case 84:
            st.slot->pc = st.cursor;
            st.pc_done = true;
            clear_message();
            return Outcome::Yield;
        case 108: return call2(st, op);
        default:
            st.slot->pc = st.cursor;
            st.pc_done = true;
            return run_command(st, op);
    }
}

uint8_t finish(Step& st, Outcome outcome) {
    if (!st.pc_done) st.slot->pc = st.cursor;
    switch (outcome) {
        case Outcome::Common:
            clear_just_loaded_mark();
            return S(10) != 0 ? 1 : 0;
        case Outcome::Yield: return 1;
        case Outcome::GoOn: return 0;
    }
    return 1;
}

}  // namespace

bool presentation_holds_script() {
    // With S12 = 0 any busy value holds the script; with S12 = 1 the values 1 and 2 (a movie, a
    // timed picture, a transition or a shake) but not 3 (sprites changed during an effect); with
    // S12 = 2 or more nothing does.
    const int32_t busy = g_script.movie_playing;
    const int32_t rule = S(12);
    if (rule <= 0) return busy != 0;
    if (rule == 1) return busy > 0 && busy < 3;
    return false;
}

bool enter_script(const std::string& sjis_text, bool push) {
    return enter_script_at(sjis_text, push, g_slots[0].pc);
}

uint8_t run_script_step() {
    // A stopped interpreter runs nothing more in this frame either.
    if (g_modes.game_mode == MODE_STOPPED) return 1;
    const int slot_index = S(852) != 0 ? 1 : 0;
    if (script_held()) return 1;

    ScriptSlot& slot = g_slots[static_cast<size_t>(slot_index)];
    // Nothing loaded (every compiled script holds at least its end byte): the script idles.
    if (slot.code.empty()) return 1;
    g_script.records_run++;
    Step st;
    st.slot_index = slot_index;
    st.slot = &slot;
    Record r;
    if (!read_record(slot, slot.pc, &r)) {
        // No whole record left: the script ends as its closing RETURN would end it.
        st.start = st.end = st.cursor = slot.pc;
        st.type = 31;
        return finish(st, do_return(st));
    }
    S(802) = static_cast<int32_t>(r.start);
    slot.line = r.line;
    st.start = r.start;
    st.end = st.cursor = r.end;
    // A record without content (a background command without its name) is passed over.
    st.type = r.length > 0 ? r.content[0] : 0;
    st.payload = r.length > 0 ? r.content + 1 : r.content;
    st.payload_size = r.length > 0 ? r.length - 1u : 0;

    if (g_script.if_skip == 1 && st.type != 8) {
        g_script.if_skip = 0;
        slot.pc = r.end;
        return 0;
    }
    if (g_record_trace != nullptr) g_record_trace(slot, r.start, r.line, st.type);
    const Outcome outcome = st.type >= kFirstOpcode ? command_record(st) : plain_record(st);
    return finish(st, outcome);
}

uint32_t note_line_read(int slot) {
    const ScriptSlot& s = g_slots[static_cast<size_t>(slot >= 0 && slot < 4 ? slot : 0)];
    const int64_t base = g_file.current_read_flag_base;
    const int64_t index = static_cast<int64_t>(s.line) + base;
    uint32_t colour = static_cast<uint32_t>(S(30));
    const bool read_colour = G(54) != 0;
    if (g_text.skip_mode && g_input.ctrl_down) {
        S(809) = 0;
        if (line_read_flag(index)) return static_cast<uint32_t>(read_colour ? S(31) : S(30));
        set_line_read_flag(index, true);
        return colour;
    }
    if (base < 0) {
        S(809) = 1;
        return colour;
    }
    if (line_read_flag(index)) {
        if (read_colour) colour = static_cast<uint32_t>(S(31));
        S(809) = 1;
        if (G(65) == 1) set_skip(g_text.skip_pending);
    } else {
        S(809) = 0;
        if (G(65) == 0 || G(65) == 1) set_skip(false);
    }
    if (S(809) != g_script.last_read_state) refresh_skip_indicator();
    g_script.last_read_state = S(809);
    set_line_read_flag(index, true);
    return colour;
}

int record_line_at(const ScriptSlot& slot, uint32_t at) {
    interp::Record r;
    return interp::read_record(slot, at, &r) ? r.line : -1;
}

uint32_t resume_offset(const ScriptSlot& slot, uint32_t at, int line) {
    interp::Record r;
    uint32_t pos = 0;
    uint32_t found = UINT32_MAX;
    while (interp::read_record(slot, pos, &r)) {
        if (pos == at && r.line == line) return at;
        if (found == UINT32_MAX && r.line >= line) found = pos;
        pos = r.end;
    }
    return found != UINT32_MAX ? found : pos;
}

}  // namespace vela
