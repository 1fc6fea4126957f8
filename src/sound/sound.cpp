/*
 * Plays and tracks all the sounds the game makes: music (as a stream or a kit-loaded Ogg file),
 * the voice, two background-voice parts, a waiting effect, a ring of system effects, free sounds,
 * and looping effects on channels that fade and cross-fade. Every kit volume starts from
 * category_volume, which reads either per-character rows G(71..80) or the fixed settings
 * G(90..94). Per-name factors scale that value, and sound_audible then applies the master volume
 * and gives 0 while the window is inactive or the panic overlay is shown. start_sound must succeed
 * before sound_update does anything. Once a frame, sound_update advances the music and loop fades
 * and then re-applies every volume through apply_volumes. Handles are ints with -1 for none.
 */
#include "sound/sound.h"

#include <algorithm>
#include <cstdio>

#include "core/gamemain.h"
#include "devtools/debug.h"
#include "core/global.h"
#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "resources/file.h"
#include "script/script.h"
#include "script/script_vars.h"
#include "sound/stream.h"

namespace vela {

SoundDefinition g_sound_def;
SoundState g_sound;

// The defaults are: no filter shares another's volume (-1), kind k uses row k, and every
// per-character default volume is 255.
void reset_sound_definition() {
    g_sound_def = SoundDefinition{};
    g_sound_def.filter_share.fill(-1);
    for (int k = 0; k < 7; ++k) g_sound_def.category_row[static_cast<size_t>(k)] = k;
    g_sound_def.category_default.fill(255);
}

namespace {

// The blocking fades of the voice and the looping effects: 33 steps 1 ms apart, run by the mixer.
constexpr int kStopFadeMs = 32;
// Per-frame volume changes glide over one frame inside the mixer.
constexpr int kFrameGlideMs = 16;
// A sound stopped while it plays is faded over a few milliseconds so that it does not click.
constexpr int kDeclickMs = 4;

// A static object whose constructor applies reset_sound_definition during static initialisation,
// so the definition defaults hold even if no system definition is ever read.
struct DefinitionDefaults {
    DefinitionDefaults() { reset_sound_definition(); }
} g_definition_defaults;

bool per_character() { return g_def.per_character_voice != 0; }

// Fades over 4 ms so a stopped sound does not click; the handle becomes -1 whether or not it held
// a sound, so calling this twice is harmless.
void release(int& handle) {
    if (handle >= 0) kit::fade_out_and_delete_sound(handle, kDeclickMs);
    handle = -1;
}

void fade_release(int& handle) {
    if (handle >= 0) kit::fade_out_and_delete_sound(handle, kStopFadeMs);
    handle = -1;
}

bool config_open() { return g_modes.overlay_screen == OVERLAY_CONFIG; }

bool contains(const std::string& name, const std::string& part) {
    return name.find(part) != std::string::npos;
}

// In per-character mode the group must be a prefix of the upper-cased name; otherwise it may occur
// anywhere in it. An empty group never matches, so unused slots mute nothing.
bool group_matches(const std::string& upper, const std::string& group) {
    if (group.empty()) return false;
    if (per_character()) return upper.compare(0, group.size(), group) == 0;
    return contains(upper, group);
}

int32_t category_row(int kind) {
    // Clamping to 0-9 keeps G(71 + row) inside the ten per-character volumes and keeps the shift
    // of the G(81) mute bits within its low ten bits.
    return std::clamp<int32_t>(g_sound_def.category_row[static_cast<size_t>(kind)], 0, 9);
}

// Voice files load at the rate of the voice-speed setting.
double voice_rate() {
    const int32_t g43 = G(43);
    if (g43 == 0) return 1.0;
    // G(43) = 100 gives (255 - 50) / 255, about 0.80 of the normal rate.
    return static_cast<double>(255 - g43 / 2) / 255.0;
}

enum class Found { Yes, No, Skipped };

Found open_voice(const std::string& name, int* handle) {
    *handle = -1;
    // Archives are tried from the last to the first, and the first that loads the file wins. A hit
    // in archive 1 while G(59) is set is thrown away and reported as Skipped rather than No, so
    // play_voice does not fall back to another name.
    for (int p = kKitArchiveCount - 1; p >= 0; --p) {
        if (!g_file.voice_exists[static_cast<size_t>(p)]) continue;
        const int h = kit::load_sound(g_file.voice_prefix[static_cast<size_t>(p)] + name + ".ogg",
                                      voice_rate());
        if (h < 0) continue;
        if (p == 1 && G(59) != 0) {
            kit::delete_sound(h);
            return Found::Skipped;
        }
        *handle = h;
        return Found::Yes;
    }
    return Found::No;
}

int open_se(const std::string& name) {
    const std::string upper = upper_name(name);
    // A name that contains ".MP3" after upper-casing is used as it stands; any other name gets
    // ".ogg". Prefixes 2, 1 and 0 are tried in that order.
    const std::string file = contains(upper, ".MP3") ? upper : upper + ".ogg";
    for (int n = 2; n >= 0; --n) {
        const int h = kit::load_sound(g_file.se_prefix[static_cast<size_t>(n)] + file);
        if (h >= 0) return h;
    }
    return -1;
}

// Volume of a kind for the kit: its category volume times a 256-scale factor, made audible.
int32_t kind_volume(int kind, int32_t scale = 256) {
    // Category 200 with scale 128 gives 100, and a master volume of 255 then gives 100 * 255 / 256
    // = 99.
    return sound_audible(category_volume(kind) * scale / 256);
}

int32_t loop_volume(int c) {
    int32_t v = category_volume(KIND_LOOP);
    // While a voice plays, S(2) ducks the loops by tenths: volume 200 with S(2) = 3 becomes 140.
    // The fixed-point level then scales that, so level 32768 halves the audible value.
    if (S(2) != 0 && voice_playing()) v = v * (10 - S(2)) / 10;
    const int64_t level = g_sound.loop_level[static_cast<size_t>(c)];
    return static_cast<int32_t>(sound_audible(v) * level / 65536);
}

bool loop_blocked(const std::string& name) {
    return name_muted(name) || category_off(KIND_LOOP) || category_volume(KIND_LOOP) == 0;
}

void stop_loop_channel(int c) {
    const size_t i = static_cast<size_t>(c);
    fade_release(g_sound.loop_se[i]);
    g_sound.loop_level[i] = 0;
    g_sound.loop_step[i] = 0;
    // loop_name is left alone, so apply_mutes and restart_loop_sounds can start the same loop
    // again later.
    g_sound.loop_playing_name[i].clear();
}

// Opens a looping effect on channel c with a start level and step; false when not found.
bool start_loop(const std::string& name, int c, int32_t level, int32_t step, int volume) {
    const size_t i = static_cast<size_t>(c);
    // Whatever the channel held is faded out first. On a load failure, level and step are zeroed
    // so sound_update's fade loop leaves the channel alone.
    fade_release(g_sound.loop_se[i]);
    g_sound.loop_playing_name[i].clear();
    const int h = open_se(name);
    if (h < 0) {
        g_sound.loop_level[i] = 0;
        g_sound.loop_step[i] = 0;
        return false;
    }
    g_sound.loop_se[i] = h;
    g_sound.loop_level[i] = level;
    g_sound.loop_step[i] = step;
    g_sound.loop_playing_name[i] = upper_name(name);
    kit::set_sound_volume(h, volume);
    kit::play_sound(h, !config_open());
    return true;
}

int32_t fade_frames(int duration) {
    // A duration of 0 means 2000, which gives 33 frames; any duration below 60 gives 0 frames.
    if (duration == 0) duration = 2000;
    return duration / 60;
}

// A rising fade reaches full level in fade_frames steps (the step rounds up).
int32_t rising_step(int duration) {
    const int32_t frames = fade_frames(duration);
    if (frames <= 0) return 65536;
    // 2000 gives 33 frames and a step of 65568 / 33 = 1986. After 33 updates the level passes
    // 65535 and sound_update pins it at 65536. With 0 frames, full level comes after a single
    // update.
    return (65536 + frames - 1) / frames;
}

// With ducked true both parts go to 0. play_voice calls this with true and stop_voice with false,
// and apply_volumes keeps them ducked while voice_playing holds.
void background_voice_volumes(bool ducked) {
    for (int k = 0; k < 2; ++k) {
        const int h = g_sound.bg_voice[static_cast<size_t>(k)];
        if (h < 0) continue;
        const int32_t v =
            ducked ? 0 : kind_volume(KIND_BACKGROUND_VOICE, g_sound.bg_voice_scale[static_cast<size_t>(k)]);
        kit::fade_sound_volume(h, v, kFrameGlideMs);
    }
}

// Music switched off. A volume of 0 is not off: the music plays silently and is heard as soon as
// the volume is raised.
bool music_off() {
    // G(53) silences every category and G(95) is the music switch, whichever volume model is
    // active; per-character mode also honours the music row's mute bit.
    if (G(95) != 0 || G(53) != 0) return true;
    return per_character() && category_switched_off(KIND_MUSIC);
}

void start_ogg_music(int n) {
    char file[32];
    std::snprintf(file, sizeof file, "vl_ogmBGM%02d.OGG", n);
    const int h = kit::load_sound(file);
    if (h < 0) return;
    // Only pieces 1-32 have a loop start in the definition; any other number loops from 0 ms.
    const int loop_ms = n >= 1 && n <= 32 ? g_def.music_loop_ms[static_cast<size_t>(n - 1)] : 0;
    kit::set_sound_loop_start_ms(h, loop_ms);
    kit::set_sound_volume(h, kind_volume(KIND_MUSIC));
    kit::play_sound(h, S(17) == 0);
    g_sound.music = h;
    // A zero fade counter lets apply_volumes drive this handle's volume from the next frame on.
    g_sound.music_fade_counter = 0;
}

}  // namespace

void reset_sound_state() { g_sound = SoundState{}; }

// ---------------------------------------------------------------------------------------------
// Volume model
// ---------------------------------------------------------------------------------------------

int32_t category_volume(int kind) {
    // Kinds outside 0-6 have no volume. In the fixed model, effects_share_se_volume swaps loops
    // and system effects between G(93) and G(94).
    if (kind < 0 || kind > 6) return 0;
    if (per_character()) return G(71 + category_row(kind));
    switch (kind) {
        case KIND_MASTER: return G(90);
        case KIND_MUSIC: return G(91);
        case KIND_VOICE: return G(92);
        case KIND_EFFECT: return G(93);
        case KIND_LOOP: return g_def.effects_share_se_volume != 0 ? G(93) : G(94);
        case KIND_SYSTEM: return g_def.effects_share_se_volume != 0 ? G(94) : G(93);
        default: return G(94);
    }
}

bool category_off(int kind) {
    if (category_switched_off(kind)) return true;
    // A volume of 0 counts as off only in per-character mode; in the fixed model only the switches
    // turn a kind off.
    return per_character() && category_volume(kind) == 0;
}

bool category_switched_off(int kind) {
    // G(53) switches off every kind. In per-character mode, G(81) holds one mute bit per row, and
    // the master row's bit mutes all kinds.
    if (G(53) != 0) return true;
    if (per_character()) {
        const int32_t muted = G(81);
        return ((muted >> category_row(KIND_MASTER)) & 1) != 0 ||
               ((muted >> category_row(kind)) & 1) != 0;
    }
    switch (kind) {
        case KIND_MUSIC: return G(95) != 0;
        case KIND_VOICE:
        case KIND_BACKGROUND_VOICE: return G(96) != 0;
        case KIND_EFFECT: return G(97) != 0;
        case KIND_LOOP: return (g_def.effects_share_se_volume != 0 ? G(97) : G(98)) != 0;
        case KIND_SYSTEM: return G(98) != 0;
        default: return false;
    }
}

// G(57) keeps sound playing while the window lacks focus.
bool sound_window_active() { return G(57) != 0 || kit::window_active(); }

int32_t sound_audible(int32_t v) {
    // A value of 200 with master 128 gives 100; the result is always within 0-255.
    if (!sound_window_active() || g_modes.overlay_screen == OVERLAY_PANIC) return 0;
    return std::clamp(v * category_volume(KIND_MASTER) / 256, 0, 255);
}

int32_t name_scale(const std::string& name) {
    const std::string upper = upper_name(name);
    // Voice groups are checked first, in order up to the first empty name, and the first group
    // whose name occurs wins: voice_scale 256 with G(12) = 128 gives 128 for group 2. Otherwise
    // the first matching filter gives G(10 + its share), or G(10 + its own index) when the share
    // is out of range. A name matching nothing stays at 256, i.e. unscaled.
    for (size_t i = 0; i < 16; ++i) {
        const std::string& group = g_def.voice_group_name[i];
        if (group.empty()) break;
        if (contains(upper, group)) return g_def.voice_scale[i] * G(10 + static_cast<int>(i)) / 255;
    }
    for (size_t i = 0; i < 32; ++i) {
        const std::string& filter = g_sound_def.filter_name[i];
        if (filter.empty() || !contains(upper, filter)) continue;
        int32_t group = g_sound_def.filter_share[i];
        if (group < 0 || group > 31) group = static_cast<int32_t>(i);
        return G(10 + group);
    }
    return 256;
}

bool name_muted(const std::string& name) {
    const std::string upper = upper_name(name);
    // Bit i of G(70) mutes voice group i and bit i of G(45) mutes filter i; matching follows
    // group_matches, so per-character mode needs a prefix.
    const uint32_t voice_bits = static_cast<uint32_t>(G(70));
    for (size_t i = 0; i < 16; ++i) {
        const std::string& group = g_def.voice_group_name[i];
        if (group.empty()) break;
        if (((voice_bits >> i) & 1) != 0 && group_matches(upper, group)) return true;
    }
    const uint32_t extra_bits = static_cast<uint32_t>(G(45));
    for (size_t i = 0; i < 32; ++i)
        if (((extra_bits >> i) & 1) != 0 && group_matches(upper, g_sound_def.filter_name[i]))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Start and the frame
// ---------------------------------------------------------------------------------------------

void apply_sound_definition_defaults() {
    // The defaults replace the ten per-character volumes only when all of them are zero; one
    // nonzero value means they were set and all ten are kept.
    bool categories_zero = true;
    for (int k = 0; k < 10; ++k) categories_zero = categories_zero && G(71 + k) == 0;
    if (categories_zero)
        for (int k = 0; k < 10; ++k) G(71 + k) = g_sound_def.category_default[static_cast<size_t>(k)];
}

bool start_sound() {
    // All channels empty (a start after a reset finds nothing to release).
    kit::delete_all_sounds();
    reset_sound_state();
    // The same rule holds for the five fixed volumes (from setting_default_b[1..5]) and for the 32
    // group volumes G(10..41).
    if (G(90) == 0 && G(91) == 0 && G(92) == 0 && G(93) == 0 && G(94) == 0)
        for (int k = 0; k < 5; ++k) G(90 + k) = g_def.setting_default_b[static_cast<size_t>(k + 1)];
    bool groups_zero = true;
    for (int k = 0; k < 32; ++k) groups_zero = groups_zero && G(10 + k) == 0;
    if (groups_zero)
        for (int k = 0; k < 32; ++k)
            G(10 + k) = g_def.voice_group_volume_default[static_cast<size_t>(k)];
    // The per-character volumes take the system definition's defaults once it is read
    // (apply_sound_definition_defaults), which comes after the sound system starts.
    g_sound.window_was_active = sound_window_active();
    if (!kit::audio_open()) return false;
    // Only underruns that happen after the start are reported later.
    g_sound.underrun_frames_seen = kit::audio_stats().underrun_frames;
    if (!start_stream_player()) return false;
    g_sound.started = true;
    return true;
}

void apply_volumes() {
    // Every change glides over a frame in the mixer (losing the focus, the panic picture, a
    // slider), so none clicks.
    if (g_file.music_uses_stream)
        set_stream_levels(category_volume(KIND_MASTER), category_volume(KIND_MUSIC), sound_audible(256) > 0,
                          kFrameGlideMs);
    else if (g_sound.music >= 0 && g_sound.music_fade_counter == 0)
        kit::fade_sound_volume(g_sound.music, kind_volume(KIND_MUSIC), kFrameGlideMs);
    if (g_sound.voice >= 0)
        kit::fade_sound_volume(g_sound.voice, kind_volume(KIND_VOICE, g_sound.voice_scale_now), kFrameGlideMs);
    if (g_sound.wait_se >= 0) kit::fade_sound_volume(g_sound.wait_se, kind_volume(KIND_EFFECT), kFrameGlideMs);
    background_voice_volumes(voice_playing());
    for (int c = 0; c < kLoopChannels; ++c) {
        const int h = g_sound.loop_se[static_cast<size_t>(c)];
        if (h >= 0) kit::fade_sound_volume(h, loop_volume(c), kFrameGlideMs);
    }
    // The system effects and the free sounds fall silent with the rest (no focus, the panic
    // picture) and follow their volumes.
    for (int h : g_sound.system_se)
        if (h >= 0) kit::fade_sound_volume(h, kind_volume(KIND_SYSTEM), kFrameGlideMs);
    for (size_t i = 0; i < kFreeSounds; ++i) {
        const int h = g_sound.free_sound[i];
        if (h >= 0)
            kit::fade_sound_volume(h, kind_volume(g_sound.free_kind[i], g_sound.free_scale[i]), kFrameGlideMs);
    }
}

void sound_update() {
    if (!g_sound.started) return;
    // Focus: losing it silences at once; regaining it brings the volumes back over master ms
    // (one step of the master volume a millisecond), as a ramp in the mixer.
    const bool active = sound_window_active();
    if (active != g_sound.window_was_active) {
        g_sound.window_was_active = active;
        if (!active) {
            apply_volumes();
        } else {
            // The ramp time in milliseconds equals the master volume, so master 200 brings the
            // sounds back over 200 ms.
            const int ms = std::clamp<int32_t>(category_volume(KIND_MASTER), 0, 255);
            auto ramp = [&](int h, int v) {
                if (h >= 0) kit::fade_sound_volume(h, v, ms);
            };
            if (g_file.music_uses_stream)
                set_stream_levels(category_volume(KIND_MASTER), category_volume(KIND_MUSIC), true, ms);
            else if (g_sound.music_fade_counter == 0)
                ramp(g_sound.music, kind_volume(KIND_MUSIC));
            ramp(g_sound.voice, kind_volume(KIND_VOICE, g_sound.voice_scale_now));
            ramp(g_sound.wait_se, kind_volume(KIND_EFFECT));
            for (int k = 0; k < 2; ++k)
                ramp(g_sound.bg_voice[static_cast<size_t>(k)],
                     voice_playing() ? 0
                                     : kind_volume(KIND_BACKGROUND_VOICE,
                                                   g_sound.bg_voice_scale[static_cast<size_t>(k)]));
            for (int c = 0; c < kLoopChannels; ++c) ramp(g_sound.loop_se[static_cast<size_t>(c)], loop_volume(c));
            for (int h : g_sound.system_se) ramp(h, kind_volume(KIND_SYSTEM));
            for (size_t i = 0; i < kFreeSounds; ++i)
                ramp(g_sound.free_sound[i], kind_volume(g_sound.free_kind[i], g_sound.free_scale[i]));
        }
    }
    // The Ogg music's fade.
    if (g_sound.music_fade_counter != 0) {
        // fade_out_music sets the counter to 3000, and each frame subtracts the step: step 100
        // fades over 30 frames, with the volume proportional to counter / 3000. At 0 or below,
        // play_music(0) releases the piece.
        g_sound.music_fade_counter -= g_sound.music_fade_step;
        if (g_sound.music_fade_counter > 0) {
            if (g_sound.music >= 0)
                kit::fade_sound_volume(
                    g_sound.music,
                    sound_audible(category_volume(KIND_MUSIC) * g_sound.music_fade_counter / 3000),
                    kFrameGlideMs);
        } else {
            g_sound.music_fade_counter = 0;
            play_music(0);
        }
    }
    // The looping effects' fades.
    for (int c = 0; c < kLoopChannels; ++c) {
        const size_t i = static_cast<size_t>(c);
        if (g_sound.loop_step[i] == 0) continue;
        // The level is fixed point with 65536 as full. A falling channel is released once it drops
        // below 1, and a rising one is pinned at full when it passes 65535.
        g_sound.loop_level[i] += g_sound.loop_step[i];
        if (g_sound.loop_step[i] < 0 && g_sound.loop_level[i] < 1) {
            release(g_sound.loop_se[i]);
            g_sound.loop_level[i] = 0;
            g_sound.loop_step[i] = 0;
            g_sound.loop_playing_name[i].clear();
            // The remembered loop is forgotten when the channel that holds it fades out, not
            // when a cross-fade lets the other channel go.
            if (c == g_sound.cross_fade_channel) g_sound.loop_name[0].clear();
        } else if (g_sound.loop_step[i] > 0 && g_sound.loop_level[i] > 65535) {
            g_sound.loop_level[i] = 65536;
            g_sound.loop_step[i] = 0;
        }
    }
    // Volumes are re-applied every frame so changed loop levels, ducking and sliders take effect;
    // free_sounds_playing then frees the slots of finished free sounds.
    apply_volumes();
    free_sounds_playing();
    if (g_file.music_uses_stream) feed_music_stream();
    // A sound whose decoding fell behind the device played silence where it was not ready
    // (not expected: the decode worker runs far ahead); it goes to the error log.
    const int64_t underruns = kit::audio_stats().underrun_frames;
    // Only the increase since the last report is logged.
    if (underruns > g_sound.underrun_frames_seen) {
        report_error("sound decoding fell behind the output: " +
                     std::to_string(underruns - g_sound.underrun_frames_seen) +
                     " frames played as silence");
        g_sound.underrun_frames_seen = underruns;
    }
}

void apply_mutes() {
    // Music is paused rather than released so it can resume. The loops, the wait effect, the voice
    // and the background voices stop, but the remembered loop name stays.
    if (G(53) != 0) {
        pause_music_stream();
        if (g_sound.music >= 0) kit::pause_sound(g_sound.music);
        for (int c = 0; c < kLoopChannels; ++c) stop_loop_channel(c);
        release(g_sound.wait_se);
        stop_voice();
        for (int& h : g_sound.bg_voice) release(h);
        return;
    }
    if (music_off()) {
        pause_music_stream();
        if (g_sound.music >= 0) kit::pause_sound(g_sound.music);
    } else if (g_file.music_uses_stream) {
        // Stream state 2 is resumed; state 0 starts the requested piece S(808), if there is one.
        if (music_stream_state() == 2) {
            resume_music_stream();
        } else if (music_stream_state() == 0 && S(808) != 0) {
            start_music_stream(S(808));
        }
    } else if (g_sound.music >= 0) {
        kit::resume_sound(g_sound.music);
    } else if (S(808) != 0) {
        start_ogg_music(S(808));
    }
    if (category_off(KIND_LOOP)) {
        for (int c = 0; c < kLoopChannels; ++c) stop_loop_channel(c);
    } else if (g_sound.loop_se[0] < 0 && !g_sound.loop_name[0].empty()) {
        play_loop_se(g_sound.loop_name[0], 0);
    }
    if (per_character()) {
        if (category_off(KIND_BACKGROUND_VOICE)) {
            for (int& h : g_sound.bg_voice) release(h);
        } else if (g_sound.bg_voice[0] < 0 && g_sound.bg_voice[1] < 0 &&
                   !g_sound.bg_voice_name.empty()) {
            play_background_voice(g_sound.bg_voice_name);
        }
        if (category_switched_off(KIND_VOICE)) stop_voice();
        if (category_off(KIND_EFFECT)) release(g_sound.wait_se);
    } else {
        if (G(96) != 0) {
            stop_voice();
            for (int& h : g_sound.bg_voice) release(h);
        }
        if (G(97) != 0) release(g_sound.wait_se);
    }
    apply_volumes();
}

// ---------------------------------------------------------------------------------------------
// Voices
// ---------------------------------------------------------------------------------------------

void play_voice(const std::string& name) {
    // The sync queue is cleared even when the voice does not play.
    clear_sync_queue();
    // A voice at volume 0 still plays (silently): auto mode and the voice waits keep its length.
    if (name_muted(name) || category_switched_off(KIND_VOICE)) return;
    // The scale is computed before the old voice is released, so apply_volumes never pairs the new
    // handle with the old scale.
    g_sound.voice_scale_now = name_scale(name);
    release(g_sound.voice);
    g_sound.voice_name = name;
    // An empty name stops the current voice and leaves the name empty for replay_voice.
    if (name.empty()) return;
    int h = -1;
    Found found = Found::No;
    // With S(6) set, the name with "X" is tried first. A Skipped result ends the attempt without
    // falling back to the plain name.
    if (S(6) != 0) found = open_voice(name + "X", &h);
    if (found == Found::No) found = open_voice(name, &h);
    if (found != Found::Yes) return;
    background_voice_volumes(true);
    g_sound.voice = h;
    kit::set_sound_volume(h, kind_volume(KIND_VOICE, g_sound.voice_scale_now));
    kit::play_sound(h, false);
}

void stop_voice() {
    clear_sync_queue();
    fade_release(g_sound.voice);
    background_voice_volumes(false);
}

void replay_voice() {
    // The script's current voice name is preferred; the last one played is used only when it is
    // empty.
    const std::string name = !g_script.voice_name.empty() ? g_script.voice_name : g_sound.voice_name;
    if (!name.empty()) play_voice(name);
}

bool voice_playing() { return g_sound.voice >= 0 && kit::sound_playing(g_sound.voice); }

// ---------------------------------------------------------------------------------------------
// Effects
// ---------------------------------------------------------------------------------------------

void play_se(const std::string& name) {
    // Unlike voices, an effect at volume 0 is not played at all.
    if (name_muted(name) || category_off(KIND_EFFECT) || category_volume(KIND_EFFECT) == 0) return;
    release(g_sound.wait_se);
    if (name.empty()) return;
    const int h = open_se(name);
    if (h < 0) return;
    g_sound.wait_se = h;
    kit::set_sound_volume(h, kind_volume(KIND_EFFECT));
    kit::play_sound(h, false);
}

bool waiting_se_playing() { return g_sound.wait_se >= 0 && kit::sound_playing(g_sound.wait_se); }

void release_wait_effect() { release(g_sound.wait_se); }

void play_system_se(int n) {
    if (G(53) != 0 || (per_character() ? category_off(KIND_SYSTEM) : G(98) != 0) ||
        (per_character() && category_volume(KIND_SYSTEM) == 0))
        return;
    // The slot comes from the low two bits of the ring index, so with four slots the oldest system
    // effect is replaced. The index advances only when a file loads.
    int& slot = g_sound.system_se[static_cast<size_t>(g_sound.system_se_index & 3)];
    release(slot);
    char name[16];
    // n = 3 gives "SSE03".
    std::snprintf(name, sizeof name, "SSE%02d", n);
    const int h = open_se(name);
    if (h < 0) return;
    slot = h;
    kit::set_sound_volume(h, kind_volume(KIND_SYSTEM));
    kit::play_sound(h, false);
    g_sound.system_se_index = (g_sound.system_se_index + 1) % kSystemRing;
}

void play_free_sound(const std::string& name) {
    const std::string upper = upper_name(name);
    if (upper == "OFF") {
        release_free_sounds();
        return;
    }
    if (name.empty()) return;
    int h = -1;
    // The voice archives are searched before the effects. The kind that found the file decides its
    // volume and which switch discards it.
    bool voice = open_voice(name, &h) == Found::Yes;
    if (!voice) h = open_se(name);
    if (h < 0) return;
    const int kind = voice ? KIND_VOICE : KIND_EFFECT;
    if (category_off(kind) || name_muted(name)) {
        kit::delete_sound(h);
        return;
    }
    // Finished sounds are cleared first so their slots can be reused; when every slot is busy,
    // slot 0 is replaced.
    free_sounds_playing();
    size_t slot = kFreeSounds;
    for (size_t i = 0; i < kFreeSounds; ++i) {
        if (g_sound.free_sound[i] < 0) {
            slot = i;
            break;
        }
    }
    if (slot == kFreeSounds) {
        slot = 0;
        release(g_sound.free_sound[0]);
    }
    g_sound.free_sound[slot] = h;
    g_sound.free_name[slot] = upper;
    g_sound.free_kind[slot] = kind;
    g_sound.free_scale[slot] = voice ? name_scale(name) : 256;
    kit::set_sound_volume(h, kind_volume(kind, g_sound.free_scale[slot]));
    kit::play_sound(h, false);
}

bool free_sounds_playing() {
    bool any = false;
    for (size_t i = 0; i < kFreeSounds; ++i) {
        int& h = g_sound.free_sound[i];
        if (h < 0) continue;
        if (kit::sound_playing(h)) {
            any = true;
        } else {
            release(h);
            g_sound.free_name[i].clear();
        }
    }
    return any;
}

void release_free_sounds() {
    for (size_t i = 0; i < kFreeSounds; ++i) {
        release(g_sound.free_sound[i]);
        g_sound.free_name[i].clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Looping effects
// ---------------------------------------------------------------------------------------------

void play_loop_se(const std::string& name, int c) {
    if (c < 0 || c >= kLoopChannels) return;
    // Only channel 0 remembers a scene loop, and not while the configuration screen is open, so
    // its test sounds are not remembered. After a cross-fade to channel 1, requests for channel 0
    // go to channel 1.
    if (!config_open() && c == 0) g_sound.loop_name[0] = name;
    if (c == 0 && g_sound.cross_fade_channel == 1) c = 1;
    // An empty name stops the channel whatever the loops' volume or switch.
    if (name.empty()) {
        stop_loop_se(c);
        return;
    }
    if (loop_blocked(name)) return;
    if (c != 0) g_sound.loop_name[static_cast<size_t>(c)] = name;
    // Starts at full level with no fade; the volume passed here is set before the first frame's
    // update.
    start_loop(name, c, 65536, 0, sound_audible(category_volume(KIND_LOOP) * name_scale(name) / 256));
}

void stop_loop_se(int c) {
    // Channel 255 means every channel: all loop names are forgotten and the cross-fade returns to
    // channel 0.
    if (c == 255) {
        for (int k = 0; k < kLoopChannels; ++k) stop_loop_channel(k);
        g_sound.loop_name.fill(std::string());
        g_sound.cross_fade_channel = 0;
        return;
    }
    if (c < 0 || c >= kLoopChannels) return;
    stop_loop_channel(c);
    g_sound.loop_name[static_cast<size_t>(c)].clear();
}

void stop_all_loop_se() {
    for (int c = 0; c < kLoopChannels; ++c) stop_loop_channel(c);
    g_sound.loop_name.fill(std::string());
    g_sound.cross_fade_channel = 0;
}

void fade_in_loop_se(const std::string& name, int c, int duration) {
    if (c < 0 || c >= kLoopChannels) return;
    if (name.empty()) {
        stop_loop_se(c);
        return;
    }
    if (loop_blocked(name)) return;
    // Starting at volume 0 with a rising step lets apply_volumes raise the volume with the level.
    // If the load fails, channel 0 still remembers the name so apply_mutes or restart_loop_sounds
    // can retry it.
    if (start_loop(name, c, 0, rising_step(duration), 0)) {
        g_sound.loop_name[static_cast<size_t>(c)] = name;
    } else if (c == 0) {
        g_sound.loop_name[0] = name;
    }
}

void fade_out_loop_se(int c, int duration) {
    if (c < 0 || c >= kLoopChannels) return;
    // Channel 0 fades every channel and any other number fades only its own. Level 65536 over 33
    // frames gives a step of -1985.
    const int32_t frames = fade_frames(duration);
    for (int k = 0; k < kLoopChannels; ++k) {
        if (c != 0 && k != c) continue;
        const size_t i = static_cast<size_t>(k);
        if (g_sound.loop_se[i] < 0) {
            g_sound.loop_level[i] = 0;
            g_sound.loop_step[i] = 0;
            continue;
        }
        const int32_t step = frames > 0 ? -g_sound.loop_level[i] / frames : -g_sound.loop_level[i];
        g_sound.loop_step[i] = step;
        // A step of 0 happens when the level is smaller than the frame count.
        if (step == 0) {
            // Too quiet to fall: silent now, released at the next update.
            g_sound.loop_level[i] = 0;
            g_sound.loop_step[i] = -1;
        }
    }
}

// The current channel fades out with a step of at least -1, and the other channel rises from 0.
// cross_fade_channel flips even for an empty name, so an empty name simply fades the loop out.
void cross_fade_loop_se(const std::string& name, int duration) {
    if (name_muted(name) || category_off(KIND_LOOP)) return;
    const int32_t frames = fade_frames(duration);
    const size_t current = static_cast<size_t>(g_sound.cross_fade_channel);
    const size_t next = 1 - current;
    if (g_sound.loop_se[current] >= 0) {
        g_sound.loop_step[current] =
            frames > 0 ? -g_sound.loop_level[current] / frames : -g_sound.loop_level[current];
        if (g_sound.loop_step[current] == 0) g_sound.loop_step[current] = -1;
    }
    g_sound.cross_fade_channel = static_cast<int>(next);
    if (name.empty()) return;
    if (start_loop(name, static_cast<int>(next), 0, rising_step(duration), 0))
        g_sound.loop_name[next] = name;
    if (!config_open()) g_sound.loop_name[0] = name;
}

std::string loop_se_name(int c) {
    if (c < 0 || c >= kLoopChannels) return {};
    return g_sound.loop_name[static_cast<size_t>(c)];
}

void restart_loop_sounds() {
    const std::string& name = g_sound.loop_name[0];
    if (name.empty()) return;
    // One that still plays goes on undisturbed.
    const size_t c = g_sound.cross_fade_channel == 1 ? 1 : 0;
    const int h = g_sound.loop_se[c];
    if (h >= 0 && g_sound.loop_playing_name[c] == upper_name(name) && g_sound.loop_step[c] >= 0 &&
        kit::sound_playing(h))
        return;
    play_loop_se(name, 0);
}

// ---------------------------------------------------------------------------------------------
// Background voices
// ---------------------------------------------------------------------------------------------

void play_background_voice(const std::string& name) {
    // Both parts are released before anything else, so an empty name or "OFF" leaves nothing
    // playing.
    for (int& h : g_sound.bg_voice) release(h);
    g_sound.bg_voice_part = {};
    const std::string upper = upper_name(name);
    if (name.empty() || upper == "OFF") {
        if (!config_open()) g_sound.bg_voice_name.clear();
        return;
    }
    // The configuration screen's test does not replace the scene's background voice.
    if (config_open()) g_sound.bg_voice_test = true;
    else g_sound.bg_voice_name = name;
    if (category_off(KIND_BACKGROUND_VOICE) || category_volume(KIND_BACKGROUND_VOICE) == 0) return;
    const size_t dot = name.find('.');
    // A name "X.Y" plays X and Y together, one on each handle; a name without a dot uses only part
    // 0.
    const std::string parts[2] = {dot == std::string::npos ? name : name.substr(0, dot),
                                  dot == std::string::npos ? std::string() : name.substr(dot + 1)};
    const bool ducked = voice_playing();
    for (size_t k = 0; k < 2; ++k) {
        if (parts[k].empty() || name_muted(parts[k])) continue;
        g_sound.bg_voice_scale[k] = name_scale(parts[k]);
        int h = -1;
        if (open_voice(parts[k], &h) != Found::Yes) continue;
        g_sound.bg_voice[k] = h;
        g_sound.bg_voice_part[k] = upper_name(parts[k]);
        kit::set_sound_volume(h, ducked ? 0 : kind_volume(KIND_BACKGROUND_VOICE, g_sound.bg_voice_scale[k]));
        kit::play_sound(h, !config_open());
    }
}

void stop_background_voices() {
    for (int& h : g_sound.bg_voice) release(h);
    g_sound.bg_voice_part = {};
}

void clear_background_voice_name() { g_sound.bg_voice_name.clear(); }

void restore_background_voice() {
    // After a configuration-screen test, the scene's background voice is played again; with no
    // scene voice, the test sound is stopped.
    const bool test = g_sound.bg_voice_test;
    g_sound.bg_voice_test = false;
    if (g_sound.bg_voice_name.empty()) {
        if (test) stop_background_voices();
        return;
    }
    if (test || (g_sound.bg_voice[0] < 0 && g_sound.bg_voice[1] < 0))
        play_background_voice(g_sound.bg_voice_name);
}

// ---------------------------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------------------------

void play_music(int n) {
    // S(851) records the requested piece even before the sound system starts; S(808) is the piece
    // actually in effect. The piece already in effect is not restarted.
    S(851) = n;
    if (!g_sound.started) return;
    if (n == 0) {
        stop_music_stream();
        release(g_sound.music);
        g_sound.music_fade_counter = 0;
        S(808) = 0;
        return;
    }
    if (n == S(808)) return;
    if (g_file.music_uses_stream) {
        stop_music_stream();
        S(808) = n;
        // With music switched off, S(808) is still set, so apply_mutes or resume_sound can start
        // the piece later.
        if (!music_off()) start_music_stream(n);
        return;
    }
    release(g_sound.music);
    g_sound.music_fade_counter = 0;
    S(808) = n;
    if (music_off()) return;
    start_ogg_music(n);
}

void fade_out_music(int step) {
    // S(808) becomes 0 at once, so asking for the same piece during the fade restarts it. A step
    // of 0 leaves an Ogg piece playing.
    S(808) = 0;
    if (g_file.music_uses_stream) {
        fade_music_stream(step);
        return;
    }
    if (g_sound.music >= 0 && step != 0) {
        g_sound.music_fade_counter = 3000;
        g_sound.music_fade_step = step;
    }
}

void stop_music() { play_music(0); }

// ---------------------------------------------------------------------------------------------
// Pausing
// ---------------------------------------------------------------------------------------------

void pause_sound() {
    pause_music_stream();
    if (g_sound.music >= 0) kit::pause_sound(g_sound.music);
    // Loops are stopped, not paused; restart_loop_sounds rebuilds them from the remembered name on
    // resume.
    for (int c = 0; c < kLoopChannels; ++c) stop_loop_channel(c);
}

void resume_sound() {
    // Music the player switched off stays off; a piece the script stopped or faded out
    // (playing_music 0) stays stopped; a piece asked for but never started starts now.
    if (!music_off()) {
        if (g_file.music_uses_stream) {
            if (music_stream_state() == 2) resume_music_stream();
            else if (music_stream_state() == 0 && S(808) != 0) start_music_stream(S(808));
        } else if (g_sound.music >= 0) {
            kit::resume_sound(g_sound.music);
        }
    }
    restart_loop_sounds();
}

void restore_sound_state() {
    resume_sound();
    apply_volumes();
}

void release_temporary_sounds() {
    for (int& h : g_sound.temporary) release(h);
}

// ---------------------------------------------------------------------------------------------
// State dump
// ---------------------------------------------------------------------------------------------

namespace {
std::string json_text(const std::string& sjis) {
    std::string out = "\"";
    for (char ch : kit::sjis_to_utf8(sjis)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}
}  // namespace

// Builds a one-line JSON object of the sound state. The voice name appears only while the voice
// plays, loops show their playing name and fixed-point level, and only occupied free-sound slots
// are listed. "audible" is sound_audible(256), i.e. the master-scaled full volume, which is 0
// while the window is inactive.
std::string sound_state_json() {
    std::string o = "{";
    o += "\"started\": " + std::string(g_sound.started ? "true" : "false");
    o += ", \"music\": " + std::to_string(S(808));
    o += ", \"requested_music\": " + std::to_string(S(851));
    o += ", \"music_stream\": " + std::to_string(g_file.music_uses_stream ? music_stream_state() : 0);
    o += ", \"voice\": " + json_text(voice_playing() ? g_sound.voice_name : std::string());
    o += ", \"wait_se_playing\": " + std::string(waiting_se_playing() ? "true" : "false");
    o += ", \"loops\": [";
    for (size_t c = 0; c < kLoopChannels; ++c) {
        o += c ? ", " : "";
        o += "{\"name\": " + json_text(g_sound.loop_playing_name[c]) +
             ", \"level\": " + std::to_string(g_sound.loop_level[c]) + "}";
    }
    o += "], \"loop_name\": " + json_text(g_sound.loop_name[0]);
    o += ", \"background_voices\": [" + json_text(g_sound.bg_voice_part[0]) + ", " +
         json_text(g_sound.bg_voice_part[1]) + "]";
    o += ", \"free_sounds\": [";
    bool first = true;
    for (size_t i = 0; i < kFreeSounds; ++i) {
        if (g_sound.free_sound[i] < 0) continue;
        o += (first ? "" : ", ") + json_text(g_sound.free_name[i]);
        first = false;
    }
    static const char* const kKinds[7] = {"master", "music", "voice", "effect", "loop", "system",
                                          "background_voice"};
    o += "], \"volumes\": {";
    for (int k = 0; k < 7; ++k)
        o += std::string(k ? ", " : "") + "\"" + kKinds[k] + "\": " + std::to_string(category_volume(k));
    o += "}, \"audible\": " + std::to_string(sound_audible(256)) + "}";
    return o;
}

}  // namespace vela
