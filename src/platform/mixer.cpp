// The kit's mixer and sound table. The game thread changes a sound's settings in its row of the
// table under the audio lock; the mixer (the device callback, or the game thread itself when
// mixing on demand) copies them under the lock, mixes without it, and writes back where each
// sound is. A released sound's data is freed by the game thread once the mixer has let go of it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/audio_files.h"
#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "platform/kit_internal.h"
#include "platform/mixer.h"

namespace kit {

namespace detail {

// The device (audio_sdl.cpp).
bool sdl_audio_open(std::string* driver, int* buffer_frames);
void sdl_audio_close();
void sdl_audio_sleep();
bool sdl_audio_wake();

namespace {

constexpr int kRowBits = 10;
constexpr int kRows = 1 << kRowBits;
constexpr uint32_t kGenerationMask = 0xFFFFF;
constexpr int kChunk = 1024;             // output frames mixed in one pass
constexpr double kMaxStep = 16.0;        // source frames per output frame, at most
constexpr int kScratchFrames = static_cast<int>(kChunk * kMaxStep) + 8;
// A pause and a resume ramp the sound out and in over this many device frames (4 ms), so that
// neither clicks.
constexpr int kPauseRampFrames = kAudioRate / 250;

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One row of the table: what the game thread asked for, and what the mixer reports back.
struct Control {
    bool used = false;          // the game holds a handle to it
    bool dying = false;         // released; freed once the mixer let go (mixer_done)
    uint32_t generation = 0;
    uint64_t instance = 0;      // a new number for every sound put in the row
    Source* src = nullptr;
    uint32_t play_serial = 0;   // counts play_sound calls
    bool want_playing = false;
    bool loop = false;
    bool paused = false;
    int64_t loop_start = 0;
    double rate_factor = 1.0;
    float amp_target = 1.0f;    // square root of the gain
    float amp_from = 1.0f;      // where a ramp asked for before the sound plays starts
    int ramp_ms = 0;
    uint32_t volume_serial = 0;
    int volume = 255;           // as last set (reported)
    bool fade_then_free = false;
    int64_t play_time_us = 0;
    // Written by the mixer.
    uint32_t ack_play_serial = 0;
    bool playing = false;
    int64_t cursor = 0;
    bool mixer_done = false;
};

// The mixer's own copy of a live sound.
struct Voice {
    bool live = false;
    uint64_t instance = 0;
    Source* src = nullptr;
    uint32_t play_serial = 0;
    uint32_t volume_serial = 0;
    bool playing = false;
    bool loop = false;
    bool paused = false;
    bool dying = false;
    bool fade_then_free = false;
    bool restart = false;       // a stream goes back to its start before the next pull
    uint32_t run = 0;           // a stream's run this voice plays
    int64_t loop_start = 0;
    double step = 1.0;
    int64_t cursor = 0;         // first frame still needed (loops folded for Pcm and Buffer)
    double frac = 0.0;
    float amp = 1.0f, amp_target = 1.0f, amp_step = 0.0f;
    int ramp_left = 0;
    // The pause ramp: a factor on the gain that falls to 0 as the sound pauses and rises to 1
    // as it resumes; a paused sound is mixed until it has fallen silent.
    float hold = 1.0f, hold_step = 0.0f;
    int hold_left = 0;
    int64_t play_time_us = 0;
    bool timing = false;        // waiting to report its start latency
};

struct Mixer {
    std::mutex lock;
    Control rows[kRows];
    Voice voices[kRows];
    int rows_used = 0;          // rows [0, rows_used) have been handed out
    int mix_rows = 0;           // rows_used as of the last sync_in (the mixing thread's view)
    uint64_t next_instance = 1;
    int live = 0;
    // Output.
    bool open = false;
    bool device = false;        // a device thread runs the mixer
    std::string driver;
    int buffer_frames = 0;
    int64_t buffers = 0;
    // The device sleeps (is let go) while nothing has been audible for a while: the game thread
    // looks at idle_buffers once a frame, and a sound that starts wakes it.
    bool sleeping = false;
    std::atomic<int> idle_buffers{0};   // device buffers in a row that mixed no sound
    int64_t sleeps = 0;
    int64_t last_start_us = -1;
    // Mixer scratch (used by the mixing thread only).
    bool mix_waits = false;     // the virtual output is mixing: it waits for the decode worker
    float acc[kChunk * 2];
    int16_t scratch[kScratchFrames * 2];
    // Headless recording.
    std::FILE* wav = nullptr;
    uint64_t wav_frames = 0;
    std::vector<int16_t> flip_buffer;
    // Device frames of sounds still decoding that were not decoded in time (played as silence).
    std::atomic<int64_t> underrun_frames{0};
};

Mixer& mx() {
    static Mixer* m = new Mixer;  // lives for the process: the device thread may outlive statics
    return *m;
}

std::string g_error;

int make_handle(int row, uint32_t generation) {
    return row | static_cast<int>((generation & kGenerationMask) << kRowBits);
}

// The row of a live handle; nullptr for a bad or released one. Caller holds the lock.
Control* row_of(int h) {
    if (h < 0) return nullptr;
    const int row = h & (kRows - 1);
    Control& c = mx().rows[row];
    if (!c.used || (c.generation & kGenerationMask) != static_cast<uint32_t>(h) >> kRowBits)
        return nullptr;
    return &c;
}

// Sources of released rows, freed once the game thread has let go of the lock (freeing a long
// sound takes time, and the device's callback must never wait for it).
std::vector<Source*> g_dead;

void free_dead() {
    for (Source* src : g_dead) free_source(src);
    g_dead.clear();
}

// Declared before a lock guard: frees what collect() set aside after the lock is let go.
struct FreeLater {
    FreeLater() = default;
    FreeLater(const FreeLater&) = delete;
    FreeLater& operator=(const FreeLater&) = delete;
    ~FreeLater() { free_dead(); }
};

// Empties the rows the mixer has let go of; their sources are freed by a FreeLater. Caller
// holds the lock; the game thread only.
void collect() {
    Mixer& m = mx();
    for (int r = 0; r < m.rows_used; ++r) {
        Control& c = m.rows[r];
        if (c.dying && (c.mixer_done || !m.open || m.sleeping)) {
            g_dead.push_back(c.src);
            const uint32_t generation = c.generation;
            c = Control{};
            c.generation = generation;
        }
    }
}

int add_source(Source* src, double rate_factor) {
    Mixer& m = mx();
    const FreeLater later;
    std::lock_guard<std::mutex> lk(m.lock);
    collect();
    int row = -1;
    for (int r = 0; r < m.rows_used; ++r) {
        if (!m.rows[r].used && !m.rows[r].dying) {
            row = r;
            break;
        }
    }
    if (row < 0 && m.rows_used < kRows) row = m.rows_used++;
    if (row < 0) {
        g_error = "too many sounds";
        free_source(src);
        return -1;
    }
    Control& c = m.rows[row];
    const uint32_t generation = c.generation + 1;
    c = Control{};
    c.generation = generation;
    c.used = true;
    c.instance = m.next_instance++;
    c.src = src;
    c.rate_factor = std::clamp(rate_factor, 0.25, 4.0);
    ++m.live;
    return make_handle(row, generation);
}

void release_row(Control& c, bool fade, int ms) {
    Mixer& m = mx();
    c.used = false;
    c.dying = true;
    c.mixer_done = false;
    c.generation++;
    --m.live;
    if (fade && ms > 0) {
        c.fade_then_free = true;
        c.amp_target = 0.0f;
        c.ramp_ms = ms;
        c.volume_serial++;
    }
}

float amp_of_volume(int v) { return static_cast<float>(std::clamp(v, 0, 255)) / 255.0f; }

// ---------------------------------------------------------------------------------------------
// Mixing
// ---------------------------------------------------------------------------------------------

// Copies the game's settings into the voices. Caller holds the lock.
void sync_in() {
    Mixer& m = mx();
    m.mix_rows = m.rows_used;
    for (int r = 0; r < m.rows_used; ++r) {
        Control& c = m.rows[r];
        Voice& v = m.voices[r];
        if ((!c.used && !c.dying) || c.mixer_done) {
            v.live = false;
            continue;
        }
        if (!v.live || v.instance != c.instance) {
            v = Voice{};
            v.live = true;
            v.instance = c.instance;
            v.src = c.src;
        }
        if (c.dying && !c.fade_then_free) {
            v.live = false;
            c.mixer_done = true;
            continue;
        }
        bool restarted = false;
        if (v.play_serial != c.play_serial) {
            v.play_serial = c.play_serial;
            v.playing = c.want_playing;
            v.cursor = 0;
            v.frac = 0.0;
            v.restart = true;
            v.play_time_us = c.play_time_us;
            v.timing = c.want_playing;
            restarted = true;
        } else if (!c.want_playing) {
            v.playing = false;
        }
        v.loop = c.loop;
        if (c.paused != v.paused) {
            v.paused = c.paused;
            if (restarted) {
                v.hold = c.paused ? 0.0f : 1.0f;
                v.hold_left = 0;
            } else {
                const float to = c.paused ? 0.0f : 1.0f;
                v.hold_left = kPauseRampFrames;
                v.hold_step = (to - v.hold) / static_cast<float>(kPauseRampFrames);
            }
        } else if (restarted) {
            v.hold = v.paused ? 0.0f : 1.0f;
            v.hold_left = 0;
        }
        v.dying = c.dying;
        v.fade_then_free = c.fade_then_free;
        v.loop_start = c.loop_start;
        v.step = std::min(kMaxStep, v.src->rate * c.rate_factor / kAudioRate);
        if (v.volume_serial != c.volume_serial || restarted) {
            const bool ramp = c.ramp_ms > 0 && v.volume_serial != c.volume_serial;
            v.volume_serial = c.volume_serial;
            v.amp_target = c.amp_target;
            if (ramp && restarted) v.amp = c.amp_from;
            if (ramp) {
                v.ramp_left = std::max(1, c.ramp_ms * (kAudioRate / 1000));
                v.amp_step = (v.amp_target - v.amp) / static_cast<float>(v.ramp_left);
            } else {
                v.amp = v.amp_target;
                v.ramp_left = 0;
            }
        }
    }
}

// Writes back what the voices did. Caller holds the lock.
void sync_out(int64_t mixed_at_us) {
    Mixer& m = mx();
    for (int r = 0; r < m.rows_used; ++r) {
        Control& c = m.rows[r];
        Voice& v = m.voices[r];
        if (!v.live || v.instance != c.instance) continue;
        c.ack_play_serial = v.play_serial;
        c.playing = v.playing;
        c.cursor = v.cursor;
        if (v.timing && !v.playing) v.timing = false;
        if (v.dying && (!v.playing || (v.ramp_left == 0 && v.amp <= 0.0f))) {
            v.live = false;
            c.mixer_done = true;
        }
    }
    (void)mixed_at_us;
}

// Logical frame -> frame of a Pcm or Buffer source of length n (loops folded); -1 past a
// non-looping end.
inline int64_t fold(const Voice& v, int64_t f, int64_t n) {
    if (f < n) return f;
    if (!v.loop || n <= 0) return -1;
    // A loop start at or past the end loops the whole sound.
    const int64_t ls = v.loop_start < n ? std::max<int64_t>(0, v.loop_start) : 0;
    return ls + (f - n) % (n - ls);
}

// A stream that plays from its start: the run decoded at load the first time (unless it ended
// before the loop flag was known), a new run asked of the worker after that.
void restart_stream(Voice& v) {
    Source& s = *v.src;
    v.restart = false;
    s.loop.store(v.loop, std::memory_order_relaxed);
    s.loop_start.store(v.loop_start, std::memory_order_relaxed);
    const bool fresh = s.want_run.load(std::memory_order_relaxed) == 0 &&
                       s.run.load(std::memory_order_acquire) == 0 &&
                       (!v.loop || s.eof_at.load(std::memory_order_acquire) < 0);
    if (!s.mixer_started && fresh) {
        s.mixer_started = true;
        v.run = 0;
        return;
    }
    s.mixer_started = true;
    s.consumed.store(0, std::memory_order_relaxed);
    v.run = s.want_run.load(std::memory_order_relaxed) + 1;
    s.want_run.store(v.run, std::memory_order_release);
    stream_nudge(&s);
}

// What the worker has decoded of the voice's run: frames [0, produced) and where it ended.
struct StreamView {
    int64_t produced = 0;
    int64_t eof_at = -1;
};
StreamView stream_view(const Voice& v) {
    const Source& s = *v.src;
    if (s.run.load(std::memory_order_acquire) != v.run) return {};
    return {s.produced.load(std::memory_order_acquire), s.eof_at.load(std::memory_order_acquire)};
}

// Frames [cursor, cursor + count) of a feed into out: what the producer wrote, and silence for
// what it has not written yet (fewer frames only once it has ended).
int pull_feed(Feed& f, int64_t cursor, int16_t* out, int count, bool wait) {
    f.consumed.store(cursor, std::memory_order_release);
    f.consumed_at_us.store(now_us(), std::memory_order_release);
    auto enough = [&] {
        return f.written.load(std::memory_order_acquire) >= cursor + count ||
               f.ended.load(std::memory_order_acquire) || f.blocked.load(std::memory_order_acquire);
    };
    if (wait && !enough()) {
        std::unique_lock<std::mutex> lk(f.lock);
        f.progress.wait(lk, enough);
    }
    const bool ended = f.ended.load(std::memory_order_acquire);
    const int64_t written = f.written.load(std::memory_order_acquire);
    const int have = static_cast<int>(std::clamp<int64_t>(written - cursor, 0, count));
    for (int i = 0; i < have; ++i) {
        const int64_t at = ((cursor + i) % f.frames) * 2;
        out[2 * i] = f.ring[static_cast<size_t>(at)];
        out[2 * i + 1] = f.ring[static_cast<size_t>(at + 1)];
    }
    if (ended) return have;
    std::memset(out + 2 * have, 0, static_cast<size_t>(count - have) * 2 * sizeof(int16_t));
    if (count - 1 > have) f.underruns.fetch_add(count - 1 - have, std::memory_order_relaxed);
    return count;
}

// Copies up to count frames from the voice's cursor into the scratch; returns the frames that
// exist (fewer at the end of a non-looping sound). The rest of the scratch is silence.
int pull(Voice& v, int count) {
    Mixer& m = mx();
    Source& s = *v.src;
    const int ch = s.channels;
    int16_t* out = m.scratch;
    int got = 0;
    if (s.kind == SourceKind::Feed) {
        got = pull_feed(*s.feed, v.cursor, out, count, m.mix_waits);
    } else if (s.kind == SourceKind::Stream) {
        s.loop.store(v.loop, std::memory_order_relaxed);
        s.loop_start.store(v.loop_start, std::memory_order_relaxed);
        StreamView sv = stream_view(v);
        if (m.mix_waits && sv.produced < v.cursor + count && sv.eof_at < 0) {
            // The virtual output plays exactly what the file holds: it waits for the worker.
            wait_stream(s, v.run, v.cursor + count);
            sv = stream_view(v);
        }
        got = static_cast<int>(std::clamp<int64_t>(sv.produced - v.cursor, 0, count));
        for (int i = 0; i < got; ++i) {
            const int64_t at = ((v.cursor + i) % s.ring_frames) * ch;
            out[i * ch] = s.ring[static_cast<size_t>(at)];
            if (ch == 2) out[i * ch + 1] = s.ring[static_cast<size_t>(at + 1)];
        }
        if (got < count && (sv.eof_at < 0 || v.cursor + got < sv.eof_at)) {
            // The device outran the worker (a new run it has not begun yet): silence for what
            // is not there, and the sound keeps its time.
            std::memset(out + got * ch, 0, static_cast<size_t>(count - got) * ch * sizeof(int16_t));
            m.underrun_frames.fetch_add(count - got, std::memory_order_relaxed);
            got = count;
        }
    } else {
        const int16_t* pcm = pcm_samples(s);
        PcmView pv = pcm_view(s);
        while (got < count) {
            const int64_t p = v.cursor + got;
            if (pv.decoding && (p >= pv.ready || p >= pv.len) && m.mix_waits) {
                // The virtual output plays exactly what a whole decode would: it waits for the
                // decode worker (and for the real length before it goes past the header's).
                wait_decoded(s, p);
                pv = pcm_view(s);
                continue;
            }
            const int64_t f = fold(v, p, pv.len);
            if (f < 0) break;
            if (f < pv.ready) {
                out[got * ch] = pcm[f * ch];
                if (ch == 2) out[got * ch + 1] = pcm[f * ch + 1];
            } else {
                // The device outran the decode worker: silence for what is not there yet.
                out[got * ch] = 0;
                if (ch == 2) out[got * ch + 1] = 0;
                m.underrun_frames.fetch_add(1, std::memory_order_relaxed);
            }
            ++got;
        }
    }
    std::memset(out + got * ch, 0, static_cast<size_t>(count - got + 2) * ch * sizeof(int16_t));
    return got;
}

template <int CH>
int mix_voice_frames(Voice& v, float* acc, int frames, int valid) {
    const int16_t* s = mx().scratch;
    double p = v.frac;
    const double step = v.step;
    int k = 0;
    for (; k < frames; ++k) {
        const int i = static_cast<int>(p);
        if (i >= valid) break;
        const float t = static_cast<float>(p - i);
        if (v.ramp_left > 0) {
            v.amp += v.amp_step;
            if (--v.ramp_left == 0) v.amp = v.amp_target;
        }
        if (v.hold_left > 0) {
            v.hold += v.hold_step;
            if (--v.hold_left == 0) v.hold = v.paused ? 0.0f : 1.0f;
        }
        const float g = v.amp * v.amp * v.hold * (1.0f / 32768.0f);
        if (CH == 1) {
            const float a = s[i], b = s[i + 1];
            const float x = (a + (b - a) * t) * g;
            acc[2 * k] += x;
            acc[2 * k + 1] += x;
        } else {
            const float al = s[2 * i], bl = s[2 * i + 2];
            const float ar = s[2 * i + 1], br = s[2 * i + 3];
            acc[2 * k] += (al + (bl - al) * t) * g;
            acc[2 * k + 1] += (ar + (br - ar) * t) * g;
        }
        p += step;
    }
    return k;
}

void mix_voice(Voice& v, float* acc, int frames) {
    Source& s = *v.src;
    if (s.kind == SourceKind::Stream) {
        if (v.restart) restart_stream(v);
        // Played again: until the worker has begun the new run the sound waits (it starts a
        // buffer later rather than with a gap of silence). The virtual output waits in pull.
        if (!mx().mix_waits && s.run.load(std::memory_order_acquire) != v.run) return;
    }
    const int count = static_cast<int>(v.frac + v.step * (frames - 1)) + 2;
    const int valid = pull(v, count);
    const int done = s.channels == 1 ? mix_voice_frames<1>(v, acc, frames, valid)
                                     : mix_voice_frames<2>(v, acc, frames, valid);
    const double end = v.frac + v.step * done;
    const int64_t advance = static_cast<int64_t>(end);
    v.cursor += advance;
    v.frac = end - static_cast<double>(advance);
    if (s.kind == SourceKind::Stream) {
        // Frames behind the cursor are the worker's again; it is asked for more once a quarter
        // of the ring is free.
        s.consumed.store(v.cursor, std::memory_order_release);
        const StreamView sv = stream_view(v);
        if (sv.eof_at < 0 && sv.produced - v.cursor < s.ring_frames - s.ring_frames / 4 &&
            !s.nudged.exchange(true, std::memory_order_acq_rel))
            stream_nudge(&s);
    }
    if (done < frames) {
        v.playing = false;  // the end of a sound that plays once
        return;
    }
    // Ended exactly at the end of this buffer: say so now rather than one buffer later.
    if (s.kind == SourceKind::Feed) {
        if (s.feed->ended.load(std::memory_order_acquire) &&
            v.cursor >= s.feed->written.load(std::memory_order_acquire))
            v.playing = false;
        return;
    }
    if (s.kind == SourceKind::Stream) {
        const StreamView sv = stream_view(v);
        if (!v.loop && sv.eof_at >= 0 && v.cursor >= sv.eof_at) v.playing = false;
        return;
    }
    PcmView pv = pcm_view(s);
    if (pv.decoding && (v.cursor >= pv.ready || v.cursor >= pv.len) && mx().mix_waits) {
        wait_decoded(s, v.cursor);  // the end is known when the decoding is (virtual output)
        pv = pcm_view(s);
    }
    if (v.cursor < pv.len) return;
    if (!v.loop) {
        v.playing = false;
        return;
    }
    const int64_t f = fold(v, v.cursor, pv.len);
    v.cursor = f < 0 ? 0 : f;
}

void mix(int16_t* out, int frames) {
    Mixer& m = mx();
    bool any = false;
    while (frames > 0) {
        const int n = std::min(frames, kChunk);
        std::memset(m.acc, 0, sizeof(float) * 2 * n);
        for (int r = 0; r < m.mix_rows; ++r) {
            Voice& v = m.voices[r];
            if (!v.live || !v.playing || (v.paused && v.hold_left == 0)) continue;
            any = true;
            // A sound that pauses is mixed until its ramp has fallen silent, and stays there.
            mix_voice(v, m.acc, v.paused ? std::min(n, v.hold_left) : n);
        }
        for (int i = 0; i < 2 * n; ++i) {
            const float x = std::nearbyint(m.acc[i] * 32768.0f);
            out[i] = static_cast<int16_t>(x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x);
        }
        out += 2 * n;
        frames -= n;
    }
    if (any) m.idle_buffers.store(0, std::memory_order_relaxed);
    else m.idle_buffers.fetch_add(1, std::memory_order_relaxed);
}

void render_locked_steps(int16_t* out, int frames, bool virtual_output) {
    Mixer& m = mx();
    m.mix_waits = virtual_output;
    {
        std::lock_guard<std::mutex> lk(m.lock);
        sync_in();
    }
    mix(out, frames);
    const int64_t t = now_us();
    std::lock_guard<std::mutex> lk(m.lock);
    // Start latency: the first buffer that held a sound that was asked to play.
    for (int r = 0; r < m.rows_used; ++r) {
        Voice& v = m.voices[r];
        if (v.live && v.timing) {
            m.last_start_us = t - v.play_time_us;
            v.timing = false;
        }
    }
    m.buffers++;
    sync_out(t);
}

void write_wav_header(std::FILE* f, uint64_t frames) {
    const std::vector<uint8_t> h = wav_header_bytes(2, kAudioRate, frames);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), f);
    std::fseek(f, 0, SEEK_END);
}

// Whether a sound wants the mixer: one asked to play that the mixer has not started yet, one
// that plays, or one fading out on its way to be freed. Caller holds the lock.
bool sounds_pending() {
    Mixer& m = mx();
    for (int r = 0; r < m.rows_used; ++r) {
        const Control& c = m.rows[r];
        if (c.used && c.want_playing && !c.paused && (c.play_serial != c.ack_play_serial || c.playing))
            return true;
        if (c.dying && c.fade_then_free && !c.mixer_done) return true;
    }
    return false;
}

// Opens the sleeping device again (game thread). A device that cannot be had any more leaves
// the output closed: sounds then play by the clock (sound_playing).
void wake_device() {
    Mixer& m = mx();
    if (!m.sleeping) return;
    m.idle_buffers.store(0, std::memory_order_relaxed);
    const bool ok = sdl_audio_wake();
    std::lock_guard<std::mutex> lk(m.lock);
    m.sleeping = false;
    if (!ok) {
        m.open = false;
        m.device = false;
    }
}

}  // namespace

// Once a frame from the real backend: a device that has mixed nothing audible for about a
// second, with no sound waiting to start, is let go.
void audio_idle_tick() {
    Mixer& m = mx();
    if (!m.device || m.sleeping || m.buffer_frames <= 0) return;
    if (m.idle_buffers.load(std::memory_order_relaxed) < kAudioRate / m.buffer_frames) return;
    {
        std::lock_guard<std::mutex> lk(m.lock);
        if (sounds_pending()) return;
        m.sleeping = true;
        m.sleeps++;
    }
    sdl_audio_sleep();
    const FreeLater later;
    std::lock_guard<std::mutex> lk(m.lock);
    collect();
}

// The device callback: frames of interleaved stereo int16.
void mixer_device_render(int16_t* out, int frames) { render_locked_steps(out, frames, false); }

// The headless backend's flip: one frame step of audio on the virtual clock.
// Every flip is recorded, silence before the output opens, so that the audio of flip N always
// starts at frame 800 * N of the file.
void audio_headless_flip() {
    Mixer& m = mx();
    if (m.device) return;
    m.flip_buffer.assign(kAudioFramesPerFlip * 2, 0);
    if (m.open) render_locked_steps(m.flip_buffer.data(), kAudioFramesPerFlip, true);
    if (m.wav != nullptr) {
        std::fwrite(m.flip_buffer.data(), 4, kAudioFramesPerFlip, m.wav);
        m.wav_frames += kAudioFramesPerFlip;
    }
    const FreeLater later;
    std::lock_guard<std::mutex> lk(m.lock);
    collect();
}

}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------------
// The output
// ---------------------------------------------------------------------------------------------

bool audio_open() {
    Mixer& m = mx();
    if (m.open) return true;
    if (backend() == BackendKind::Sdl) {
        std::string driver;
        int frames = 0;
        if (!sdl_audio_open(&driver, &frames)) return false;
        std::lock_guard<std::mutex> lk(m.lock);
        m.device = true;
        m.driver = driver;
        m.buffer_frames = frames;
        m.open = true;
        return true;
    }
    std::lock_guard<std::mutex> lk(m.lock);
    m.device = false;
    m.driver = "headless";
    m.buffer_frames = kAudioFramesPerFlip;
    m.open = true;
    return true;
}

bool audio_is_open() { return mx().open; }

std::string audio_driver() { return mx().open ? mx().driver : std::string(); }

void audio_close() {
    Mixer& m = mx();
    if (m.device || m.sleeping) sdl_audio_close();  // the callback has stopped when this returns
    {
        std::lock_guard<std::mutex> lk(m.lock);
        m.open = false;
        m.device = false;
        m.sleeping = false;
        m.driver.clear();
        for (int r = 0; r < m.rows_used; ++r) {
            Control& c = m.rows[r];
            if (c.used || c.dying) free_source(c.src);
            const uint32_t generation = c.generation + 1;
            c = Control{};
            c.generation = generation;
            m.voices[r] = Voice{};
        }
        m.live = 0;
        m.buffers = 0;
        m.last_start_us = -1;
        if (m.wav != nullptr) {
            write_wav_header(m.wav, m.wav_frames);
            std::fclose(m.wav);
            m.wav = nullptr;
        }
    }
    decode_worker_stop();  // after every sound it decodes was let go
}

// ---------------------------------------------------------------------------------------------
// Sounds
// ---------------------------------------------------------------------------------------------

const std::string& last_sound_error() { return g_error; }

int load_sound_memory(const uint8_t* data, size_t size, double rate_factor) {
    std::vector<uint8_t> bytes(data, data + size);
    auto* src = new Source;
    if (!load_source(std::move(bytes), src, &g_error)) {
        free_source(src);
        return -1;
    }
    g_error.clear();
    return add_source(src, rate_factor);
}

int load_sound(const std::string& sjis_name, double rate_factor) {
    std::vector<uint8_t> bytes;
    if (!read_file(sjis_name, &bytes, kMaxSoundFileBytes)) {
        g_error = "missing file";
        return -1;
    }
    auto* src = new Source;
    if (!load_source(std::move(bytes), src, &g_error)) {
        free_source(src);
        return -1;
    }
    g_error.clear();
    return add_source(src, rate_factor);
}

void delete_sound(int h) {
    const FreeLater later;
    std::lock_guard<std::mutex> lk(mx().lock);
    if (Control* c = row_of(h)) release_row(*c, false, 0);
    collect();
}

void fade_out_and_delete_sound(int h, int ms) {
    const FreeLater later;
    std::lock_guard<std::mutex> lk(mx().lock);
    Control* c = row_of(h);
    if (c == nullptr) return;
    // Only a sound the mixer has started is faded: one released before its first buffer (or
    // before a restart reached the mixer) was not heard, and fading it would sound its start.
    const bool audible = c->want_playing && !c->paused &&
                         c->play_serial == c->ack_play_serial && c->playing;
    release_row(*c, audible && mx().open, ms);
    collect();
}

void delete_all_sounds() {
    Mixer& m = mx();
    const FreeLater later;
    std::lock_guard<std::mutex> lk(m.lock);
    for (int r = 0; r < m.rows_used; ++r)
        if (m.rows[r].used) release_row(m.rows[r], false, 0);
    collect();
}

int play_sound(int h, bool loop) {
    {
        std::lock_guard<std::mutex> lk(mx().lock);
        Control* c = row_of(h);
        if (c == nullptr) return -1;
        c->play_serial++;
        c->want_playing = true;
        c->loop = loop;
        c->paused = false;
        c->play_time_us = now_us();
    }
    wake_device();
    return 0;
}

void stop_sound(int h) {
    std::lock_guard<std::mutex> lk(mx().lock);
    if (Control* c = row_of(h)) {
        c->want_playing = false;
        c->paused = false;
    }
}

void pause_sound(int h) {
    std::lock_guard<std::mutex> lk(mx().lock);
    if (Control* c = row_of(h)) c->paused = true;
}

void resume_sound(int h) {
    {
        std::lock_guard<std::mutex> lk(mx().lock);
        Control* c = row_of(h);
        if (c == nullptr || !c->paused) return;
        c->paused = false;
    }
    wake_device();
}

bool sound_playing(int h) {
    std::lock_guard<std::mutex> lk(mx().lock);
    const Control* c = row_of(h);
    if (c == nullptr || !c->want_playing) return false;
    if (!mx().open) {
        // No output at all: a sound plays for its length by the clock, so that what waits for
        // it (a voice in auto mode) goes on.
        if (c->loop || c->paused) return true;
        const Source& src = *c->src;
        const int64_t frames = src.kind == SourceKind::Stream ? src.frames : pcm_view(src).len;
        if (frames <= 0) return false;
        const double seconds = static_cast<double>(frames) / (src.rate * c->rate_factor);
        return static_cast<double>(now_us() - c->play_time_us) < seconds * 1e6;
    }
    return c->play_serial != c->ack_play_serial || c->playing;
}

bool sound_paused(int h) {
    std::lock_guard<std::mutex> lk(mx().lock);
    const Control* c = row_of(h);
    return c != nullptr && c->paused && c->want_playing;
}

void set_sound_volume(int h, int volume) { fade_sound_volume(h, volume, 0); }

void fade_sound_volume(int h, int volume, int ms) {
    std::lock_guard<std::mutex> lk(mx().lock);
    Control* c = row_of(h);
    if (c == nullptr) return;
    volume = std::clamp(volume, 0, 255);
    const float a = amp_of_volume(volume);
    if (a == c->amp_target && c->volume == volume) return;
    c->volume = volume;
    c->amp_from = c->amp_target;
    c->amp_target = a;
    c->ramp_ms = std::max(0, ms);
    c->volume_serial++;
}

void set_sound_attenuation(int h, int hundredths_db, int ms) {
    std::lock_guard<std::mutex> lk(mx().lock);
    Control* c = row_of(h);
    if (c == nullptr) return;
    const int att = std::max(0, hundredths_db);
    const float a = att >= 9999 ? 0.0f : static_cast<float>(std::pow(10.0, -att / 4000.0));
    c->volume = static_cast<int>(std::lround(a * 255.0f));
    if (a == c->amp_target) return;
    c->amp_from = c->amp_target;
    c->amp_target = a;
    c->ramp_ms = std::max(0, ms);
    c->volume_serial++;
}

int sound_volume(int h) {
    std::lock_guard<std::mutex> lk(mx().lock);
    const Control* c = row_of(h);
    return c == nullptr ? -1 : c->volume;
}

void set_sound_loop_start_frame(int h, int64_t frame) {
    std::lock_guard<std::mutex> lk(mx().lock);
    if (Control* c = row_of(h)) c->loop_start = std::max<int64_t>(0, frame);
}

void set_sound_loop_start_ms(int h, int ms) {
    std::lock_guard<std::mutex> lk(mx().lock);
    if (Control* c = row_of(h))
        c->loop_start = static_cast<int64_t>(std::max(0, ms)) * c->src->rate / 1000;
}

void set_sound_rate(int h, double rate_factor) {
    std::lock_guard<std::mutex> lk(mx().lock);
    if (Control* c = row_of(h)) c->rate_factor = std::clamp(rate_factor, 0.25, 4.0);
}

bool sound_info(int h, SoundInfo* info) {
    std::lock_guard<std::mutex> lk(mx().lock);
    const Control* c = row_of(h);
    if (c == nullptr) return false;
    // The virtual output answers with the decoded length (a damaged file's is shorter than its
    // header says), so that a run does not depend on the decode worker's speed.
    if (!mx().device) wait_decoded(*c->src, INT64_MAX);
    info->channels = c->src->channels;
    info->rate = c->src->rate;
    info->frames = c->src->kind == SourceKind::Stream ? c->src->frames : pcm_view(*c->src).len;
    info->streamed = c->src->kind == SourceKind::Stream;
    return true;
}

int live_sounds() {
    const FreeLater later;
    std::lock_guard<std::mutex> lk(mx().lock);
    collect();
    return mx().live;
}

int detail::add_feed_sound(std::shared_ptr<Feed> feed) {
    auto* src = new Source;
    src->kind = SourceKind::Feed;
    src->channels = 2;
    src->rate = kAudioRate;
    src->frames = -1;
    src->feed = std::move(feed);
    return add_source(src, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Buffer sounds
// ---------------------------------------------------------------------------------------------

int create_buffer_sound(int channels, int rate, int frames) {
    if ((channels != 1 && channels != 2) || rate < 1000 || rate > 192000 || frames < 1 ||
        static_cast<int64_t>(frames) > static_cast<int64_t>(rate) * 60) {
        g_error = "bad buffer shape";
        return -1;
    }
    auto* src = new Source;
    src->kind = SourceKind::Buffer;
    src->channels = channels;
    src->rate = rate;
    src->frames = frames;
    src->pcm.assign(static_cast<size_t>(frames) * channels, 0);
    g_error.clear();
    return add_source(src, 1.0);
}

bool write_buffer_sound(int h, int frame_offset, const int16_t* pcm, int frames) {
    std::lock_guard<std::mutex> lk(mx().lock);
    Control* c = row_of(h);
    if (c == nullptr || c->src->kind != SourceKind::Buffer || pcm == nullptr || frames < 0 ||
        frame_offset < 0 || frame_offset >= c->src->frames || frames > c->src->frames)
        return false;
    const int ch = c->src->channels;
    const int total = static_cast<int>(c->src->frames);
    const int first = std::min(frames, total - frame_offset);
    std::memcpy(c->src->pcm.data() + static_cast<size_t>(frame_offset) * ch, pcm,
                static_cast<size_t>(first) * ch * sizeof(int16_t));
    if (frames > first)
        std::memcpy(c->src->pcm.data(), pcm + static_cast<size_t>(first) * ch,
                    static_cast<size_t>(frames - first) * ch * sizeof(int16_t));
    return true;
}

int buffer_sound_position(int h) {
    std::lock_guard<std::mutex> lk(mx().lock);
    const Control* c = row_of(h);
    if (c == nullptr || c->src->kind != SourceKind::Buffer) return -1;
    if (c->play_serial != c->ack_play_serial) return 0;
    return static_cast<int>(std::clamp<int64_t>(c->cursor, 0, c->src->frames - 1));
}

// ---------------------------------------------------------------------------------------------
// On demand, recording, measurements
// ---------------------------------------------------------------------------------------------

void audio_render(int16_t* out, int frames) {
    Mixer& m = mx();
    if (m.device) {
        std::memset(out, 0, static_cast<size_t>(frames) * 4);
        return;
    }
    render_locked_steps(out, frames, true);
    const FreeLater later;
    std::lock_guard<std::mutex> lk(m.lock);
    collect();
}

bool audio_record_to(const std::string& utf8_path) {
    Mixer& m = mx();
    if (m.wav != nullptr) std::fclose(m.wav);
    m.wav = std::fopen(utf8_path.c_str(), "wb+");
    m.wav_frames = 0;
    if (m.wav == nullptr) return false;
    write_wav_header(m.wav, 0);
    return true;
}

AudioStats audio_stats() {
    Mixer& m = mx();
    std::lock_guard<std::mutex> lk(m.lock);
    AudioStats s;
    s.buffers = m.buffers;
    s.buffer_frames = m.buffer_frames;
    s.last_start_us = m.last_start_us;
    s.underrun_frames = m.underrun_frames.load(std::memory_order_relaxed);
    s.sleeping = m.sleeping;
    s.sleeps = m.sleeps;
    return s;
}

}  // namespace kit
