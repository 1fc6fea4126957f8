// The kit's movies: a movie file of the title (a real file, or an entry of a kit archive such as
// vl_anim.vla) decoded by FFmpeg's libraries, shown as a texture, with its sound played through
// the kit's mixer (so the volume curve, pauses and the headless recording apply to it). Every
// format the system's FFmpeg decodes plays: Theora + Vorbis in Ogg (.ogv), MPEG-1 (.MPG),
// VP8/VP9 + Vorbis/Opus in WebM, and the rest.
//
// Threads: every function is for the game thread. Each open movie has a decode worker that reads
// the file, decodes the pictures into a small queue of ready frames (already converted to the
// kit's B,G,R,A) and the sound into a ring that the mixer reads; the game thread only picks the
// picture whose time has come and swaps its pixels into the movie's texture.
//
// Clock: in a real window the pictures follow the sound (the frames the mixer has played), or
// the steady clock when the movie has no sound. Headless, a movie follows the virtual clock
// exactly: the picture shown k flips after play_movie is the one due at k x 1000/60 ms, and the
// game thread waits for the worker where it must, so runs repeat byte for byte.
//
// Volume: 0-10000; 10000 is full level and every 100 below it is one decibel quieter (0 and
// anything below 100 are silence).
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Opens a movie by its Windows-style name (Shift-JIS), found like read_file. The first picture
// is decoded before it returns, so that the movie can show at once. -1 when the file is missing,
// is not a movie, has no picture stream, or its codec is not supported; last_movie_error() says
// why, in English. The movie is paused at its start.
int open_movie(const std::string& sjis_name);
const std::string& last_movie_error();
// Stops the movie, ends its worker and releases its texture and sound.
void delete_movie(int movie);
// Releases every movie (kit::shutdown and audio_close call it too).
void delete_all_movies();
int live_movies();

// Plays from where the movie is (its start after open_movie or seek_movie_start). 0 on success.
int play_movie(int movie);
// Holds the movie where it is (picture and sound).
void pause_movie(int movie);
// Goes back to the first picture; a playing movie goes on playing from there.
void seek_movie_start(int movie);

// true while the movie plays (not paused, not ended).
bool movie_playing(int movie);
// true once the last picture has shown for its time and the sound has played out.
bool movie_ended(int movie);

void set_movie_volume(int movie, int volume);
int movie_volume(int movie);

// Brings the movie's picture up to its clock and returns the texture that shows it (the movie's
// size, opaque; -1 for a bad handle). Call once per frame before drawing; it also finds the end.
int update_movie(int movie);
// The texture as of the last update (no decoding); -1 for a bad handle.
int movie_texture(int movie);
// The movie's time (ms from its start) as of the last update; -1 for a bad handle.
int64_t movie_position_ms(int movie);
// Why the worker stopped early ("" when it did not): a damaged packet in the middle of the
// file ends the movie there. Read once: the next call returns "" until it happens again.
std::string take_movie_warning(int movie);

struct MovieInfo {
    int width = 0, height = 0;
    double fps = 0.0;            // pictures per second (0 when the file does not say)
    int64_t duration_ms = -1;    // -1 when the file does not say
    std::string container;       // "ogg", "mpeg", "matroska,webm" ...
    std::string video_codec;     // "theora", "mpeg1video", "vp8" ...
    std::string audio_codec;     // "" when the movie has no sound
    int audio_rate = 0, audio_channels = 0;
};
bool movie_info(int movie, MovieInfo* info);
// The same for a host file (UTF-8 path), without playing it (velatool movie info). false with
// *error when it is not a movie that plays.
bool probe_movie_file(const std::string& utf8_path, MovieInfo* info, std::string* error);

// Measurements of one movie since play_movie (benchmarks, --frame-stats).
struct MovieStats {
    int64_t pictures_shown = 0;    // pictures put into the texture
    int64_t pictures_skipped = 0;  // pictures whose time had passed before the game took them
    int64_t max_drift_us = 0;      // largest |picture time - clock| when a picture was shown
    int64_t first_picture_us = -1; // from open_movie to the first picture in the texture
    int64_t worst_update_us = 0;   // the longest update_movie on the game thread
    int64_t sound_underruns = 0;   // sound frames the mixer reached before the worker
};
bool movie_stats(int movie, MovieStats* stats);

// ---------------------------------------------------------------------------------------------
// Writing movies (the authors' tools and tests): pictures and sound encoded with libavcodec into
// a container chosen by the file's extension (.ogv: Theora + Vorbis in Ogg, .mpg: MPEG-1 video
// and MPEG audio layer II, .webm: VP8 + Vorbis).
// ---------------------------------------------------------------------------------------------

struct MovieWriterOptions {
    int width = 0, height = 0;   // even numbers
    int fps = 30;
    int audio_rate = 0;          // 0: no sound
    int audio_channels = 2;
    int quality = 6;             // 0 (smallest) - 10 (best)
};
// -1 with *error when the file cannot be made or the codecs are missing.
int open_movie_writer(const std::string& utf8_path, const MovieWriterOptions& options,
                      std::string* error);
// One picture of width x height B,G,R,A pixels (rows `stride` bytes apart).
bool write_movie_picture(int writer, const uint8_t* bgra, int stride);
// Interleaved 16-bit sound of the writer's channels, any number of frames.
bool write_movie_sound(int writer, const int16_t* pcm, int frames);
// Finishes the file. false with *error when the file could not be completed.
bool close_movie_writer(int writer, std::string* error);

}  // namespace kit
