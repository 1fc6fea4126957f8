// The staff roll: the game mode (MODE_STAFF_ROLL) in which the credits rise up the screen over a
// background that cross-fades between pictures. The script drives it: ROLLMODE starts and ends
// it, each text line the script gives while it runs becomes one line of the roll, each background
// command cross-fades the roll's background, and SLEEP freezes the lines. The roll asks the script
// for its next line whenever enough distance has scrolled. The unit owns the lines' pictures and
// textures and the two background pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

// One line of the roll: its picture (released when the roll ends) and texture, position and alpha.
struct RollLine {
    int image = -1;
    int texture = -1;
    int x = 0;
    int y = 0;
    int alpha = 0;
};

struct RollBackground {
    int texture = -1;
    int alpha = 0;          // fade-in alpha of the current background, 0-255
    std::string name;       // as the script gave it
};

struct StaffRollState {
    bool running = false;       // MODE_STAFF_ROLL is the roll's (also while ending)
    int centre_x = 0;
    int interval = 0;           // a line is asked for each time progress exceeds 10 x interval
    int line_height = 0;        // height of a line picture minus 4
    int start_y = 600;          // where a new line starts (the bottom edge on screens above 600)
    int next_slot = 0;
    int progress = 0;           // +166 a step
    bool line_requested = false;
    bool fast = false;          // a click once the game was finished (E999): 30 steps a frame
    int ending = 0;             // frames of the fade-out after ROLLMODE 0; 0 while running
    bool frozen = false;        // SLEEP during the roll: the lines stand still
    int current = 0;            // index of the current background
    std::array<RollBackground, 2> backgrounds{};
    std::vector<RollLine> lines;   // the slots, screen height / line height + 10
    int64_t steps = 0;          // steps taken since the start (tests and the dump)
};

extern StaffRollState g_roll;
// Forgets every handle (no kit call: it may run after the kit was shut down).
void reset_staff_roll_state();

// ROLLMODE with a nonzero first value: the roll starts (GameMode 7, S17 = 1, the window menu
// emptied). A line height of 0 counts as 40.
void start_staff_roll(int centre_x, int interval, int line_height);
// ROLLMODE 0: the lines stop and the roll fades out over 256 frames with the music; then the
// script goes on after ROLLMODE 0.
void end_staff_roll();
// A text line of the script while the roll runs ("" only moves on to the next slot).
void add_roll_line(const std::string& sjis_text);
// BG and GRA while the roll runs: the named picture (or colour fill) fades in over the other.
void set_roll_background(const std::string& name);
// SLEEP while the roll runs: the lines stand still from now on.
void freeze_staff_roll();
// The reset to plain script play: every line and background released at once, GameMode 1.
void abort_staff_roll();

// Whether the script is to run in this frame (a line was asked for).
bool staff_roll_wants_script();
// The frame of MODE_STAFF_ROLL: the script until it yields, when a line is asked for; then the
// roll's steps.
void staff_roll_frame();
// The steps of one frame (1, 30 when fast; the frame's lag units are added when not fast).
void advance_staff_roll();
// A click: speeds the roll up 30 times once the game was finished (E999).
void staff_roll_click(int buttons);
// Drawn by the composition while GameMode is 7; the fade-out's last frame ends the roll.
void draw_staff_roll();

// The state for --dump-state: lines in flight with y and alpha, background index and alphas,
// fast, ending, frozen.
std::string staff_roll_state_json();

}  // namespace vela
