// Inside the kit's audio: the decoded or streamed data of one sound (a Source), the decoders
// that make them, and the mixer that plays them. Not for use outside src/platform.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kit::detail {

struct StreamDecoder;  // a file decoded as it plays (audio_decode.cpp)

enum class SourceKind { Pcm, Stream, Buffer, Feed };

// The sound of a producer thread (a movie's decode worker): kAudioRate stereo frames in a ring,
// by absolute frame number. The producer writes at `written` while the ring has room (the mixer
// has passed `consumed`); the mixer reads at its cursor. The device's mixer plays silence where
// the producer is late (counted in underruns); the virtual output waits for it, unless the
// producer says it waits for the game thread itself (`blocked`), so that runs repeat exactly.
struct Feed {
    explicit Feed(int ring_frames) : frames(ring_frames), ring(new int16_t[size_t(ring_frames) * 2]) {}
    const int frames;
    std::unique_ptr<int16_t[]> ring;
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> consumed{0};       // the first frame of the mixer's last buffer
    std::atomic<int64_t> consumed_at_us{0}; // steady clock when it mixed it (0: not yet)
    std::atomic<bool> ended{false};         // nothing more will be written
    std::atomic<bool> blocked{false};       // the producer waits for the game thread
    std::atomic<int64_t> underruns{0};
    std::mutex lock;                        // for the waits below only
    std::condition_variable progress;       // the producer wrote, ended or blocked
};
// A new mixer sound that plays a feed (volume, pause and delete as for any sound); -1 when the
// table is full.
int add_feed_sound(std::shared_ptr<Feed> feed);

struct Source {
    SourceKind kind = SourceKind::Pcm;
    int channels = 2;      // 1 or 2
    int rate = 48000;
    int64_t frames = 0;    // length in its own frames; -1 for a stream that does not tell
                           // (a Pcm sound decoded in the background: the length its header
                           // gives, until `done`; see pcm_length)
    // Pcm and Buffer: interleaved samples, frames * channels of them.
    std::vector<int16_t> pcm;
    // Pcm decoded in the background by the decode worker (Ogg Vorbis and MP3): the samples are in
    // `block` instead of pcm, allocated once for the whole sound and never moved (nor zero-filled:
    // its pages are first touched by the worker's writes); frames [0, ready) hold samples,
    // published by the worker (release) as it goes; `done` once it has finished, and then
    // `ready` is the length.
    bool background = false;
    std::unique_ptr<int16_t[]> block;
    std::atomic<int64_t> ready{0};
    std::atomic<bool> done{false};
    // Stream: the decoder, and a ring of decoded frames in the order they play (loops unrolled),
    // filled ahead of the mixer by the decode worker (never in the device's callback). A "run"
    // is one play from the start: the mixer asks for a new run (want_run) when the sound is
    // played again; the worker seeks back, empties the ring and then publishes the run (run).
    // Sequence frame f of the run lies at ring frame f % ring_frames; the worker has written
    // [0, produced) and the mixer has passed [0, consumed); the worker never writes more than
    // ring_frames ahead of consumed.
    StreamDecoder* stream = nullptr;   // load_source: the worker's alone once registered
    std::vector<int16_t> ring;
    int ring_frames = 0;   // capacity in frames
    std::atomic<uint32_t> want_run{0};
    std::atomic<uint32_t> run{0};
    std::atomic<int64_t> produced{0};
    std::atomic<int64_t> consumed{0};
    std::atomic<int64_t> eof_at{-1};   // sequence frame where a non-looping run ended (-1: not yet)
    std::atomic<bool> loop{false};     // what to do at the end of the file (the mixer's copy)
    std::atomic<int64_t> loop_start{0};
    std::atomic<bool> nudged{false};   // the mixer asked the worker for more
    bool mixer_started = false;        // the mixer's: the run decoded at load was taken
    int64_t decoded = 0;   // the worker's: source frame the decoder reads next
    int empty_reads = 0;   // the worker's: reads that gave nothing in a row (a loop of nothing)
    // Feed: shared with its producer.
    std::shared_ptr<Feed> feed;
};

// What the mixer may read of a Pcm or Buffer source now: frames [0, ready) hold samples; len is
// the length as known (the header's while the source is still decoding in the background).
struct PcmView {
    int64_t len = 0;
    int64_t ready = 0;
    bool decoding = false;
};
// The interleaved samples of a Pcm or Buffer source.
inline const int16_t* pcm_samples(const Source& s) { return s.background ? s.block.get() : s.pcm.data(); }
inline PcmView pcm_view(const Source& s) {
    if (!s.background) return {s.frames, s.frames, false};
    const bool done = s.done.load(std::memory_order_acquire);  // ready is final once done
    const int64_t ready = s.ready.load(std::memory_order_acquire);
    if (done) return {ready, ready, false};
    return {s.frames, ready, true};
}

// Decodes WAV, Ogg Vorbis or MP3 bytes into *out: short sounds whole (kind Pcm), long ones as a
// stream that keeps the bytes. false with *error. Everything is decoded before it returns (the
// tools' readers).
bool decode_sound(std::vector<uint8_t>&& bytes, Source* out, std::string* error);
// The same for a sound that is about to be played: a short Ogg Vorbis or MP3 sound is decoded
// here only for its first kHeadSeconds, and the decode worker does the rest (out->background).
// WAV is copied whole; long sounds stream as with decode_sound.
bool load_source(std::vector<uint8_t>&& bytes, Source* out, std::string* error);
// Frees a source. One that the decode worker still holds is left to it (it frees it when it
// next looks, between two blocks of decoding); one waiting for the worker is freed here.
void free_source(Source* s);
// Waits until frame `frame` of a background-decoded source holds samples and lies inside the
// length its header gives, or its decoding has finished (so its length is known) (a condition variable; the worker decodes many times faster than real time). For the
// virtual output only: the device's mixer never waits.
void wait_decoded(const Source& s, int64_t frame);
// Stops the decode worker (audio_close): the sounds it still holds were freed or are finished
// where they are. It starts again with the next load.
void decode_worker_stop();
// A stream's worker: the mixer asks for more decoded frames (a new run, or room in the ring); it
// never waits and never takes a lock the game thread holds.
void stream_nudge(Source* s);
// The virtual output only: waits until run `run` of the stream holds frame `frame`, or has
// ended before it.
void wait_stream(Source& s, uint32_t run, int64_t frame);
// Decodes up to max_frames frames (interleaved, the source's channels) from the decoder's
// position. Returns the frames read; 0 at the end of the data or on an error.
int stream_read(StreamDecoder* d, int16_t* out, int max_frames);
// Moves the decoder to a frame of the file. false when it cannot.
bool stream_seek(StreamDecoder* d, int64_t frame);
void stream_free(StreamDecoder* d);

// Seconds of the longest compressed sound that is decoded whole when loaded.
constexpr int64_t kWholeDecodeSeconds = 15;
// Of those, what load_source decodes on the game thread before the worker takes over: playback
// starts on it at once.
constexpr double kHeadSeconds = 0.25;
// Largest sound file read into memory.
constexpr size_t kMaxSoundFileBytes = size_t{256} << 20;

}  // namespace kit::detail
