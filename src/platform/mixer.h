// Inside the kit's audio: the decoded or streamed data of one sound (a Source), the decoders
// that make them, and the mixer that plays them. Not for use outside src/platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit::detail {

struct StreamDecoder;  // a file decoded as it plays (audio_decode.cpp)

enum class SourceKind { Pcm, Stream, Buffer };

struct Source {
    SourceKind kind = SourceKind::Pcm;
    int channels = 2;      // 1 or 2
    int rate = 48000;
    int64_t frames = 0;    // length in its own frames; -1 for a stream that does not tell
    // Pcm and Buffer: interleaved samples, frames * channels of them.
    std::vector<int16_t> pcm;
    // Stream: the decoder, and a ring of decoded frames in the order they play (loops unrolled):
    // frames [ring_base, ring_base + ring_count) of the playing sequence.
    StreamDecoder* stream = nullptr;
    std::vector<int16_t> ring;
    int ring_frames = 0;   // capacity in frames
    int64_t ring_base = 0;
    int ring_count = 0;
    int64_t eof_at = -1;   // sequence frame where a non-looping stream ended (-1: not yet)
    int64_t decoded = 0;   // source frame the decoder reads next
    int empty_reads = 0;   // reads that gave nothing in a row (a loop that decodes to nothing)
};

// Decodes WAV, Ogg Vorbis or MP3 bytes into *out: short sounds whole (kind Pcm), long ones as a
// stream that keeps the bytes. false with *error.
bool decode_sound(std::vector<uint8_t>&& bytes, Source* out, std::string* error);
// Decodes up to max_frames frames (interleaved, the source's channels) from the decoder's
// position. Returns the frames read; 0 at the end of the data or on an error.
int stream_read(StreamDecoder* d, int16_t* out, int max_frames);
// Moves the decoder to a frame of the file. false when it cannot.
bool stream_seek(StreamDecoder* d, int64_t frame);
void stream_free(StreamDecoder* d);

// Seconds of the longest compressed sound that is decoded whole when loaded.
constexpr int64_t kWholeDecodeSeconds = 15;
// Largest sound file read into memory.
constexpr size_t kMaxSoundFileBytes = size_t{256} << 20;

}  // namespace kit::detail
