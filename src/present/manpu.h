// Manga-symbol objects: small animated pictures (sweat drops, anger marks, hearts ...) attached to
// the five arranged sprite slots. Each symbol is a named section of the definition script
// `_object` (or `_manpu`) and is played by a tiny step program that sets the shown frame, its
// place, alpha, size and turn, waits, loops, reads value tables, drives up to ten sub-pictures,
// plays the symbol's sounds and may hold the script until it ends or until a click.
//
// The unit owns the five symbol slots, their frame textures and the script hold (`symbol_hold`).
// The definition reader and the step program work on plain lines and state, so that tests, the
// fuzz target and `velatool check` run them without a window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kSymbolSlots = 5;
constexpr int kSymbolFrames = 255;
constexpr int kSymbolSteps = 1000;
constexpr int kSymbolTables = 10;
constexpr int kSymbolTableValues = 200;
constexpr int kSymbolSubPictures = 10;
constexpr int kSymbolSounds = 10;
constexpr int kSymbolFastForward = 1000;   // update passes of a fast-forward (a load, a click)

// A value argument of a step: a number set, a number added, the next value of a table, or a
// variable.
enum class SymbolValueForm : uint8_t { Set, Add, Table, Variable };
struct SymbolValue {
    SymbolValueForm form = SymbolValueForm::Set;
    int32_t n = 0;
};

enum class SymbolOp : uint8_t {
    End,         // E (and the end of every program)
    Frame,       // P: the frame; then the default wait
    X, Y,
    Alpha,       // F
    Rotate, TurnY, TurnX,   // R, RY, RX
    Magnify,     // M
    Distance,    // D
    Wait,        // W
    DefaultWait, // T
    Loop1Open, Loop1Close, Loop2Open, Loop2Close,   // [ n ... ]  { n ... }
    Layer,       // U
    Quake,       // Q
    Sound,       // S
    Variable,    // ? v value
    Hold,        // H
    Yield,       // ~
    SubPicture,  // #k frame,x,y,alpha,magnification,rotation
    Nop,         // a token that was reported
};

struct SymbolStep {
    SymbolOp op = SymbolOp::End;
    uint8_t index = 0;                    // variable or sub-picture number
    SymbolValue value;                    // the argument (loop counts, waits: value.n)
    uint8_t sub_given = 0;                // SubPicture: bit i set when value i is given
    std::array<SymbolValue, 6> sub{};     // SubPicture: frame, x, y, alpha, magnification, rotation
};

struct SymbolTable {
    std::vector<int32_t> values;          // at most kSymbolTableValues
    int position = 0;                     // read position
    int restart = 0;                      // where reading starts again after the last value
};

struct SymbolSubPicture {
    int frame = 0, x = 0, y = 0, alpha = 255, magnification = 1000, rotation = 0;
};

// One frame of a symbol: a picture by name, or one cell of a picture cut into equal cells.
struct SymbolFrame {
    std::string name;
    int columns = 0, rows = 0, cell = 0;  // columns 0: the whole picture
    int texture = -1;                     // -1 while not loaded (memory saving) or missing
    int width = 0, height = 0;
    bool tried = false;                   // a load was tried (missing frames are tried once)
};

struct SymbolSlot {
    std::string name;                     // the running definition, "" none
    std::string saved_name;               // what a save keeps as the slot's previous symbol
    std::string chain;                    // started in this slot when this symbol ends
    int state = 0;                        // 0 none, 1 running, 2 held (shown, no more steps)
    std::vector<SymbolFrame> frames;      // frame n is frames[n - 1]
    bool memory_saving = false;           // OFF_MEM: frames loaded when shown
    // The main picture.
    int frame = 0, x = 0, y = 0, alpha = 255, rotation = 0, turn_y = 0, turn_x = 0;
    int magnification = 1000, distance = 1000, layer = 1;
    int origin_x = 0, origin_y = 0;
    bool absolute_subs = false;           // ABS2: sub-pictures placed absolutely
    int wait = 0, default_wait = 2;
    std::vector<SymbolStep> program;
    int pc = 0;
    std::array<int32_t, 2> loop_count{};
    std::array<int, 2> loop_start{};
    std::array<bool, 2> loop_waited{};    // the loop's current pass ended a frame's steps
    std::array<SymbolTable, kSymbolTables> tables{};
    std::array<int32_t, 10> variables{};
    std::array<SymbolSubPicture, kSymbolSubPictures> subs{};
    std::vector<std::string> sounds;
};

struct ManpuState {
    int symbol_hold = 0;   // 1 until the symbol ends, 2 until it ends or a left click
    std::array<SymbolSlot, kSymbolSlots> slots{};
    bool fast_forward = false;            // a fast-forward runs (no sounds are played)
    // A load's names, set up again by restore_arranged_symbols (first the saved name when it
    // differs, then the name).
    std::array<std::string, kSymbolSlots> restore_name{}, restore_saved_name{};
    // Test hook: definition lines used instead of the `_object` / `_manpu` script when not empty.
    std::vector<std::string> definition_override;
};
extern ManpuState g_manpu;
// Releases the slots' textures and puts the unit back to its start state.
void reset_manpu_state();

// Starts, replaces or removes ("") the symbol of a slot. fast_forward runs the new symbol's
// steps at once (up to kSymbolFastForward frames) while it runs, so that a restored symbol shows
// its final state.
void set_symbol(const std::string& name, int slot, bool fast_forward);
// Ends the symbol of a slot (-1: every slot, without starting their chains).
void remove_symbol(int slot);
// Once per frame from the frame step: the step programs, once per elapsed frame.
void update_symbols();
// Draws the symbols of a layer (0 behind the sprites, 1 in front).
void draw_symbols(int layer);
// After the kit's textures were released: the frames' textures made again (-1: every slot).
void rebuild_symbol_textures(int slot);
// After a load: the symbols of the five arranged slots from their saved names.
void restore_arranged_symbols();
// A left click while a symbol holds in its click mode: the symbols run on (up to
// kSymbolFastForward frames) until the hold ends; the script then goes on in any case, and a
// symbol that loops for ever plays on.
void release_symbol_hold_by_click();
// The five slots for the state dump (a JSON array).
std::string symbols_state_json();

// The frame step's names for the update and the reset (every symbol removed, the hold cleared).
inline void manpu_update() { update_symbols(); }
void manpu_reset();

// ---- The definition reader and the step program, on plain lines --------------------------------

// Reads the section of symbol `name` (upper case, without ':') from definition lines as a
// definition script's pool keeps them, into a slot; sprite_slot is the arranged sprite whose
// body or face places the origin (TYPE FACE / TOP), -1 none. prefer_quick: the ":$" + NAME section is
// used when it exists. Returns false when the section is missing (the slot is unchanged).
// Problems (unknown tokens, values of no known form) go to *problems as the offending lines,
// and to report_error as "漫符エラー:" + line.
struct SymbolReadResult {
    bool found = false;
    std::vector<std::string> problems;    // the offending lines
    std::vector<size_t> problem_lines;    // their indexes in `lines`
    int hold = 0;                         // DEVOTE 1, CLICK 2, else 0
    bool cont = false;                    // CONT: the saved name is kept
    size_t label_line = 0;                // index of the section's label line
};
SymbolReadResult read_symbol_definition(const std::vector<std::string>& lines, const std::string& name,
                                        bool prefer_quick, SymbolSlot* slot,
                                        int sprite_slot = -1, bool load_frames = true);
// One line of step tokens compiled onto a program; false (with the step compiled as nothing or
// a zero value) when a token or value has no known form.
bool compile_symbol_tokens(const std::string& line, std::vector<SymbolStep>* program);
// One sub-picture line ("#k,frame,x,y,alpha,magnification,rotation").
bool compile_symbol_sub_picture(const std::string& line, std::vector<SymbolStep>* program);
// A TABLE line into the slot's tables; false when the line has no known form.
bool read_symbol_table(const std::string& line, SymbolSlot* slot);
// The picture names a frame line (GRA, GRA_C, GRA_S) names, once each.
std::vector<std::string> symbol_frame_pictures(const std::string& line);
// The labels (upper case, without ':' and '$') the definition lines define.
std::vector<std::string> symbol_definition_names(const std::vector<std::string>& lines);

// Runs one frame of a slot's program: the wait counter, then up to 10 steps. Returns what ended
// it: 0 the frame's steps ran, 1 the symbol ended (E), 2 held (H).
int step_symbol_slot(int slot);
// The next value of table t (0 for an empty table).
int32_t read_symbol_table_value(SymbolTable& table);

// ---- The four-corner draw's corners --------------------------------------------------------

struct SymbolCorner {
    double x = 0, y = 0;
};
// The corners (top left, top right, bottom right, bottom left) of a w x h picture magnified by
// magnification / 1000, rotated in the plane by rotation, turned about the y axis by turn_y and
// about the x axis by turn_x (all 0-255 for a full turn), seen from distance d, centred at
// (cx, cy).
std::array<SymbolCorner, 4> symbol_quad_corners(int w, int h, int magnification, int rotation,
                                                int turn_y, int turn_x, int distance, double cx,
                                                double cy);

}  // namespace vela
