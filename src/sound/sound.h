// Sound channels: music, voices, effects, looping effects, background voices.
#pragma once

namespace vela {

void sound_update();
void stop_voice();
bool voice_playing();
bool waiting_se_playing();
void release_wait_effect();
void stop_background_voices();
void stop_music();
void stop_all_loop_se();
void release_free_sounds();
void restart_loop_sounds();
void replay_voice();
// Brings the sound back after the panic picture.
void restore_sound_state();
void clear_background_voice_name();

}  // namespace vela
