// Whole sound files: WAV read and written by hand, Ogg Vorbis through vorbisfile and vorbisenc.
#include "platform/audio_files.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kit {
namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x);
    put16(v, x >> 16);
}

int16_t clamp16(double v) {
    return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767));
}

// RIFF/WAVE: the "fmt " chunk (PCM 1, float 3, or the extensible form 0xFFFE holding either)
// and the "data" chunk; other chunks are passed over. A data chunk that runs past the end of the
// file is cut to what is there (files written by a recorder that stopped early).
bool decode_wav(const uint8_t* data, size_t size, PcmAudio* out, std::string* error) {
    size_t pos = 12;
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool have_format = false;
    while (pos + 8 <= size) {
        const uint8_t* chunk = data + pos;
        const uint64_t length = le32(chunk + 4);
        const size_t body = pos + 8;
        const size_t available = static_cast<size_t>(std::min<uint64_t>(length, size - body));
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16) {
                *error = "truncated WAV format chunk";
                return false;
            }
            format = le16(data + body);
            channels = le16(data + body + 2);
            rate = le32(data + body + 4);
            bits = le16(data + body + 14);
            if (format == 0xFFFE && available >= 26) format = le16(data + body + 24);
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                *error = "WAV data before its format";
                return false;
            }
            if (channels < 1 || channels > 2) {
                *error = "WAV file of " + std::to_string(channels) + " channels (1 or 2 are read)";
                return false;
            }
            if (rate < 1000 || rate > 384000) {
                *error = "WAV rate of " + std::to_string(rate) + " frames a second";
                return false;
            }
            const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool fp = format == 3 && bits == 32;
            if (!pcm && !fp) {
                *error = "WAV encoding " + std::to_string(format) + " of " + std::to_string(bits) +
                         " bits (PCM of 8, 16, 24 or 32 bits, or 32-bit float, are read)";
                return false;
            }
            const size_t bytes = static_cast<size_t>(bits / 8);
            const size_t frames = available / (bytes * static_cast<size_t>(channels));
            if (frames > kMaxPcmFrames) {
                *error = "WAV file longer than the kit reads whole";
                return false;
            }
            out->channels = channels;
            out->rate = static_cast<int>(rate);
            out->samples.resize(frames * static_cast<size_t>(channels));
            const uint8_t* s = data + body;
            for (size_t i = 0; i < out->samples.size(); i++, s += bytes) {
                int16_t v = 0;
                if (fp) {
                    float f;
                    std::memcpy(&f, s, 4);
                    v = std::isfinite(f) ? clamp16(f * 32768.0) : 0;
                } else if (bits == 8) {
                    v = static_cast<int16_t>((s[0] - 128) * 256);
                } else {
                    v = static_cast<int16_t>(le16(s + bytes - 2));  // the top 16 bits
                }
                out->samples[i] = v;
            }
            return true;
        }
        if (length > size - body) break;
        pos = body + static_cast<size_t>(length) + (length & 1);
    }
    *error = have_format ? "WAV file without data" : "WAV file without a format chunk";
    return false;
}

// vorbisfile reads from memory through these.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

size_t mem_read(void* ptr, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemoryFile*>(source);
    if (size == 0) return 0;
    const size_t n = std::min(count, (m->size - m->pos) / size);
    std::memcpy(ptr, m->data + m->pos, n * size);
    m->pos += n * size;
    return n;
}
int mem_seek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryFile*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                                                               : static_cast<int64_t>(m->size);
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(m->size)) return -1;
    m->pos = static_cast<size_t>(to);
    return 0;
}
long mem_tell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->pos); }

bool decode_ogg(const uint8_t* data, size_t size, PcmAudio* out, std::string* error) {
    MemoryFile file{data, size, 0};
    OggVorbis_File vf;
    const ov_callbacks callbacks = {mem_read, mem_seek, nullptr, mem_tell};
    if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) {
        *error = "not a readable Ogg Vorbis stream";
        return false;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 1000 ||
        info->rate > 384000) {
        *error = info == nullptr ? "Ogg Vorbis stream without its header"
                                 : "Ogg Vorbis stream of " + std::to_string(info->channels) +
                                       " channels at " + std::to_string(info->rate) +
                                       " (1 or 2 channels are read)";
        ov_clear(&vf);
        return false;
    }
    out->channels = info->channels;
    out->rate = static_cast<int>(info->rate);
    out->samples.clear();
    char buffer[8192];
    int section = 0;
    bool ok = true;
    for (;;) {
        const long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
        if (n == 0) break;
        if (n == OV_HOLE) continue;  // a gap in the stream: go on after it
        if (n < 0) {
            *error = "corrupt Ogg Vorbis data";
            ok = out->samples.size() > 0;  // keep what was decoded before the damage
            break;
        }
        const vorbis_info* now = ov_info(&vf, section);
        if (now == nullptr || now->channels != out->channels) {
            *error = "Ogg Vorbis stream whose channels change";
            ok = false;
            break;
        }
        const size_t count = static_cast<size_t>(n) / 2;
        const size_t at = out->samples.size();
        out->samples.resize(at + count);
        std::memcpy(out->samples.data() + at, buffer, count * 2);
        if (out->frames() > kMaxPcmFrames) {
            *error = "Ogg Vorbis stream longer than the kit reads whole";
            ok = false;
            break;
        }
    }
    out->samples.resize(out->frames() * static_cast<size_t>(out->channels));
    ov_clear(&vf);
    return ok;
}

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string* error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (f) f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

bool decode_audio_memory(const uint8_t* data, size_t size, PcmAudio* out, std::string* error) {
    std::string unused;
    if (error == nullptr) error = &unused;
    *out = PcmAudio{};
    bool ok = false;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        ok = decode_wav(data, size, out, error);
    else if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
        ok = decode_ogg(data, size, out, error);
    else
        *error = "not a WAV or Ogg Vorbis file";
    if (!ok) *out = PcmAudio{};
    return ok;
}

bool read_audio_file(const std::string& utf8_path, PcmAudio* out, std::string* error) {
    std::ifstream f(utf8_path, std::ios::binary);
    if (!f) {
        if (error != nullptr) *error = utf8_path + ": cannot open the file";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string why;
    if (!decode_audio_memory(bytes.data(), bytes.size(), out, &why)) {
        if (error != nullptr) *error = utf8_path + ": " + why;
        return false;
    }
    return true;
}

std::vector<uint8_t> wav_file_bytes(const PcmAudio& a) {
    std::vector<uint8_t> v;
    const uint32_t data_bytes = static_cast<uint32_t>(a.samples.size() * 2);
    v.reserve(44 + data_bytes);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put32(v, 36 + data_bytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16);
    put16(v, 1);
    put16(v, static_cast<uint32_t>(a.channels));
    put32(v, static_cast<uint32_t>(a.rate));
    put32(v, static_cast<uint32_t>(a.rate * a.channels * 2));
    put16(v, static_cast<uint32_t>(a.channels * 2));
    put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, data_bytes);
    for (int16_t s : a.samples) put16(v, static_cast<uint16_t>(s));
    return v;
}

bool write_wav_file(const std::string& utf8_path, const PcmAudio& audio, std::string* error) {
    std::string unused;
    return write_host_file(utf8_path, wav_file_bytes(audio), error != nullptr ? error : &unused);
}

bool encode_ogg_vorbis(const PcmAudio& audio, float quality, std::vector<uint8_t>* out,
                       std::string* error) {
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
    for (size_t at = 0;; at += chunk) {
        const size_t n = at < frames ? std::min(chunk, frames - at) : 0;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < audio.channels; c++)
                    buffer[c][i] = audio.samples[(at + i) * static_cast<size_t>(audio.channels) +
                                                 static_cast<size_t>(c)] / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));  // 0: the end of the stream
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
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace kit
