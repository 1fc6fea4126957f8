// Sound channels: everything audible. Owns the channels (the line's voice, the wait-able effect,
// eight looping effects with their fade levels, two background voices, the ring of four system
// effects, eight free sounds and the Ogg music handle), the lookup of sound files in the voice
// and effect archives, the volume model (categories, group names with their scales and mutes,
// the per-character categories), the fades, the per-frame update and the reaction to the window
// losing focus. Streamed music is played by the stream unit (stream.h) on the sound's orders.
//
// Volumes are the player's settings in the G variables (G90-G98 and G53, G10-G41 group volumes,
// G70 and G45 group mutes, G71-G81 per-character categories, G57 sound while in the background,
// G59 second voice set off, G43 voice rate); the music numbers are S851 (asked for) and S808
// (playing). Every volume handed to the kit passes through sound_audible.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vela {

// What the system definition (`_system`) tells the sound unit. Defaults: no filter names, kind k
// of category_volume uses row k, every row's default 255.
struct SoundDefinition {
    // Voice filters FLT00-FLT31: a name (upper-cased; "" none) and the filter whose volume it
    // shares (-1: its own).
    std::array<std::string, 32> filter_name;
    std::array<int32_t, 32> filter_share{};
    // Per-character mode: the volume row (0-9) of each sound kind (VOL_MASTER, VOL_BGM, VOL_CV,
    // VOL_SE, VOL_LPSE, VOL_SYS, VOL_BGCV) and the rows' defaults (VOL_SET).
    std::array<int32_t, 7> category_row{};
    std::array<int32_t, 10> category_default{};
};
extern SoundDefinition g_sound_def;
void reset_sound_definition();
// After the system definition is read: the per-character volumes G71-G80 take its defaults
// when they are all 0.
void apply_sound_definition_defaults();

// Sound kinds of category_volume.
enum SoundKind : int32_t {
    KIND_MASTER = 0,
    KIND_MUSIC = 1,
    KIND_VOICE = 2,
    KIND_EFFECT = 3,
    KIND_LOOP = 4,
    KIND_SYSTEM = 5,
    KIND_BACKGROUND_VOICE = 6,
};

constexpr int kLoopChannels = 8;
constexpr int kFreeSounds = 8;
constexpr int kSystemRing = 4;

struct SoundState {
    bool started = false;                 // start_sound succeeded (music and the update run)
    int voice = -1;
    std::string voice_name;               // the name last asked for (replay)
    int32_t voice_scale_now = 256;
    int wait_se = -1;
    std::array<int, kLoopChannels> loop_se{};
    std::array<int32_t, kLoopChannels> loop_level{};   // 0-65536
    std::array<int32_t, kLoopChannels> loop_step{};    // per frame
    std::array<std::string, kLoopChannels> loop_name;   // remembered names (channel 0 is saved)
    std::array<std::string, kLoopChannels> loop_playing_name;  // what each channel holds now
    int cross_fade_channel = 0;
    std::array<int, 2> bg_voice{};
    std::array<int32_t, 2> bg_voice_scale{};
    std::array<std::string, 2> bg_voice_part;          // the names the two channels hold
    std::string bg_voice_name;                          // as last asked for (outside the
                                                        // configuration screen)
    bool bg_voice_test = false;                         // the configuration screen's test
                                                        // holds the two channels
    std::array<int, kSystemRing> system_se{};
    int system_se_index = 0;
    std::array<int, kFreeSounds> free_sound{};
    std::array<std::string, kFreeSounds> free_name;
    std::array<int32_t, kFreeSounds> free_kind{};       // KIND_VOICE or KIND_EFFECT
    std::array<int32_t, kFreeSounds> free_scale{};      // its name scale (voices)
    int music = -1;                       // Ogg music handle
    int32_t music_fade_counter = 0;
    int32_t music_fade_step = 0;
    bool window_was_active = true;
    std::array<int, 2> temporary{};       // the configuration screen's test sounds
    int64_t underrun_frames_seen = 0;     // the kit's count of sounds decoded too late, as
                                          // last reported to the error log
    SoundState() {
        loop_se.fill(-1);
        bg_voice.fill(-1);
        bg_voice_scale.fill(256);
        system_se.fill(-1);
        free_sound.fill(-1);
        temporary.fill(-1);
    }
};
extern SoundState g_sound;
// Releases every sound and puts the unit back to its start state (tests).
void reset_sound_state();

// ---- Volume model ------------------------------------------------------------------------------
int32_t category_volume(int kind);
// Whether the category of a kind is switched off (its switch, everything off, or with
// per_character_voice the mute bits of kind 0 and of the kind).
bool category_off(int kind);
// The same without the volume: only the switches and mute bits (a volume of 0 plays silently).
bool category_switched_off(int kind);
// v scaled by the master volume while the window counts as active (always with G57) and the
// panic picture is not shown; otherwise 0.
int32_t sound_audible(int32_t v);
bool sound_window_active();
// Scale of a name on a 256 scale (group volumes and scales); 256 when no group matches.
int32_t name_scale(const std::string& name);
bool name_muted(const std::string& name);

// ---- Start and the frame -----------------------------------------------------------------------
// Starts the sound system; false when it cannot (the game then runs without music).
bool start_sound();
// Once per frame from the frame step.
void sound_update();
void apply_volumes();
void apply_mutes();

// ---- Voices ------------------------------------------------------------------------------------
void play_voice(const std::string& name);
void stop_voice();
void replay_voice();
bool voice_playing();

// ---- Effects -----------------------------------------------------------------------------------
void play_se(const std::string& name);
bool waiting_se_playing();
// Releases the wait-able effect.
void release_wait_effect();
// System sound n ("SSE%02d"): 1 yes, 2 no or cancel, 3 decide, 4 a new hover target, 5 open,
// 6 close.
void play_system_se(int n);
// ("OFF": stops all free sounds)
void play_free_sound(const std::string& name);
// Releases the finished free sounds; whether any still plays.
bool free_sounds_playing();
void release_free_sounds();

// ---- Looping effects ---------------------------------------------------------------------------
void play_loop_se(const std::string& name, int channel);
// 255 stops all channels (and forgets the loop name).
void stop_loop_se(int channel);
// Stops every looping effect and keeps the remembered names.
void stop_all_loop_se();
void fade_in_loop_se(const std::string& name, int channel, int duration);
// channel 0: every channel.
void fade_out_loop_se(int channel, int duration);
void cross_fade_loop_se(const std::string& name, int duration);
// Plays the remembered loop name again (after a load, the panic picture, the configuration
// screen), unless it still plays.
void restart_loop_sounds();
// The remembered looping effect of a channel ("" none); a save keeps channel 0's.
std::string loop_se_name(int channel);

// ---- Background voices -------------------------------------------------------------------------
// ("" or "OFF": stops) "A.B" plays A and B together.
void play_background_voice(const std::string& name);
void stop_background_voices();
void clear_background_voice_name();
// After the configuration screen: the remembered background voice plays again when a test
// replaced it or a mute turned off brings it back; one that still plays goes on.
void restore_background_voice();

// ---- Music -------------------------------------------------------------------------------------
// 0 stops.
void play_music(int track);
void fade_out_music(int step);
void stop_music();

// ---- Pausing -----------------------------------------------------------------------------------
// Pauses the music and stops the looping effects (the panic picture, movies).
void pause_sound();
void resume_sound();
// Brings the sound back after the panic picture.
void restore_sound_state();
// TITLE: releases the two temporary sound handles.
void release_temporary_sounds();

// The state dump's "sound" object (JSON, UTF-8).
std::string sound_state_json();

}  // namespace vela
