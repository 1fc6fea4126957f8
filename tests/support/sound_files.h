// Small sound files made inside tests: 16-bit PCM WAV and Ogg Vorbis (the kit's writers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela::test {

// Interleaved 16-bit samples as a WAV file's bytes.
std::vector<uint8_t> make_wav(const std::vector<int16_t>& pcm, int channels, int rate);
// The same encoded as Ogg Vorbis (quality 0.4).
std::vector<uint8_t> make_ogg(const std::vector<int16_t>& pcm, int channels, int rate);
// frames of a sine (amplitude 0-32767) in every channel.
std::vector<int16_t> sine(int frames, int channels, int rate, double hz, int amplitude);
// Writes bytes to a host file; false on failure.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vela::test
