/*
 * Runs animated symbol overlays kept in a fixed array of global slots. read_symbol_definition
 * finds a label in the definition lines and reads its frame lines, TYPE options, sounds, tables,
 * chain and step tokens into a slot, compiling the tokens into a step program. set_symbol must
 * read a definition first, because only a found definition sets the slot's state to 1, which
 * step_symbol_slot needs before it runs any step. update_symbols steps every slot once or more per
 * frame, draw_symbols draws the active slots of one layer, and remove_symbol frees a slot and may
 * start its chained symbol. The slots, the input hold and the fast-forward flag live in g_manpu,
 * and symbols also start and stop the shake fields of g_graph.
 */
#include "present/manpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/text.h"
#include "resources/file.h"
#include "screens/save.h"
#include "script/script.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "script/sub.h"
#include "sound/sound.h"

namespace vela {

// Shared by every function here; reset_manpu_state replaces it whole with a default-built value.
ManpuState g_manpu;

namespace {

// Angle fields are masked to 0..255, so a value of 64 gives 64 * pi / 128 = pi / 2, a quarter
// turn.
constexpr double kTurn = 3.14159265358979323846 / 128.0;   // one step of a 256-step turn

// Converted to Shift-JIS so that it matches the encoding of the definition lines it is joined to.
std::string symbol_error_prefix() { return kit::utf8_to_sjis("漫符エラー:"); }

// Only trailing carriage returns are removed, so a line with a CRLF ending loses its CR, but a
// leading CR stays.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional '-'; the whole text must be the number. Large numbers are
// held within +-1e9 so that later sums stay inside 32 bits.
bool parse_plain_number(const std::string& text, int32_t* out) {
    // A leading '+' is also accepted here; a sign with no digits after it, or an empty text,
    // returns false.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
        // The cap is applied after each digit, so v never goes above 1e9 before the next multiply
        // and int64 never overflows; "12345678901" gives 1000000000.
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), 1000000000);
    }
    *out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// A value argument: a number (set), "+n" / "-n" (add), "=n" (set), ">t" (table), "?v" (variable).
bool parse_value(const std::string& text, SymbolValue* out) {
    *out = SymbolValue{};
    // parse_plain_number reads the sign itself, so "+3" becomes Add 3 and "-3" becomes Add -3,
    // while "=-3" becomes Set -3.
    if (text.empty()) return false;
    const char c = text[0];
    int32_t n = 0;
    if (is_digit(c)) {
        if (!parse_plain_number(text, &n)) return false;
        *out = {SymbolValueForm::Set, n};
        return true;
    }
    if (c == '+' || c == '-') {
        // Checking for size below 2 rejects a lone "+" or "-".
        if (text.size() < 2 || !parse_plain_number(text, &n)) return false;
        *out = {SymbolValueForm::Add, n};
        return true;
    }
    if (c == '=') {
        if (!parse_plain_number(text.substr(1), &n)) return false;
        *out = {SymbolValueForm::Set, n};
        return true;
    }
    if (c == '>' || c == '?') {
        // Only one digit is read, so ">2" and "?7" are valid but ">12" is rejected.
        if (text.size() != 2 || !is_digit(text[1])) return false;
        *out = {c == '>' ? SymbolValueForm::Table : SymbolValueForm::Variable, text[1] - '0'};
        return true;
    }
    return false;
}

// Keeps the low 16 bits as a signed value: 40000 becomes 40000 - 65536 = -25536, and -1 stays -1.
int32_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Does no bounds check, so every caller must check the slot range first.
SymbolSlot& slot_ref(int slot) { return g_manpu.slots[static_cast<size_t>(slot)]; }

// The window menu is updated only when the hold moves between zero and nonzero, so a change from 1
// to 2 makes no call.
void set_hold(int hold) {
    const int before = g_manpu.symbol_hold;
    g_manpu.symbol_hold = hold;
    // While a symbol holds the input the window menu offers no save (and back again).
    if ((before != 0) != (hold != 0)) update_window_menu_state(hold != 0 ? 1 : 0);
}

// Drops the frame list itself, while release_frame_textures keeps the list and only frees the
// textures.
void release_frames(SymbolSlot& s) {
    for (SymbolFrame& f : s.frames) kit::release_texture(f.texture);
    s.frames.clear();
}

// Clearing tried lets load_frame load the texture again at the next request.
void release_frame_textures(SymbolSlot& s) {
    for (SymbolFrame& f : s.frames) {
        kit::release_texture(f.texture);
        f.tried = false;
    }
}

// Loads one frame's texture (a whole picture, or one cell of it).
void load_frame(SymbolFrame& f) {
    // tried stops a picture that failed to load from being loaded again on every draw; only the
    // release paths clear it.
    if (f.tried) return;
    f.tried = true;
    int w = 0, h = 0;
    const int image = load_pixel_image(f.name, &w, &h);
    if (image < 0 || w <= 0 || h <= 0) return;
    // columns is 0 for GRA and GRA_C frames, which use the whole picture; only GRA_S sets it.
    if (f.columns <= 0) {
        f.texture = kit::make_texture(image);
        f.width = w;
        f.height = h;
        return;
    }
    // For a 200x100 picture with 4 columns and 2 rows, each cell is 50x50; cell 5 is column 1, row
    // 1, and is copied from (50, 50).
    const int cw = w / f.columns, ch = h / std::max(f.rows, 1);
    if (cw <= 0 || ch <= 0) return;
    const int cell = kit::make_pixel_image(cw, ch);
    if (cell < 0) return;
    kit::copy_pixel_rect(image, (f.cell % f.columns) * cw, (f.cell / f.columns) * ch, cw, ch, cell,
                         0, 0);
    f.texture = kit::make_texture(cell);
    // Once the texture exists, the temporary cell image is no longer needed.
    kit::delete_pixel_image(cell);
    f.width = cw;
    f.height = ch;
}

void load_all_frames(SymbolSlot& s) {
    // Memory-saving slots load nothing in advance; frame_of loads each frame when it is drawn.
    if (s.memory_saving) return;
    for (SymbolFrame& f : s.frames) load_frame(f);
}

// The reset values of a slot (a TYPE line followed by a frame line, without CONT).
void reset_slot_values(SymbolSlot& s) {
    // The origin, frames, tables, sounds, program and variables are not touched; only the motion
    // and drawing values are reset.
    s.state = 0;
    s.frame = 0;
    s.x = s.y = 0;
    s.turn_x = s.turn_y = 0;
    s.rotation = 0;
    s.wait = 0;
    s.alpha = 255;
    s.default_wait = 2;
    s.magnification = 1000;
    s.distance = 1000;
    s.layer = 1;
    for (SymbolSubPicture& p : s.subs) p = SymbolSubPicture{};
}

// Every character in separators splits the text, and empty fields are kept: "a,,b" gives "a", "",
// "b", and an empty text gives one empty field.
std::vector<std::string> split_fields(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (std::strchr(separators, c) != nullptr) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(trim(cur));
    return out;
}

// The frames of a frame line. false when the line has no known form.
bool read_frames(const std::string& line, SymbolSlot* s) {
    // "GRA_C:FOO,12" gives frames FOO01 to FOO12, and "GRA_C:FOO,5" gives FOO1 to FOO5; the count
    // is clamped, and a count of 0 gives no frames but still returns true.
    if (starts_with(line, "GRA_C:")) {
        const std::vector<std::string> f = split_fields(line.substr(6), ",");
        int32_t n = 0;
        if (f.size() < 2 || f[0].empty() || !parse_plain_number(f[1], &n)) return false;
        n = std::clamp<int32_t>(n, 0, kSymbolFrames);
        for (int i = 1; i <= n; ++i) {
            char number[8];
            // The width of the number follows the count: up to 9 frames use one digit, up to 99
            // use two, and more use three.
            std::snprintf(number, sizeof number, n <= 9 ? "%d" : n <= 99 ? "%02d" : "%03d", i);
            SymbolFrame frame;
            frame.name = f[0] + number;
            s->frames.push_back(std::move(frame));
        }
        return true;
    }
    // "GRA_S:SHEET,3,2" gives six frames of the same picture, cells 0 to 5 in row order, capped at
    // kSymbolFrames.
    if (starts_with(line, "GRA_S:")) {
        const std::vector<std::string> f = split_fields(line.substr(6), ",");
        int32_t cols = 0, rows = 0;
        if (f.size() < 3 || f[0].empty() || !parse_plain_number(f[1], &cols) ||
            !parse_plain_number(f[2], &rows) || cols <= 0 || rows <= 0)
            return false;
        const int64_t cells = std::min<int64_t>(int64_t{cols} * rows, kSymbolFrames);
        for (int64_t i = 0; i < cells; ++i) {
            SymbolFrame frame;
            frame.name = f[0];
            frame.columns = cols;
            frame.rows = rows;
            frame.cell = static_cast<int>(i);
            s->frames.push_back(std::move(frame));
        }
        return true;
    }
    // "GRA:" name, name, ...
    for (const std::string& name : split_fields(line.substr(4), ",")) {
        if (name.empty()) continue;
        if (s->frames.size() >= static_cast<size_t>(kSymbolFrames)) break;
        SymbolFrame frame;
        frame.name = name;
        s->frames.push_back(std::move(frame));
    }
    return true;
}

// These ops may take a relative, table or variable value; every other op takes only a plain
// number.
bool needs_value(SymbolOp op) {
    switch (op) {
        case SymbolOp::Frame:
        case SymbolOp::X:
        case SymbolOp::Y:
        case SymbolOp::Alpha:
        case SymbolOp::Rotate:
        case SymbolOp::TurnY:
        case SymbolOp::TurnX:
        case SymbolOp::Magnify: return true;
        default: return false;
    }
}

// One step token onto the program; false when it has no known form (it is then compiled as
// nothing, or with a zero value).
bool compile_token(const std::string& token, std::vector<SymbolStep>* program) {
    // Callers skip empty tokens, so token[0] always exists.
    SymbolStep step;
    std::string rest;
    const char c = token[0];
    // A token that starts with a digit is a frame step with no letter, so "3" works the same as
    // "P3".
    if (is_digit(c)) {
        step.op = SymbolOp::Frame;
        rest = token;
    } else {
        rest = trim(token.substr(1));
        switch (c) {
            case 'P': step.op = SymbolOp::Frame; break;
            case 'X': step.op = SymbolOp::X; break;
            case 'Y': step.op = SymbolOp::Y; break;
            case 'F': step.op = SymbolOp::Alpha; break;
            case 'R':
                step.op = SymbolOp::Rotate;
                // "RY10" turns about the vertical axis, "RX10" about the horizontal one, and "R10"
                // rotates in the plane.
                if (!rest.empty() && (rest[0] == 'Y' || rest[0] == 'X')) {
                    step.op = rest[0] == 'Y' ? SymbolOp::TurnY : SymbolOp::TurnX;
                    rest = trim(rest.substr(1));
                }
                break;
            case 'M': step.op = SymbolOp::Magnify; break;
            case 'D': step.op = SymbolOp::Distance; break;
            case 'W': step.op = SymbolOp::Wait; break;
            case 'T': step.op = SymbolOp::DefaultWait; break;
            case '[': step.op = SymbolOp::Loop1Open; break;
            case ']': step.op = SymbolOp::Loop1Close; break;
            case '{': step.op = SymbolOp::Loop2Open; break;
            case '}': step.op = SymbolOp::Loop2Close; break;
            case 'U': step.op = SymbolOp::Layer; break;
            case 'Q': step.op = SymbolOp::Quake; break;
            case 'S': step.op = SymbolOp::Sound; break;
            case '?': step.op = SymbolOp::Variable; break;
            case 'H': step.op = SymbolOp::Hold; break;
            case '~': step.op = SymbolOp::Yield; break;
            case 'E': step.op = SymbolOp::End; break;
            default: return false;   // an unknown token: compiled as nothing
        }
    }
    bool ok = true;
    switch (step.op) {
        case SymbolOp::Hold:
        case SymbolOp::Yield:
        case SymbolOp::End:
        case SymbolOp::Loop1Close:
        // These ops take no argument; any text after them marks a problem, but the step is still
        // added.
        case SymbolOp::Loop2Close: ok = rest.empty(); break;
        case SymbolOp::Variable:
            // "?3+1" adds 1 to variable 3; a digit with nothing after it is rejected.
            if (rest.size() < 2 || !is_digit(rest[0])) {
                ok = false;
                break;
            }
            step.index = static_cast<uint8_t>(rest[0] - '0');
            ok = parse_value(trim(rest.substr(1)), &step.value);
            break;
        case SymbolOp::Magnify:
            // "M" on its own sets the size back to 1000, the unit size.
            if (rest.empty()) step.value = {SymbolValueForm::Set, 1000};
            else ok = parse_value(rest, &step.value);
            break;
        case SymbolOp::Wait:
        case SymbolOp::DefaultWait:
        case SymbolOp::Loop1Open:
        case SymbolOp::Loop2Open:
            // W without a number waits the default wait; T alone sets 2; a loop alone is endless.
            step.value.n = step.op == SymbolOp::DefaultWait ? 2 : 0;
            if (!rest.empty()) ok = parse_plain_number(rest, &step.value.n);
            break;
        default:
            if (needs_value(step.op)) ok = parse_value(rest, &step.value);
            else ok = parse_plain_number(rest, &step.value.n);
            break;
    }
    // A bad argument still adds the step, with a default value, and returns false so that the
    // caller can report the line.
    if (!ok) step.value = SymbolValue{};   // compiled as a zero
    // One place is kept free for the end step that read_symbol_definition appends, so steps past
    // the cap are dropped.
    if (program->size() < static_cast<size_t>(kSymbolSteps - 1)) program->push_back(step);
    return ok;
}

// current is used only by Add; a Table value moves that table's position forward on every call.
int32_t apply_value(SymbolSlot& s, const SymbolValue& v, int64_t current) {
    switch (v.form) {
        case SymbolValueForm::Set: return v.n;
        case SymbolValueForm::Add: return static_cast<int32_t>(std::clamp<int64_t>(current + v.n, INT32_MIN, INT32_MAX));
        case SymbolValueForm::Table:
            return read_symbol_table_value(s.tables[static_cast<size_t>(std::clamp(v.n, 0, kSymbolTables - 1))]);
        case SymbolValueForm::Variable: return s.variables[static_cast<size_t>(std::clamp(v.n, 0, 9))];
    }
    return 0;
}

// Any running shake stops; a shake that held the script lets it go.
void stop_shake() {
    GraphState& g = g_graph;
    if (g.shake_type == 0) return;
    const bool held = g.shake_type != 4;
    g.shake_type = 0;
    g.shake_remaining = 0;
    if (held) g_script.movie_playing = 0;
}

// The background quake: the background alone trembles by up to 5 pixels until stopped; the
// script goes on meanwhile.
void start_quake() {
    // This overwrites any shake already running.
    GraphState& g = g_graph;
    g.shake_type = 4;
    g.shake_amplitude = 5;
    g.shake_total = 1;
    g.shake_remaining = 0;
    g.shake_tick = 0;
}

void play_symbol_sound(const SymbolSlot& s, int n) {
    // Sound numbers start at 1; nothing plays during fast-forward, so that skipped steps stay
    // silent.
    if (g_manpu.fast_forward || n < 1 || static_cast<size_t>(n) > s.sounds.size()) return;
    const std::string& name = s.sounds[static_cast<size_t>(n - 1)];
    if (!name.empty()) play_free_sound(name);
}

// The definition lines of `_object`, else `_manpu`; false when neither loads.
bool definition_lines(std::vector<std::string>* lines) {
    // When the override list is not empty it is used, and no script is read.
    if (!g_manpu.definition_override.empty()) {
        *lines = g_manpu.definition_override;
        return true;
    }
    ScriptSlot script;
    // _OBJECT is tried first, and _MANPU is read only when _OBJECT fails to load.
    if (!read_script_into("_OBJECT", &script) && !read_script_into("_MANPU", &script)) return false;
    *lines = std::move(script.strings);
    return true;
}

// Frame numbers start at 1, and 0 means no picture; the texture loads on first use, and null comes
// back when the number is out of range or the load failed.
SymbolFrame* frame_of(SymbolSlot& s, int n) {
    if (n < 1 || static_cast<size_t>(n) > s.frames.size()) return nullptr;
    SymbolFrame& f = s.frames[static_cast<size_t>(n - 1)];
    load_frame(f);
    return f.texture >= 0 ? &f : nullptr;
}

// The value is clamped before rounding, so the conversion to int always stays in range.
int to_int(double v) { return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9))); }

// A picture centred at (cx, cy): plainly, or rotated and scaled.
void draw_centred(const SymbolFrame& f, int cx, int cy, int magnification, int rotation) {
    // At unit size and with no rotation the picture is drawn plainly, with its top-left corner
    // half a size away from the centre.
    if (magnification == 1000 && rotation == 0) {
        kit::draw(f.texture, cx - f.width / 2, cy - f.height / 2, true);
        return;
    }
    kit::draw_rotated(f.texture, cx, cy, magnification / 1000.0, rotation * kTurn, true);
}

// Sub-pictures are drawn before the main frame, so the main frame appears above them. used is
// indexed by frame number starting at 1; frame_of succeeds only for numbers up to frames.size(),
// so each index stays inside the array.
void draw_slot(SymbolSlot& s, int x0, int y0) {
    std::array<bool, kSymbolFrames + 2> used{};
    for (const SymbolSubPicture& p : s.subs) {
        if (p.frame == 0) continue;
        const SymbolFrame* f = frame_of(s, p.frame);
        if (f == nullptr) continue;
        used[static_cast<size_t>(p.frame)] = true;
        kit::set_blend(kit::Blend::Alpha, std::clamp(p.alpha, 0, 255));
        // Absolute sub-pictures ignore the origin, magnification and rotation, and p.x, p.y give
        // the top-left corner.
        if (s.absolute_subs) kit::draw(f->texture, x0 + p.x, y0 + p.y, true);
        else draw_centred(*f, x0 + s.origin_x + p.x, y0 + s.origin_y + p.y, p.magnification, p.rotation);
    }
    if (s.frame != 0) {
        int frame = s.frame;
        const SymbolFrame* f = frame_of(s, frame);
        if (f != nullptr) {
            kit::set_blend(kit::Blend::Alpha, std::clamp(s.alpha, 0, 255));
            const int cx = x0 + s.origin_x + s.x, cy = y0 + s.origin_y + s.y;
            // With no turn the flat path is used; otherwise the corners are projected.
            if (s.turn_x == 0 && s.turn_y == 0) {
                draw_centred(*f, cx, cy, s.magnification, s.rotation);
            } else {
                std::array<SymbolCorner, 4> c = symbol_quad_corners(
                    f->width, f->height, s.magnification, s.rotation, s.turn_y, s.turn_x,
                    s.distance, cx, cy);
                // Corner 1 lying left of corner 0, or corner 3 lying above it, means the picture
                // has turned past edge-on and its back now faces the viewer.
                const bool flip_x = c[1].x < c[0].x, flip_y = c[3].y < c[0].y;
                // The next frame is used as the back only when one exists, since frame is at most
                // frames.size().
                if ((flip_x || flip_y) && static_cast<size_t>(frame) < s.frames.size()) {
                    // The back of the picture: the following frame, not mirrored.
                    const SymbolFrame* back = frame_of(s, frame + 1);
                    if (back != nullptr) {
                        f = back;
                        ++frame;
                        if (flip_x) {
                            // Swapping the corners undoes the mirror caused by the turn, so the
                            // back frame reads the right way round.
                            std::swap(c[0], c[1]);
                            std::swap(c[2], c[3]);
                        }
                        if (flip_y) {
                            std::swap(c[0], c[3]);
                            std::swap(c[1], c[2]);
                        }
                    }
                }
                kit::draw_quad(f->texture, to_int(c[0].x), to_int(c[0].y), to_int(c[1].x),
                               to_int(c[1].y), to_int(c[2].x), to_int(c[2].y), to_int(c[3].x),
                               to_int(c[3].y), true);
            }
            // The index is taken after any change to the back frame, so the texture that was
            // actually drawn is the one kept.
            used[static_cast<size_t>(frame)] = true;
        }
    }
    if (!s.memory_saving) return;
    // Memory-saving frames: only what this frame showed stays loaded.
    for (size_t i = 0; i < s.frames.size(); ++i) {
        SymbolFrame& f = s.frames[i];
        if (used[i + 1] || f.texture < 0) continue;
        kit::release_texture(f.texture);
        f.tried = false;
    }
}

std::string json_escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

// Forgets every handle (no kit call: it may run after the kit was shut down).
void reset_manpu_state() { g_manpu = ManpuState{}; }

// ---- The definition reader ---------------------------------------------------------------------

bool compile_symbol_tokens(const std::string& line, std::vector<SymbolStep>* program) {
    // Every token is compiled even after one fails; the result is false when any of them failed.
    bool ok = true;
    for (const std::string& token : split_fields(line, ",")) {
        if (token.empty()) continue;
        if (!compile_token(token, program)) ok = false;
    }
    return ok;
}

// "#3,1,10,-5" sets sub-picture 3 to frame 1 and x 10, and adds -5 to its y. The six fields are,
// in order, frame, x, y, alpha, magnification and rotation. A bit in sub_given marks each field
// that has text, and empty fields keep their current value.
bool compile_symbol_sub_picture(const std::string& line, std::vector<SymbolStep>* program) {
    std::vector<std::string> f = split_fields(line, ",");
    // "#k" may be followed directly by the first value's separator or stand alone.
    const std::string head = f.empty() ? std::string() : f[0];
    // The head must be exactly '#' and one digit, so this handles sub-pictures 0 to 9.
    if (head.size() != 2 || head[0] != '#' || !is_digit(head[1])) return false;
    SymbolStep step;
    step.op = SymbolOp::SubPicture;
    step.index = static_cast<uint8_t>(head[1] - '0');
    // More than six values marks the line as a problem; the extra values are ignored.
    bool ok = f.size() <= 7;
    for (size_t i = 1; i < f.size() && i <= 6; ++i) {
        if (f[i].empty()) continue;
        SymbolValue v;
        if (!parse_value(f[i], &v)) {
            ok = false;
            v = SymbolValue{};
        }
        step.sub[i - 1] = v;
        step.sub_given = static_cast<uint8_t>(step.sub_given | (1u << (i - 1)));
    }
    if (program->size() < static_cast<size_t>(kSymbolSteps - 1)) program->push_back(step);
    return ok;
}

bool read_symbol_table(const std::string& line, SymbolSlot* slot) {
    // "TABLE" [digit] [R|S] ":" values
    size_t i = 5;
    // "TABLE:" with no digit writes table 0.
    int t = 0;
    if (i < line.size() && is_digit(line[i])) t = line[i++] - '0';
    char kind = 0;
    if (i < line.size() && (line[i] == 'R' || line[i] == 'S')) kind = line[i++];
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != ':') return false;
    // The table at that index is replaced whole, which also resets its read position.
    SymbolTable& table = slot->tables[static_cast<size_t>(t)];
    table = SymbolTable{};
    bool ok = true;
    for (const std::string& field : split_fields(line.substr(i + 1), ",")) {
        if (field.empty()) continue;
        int32_t v = 0;
        if (!parse_plain_number(field, &v)) ok = false;
        if (table.values.size() < static_cast<size_t>(kSymbolTableValues)) table.values.push_back(v);
    }
    if (kind == 'R' && table.values.size() >= 2) {
        // The values again in reverse, without the last one: 1,2,3 -> 1,2,3,2,1.
        for (size_t k = table.values.size() - 1; k-- > 0;) {
            if (table.values.size() >= static_cast<size_t>(kSymbolTableValues)) break;
            table.values.push_back(table.values[k]);
        }
    }
    // With S the restart index is the last value, so after one pass the last value repeats: 5,6,7
    // reads 5,6,7,7,7.
    if (kind == 'S' && !table.values.empty()) table.restart = static_cast<int>(table.values.size()) - 1;
    return ok;
}

// Returns the value at the current position and then moves forward; at the end it jumps to the
// clamped restart index. An out-of-range position starts again at 0, and an empty table gives 0.
int32_t read_symbol_table_value(SymbolTable& table) {
    if (table.values.empty()) return 0;
    const size_t n = table.values.size();
    if (table.position < 0 || static_cast<size_t>(table.position) >= n) table.position = 0;
    const int32_t v = table.values[static_cast<size_t>(table.position)];
    table.position++;
    if (static_cast<size_t>(table.position) >= n)
        table.position = std::clamp(table.restart, 0, static_cast<int>(n) - 1);
    return v;
}

// The line is read into a throwaway slot; GRA_S repeats the same name for every cell, so each name
// is listed once.
std::vector<std::string> symbol_frame_pictures(const std::string& line) {
    SymbolSlot s;
    std::vector<std::string> out;
    const std::string l = sjis_upper(trim(line));
    if (!starts_with(l, "GRA:") && !starts_with(l, "GRA_C:") && !starts_with(l, "GRA_S:")) return out;
    if (!read_frames(l, &s)) return out;
    for (const SymbolFrame& f : s.frames)
        if (std::find(out.begin(), out.end(), f.name) == out.end()) out.push_back(f.name);
    return out;
}

// Both ":NAME" and ":$NAME" give NAME; each name is upper-cased and listed once, in order of first
// appearance.
std::vector<std::string> symbol_definition_names(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& raw : lines) {
        const std::string l = trim(raw);
        if (l.size() < 2 || l[0] != ':') continue;
        std::string name = l.substr(l[1] == '$' ? 2 : 1);
        name = sjis_upper(trim(name));
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

// Fills the slot from one label's lines and returns whether the label was found, which problem
// lines it met, and the hold and CONT options.
SymbolReadResult read_symbol_definition(const std::vector<std::string>& lines, const std::string& name,
                                        bool prefer_quick, SymbolSlot* slot, int sprite_slot,
                                        bool load_frames) {
    SymbolReadResult r;
    const std::string label = ":" + sjis_upper(name), quick = ":$" + sjis_upper(name);
    size_t at = lines.size();
    // With prefer_quick a ":$" label wins wherever it appears, and otherwise the first plain label
    // is used; without it the first plain label is used and ":$" labels are never matched.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string l = sjis_upper(trim(lines[i]));
        if (prefer_quick && l == quick) {
            at = i;
            break;
        }
        if (l == label && at == lines.size()) {
            at = i;
            if (!prefer_quick) break;
        }
    }
    // When neither label is found the slot is left exactly as it was.
    if (at == lines.size()) return r;
    r.found = true;
    r.label_line = at;
    SymbolSlot& s = *slot;
    // Only the program, the memory-saving flag and the chain are cleared; frames, sounds, tables,
    // variables and motion values carry over unless the lines replace them.
    s.program.clear();
    s.memory_saving = false;
    s.chain.clear();
    bool reset_pending = false, back = false;
    auto problem = [&](size_t i) {
        r.problems.push_back(lines[i]);
        r.problem_lines.push_back(i);
        report_error(symbol_error_prefix() + lines[i]);
    };
    // Reading stops at the next label line.
    for (size_t i = at + 1; i < lines.size(); ++i) {
        const std::string line = sjis_upper(trim(lines[i]));
        if (line.empty()) continue;
        if (line[0] == ':') break;
        if (starts_with(line, "GRA_C:") || starts_with(line, "GRA_S:") || starts_with(line, "GRA:")) {
            // The reset from a TYPE line happens only when a frame line follows it, so a TYPE with
            // no frame line after it leaves the values as they are.
            if (reset_pending) reset_slot_values(s);
            reset_pending = false;
            release_frames(s);
            if (!read_frames(line, &s)) problem(i);
        } else if (starts_with(line, "TYPE:")) {
            // Options may be separated by commas or spaces.
            const std::vector<std::string> words = split_fields(line.substr(5), ", ");
            reset_pending = true;
            // Each TYPE line turns absolute sub-pictures off unless it names ABS2 again.
            s.absolute_subs = false;
            for (const std::string& w : words) {
                if (w.empty()) continue;
                if (w == "ABS") {
                    // Without ABS, FACE or TOP the origin keeps whatever value the slot already
                    // had.
                    s.origin_x = s.origin_y = 0;
                } else if (w == "ABS2") {
                    s.absolute_subs = true;
                } else if (w == "FACE" || w == "TOP") {
                    // TOP puts the origin at the sprite's horizontal centre and top edge; FACE
                    // uses the centre of the sprite's second part when that part has a valid cache
                    // entry.
                    if (sprite_slot < 0 || sprite_slot >= kSymbolSlots) continue;
                    const SpriteSlot* sp = &g_graph.sprites[static_cast<size_t>(sprite_slot)];
                    s.origin_x = sp->left_x + sp->width / 2;
                    s.origin_y = sp->top_y;
                    const int part = sp->part_count > 1 ? sp->part[1] : -1;
                    if (w == "FACE" && part >= 0 && part < kPartsCacheEntries) {
                        const TextureCacheEntry& e = g_images.parts[static_cast<size_t>(part)];
                        s.origin_x = sp->left_x + e.x + e.width / 2;
                        s.origin_y = sp->top_y + e.y + e.height / 2;
                    }
                } else if (w == "BACK") {
                    back = true;
                } else if (w == "DEVOTE") {
                    r.hold = 1;
                } else if (w == "CLICK") {
                    r.hold = 2;
                } else if (w == "CONT") {
                    r.cont = true;
                } else if (w == "OFF_MEM") {
                    s.memory_saving = true;
                } else {
                    problem(i);
                }
            }
            // CONT cancels the pending reset, so the earlier symbol's values carry on; r.cont
            // stays true for any later TYPE line as well.
            if (r.cont) reset_pending = false;
        } else if (starts_with(line, "SE:")) {
            // An SE line replaces the whole sound list; sound numbers in the steps count from 1 in
            // this list.
            s.sounds.clear();
            for (const std::string& f : split_fields(line.substr(3), ","))
                if (!f.empty() && s.sounds.size() < static_cast<size_t>(kSymbolSounds)) s.sounds.push_back(f);
        } else if (starts_with(line, "TABLE")) {
            if (!read_symbol_table(line, &s)) problem(i);
        } else if (starts_with(line, "CHAIN:")) {
            s.chain = trim(line.substr(6));
        } else if (line[0] == '#') {
            if (!compile_symbol_sub_picture(line, &s.program)) problem(i);
        } else {
            if (!compile_symbol_tokens(line, &s.program)) problem(i);
        }
    }
    // step_symbol_slot also falls back to a default step whenever pc runs past the end of the
    // program.
    s.program.push_back(SymbolStep{});   // the end step
    s.pc = 0;
    s.loop_count = {};
    s.loop_start = {};
    s.loop_waited = {};
    // BACK takes effect after all lines are read, so it overrides the layer 1 set by any reset.
    if (back) s.layer = 0;
    if (load_frames) load_all_frames(s);
    return r;
}

// ---- The step program ------------------------------------------------------------------------

int step_symbol_slot(int slot) {
    // Returns 0 when the slot goes on, 1 when an End step removed it, and 2 when a Hold step froze
    // it.
    if (slot < 0 || slot >= kSymbolSlots) return 0;
    SymbolSlot& s = slot_ref(slot);
    if (s.state == 0) return 0;
    // With wait 2, the first call counts down to 1 and returns; the second call counts down to 0
    // and runs steps. A wait of n therefore resumes on the nth call.
    if (s.wait > 0 && --s.wait > 0) return 0;
    // State 2, set by a Hold step, counts down its wait but never runs another step, so the slot
    // stays drawn as it is.
    if (s.state != 1) return 0;
    // At most 10 steps run per call, so a loop that never waits cannot stall the frame.
    for (int k = 0; k < 10; ++k) {
        // An out-of-range pc is moved to the end, where the default step is read.
        if (s.pc < 0 || static_cast<size_t>(s.pc) >= s.program.size()) s.pc = static_cast<int>(s.program.size());
        const SymbolStep step = static_cast<size_t>(s.pc) < s.program.size() ? s.program[static_cast<size_t>(s.pc)]
                                                                              : SymbolStep{};
        ++s.pc;
        switch (step.op) {
            case SymbolOp::Frame:
                // Showing a frame uses up this call: it starts the default wait and marks both
                // loops as having waited.
                s.frame = apply_value(s, step.value, s.frame) & 0xFF;
                s.wait = s.default_wait;
                s.loop_waited = {true, true};
                return 0;
            case SymbolOp::X: s.x = wrap16(apply_value(s, step.value, s.x)); break;
            case SymbolOp::Y: s.y = wrap16(apply_value(s, step.value, s.y)); break;
            case SymbolOp::Alpha: s.alpha = std::clamp(apply_value(s, step.value, s.alpha), 0, 255); break;
            case SymbolOp::Rotate: s.rotation = apply_value(s, step.value, s.rotation) & 0xFF; break;
            case SymbolOp::TurnY: s.turn_y = apply_value(s, step.value, s.turn_y) & 0xFF; break;
            case SymbolOp::TurnX: s.turn_x = apply_value(s, step.value, s.turn_x) & 0xFF; break;
            case SymbolOp::Magnify: s.magnification = wrap16(apply_value(s, step.value, s.magnification)); break;
            case SymbolOp::Distance: s.distance = wrap16(step.value.n); break;
            case SymbolOp::Wait:
                // "W0" or a plain "W" waits the default wait.
                s.wait = step.value.n > 0 ? step.value.n : s.default_wait;
                s.loop_waited = {true, true};
                return 0;
            case SymbolOp::DefaultWait: s.default_wait = step.value.n; break;
            case SymbolOp::Loop1Open:
            case SymbolOp::Loop2Open: {
                const size_t l = step.op == SymbolOp::Loop1Open ? 0 : 1;
                // A count of 0 loops for ever; with "[3," the close counts 3→2 and jumps, 2→1 and
                // jumps, then 1→0 and falls through, so the body runs three times.
                s.loop_count[l] = wrap16(step.value.n);
                s.loop_start[l] = s.pc;
                s.loop_waited[l] = false;
                break;
            }
            case SymbolOp::Loop1Close:
            case SymbolOp::Loop2Close: {
                const size_t l = step.op == SymbolOp::Loop1Close ? 0 : 1;
                if (s.loop_count[l] == 0) {
                    // For ever. A pass that waited nowhere ends the frame's steps (so that
                    // "[0,X+1,]" moves one pixel a frame); after a pass that waited, the next
                    // pass starts in the same frame, so that every frame of "[0,P1,P2,]" is
                    // shown for its wait alone.
                    s.pc = s.loop_start[l];
                    const bool waited = s.loop_waited[l];
                    s.loop_waited[l] = false;
                    if (!waited) return 0;
                    break;
                }
                if (--s.loop_count[l] > 0) s.pc = s.loop_start[l];
                break;
            }
            case SymbolOp::Layer: s.layer = step.value.n; break;
            case SymbolOp::Quake:
                if (step.value.n == 0) stop_shake();
                else if (step.value.n == 1) start_quake();
                break;
            case SymbolOp::Sound: play_symbol_sound(s, step.value.n); break;
            case SymbolOp::Variable: {
                // The index is capped at 9, matching the single digit the parser accepts.
                int32_t& v = s.variables[static_cast<size_t>(std::min<int>(step.index, 9))];
                v = apply_value(s, step.value, v);
                break;
            }
            case SymbolOp::SubPicture: {
                SymbolSubPicture& p = s.subs[static_cast<size_t>(std::min<int>(step.index, 9))];
                int* fields[6] = {&p.frame, &p.x, &p.y, &p.alpha, &p.magnification, &p.rotation};
                for (size_t i = 0; i < 6; ++i)
                    if (step.sub_given & (1u << i)) *fields[i] = apply_value(s, step.sub[i], *fields[i]);
                p.frame &= 0xFF;
                p.x = wrap16(p.x);
                p.y = wrap16(p.y);
                p.alpha = std::clamp(p.alpha, 0, 255);
                p.magnification = wrap16(p.magnification);
                p.rotation &= 0xFF;
                break;
            }
            case SymbolOp::Hold:
                // The hold is cleared when the symbol freezes, so the script can go on.
                set_hold(0);
                s.state = 2;
                return 2;
            case SymbolOp::Yield:
                s.loop_waited = {true, true};
                return 0;
            case SymbolOp::End:
                // remove_symbol may start the chained symbol in this same slot before this call
                // returns.
                remove_symbol(slot);
                return 1;
            case SymbolOp::Nop: break;
        }
    }
    return 0;
}

void update_symbols() {
    // Each frame runs one extra pass per unit of clock lag, capped at 60, so late frames catch up;
    // the slots are stepped in slot order.
    const int passes = std::clamp(g_main.clock.lag_units + 1, 1, 60);
    for (int n = 0; n < passes; ++n)
        for (int i = 0; i < kSymbolSlots; ++i) step_symbol_slot(i);
}

// ---- Starting and ending symbols ---------------------------------------------------------------

void set_symbol(const std::string& name_in, int slot, bool fast_forward) {
    if (slot < 0 || slot >= kSymbolSlots) return;
    SymbolSlot& s = slot_ref(slot);
    const std::string name = sjis_upper(trim(name_in));
    // An empty name removes the slot's current symbol, if it has one.
    if (name.empty()) {
        if (!s.name.empty()) remove_symbol(slot);
        return;
    }
    // Setting the name already shown does not restart it.
    if (name == s.name) return;
    s.name = name;
    std::vector<std::string> lines;
    if (!definition_lines(&lines)) {
        report_error(kit::utf8_to_sjis("漫符がない:") + name);
        return;
    }
    // The ":$" form is preferred while skipping text or while G(62) is not zero.
    const bool quick = g_text.skip_mode || G(62) != 0;
    const SymbolReadResult r = read_symbol_definition(lines, name, quick, &s, slot);
    if (!r.found) {
        report_error(kit::utf8_to_sjis("漫符がない:") + name);
        return;
    }
    s.state = 1;
    // A CONT symbol keeps the name of the symbol it continues, so that restore_arranged_symbols
    // can replay that one first.
    if (!r.cont) s.saved_name = name;
    if (r.hold != 0) set_hold(r.hold);
    if (!fast_forward) return;
    const bool was = g_manpu.fast_forward;
    g_manpu.fast_forward = true;
    // Up to kSymbolFastForward steps run with sounds muted, stopping early once the symbol freezes
    // or ends.
    for (int i = 0; i < kSymbolFastForward && s.state == 1; ++i) step_symbol_slot(slot);
    g_manpu.fast_forward = was;
}

void remove_symbol(int slot) {
    if (slot < 0) {
        // All chains are cleared first so that removing every slot starts no chained symbol.
        for (SymbolSlot& s : g_manpu.slots) s.chain.clear();
        for (int i = 0; i < kSymbolSlots; ++i) remove_symbol(i);
        set_hold(0);
        return;
    }
    if (slot >= kSymbolSlots) return;
    SymbolSlot& s = slot_ref(slot);
    // Removing a single slot also clears the hold and stops any shake, whichever symbol started
    // them.
    set_hold(0);
    stop_shake();
    s.name.clear();
    if (s.state != 0 || !s.frames.empty()) {
        release_frames(s);
        s.state = 0;
        s.saved_name.clear();
    }
    // The chain is copied and cleared before set_symbol runs, so the new symbol starts with no
    // chain left over from this one.
    if (!s.chain.empty()) {
        const std::string chain = s.chain;
        s.chain.clear();
        set_symbol(chain, slot, false);
    }
}

void manpu_reset() { remove_symbol(-1); }

// Each pending name is taken and cleared; the saved base symbol is replayed first when it differs,
// so a CONT symbol finds its base's frames and values. Both are fast-forwarded.
void restore_arranged_symbols() {
    for (size_t i = 0; i < kSymbolSlots; ++i) {
        const std::string name = g_manpu.restore_name[i], saved = g_manpu.restore_saved_name[i];
        g_manpu.restore_name[i].clear();
        g_manpu.restore_saved_name[i].clear();
        if (name.empty()) continue;
        if (!saved.empty() && saved != name) set_symbol(saved, static_cast<int>(i), true);
        set_symbol(name, static_cast<int>(i), true);
    }
}

// A negative slot rebuilds every slot; memory-saving slots load nothing here and reload when
// drawn.
void rebuild_symbol_textures(int slot) {
    for (int i = 0; i < kSymbolSlots; ++i) {
        if (slot >= 0 && i != slot) continue;
        SymbolSlot& s = slot_ref(i);
        release_frame_textures(s);
        if (s.state != 0) load_all_frames(s);
    }
}

// ---- Drawing ---------------------------------------------------------------------------------

std::array<SymbolCorner, 4> symbol_quad_corners(int w, int h, int magnification, int rotation,
                                                int turn_y, int turn_x, int distance, double cx,
                                                double cy) {
    // At magnification 1000 a 100-pixel-wide picture has hw = 50.
    const double hw = w * static_cast<double>(magnification) / 2000.0;
    const double hh = h * static_cast<double>(magnification) / 2000.0;
    // Each corner is rotated in the plane by rotation, then about the vertical axis by turn_y,
    // then about the horizontal axis by turn_x, and is finally scaled by (d + z) / d. At turn_y
    // 64, cos a is 0, so every x1 is 0 and the picture is seen edge-on as a vertical line.
    const double t = rotation * kTurn, a = turn_y * kTurn, b = turn_x * kTurn;
    // A distance of 0 is treated as 1000, which keeps the division valid.
    const double d = distance != 0 ? distance : 1000;
    const double base[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    std::array<SymbolCorner, 4> out{};
    for (size_t i = 0; i < 4; ++i) {
        const double x = base[i][0], y = base[i][1];
        const double xr = x * std::cos(t) - y * std::sin(t);
        const double yr = x * std::sin(t) + y * std::cos(t);
        const double x1 = xr * std::cos(a), z1 = -xr * std::sin(a);
        const double y2 = yr * std::cos(b) - z1 * std::sin(b);
        const double z2 = yr * std::sin(b) + z1 * std::cos(b);
        out[i] = {cx + (d + z2) * x1 / d, cy + (d + z2) * y2 / d};
    }
    return out;
}

void draw_symbols(int layer) {
    // The compose origin is moved by g_graph.sx and g_graph.sy, so symbols move with that offset.
    const int x0 = g_compose.x0 + g_graph.sx, y0 = g_compose.y0 + g_graph.sy;
    bool drawn = false;
    for (SymbolSlot& s : g_manpu.slots) {
        if (s.state == 0 || s.layer != layer) continue;
        draw_slot(s, x0, y0);
        drawn = true;
    }
    // The blend is set back to full alpha only when something was drawn, since draw_slot leaves
    // the last alpha it used.
    if (drawn) kit::set_blend(kit::Blend::Alpha, 255);
}

// Names are converted to UTF-8 and escaped; the shared hold value is repeated in every slot's
// entry.
std::string symbols_state_json() {
    std::ostringstream os;
    os << "[";
    for (size_t i = 0; i < kSymbolSlots; ++i) {
        const SymbolSlot& s = g_manpu.slots[i];
        os << (i ? ", " : "") << "{\"name\": \"" << json_escape(kit::sjis_to_utf8(s.name))
           << "\", \"saved_name\": \"" << json_escape(kit::sjis_to_utf8(s.saved_name))
           << "\", \"state\": " << s.state << ", \"frame\": " << s.frame << ", \"x\": " << s.x
           << ", \"y\": " << s.y << ", \"alpha\": " << s.alpha << ", \"rotation\": " << s.rotation
           << ", \"turn_y\": " << s.turn_y << ", \"layer\": " << s.layer
           << ", \"hold\": " << g_manpu.symbol_hold << "}";
    }
    os << "]";
    return os.str();
}

// Runs whole update passes with sounds muted until no hold is left or kSymbolFastForward passes
// have run, then restores the fast-forward flag as it was.
void release_symbol_hold_by_click() {
    const bool was = g_manpu.fast_forward;
    g_manpu.fast_forward = true;
    for (int i = 0; i < kSymbolFastForward && g_manpu.symbol_hold != 0; ++i) update_symbols();
    g_manpu.fast_forward = was;
    // A symbol that loops for ever still lets the script go; it plays on.
    set_hold(0);
}

}  // namespace vela
