// Sound files as whole 16-bit samples in memory, for the authors' tools and the demo's sound
// generator: WAV, Ogg Vorbis and MP3 read (with the mixer's decoders), WAV written, Ogg Vorbis
// written (vorbisenc). Every reader takes any bytes:
// a bad file is an error, never a crash. The engine's players stream their files through the
// mixer instead; this is for files decoded or made whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

struct PcmAudio {
    int channels = 0;               // 1 or 2
    int rate = 0;                   // frames a second
    std::vector<int16_t> samples;   // interleaved; frames x channels
    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Decoded sound longer than this many frames is refused (about an hour at 48 kHz).
constexpr size_t kMaxPcmFrames = size_t{48000} * 3600;

// A WAV, Ogg Vorbis or MP3 file in memory, told apart by its first bytes. false with *error
// ("not a WAV, Ogg Vorbis or MP3 sound", "bad WAV format" ...).
bool decode_audio_memory(const uint8_t* data, size_t size, PcmAudio* out, std::string* error);
// The same from a host path (UTF-8).
bool read_audio_file(const std::string& utf8_path, PcmAudio* out, std::string* error);

// The 44-byte header of a 16-bit PCM WAV file of that many frames (sizes past 4 GB are clamped).
std::vector<uint8_t> wav_header_bytes(int channels, int rate, uint64_t frames);
// A 16-bit PCM WAV file of the samples.
std::vector<uint8_t> wav_file_bytes(const PcmAudio& audio);
// Writes the WAV file to a host path through a temporary and a rename.
bool write_wav_file(const std::string& utf8_path, const PcmAudio& audio, std::string* error);

// Ogg Vorbis of the samples at a quality from -0.1 to 1.0 (0.4 is about 128 kbit/s for stereo).
// Deterministic: the same samples give the same bytes.
bool encode_ogg_vorbis(const PcmAudio& audio, float quality, std::vector<uint8_t>* out,
                       std::string* error);

}  // namespace kit
