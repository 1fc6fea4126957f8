#include "support/sound_files.h"

#include "platform/audio_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vela::test {

// Through the kit's own writers, so that tests, benchmarks and tools make the same files.
std::vector<uint8_t> make_wav(const std::vector<int16_t>& pcm, int channels, int rate) {
    kit::PcmAudio audio;
    audio.channels = channels;
    audio.rate = rate;
    audio.samples = pcm;
    return kit::wav_file_bytes(audio);
}

std::vector<uint8_t> make_ogg(const std::vector<int16_t>& pcm, int channels, int rate) {
    kit::PcmAudio audio;
    audio.channels = channels;
    audio.rate = rate;
    audio.samples = pcm;
    std::vector<uint8_t> out;
    if (!kit::encode_ogg_vorbis(audio, 0.4f, &out, nullptr)) out.clear();
    return out;
}

std::vector<int16_t> sine(int frames, int channels, int rate, double hz, int amplitude) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(6.283185307179586 * hz * i / rate)));
        for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(i) * channels + c] = v;
    }
    return pcm;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty vector's data() may be null, which fwrite must not be given.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace vela::test
