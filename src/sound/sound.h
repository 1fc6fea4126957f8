// Sound channels: music, voices, effects, looping effects, background voices.
#pragma once

#include <string>

namespace vela {

void sound_update();
// Starts the sound system; false when it cannot (the game then runs silently).
bool start_sound();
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
// Pauses the music and stops the looping effects (the panic picture).
void pause_sound();
// System sound n ("SSE%02d"): 1 yes, 2 no or cancel, 3 decide, 4 a new hover target, 5 open,
// 6 close.
void play_system_se(int n);
void clear_background_voice_name();
// The name of the looping effect on a channel ("" none); a save keeps channel 0's.
std::string loop_se_name(int channel);

// ---- Sound operations that the script commands call ----------------------------------------
void play_voice(const std::string& name);
void play_se(const std::string& name);
void play_loop_se(const std::string& name, int channel);
// 255 stops all channels.
void stop_loop_se(int channel);
void fade_in_loop_se(const std::string& name, int channel, int duration);
void fade_out_loop_se(int channel, int duration);
void cross_fade_loop_se(const std::string& name, int duration);
// ("OFF": stops all free sounds)
void play_free_sound(const std::string& name);
// ("" or "OFF": stops)
void play_background_voice(const std::string& name);
// 0 stops.
void play_music(int track);
void fade_out_music(int step);
// TITLE: releases the two temporary sound handles.
void release_temporary_sounds();

}  // namespace vela
