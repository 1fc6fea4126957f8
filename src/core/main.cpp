/*
 * Runs the engine from the command line to exit. engine_main takes the options parsed by
 * parse_engine_options, resets every unit, picks the windowed or headless backend, loads the game
 * definition and runs the start-up sequence. It then repeats run_main_loop_pass until a quit, the
 * frame limit or the end of the message pump. Pacing follows the display refresh rate, so a flip
 * may carry one or two frame steps. After the loop come frame statistics, the --strict check, an
 * optional JSON state dump, storing common data and shutdown.
 */
#include "core/main.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "core/init_settings.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "present/makescr.h"
#include "present/manpu.h"
#include "present/text.h"
#include "resources/file.h"
#include "resources/picture_ahead.h"
#include "screens/choice_tree.h"
#include "screens/screens.h"
#include "screens/staff_roll.h"
#include "screens/system.h"
#include "script/look_ahead.h"
#include "script/script.h"
#include "script/script_movie.h"
#include "script/script_slots.h"
#include "script/select.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

MainState g_main;

void reset_main_state() { g_main = MainState{}; }

// Higher rates are tested first: 144 gives PACE_HIGH_REFRESH, 75 PACE_VSYNC_FAST, 60 or 59
// PACE_VSYNC_60, 30 PACE_DOUBLE_STEP, 25 PACE_FIVE_IN_FOUR, and anything below 24
// PACE_LOW_REFRESH.
FramePacingMode pacing_mode_for(int rate) {
    if (rate >= 120) return PACE_HIGH_REFRESH;
    if (rate > 60) return PACE_VSYNC_FAST;
    if (rate >= 59) return PACE_VSYNC_60;
    if (rate >= 29) return PACE_DOUBLE_STEP;
    if (rate >= 24) return PACE_FIVE_IN_FOUR;
    return PACE_LOW_REFRESH;
}

void measure_refresh_rate() {
    int rate = kit::display_refresh_rate();
    // Rates below 20, 0 and negative ones included, are raised to 20, which also keeps the
    // division below from dividing by zero. At 60 Hz the interval is 16 ms.
    if (rate < 20) rate = 20;
    g_main.clock.refresh_rate = rate;
    g_main.clock.refresh_interval = 1000 / rate;
    g_main.clock.pacing_mode = pacing_mode_for(rate);
}

// Only policy 0 shrinks the window, and only when the work area is shorter than the screen height
// plus 64. A 720-high screen in a 700-high work area gives 700/784, about 0.893.
double initial_window_scale(int policy, int screen_height, int work_area_height) {
    if (policy == 0 && work_area_height < screen_height + 64)
        return static_cast<double>(work_area_height) / static_cast<double>(screen_height + 64);
    return 1.0;
}

bool run_main_loop_pass(void (*frame_step)()) {
    FrameClock& c = g_main.clock;
    // Taken before the step, so every lag count below measures from the start of the pass.
    c.frame_start = kit::millis();
    frame_step();
    // A -1 from the message pump ends the pass before the flip, and engine_main then leaves its
    // loop.
    if (kit::process_messages() == -1) return false;

    int32_t elapsed = kit::millis() - c.frame_start;
    // Counts whole 16 ms units the step took: 40 ms gives 2. Anything over 10 units (176 ms or
    // more) resets the count to 0.
    c.lag_units = elapsed / 16;
    if (c.lag_units > 10) c.lag_units = 0;

    // Used after a second step. One unit is taken off for that step itself, and a count above 20
    // resets to 0.
    auto recount_after_extra_step = [&]() {
        int32_t e = kit::millis() - c.frame_start;
        c.lag_units = e / 16;
        if (c.lag_units > 0) c.lag_units -= 1;
        if (c.lag_units > 20) c.lag_units = 0;
    };

    switch (c.pacing_mode) {
        case PACE_HIGH_REFRESH:
        case PACE_LOW_REFRESH:
            kit::flip();
            elapsed = kit::millis() - c.frame_start;
            if (elapsed > 1 && elapsed < 16) kit::sleep_ms(elapsed);
            if (elapsed > 16) {
                // After the flip, a pass longer than 16 ms adds its units to those counted before
                // the flip; a total above 20 resets to 0.
                c.lag_units += elapsed / 16;
                if (c.lag_units > 20) c.lag_units = 0;
            }
            break;
        case PACE_VSYNC_FAST:
        case PACE_VSYNC_60:
            kit::flip();
            break;
        case PACE_DOUBLE_STEP:
            c.lag_units = 0;
            // At 29 to 59 Hz each flip carries two frame steps, so at 30 Hz the game still runs 60
            // steps a second.
            frame_step();
            recount_after_extra_step();
            kit::flip();
            break;
        case PACE_FIVE_IN_FOUR:
            c.lag_units = 0;
            // An extra step on every fourth pass (frame_count 3, 7, 11 ...) makes four flips carry
            // five steps, so 24 to 28 Hz runs 30 to 35 steps a second.
            if ((c.frame_count & 3) == 3) frame_step();
            recount_after_extra_step();
            kit::flip();
            break;
    }
    // Counts passes, not steps. The every-fourth-pass test above and the --frames limit use it.
    c.frame_count += 1;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------------

namespace {

// Parses the whole text with strtol: "12" gives 12, while "", "12a" and values outside the bounds
// tested below fail. strtol skips leading whitespace, but any text after the number fails.
bool parse_int(const std::string& text, int* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    *out = static_cast<int>(v);
    return true;
}

// Wall time of the main loop's passes (each a frame step and its flip), and the peak memory of
// the process, printed on standard error at the end with --frame-stats.
struct FrameStats {
    int64_t frames = 0;
    double total_ms = 0, worst_ms = 0, worst_later_ms = 0;
    int64_t worst_frame = 0, worst_later_frame = 0;
    // The slowest passes after the first, slowest first (frame, ms).
    static constexpr size_t kSlowest = 5;
    std::pair<int64_t, double> slowest[kSlowest] = {};
    size_t slow_count = 0;
    void add(double ms) {
        // worst covers every pass, the first one included. frames is still the index of the pass
        // being added.
        if (ms > worst_ms) {
            worst_ms = ms;
            worst_frame = frames;
        }
        // The first pass loads the title's first scene; the worst of the others is what a
        // player sees as a hitch.
        if (frames > 0 && ms > worst_later_ms) {
            worst_later_ms = ms;
            worst_later_frame = frames;
        }
        // The slowest list is kept sorted slowest first. While it is not full, a pass goes at the
        // end. Once full, only a pass slower than the last entry gets in, replacing it. The pass
        // then moves up past every faster entry.
        if (frames > 0 && (slow_count < kSlowest || ms > slowest[kSlowest - 1].second)) {
            size_t at = slow_count < kSlowest ? slow_count++ : kSlowest - 1;
            for (; at > 0 && slowest[at - 1].second < ms; --at) slowest[at] = slowest[at - 1];
            slowest[at] = {frames, ms};
        }
        total_ms += ms;
        ++frames;
    }
    void print() const {
        std::string peak = "?";
        // Peak resident memory comes from the VmHWM line of /proc/self/status, which Linux
        // provides. Where the file cannot be read, "?" is printed.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) peak = line.substr(6);
        std::fprintf(stderr,
                     "vela: %lld frames, average %.3f ms, worst %.3f ms (frame %lld), worst after "
                     "the first %.3f ms (frame %lld), peak memory%s\n",
                     static_cast<long long>(frames),
                     frames > 0 ? total_ms / static_cast<double>(frames) : 0.0, worst_ms,
                     static_cast<long long>(worst_frame), worst_later_ms,
                     static_cast<long long>(worst_later_frame), peak.c_str());
        std::string slow;
        for (size_t i = 0; i < slow_count; ++i) {
            char item[64];
            std::snprintf(item, sizeof item, "%s%lld (%.1f ms)", i > 0 ? ", " : "",
                          static_cast<long long>(slowest[i].first), slowest[i].second);
            slow += item;
        }
        if (!slow.empty())
            std::fprintf(stderr, "vela: slowest frames after the first: %s\n", slow.c_str());
        std::fprintf(stderr, "vela: pictures decoded ahead %lld, of them used %lld\n",
                     static_cast<long long>(g_picture_ahead.decodes),
                     static_cast<long long>(g_picture_ahead.served));
    }
};

const char* const kUsage =
    "usage: vela [GAME_DIR] [--headless] [--frames N] [--input FILE]\n"
    "            [--screenshot FRAME:FILE.png]... [--dump-state FILE.json] [--seed N]\n"
    "            [--audio-out FILE.wav]\n"
    "            [--refresh HZ] [--work-area WxH] [--verbose] [--frame-stats] [--strict]\n"
    "            [--start SCRIPT[:LABEL]] [--set V1=1,F3=1] [--reload]\n"
    "            [--no-look-ahead]";

}  // namespace

// Fills a local copy, so *out is written only when every argument is accepted. On any failure
// *error holds the message and the result is false.
bool parse_engine_options(int argc, char** argv, EngineOptions* out, std::string* error) {
    EngineOptions o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it. Fails when the option
        // is the last argument.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) {
                *error = a + " needs a value\n" + kUsage;
                return false;
            }
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--frame-stats") {
            o.frame_stats = true;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--reload") {
            o.reload = true;
        } else if (a == "--no-look-ahead") {
            o.look_ahead = false;
        } else if (a == "--start") {
            if (!value(&o.start)) return false;
            // An empty name or a leading ':' leaves no script to start; "scene1" and "scene1:top"
            // pass.
            if (o.start.empty() || o.start[0] == ':') {
                *error = "--start: expected SCRIPT or SCRIPT:LABEL, got " + o.start;
                return false;
            }
        } else if (a == "--set") {
            if (!value(&v)) return false;
            // V1=1,F3=1: each name a variable of a family the scripts can write.
            for (size_t pos = 0; pos <= v.size();) {
                size_t comma = v.find(',', pos);
                if (comma == std::string::npos) comma = v.size();
                const std::string item = v.substr(pos, comma - pos);
                const size_t eq = item.find('=');
                int value_number = 0;
                const std::string name = eq == std::string::npos ? item : item.substr(0, eq);
                // A name is one of the letters V F E D R S L G, in either case, followed by at
                // least one digit. "v12=3" passes; "V=1", "X1=1" and "V1a=1" fail.
                const bool named = !name.empty() && std::string("VFEDRSLG").find(static_cast<char>(
                                                        std::toupper(static_cast<unsigned char>(name[0])))) !=
                                                        std::string::npos &&
                                   name.size() > 1 &&
                                   name.find_first_not_of("0123456789", 1) == std::string::npos;
                if (eq == std::string::npos || !named || !parse_int(item.substr(eq + 1), &value_number)) {
                    *error = "--set: expected VARIABLE=NUMBER (V1=1,F3=1), got " + item;
                    return false;
                }
                o.set.emplace_back(name, value_number);
                pos = comma + 1;
            }
        } else if (a == "--frames") {
            if (!value(&v)) return false;
            // 0 is accepted and means no limit, because engine_main only stops on a max_frames
            // above 0.
            if (!parse_int(v, &o.max_frames) || o.max_frames < 0) {
                *error = "--frames: not a frame count: " + v;
                return false;
            }
        } else if (a == "--input") {
            if (!value(&o.input_script)) return false;
        } else if (a == "--screenshot") {
            if (!value(&v)) return false;
            size_t colon = v.find(':');
            int frame = 0;
            // Split at the first colon. The frame must be a non-negative number and a file name
            // must follow: "120:shot.png" passes, "120:" and "shot.png" fail.
            if (colon == std::string::npos || !parse_int(v.substr(0, colon), &frame) ||
                frame < 0 || colon + 1 >= v.size()) {
                *error = "--screenshot: expected FRAME:FILE.png, got " + v;
                return false;
            }
            o.screenshots.emplace_back(frame, v.substr(colon + 1));
        } else if (a == "--dump-state") {
            if (!value(&o.dump_state)) return false;
        } else if (a == "--audio-out") {
            if (!value(&o.audio_out)) return false;
        } else if (a == "--seed") {
            if (!value(&v)) return false;
            char* end = nullptr;
            // Accepts the full unsigned 32-bit range, up to 4294967295.
            unsigned long s = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || s > 0xFFFFFFFFUL) {
                *error = "--seed: not a number: " + v;
                return false;
            }
            o.seed = static_cast<uint32_t>(s);
            o.seed_given = true;
        } else if (a == "--refresh") {
            if (!value(&v)) return false;
            if (!parse_int(v, &o.refresh_rate)) {
                *error = "--refresh: not a number: " + v;
                return false;
            }
        } else if (a == "--work-area") {
            if (!value(&v)) return false;
            // Split at the first 'x', so "1280x720" gives 1280 and 720.
            size_t x = v.find('x');
            if (x == std::string::npos || !parse_int(v.substr(0, x), &o.work_area_w) ||
                !parse_int(v.substr(x + 1), &o.work_area_h)) {
                *error = "--work-area: expected WxH, got " + v;
                return false;
            }
        } else if (a == "--help" || a == "-h") {
            *error = kUsage;
            return false;
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option " + a + "\n" + kUsage;
            return false;
        } else if (o.game_dir.empty()) {
            o.game_dir = a;
        } else {
            *error = "more than one game folder given\n" + std::string(kUsage);
            return false;
        }
    }
    // Checked after all arguments are read, so --audio-out and --headless may come in either
    // order.
    if (!o.audio_out.empty() && !o.headless) {
        *error = "--audio-out needs --headless";
        return false;
    }
    *out = o;
    return true;
}

// ---------------------------------------------------------------------------------------------
// State dump
// ---------------------------------------------------------------------------------------------

namespace {

template <typename Array>
void dump_family(std::ostringstream& os, const char* name, const Array& a, bool& first) {
    os << (first ? "" : ",") << "\n    \"" << name << "\": {";
    first = false;
    bool any = false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] == 0) continue;
        os << (any ? ", " : "") << "\"" << i << "\": " << static_cast<long long>(a[i]);
        any = true;
    }
    os << "}";
}

// A bit family (flags) as the numbers of its set bits, each with the value 1.
template <typename Bits>
void dump_bits(std::ostringstream& os, const char* name, const Bits& bits) {
    os << ",\n    \"" << name << "\": {";
    bool any = false;
    for (size_t i = 0; i < bits.size() * 8; i++) {
        if (((bits[i / 8] >> (i % 8)) & 1u) == 0) continue;
        os << (any ? ", " : "") << "\"" << i << "\": 1";
        any = true;
    }
    os << "}";
}

}  // namespace

std::string escape_json_text(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Builds the --dump-state document by hand. Every game text is converted from Shift-JIS to UTF-8
// and escaped before it is written.
std::string state_dump_json() {
    std::ostringstream os;
    const FrameClock& c = g_main.clock;
    os << "{\n";
    os << "  \"frame_count\": " << c.frame_count << ",\n";
    os << "  \"GameMode\": " << g_modes.game_mode << ",\n";
    os << "  \"OverlayScreen\": " << g_modes.overlay_screen << ",\n";
    os << "  \"WaitState\": " << g_modes.wait_state << ",\n";
    os << "  \"quit_requested\": " << c.quit_requested << ",\n";
    os << "  \"window_scale\": " << g_main.window_scale << ",\n";
    os << "  \"refresh_rate\": " << c.refresh_rate << ",\n";
    os << "  \"pacing_mode\": " << static_cast<int>(c.pacing_mode) << ",\n";
    os << "  \"screen_mode\": " << g_system.screen_mode << ",\n";
    os << "  \"pointer\": [" << g_input.pointer_x << ", " << g_input.pointer_y << "],\n";
    os << "  \"menu\": [";
    bool first_item = true;
    for (const std::string& caption : kit::menu_items()) {
        os << (first_item ? "" : ", ") << "{\"caption\": \""
           << escape_json_text(kit::sjis_to_utf8(caption)) << "\", \"enabled\": "
           << (kit::menu_item_enabled(caption) ? "true" : "false") << "}";
        first_item = false;
    }
    os << "],\n";
    os << "  \"variables\": {";
    bool first = true;
    dump_family(os, "V", g_vars.V, first);
    dump_family(os, "B", g_vars.B, first);
    dump_family(os, "D", g_vars.D, first);
    dump_family(os, "R", g_vars.R, first);
    dump_family(os, "S", g_vars.S, first);
    dump_family(os, "L", g_vars.L, first);
    dump_family(os, "G", g_vars.G, first);
    dump_bits(os, "F", g_vars.F);
    dump_bits(os, "E", g_vars.E);
    os << "\n  },\n";
    os << "  \"strings\": [";
    for (size_t i = 0; i < g_vars.strings.size(); i++)
        os << (i ? ", " : "") << "\"" << escape_json_text(kit::sjis_to_utf8(g_vars.strings[i])) << "\"";
    os << "],\n";
    // Counts set bits over the whole byte array with a GCC and Clang builtin. Read and seen flags
    // appear only as totals, not as positions.
    auto count_bits = [](const auto& bits) {
        size_t n = 0;
        for (uint8_t b : bits) n += static_cast<size_t>(__builtin_popcount(b));
        return n;
    };
    os << "  \"read_flags\": " << count_bits(g_vars.read_flags) << ",\n";
    os << "  \"seen_flags\": " << count_bits(g_vars.seen_flags) << ",\n";
    // Slot 0 is the main script. The call stack lists each caller's script, return pc and block
    // depth, outermost first by index.
    const ScriptSlot& main_slot = g_slots[0];
    os << "  \"script\": {\"name\": \"" << escape_json_text(kit::sjis_to_utf8(main_slot.name))
       << "\", \"pc\": " << main_slot.pc << ", \"line\": " << main_slot.line
       << ", \"call_depth\": " << g_script.call_stack.size() << ", \"call_stack\": [";
    for (size_t i = 0; i < g_script.call_stack.size(); i++) {
        const CallFrame& f = g_script.call_stack[i];
        os << (i ? ", " : "") << "{\"script\": \"" << escape_json_text(kit::sjis_to_utf8(f.script))
           << "\", \"return_pc\": " << f.return_pc << ", \"block_depth\": " << f.block_depth
           << "}";
    }
    os << "], \"block_depth\": " << g_script.block_depth << ", \"if_skip\": " << g_script.if_skip
       << ", \"call2\": \"" << escape_json_text(kit::sjis_to_utf8(g_script.call2_name)) << "\"},\n";
    os << "  \"message_text\": \"" << escape_json_text(kit::sjis_to_utf8(g_script.message_text)) << "\",\n";
    os << "  \"speaker_name\": \"" << escape_json_text(kit::sjis_to_utf8(g_script.speaker_name)) << "\",\n";
    os << "  \"sound\": " << sound_state_json() << ",\n";
    os << "  \"symbols\": " << symbols_state_json() << ",\n";
    os << "  \"staff_roll\": " << staff_roll_state_json() << ",\n";
    os << "  \"movie\": " << movie_state_json() << ",\n";
    os << "  \"choice_tree\": " << choice_tree_state_json() << ",\n";
    os << "  \"save_folder\": \"" << escape_json_text(save_folder_for_display()) << "\",\n";
    os << "  \"slots\": [";
    bool first_slot = true;
    // Save slots are numbered from 1, and only those slot_exists reports are listed.
    for (int n = 1; n <= kMaxSlotFiles; n++) {
        if (!slot_exists(n)) continue;
        os << (first_slot ? "" : ", ") << n;
        first_slot = false;
    }
    os << "]\n";
    os << "}\n";
    return os.str();
}

// ---------------------------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------------------------

int headless_probe(int question, int index, int* x, int* y) {
    // Nothing takes the story's clicks while a panel, a system menu or an overlay screen is open
    // (the quick-save notice, the backlog ...). A choice takes clicks once it is shown whole (no
    // transition running).
    const bool free = !g_system.confirm_panel_open && g_system.system_menu_kind == 0 &&
                      g_modes.overlay_screen == OVERLAY_NONE;
    // A choice can be clicked only while free, open (as a choice or a map), not counting down, not
    // yet decided, and with no transition running.
    const bool choice = free && (g_select.choice_open || g_select.map_open) && g_select.countdown == 0 &&
                        g_select.decided == 0 && g_transition.kind == 0;
    // Question 0 asks whether a click would advance the story. Question 1 asks how many choices
    // can be clicked, 2 where the 1-based choice index lies, and 3 which choice is hovered. Any
    // other question answers 0.
    switch (question) {
        case 0:
            // A typed page awaiting its click, or typing held at a click wait inside the line.
            return free && g_modes.game_mode == MODE_SCRIPT &&
                   ((!g_text.text_typing &&
                     (g_modes.wait_state == WAIT_PAGE || g_modes.wait_state == WAIT_CLICK)) ||
                    g_text.click_latch == 1);
        case 1: return choice ? g_select.count : 0;
        case 2: {
            // An index outside 1..count or beyond the area table answers 0 and leaves *x and *y
            // untouched. An area from x1 100 to x2 300 gives x 200.
            if (!choice || index < 1 || index > g_select.count || index > kChoiceAreas) return 0;
            const ChoiceArea& a = g_select.areas[static_cast<size_t>(index - 1)];
            *x = (a.x1 + a.x2) / 2;
            *y = (a.y1 + a.y2) / 2;
            return 1;
        }
        case 3: return choice ? g_select.hovered : 0;
        default: return 0;
    }
}

namespace {

// --reload: when vl_scr.vla is rebuilt (velatool build-title --watch), the scripts are read again
// at the next page the player is asked to click: the archives are opened anew and the main
// script is loaded again, going on from the line it had reached.
void reload_scripts_if_rebuilt(int64_t* stamp) {
    // Checked every 15th pass, and only while a fully typed page waits for its click, so a reload
    // never cuts into text being typed.
    if (g_main.clock.frame_count % 15 != 0 || g_modes.game_mode != MODE_SCRIPT ||
        g_modes.wait_state != WAIT_PAGE || g_text.text_typing)
        return;
    const int64_t now = kit::file_stamp("vl_scr.vla");
    // A negative stamp or an unchanged one does nothing. The stamp is stored before reloading, so
    // a rebuild that fails to load is not tried again until the file changes again.
    if (now < 0 || now == *stamp) return;
    *stamp = now;
    const std::string name = g_slots[0].name;
    const int32_t line = g_slots[0].line;
    if (open_archives() || !load_script(name, 0)) return;
    ScriptSlot& slot = g_slots[0];
    for (size_t off = 0; off + 3 <= slot.code.size(); off += 3u + slot.code[off + 2]) {
        if ((slot.code[off] | slot.code[off + 1] << 8) >= line) {
            slot.pc = static_cast<uint32_t>(off);
            break;
        }
    }
    slot.line = line;
    std::fprintf(stderr, "vela: scripts reloaded; %s goes on at line %d\n",
                 kit::sjis_to_utf8(name).c_str(), line + 1);
}

// --set gives variables their values and --start begins at a script and label instead of
// _start (the new-game values are in place by then, so the scene sees what the author set).
void start_where_asked(const EngineOptions& options) {
    for (const auto& [name, value] : options.set) {
        // Names are upper-cased first, so "v1" and "V1" write the same variable. A name
        // parse_variable_ref answers with a negative address is skipped silently.
        const int32_t address = parse_variable_ref(sjis_upper(name));
        if (address >= 0) write_variable(static_cast<uint32_t>(address), value);
    }
    if (options.start.empty()) return;
    // The whole target is upper-cased, so the label is looked up in upper case too.
    const std::string target = sjis_upper(kit::utf8_to_sjis(options.start));
    const size_t colon = target.find(':');
    const std::string script = target.substr(0, colon);
    if (!load_and_start_script(script)) {
        std::fprintf(stderr, "vela: --start: no script %s in vl_scr.vla\n", options.start.c_str());
        // A missing script or label ends the run with status 1 before the first pass, like a
        // start-up failure.
        g_init.startup_failed = true;
        g_main.clock.quit_requested = 1;
        return;
    }
    if (colon == std::string::npos) return;
    ScriptSlot& slot = g_slots[0];
    auto label = slot.label_index.find(target.substr(colon + 1));
    // A label in the index whose number is at or past label_count is treated as missing.
    if (label == slot.label_index.end() || label->second >= slot.label_count) {
        std::fprintf(stderr, "vela: --start: script %s has no label %s\n", script.c_str(),
                     options.start.substr(colon + 1).c_str());
        g_init.startup_failed = true;
        g_main.clock.quit_requested = 1;
        return;
    }
    // The script was started from its beginning; moving pc to the label's offset makes the first
    // pass run from there.
    slot.pc = slot.label_offsets[label->second];
}

// velatool build-title leaves its record ".vela-build" in the folder it makes; a build that
// failed says so on the record's second line ("incomplete\tERRORS"), and the author who plays
// such a folder is told.
void warn_if_build_incomplete() {
    std::vector<uint8_t> record;
    // A record that cannot be read gives no warning.
    if (!kit::read_file(".vela-build", &record, 4096)) return;
    const std::string text(record.begin(), record.end());
    // The search includes the newline, so only a line starting with "incomplete" matches. Its 12
    // characters with the newline and tab are skipped to reach the error count, which runs to the
    // next newline or the end.
    const size_t line = text.find("\nincomplete\t");
    if (line == std::string::npos) return;
    const size_t end = text.find('\n', line + 1);
    std::fprintf(stderr,
                 "vela: %s: the last build of this folder failed (%s errors); scripts or pictures "
                 "may be missing or old\n",
                 kit::title_folder().c_str(), text.substr(line + 12, end - line - 12).c_str());
}

void shut_down() {
    write_debug_logs();
    // Full screen is left before the backend shuts down. Writing 1 to CFG_SCR afterwards makes the
    // next start open in full screen again.
    if (g_system.screen_mode == 1) {
        change_screen_mode(0);
        write_setting_number("CFG_SCR", 1);
    }
    // Stored before kit::shutdown, while the backend is still running.
    store_common_data_at_exit();
    kit::shutdown();
}

}  // namespace

int engine_main(const EngineOptions& options) {
    // Every unit starts from its reset state, so a second call in one process starts clean.
    reset_all_units();
    kit::HeadlessOptions ho;
    ho.refresh_rate = options.refresh_rate;
    ho.work_area_w = options.work_area_w;
    ho.work_area_h = options.work_area_h;
    ho.input_script = options.input_script;
    ho.screenshots = options.screenshots;
    ho.probe = headless_probe;
    kit::select_backend(options.headless ? kit::BackendKind::Headless : kit::BackendKind::Sdl, ho);
    // Set after reset_all_units, which would otherwise clear these values.
    g_init.verbose = options.verbose;
    g_picture_ahead.enabled = options.look_ahead;
    set_errors_to_stderr(options.verbose);
    set_report_context(&g_slots[0].name, &g_slots[0].line);
    g_init.seed_given = options.seed_given;
    g_init.seed = options.seed;
    // Opened before the instance lock and the title are touched. A file that cannot be written
    // ends the run with status 1.
    if (!options.audio_out.empty() && !kit::audio_record_to(options.audio_out)) {
        std::fprintf(stderr, "vela: cannot write the audio file %s\n", options.audio_out.c_str());
        return 1;
    }

    // When another instance holds the lock, the run ends at once with status 0.
    if (!kit::acquire_instance_lock("VELA_EXEC")) return 0;
    // Settings reach the disk from a thread of their own: a frame never waits for a flush.
    kit::set_settings_write_behind(true);

    int status = 0;
    try {
        // With no game folder given, the current directory is the title folder.
        kit::set_title_folder(options.game_dir.empty() ? "." : options.game_dir);
        if (load_game_definition() != 0) {
            std::fprintf(stderr, "vela: cannot read the game definition %s/_CONFIG.VLA\n",
                         kit::title_folder().c_str());
            // This early return skips the cleanup at the end, so write-behind and the lock are
            // undone here.
            kit::set_settings_write_behind(false);
            kit::release_instance_lock();
            return 1;
        }
        warn_if_build_incomplete();
        const GameDefinition& d = g_def;
        kit::set_log_file(false);
        kit::set_graph_mode(d.screen_width, d.screen_height, 32, 60);
        kit::set_window_resizable(d.window_resize_policy != 1);
        kit::set_window_icon(174);
        g_main.window_scale = initial_window_scale(d.window_resize_policy, d.screen_height,
                                                   kit::desktop_work_area().h);
        if (g_main.window_scale != 1.0) kit::set_window_extend_rate(g_main.window_scale);
        kit::set_window_mode(true);
        kit::set_always_run(true);
        kit::set_window_text(d.window_caption);
        build_window_menu();

        run_startup_sequence();
        // A backend that did not start, or a start-up failure, makes the status 1 and skips
        // start_where_asked. That function's own failure is checked on the next line.
        if (!kit::started() || g_init.startup_failed) status = 1;
        if (status == 0) start_where_asked(options);
        if (g_init.startup_failed) status = 1;
        kit::set_device_restore_callback(rebuild_screen_images);
        measure_refresh_rate();

        FrameStats stats;
        // Taken before the first pass, so only a rebuild made after the start triggers a reload.
        int64_t scripts_stamp = kit::file_stamp("vl_scr.vla");
        while (g_main.clock.quit_requested == 0) {
            if (options.reload) reload_scripts_if_rebuilt(&scripts_stamp);
            // Tested before each pass, and frame_count starts at 0 after the reset, so --frames
            // 100 runs exactly 100 passes.
            if (options.max_frames > 0 && g_main.clock.frame_count >= options.max_frames) break;
            const auto pass_start = std::chrono::steady_clock::now();
            if (!run_main_loop_pass(run_frame_step)) break;
            // frame_count is 1 right after the first pass, so look-ahead starts once the first
            // scene has been stepped.
            if (g_main.clock.frame_count == 1) look_ahead_at_start();
            if (options.frame_stats)
                stats.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                    pass_start).count());
        }
        if (options.frame_stats) stats.print();
        // Reported problems do not stop the run; under --strict they only turn the exit status to
        // 1 at the end.
        if (options.strict && g_debug.report_count > 0) {
            std::fprintf(stderr, "vela: %d %s reported (--strict)\n", g_debug.report_count,
                         g_debug.report_count == 1 ? "problem" : "problems");
            status = 1;
        }

        if (!options.dump_state.empty()) {
            std::string json = state_dump_json();
            std::FILE* f = std::fopen(options.dump_state.c_str(), "wb");
            // A file that cannot be opened or fully written sets status 1, but shutdown still
            // runs.
            if (f == nullptr || std::fwrite(json.data(), 1, json.size(), f) != json.size()) {
                std::fprintf(stderr, "vela: cannot write the state dump %s\n",
                             options.dump_state.c_str());
                status = 1;
            }
            if (f != nullptr) std::fclose(f);
        }
        shut_down();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vela: %s\n", e.what());
        // What the player reached is kept, whatever went wrong.
        try {
            // A second failure while storing is swallowed, so the message box and shutdown still
            // happen.
            store_common_data_at_exit();
        } catch (const std::exception&) {
        }
        kit::message_box(kit::utf8_to_sjis(e.what()));
        kit::shutdown();
        status = 1;
    }
    // Both ways out of the try block end here: write-behind is turned off and the lock released.
    kit::set_settings_write_behind(false);
    kit::release_instance_lock();
    return status;
}

}  // namespace vela
