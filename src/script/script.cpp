#include "script/script.h"

namespace vela {

ScriptState g_script;

void reset_script_state() { g_script = ScriptState{}; }

uint8_t run_script_step() { return 1; }

bool load_and_start_script(const std::string& sjis_name) {
    g_script.loaded_script = sjis_name;
    g_script.call_depth = 0;
    return false;
}

void fire_sync_events() {}

void stop_picture_sequence() {
    g_script.sequence_fps = 0;
    g_script.movie_playing = 0;
}

void stop_movie() {
    g_script.movie_running = false;
    g_script.movie_playing = 0;
}

void remove_timed_picture() { g_script.movie_playing = 0; }

void reset_sprite_slots() {}

}  // namespace vela
