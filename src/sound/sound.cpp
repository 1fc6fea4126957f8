#include "sound/sound.h"

namespace vela {

void sound_update() {}
void stop_voice() {}
bool voice_playing() { return false; }
bool waiting_se_playing() { return false; }
void release_wait_effect() {}
void stop_background_voices() {}
void stop_music() {}
void stop_all_loop_se() {}
void release_free_sounds() {}
void restart_loop_sounds() {}
void replay_voice() {}
void restore_sound_state() {}
void clear_background_voice_name() {}

}  // namespace vela
