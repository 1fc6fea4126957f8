// The streamed-music player: plays an entry "M%02d" of the music archive (vl_bgm.vla) in the
// engine's own format (stream_codec.h) through a four-second looping buffer sound of the kit,
// decoding one second ahead per block from the per-frame update, and looping the piece between
// the positions its header gives. Owns the buffer sound, the decoding position, the stream's
// volume, fade and pause. The sound unit decides when music starts and stops and how loud it is.
//
// Volume: the attenuation in hundredths of a decibel is a := 5420 - master x music / 12 (the two
// 0-255 category volumes), 9999 (silence) when either is 0 or the game is not audible. A fade
// lowers the level linearly in amplitude from where it is to silence as the fade counter runs
// from 0 to 1000, then stops the stream; each frame's step glides in the mixer, and pauses,
// stops and changes of piece are ramped, so none clicks.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/stream_codec.h"

namespace vela {

enum class StreamPlayState { Stopped = 0, Playing = 1, Paused = 2 };

struct StreamState {
    bool started = false;          // the player could start (the kit's audio output is open)
    bool loaded = false;           // a piece is open
    int sound = -1;                // the kit's buffer sound, four seconds of the piece's format
    int track = 0;                 // the music number playing (0: none)
    WadyHeader header;
    WadyRange range;
    WadyTable table;
    WadyCursor cursor;             // the next code to decode
    uint64_t codes_offset = 0;     // where the codes begin in the music archive
    int frames_per_block = 0;      // one second: the header's rate
    int next_block = 0;            // 0-3: the block refilled next
    bool short_piece = false;      // under four seconds: decoded whole and played once
    int fade_counter = 0;          // 0, or 1-1000 while fading out
    int fade_step = 0;
    int feed_delay = 0;            // frames since the start
    StreamPlayState state = StreamPlayState::Stopped;
    // The volume in force: the category volumes and whether the game is audible.
    int master_volume = 255;
    int music_volume = 255;
    bool audible = true;
    int attenuation = 0;           // hundredths of a decibel last handed to the kit
    bool read_failed = false;      // the archive could not be read; the rest of the piece is silent
    std::vector<uint8_t> codes;    // one read of codes
    std::vector<int16_t> pcm;      // one block of samples
};

extern StreamState g_stream;
// Stops any piece and puts the player back to its start state.
void reset_stream_state();

// Start-up: the player needs the kit's audio output (opened here when it is not). false when it
// cannot run; music then stays silent.
bool start_stream_player();

// Starts music number `track` from the music archive ("M%02d"); a piece already playing stops
// first. false (and silence) when the player did not start, the entry is missing or is not a
// streamed-music file the player can play.
bool start_music_stream(int track);
// Stops and releases the piece (it fades out over a few milliseconds rather than cut off).
void stop_music_stream();
void pause_music_stream();
void resume_music_stream();
// Fades the piece out: the fade counter rises by step each frame (1-1000; about 1000 / step
// frames), then the piece stops.
void fade_music_stream(int step);
// The volume from the master and music category volumes (0-255) and whether the game is audible
// (the window counts as active and the panic picture is not open), reached over ms milliseconds.
void set_stream_levels(int master_volume, int music_volume, bool audible, int ms = 0);
// Once per frame from the sound update: the fade, and refilling the blocks already played.
void feed_music_stream();

bool stream_playing();
// 0 stopped, 1 playing, 2 paused.
int music_stream_state();
// The attenuation for these volumes and fade counter, in hundredths of a decibel (0-9999).
int stream_attenuation(int master_volume, int music_volume, bool audible, int fade_counter);

}  // namespace vela
