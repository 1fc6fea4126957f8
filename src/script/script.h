// The interpreter's state that the frame step and the input routing read, and its entry points.
// The interpreter itself grows here; until then the entry points keep the script idle.
#pragma once

#include <cstdint>
#include <string>

namespace vela {

struct ScriptState {
    int script_sleep_ms = 0;        // a sleep started by the script
    int skip_lines = 0;             // records that run on without ending the frame
    bool stop_request = false;      // ends the run loop of this frame
    bool save_control_issued = false;  // the script has issued its first save-control command
    bool title_return_locked = false;  // the script forbids the return to the title
    int call_depth = 0;
    int movie_playing = 0;          // 1 full-screen movie or sequence, 2 timed picture
    int sequence_fps = 0;           // nonzero while a picture sequence plays
    bool movie_running = false;     // a movie texture exists and has not ended
    std::string loaded_script;      // name of the script in the main slot
};

extern ScriptState g_script;
void reset_script_state();

// One interpreter step; returns 1 when the script must wait for the next frame, another nonzero
// value to run on at once, 0 for a plain record.
uint8_t run_script_step();
// Loads a script by name into the main slot and starts it at its beginning. false when missing.
bool load_and_start_script(const std::string& sjis_name);
// Voice-timed actions.
void fire_sync_events();
// Stops a playing picture sequence (its picture and sound).
void stop_picture_sequence();
// Pauses and releases a playing full-screen movie.
void stop_movie();
// Removes the timed picture of a movie command.
void remove_timed_picture();
// Resets the sprite slots to their start state.
void reset_sprite_slots();

}  // namespace vela
