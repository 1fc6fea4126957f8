// The commands that change the scene, the sound, the screens and the variables: each takes its
// decoded operands to the operation of the unit that owns the effect, and ends the step as the
// command requires (runs on, yields, or the common end).
#include <string>
#include <vector>

#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "present/manpu.h"
#include "present/text.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/config.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_internal.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela::interp {

namespace {

// Skip mode is read from the text state; in skip mode several commands below leave out waits and
// sounds.
bool skip_mode() { return g_text.skip_mode; }

// BG, GRA (16) and BGKEEP (17).
Outcome background(Step& st, const DecodedOperands& op) {
    int effect = op[0];
    const std::string name = pool_text(*st.slot, op[1]);
    if (g_modes.game_mode == MODE_STAFF_ROLL) {
        set_roll_background(name);
        return Outcome::Yield;
    }
    set_name_plate_hold(0);
    clear_speaker_name();
    // With G(62) set and S(3) zero, any nonzero effect becomes effect 4.
    if (G(62) != 0 && effect != 0 && S(3) == 0) effect = 4;
    // Only BG/GRA (16) clears the shown sprites; BGKEEP (17) keeps them.
    if (st.type == 16 && sprites_shown()) clear_sprites(-1);
    set_background(name, effect);
    // With effect 0 the step takes the common end; with any other effect, stop_request ends this
    // frame's run loop and the step yields.
    if (effect == 0) return Outcome::Common;
    g_script.stop_request = true;
    return Outcome::Yield;
}

Outcome sprites(Step& st, const DecodedOperands& op) {
    set_name_plate_hold(0);
    clear_speaker_name();
    const int effect = op[0];
    const int32_t count = op[1];
    std::vector<std::string> names;
    // Operand 1 is the count, and operands 2 to count + 1 are the pool offsets of the sprite
    // names.
    for (int32_t k = 0; k < count; k++) names.push_back(pool_text(*st.slot, op[2 + static_cast<size_t>(k)]));
    set_sprites(names, effect);
    return Outcome::Common;
}

Outcome voice(Step& st, const DecodedOperands& op) {
    const std::string name = pool_text(*st.slot, op[0]);
    // In skip mode the voice is not played and the time base of the voice-timed actions is not
    // reset, but its name and line are still recorded.
    if (!skip_mode()) {
        g_script.sync_time_base_ms = kit::millis();
        play_voice(name);
    }
    g_script.voice_name = name;
    g_script.voice_line = st.slot->line - 1;
    // The voice is kept with the text for the backlog only while S(1) is nonzero.
    if (S(1) != 0) g_script.text_voice_name = name;
    return Outcome::Common;
}

Outcome shake(const DecodedOperands& op) {
    // Amplitude and duration use only their low byte, and 0 stands for 10 and 80. Steps are
    // duration / 10, or / 20 in skip mode: 80 gives 8, or 4 in skip mode. A result of 0 becomes 2.
    const int kind = op[0] + 1;
    int amplitude = op[1] & 0xFF;
    if (amplitude == 0) amplitude = 10;
    int duration = op[2] & 0xFF;
    if (duration == 0) duration = 80;
    int steps = duration / (skip_mode() ? 20 : 10);
    if (steps == 0) steps = 2;
    start_shake(kind, amplitude, duration, steps);
    // A shake sets the presentation's busy state to 1.
    g_script.movie_playing = 1;
    return Outcome::Common;
}

Outcome sleep(const DecodedOperands& op) {
    // The sleep is set only outside skip mode with G(62) zero, or whenever S(3) is nonzero. The
    // step yields in either case.
    if ((!skip_mode() && G(62) == 0) || S(3) != 0) g_script.script_sleep_ms = op[0];
    if (g_modes.game_mode == MODE_STAFF_ROLL) freeze_staff_roll();
    return Outcome::Yield;
}

Outcome until(const DecodedOperands& op) {
    // In skip mode nothing is waited for, and the step takes the common end instead of yielding.
    if (skip_mode()) return Outcome::Common;
    const bool zoom = S(152) != 0;
    switch (op[0]) {
        case 1:
            if (voice_playing()) g_modes.wait_state = WAIT_VOICE;
            break;
        case 2:
            if (waiting_se_playing()) g_modes.wait_state = WAIT_SE;
            break;
        case 3:
            if (zoom) g_modes.wait_state = WAIT_EFFECT;
            break;
        default:
            // In the default case, a set S(152) replaces the voice-and-SE wait with the effect
            // wait.
            if (voice_playing() || waiting_se_playing()) g_modes.wait_state = WAIT_VOICE_AND_SE;
            if (zoom) g_modes.wait_state = WAIT_EFFECT;
            break;
    }
    return Outcome::Yield;
}

Outcome bring(const DecodedOperands& op) {
    set_bring_speed(op[0]);
    const int32_t count = op[1];
    if (count > 0) {
        S(52) = count;
        // A count above 0 is kept in S(52), and each operand k gives arranged sprite k a zoom of
        // 256 + 64 × operand, so 2 gives 384. A count of 0 or less resets the first five sprites
        // to 256.
        for (int32_t k = 0; k < count; k++) set_arranged_sprite_zoom(k, 256 + 64 * op[2 + static_cast<size_t>(k)]);
    } else {
        for (int k = 0; k < 5; k++) set_arranged_sprite_zoom(k, 256);
    }
    return Outcome::Common;
}

// OBJ: S(200 + 8 s + k) := operand k, where s is the value of operand 0.
Outcome object_registers(const DecodedOperands& op) {
    const int32_t count = op[0];
    if (count < 1) return Outcome::Common;
    // Operand 1 and every value are variable addresses, read through read_variable. For s = 3 and
    // k = 1 the register is S(225).
    const int64_t s = read_variable(static_cast<uint32_t>(op[1]));
    for (int32_t k = 1; k < count; k++) {
        const int64_t reg = 200 + 8 * s + k;
        const int32_t value = read_variable(static_cast<uint32_t>(op[1 + static_cast<size_t>(k)]));
        // A register outside the S array is reported and skipped; the other values are still
        // written.
        if (reg < 0 || reg >= static_cast<int64_t>(g_vars.S.size())) {
            report_error(kVariableRangeError);
            continue;
        }
        S(static_cast<int>(reg)) = value;
    }
    return Outcome::Common;
}

Outcome web(Step& st, const DecodedOperands& op) {
    const std::string target = pool_text(*st.slot, op[0]);
    // When screen_mode is 1 it is changed to 0 before the document is opened.
    if (g_system.screen_mode == 1) change_screen_mode(0);
    // An empty target opens nothing; a failed open is reported with the target's name. The step
    // yields either way.
    if (!target.empty() && !kit::open_document(target))
        report_error(kit::utf8_to_sjis("開けない: ") + target);
    return Outcome::Yield;
}

Outcome window_geometry(Step& st, const DecodedOperands& op) {
    const std::string picture = pool_text(*st.slot, op[0]);
    // Operands 1-6 go to S(184)-S(189), 7 and 8 to S(194) and S(195), and 9 and 10 to S(182) and
    // S(183). set_custom_window then runs with the picture.
    for (int k = 0; k < 6; k++) S(184 + k) = op[1 + static_cast<size_t>(k)];
    S(194) = op[7];
    S(195) = op[8];
    S(182) = op[9];
    S(183) = op[10];
    set_custom_window(picture);
    return Outcome::Common;
}

Outcome seen_flags(Step& st, const DecodedOperands& op) {
    const std::string first_name = pool_text(*st.slot, op[1]);
    const std::string last_name = pool_text(*st.slot, op[2]);
    const int first = cg_name_index(first_name);
    const int last = cg_name_index(last_name);
    // The flags change and the common data is stored only when both names have an index and the
    // range does not run backwards.
    if (first >= 0 && last >= first) {
        set_seen_flag_range(op[0] != 0, first, last);
        store_common_data();
    }
    return Outcome::Common;
}

Outcome sprite_layout(const DecodedOperands& op) {
    const int table = op[0];
    // Table 3 only resets the sprite position registers; any other table gets the op[1] values
    // from operand 2 onward.
    if (table == 3) {
        reset_sprite_position_registers();
        return Outcome::Common;
    }
    std::vector<int32_t> values;
    for (int32_t k = 0; k < op[1]; k++) values.push_back(op[2 + static_cast<size_t>(k)]);
    set_sprite_layout(table, values);
    return Outcome::Common;
}

Outcome sync(Step& st, const DecodedOperands& op) {
    const int time = op[0];
    const int kind = op[1];
    std::string name;
    int n1 = 0;
    int n2 = 0;
    // Name and numbers are taken only for the kinds that use them, as SyncAction lays out; other
    // kinds queue with an empty name and zeros.
    if (kind >= 1 && kind <= 5) name = pool_text(*st.slot, op[2]);
    if (kind == 1 || kind == 2 || kind == 4) n1 = op[3];
    if (kind == 1) n2 = op[4];
    queue_sync_action(time, kind, name, n1, n2);
    return Outcome::Common;
}

// A command that runs on past the frame's yield checks.
Outcome runs_on() {
    // skip_lines 1 lets the next record run without ending the frame.
    g_script.skip_lines = 1;
    return Outcome::Common;
}

}  // namespace

// Cases that break take the common end at the bottom; the others return their own outcome.
Outcome run_command(Step& st, const DecodedOperands& op) {
    auto text = [&](size_t i) { return pool_text(*st.slot, op[i]); };
    switch (st.type) {
        case 16:
        case 17: return background(st, op);
        case 18: return sprites(st, op);
        case 19: clear_sprites(op[0]); break;
        case 20: return voice(st, op);
        case 21: play_se(text(0)); break;
        case 22: {
            std::string name = text(0);
            // A name of "0" is passed on as empty.
            if (name == "0") name.clear();
            play_loop_se(name, op[1]);
            break;
        }
        case 23:
            stop_loop_se(op[0]);
            // Above 254 the single stop is followed by stopping every loop SE.
            if (op[0] > 254) stop_all_loop_se();
            break;
        case 25:
            // A negative operand fades the music out, passing its magnitude (-300 gives 300); any
            // other value plays that piece.
            if (op[0] < 0) fade_out_music(-op[0]);
            else play_music(op[0]);
            break;
        case 35: return shake(op);
        case 36:
            open_window(op[0]);
            return Outcome::Yield;
        case 37:
            close_window(op[0]);
            return Outcome::Yield;
        case 38: return sleep(op);
        case 39: return until(op);
        case 40:
            reset_game_variables();
            check_saves_exist();
            break;
        case 43: return bring(op);
        case 44:
            g_vars.strings[9] = text(0);
            revalidate_image_cache();
            release_temporary_sounds();
            break;
        case 45:
            S(0) = op[0];
            g_script.save_control_issued = true;
            update_window_menu_state();
            break;
        case 46: set_rule_image(text(0)); break;
        case 47:
            start_battle(text(0));
            return Outcome::Yield;
        case 49:
            // GAMECLR writes E999 = 1 and stores the common data before the reset to script play.
            write_variable(kAddrE + 999, 1);
            store_common_data();
            reset_to_script_play();
            revalidate_image_cache();
            release_temporary_sounds();
            rebuild_textures();
            return Outcome::Yield;
        case 50:
            store_common_data();
            ask_confirmation(PanelKind::Quit);
            return Outcome::Yield;
        case 51:
            if (op[0] == 0) open_load_screen();
            else load_game(op[0]);
            return Outcome::Yield;
        case 53:
            open_name_entry(text(0), op[1]);
            return Outcome::Yield;
        case 54:
            open_config_screen(false);
            return Outcome::Yield;
        case 55:
            open_viewer(op[0]);
            return Outcome::Yield;
        case 56:
            set_overlay(text(1), op[0]);
            return runs_on();
        case 59:
            set_object(op[0], text(1), op[2], op[3], op[4]);
            return runs_on();
        case 60:
            delete_object(op[0]);
            return runs_on();
        case 61: move_object(op[0], op[1], op[2], op[3], op[4], op[5]); break;
        case 65:
            start_anim(text(0));
            return Outcome::Yield;
        case 66:
        case 74:
        case 78: return Outcome::Yield;  // title-specific hooks without effect
        case 68: build_pattern_mask(op[0]); break;
        case 69: S(14) = op[0]; break;
        case 70: return web(st, op);
        case 71:
            set_face(text(1), op[0]);
            // A face with operand 0 runs on; with any other operand it takes the common end.
            if (op[0] == 0) return runs_on();
            break;
        case 73: return object_registers(op);
        case 75: scroll_image(text(0), op[1], op[2]); break;
        case 76:
            // The voice stops in both branches: operand 0 ends the staff roll, and any other value
            // starts one with operands 1-3.
            stop_voice();
            if (op[0] == 0) end_staff_roll();
            else start_staff_roll(op[1], op[2], op[3]);
            break;
        case 77: mark_cg_seen(text(0)); break;
        case 79:
            start_transition(op[0]);
            return Outcome::Yield;
        case 80:
        case 81:
        case 82:
            move_sprite(st.type - 80, op[0], op[1], op[2], op[3]);
            return Outcome::Yield;
        case 85:
            reposition_sprite(op[0], op[1], op[2], op[3]);
            return runs_on();
        case 86:
            start_rule_transition(op[0], text(1));
            return Outcome::Yield;
        case 87:
            place_free_sprite(op[0], text(1), op[2], op[3]);
            return runs_on();
        case 88:
            remove_free_sprite(op[0]);
            return runs_on();
        case 89: rebuild_textures(); break;
        case 90: play_free_sound(text(0)); break;
        case 91: return window_geometry(st, op);
        case 92: set_window_style(op[0]); break;
        case 93:
            set_free_sprite_alpha(op[0], op[1]);
            return runs_on();
        case 94:
            set_free_sprite_zoom(op[0], op[1]);
            return runs_on();
        case 96: g_script.thumbnail_name = text(0); break;
        case 97: fade_out_loop_se(op[1], op[0]); break;
        case 99:
            zoom_background(op[0], op[1], op[2], op[3]);
            // A background zoom with operand 1 at 0 runs on.
            if (op[1] == 0) return runs_on();
            break;
        case 100: fade_in_loop_se(text(0), op[2], op[1]); break;
        case 101: cross_fade_loop_se(text(0), op[1]); break;
        case 102:
            set_read_flag_range(op[0] != 0, op[1], op[2]);
            store_common_data();
            break;
        case 103: return seen_flags(st, op);
        case 104: return sprite_layout(op);
        case 105:
            start_sequence_background(text(0), op[2]);
            start_transition(op[1]);
            break;
        case 106: {
            std::string name = text(0);
            // "OFF", in any case, stops the background voice by passing an empty name, which is
            // kept as the current one.
            if (upper_name(name) == "OFF") name.clear();
            g_script.background_voice_name = name;
            play_background_voice(name);
            break;
        }
        case 107:
            // Only while S(1) is 2 does this end the replay step and yield; otherwise it does
            // nothing.
            if (S(1) == 2) {
                end_replay_step();
                return Outcome::Yield;
            }
            break;
        case 109: set_symbol(text(0), op[1], false); break;
        case 110:
            open_choice_tree(text(0));
            return Outcome::Yield;
        case 111:
            // The common data is stored only when the flag change reports true.
            if (flagset(static_cast<uint8_t>(op[0]), op[1], op[2], op[3])) store_common_data();
            break;
        case 112:
            // FLAGSET2 reads its raw payload instead of the decoded operands.
            if (flagset2_from_payload(st.payload, st.payload_size)) store_common_data();
            break;
        case 113:
            open_all_views();
            store_common_data();
            break;
        case 115: set_title_mode(op[0]); break;
        case 116: return sync(st, op);
        default: break;  // XFADE, DBG_MODE, WATCH, DICT: passed over
    }
    return Outcome::Common;
}

}  // namespace vela::interp
