// The kit's audio: one output device (48 kHz stereo, about 10 ms a buffer) and the kit's own
// mixer, which runs in the device's callback (real window) or on the virtual clock (headless:
// exactly 800 frames of audio per flip). Owns every sound handle and the sounds' decoded data.
// When nothing has been audible for about a second the real device is let go, and it is opened
// again by the next sound that starts (its first buffer follows at once).
//
// Sounds are files of the title (found like read_file: a real file, else an entry of a kit
// archive): Ogg Vorbis, MP3 or WAV (PCM 8/16/24/32-bit or 32-bit float), recognised by their
// first bytes. Short sounds are decoded whole: WAV when loaded; Ogg Vorbis and MP3 for their
// first quarter second when loaded (playback can start at once) and the rest by the kit's decode
// worker thread, many times faster than they play (the virtual output waits for it, so what it
// records is always the same). Long ones (more than about 15 seconds) keep their compressed
// bytes in memory and are decoded as they play. A buffer sound is a
// writable ring of 16-bit PCM that the streamed-music player fills while it plays.
//
// Threads: every function here is for the game thread. None of them waits on the device: changes
// are picked up by the mixer at its next buffer, and the mixer holds the kit's audio lock only to
// copy the settings of the live sounds (a few microseconds), never while it decodes or mixes.
//
// Volume: 0-255 maps to gain (v / 255)^2, an attenuation of 40 * log10(255 / v) dB: 255 is full
// level, 180 about -6 dB, 128 -12 dB, 64 -24 dB, 16 -48 dB, 0 silence. Equal steps of the
// scale sound like about equal changes of loudness, so linear fades of a 0-255 volume sound even.
// Fades run inside the mixer, sample by sample, on the same scale (the square root of the gain
// moves linearly), so a game-thread fade never sleeps.
//
// Playback rate: a factor on the sound's own rate (1.0 = as recorded); the sound is resampled by
// linear interpolation to the device rate, so a factor of 0.9 plays 10% slower and lower.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

constexpr int kAudioRate = 48000;        // device frames per second
constexpr int kAudioFramesPerFlip = 800; // headless: audio mixed per flip (48000 / 60)

// ---------------------------------------------------------------------------------------------
// The output
// ---------------------------------------------------------------------------------------------

// Opens the output once: the SDL audio device in the real backend (when no device can be opened,
// SDL's silent "dummy" output keeps the mixer running in real time, so sounds still end), the
// virtual output in the headless one. true when the mixer runs. Calling it again does nothing.
bool audio_open();
bool audio_is_open();
// Closes the output and releases every sound (kit::shutdown calls it too).
void audio_close();
// Name of the SDL audio driver in use ("pulseaudio", "alsa", "dummy", "headless"; "" closed).
std::string audio_driver();

// ---------------------------------------------------------------------------------------------
// Sounds. Handles are integers; -1 is none; a released handle reaches nothing.
// ---------------------------------------------------------------------------------------------

// Loads a sound file of the title (Shift-JIS name). rate_factor: the playback rate (clamped to
// 0.25-4.0). -1 when the file is missing or cannot be decoded.
int load_sound(const std::string& sjis_name, double rate_factor = 1.0);
// The same from bytes in memory (copied).
int load_sound_memory(const uint8_t* data, size_t size, double rate_factor = 1.0);
// Why the last load failed ("" after a success): "missing file", "not a WAV, Ogg or MP3 sound"...
const std::string& last_sound_error();

// Stops the sound and frees it. The handle is dead at once.
void delete_sound(int handle);
// Ramps the sound's volume to silence over ms milliseconds inside the mixer, then stops and
// frees it. The handle is dead at once (the fade goes on by itself).
void fade_out_and_delete_sound(int handle, int ms);
// Releases every sound.
void delete_all_sounds();

// Plays the sound from its start (a playing sound restarts). loop: at the end it goes on at its
// loop start (0 unless set). 0 on success, -1 for a bad handle.
int play_sound(int handle, bool loop);
// Stops it; the next play starts from the beginning.
void stop_sound(int handle);
// Holds a playing sound where it is, and goes on from there (the mixer ramps it out and in over
// a few milliseconds, so neither clicks).
void pause_sound(int handle);
void resume_sound(int handle);
// true from play_sound until the sound ends or is stopped (a paused sound still counts). With
// no output open, a sound that plays once counts as playing for its length by the clock.
bool sound_playing(int handle);
bool sound_paused(int handle);

// Volume 0-255 (see the curve above); takes effect at the mixer's next buffer.
void set_sound_volume(int handle, int volume);
// The same, reached by a linear ramp over ms milliseconds inside the mixer.
void fade_sound_volume(int handle, int volume, int ms);
// Volume as an attenuation in hundredths of a decibel (0 full level, 9999 or more silence),
// reached by a ramp over ms milliseconds inside the mixer (0: at once).
void set_sound_attenuation(int handle, int hundredths_db, int ms = 0);
// The last volume set, 0-255 (an attenuation is reported as the nearest volume); -1 bad handle.
int sound_volume(int handle);
// Where a looping sound goes on after its end, in milliseconds from its start (0: the start).
void set_sound_loop_start_ms(int handle, int ms);
void set_sound_loop_start_frame(int handle, int64_t frame);
void set_sound_rate(int handle, double rate_factor);

// Facts of a sound: channels (1 or 2), its own rate, its length in its own frames (-1 when a
// streamed file does not tell), and whether it streams.
struct SoundInfo {
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    bool streamed = false;
};
bool sound_info(int handle, SoundInfo* info);
// Number of live sounds (leak checks in tests).
int live_sounds();

// ---------------------------------------------------------------------------------------------
// Buffer sounds: a ring of 16-bit PCM (channels 1 or 2, rate 1000-192000, at most 60 seconds)
// that the caller writes while it plays. Played with play_sound (loop: true to go round the ring;
// false plays it once to its end); volume, fades, pause and delete as for any sound.
// ---------------------------------------------------------------------------------------------

// A new silent buffer; -1 for a bad shape.
int create_buffer_sound(int channels, int rate, int frames);
// Copies frames of interleaved PCM into the ring at frame_offset (wrapping round at its end).
// Only the frames that are not being played should be written. false for a bad handle or range.
bool write_buffer_sound(int handle, int frame_offset, const int16_t* pcm, int frames);
// The frame of the ring that the mixer plays next (0 to frames - 1), as of its last buffer.
int buffer_sound_position(int handle);

// ---------------------------------------------------------------------------------------------
// Mixing on demand and measurements (tests, benchmarks, the headless backend)
// ---------------------------------------------------------------------------------------------

// Mixes frames of stereo output (interleaved int16) now, as the device would. Does nothing
// (and fills silence) while a real device runs the mixer.
void audio_render(int16_t* out, int frames);

// Headless: the mix of every flip is appended to a 48 kHz 16-bit stereo WAV file (UTF-8 host
// path), finished when the output closes. false when it cannot be written.
bool audio_record_to(const std::string& utf8_path);

struct AudioStats {
    int64_t buffers = 0;          // device buffers mixed
    int buffer_frames = 0;        // frames of one device buffer
    int64_t last_start_us = -1;   // microseconds from the last play_sound to the end of the
                                  // mixer's buffer that first held its samples (-1: none yet)
    int64_t underrun_frames = 0;  // frames of sounds still decoding that the device reached
                                  // before the decode worker (played as silence; a frame read
                                  // ahead for the resampling may count twice)
    bool sleeping = false;        // the device is let go while nothing is audible
    int64_t sleeps = 0;           // times it was let go
};
AudioStats audio_stats();

}  // namespace kit
