// velatool audio: the engine's streamed-music files made from WAV or Ogg Vorbis, written back as
// WAV, and described.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/stream_codec.h"

// `velatool audio encode IN.(wav|ogg) OUT.wady [--loop-start S] [--loop-end S] [--scale N]`
// `velatool audio decode IN OUT.wav`   (IN a streamed-music file, or ARCHIVE:ENTRY of a music
//                                       archive, as in vl_bgm.vla:M01)
// `velatool audio info IN`
// argv holds the arguments after "audio". 0 on success, 1 on failure (a message on standard
// error), 2 for a usage error.
int run_audio_command(int argc, char** argv);

namespace velatool {

// Loop positions in seconds; a negative end means the end of the piece.
struct AudioLoop {
    double start = 0;
    double end = -1;
};

// A WAV or Ogg Vorbis file (host path) as a streamed-music file, the scale chosen for the best
// signal-to-noise ratio unless scale is given (1-255). false with "FILE: message" in *error.
bool encode_audio_file(const std::string& in, const AudioLoop& loop, int scale,
                       vela::WadyEncodeResult* result, std::string* error);

// The bytes of a streamed-music file named by a host path, or by ARCHIVE:ENTRY inside a music
// archive. false with a message in *error.
bool read_music_source(const std::string& name, std::vector<uint8_t>* bytes, std::string* error);

// The header described on a few lines.
std::string describe_wady(const vela::WadyHeader& header, uint64_t bytes_after_header);

}  // namespace velatool
