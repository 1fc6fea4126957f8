// The movie command (ANIM) and the background movie: a full-screen movie played by the kit, or a
// full-screen sequence of numbered JPEG pictures, by the movie setting G52; and a looping movie
// as the background (BackgroundMode BG_MOVIE), started by BG with a movie file's name. This unit
// owns the kit movie handles; the composition draws what it hands out and ends the full-screen
// movie and sequence. ANIM's start and the click that cuts it short are declared in script.h.
#pragma once

#include <cstdint>
#include <string>

namespace vela {

struct MovieCommandState {
    int movie_handle = -1;             // the full-screen movie (kit), -1 when none
    std::string movie_name;            // its file name as opened
    int movie_kind_in_force = 0;       // G52 when ANIM started
    int movie_volume = 0;              // the volume the settings give (0-10000)
    int volume_applied = -1;           // what the kit was last given (0 while muted)
    bool music_paused = false;         // the music was paused for the full-screen movie
    int background_movie = -1;         // the background movie (kit), -1 when none
    std::string background_movie_name;
    int32_t background_restart_ms = -1;  // a looping pause runs until this clock value
};
extern MovieCommandState g_movie;
// Forgets the handles (no kit call: the kit may already be shut down).
void reset_movie_command_state();

// The kit volume of a movie for the settings: p = G90 x G93, v = p / 2048, v x 120 + 6280 when
// v is at least 1, else 0 (so the loudest setting gives 10000).
int movie_volume_for(int master, int effects);
// Opens a movie by name: upper-cased, ".MPG" appended when it holds no "."; tried as it is,
// then under "vl_anim\". -1 when both fail (reported once with the reason). The volume is set
// from the settings.
int open_movie(const std::string& sjis_name);
// The numbered picture sequence of the movie command (S39 frames a second, 30 when 0).
void start_picture_sequence(const std::string& sjis_name);
// The digit count of a sequence's frame numbers found through the files numbered 1, 10, 100,
// 1000 and 10000 (as pictures that load); 0 when none loads.
int probe_sequence_digits(const std::string& upper_name);

// The full-screen movie's picture for this frame (the kit's texture); -1 when none plays. Finds
// its end: *ended is set once it no longer plays.
int full_screen_movie_frame(bool* ended);
// Releases the ended full-screen movie and brings the music back.
void release_full_screen_movie();

// Whether a background name names a movie file (.OGV, .MPG, .MPEG, .WEBM, .MKV, .AVI, .MP4).
bool is_movie_name(const std::string& upper_name);
// Starts the looping background movie (BG with a movie's name): BackgroundMode := BG_MOVIE.
// false when it cannot be opened (reported); the background is then left empty.
bool start_background_movie(const std::string& sjis_name);
void stop_background_movie();
// The background movie's picture for this frame, restarted after the setting's pause
// (ANIM_SAFE x 10 ms before and after) when it has ended; -1 when none.
int background_movie_frame();

// The state dump's "movie" object (JSON, UTF-8).
std::string movie_state_json();

}  // namespace vela
