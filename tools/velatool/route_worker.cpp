/*
 * Runs the engine headless in a worker process and answers tasks that arrive as length-prefixed
 * messages on a pipe. run_worker starts the engine once, then reads tasks in a loop: kind 2
 * returns the inventory of story scripts; any other kind plays one stretch, and kind 1 first
 * restores a packed choice state and picks an item. While a stretch runs, the engine's record and
 * error hooks fill the shared g_trace, and Runner feeds one frame at a time with clicks and key
 * presses until a choice, an end, a hang or the frame limit. Results go back as Writer-encoded
 * bytes, which the matching decode functions read.
 */
#include "velatool/route_worker.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/init.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "resources/file.h"
#include "resources/picture_ahead.h"
#include "screens/save.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "script/select.h"
#include "script/sub.h"

namespace velatool::routes {

using namespace vela;

// ---- Bytes -----------------------------------------------------------------------------------

namespace {

// Appends little-endian integers to out; strings and byte vectors go as a u32 length followed by
// the raw bytes, which is the layout Reader expects.
struct Writer {
    std::string out;
    void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void str(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        out += s;
    }
    void bytes(const std::vector<uint8_t>& b) {
        u32(static_cast<uint32_t>(b.size()));
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
};

// Reads what Writer wrote. The first short read clears ok, and every later read then returns 0 or
// empty, so a decoder can read every field and check ok once at the end.
struct Reader {
    const std::string& in;
    size_t at = 0;
    bool ok = true;
    explicit Reader(const std::string& s) : in(s) {}
    bool need(size_t n) {
        // at only advances after a successful need, so it never passes in.size() and the
        // subtraction cannot wrap.
        if (!ok || in.size() - at < n) ok = false;
        return ok;
    }
    uint8_t u8() { return need(1) ? static_cast<uint8_t>(in[at++]) : 0; }
    uint32_t u32() {
        if (!need(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at++])) << (8 * i);
        return v;
    }
    uint64_t u64() {
        // The low word is read into its own variable because the order in which the operands of
        // `u32() | u32() << 32` are evaluated is unspecified.
        const uint64_t lo = u32();
        return lo | static_cast<uint64_t>(u32()) << 32;
    }
    std::string str() {
        const uint32_t n = u32();
        if (!need(n)) return {};
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
    std::vector<uint8_t> bytes() {
        const std::string s = str();
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    // A count of items of at least `each` bytes that the rest can hold.
    uint32_t count(size_t each) {
        const uint32_t n = u32();
        // The product is taken in 64 bits so that a huge n cannot wrap. A count that claims more
        // items than the remaining bytes could hold is refused before any loop runs: n = 1000 with
        // each = 4 needs at least 4000 bytes left.
        if (ok && static_cast<uint64_t>(n) * each > in.size() - at) ok = false;
        return ok ? n : 0;
    }
};

}  // namespace

// The field order here must match decode_stretch exactly. reached is written as its name count,
// then each name with its offset count and offsets.
std::string encode_stretch(const Stretch& s) {
    Writer w;
    w.u8(static_cast<uint8_t>(s.end));
    w.str(s.where);
    w.u32(static_cast<uint32_t>(s.items));
    w.u32(static_cast<uint32_t>(s.item_texts.size()));
    for (const auto& t : s.item_texts) w.str(t);
    w.bytes(s.state);
    w.u64(s.key);
    w.str(s.last_text);
    w.str(s.last_speaker);
    w.u32(static_cast<uint32_t>(s.actions.size()));
    for (const auto& a : s.actions) w.str(a);
    w.u32(static_cast<uint32_t>(s.problems.size()));
    for (const auto& p : s.problems) {
        w.str(p.message);
        w.str(p.where);
        w.u32(p.actions);
    }
    w.u32(static_cast<uint32_t>(s.reached.size()));
    for (const auto& [name, offsets] : s.reached) {
        w.str(name);
        w.u32(static_cast<uint32_t>(offsets.size()));
        for (uint32_t o : offsets) w.u32(o);
    }
    w.u32(s.frames);
    return w.out;
}

// *out is written only when the whole buffer decoded. The minimum sizes given to count are a
// string's 4-byte prefix, a problem's two prefixes plus its u32 (12), and a reached entry's name
// prefix plus its offset count (8).
bool decode_stretch(const std::string& bytes, Stretch* out) {
    Reader r(bytes);
    Stretch s;
    const uint8_t end = r.u8();
    // An end byte beyond End::Broken is refused at once, so the cast below only ever produces a
    // declared value.
    if (end > static_cast<uint8_t>(End::Broken)) return false;
    s.end = static_cast<End>(end);
    s.where = r.str();
    s.items = static_cast<int>(r.u32());
    for (uint32_t i = 0, n = r.count(4); i < n; i++) s.item_texts.push_back(r.str());
    s.state = r.bytes();
    s.key = r.u64();
    s.last_text = r.str();
    s.last_speaker = r.str();
    for (uint32_t i = 0, n = r.count(4); i < n; i++) s.actions.push_back(r.str());
    for (uint32_t i = 0, n = r.count(12); i < n; i++) {
        Problem p;
        p.message = r.str();
        p.where = r.str();
        p.actions = r.u32();
        s.problems.push_back(p);
    }
    for (uint32_t i = 0, n = r.count(8); i < n; i++) {
        const std::string name = r.str();
        // When a name repeats, its offsets are appended to the same vector.
        auto& offsets = s.reached[name];
        for (uint32_t j = 0, m = r.count(4); j < m; j++) offsets.push_back(r.u32());
    }
    s.frames = r.u32();
    if (!r.ok) return false;
    *out = std::move(s);
    return true;
}

// Layout: the script count, then for each script its name, its (offset, line) text pairs and its
// labels as name, offset and line. Lines go out as u32 and decode_inventory casts them back to
// int32.
std::string encode_inventory(const std::vector<ScriptInventory>& inv) {
    Writer w;
    w.u32(static_cast<uint32_t>(inv.size()));
    for (const auto& s : inv) {
        w.str(s.name);
        w.u32(static_cast<uint32_t>(s.texts.size()));
        for (const auto& [offset, line] : s.texts) {
            w.u32(offset);
            w.u32(static_cast<uint32_t>(line));
        }
        w.u32(static_cast<uint32_t>(s.labels.size()));
        for (const auto& l : s.labels) {
            w.str(l.name);
            w.u32(l.offset);
            w.u32(static_cast<uint32_t>(l.line));
        }
    }
    return w.out;
}

bool decode_inventory(const std::string& bytes, std::vector<ScriptInventory>* out) {
    Reader r(bytes);
    std::vector<ScriptInventory> inv;
    // Each script needs at least 12 bytes (its name prefix and two counts), each text pair 8 and
    // each label 12, which bounds the loops before they run.
    for (uint32_t i = 0, n = r.count(12); i < n; i++) {
        ScriptInventory s;
        s.name = r.str();
        for (uint32_t j = 0, m = r.count(8); j < m; j++) {
            const uint32_t offset = r.u32();
            s.texts.emplace_back(offset, static_cast<int32_t>(r.u32()));
        }
        for (uint32_t j = 0, m = r.count(12); j < m; j++) {
            ScriptInventory::Label l;
            l.name = r.str();
            l.offset = r.u32();
            l.line = static_cast<int32_t>(r.u32());
            s.labels.push_back(l);
        }
        inv.push_back(std::move(s));
    }
    if (!r.ok) return false;
    *out = std::move(inv);
    return true;
}

// The layout run_worker reads back: kind as one byte, item as u32, then state as length-prefixed
// bytes.
std::string encode_task(int kind, int item, const std::vector<uint8_t>& state) {
    Writer w;
    w.u8(static_cast<uint8_t>(kind));
    w.u32(static_cast<uint32_t>(item));
    w.bytes(state);
    return w.out;
}

// Sends a u32 little-endian length followed by the payload, both built in one buffer. The loop
// covers partial writes and retries on EINTR; an error or a zero-byte write returns false.
bool write_message(int fd, const std::string& bytes) {
    std::string all;
    const auto n = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; i++) all.push_back(static_cast<char>(n >> (8 * i)));
    all += bytes;
    size_t done = 0;
    while (done < all.size()) {
        const ssize_t w = ::write(fd, all.data() + done, all.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Returns false on an error or on end of input, including a clean end before any header, which is
// how run_worker's loop stops.
bool read_message(int fd, std::string* bytes) {
    auto read_all = [fd](char* to, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::read(fd, to + done, n - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += static_cast<size_t>(r);
        }
        return true;
    };
    unsigned char head[4];
    if (!read_all(reinterpret_cast<char*>(head), 4)) return false;
    // head[3] is widened before the 24-bit shift because a byte of 0x80 or more shifted as int
    // would overflow.
    const uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
    // Lengths above 1 GiB are refused so that a corrupt header cannot trigger a huge allocation.
    if (n > (1u << 30)) return false;
    bytes->assign(n, '\0');
    return read_all(bytes->data(), n);
}

// ---- The engine ------------------------------------------------------------------------------

namespace {

// What the engine's hooks collect while a stretch runs.
struct Trace {
    // Null outside a stretch, so that on_error ignores errors raised at other times.
    Stretch* stretch = nullptr;
    // One bit for each record start offset that has run, grown on demand by on_record.
    std::unordered_map<std::string, std::vector<uint8_t>> seen;   // script -> offsets run (bitmap)
    bool new_record = false;       // a record not run before in this stretch
    bool game_clear = false, exit_game = false;
    bool in_game = false;
    std::string last_in_game;      // SCRIPT.S:LINE where the game was left (so far)
    std::string script;            // the script of the last record
    std::string last_record, entered_from;   // the last record; the last of the script before
    bool text_here = false;        // a text line ran since the script was entered
};
// Global because the engine hooks are plain functions; run_task resets it before each stretch.
Trace g_trace;

std::string where_now(const std::string& script, int32_t line) {
    return kit::sjis_to_utf8(script) + ".S:" + std::to_string(line + 1);
}

// Offset start sets bit start % 8 of byte start / 8, so start 19 sets bit 3 of byte 2. new_record
// is raised only the first time an offset runs, and Runner treats that as progress.
void on_record(const ScriptSlot& slot, uint32_t start, int32_t line, int type) {
    auto& bits = g_trace.seen[slot.name];
    if (bits.size() <= start / 8) bits.resize(start / 8 + 1, 0);
    const uint8_t mask = static_cast<uint8_t>(1u << (start % 8));
    if ((bits[start / 8] & mask) == 0) {
        bits[start / 8] |= mask;
        g_trace.new_record = true;
    }
    if (type == 49) g_trace.game_clear = true;
    if (type == 50) g_trace.exit_game = true;
    // Where the story left the game. A TITLEMODE in a script that showed no text of its own (the
    // title script, jumped to at the end) is not the place: the jump to it is.
    if (slot.name != g_trace.script) {
        g_trace.entered_from = g_trace.last_record;
        g_trace.script = slot.name;
        g_trace.text_here = false;
    }
    if (type == 1) g_trace.text_here = true;
    g_trace.last_record = where_now(slot.name, line);
    // last_in_game changes only while S(1) is 1. A type 115 record in a script that has shown no
    // text, and that was entered from another script, points back to entered_from instead.
    if (S(1) == 1)
        g_trace.last_in_game = type == 115 && !g_trace.text_here && !g_trace.entered_from.empty()
                                   ? g_trace.entered_from
                                   : g_trace.last_record;
}

// Problems are deduplicated on message and place. actions records how many actions the stretch had
// taken when the error arose.
void on_error(const std::string& sjis_message, void*) {
    if (g_trace.stretch == nullptr) return;
    Problem p;
    p.message = report_in_english(sjis_message);
    p.where = where_now(g_slots[0].name, g_slots[0].line);
    p.actions = static_cast<uint32_t>(g_trace.stretch->actions.size());
    for (const Problem& q : g_trace.stretch->problems)
        if (q.message == p.message && q.where == p.where) return;
    g_trace.stretch->problems.push_back(p);
}

// The story-global values that a slot does not carry but a route may change: they travel with
// the captured state, so that a stretch does not depend on which worker ran what before.
struct Globals {
    // These sizes are copied raw by pack_state and unpack_state with no length prefix, so both
    // sides depend on them.
    std::array<uint8_t, 125> E{};
    std::array<uint8_t, 10000> B_global{};
    int32_t s6 = 0;
    std::array<std::string, 4> names;
};

// B_global takes the 10000 entries of g_vars.B from index 20000; set_globals writes them back to
// the same range.
Globals globals_now() {
    Globals g;
    g.E = g_vars.E;
    std::copy_n(g_vars.B.begin() + 20000, 10000, g.B_global.begin());
    g.s6 = S(6);
    for (size_t i = 0; i < 4; i++) g.names[i] = g_vars.strings[i];
    return g;
}

void set_globals(const Globals& g) {
    g_vars.E = g.E;
    std::copy(g.B_global.begin(), g.B_global.end(), g_vars.B.begin() + 20000);
    S(6) = g.s6;
    for (size_t i = 0; i < 4; i++) g_vars.strings[i] = g.names[i];
}

// Layout: the slot as length-prefixed bytes, then E (125 bytes) and B_global (10000 bytes) raw, s6
// as u32, and the four names as strings.
std::vector<uint8_t> pack_state(const std::vector<uint8_t>& slot, const Globals& g) {
    Writer w;
    w.bytes(slot);
    w.out.append(reinterpret_cast<const char*>(g.E.data()), g.E.size());
    w.out.append(reinterpret_cast<const char*>(g.B_global.data()), g.B_global.size());
    w.u32(static_cast<uint32_t>(g.s6));
    for (const auto& n : g.names) w.str(n);
    return std::vector<uint8_t>(w.out.begin(), w.out.end());
}

// On failure *g may be partly filled; run_task then marks the stretch Broken and never applies it.
bool unpack_state(const std::vector<uint8_t>& state, std::vector<uint8_t>* slot, Globals* g) {
    const std::string s(state.begin(), state.end());
    Reader r(s);
    *slot = r.bytes();
    // Checks that both raw arrays are present before the memcpy calls read them.
    if (!r.need(g->E.size() + g->B_global.size())) return false;
    std::memcpy(g->E.data(), s.data() + r.at, g->E.size());
    r.at += g->E.size();
    std::memcpy(g->B_global.data(), s.data() + r.at, g->B_global.size());
    r.at += g->B_global.size();
    g->s6 = static_cast<int32_t>(r.u32());
    for (auto& n : g->names) n = r.str();
    // ok also covers a short s6 or a missing name string read after the arrays.
    return r.ok;
}

// 64-bit FNV-1a over the packed state, used as the stretch key, so byte-identical choice states
// get equal keys.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// The read and seen flags as they were after the start: every stretch begins with them, so what
// an earlier stretch read does not change what a later one does.
struct StartFlags {
    // std::array assignment needs the same type, so these sizes must match g_vars.read_flags and
    // g_vars.seen_flags.
    std::array<uint8_t, 65536> read{};
    std::array<uint8_t, 2048> seen{};
};
StartFlags g_start_flags;

// Steps run in a fixed order: homes are set before any unit starts, the headless backend before
// the graph mode, the game definition before its screen size is used, and the record hook only
// after startup, so startup records are never traced. Values from o.set are written before the
// flags snapshot, so every stretch starts with them.
bool start_engine(const WorkerOptions& o) {
    // All four variables point at o.home, keeping config, data, cache and runtime files in one
    // folder for this worker.
    for (const char* name : {"VELA_CONFIG_HOME", "VELA_DATA_HOME", "VELA_CACHE_HOME", "VELA_RUNTIME_DIR"})
        ::setenv(name, o.home.c_str(), 1);
    reset_all_units();
    kit::HeadlessOptions ho;
    ho.probe = headless_probe;
    kit::select_backend(kit::BackendKind::Headless, ho);
    set_errors_to_stderr(false);
    set_report_context(&g_slots[0].name, &g_slots[0].line);
    set_error_sink(on_error, nullptr);
    // A fixed seed of 1 here, and the same seed again in run_task, make every stretch repeat the
    // same random draws.
    g_init.seed_given = true;
    g_init.seed = 1;
    g_picture_ahead.enabled = false;
    kit::set_title_folder(o.title_dir);
    if (load_game_definition() != 0) {
        std::fprintf(stderr, "velatool routes: cannot read the game definition %s/_CONFIG.VLA\n",
                     o.title_dir.c_str());
        return false;
    }
    kit::set_graph_mode(g_def.screen_width, g_def.screen_height, 32, 60);
    build_window_menu();
    run_startup_sequence();
    if (!kit::started() || g_init.startup_failed) {
        std::fprintf(stderr, "velatool routes: the title in %s does not start\n", o.title_dir.c_str());
        return false;
    }
    // Names are upper-cased before lookup; a name that does not resolve (negative address) is
    // skipped without a message.
    for (const auto& [name, value] : o.set) {
        const int32_t address = parse_variable_ref(sjis_upper(name));
        if (address >= 0) write_variable(static_cast<uint32_t>(address), value);
    }
    g_start_flags.read = g_vars.read_flags;
    g_start_flags.seen = g_vars.seen_flags;
    g_record_trace = on_record;
    return true;
}

// True when no confirm panel, no system menu and no overlay screen is open.
bool ui_free() {
    return !g_system.confirm_panel_open && g_system.system_menu_kind == 0 &&
           g_modes.overlay_screen == OVERLAY_NONE;
}

// The texts of the items of the choice block the main script is at (CHOICE_ITEM records after
// the current record, in order, up to the block's end).
std::vector<std::string> choice_item_texts() {
    std::vector<std::string> texts;
    const ScriptSlot& slot = g_slots[0];
    int depth = 0;
    for (size_t off = slot.pc; off + 3 <= slot.code.size();) {
        const size_t len = slot.code[off + 2];
        // A record that would run past the end of the code stops the scan instead of reading
        // beyond it.
        if (off + 3 + len > slot.code.size()) break;
        const uint8_t type = len > 0 ? slot.code[off + 3] : 0;
        if (type == 8) depth++;
        if (type == 9 && --depth <= 0) break;
        if (type == 10 && depth == 1 && len >= 3) {
            const int index = slot.code[off + 4] | slot.code[off + 5] << 8;
            if (index >= 0 && static_cast<size_t>(index) < slot.strings.size())
                texts.push_back(kit::sjis_to_utf8(slot.strings[static_cast<size_t>(index)]));
        }
        off += 3 + len;
    }
    return texts;
}

// One stretch. A left click is pressed for one frame and released the next, as a player does.
class Runner {
public:
    Runner(const WorkerOptions& o, Stretch* out) : o_(o), out_(out) {}

    // Each input is a two-frame cycle: a press flag puts the button or key down for this frame,
    // and the release flag set alongside it lifts it on the next frame. Because release is checked
    // first, a new press cannot start until the previous one has been lifted.
    void pass() {
        kit::detail::InputCollect& in = kit::detail::input();
        if (release_left_) {
            in.buttons &= ~1;
            release_left_ = false;
        } else if (press_left_) {
            in.buttons |= 1;
            press_left_ = false;
            release_left_ = true;
        }
        if (release_right_) {
            in.buttons &= ~2;
            release_right_ = false;
        } else if (press_right_) {
            in.buttons |= 2;
            press_right_ = false;
            release_right_ = true;
        }
        if (release_key_ >= 0) {
            in.keys[release_key_] = 0;
            release_key_ = -1;
        } else if (press_key_ >= 0) {
            in.keys[press_key_] = 0x80;
            release_key_ = press_key_;
            press_key_ = -1;
        }
        // Runs one engine frame. Any new record in it resets frames_since_progress_, and the flag
        // is cleared so the next frame is judged on its own.
        run_main_loop_pass(run_frame_step);
        out_->frames++;
        frames_since_progress_++;
        if (g_trace.new_record) frames_since_progress_ = 0;
        g_trace.new_record = false;
        if (S(1) == 1) g_trace.in_game = true;
        // The last line of dialogue is captured only while S(1) is 1, so text shown outside the
        // game does not overwrite it.
        if (S(1) == 1 && !g_script.message_text.empty()) {
            out_->last_text = kit::sjis_to_utf8(g_script.message_text);
            out_->last_speaker = kit::sjis_to_utf8(g_script.speaker_name);
        }
    }

    // True while any press or release is pending; run() starts no new input until it clears.
    bool clicking() const {
        return press_left_ || release_left_ || press_right_ || release_right_ || press_key_ >= 0 || release_key_ >= 0;
    }

    void click() {
        press_left_ = true;
        frames_since_progress_ = 0;
    }

    void act(const std::string& action) {
        out_->actions.push_back(action);
        frames_since_progress_ = 0;
    }

    // Runs until the choice of the state is open and ready, then decides item `item` as a click
    // on it does (the engine's own decision: hover and click).
    bool choose(int item) {
        int x = 0, y = 0;
        for (int f = 0; f < 1200; f++) {
            if (headless_probe(1, 0, &x, &y) >= item) {
                act("choose " + std::to_string(item));
                const uint32_t before = g_slots[0].pc;
                g_select.hovered = item;
                choice_click(BUTTON_LEFT);
                if (g_select.decided != item && g_slots[0].pc == before) return false;
                pass();
                return true;
            }
            pass();
        }
        return false;
    }

    // Runs to the next choice or an end.
    void run() {
        int x = 0, y = 0;
        for (;;) {
            if (g_main.clock.quit_requested != 0 || g_trace.exit_game) {
                finish(End::Exit, g_trace.in_game ? g_trace.last_in_game : here());
                return;
            }
            if (g_trace.game_clear) {
                finish(End::GameClear, g_trace.last_in_game);
                return;
            }
            // Ends at the title only after the game was entered (in_game) and S(1) is no longer 1.
            if (g_trace.in_game && S(1) != 1) {
                finish(End::Title, g_trace.last_in_game);
                return;
            }
            if (!clicking()) {
                // A positive headless_probe(1, ...) is an open choice. The stretch stops there and
                // records the item count, the packed state and its key; texts that do not match
                // the count are dropped, so items and item_texts never disagree.
                if (headless_probe(1, 0, &x, &y) > 0) {
                    out_->end = End::Choice;
                    out_->where = here();
                    out_->items = headless_probe(1, 0, &x, &y);
                    out_->item_texts = choice_item_texts();
                    if (static_cast<int>(out_->item_texts.size()) != out_->items) out_->item_texts.clear();
                    Globals g = globals_now();
                    out_->state = pack_state(capture_game_state(), g);
                    out_->key = fnv1a(out_->state);
                    return;
                }
                // A waiting text input is answered with Enter.
                if (kit::detail::input().text_input) {
                    act("wait-text-input");
                    act("key RETURN");
                    press_key_ = kit::key::Enter;
                } else if (headless_probe(0, 0, &x, &y) != 0) {
                    act("advance");
                    click();
                } else if (frames_since_progress_ >= 120 && !ui_free() && !g_system.confirm_panel_open) {
                    // A screen the script opened (a load screen from the title, say): closed as a
                    // player would, with the right button.
                    act("click right");
                    press_right_ = true;
                }
            }
            // frames_since_progress_ is reset by new records, clicks and actions, so a hang means
            // hang_frames frames passed with none of these.
            if (frames_since_progress_ >= o_.hang_frames) {
                Problem p;
                p.message = "no progress for " + std::to_string(o_.hang_frames) +
                            " frames (the game waits for something no route gives it)";
                p.where = here();
                p.actions = static_cast<uint32_t>(out_->actions.size());
                out_->problems.push_back(p);
                finish(End::Hang, here());
                return;
            }
            // frames counts every frame of the stretch, including those spent in choose().
            if (static_cast<int>(out_->frames) >= o_.max_frames) {
                finish(End::Limit, here());
                return;
            }
            pass();
        }
    }

private:
    static std::string here() { return where_now(g_slots[0].name, g_slots[0].line); }
    void finish(End end, const std::string& where) {
        out_->end = end;
        out_->where = where;
    }

    const WorkerOptions& o_;
    Stretch* out_;
    bool press_left_ = false, release_left_ = false, press_right_ = false, release_right_ = false;
    int press_key_ = -1, release_key_ = -1;
    int frames_since_progress_ = 0;
};

// Turns each script's bitmap into its set offsets in ascending order, keyed by the UTF-8 script
// name.
void collect_reached(Stretch* s) {
    for (const auto& [name, bits] : g_trace.seen) {
        auto& offsets = s->reached[kit::sjis_to_utf8(name)];
        for (size_t i = 0; i < bits.size(); i++)
            for (int b = 0; b < 8; b++)
                if (bits[i] & (1u << b)) offsets.push_back(static_cast<uint32_t>(i * 8 + static_cast<size_t>(b)));
    }
}

// Each stretch starts from the same seed and the same read and seen flags, so its result does not
// depend on earlier tasks. Kind 1 restores a state and chooses an item first; any other kind runs
// on from the engine's current state.
Stretch run_task(const WorkerOptions& o, int kind, int item, const std::vector<uint8_t>& state) {
    Stretch s;
    g_trace = Trace{};
    g_trace.stretch = &s;
    random_engine().seed(1);
    g_vars.read_flags = g_start_flags.read;
    g_vars.seen_flags = g_start_flags.seen;
    Runner runner(o, &s);
    if (kind == 1) {
        // What the last stretch left open (the quit question of EXITGAME, a menu) goes first, as
        // a player closes it before loading.
        if (g_system.confirm_panel_open) close_confirm_panel();
        // The quit request is cleared as well, or run() would end at once with End::Exit.
        close_system_menu();
        g_main.clock.quit_requested = 0;
        std::vector<uint8_t> slot;
        Globals g;
        if (!unpack_state(state, &slot, &g) || !restore_game_state(slot)) {
            s.end = End::Broken;
            s.problems.push_back({"the game saved at this choice does not load again", "", 0});
            g_trace.stretch = nullptr;
            return s;
        }
        set_globals(g);
        // in_game comes from the loaded state, so a choice made in the game can still end at the
        // title.
        g_trace.in_game = S(1) == 1;
        if (!runner.choose(item)) {
            s.end = End::Broken;
            s.where = where_now(g_slots[0].name, g_slots[0].line);
            s.problems.push_back({"item " + std::to_string(item) +
                                      " of this choice cannot be chosen after its state is loaded",
                                  s.where, 0});
            g_trace.stretch = nullptr;
            collect_reached(&s);
            return s;
        }
    }
    runner.run();
    collect_reached(&s);
    g_trace.stretch = nullptr;
    return s;
}

// Every story script of the title: its text lines and labels. Definition scripts (a name that
// begins with "_", except _start, and seltree) are not played as story.
std::vector<ScriptInventory> inventory() {
    std::vector<std::string> names;
    for (const Archive& a : g_file.scripts)
        for (const std::string& n : a.names)
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    std::sort(names.begin(), names.end());
    std::vector<ScriptInventory> out;
    for (const std::string& n : names) {
        if ((n[0] == '_' && n != "_START") || n == "SELTREE") continue;
        auto slot = std::make_unique<ScriptSlot>();
        if (!read_script_into(n, slot.get())) continue;
        ScriptInventory inv;
        inv.name = kit::sjis_to_utf8(n);
        std::unordered_map<uint32_t, int32_t> line_at;
        for (size_t off = 0; off + 3 <= slot->code.size();) {
            const size_t len = slot->code[off + 2];
            if (off + 3 + len > slot->code.size()) break;
            // The first two bytes of a record are its zero-based line, little-endian.
            const int32_t line = slot->code[off] | slot->code[off + 1] << 8;
            line_at[static_cast<uint32_t>(off)] = line + 1;
            if (len > 0 && slot->code[off + 3] == 1) inv.texts.emplace_back(static_cast<uint32_t>(off), line + 1);
            off += 3 + len;
        }
        for (size_t i = 0; i < slot->label_count && i < slot->label_names.size(); i++) {
            ScriptInventory::Label l;
            l.name = kit::sjis_to_utf8(slot->label_names[i]);
            l.offset = slot->label_offsets[i];
            auto at = line_at.find(l.offset);
            l.line = at != line_at.end() ? at->second : 0;
            inv.labels.push_back(l);
        }
        out.push_back(std::move(inv));
    }
    return out;
}

}  // namespace

// Answers each task in the order it arrived. Returns 1 when the engine does not start, a task is
// malformed or an answer cannot be written, and 0 when the input ends cleanly.
int run_worker(const WorkerOptions& options, int read_fd, int write_fd) {
    if (!start_engine(options)) return 1;
    std::string task;
    while (read_message(read_fd, &task)) {
        Reader r(task);
        const int kind = r.u8();
        const int item = static_cast<int>(r.u32());
        const std::vector<uint8_t> state = r.bytes();
        std::string answer;
        if (!r.ok) return 1;
        if (kind == 2) answer = encode_inventory(inventory());
        else answer = encode_stretch(run_task(options, kind, item, state));
        if (!write_message(write_fd, answer)) return 1;
    }
    return 0;
}

}  // namespace velatool::routes
