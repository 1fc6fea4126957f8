// Whole sound files: read with the mixer's decoders, WAV written by hand, Ogg Vorbis through
// vorbisenc.
#include "platform/audio_files.h"
#include "platform/mixer.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kit {
namespace {

// Writes the low byte first, giving the little-endian order RIFF fields use; put32 builds on it by
// writing the low 16 bits, then the high 16 bits.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x);
    put16(v, x >> 16);
}


// Writes everything to path plus ".tmp" and renames it over path only after the write succeeded,
// so a failed write leaves whatever was at path untouched; error must not be null here.
bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string* error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (f) f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // This one check covers both a file that failed to open and a write that failed partway,
        // and it removes the partial temporary file.
        if (!f) {
            *error = path + ": cannot write the file";
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        *error = path + ": cannot write the file: " + ec.message();
        // Reuses ec for the cleanup; the rename's message is already copied into error, so losing
        // it here does no harm.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

// Resets out before decoding, so every false return leaves an empty PcmAudio; a null error is
// redirected to a local string so the code below can always write to it.
bool decode_audio_memory(const uint8_t* data, size_t size, PcmAudio* out, std::string* error) {
    std::string unused;
    if (error == nullptr) error = &unused;
    *out = PcmAudio{};
    detail::Source source;
    if (!detail::decode_sound(std::vector<uint8_t>(data, data + size), &source, error)) return false;
    out->channels = source.channels;
    out->rate = source.rate;
    if (source.kind != detail::SourceKind::Stream) {
        out->samples = std::move(source.pcm);
        // Resizes samples to frames() times channels, so its length is exactly what frames()
        // reports.
        out->samples.resize(out->frames() * static_cast<size_t>(out->channels));
        return true;
    }
    // A long file: read from its decoder to the end.
    std::vector<int16_t> chunk(4096 * 2);
    bool ok = true;
    for (;;) {
        const int n = detail::stream_read(source.stream, chunk.data(), 4096);
        if (n <= 0) break;
        out->samples.insert(out->samples.end(), chunk.begin(),
                            chunk.begin() + n * out->channels);
        // Checked after each append, so decoding stops at most one chunk past the limit; the
        // partial result is then discarded below.
        if (out->frames() > kMaxPcmFrames) {
            *error = "longer than the kit reads whole";
            ok = false;
            break;
        }
    }
    // The stream is freed on both the success and the limit paths before returning.
    detail::stream_free(source.stream);
    if (!ok) *out = PcmAudio{};
    return ok;
}

bool read_audio_file(const std::string& utf8_path, PcmAudio* out, std::string* error) {
    std::ifstream f(utf8_path, std::ios::binary);
    if (!f) {
        if (error != nullptr) *error = utf8_path + ": cannot open the file";
        return false;
    }
    // Reads the whole file into memory; the extra parentheses keep the declaration from being
    // parsed as a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string why;
    if (!decode_audio_memory(bytes.data(), bytes.size(), out, &why)) {
        if (error != nullptr) *error = utf8_path + ": " + why;
        return false;
    }
    return true;
}

// Builds the 44-byte header. Example: 2 channels, 44100 Hz, 44100 frames give 176400 data bytes
// and a RIFF size of 176436; larger totals are clamped so 36 plus data_bytes still fits in 32
// bits.
std::vector<uint8_t> wav_header_bytes(int channels, int rate, uint64_t frames) {
    std::vector<uint8_t> v;
    const uint64_t bytes = frames * static_cast<uint64_t>(channels) * 2;
    const uint32_t data_bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFF0u - 36));
    v.reserve(44);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put32(v, 36 + data_bytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // This is a 16-byte fmt chunk with format 1, plain PCM; byte rate is rate times channels times
    // 2 (176400 for stereo 44100 Hz) and block align is 4 bytes per stereo frame.
    put32(v, 16);
    put16(v, 1);
    put16(v, static_cast<uint32_t>(channels));
    put32(v, static_cast<uint32_t>(rate));
    put32(v, static_cast<uint32_t>(rate * channels * 2));
    put16(v, static_cast<uint32_t>(channels * 2));
    put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, data_bytes);
    return v;
}

std::vector<uint8_t> wav_file_bytes(const PcmAudio& a) {
    std::vector<uint8_t> v = wav_header_bytes(a.channels, a.rate, a.frames());
    v.reserve(44 + a.samples.size() * 2);
    // Casting to uint16_t keeps the two's-complement bits, so put16 writes each signed sample as
    // two little-endian bytes.
    for (int16_t s : a.samples) put16(v, static_cast<uint16_t>(s));
    return v;
}

bool write_wav_file(const std::string& utf8_path, const PcmAudio& audio, std::string* error) {
    std::string unused;
    return write_host_file(utf8_path, wav_file_bytes(audio), error != nullptr ? error : &unused);
}

bool encode_ogg_vorbis(const PcmAudio& audio, float quality, std::vector<uint8_t>* out,
                       std::string* error) {
    // Clearing out first means every false return leaves it empty.
    out->clear();
    if (audio.channels < 1 || audio.channels > 2 || audio.rate < 1000) {
        if (error != nullptr) *error = "Ogg Vorbis needs 1 or 2 channels and a rate";
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, audio.channels, audio.rate, quality) != 0) {
        vorbis_info_clear(&vi);
        if (error != nullptr) *error = "the Vorbis encoder refuses this rate and quality";
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "vela");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x56454C41);  // a fixed serial number keeps the output the same
    ogg_packet header, comments, codebooks;
    // The three header packets are flushed onto their own pages before any audio, so audio data
    // starts on a fresh page.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    auto emit = [&](ogg_page& p) {
        out->insert(out->end(), p.header, p.header + p.header_len);
        out->insert(out->end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&os, &page) != 0) emit(page);

    const size_t frames = audio.frames();
    const size_t chunk = 4096;
    ogg_packet packet;
    // Example with 10000 frames: chunks of 4096, 4096 and 1808, then at = 12288 gives n = 0, which
    // ends the stream; empty audio goes straight to n = 0.
    for (size_t at = 0;; at += chunk) {
        const size_t n = at < frames ? std::min(chunk, frames - at) : 0;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            // Splits the interleaved samples into one buffer per channel and scales them, so
            // -32768 becomes -1.0 and 32767 becomes just under 1.0.
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < audio.channels; c++)
                    buffer[c][i] = audio.samples[(at + i) * static_cast<size_t>(audio.channels) +
                                                 static_cast<size_t>(c)] / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));  // 0: the end of the stream
        // Each ready block goes through analysis and bitrate management; pageout emits only full
        // pages, and the flush after the loop emits the rest.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) emit(page);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &page) != 0) emit(page);
    // Frees the encoder state in the reverse order it was set up.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace kit
