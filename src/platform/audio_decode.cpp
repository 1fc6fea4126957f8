// Sound file decoders of the kit: WAV (read here), Ogg Vorbis (vorbisfile) and MP3 (mpg123),
// all from bytes in memory. Every length and count is checked before it is used; a bad file
// gives an error, never a read outside its bytes. Owns the decode worker, the thread that
// decodes short compressed sounds after their first block, off the game thread.
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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

namespace {

// Reads a WAV file whole into *out (*decoder stays nullptr), or opens an Ogg Vorbis or MP3
// decoder on the bytes and gives the format and length in *out. false with *error.
bool open_sound(std::vector<uint8_t>&& bytes, Source* out, StreamDecoder** decoder,
                std::string* error) {
    *decoder = nullptr;
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        return decode_wav(bytes, out, error);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) {
        *decoder = open_ogg(std::move(bytes), out, error);
    } else if (looks_like_mp3(bytes)) {
        *decoder = open_mp3(std::move(bytes), out, error);
    } else {
        *error = "not a WAV, Ogg Vorbis or MP3 sound";
        return false;
    }
    return *decoder != nullptr;
}

bool decoded_whole(const Source& s) {
    return s.frames >= 0 && s.frames <= kWholeDecodeSeconds * s.rate;
}

// The rest of a long sound plays from its decoder as it goes: a ring of two seconds (at least
// 16384 frames), which the decode worker keeps filled ahead of the mixer.
void make_stream(Source* out, StreamDecoder* d) {
    out->kind = SourceKind::Stream;
    out->stream = d;
    out->ring_frames = std::max(16384, 2 * out->rate);
    out->ring.assign(static_cast<size_t>(out->ring_frames) * out->channels, 0);
}

// Frames a background-decoded sound may hold beyond the length its header gives (one block of
// the decoder): a file whose body holds more is cut there.
constexpr int64_t kSlackFrames = 4096;

// Decodes from the decoder into pcm at frame `from`, up to `to` frames in all. Returns the frame
// reached (less than `to` when the data ended or is bad).
int64_t decode_into(StreamDecoder* d, int16_t* pcm, int channels, int64_t from, int64_t to) {
    while (from < to) {
        const int n = stream_read(d, pcm + from * channels,
                                  static_cast<int>(std::min<int64_t>(4096, to - from)));
        if (n <= 0) break;
        from += n;
    }
    return from;
}

// ---------------------------------------------------------------------------------------------
// The decode worker: one thread, started with the first background sound or stream. It keeps
// every stream's ring filled ahead of the mixer (first), and decodes the rest of each short
// sound, block by block, in the order they were loaded.
// ---------------------------------------------------------------------------------------------

struct DecodeJob {
    Source* src = nullptr;
    StreamDecoder* decoder = nullptr;
    int64_t capacity = 0;   // frames pcm holds
};

struct DecodeWorker {
    std::mutex lock;
    std::condition_variable work;       // a job came, a stream wants more, or stop
    std::condition_variable progress;   // a source's ready or done moved, or a stream's ring
    std::deque<DecodeJob> queue;
    std::vector<Source*> streams;       // streams the worker fills
    Source* current = nullptr;          // the source being decoded
    bool current_freed = false;         // its owner let it go: the worker frees it
    bool stop = false;
    bool running = false;
    std::thread thread;
};

DecodeWorker& worker() {
    static DecodeWorker* w = new DecodeWorker;  // lives for the process, like the mixer
    return *w;
}

// Marks a job's source finished at `got` frames and frees its decoder. Caller holds the lock.
void finish_job(const DecodeJob& j, int64_t got) {
    stream_free(j.decoder);
    j.src->ready.store(got, std::memory_order_release);
    j.src->done.store(true, std::memory_order_release);
}

// Whether a stream wants the worker: a new run asked for, or room in its ring (a quarter of it,
// or any once the mixer has asked). Lock-free reads.
bool stream_wants(const Source& s) {
    if (s.want_run.load(std::memory_order_acquire) != s.run.load(std::memory_order_relaxed)) return true;
    if (s.eof_at.load(std::memory_order_relaxed) >= 0) return false;
    const int64_t filled =
        s.produced.load(std::memory_order_relaxed) - s.consumed.load(std::memory_order_acquire);
    const int64_t room = s.ring_frames - std::max<int64_t>(0, filled);
    return room >= s.ring_frames / 4 || (room > 0 && s.nudged.load(std::memory_order_relaxed));
}

// Fills a stream's ring as far as it has room (the worker's thread, without the lock): a new
// run starts from the beginning of the file; at the end of the file a looping sound goes on at
// its loop start.
void fill_stream(Source& s) {
    const uint32_t want = s.want_run.load(std::memory_order_acquire);
    if (want != s.run.load(std::memory_order_relaxed)) {
        if (s.decoded != 0) stream_seek(s.stream, 0);
        s.decoded = 0;
        s.empty_reads = 0;
        s.produced.store(0, std::memory_order_relaxed);
        s.eof_at.store(-1, std::memory_order_relaxed);
        s.run.store(want, std::memory_order_release);
    }
    s.nudged.store(false, std::memory_order_relaxed);
    const int ch = s.channels;
    int64_t produced = s.produced.load(std::memory_order_relaxed);
    while (s.eof_at.load(std::memory_order_relaxed) < 0) {
        if (s.want_run.load(std::memory_order_acquire) != want) return;  // played again: start over
        const int64_t filled = produced - s.consumed.load(std::memory_order_acquire);
        const int64_t room = s.ring_frames - std::max<int64_t>(0, filled);
        if (room <= 0) return;
        const int64_t write_at = produced % s.ring_frames;
        const int n = stream_read(s.stream, s.ring.data() + write_at * ch,
                                  static_cast<int>(std::min<int64_t>({room, s.ring_frames - write_at, 4096})));
        if (n > 0) {
            produced += n;
            s.decoded += n;
            s.empty_reads = 0;
            s.produced.store(produced, std::memory_order_release);
            continue;
        }
        // The end of the file: go on at the loop start, or end here.
        const int64_t loop_start = s.loop_start.load(std::memory_order_relaxed);
        const int64_t ls = loop_start > 0 && (s.frames < 0 || loop_start < s.frames) ? loop_start : 0;
        if (s.loop.load(std::memory_order_relaxed) && ++s.empty_reads < 3 && stream_seek(s.stream, ls)) {
            s.decoded = ls;
            continue;
        }
        s.eof_at.store(produced, std::memory_order_release);
    }
}

void worker_main() {
    DecodeWorker& w = worker();
    std::unique_lock<std::mutex> lk(w.lock);
    for (;;) {
        Source* stream = nullptr;
        for (Source* s : w.streams)
            if (stream_wants(*s)) {
                stream = s;
                break;
            }
        if (w.stop) break;
        if (stream != nullptr) {
            w.current = stream;
            w.current_freed = false;
            lk.unlock();
            fill_stream(*stream);
            lk.lock();
            w.current = nullptr;
            if (w.current_freed) {
                lk.unlock();
                stream_free(stream->stream);
                delete stream;
                lk.lock();
            }
            w.progress.notify_all();
            continue;
        }
        if (!w.queue.empty()) {
            // One block of the oldest short sound.
            const DecodeJob j = w.queue.front();
            w.current = j.src;
            w.current_freed = false;
            const int64_t got = j.src->ready.load(std::memory_order_relaxed);
            lk.unlock();
            // Frames past `ready` are the worker's alone: the mixer reads below it.
            const int64_t to =
                decode_into(j.decoder, j.src->block.get(), j.src->channels, got, std::min(j.capacity, got + 4096));
            lk.lock();
            w.current = nullptr;
            const bool freed = w.current_freed;
            if (to > got) j.src->ready.store(to, std::memory_order_release);
            // The end of the data (or data the decoder cannot read), the end of the block, or
            // its owner let it go.
            if (to == got || to >= j.capacity || freed) {
                w.queue.pop_front();
                finish_job(j, to);
                if (freed) {
                    lk.unlock();
                    delete j.src;
                    lk.lock();
                }
            }
            w.progress.notify_all();
            continue;
        }
        // Nothing to do: a stream's mixer wakes the worker when its ring runs low (the timeout
        // covers a wake that came just before the wait).
        if (w.streams.empty()) w.work.wait(lk);
        else w.work.wait_for(lk, std::chrono::milliseconds(250));
    }
}

void start_worker() {
    DecodeWorker& w = worker();
    if (w.running) return;
    w.stop = false;
    w.thread = std::thread(worker_main);
    w.running = true;
}

void enqueue(const DecodeJob& j) {
    DecodeWorker& w = worker();
    std::lock_guard<std::mutex> lk(w.lock);
    start_worker();
    w.queue.push_back(j);
    w.work.notify_one();
}

// A stream of the mixer: its first quarter second is decoded here (playback can start at once),
// and the worker keeps its ring filled from then on.
void register_stream(Source* out) {
    const int64_t head = std::min<int64_t>(out->ring_frames, std::max<int64_t>(1, static_cast<int64_t>(kHeadSeconds * out->rate)));
    const int64_t got = decode_into(out->stream, out->ring.data(), out->channels, 0, head);
    out->decoded = got;
    out->produced.store(got, std::memory_order_relaxed);
    if (got < head) out->eof_at.store(got, std::memory_order_relaxed);  // short after all, or bad
    DecodeWorker& w = worker();
    std::lock_guard<std::mutex> lk(w.lock);
    start_worker();
    w.streams.push_back(out);
    w.work.notify_one();
}

}  // namespace

bool decode_sound(std::vector<uint8_t>&& bytes, Source* out, std::string* error) {
    StreamDecoder* d = nullptr;
    if (!open_sound(std::move(bytes), out, &d, error)) return false;
    if (d == nullptr) return true;  // WAV
    if (decoded_whole(*out)) {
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
    make_stream(out, d);
    return true;
}

bool load_source(std::vector<uint8_t>&& bytes, Source* out, std::string* error) {
    StreamDecoder* d = nullptr;
    if (!open_sound(std::move(bytes), out, &d, error)) return false;
    if (d == nullptr) return true;  // WAV
    if (!decoded_whole(*out)) {
        make_stream(out, d);
        register_stream(out);
        return true;
    }
    out->kind = SourceKind::Pcm;
    const int64_t capacity = out->frames + kSlackFrames;
    std::unique_ptr<int16_t[]> block(new int16_t[static_cast<size_t>(capacity) * out->channels]);
    const int64_t head = std::min<int64_t>(
        capacity, std::max<int64_t>(1, static_cast<int64_t>(kHeadSeconds * out->rate)));
    const int64_t got = decode_into(d, block.get(), out->channels, 0, head);
    if (got < head) {
        // All of it already (or the data stopped): nothing left for the worker.
        stream_free(d);
        out->pcm.assign(block.get(), block.get() + got * out->channels);
        out->frames = got;
        if (got == 0) {
            *error = "sound without samples";
            return false;
        }
        return true;
    }
    out->background = true;
    out->block = std::move(block);
    out->ready.store(got, std::memory_order_relaxed);
    out->done.store(false, std::memory_order_relaxed);
    enqueue(DecodeJob{out, d, capacity});
    return true;
}

void free_source(Source* s) {
    if (s == nullptr) return;
    if (s->background || s->kind == SourceKind::Stream) {
        DecodeWorker& w = worker();
        std::unique_lock<std::mutex> lk(w.lock);
        if (w.current == s) {
            w.current_freed = true;  // the worker frees it after its block
            return;
        }
        w.streams.erase(std::remove(w.streams.begin(), w.streams.end(), s), w.streams.end());
        for (auto it = w.queue.begin(); it != w.queue.end(); ++it) {
            if (it->src == s) {
                stream_free(it->decoder);
                w.queue.erase(it);
                break;
            }
        }
    }
    stream_free(s->stream);
    delete s;
}

void wait_decoded(const Source& s, int64_t frame) {
    auto known = [&] {
        const PcmView v = pcm_view(s);
        return !v.decoding || (frame < v.ready && frame < v.len);
    };
    if (known()) return;
    DecodeWorker& w = worker();
    std::unique_lock<std::mutex> lk(w.lock);
    w.progress.wait(lk, known);
}

void stream_nudge(Source* s) {
    (void)s;
    // No lock: a wake that comes as the worker is about to wait is caught by its timeout.
    worker().work.notify_one();
}

void wait_stream(Source& s, uint32_t run, int64_t frame) {
    auto known = [&] {
        return s.run.load(std::memory_order_acquire) == run &&
               (s.produced.load(std::memory_order_acquire) >= frame ||
                s.eof_at.load(std::memory_order_acquire) >= 0);
    };
    if (known()) return;
    DecodeWorker& w = worker();
    std::unique_lock<std::mutex> lk(w.lock);
    if (!w.running) return;  // stopped (the output is closing): plays what there is
    s.nudged.store(true, std::memory_order_relaxed);
    w.work.notify_one();
    w.progress.wait(lk, [&] { return known() || !w.running; });
}

void decode_worker_stop() {
    DecodeWorker& w = worker();
    std::unique_lock<std::mutex> lk(w.lock);
    if (!w.running) return;
    w.stop = true;
    w.work.notify_one();
    lk.unlock();
    w.thread.join();
    lk.lock();
    // Jobs never started: their sounds keep what their first block holds.
    for (const DecodeJob& j : w.queue) finish_job(j, j.src->ready.load(std::memory_order_relaxed));
    w.queue.clear();
    w.progress.notify_all();
    w.running = false;
    w.stop = false;
}

}  // namespace kit::detail
