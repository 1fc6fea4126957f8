/*
 * Drives one frame of play and routes the window's input to whatever screen or mode holds it.
 * run_frame_step updates sound and polls input: dropped files, the window menu, the window scale,
 * the pointer, buttons, wheel and keys, in that order, stopping at the first handler that takes
 * the frame. If no handler took the frame, it counts the script sleep down or runs the active
 * overlay screen or game mode, may decode a picture ahead, and always composes. The handlers share
 * ModeState and InputState with the text, script, system and symbol state. Nested frames keep the
 * window, input and sound alive for code that waits within a frame, and the window menu's enabled
 * items follow the S0 and S1 registers.
 */
#include "core/gamemain.h"

#include <string>

#include "core/global.h"
#include "core/main.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/makescr.h"
#include "present/manpu.h"
#include "present/text.h"
#include "present/text_font.h"
#include "present/win.h"
#include "resources/picture_ahead.h"
#include "screens/screens.h"
#include "screens/screen_mode.h"
#include "screens/system.h"
#include "script/look_ahead.h"
#include "script/script.h"
#include "script/select.h"
#include "script/script_vars.h"
#include "sound/sound.h"

namespace vela {

// Game mode, overlay screen, wait state and previous overlay, read and changed by the frame step
// and by every input handler here.
ModeState g_modes;
// Pointer, buttons, wheel and two key snapshots; each poll compares the new values with the stored
// ones to find presses, releases and moves.
InputState g_input;

void reset_gamemain_state() {
    g_modes = ModeState{};
    g_input = InputState{};
}

namespace menu_caption {
// Fixed byte strings handed to the kit's menu. poll_window_menu and apply_window_menu_state
// compare these pointers, not their text, so an item must always be named through these constants.
const char* const quit_game = "\x83\x51\x81\x5b\x83\x80\x8f\x49\x97\xb9";
const char* const to_title = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xd6\x96\xdf\x82\xe9";
const char* const save = "\x83\x5a\x81\x5b\x83\x75";
const char* const load = "\x83\x8d\x81\x5b\x83\x68";
const char* const config = "\x90\xdd\x92\xe8";
const char* const maximize = "\x8d\xc5\x91\xe5\x89\xbb";
const char* const normal_size = "\x95\x57\x8f\x80\x83\x54\x83\x43\x83\x59";
const char* const end_replay = "\x89\xf1\x91\x7a\x8f\x49\x97\xb9";
const char* const end_parent = "\x8f\x49\x97\xb9";
}  // namespace menu_caption

namespace {

// A nonzero S1 counts as being in a game; the backlog, voice replay, auto, space and scrolling
// keys are refused otherwise.
bool in_game() { return S(1) != 0; }

// Works in picture coordinates, already shifted by the display offset; the right and bottom edges
// are exclusive, so x equal to screen_width is outside.
bool pointer_inside_picture() {
    return g_input.pointer_x >= 0 && g_input.pointer_y >= 0 &&
           g_input.pointer_x < g_def.screen_width && g_input.pointer_y < g_def.screen_height;
}

// Sets both the flag the text reads and the pending flag, and mirrors the state in S8 as 1 or 0.
void set_skip_mode(bool on) {
    g_text.skip_mode = on;
    g_text.skip_pending = on;
    S(8) = on ? 1 : 0;
}

// What every click does before it is routed: it cuts the script's sleep (unless protected by
// S3), stops the voice (unless the voice continues on click) and answers a wait within the text.
void click_cuts_waits(int32_t pressed) {
    if (g_script.script_sleep_ms != 0 && S(3) == 0) g_script.script_sleep_ms = 0;
    if ((pressed & BUTTON_LEFT) && G(63) == 0) stop_voice();
    // Only a latch of 1 moves to 2; any other value is left as it is.
    if (g_text.click_latch == 1) g_text.click_latch = 2;
}

// The click on the hidden message window: shows it again.
void show_hidden_window() {
    update_window_menu_state();
    fade_window_in(500);
    // Clearing the overlay lets the next frame step see previous_overlay still set and refresh the
    // message window once.
    g_modes.overlay_screen = OVERLAY_NONE;
}

// A click or the wheel toward the player acting on the page of text.
void advance_text_by_wheel() {
    // The wheel path does not go through click_cuts_waits, so the voice stop under G63 is repeated
    // here.
    if (G(63) == 0) stop_voice();
    // A page wait with text still typing only completes the typing, and a second action ends the
    // page. Voice, sound-effect and effect waits are not ended by the wheel.
    if (g_modes.wait_state == WAIT_PAGE) {
        if (g_text.text_typing) {
            show_all_text();
        } else {
            finish_page();
            g_modes.wait_state = WAIT_NONE;
        }
    } else if (g_modes.wait_state == WAIT_CLICK) {
        g_modes.wait_state = WAIT_NONE;
    }
}

// Step 11 of a press: the left button against the wait state.
bool press_against_wait_state(int32_t pressed) {
    // A press without the left button is reported as not taken; with the left button the result is
    // true even when the wait state does not change.
    if ((pressed & BUTTON_LEFT) == 0) return false;
    switch (g_modes.wait_state) {
        case WAIT_NONE:
            // With no wait, a left press only completes typing text; the script loop goes on by
            // itself.
            if (g_text.text_typing) show_all_text();
            break;
        case WAIT_PAGE:
            if (g_text.text_typing) {
                show_all_text();
            } else {
                finish_page();
                g_modes.wait_state = WAIT_NONE;
            }
            break;
        case WAIT_CLICK:
        // Voice and sound-effect waits also end on a click; WAIT_EFFECT is not cut and falls to
        // default.
        case WAIT_VOICE:
        case WAIT_SE:
        case WAIT_VOICE_AND_SE:
            g_modes.wait_state = WAIT_NONE;
            break;
        default:
            break;
    }
    return true;
}

// Takes the part after the last slash or backslash, drops its extension and converts it with
// kit::utf8_to_sjis. For example "dir\a01.txt" gives "a01"; a name such as ".txt" keeps its dot
// because dot must be above 0.
std::string script_name_from_path(const std::string& utf8_path) {
    size_t slash = utf8_path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? utf8_path : utf8_path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot > 0) file.resize(dot);
    return kit::utf8_to_sjis(file);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frame step
// ---------------------------------------------------------------------------------------------

void run_frame_step() {
    sound_update();
    // taken is true when an input handler used the frame; the script then neither counts its sleep
    // down nor runs, but the frame is still composed.
    bool taken = poll_input();
    // The record count from before the step lets the look-ahead check below tell whether the
    // script ran any record this frame.
    const uint64_t records_before = g_script.records_run;
    if (!taken) {
        if (g_script.script_sleep_ms != 0) {
            // Each frame takes 16 ms plus 16 per lag unit, clamped at 0. For example a sleep of 40
            // with lag_units 1 drops to 8, then to 0 on the next frame, and the script runs only
            // on the frame after that.
            g_script.script_sleep_ms -= 16 + 16 * g_main.clock.lag_units;
            if (g_script.script_sleep_ms < 0) g_script.script_sleep_ms = 0;
        } else if (!presentation_holds_script() && !g_system.confirm_panel_open &&
                   g_system.system_menu_kind != 3) {
            // Returning from any overlay to none refreshes the message window once, on the first
            // such frame; previous_overlay is then updated every frame.
            if (g_modes.overlay_screen == OVERLAY_NONE && g_modes.previous_overlay != OVERLAY_NONE)
                refresh_message_window();
            g_modes.previous_overlay = g_modes.overlay_screen;

            bool run_mode = false;
            // Backlog, config and save/load screens take the frame instead of the game, while the
            // panic overlay lets the game mode run. Scrollback and the hidden window fall to
            // default, so nothing runs and the script stays paused.
            switch (g_modes.overlay_screen) {
                case OVERLAY_BACKLOG: backlog_frame(); break;
                case OVERLAY_CONFIG: config_frame(); break;
                case OVERLAY_SAVE_LOAD: save_load_frame(); break;
                case OVERLAY_NONE:
                case OVERLAY_PANIC: run_mode = true; break;
                default: break;
            }
            if (run_mode) {
                // The click map and the choice tree get no per-frame call here.
                switch (g_modes.game_mode) {
                    case MODE_SCRIPT: run_script_play(); break;
                    case MODE_CHOICE: manpu_update(); break;
                    case MODE_BATTLE:
                        manpu_update();
                        battle_frame();
                        break;
                    case MODE_VIEWER: viewer_frame(); break;
                    case MODE_STAFF_ROLL: staff_roll_frame(); break;
                    default: break;
                }
            }
        }
    }
    // A frame where the script only waited (a page or click wait, typing, a sleep, a transition
    // or shake holding it, a shown choice) and neither input nor a movie or picture sequence kept the frame busy:
    // the look-ahead may decode a picture the script will need.
    if (!taken && g_script.records_run == records_before &&
        (g_modes.game_mode == MODE_SCRIPT || g_modes.game_mode == MODE_CHOICE) &&
        g_modes.overlay_screen == OVERLAY_NONE && !g_text.skip_mode && !g_script.movie_running &&
        g_script.sequence_fps == 0 && !g_system.confirm_panel_open)
        look_ahead_frame();
    // Composed on every frame, whether input took it or not.
    compose_frame();
}

void run_script_play() {
    // Skip mode ends page and click waits at once and then falls into the switch, so the script
    // loop runs in the same frame.
    if (g_text.skip_mode) {
        if (g_modes.wait_state == WAIT_PAGE) {
            finish_page();
            g_modes.wait_state = WAIT_NONE;
        } else if (g_modes.wait_state == WAIT_CLICK) {
            g_modes.wait_state = WAIT_NONE;
        }
    }
    switch (g_modes.wait_state) {
        case WAIT_NONE: run_script_loop(); break;
        case WAIT_PAGE:
        case WAIT_CLICK:
            // Auto mode counts frames only after typing ends, and a countdown of 0 never advances.
            // A countdown reaching 0 while the voice plays is held at 1, so the wait ends on the
            // first frame the voice is found silent.
            if (!g_text.text_typing && g_text.auto_mode != 0 && g_text.auto_countdown != 0) {
                g_text.auto_countdown--;
                if (g_text.auto_countdown == 0 && voice_playing()) g_text.auto_countdown = 1;
                if (g_text.auto_countdown == 0) {
                    if (g_modes.wait_state == WAIT_PAGE) finish_page();
                    g_modes.wait_state = WAIT_NONE;
                }
            }
            break;
        case WAIT_VOICE:
            if (!voice_playing()) g_modes.wait_state = WAIT_NONE;
            break;
        case WAIT_SE:
            if (!waiting_se_playing()) g_modes.wait_state = WAIT_NONE;
            break;
        case WAIT_VOICE_AND_SE:
            if (!voice_playing() && !waiting_se_playing()) g_modes.wait_state = WAIT_NONE;
            break;
        case WAIT_EFFECT:
            // The running transition, shake or movie (the script's busy state) and the
            // background zoom.
            if (g_script.movie_playing == 0 && S(152) == 0) g_modes.wait_state = WAIT_NONE;
            break;
        default: break;
    }
    // Sync events and symbols update on every script frame, whether the script waited or ran.
    fire_sync_events();
    manpu_update();
}

void run_script_loop() {
    // Runs records until one makes it yield: a stop request, a held presentation, a step result of
    // 1, or 12 ms of the frame used up after a result of 0. Other nonzero results run the next
    // record without the time check.
    for (;;) {
        uint8_t r = run_script_step();
        // Pending skip_lines, then S29, each let that many more records run, clearing any stop
        // request those records raised; they also bypass the presentation and time checks.
        if (g_script.skip_lines > 0) {
            g_script.skip_lines--;
            g_script.stop_request = false;
            continue;
        }
        // S29 is the script's own count of records that run on.
        if (S(29) > 0) {
            S(29)--;
            g_script.stop_request = false;
            continue;
        }
        if (g_script.stop_request) {
            g_script.stop_request = false;
            g_script.skip_lines = 0;
            return;
        }
        if (presentation_holds_script() || r == 1) return;
        if (r != 0) continue;
        // For example, with frame_start at 1000, a result of 0 at 1013 ends the loop, while at
        // 1012 another record still runs.
        if (kit::millis() > g_main.clock.frame_start + 12) return;
    }
}

// Brings play back to plain script running from any overlay, mode or replay. It closes the
// screens, drops pictures, symbols and sprites, stops all sound and clears S14, S15 and S20. The
// call stack and the script position are left as they are, so the caller starts the next script.
void reset_to_script_play() {
    drop_pictures_ahead();
    close_system_menu();
    set_normal_window_style();
    switch (g_modes.overlay_screen) {
        case OVERLAY_BACKLOG: backlog_close(); break;
        case OVERLAY_SCROLLBACK: scrollback_close(); break;
        case OVERLAY_CONFIG: config_close(); break;
        case OVERLAY_SAVE_LOAD: save_load_close(); break;
        default: break;
    }
    g_modes.overlay_screen = OVERLAY_NONE;
    reset_transient_pictures();
    release_effect_pictures();
    manpu_reset();
    reset_sprite_slots();
    g_script.skip_lines = 0;
    clear_background();
    stop_voice();
    release_wait_effect();
    stop_background_voices();
    stop_music();
    stop_all_loop_se();
    release_free_sounds();
    clear_background_voice_name();
    g_select.right_click_target = false;
    S(14) = 0;
    S(15) = 0;
    S(20) = 0;
    set_normal_window_style();
    // A replay (S1 of 2) is ended and S1 goes to 0; any other S1 value stays.
    if (S(1) == 2) {
        end_replay_step();
        S(1) = 0;
    }
    switch (g_modes.game_mode) {
        case MODE_CHOICE:
            close_choice();
            g_modes.game_mode = MODE_SCRIPT;
            break;
        case MODE_CLICK_MAP:
            close_click_map();
            g_modes.game_mode = MODE_SCRIPT;
            break;
        case MODE_BATTLE:
            end_battle();
            g_modes.game_mode = MODE_SCRIPT;
            break;
        case MODE_VIEWER:
            end_viewer();
            g_modes.game_mode = MODE_SCRIPT;
            break;
        // No mode is set here for the staff roll or the choice tree.
        case MODE_STAFF_ROLL: abort_staff_roll(); break;
        case MODE_CHOICE_TREE: close_choice_tree(); break;
        default: break;
    }
    // A stopped game resumes as script play.
    if (g_modes.game_mode == MODE_STOPPED) g_modes.game_mode = MODE_SCRIPT;
    // A click map closed by the reset leaves no picture for the next transition.
    set_previous_screen_picture(-1);
    // The wait is cleared and the page finished last, after every screen is closed, so no wait
    // from before the reset holds the next script.
    g_modes.wait_state = WAIT_NONE;
    finish_page();
}

// The background layer and loop sounds are restored on every call. With full, every kit texture is
// released first, then the text textures, window parts and named background are rebuilt from it.
void rebuild_screen_after_load(bool full) {
    redraw_background_layer();
    if (full) {
        kit::release_all_textures();
        remake_text_textures_after_release();
        reload_window_parts();
        reload_background_by_name();
    }
    restart_loop_sounds();
}

namespace {
// Turns elapsed milliseconds into lost 16 ms frames: 40 ms gives 2 and under 16 gives 0. From 144
// ms on the count would pass 8, so it gives 0 and a long stall is not caught up.
int32_t nested_lag(int32_t elapsed) {
    if (elapsed < 16) return 0;
    int32_t lag = elapsed / 16;
    return lag > 8 ? 0 : lag;
}
}  // namespace

// One frame for code that waits within a frame: input, sound and composing run, but no script
// step. The returned lag units are also stored for the sleep countdown in run_frame_step.
int run_nested_frame() {
    g_main.clock.frame_start = kit::millis();
    // The window's events (pointer, keys, the close button) reach the input as in a main-loop
    // pass; a close asked for here ends the main loop at its next pass.
    kit::process_messages();
    poll_input();
    sound_update();
    compose_frame();
    g_main.clock.lag_units = nested_lag(kit::millis() - g_main.clock.frame_start);
    kit::flip();
    return g_main.clock.lag_units;
}

// Does not reset frame_start, so lag is measured from the value last set by a frame or by the
// caller.
int flip_nested_frame() {
    sound_update();
    g_main.clock.lag_units = nested_lag(kit::millis() - g_main.clock.frame_start);
    kit::flip();
    return g_main.clock.lag_units;
}

// ---------------------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------------------

bool poll_input() {
    // Dropped files run the last one as a script, even while the window is inactive.
    const std::vector<std::string>& dropped = kit::dropped_files();
    // A drop takes the whole frame: play resets, the call stack is emptied and the named script
    // starts. Only the last dropped file is used, and the list is cleared with it.
    if (!dropped.empty()) {
        std::string name = script_name_from_path(dropped.back());
        kit::clear_dropped_files();
        reset_to_script_play();
        g_modes.game_mode = MODE_SCRIPT;
        g_script.call_stack.clear();
        load_and_start_script(name);
        reset_sprite_position_registers();
        return true;
    }

    // An inactive window ignores pointer, buttons, wheel and keys. A button released meanwhile is
    // seen as a release once the window is active again.
    if (!kit::window_active()) return false;

    // The window menu is polled only in screen mode 0, and a chosen item takes the frame.
    if (g_system.screen_mode == 0 && poll_window_menu()) return true;

    // A scale change from the window first leaves screen mode 2 for mode 0. Policy 0 accepts any
    // scale and policy 2 only scales of 1 or more; otherwise the kit's rate is set back, so policy
    // 2 with a rate of 0.5 is undone.
    double rate = kit::window_extend_rate();
    if (rate != g_main.window_scale) {
        if (g_system.screen_mode == 2) change_screen_mode(0);
        int policy = g_def.window_resize_policy;
        if (policy == 0 || (policy == 2 && rate >= 1.0)) {
            // normal_size is added once the scale leaves 1, only in screen mode 0 without the side
            // menu; this step never removes it.
            if (rate != 1.0 && !kit::menu_has_item(menu_caption::normal_size)) {
                if (g_system.screen_mode == 0 && !g_system.side_menu)
                    kit::menu_add_item(menu_caption::normal_size);
            }
            g_main.window_scale = rate;
        } else {
            kit::set_window_extend_rate(g_main.window_scale);
        }
    }

    int raw_x = 0, raw_y = 0;
    kit::pointer_position(&raw_x, &raw_y);
    g_input.raw_x = raw_x;
    g_input.raw_y = raw_y;
    // Pointer coordinates are made relative to the picture by removing the display offset; the raw
    // values are kept as well.
    int px = raw_x - g_system.display_offset_x;
    int py = raw_y - g_system.display_offset_y;
    // A move is reported whenever the pointer changes and also on every eighth frame count, so
    // hover state refreshes under a still pointer.
    if (px != g_input.pointer_x || py != g_input.pointer_y || (g_main.clock.frame_count & 7) == 0) {
        g_input.pointer_x = px;
        g_input.pointer_y = py;
        on_pointer_move();
    }

    int32_t now = kit::mouse_buttons();
    // S5 mirrors the button mask on every poll, before any handler runs.
    S(5) = now;
    if (now != g_input.buttons) {
        int32_t old = g_input.buttons;
        // Edges come from the stored mask: old 1 and now 3 give pressed 2. The mask is stored
        // before the handlers run, so a press that is taken skips the release check, and that
        // release is not seen again.
        int32_t pressed = now & ~old;
        int32_t released = old & ~now;
        g_input.buttons = now;
        if (pressed != 0 && on_button_press(pressed)) return true;
        if (released != 0 && on_button_release(released)) return true;
    }

    // The wheel delta is taken from the kit on each poll, so a delta no handler takes is dropped.
    g_input.wheel = kit::take_wheel();
    if (g_input.wheel != 0 && on_wheel()) return true;

    // The two key buffers swap on each poll: the new snapshot fills the other buffer and the old
    // one stays for comparison, with no copy.
    int other = g_input.key_buffer_index;
    g_input.key_buffer_index ^= 1;
    uint8_t* now_keys = g_input.keys[g_input.key_buffer_index];
    const uint8_t* old_keys = g_input.keys[other];
    kit::key_snapshot(now_keys);
    g_input.shift_down = now_keys[kit::key::LShift] || now_keys[kit::key::RShift];
    g_input.ctrl_down = now_keys[kit::key::LCtrl] || now_keys[kit::key::RCtrl];
    g_input.alt_down = now_keys[kit::key::LAlt] || now_keys[kit::key::RAlt];
    // Key changes are handled in code order, and the first taken one ends the poll. Changes after
    // it are already in the snapshot, so the next poll does not compare them again.
    for (int code = 0; code < 256; code++) {
        bool down = now_keys[code] != 0;
        bool was = old_keys[code] != 0;
        if (down == was) continue;
        if (down) {
            if (on_key_down(code)) return true;
        } else {
            if (on_key_up(code)) return true;
        }
    }
    return false;
}

// Routes a press in priority order: the system menu, the confirm panel, the side menu, overlays,
// movies, a symbol hold, the game mode, and finally the wait state. The system menu gets the press
// only in the modes from MODE_SCRIPT to MODE_VIEWER by their numeric order, and only with no
// right-click target. The result is true when the press was taken.
bool on_button_press(int32_t pressed) {
    int32_t mode = g_modes.game_mode;
    if (mode >= MODE_SCRIPT && mode <= MODE_VIEWER && !g_select.right_click_target) {
        if (system_menu_press(pressed)) return true;
    }
    // A press above the picture (negative y) goes no further than the system menu.
    if (g_input.pointer_y < 0) return false;
    if (g_system.confirm_panel_open) {
        confirm_panel_click(pressed);
        return true;
    }
    if (g_system.system_menu_kind == 3) {
        side_menu_click(pressed);
        return true;
    }
    // Waits are cut even for presses that an overlay then takes.
    click_cuts_waits(pressed);

    switch (g_modes.overlay_screen) {
        case OVERLAY_WINDOW_HIDDEN: show_hidden_window(); return true;
        case OVERLAY_BACKLOG: backlog_click(pressed); return true;
        case OVERLAY_SCROLLBACK: scrollback_click(pressed); return true;
        case OVERLAY_CONFIG: config_click(pressed); return true;
        case OVERLAY_SAVE_LOAD: save_load_click(pressed); return true;
        case OVERLAY_PANIC:
            g_modes.overlay_screen = OVERLAY_NONE;
            restore_sound_state();
            release_effect_pictures();
            return true;
        default: break;
    }

    // A press stops a playing movie or picture sequence and still goes on to the mode handling. A
    // timed picture (movie_playing 2) is removed and takes the press.
    if (g_script.movie_playing == 1) {
        if (g_script.sequence_fps != 0) {
            stop_picture_sequence();
            update_window_menu_state();
        } else if (g_script.movie_running) {
            stop_movie();   // released at once: the kit needs no settling time
        }
    } else if (g_script.movie_playing == 2) {
        remove_timed_picture();
        return true;
    }

    if (g_manpu.symbol_hold == 2 && (pressed & BUTTON_LEFT)) {
        release_symbol_hold_by_click();
        return true;
    }

    switch (mode) {
        case MODE_SCRIPT:
            note_text_click();
            // Presses right of or below the picture are not taken, though note_text_click has
            // already run. A press first ends skip mode, or else auto mode, and either one takes
            // the press.
            if (g_input.pointer_x >= g_def.screen_width || g_input.pointer_y >= g_def.screen_height)
                return false;
            if (g_text.skip_mode) {
                set_skip_mode(false);
                refresh_message_window();
                return true;
            }
            if (g_text.auto_mode != 0) {
                g_text.auto_mode = 0;
                refresh_message_window();
                return true;
            }
            if (window_buttons_press(pressed)) return true;
            break;
        case MODE_CHOICE:
            if (window_buttons_press(pressed)) return true;
            choice_click(pressed);
            return true;
        case MODE_CLICK_MAP:
            if (g_select.allows_window_buttons && window_buttons_press(pressed)) return true;
            choice_click(pressed);
            return true;
        case MODE_BATTLE:
            note_text_click();
            battle_click(pressed);
            return true;
        case MODE_VIEWER: viewer_click(pressed); return true;
        case MODE_STAFF_ROLL: staff_roll_click(pressed); return true;
        case MODE_CHOICE_TREE: choice_tree_click(pressed); return true;
        default: break;
    }
    // Script mode reaches the wait-state step when no window button takes the press; other modes
    // reach it only through default.
    return press_against_wait_state(pressed);
}

bool on_button_release(int32_t released) {
    // The system menu sees every release. Script and viewer releases return false, so the poll
    // goes on to the wheel and keys; only the choice tree takes the release.
    system_menu_release(released);
    if (g_modes.overlay_screen == OVERLAY_BACKLOG) {
        backlog_release(released);
        return true;
    }
    if (g_modes.overlay_screen == OVERLAY_CONFIG) {
        config_release(released);
        return true;
    }
    switch (g_modes.game_mode) {
        case MODE_SCRIPT: window_buttons_release(released); return false;
        case MODE_VIEWER: viewer_release(released); return false;
        case MODE_CHOICE_TREE: choice_tree_release(released); return true;
        default: return false;
    }
}

// Always returns true, and poll_input does not use the result.
bool on_pointer_move() {
    if (g_system.confirm_panel_open) {
        confirm_panel_hover();
        return true;
    }
    if (g_system.system_menu_kind == 3) {
        side_menu_hover();
        return true;
    }
    switch (g_modes.overlay_screen) {
        case OVERLAY_BACKLOG: backlog_hover(); return true;
        case OVERLAY_CONFIG:
            system_menu_hover();
            config_hover();
            return true;
        case OVERLAY_SAVE_LOAD:
            system_menu_hover();
            save_load_hover();
            return true;
        default: break;
    }
    int32_t mode = g_modes.game_mode;
    if (mode >= MODE_SCRIPT && mode <= MODE_VIEWER) system_menu_hover();
    switch (mode) {
        case MODE_SCRIPT: window_hover(); break;
        // window_hover runs before choice_hover and, with allows_window_buttons, once more after
        // it.
        case MODE_CHOICE:
            window_hover();
            choice_hover();
            if (g_select.allows_window_buttons) window_hover();
            break;
        case MODE_CLICK_MAP:
            choice_hover();
            if (g_select.allows_window_buttons) window_hover();
            break;
        case MODE_VIEWER: viewer_hover(); break;
        case MODE_CHOICE_TREE: choice_tree_hover(); break;
        default: break;
    }
    return true;
}

bool on_wheel() {
    // A picture sequence lets the wheel through untaken, and a confirm panel swallows it. The
    // viewer takes it even when S1 is 0.
    if (g_script.sequence_fps != 0) return false;
    if (g_system.confirm_panel_open) return true;
    if (g_modes.game_mode == MODE_VIEWER) {
        viewer_wheel(g_input.wheel);
        return true;
    }
    if (S(1) == 0) return false;
    switch (g_modes.overlay_screen) {
        case OVERLAY_WINDOW_HIDDEN:
        case OVERLAY_CONFIG:
        case OVERLAY_SAVE_LOAD: return false;
        case OVERLAY_BACKLOG: backlog_wheel(g_input.wheel); return true;
        case OVERLAY_SCROLLBACK: scrollback_wheel(g_input.wheel); return true;
        default: break;
    }
    int32_t mode = g_modes.game_mode;
    // Within the picture in script, choice or click-map mode, a negative delta advances the text.
    // The other direction opens the backlog when G56 is nonzero, else the scrollback, but not
    // while text is typing.
    if (mode >= MODE_SCRIPT && mode <= MODE_CLICK_MAP && pointer_inside_picture()) {
        if (g_input.wheel < 0) {
            advance_text_by_wheel();
            return true;
        }
        if (g_text.text_typing) return false;
        if (G(56) != 0)
            open_backlog();
        else
            open_scrollback();
        return true;
    }
    if (mode == MODE_BATTLE) {
        battle_wheel(g_input.wheel);
        return true;
    }
    return false;
}

bool on_key_down(int code) {
    // While open, the confirm panel decides every key; the side menu swallows all keys; the choice
    // tree may take a key before the shared bindings. key_disabled slots: 0 screen-mode keys, 1 S
    // and L, 2 auto, 3 voice replay, 4 arrows, 5 page keys.
    if (g_system.confirm_panel_open) return confirm_panel_key(code);
    if (g_system.system_menu_kind == 3) return true;
    if (g_modes.game_mode == MODE_CHOICE_TREE && choice_tree_key(code)) return true;
    auto disabled = [](int flag) { return g_def.key_disabled[static_cast<size_t>(flag)] != 0; };
    switch (code) {
        // Escape and Enter are replayed as right and left presses through the whole press routing.
        case kit::key::Escape: return on_button_press(BUTTON_RIGHT);
        case kit::key::Backspace:
            if (!in_game()) return false;
            open_backlog_action();
            return true;
        case kit::key::W:
            if (disabled(0)) return false;
            change_screen_mode(g_system.screen_mode == 2 ? 0 : 2);
            return true;
        case kit::key::R:
            if (disabled(3) || !in_game()) return false;
            replay_voice();
            return true;
        case kit::key::Enter:
        case kit::key::NumEnter:
            if (g_input.alt_down) {
                // Alt+Enter, like F11, is a screen-mode key: the title's switch for W holds.
                if (!disabled(0)) toggle_full_screen();
                return true;
            }
            return on_button_press(BUTTON_LEFT);
        case kit::key::F11:
            if (disabled(0)) return false;
            toggle_full_screen();
            return true;
        // A Ctrl press stops the voice and turns skip on; on_key_up turns it off when Ctrl is
        // released.
        case kit::key::LCtrl:
        case kit::key::RCtrl:
            stop_voice();
            set_skip_mode(true);
            return true;
        case kit::key::A:
            if (disabled(2) || !in_game()) return false;
            // Auto turns off, or turns on with G69 as its value when that is nonzero, else 1.
            g_text.auto_mode = g_text.auto_mode != 0 ? 0 : (G(69) != 0 ? G(69) : 1);
            return true;
        case kit::key::S:
            // S acts only when S1 is exactly 1, while L has no game check at all.
            if (disabled(1) || S(1) != 1) return false;
            quick_button_action(5);
            return true;
        case kit::key::L:
            if (disabled(1)) return false;
            quick_load();
            return true;
        case kit::key::Space:
            if (!in_game()) return false;
            if (g_modes.overlay_screen == OVERLAY_WINDOW_HIDDEN) {
                // Space acts as a left click on the hidden window.
                click_cuts_waits(BUTTON_LEFT);
                show_hidden_window();
            }
            else if (S(14) != 0)
                hide_message_window();
            return true;
        case kit::key::Up:
        case kit::key::Down:
            if (disabled(4) || !in_game()) return false;
            // Arrows become a wheel delta of 2, positive for Up, passed to on_wheel. Only key
            // changes reach here, so a held key acts once.
            g_input.wheel = code == kit::key::Up ? 2 : -2;
            return on_wheel();
        case kit::key::PageUp:
            if (disabled(5) || !in_game()) return false;
            if (g_modes.overlay_screen == OVERLAY_SCROLLBACK) {
                g_input.wheel = 2;
                return on_wheel();
            }
            if (g_modes.game_mode >= MODE_SCRIPT && g_modes.game_mode <= MODE_CLICK_MAP) {
                open_scrollback();
                return true;
            }
            return false;
        case kit::key::PageDown:
            if (disabled(5) || !in_game()) return false;
            if (g_modes.overlay_screen == OVERLAY_SCROLLBACK) {
                g_input.wheel = -2;
                return on_wheel();
            }
            return false;
        default: return false;
    }
}

bool on_key_up(int code) {
    if (code == kit::key::LCtrl || code == kit::key::RCtrl) {
        set_skip_mode(false);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Window menu
// ---------------------------------------------------------------------------------------------

void build_window_menu() {
    // Rebuilds the menu from scratch, and in screen modes 1 and 2 or with the side menu it stays
    // empty. normal_size is added only at a scale other than 1, and the replay item only while S1
    // is 2.
    kit::menu_clear();
    if (g_system.screen_mode == 1 || g_system.screen_mode == 2 || g_system.side_menu) return;
    using namespace menu_caption;
    for (const char* caption : {quit_game, to_title, save, load, config, maximize})
        kit::menu_add_item(caption);
    if (g_main.window_scale != 1.0) kit::menu_add_item(normal_size);
    if (S(1) == 2) kit::menu_add_item(end_replay, end_parent);
    apply_window_menu_state();
}

void apply_window_menu_state() {
    using namespace menu_caption;
    const char* const all[] = {quit_game, to_title, save,   load,       config,
                               maximize,  normal_size, end_parent, end_replay};
    auto enable = [](const char* caption, bool on) {
        if (kit::menu_has_item(caption)) kit::menu_enable_item(caption, on);
    };
    // All items stay off until the script has issued its save control; in config only quit_game is
    // on. Items absent from the menu are skipped.
    if (!g_script.save_control_issued) {
        for (const char* c : all) enable(c, false);
        return;
    }
    if (g_modes.overlay_screen == OVERLAY_CONFIG) {
        for (const char* c : all) enable(c, c == quit_game);
        return;
    }
    for (const char* c : all) enable(c, true);
    // S0 restricts by level; for example, level 2 in a game disables save and load. Outside S1 of
    // 1, save is always off and levels 2 and 3 also disable load.
    int level = S(0);
    if (S(1) == 1) {
        // The restriction levels are exact values: 1, 2 and 3 each name their set of items.
        if (level >= 1 && level <= 3) enable(save, false);
        if (level == 2 || level == 3) enable(load, false);
        if (level == 3) {
            enable(config, false);
            enable(end_parent, false);
            enable(end_replay, false);
            enable(maximize, false);
        }
    } else {
        enable(save, false);
        if (level == 2 || level == 3) enable(load, false);
    }
    if (g_script.title_return_locked) enable(to_title, false);
}

bool poll_window_menu() {
    using namespace menu_caption;
    const char* const order[] = {save,       load,     config,     end_parent, quit_game,
                                 end_replay, to_title, normal_size, maximize};
    bool chosen[9] = {};
    bool any = false;
    // All nine flags are read before acting. Only the first chosen item in this order is handled,
    // except normal_size, which carries on to later items and does not take the frame.
    for (size_t i = 0; i < 9; i++) {
        chosen[i] = kit::menu_item_chosen(order[i]);
        any = any || chosen[i];
    }
    if (!any) return false;
    if (g_manpu.symbol_hold != 0 || g_script.movie_playing != 0 || g_script.sequence_fps != 0)
        return false;  // read and discarded
    for (size_t i = 0; i < 9; i++) {
        if (!chosen[i]) continue;
        const char* item = order[i];
        if (item == save) {
            open_save_screen();
        } else if (item == load) {
            open_load_screen();
            // Buttons are zeroed so that the next poll sees any held button as a new press on the
            // load screen.
            g_input.buttons = 0;
        } else if (item == config) {
            open_config();
        } else if (item == end_parent || item == quit_game) {
            ask_confirmation(PanelKind::Quit);
        } else if (item == end_replay) {
            ask_confirmation(PanelKind::EndReplay);
        } else if (item == to_title) {
            // During the staff roll the title return skips the confirmation: play resets, S1 goes
            // to 0, and the S000 background and the stitle script start.
            if (g_modes.game_mode == MODE_STAFF_ROLL) {
                reset_to_script_play();
                S(1) = 0;
                set_background("S000", 1);
                load_and_start_script("stitle");
            } else {
                ask_confirmation(PanelKind::ReturnToTitle);
            }
        } else if (item == normal_size) {
            kit::menu_remove_item(normal_size);
            g_main.window_scale = 1.0;
            kit::set_window_extend_rate(1.0);
            continue;  // the frame's input goes on
        } else if (item == maximize) {
            change_screen_mode(2);
        }
        return true;
    }
    return false;
}

}  // namespace vela
