// The program's entry and its outermost loop: single instance, game definition, kit set-up,
// start-up, the main loop with its frame pacing, and the shut-down.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vela {

enum FramePacingMode : int32_t {
    PACE_HIGH_REFRESH = 0,
    PACE_VSYNC_FAST = 1,
    PACE_VSYNC_60 = 2,
    PACE_DOUBLE_STEP = 3,
    PACE_FIVE_IN_FOUR = 4,
    PACE_LOW_REFRESH = 5,
};

struct FrameClock {
    int32_t frame_start = 0;
    int32_t frame_count = 0;
    int32_t lag_units = 0;
    int32_t refresh_rate = 60;
    int32_t refresh_interval = 16;
    FramePacingMode pacing_mode = PACE_VSYNC_60;
    int32_t quit_requested = 0;
};

struct MainState {
    FrameClock clock;
    double window_scale = 1.0;
};

extern MainState g_main;
void reset_main_state();

// Pacing mode for a refresh rate that has already been clamped to at least 20.
FramePacingMode pacing_mode_for(int refresh_rate);
// Asks the kit for the display's refresh rate, clamps it and chooses the pacing mode.
void measure_refresh_rate();
// The starting window scale for a game of screen_height on a work area of work_area_height.
double initial_window_scale(int window_resize_policy, int screen_height, int work_area_height);

// One pass of the main loop. false when the window is closing (the loop ends at once). The frame
// step is a parameter so that tests can measure what the loop does around it.
bool run_main_loop_pass(void (*frame_step)());

// Command-line options of this port (the engine itself takes none).
struct EngineOptions {
    std::string game_dir;                 // empty: the current folder
    bool headless = false;
    bool verbose = false;
    bool frame_stats = false;             // print the frames' wall times and the peak memory
    int max_frames = 0;                   // headless: stop after this many passes (0: no limit)
    std::string input_script;
    std::vector<std::pair<int, std::string>> screenshots;
    std::string dump_state;
    std::string audio_out;                // headless: the whole mix as a WAV file
    uint32_t seed = 0;
    bool seed_given = false;
    int refresh_rate = 60;                // headless display
    int work_area_w = 1920, work_area_h = 1040;
    bool strict = false;                  // exit status 1 when anything was reported
    bool reload = false;                  // take a rebuilt vl_scr.vla at the next page
    bool look_ahead = true;               // decode the pictures the script will need ahead
    std::string start;                    // "SCRIPT[:LABEL]" to start at instead of _start
    std::vector<std::pair<std::string, int32_t>> set;  // variables given values at the start
};

// Parses the command line. false with a message in *error on a bad option.
bool parse_engine_options(int argc, char** argv, EngineOptions* out, std::string* error);
// The whole program: returns the exit status.
int engine_main(const EngineOptions& options);
// The engine's answers to the headless input's waiting commands (kit::HeadlessOptions::probe):
// question 0, whether a click now goes past a wait; 1, how many choice items are open and ready;
// 2, the centre of item index (from 1) in *x, *y; 3, the item under the pointer (0 none).
int headless_probe(int question, int index, int* x, int* y);
// The state dump of the headless backend (JSON).
std::string state_dump_json();
// A UTF-8 text with '"', '\\' and control characters escaped for a JSON string.
std::string escape_json_text(const std::string& utf8);

}  // namespace vela
