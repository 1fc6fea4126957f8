#include "sound/sound.h"

namespace vela {

void sound_update() {}
bool start_sound() { return true; }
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
void pause_sound() {}
void play_system_se(int) {}
void clear_background_voice_name() {}
std::string loop_se_name(int) { return {}; }

void play_voice(const std::string&) {}
void play_se(const std::string&) {}
void play_loop_se(const std::string&, int) {}
void stop_loop_se(int) {}
void fade_in_loop_se(const std::string&, int, int) {}
void fade_out_loop_se(int, int) {}
void cross_fade_loop_se(const std::string&, int) {}
void play_free_sound(const std::string&) {}
void play_background_voice(const std::string&) {}
void play_music(int) {}
void fade_out_music(int) {}
void release_temporary_sounds() {}

}  // namespace vela
