// Sound file decoders of the kit: WAV (read here), Ogg Vorbis (vorbisfile) and MP3 (mpg123),
// all from bytes in memory. Every length and count is checked before it is used; a bad file
// gives an error, never a read outside its bytes.
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/kit_bytes.h"
#include "platform/mixer.h"

namespace kit::detail {

namespace {

// Largest decoded sound kept whole: 20 minutes of stereo at 48 kHz.
constexpr int64_t kMaxWholeSamples = int64_t{48000} * 2 * 60 * 20;

int16_t clamp16(float v) {
    const float s = std::nearbyint(v * 32768.0f);
    if (s > 32767.0f) return 32767;
    if (s < -32768.0f) return -32768;
    return static_cast<int16_t>(s);
}

// ---------------------------------------------------------------------------------------------
// WAV
// ---------------------------------------------------------------------------------------------

bool decode_wav(const std::vector<uint8_t>& b, Source* out, std::string* error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        *error = "not a WAV file";
        return false;
    }
    int format = -1, channels = 0, bits = 0, align = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t data_size = 0;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const uint32_t size = le32(&b[pos + 4]);
        const uint8_t* body = &b[pos + 8];
        const size_t avail = b.size() - (pos + 8);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
            if (size < 16 || size > avail) {
                *error = "truncated WAV format chunk";
                return false;
            }
            format = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            align = le16(body + 12);
            bits = le16(body + 14);
            if (format == 0xFFFE && size >= 26) format = le16(body + 24);  // extensible
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            data = body;
            data_size = std::min<size_t>(size, avail);  // a cut file plays what it holds
            break;
        }
        if (size > avail) break;
        pos += 8 + size + (size & 1);
    }
    if (format < 0 || data == nullptr) {
        *error = "WAV file without format or data";
        return false;
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!pcm && !flt) {
        *error = "WAV encoding not supported (PCM 8/16/24/32-bit or 32-bit float)";
        return false;
    }
    if (channels < 1 || channels > 16 || rate < 1000 || rate > 384000 ||
        align != channels * (bits / 8)) {
        *error = "bad WAV format";
        return false;
    }
    const int64_t frames = static_cast<int64_t>(data_size / static_cast<size_t>(align));
    const int keep = std::min(channels, 2);
    if (frames * keep > kMaxWholeSamples) {
        *error = "WAV file too long";
        return false;
    }
    out->kind = SourceKind::Pcm;
    out->channels = keep;
    out->rate = static_cast<int>(rate);
    out->frames = frames;
    out->pcm.resize(static_cast<size_t>(frames * keep));
    const int bytes = bits / 8;
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < keep; ++c) {
            const uint8_t* p = data + f * align + c * bytes;
            int16_t s = 0;
            if (flt) {
                float v;
                std::memcpy(&v, p, 4);
                s = std::isfinite(v) ? clamp16(v) : 0;
            } else if (bits == 8) {
                s = static_cast<int16_t>((p[0] - 128) * 256);
            } else {
                s = static_cast<int16_t>(le16(p + bytes - 2));  // the top 16 bits
            }
            out->pcm[static_cast<size_t>(f * keep + c)] = s;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bytes in memory as a file for the decoders
// ---------------------------------------------------------------------------------------------

struct Memory {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

size_t mem_read(void* ptr, size_t size, size_t count, void* source) {
    Memory* m = static_cast<Memory*>(source);
    if (size == 0) return 0;
    const size_t n = std::min(count, (m->bytes.size() - m->pos) / size);
    std::memcpy(ptr, m->bytes.data() + m->pos, n * size);
    m->pos += n * size;
    return n;
}

int64_t mem_seek_to(Memory* m, int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(m->pos);
    else if (whence == SEEK_END) base = static_cast<int64_t>(m->bytes.size());
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(m->bytes.size())) return -1;
    m->pos = static_cast<size_t>(to);
    return to;
}

int ogg_seek(void* source, ogg_int64_t offset, int whence) {
    return mem_seek_to(static_cast<Memory*>(source), offset, whence) < 0 ? -1 : 0;
}
long ogg_tell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->pos); }

ssize_t mp3_read(void* source, void* buf, size_t count) {
    return static_cast<ssize_t>(mem_read(buf, 1, count, source));
}
off_t mp3_seek(void* source, off_t offset, int whence) {
    return static_cast<off_t>(mem_seek_to(static_cast<Memory*>(source), offset, whence));
}

void mpg123_once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The streaming decoder (Ogg and MP3)
// ---------------------------------------------------------------------------------------------

struct StreamDecoder {
    Memory mem;
    bool ogg = false;
    OggVorbis_File vf{};
    bool vf_open = false;
    mpg123_handle* mh = nullptr;
    int channels = 2;   // channels handed out (1 or 2)
    int mp3_channels = 2;
};

void stream_free(StreamDecoder* d) {
    if (d == nullptr) return;
    if (d->vf_open) ov_clear(&d->vf);
    if (d->mh != nullptr) mpg123_delete(d->mh);
    delete d;
}

int stream_read(StreamDecoder* d, int16_t* out, int max_frames) {
    if (max_frames <= 0) return 0;
    if (d->ogg) {
        for (int tries = 0; tries < 8; ++tries) {
            float** pcm = nullptr;
            int link = 0;
            const long n = ov_read_float(&d->vf, &pcm, max_frames, &link);
            if (n == OV_HOLE) continue;  // a gap in the data: go on after it
            if (n <= 0) return 0;
            const vorbis_info* info = ov_info(&d->vf, link);
            const int ch = info != nullptr ? info->channels : 1;
            for (long i = 0; i < n; ++i) {
                if (d->channels == 1) {
                    out[i] = clamp16(pcm[0][i]);
                } else {
                    out[2 * i] = clamp16(pcm[0][i]);
                    out[2 * i + 1] = clamp16(pcm[ch > 1 ? 1 : 0][i]);
                }
            }
            return static_cast<int>(n);
        }
        return 0;
    }
    const size_t want = static_cast<size_t>(max_frames) * d->mp3_channels * 2;
    for (int tries = 0; tries < 64; ++tries) {
        size_t done = 0;
        // Mono or stereo 16-bit, as fixed when opened; mpg123 converts other layouts.
        const int r = mpg123_read(d->mh, reinterpret_cast<unsigned char*>(out), want, &done);
        const int frames = static_cast<int>(done / (static_cast<size_t>(d->mp3_channels) * 2));
        if (frames > 0) return frames;
        if (r == MPG123_NEW_FORMAT || r == MPG123_OK) continue;
        return 0;
    }
    return 0;
}

bool stream_seek(StreamDecoder* d, int64_t frame) {
    if (d->ogg) return ov_pcm_seek(&d->vf, frame) == 0;
    return mpg123_seek(d->mh, static_cast<off_t>(frame), SEEK_SET) >= 0;
}

namespace {

StreamDecoder* open_ogg(std::vector<uint8_t>&& bytes, Source* out, std::string* error) {
    auto* d = new StreamDecoder;
    d->mem.bytes = std::move(bytes);
    d->ogg = true;
    const ov_callbacks cb = {mem_read, ogg_seek, nullptr, ogg_tell};
    if (ov_open_callbacks(&d->mem, &d->vf, nullptr, 0, cb) != 0) {
        *error = "bad Ogg Vorbis data";
        delete d;
        return nullptr;
    }
    d->vf_open = true;
    const vorbis_info* info = ov_info(&d->vf, -1);
    if (info == nullptr || info->channels < 1 || info->rate < 1000 || info->rate > 384000) {
        *error = "bad Ogg Vorbis format";
        stream_free(d);
        return nullptr;
    }
    d->channels = std::min(info->channels, 2);
    out->channels = d->channels;
    out->rate = static_cast<int>(info->rate);
    const ogg_int64_t total = ov_pcm_total(&d->vf, -1);
    out->frames = total >= 0 ? total : -1;
    return d;
}

StreamDecoder* open_mp3(std::vector<uint8_t>&& bytes, Source* out, std::string* error) {
    mpg123_once();
    auto* d = new StreamDecoder;
    d->mem.bytes = std::move(bytes);
    int err = 0;
    d->mh = mpg123_new(nullptr, &err);
    if (d->mh == nullptr) {
        *error = "cannot start the MP3 decoder";
        delete d;
        return nullptr;
    }
    mpg123_param(d->mh, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(d->mh);
    const long* rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; ++i)
        mpg123_format(d->mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(d->mh, mp3_read, mp3_seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(d->mh, &d->mem) != MPG123_OK ||
        mpg123_getformat(d->mh, &rate, &channels, &encoding) != MPG123_OK || rate < 1000 ||
        channels < 1) {
        *error = "bad MP3 data";
        stream_free(d);
        return nullptr;
    }
    // Keep one layout for the whole file: mpg123 converts later frames into it.
    mpg123_format_none(d->mh);
    mpg123_format(d->mh, rate, channels >= 2 ? MPG123_STEREO : MPG123_MONO, MPG123_ENC_SIGNED_16);
    d->mp3_channels = channels >= 2 ? 2 : 1;
    d->channels = d->mp3_channels;
    mpg123_scan(d->mh);
    const off_t length = mpg123_length(d->mh);
    out->channels = d->channels;
    out->rate = static_cast<int>(rate);
    out->frames = length > 0 ? static_cast<int64_t>(length) : -1;
    return d;
}

bool looks_like_mp3(const std::vector<uint8_t>& b) {
    if (b.size() >= 3 && std::memcmp(b.data(), "ID3", 3) == 0) return true;
    return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

}  // namespace

bool decode_sound(std::vector<uint8_t>&& bytes, Source* out, std::string* error) {
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        return decode_wav(bytes, out, error);
    StreamDecoder* d = nullptr;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) {
        d = open_ogg(std::move(bytes), out, error);
    } else if (looks_like_mp3(bytes)) {
        d = open_mp3(std::move(bytes), out, error);
    } else {
        *error = "not a WAV, Ogg Vorbis or MP3 sound";
        return false;
    }
    if (d == nullptr) return false;
    if (out->frames >= 0 && out->frames <= kWholeDecodeSeconds * out->rate) {
        // Short: decode it whole now.
        out->kind = SourceKind::Pcm;
        out->pcm.resize(static_cast<size_t>(out->frames + 1) * out->channels);
        int64_t got = 0;
        std::vector<int16_t> chunk(4096 * 2);
        for (;;) {
            const int n = stream_read(d, chunk.data(), 4096);
            if (n <= 0) break;
            const size_t need = static_cast<size_t>(got + n) * out->channels;
            if (need > out->pcm.size()) {
                if (static_cast<int64_t>(need) > kMaxWholeSamples) break;
                out->pcm.resize(need);
            }
            std::memcpy(out->pcm.data() + got * out->channels, chunk.data(),
                        static_cast<size_t>(n) * out->channels * 2);
            got += n;
        }
        stream_free(d);
        out->pcm.resize(static_cast<size_t>(got) * out->channels);
        out->frames = got;
        if (got == 0) {
            *error = "sound without samples";
            return false;
        }
        return true;
    }
    out->kind = SourceKind::Stream;
    out->stream = d;
    out->ring_frames = 16384;
    out->ring.assign(static_cast<size_t>(out->ring_frames) * out->channels, 0);
    return true;
}

}  // namespace kit::detail
