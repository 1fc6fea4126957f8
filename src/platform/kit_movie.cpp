// The kit's movies on FFmpeg (libavformat, libavcodec, libswscale, libswresample): a decode
// worker per movie, a queue of ready pictures, the sound through the mixer's feed sound, and the
// clock that picks the picture to show. See kit_movie.h.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "platform/kit_internal.h"
#include "platform/kit_movie.h"
#include "platform/mixer.h"

namespace kit {

namespace {

using detail::Feed;
using detail::PixelBuffer;

// The worker holds a decoded frame back (vframe_ready) while this many pictures wait in
// Movie::pictures. In headless mode update_movie also stops waiting once the queue is this full.
constexpr int kPictureQueue = 4;             // decoded pictures ready ahead
// The size in frames of each run's feed ring. drain_pcm computes its free room as frames -
// (written - consumed), so at most two seconds of sound are written ahead of what has been
// consumed.
constexpr int kFeedFrames = kAudioRate * 2;  // two seconds of sound ahead
// demux stops reading as soon as either queue reaches this count. A decoder that stops taking
// packets therefore also halts reading for the other stream.
constexpr size_t kPacketQueueLimit = 600;    // compressed packets held for one stream
// open_streams rejects larger sides. At 8192 x 8192 one BGRA picture buffer is already 268,435,456
// bytes.
constexpr int kMaxSide = 8192;               // largest picture side that plays
// bad_packets counts packets the decoder refused and goes back to 0 on each decoded picture. Only
// this many refusals in a row end the run.
constexpr int kBadPacketLimit = 200;         // undecodable packets in a row that end a movie
// The AVIOContext's read buffer. It is allocated with av_malloc in open_input and freed through
// io->buffer in ~Input.
constexpr size_t kIoBufferBytes = 64 * 1024;

// Uses the monotonic clock, so wall-time anchors and stats do not jump when the system time is
// changed.
int64_t steady_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The buffer is zero-filled and sized by AV_ERROR_MAX_STRING_SIZE, so the returned std::string is
// always terminated within it.
std::string av_error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// call_once makes the first open set the library-wide log level exactly once, even when two
// threads open at the same time.
void quiet_ffmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// ---------------------------------------------------------------------------------------------
// Reading through a descriptor and a byte range (a real file, or an entry inside a kit archive)
// ---------------------------------------------------------------------------------------------

struct Input {
    // The descriptor and byte range being read. The Input owns fd and closes it in its destructor.
    detail::FileSpan span;
    // A read offset relative to span.base. seek_input may move it past span.size, and read_input
    // then answers AVERROR_EOF.
    uint64_t pos = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;

    // The format context is closed first because it reads through io. The buffer freed is whatever
    // io->buffer holds at that point, and the descriptor goes last.
    ~Input() {
        if (fmt) avformat_close_input(&fmt);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (span.fd >= 0) ::close(span.fd);
    }
};

// Reads with pread at base + pos, so the descriptor's own file offset is never used. For example,
// size 65536 at pos 90000 of a 100000-byte span reads 10000 bytes. An interrupted read is retried.
int read_input(void* opaque, uint8_t* buf, int size) {
    Input& in = *static_cast<Input*>(opaque);
    // Reaching the end of the span counts as the end of the file, even though the descriptor may
    // go on (an archive entry is followed by other data).
    if (in.pos >= in.span.size) return AVERROR_EOF;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, in.span.size - in.pos));
    ssize_t got;
    do {
        got = ::pread(in.span.fd, buf, n, static_cast<off_t>(in.span.base + in.pos));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    in.pos += static_cast<uint64_t>(got);
    return static_cast<int>(got);
}

// Seeks relative to the span, not the descriptor. With a size of 1000, SEEK_END -10 gives 990. The
// AVSEEK_FORCE bit is ignored, and a negative target is refused with EINVAL.
int64_t seek_input(void* opaque, int64_t offset, int whence) {
    Input& in = *static_cast<Input*>(opaque);
    const int64_t size = static_cast<int64_t>(in.span.size);
    int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
        // AVSEEK_SIZE asks for the stream's length. The answer is the span size, not the
        // descriptor's file size.
        case AVSEEK_SIZE: return size;
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = static_cast<int64_t>(in.pos) + offset; break;
        case SEEK_END: to = size + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    in.pos = static_cast<uint64_t>(to);
    return to;
}

// Opens the container and reads its stream facts. false with *error.
bool open_input(Input& in, std::string* error) {
    quiet_ffmpeg();
    // The buffer passes to io on success. On the one early failure it is freed here directly.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) {
        *error = "out of memory";
        return false;
    }
    // Read-only IO (write flag 0) with &in as opaque, so the callbacks reach span and pos. The
    // Input must therefore stay at the same address while io lives.
    in.io = avio_alloc_context(buffer, kIoBufferBytes, 0, &in, read_input, nullptr, seek_input);
    if (!in.io) {
        av_free(buffer);
        *error = "out of memory";
        return false;
    }
    // On this failure and the later ones, io stays in in.io, and ~Input frees it together with its
    // buffer.
    in.fmt = avformat_alloc_context();
    if (!in.fmt) {
        *error = "out of memory";
        return false;
    }
    in.fmt->pb = in.io;
    // Marks the IO as the caller's, so avformat_close_input leaves pb alone and ~Input frees it
    // instead.
    in.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    // No URL and no forced format: the container is probed from the bytes the custom IO returns.
    int rc = avformat_open_input(&in.fmt, nullptr, nullptr, nullptr);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        in.fmt = nullptr;
        *error = in.span.size == 0 ? "empty file" : "not a movie file (" + av_error_text(rc) + ")";
        return false;
    }
    // Reads enough of the file to fill the stream parameters (size, rates, codec) that
    // open_streams and fill_info rely on.
    rc = avformat_find_stream_info(in.fmt, nullptr);
    if (rc < 0) {
        *error = "cannot read the movie's streams (" + av_error_text(rc) + ")";
        return false;
    }
    return true;
}

struct Decoder {
    // Stays -1 until open_decoder fully succeeds. For the sound it also stays -1 when the movie
    // has none.
    int stream = -1;
    AVCodecContext* ctx = nullptr;
    // Also runs when ctx was never allocated, e.g. for a Movie whose audio decoder was never
    // opened.
    ~Decoder() { avcodec_free_context(&ctx); }
};

// Opens the decoder of a stream. false with *error ("no decoder for codec X" ...).
bool open_decoder(AVFormatContext* fmt, int stream, Decoder* d, std::string* error) {
    const AVCodecParameters* par = fmt->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        *error = std::string("no decoder for the codec ") + avcodec_get_name(par->codec_id);
        return false;
    }
    // Any context allocated here is freed by ~Decoder, even when a later step fails.
    d->ctx = avcodec_alloc_context3(codec);
    if (!d->ctx || avcodec_parameters_to_context(d->ctx, par) < 0) {
        *error = "out of memory";
        return false;
    }
    // One decoding thread per codec context. All decoding work stays on the movie's worker thread.
    d->ctx->thread_count = 1;
    // Gives the decoder the stream's time base. pts_us later rescales best_effort_timestamp from
    // that same time base.
    d->ctx->pkt_timebase = fmt->streams[stream]->time_base;
    const int rc = avcodec_open2(d->ctx, codec, nullptr);
    if (rc < 0) {
        *error = std::string("cannot open the ") + codec->name + " decoder (" + av_error_text(rc) + ")";
        return false;
    }
    // Set only at the very end, so a decoder that failed to open never has a valid stream index.
    d->stream = stream;
    return true;
}

// video must be a valid stream index; audio may be -1. This is shared by open_streams and
// probe_movie_file.
void fill_info(const Input& in, int video, int audio, MovieInfo* info) {
    const AVStream* vs = in.fmt->streams[video];
    info->width = vs->codecpar->width;
    info->height = vs->codecpar->height;
    const AVRational fr = av_guess_frame_rate(in.fmt, const_cast<AVStream*>(vs), nullptr);
    // 0 when the rate is unknown. open_streams then keeps the default frame_us.
    info->fps = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 0.0;
    // The container duration is in microseconds. For example, 12,345,678 becomes 12345 ms, and -1
    // means unknown.
    info->duration_ms = in.fmt->duration != AV_NOPTS_VALUE ? in.fmt->duration / 1000 : -1;
    info->container = in.fmt->iformat ? in.fmt->iformat->name : "";
    info->video_codec = avcodec_get_name(vs->codecpar->codec_id);
    // The sound fields are cleared first, so an info struct that is reused keeps nothing from an
    // earlier movie when there is no audio stream.
    info->audio_codec.clear();
    info->audio_rate = info->audio_channels = 0;
    if (audio >= 0) {
        const AVCodecParameters* ap = in.fmt->streams[audio]->codecpar;
        info->audio_codec = avcodec_get_name(ap->codec_id);
        info->audio_rate = ap->sample_rate;
        info->audio_channels = ap->ch_layout.nb_channels;
    }
}

// ---------------------------------------------------------------------------------------------
// One movie
// ---------------------------------------------------------------------------------------------

struct Picture {
    // Microseconds from the container's start time (pts_us subtracts start_us).
    int64_t pts_us = 0;
    // width x height BGRA pixels at the size the movie was opened with, whatever size the decoder
    // produced.
    PixelBuffer px;
};

// Owns the packets demux cloned; clear() frees each one.
struct PacketQueue {
    std::deque<AVPacket*> q;
    ~PacketQueue() { clear(); }
    void clear() {
        for (AVPacket* p : q) av_packet_free(&p);
        q.clear();
    }
};

struct Movie {
    // Fixed at open.
    std::unique_ptr<Input> input;
    Decoder video, audio;
    int width = 0, height = 0;
    // Replaced in open_streams whenever fps exceeds 0.5. For example, 25 fps gives 1000000 / 25 =
    // 40000.
    int64_t frame_us = 33333;      // one picture's time
    // Subtracted from every frame time, so a container that starts at 1.2 s shows its first
    // picture near 0.
    int64_t start_us = 0;          // the container's start time
    MovieInfo info;
    int64_t opened_at_us = 0;

    // Shared with the worker, under lock.
    std::mutex lock;
    std::condition_variable wake;      // to the worker: room, a seek, the end
    std::condition_variable ready;     // to the game thread: a picture, the end, blocked
    std::deque<Picture> pictures;      // in time order
    // Buffers come back here after being shown, skipped or dropped by a seek. queue_picture takes
    // from here before allocating.
    std::vector<PixelBuffer> pool;     // spare picture buffers
    bool stop = false;
    // Only ever incremented, by seek_movie_start. The worker compares it with its own copy to
    // detect a seek and to drop work from the old run.
    uint32_t seek_serial = 0;          // asked by the game thread
    // Null when the movie has no sound or no audio output was open.
    std::shared_ptr<Feed> feed;        // the feed of the current run (after the last seek)
    bool video_done = false;           // no more pictures in this run
    // Set while the worker can make no progress. It ends the waits in open_movie and in headless
    // update_movie that would otherwise wait for a picture that cannot come yet.
    bool blocked = false;              // the worker waits for the game thread
    // Only the first reason is kept. take_movie_warning hands it out once.
    std::string warning;               // why the worker stopped early
    std::thread worker;

    // The game thread's side.
    int texture = -1;
    // -1 whenever there is no feed sound for the current run.
    int sound = -1;
    // The first play after new_sound uses play_sound; later plays resume the paused sound.
    bool sound_started = false;
    // 0 to 10000. The mixer sound gets 10000 - volume as its attenuation.
    int volume = 10000;
    bool playing = false;
    bool ended = false;
    int64_t shown_pts = -1;
    int64_t last_pts = -1;              // the newest picture taken from the queue
    // The clock value from the last update_movie; movie_position_ms reports it in ms.
    int64_t position_us = 0;           // the clock at the last update
    // Clock anchors: the media time at a wall time (real), or at a flip count (headless).
    int64_t anchor_media_us = 0;
    // steady_us at the anchor. Only the real backend reads it.
    int64_t anchor_wall_us = 0;
    // headless_flips at the anchor. Only the headless backend reads it.
    int64_t anchor_flips = 0;
    MovieStats stats;
};

// Handles are indices into this vector. delete_movie leaves a null slot, and open_movie reuses the
// first null slot.
std::vector<std::unique_ptr<Movie>> g_movies;
// The reason for the last failed open_movie. It is cleared when an open succeeds.
std::string g_error;

// Returns null both for out-of-range handles and for slots of deleted movies.
Movie* get(int handle) {
    if (handle < 0 || handle >= static_cast<int>(g_movies.size())) return nullptr;
    return g_movies[static_cast<size_t>(handle)].get();
}

bool headless() { return backend() == BackendKind::Headless; }

// ---- The worker ----------------------------------------------------------------------------

struct Worker {
    Movie& m;
    // The packet and the two frames are reused for every read and decode, and freed in ~Worker.
    AVPacket* pkt = av_packet_alloc();
    AVFrame* vframe = av_frame_alloc();
    AVFrame* aframe = av_frame_alloc();
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    PacketQueue vq, aq;
    // While true, no new frame is received from the video decoder until this one fits into the
    // queue.
    bool vframe_ready = false;         // vframe holds a picture not yet queued
    // The null packet is sent only once, after demux_eof, so the decoder returns its buffered
    // frames and then AVERROR_EOF.
    bool video_flushed = false;        // the end was sent to the video decoder
    bool audio_flushed = false;
    // Already true at the start of a run that has no feed.
    bool audio_done = false;
    bool demux_eof = false;
    int bad_packets = 0;
    // The worker's own copy, compared with m.seek_serial under the lock.
    uint32_t seek_serial = 0;
    // The run's feed held outside the lock, so ring writes in drain_pcm need no Movie lock.
    std::shared_ptr<Feed> feed;
    // Interleaved stereo: two int16 values per frame.
    std::vector<int16_t> pcm;          // converted sound not yet in the feed
    // Counted in frames, so the next value to write is pcm[pcm_at * 2].
    size_t pcm_at = 0;                 // frames of pcm already written
    bool audio_started = false;        // the first sound of this run was placed
    // The time given to a picture that has none: the previous picture's time plus frame_us.
    int64_t next_pts_us = 0;           // for pictures without a time

    explicit Worker(Movie& movie) : m(movie) {}
    ~Worker() {
        av_packet_free(&pkt);
        av_frame_free(&vframe);
        av_frame_free(&aframe);
        sws_freeContext(sws);
        swr_free(&swr);
    }

    // Whether this run carries sound depends only on whether it received a feed.
    bool has_audio() const { return feed != nullptr; }

    // Marks the feed ended so that clock_us and sound_played_out can tell the sound is complete.
    // The notify happens under the feed's lock so a waiter on progress cannot miss it.
    void finish_audio() {
        audio_done = true;
        if (feed) {
            feed->ended.store(true, std::memory_order_release);
            std::lock_guard<std::mutex> lk(feed->lock);
            feed->progress.notify_all();
        }
    }

    // Copies the worker's blocked state to the feed. Waiters are notified only when it becomes
    // blocked.
    void set_blocked(bool b) {
        if (feed) {
            feed->blocked.store(b, std::memory_order_release);
            if (b) {
                std::lock_guard<std::mutex> lk(feed->lock);
                feed->progress.notify_all();
            }
        }
    }

    // Returns to the start after a seek. It rewinds the IO, seeks the container to its start time,
    // flushes both decoders and the resampler's buffered samples, and drops all queued packets and
    // pending state. The caller sets feed and audio_done.
    void restart() {
        avio_seek(m.input->fmt->pb, 0, SEEK_SET);
        const int64_t to = m.input->fmt->start_time != AV_NOPTS_VALUE ? m.input->fmt->start_time : 0;
        avformat_seek_file(m.input->fmt, -1, INT64_MIN, to, to, 0);
        avcodec_flush_buffers(m.video.ctx);
        if (m.audio.ctx) avcodec_flush_buffers(m.audio.ctx);
        if (swr) {
            swr_close(swr);
            swr_init(swr);
        }
        vq.clear();
        aq.clear();
        vframe_ready = video_flushed = audio_flushed = demux_eof = false;
        bad_packets = 0;
        pcm.clear();
        pcm_at = 0;
        audio_started = false;
        next_pts_us = 0;
    }

    // Returns microseconds since the container start, or -1 when the frame has no time. For
    // example, time base 1/90000, ts 180000 and start 0 give 2,000,000. A frame before the start
    // gives a negative value.
    int64_t pts_us(const AVFrame* f, int stream) const {
        const int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) return -1;
        return av_rescale_q(ts, m.input->fmt->streams[stream]->time_base, AVRational{1, 1000000}) -
               m.start_us;
    }

    // Converts vframe into a buffer of the pool and queues it. Caller does not hold the lock.
    void queue_picture() {
        PixelBuffer px;
        {
            std::lock_guard<std::mutex> lk(m.lock);
            // The pool is touched only under the lock, because update_movie and seek_movie_start
            // also push buffers into it.
            if (!m.pool.empty()) {
                px = std::move(m.pool.back());
                m.pool.pop_back();
            }
        }
        const size_t n = static_cast<size_t>(m.width) * m.height;
        // A pooled buffer already has the right size, so only a new, empty buffer is allocated
        // here.
        if (px.size() != n) px.resize(n);
        // Reuses the cached context while the source size and format stay the same. The output is
        // always BGRA at the opened size, so a size change mid-stream is scaled back to it.
        sws = sws_getCachedContext(sws, vframe->width, vframe->height,
                                   static_cast<AVPixelFormat>(vframe->format), m.width, m.height,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        int64_t pts = pts_us(vframe, m.video.stream);
        // Any negative time, whether missing or before the start, is replaced by the predicted
        // one. At 25 fps, a picture at 40000 makes the next prediction 80000.
        if (pts < 0) pts = next_pts_us;
        next_pts_us = pts + m.frame_us;
        bool ok = false;
        if (sws) {
            // Packed BGRA is a single plane, width * 4 bytes per row.
            uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(px.data()), nullptr, nullptr, nullptr};
            int stride[4] = {m.width * 4, 0, 0, 0};
            ok = sws_scale(sws, vframe->data, vframe->linesize, 0, vframe->height, dst, stride) > 0;
        }
        // The frame is released and vframe_ready cleared even when conversion failed, so the
        // worker always moves on to the next frame.
        av_frame_unref(vframe);
        vframe_ready = false;
        std::lock_guard<std::mutex> lk(m.lock);
        // A failed conversion, or a picture from a run a seek has replaced, returns its buffer to
        // the pool instead of being shown.
        if (!ok || seek_serial != m.seek_serial) {   // a seek came meanwhile: not this run's
            m.pool.push_back(std::move(px));
            return;
        }
        m.pictures.push_back(Picture{pts, std::move(px)});
        // Wakes open_movie's first-picture wait and headless update_movie.
        m.ready.notify_all();
    }

    // Sends the next packet of a queue (or the end) to a decoder.
    bool feed_decoder(AVCodecContext* ctx, PacketQueue& q, bool* flushed) {
        if (!q.q.empty()) {
            AVPacket* p = q.q.front();
            // On EAGAIN the packet stays at the front, to be sent again once a frame has been
            // received. Any other result consumes it.
            const int rc = avcodec_send_packet(ctx, p);
            if (rc == AVERROR(EAGAIN)) return false;
            q.q.pop_front();
            av_packet_free(&p);
            // AVERROR_EOF is not counted. Other refusals add to the run of bad packets that run()
            // checks.
            if (rc < 0 && rc != AVERROR_EOF) ++bad_packets;
            return true;
        }
        // Only after every queued packet is sent and demuxing has ended does the decoder get its
        // end-of-stream packet.
        if (demux_eof && !*flushed) {
            avcodec_send_packet(ctx, nullptr);
            *flushed = true;
            return true;
        }
        // false means nothing could be sent. step_video and step_audio then ask run() for more
        // packets.
        return false;
    }

    // One step of the pictures; true when something was done.
    bool step_video(bool* wants_packet, bool* waits_for_room) {
        if (m.video_done) return false;
        if (vframe_ready) {
            bool room;
            {
                std::lock_guard<std::mutex> lk(m.lock);
                // Room is checked under the lock and then released, because queue_picture takes
                // the lock itself.
                room = static_cast<int>(m.pictures.size()) < kPictureQueue;
            }
            if (!room) {
                *waits_for_room = true;
                return false;
            }
            queue_picture();
            return true;
        }
        // Receiving comes before sending, so the decoder's output is drained before it gets more
        // input.
        const int rc = avcodec_receive_frame(m.video.ctx, vframe);
        if (rc == 0) {
            // A picture resets the count, so only failures in a row reach kBadPacketLimit.
            bad_packets = 0;
            vframe_ready = true;
            return true;
        }
        if (rc == AVERROR(EAGAIN)) {
            if (feed_decoder(m.video.ctx, vq, &video_flushed)) return true;
            *wants_packet = !demux_eof;
            // The queue is empty, the demuxer is done and the end was already sent, so no picture
            // can follow.
            if (demux_eof && video_flushed) end_video("");
            return false;
        }
        // AVERROR_EOF is the normal end. Any other code also ends the pictures, but keeps the
        // reason as a warning.
        end_video(rc == AVERROR_EOF ? "" : "the picture decoder failed (" + av_error_text(rc) + ")");
        return true;
    }

    void end_video(const std::string& why) {
        std::lock_guard<std::mutex> lk(m.lock);
        // A call from a run that a seek replaced is ignored, so the new run is never marked done
        // by the old one.
        if (seek_serial != m.seek_serial) return;
        m.video_done = true;
        if (!why.empty() && m.warning.empty()) m.warning = why;
        m.ready.notify_all();
    }

    // Writes what it can of the converted sound into the feed; true when it wrote something.
    bool drain_pcm(bool* waits_for_room) {
        // Nothing converted is waiting.
        if (pcm_at * 2 >= pcm.size()) return false;
        Feed& f = *feed;
        const int64_t written = f.written.load(std::memory_order_relaxed);
        // The ring's free frames. With a ring of 96000 frames, written 100000 and consumed 10000,
        // room is 96000 - 90000 = 6000.
        const int64_t room = f.frames - (written - f.consumed.load(std::memory_order_acquire));
        const int64_t left = static_cast<int64_t>(pcm.size() / 2 - pcm_at);
        const int64_t n = std::min(room, left);
        if (n <= 0) {
            *waits_for_room = true;
            return false;
        }
        for (int64_t i = 0; i < n; ++i) {
            // Wraps around the ring. With 96000 frames, frame 96005 lands at slot 5, i.e. values
            // 10 and 11.
            const int64_t at = ((written + i) % f.frames) * 2;
            f.ring[static_cast<size_t>(at)] = pcm[(pcm_at + static_cast<size_t>(i)) * 2];
            f.ring[static_cast<size_t>(at + 1)] = pcm[(pcm_at + static_cast<size_t>(i)) * 2 + 1];
        }
        pcm_at += static_cast<size_t>(n);
        // Stored with release after the samples are written, so a reader that loads written with
        // acquire sees them.
        f.written.store(written + n, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lk(f.lock);
            f.progress.notify_all();
        }
        // Once everything is written, pcm is emptied, so it never grows across frames.
        if (pcm_at * 2 >= pcm.size()) {
            pcm.clear();
            pcm_at = 0;
        }
        return true;
    }

    // Creates the resampler on first use, converting the decoder's layout, format and rate to
    // stereo S16 at kAudioRate. Returns false only when that setup fails.
    bool convert_audio() {
        if (!swr) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kAudioRate,
                                    &m.audio.ctx->ch_layout, m.audio.ctx->sample_fmt,
                                    m.audio.ctx->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                return false;
            }
        }
        // The first sound of a run starts at its own time: silence before it (at most 10 s).
        if (!audio_started) {
            audio_started = true;
            const int64_t at = pts_us(aframe, m.audio.stream);
            if (at > 0) {
                // The lead-in is capped at 10 s. A first sound at 1,500,000 µs gives 1.5 *
                // kAudioRate frames of silence, i.e. 3 * kAudioRate zero values.
                const int64_t frames = std::min<int64_t>(at, 10000000) * kAudioRate / 1000000;
                pcm.insert(pcm.end(), static_cast<size_t>(frames) * 2, 0);
            }
        }
        // An upper bound for this frame's output, including samples the resampler had buffered.
        // pcm is grown to it, then trimmed to what was actually converted.
        const int out_max = swr_get_out_samples(swr, aframe->nb_samples);
        if (out_max <= 0) return true;
        const size_t base = pcm.size();
        pcm.resize(base + static_cast<size_t>(out_max) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data() + base)};
        const int got = swr_convert(swr, out, out_max, const_cast<const uint8_t**>(aframe->extended_data),
                                    aframe->nb_samples);
        // A negative result (an error) counts as zero frames converted.
        pcm.resize(base + static_cast<size_t>(std::max(got, 0)) * 2);
        return true;
    }

    bool step_audio(bool* wants_packet, bool* waits_for_room) {
        if (audio_done) return false;
        // Pending sound is written before anything more is decoded, so pcm holds at most one
        // decoded frame plus the lead-in.
        if (pcm_at * 2 < pcm.size()) return drain_pcm(waits_for_room);
        const int rc = avcodec_receive_frame(m.audio.ctx, aframe);
        if (rc == 0) {
            // A conversion failure ends only the sound; the pictures play on.
            if (!convert_audio()) {
                set_warning("the sound cannot be converted");
                finish_audio();
            }
            av_frame_unref(aframe);
            return true;
        }
        if (rc == AVERROR(EAGAIN)) {
            if (feed_decoder(m.audio.ctx, aq, &audio_flushed)) return true;
            *wants_packet = !demux_eof;
            if (demux_eof && audio_flushed) finish_audio();
            return false;
        }
        // Any other decoder error ends the sound silently, with no warning.
        finish_audio();
        return true;
    }

    void set_warning(const std::string& why) {
        std::lock_guard<std::mutex> lk(m.lock);
        if (m.warning.empty()) m.warning = why;
    }

    // Reads one packet into its stream's queue; true when it read one (or found the end).
    bool demux() {
        // Back pressure: nothing is read once either queue is full, or after the end.
        if (demux_eof || vq.q.size() >= kPacketQueueLimit || aq.q.size() >= kPacketQueueLimit)
            return false;
        const int rc = av_read_frame(m.input->fmt, pkt);
        if (rc < 0) {
            // Any read failure ends demuxing. Both decoders are then flushed and play out what
            // they hold.
            demux_eof = true;
            // A damaged or cut file ends where it can no longer be read.
            if (rc != AVERROR_EOF && !avio_feof(m.input->fmt->pb))
                set_warning("the movie file cannot be read further (" + av_error_text(rc) + ")");
            return true;
        }
        if (pkt->stream_index == m.video.stream) {
            // The packet is cloned because pkt is reused for the next read. Packets of other
            // streams are dropped, and so are audio packets once the sound has ended.
            vq.q.push_back(av_packet_clone(pkt));
        } else if (pkt->stream_index == m.audio.stream && !audio_done) {
            aq.q.push_back(av_packet_clone(pkt));
        }
        av_packet_unref(pkt);
        return true;
    }

    void run() {
        {
            // Takes the first run's feed and serial under the lock, as set by open_movie before
            // the thread started.
            std::lock_guard<std::mutex> lk(m.lock);
            feed = m.feed;
            seek_serial = m.seek_serial;
        }
        audio_done = !has_audio();
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(m.lock);
                if (m.stop) break;
                // A seek ends the old run's sound, takes the new feed and clears video_done. It
                // then unlocks before restart, because rewinding reads the file.
                if (m.seek_serial != seek_serial) {
                    seek_serial = m.seek_serial;
                    set_blocked(false);
                    if (!audio_done) finish_audio();
                    feed = m.feed;
                    m.video_done = false;
                    lk.unlock();
                    restart();
                    audio_done = !has_audio();
                    continue;
                }
            }
            bool video_wants = false, audio_wants = false, video_room = false, audio_room = false;
            // Video is stepped on every pass. Audio is stepped only in runs that have a feed.
            bool progress = step_video(&video_wants, &video_room);
            if (has_audio()) progress |= step_audio(&audio_wants, &audio_room);
            // Too many bad packets end both the pictures and the sound of this run.
            if (bad_packets >= kBadPacketLimit) {
                end_video("the movie's pictures cannot be decoded");
                if (!audio_done) finish_audio();
            }
            // The demuxer is read only when a decoder ran out of packets, one packet per pass.
            if ((video_wants || audio_wants) && demux()) progress = true;
            if (progress) {
                set_blocked(false);
                continue;
            }
            // Nothing to do until the game thread takes a picture or the mixer plays on.
            std::unique_lock<std::mutex> lk(m.lock);
            // Once both streams are done, the worker is not blocked. It only waits for a seek or a
            // stop.
            const bool done = m.video_done && audio_done;
            m.blocked = !done;
            set_blocked(!done);
            // Wakes game-thread waits that end on blocked or video_done.
            m.ready.notify_all();
            // Checked again under the same lock before sleeping, so a seek or stop that arrived
            // while stepping is not slept through.
            if (m.stop || m.seek_serial != seek_serial) {
                m.blocked = false;
                continue;
            }
            // The mixer does not signal the worker: while sound waits for room, look again soon.
            if (audio_room)
                m.wake.wait_for(lk, std::chrono::milliseconds(4));
            else
                m.wake.wait(lk);
            // Cleared as soon as the worker wakes, so the game thread does not take a stale
            // blocked state as the reason to stop waiting.
            m.blocked = false;
        }
        // On stop, the feed is left neither blocked nor open-ended.
        set_blocked(false);
        if (!audio_done) finish_audio();
    }
};

// The thread's entry point. The Worker and its FFmpeg objects live and are freed on this thread.
void run_worker(Movie* m) {
    Worker w(*m);
    w.run();
}

// ---- The game thread's side ----------------------------------------------------------------

void stop_worker(Movie& m) {
    {
        std::lock_guard<std::mutex> lk(m.lock);
        // Set under the lock that run() checks before sleeping, so the wake-up cannot be missed.
        m.stop = true;
        m.wake.notify_all();
    }
    // After the join, only the game thread touches the Movie.
    if (m.worker.joinable()) m.worker.join();
}

// A new feed and its mixer sound for a run from the start (none without sound or an open
// output: the worker then leaves the sound alone); the old sound goes. The caller hands the
// feed to the worker.
std::shared_ptr<Feed> new_sound(Movie& m) {
    // Any previous sound is deleted and replaced, so the movie never has two feed sounds.
    if (m.sound >= 0) delete_sound(m.sound);
    m.sound = -1;
    m.sound_started = false;
    // Returns null without an audio decoder or an open output; that run then has audio_done from
    // the start.
    if (!m.audio.ctx || !audio_is_open()) return nullptr;
    auto feed = std::make_shared<Feed>(kFeedFrames);
    m.sound = detail::add_feed_sound(feed);
    if (m.sound < 0) return nullptr;
    // Applies the movie's current volume to the new sound.
    set_sound_attenuation(m.sound, 10000 - m.volume);
    return feed;
}

// Headless flips count as 1/60 s each. For example, 90 flips give 1,500,000 µs.
int64_t flips_us(int64_t flips) { return flips * 1000000 / 60; }

// The media time now, from the anchors (and the sound's clock in a real window).
int64_t clock_us(Movie& m) {
    // While paused, the clock stands at the anchor.
    if (!m.playing) return m.anchor_media_us;
    if (headless())
        return m.anchor_media_us + flips_us(detail::headless_flips()) - flips_us(m.anchor_flips);
    const int64_t now = steady_us();
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard<std::mutex> lk(m.lock);
        feed = m.feed;
    }
    // In a real window the sound, while it plays, drives the clock, and each reading re-anchors
    // the wall clock.
    if (feed && m.sound >= 0) {
        const int64_t at = feed->consumed_at_us.load(std::memory_order_acquire);
        const int64_t consumed = feed->consumed.load(std::memory_order_acquire);
        // A consumed_at_us of 0 means the mixer has not consumed anything yet. An ended feed that
        // is fully consumed is no longer sounding either. Both fall back to the wall-clock anchor.
        const bool sounding = at != 0 && !(feed->ended.load(std::memory_order_acquire) &&
                                           consumed >= feed->written.load(std::memory_order_acquire));
        if (sounding) {
            // The mixer's last buffer began at `consumed` and has played for (now - at).
            const int64_t t = consumed * 1000000 / kAudioRate + std::clamp<int64_t>(now - at, 0, 50000);
            m.anchor_media_us = t;
            m.anchor_wall_us = now;
            return t;
        }
    }
    return m.anchor_media_us + (now - m.anchor_wall_us);
}

// All three anchors are set together, so either backend continues from media_us.
void set_anchor(Movie& m, int64_t media_us) {
    m.anchor_media_us = media_us;
    m.anchor_wall_us = steady_us();
    m.anchor_flips = detail::headless_flips();
}

// A movie without a feed or sound counts as played out at once.
bool sound_played_out(Movie& m) {
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard<std::mutex> lk(m.lock);
        feed = m.feed;
    }
    // A movie without a sound has nothing to wait for.
    if (!feed || m.sound < 0) return true;
    // The mixer stops the sound once it has played the last frame the worker wrote.
    return feed->ended.load(std::memory_order_acquire) &&
           (feed->consumed.load(std::memory_order_acquire) >=
                feed->written.load(std::memory_order_acquire) ||
            !sound_playing(m.sound));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

const std::string& last_movie_error() { return g_error; }

namespace {

// Opens the input and both decoders of a movie. false with *error.
bool open_streams(Movie& m, std::string* error) {
    // On any failure the Movie is simply dropped by open_movie, and its Input and Decoders free
    // what was opened.
    if (!open_input(*m.input, error)) return false;
    AVFormatContext* fmt = m.input->fmt;
    // The library's best video stream. Without one the movie cannot open.
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        *error = "no picture stream";
        return false;
    }
    const AVCodecParameters* par = fmt->streams[video]->codecpar;
    // Sizes of zero, negative, or above kMaxSide on either side are refused before any decoder is
    // opened.
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide) {
        *error = "bad picture size " + std::to_string(par->width) + "x" + std::to_string(par->height);
        return false;
    }
    if (!open_decoder(fmt, video, &m.video, error)) return false;
    m.width = par->width;
    m.height = par->height;
    // The audio stream related to the chosen video stream.
    int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (audio >= 0) {
        std::string audio_error;
        if (!open_decoder(fmt, audio, &m.audio, &audio_error)) {
            // The pictures play without their sound.
            m.warning = audio_error + "; the movie plays without sound";
            // Leaves audio with no context and stream -1, so new_sound makes no feed and the movie
            // plays silent.
            m.audio = Decoder{};
            audio = -1;
        }
    }
    fill_info(*m.input, video, audio, &m.info);
    // For example, 29.97 fps gives 33366 µs. A rate of 0.5 or below keeps 33333.
    if (m.info.fps > 0.5) m.frame_us = static_cast<int64_t>(1000000 / m.info.fps);
    m.start_us = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    return true;
}

}  // namespace

// Opens the file span, the streams and the first run's sound, then starts the worker. It waits for
// the first picture and puts it into a new texture. Returns a handle, or -1 with last_movie_error
// set.
int open_movie(const std::string& sjis_name) {
    const int64_t t0 = steady_us();
    auto m = std::make_unique<Movie>();
    m->input = std::make_unique<Input>();
    // An empty name fails just like a file that cannot be found.
    if (sjis_name.empty() || !detail::open_file_span(sjis_name, &m->input->span)) {
        g_error = "missing file";
        return -1;
    }
    if (!open_streams(*m, &g_error)) return -1;
    // Set before the worker starts, so run() picks it up as the first run's feed.
    m->feed = new_sound(*m);
    Movie* mp = m.get();
    // The worker keeps a raw pointer. The Movie stays at its heap address when the unique_ptr
    // moves into g_movies.
    mp->worker = std::thread(run_worker, mp);
    // The first picture, so that the movie shows at once.
    {
        std::unique_lock<std::mutex> lk(mp->lock);
        // Ends on a picture, on the end of the pictures, or on a blocked worker.
        mp->ready.wait(lk, [&] { return !mp->pictures.empty() || mp->video_done || mp->blocked; });
        // Ended or blocked without any picture: the open fails.
        if (mp->pictures.empty()) {
            const std::string why = mp->warning;
            lk.unlock();
            stop_worker(*mp);
            if (mp->sound >= 0) delete_sound(mp->sound);
            g_error = "no picture could be decoded" + (why.empty() ? std::string() : " (" + why + ")");
            return -1;
        }
    }
    // The pixel image serves only to create the texture and is released straight away.
    int picture = make_pixel_image(mp->width, mp->height);
    mp->texture = picture >= 0 ? make_texture(picture) : -1;
    release_pixel_image(picture);
    if (mp->texture < 0) {
        stop_worker(*mp);
        if (mp->sound >= 0) delete_sound(mp->sound);
        g_error = "no memory for the picture";
        return -1;
    }
    {
        std::lock_guard<std::mutex> lk(mp->lock);
        Picture& p = mp->pictures.front();
        // The texture gets the first picture. Its previous pixels go into the pool as a spare
        // buffer.
        detail::swap_texture_pixels(mp->texture, &p.px, mp->width, mp->height);
        mp->shown_pts = mp->last_pts = p.pts_us;
        mp->pool.push_back(std::move(p.px));
        mp->pictures.pop_front();
        // A place in the queue was freed for the worker.
        mp->wake.notify_all();
    }
    mp->opened_at_us = t0;
    mp->stats.first_picture_us = steady_us() - t0;
    // The movie starts paused at time 0; play_movie sets it going.
    set_anchor(*mp, 0);
    g_error.clear();
    // Reuses the first slot a deleted movie left.
    for (size_t i = 0; i < g_movies.size(); ++i) {
        if (!g_movies[i]) {
            g_movies[i] = std::move(m);
            return static_cast<int>(i);
        }
    }
    g_movies.push_back(std::move(m));
    return static_cast<int>(g_movies.size()) - 1;
}

void delete_movie(int movie) {
    // Unknown or already deleted handles are ignored.
    Movie* m = get(movie);
    if (!m) return;
    // The worker is joined before anything it shares is released or the Movie destroyed.
    stop_worker(*m);
    if (m->sound >= 0) delete_sound(m->sound);
    release_texture(m->texture);
    g_movies[static_cast<size_t>(movie)].reset();
}

void delete_all_movies() {
    // delete_movie skips empty slots. Clearing afterwards lets new handles start again from 0.
    for (size_t i = 0; i < g_movies.size(); ++i) delete_movie(static_cast<int>(i));
    g_movies.clear();
}

int live_movies() {
    int n = 0;
    // Counts only slots that hold a movie.
    for (const auto& m : g_movies) n += m != nullptr;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Playing
// ---------------------------------------------------------------------------------------------

int play_movie(int movie) {
    Movie* m = get(movie);
    if (!m) return -1;
    // Playing or ended movies are left as they are; an ended movie needs seek_movie_start first.
    if (m->playing || m->ended) return 0;
    // Re-anchors at the paused time, so wall time or flips spent paused are not counted.
    set_anchor(*m, m->anchor_media_us);
    m->playing = true;
    if (m->sound >= 0) {
        if (!m->sound_started) play_sound(m->sound, false);
        else resume_sound(m->sound);
        m->sound_started = true;
    }
    return 0;
}

void pause_movie(int movie) {
    Movie* m = get(movie);
    if (!m || !m->playing) return;
    // Freezes the clock at the current media time.
    m->anchor_media_us = clock_us(*m);
    m->playing = false;
    if (m->sound >= 0) pause_sound(m->sound);
}

// Restarts the movie from the beginning. It makes a new sound and feed, returns queued pictures to
// the pool, and bumps the serial so the worker restarts.
void seek_movie_start(int movie) {
    Movie* m = get(movie);
    if (!m) return;
    // An ended movie is not resumed after the seek.
    const bool was_playing = m->playing && !m->ended;
    std::shared_ptr<Feed> feed = new_sound(*m);
    {
        std::lock_guard<std::mutex> lk(m->lock);
        // Pictures already queued belong to the old run. Their buffers return to the pool.
        for (Picture& p : m->pictures) m->pool.push_back(std::move(p.px));
        m->pictures.clear();
        m->video_done = false;
        m->blocked = false;
        m->feed = std::move(feed);
        m->seek_serial++;
        m->wake.notify_all();
    }
    m->ended = false;
    m->playing = false;
    // -1 means no picture of the new run has been shown yet.
    m->shown_pts = m->last_pts = -1;
    m->stats = MovieStats{};
    set_anchor(*m, 0);
    // play_movie anchors at 0 and starts the new sound from its beginning.
    if (was_playing) play_movie(movie);
}

bool movie_playing(int movie) {
    const Movie* m = get(movie);
    return m && m->playing && !m->ended;
}

bool movie_ended(int movie) {
    const Movie* m = get(movie);
    return m && m->ended;
}

void set_movie_volume(int movie, int volume) {
    Movie* m = get(movie);
    if (!m) return;
    // Out-of-range values are clamped. For example, 12000 becomes 10000, for attenuation 0.
    m->volume = std::clamp(volume, 0, 10000);
    if (m->sound >= 0) set_sound_attenuation(m->sound, 10000 - m->volume);
}

int movie_volume(int movie) {
    const Movie* m = get(movie);
    return m ? m->volume : -1;
}

// Advances the movie to its clock. It shows the newest due picture, ends the movie when pictures
// and sound are done, and returns the texture, or -1 for an unknown handle.
int update_movie(int movie) {
    Movie* m = get(movie);
    if (!m) return -1;
    const int64_t t0 = steady_us();
    const int64_t now = clock_us(*m);
    m->position_us = now;
    Picture take;
    bool have = false;
    bool video_done;
    {
        std::unique_lock<std::mutex> lk(m->lock);
        for (;;) {
            // Headless: the worker is waited for, so the same frame always shows the same picture.
            if (headless()) {
                // Waits until the worker is done or blocked, or has queued a picture later than
                // now (so every due picture is in), or has filled the queue.
                m->ready.wait(lk, [&] {
                    return m->video_done || m->blocked ||
                           (!m->pictures.empty() && m->pictures.back().pts_us > now) ||
                           static_cast<int>(m->pictures.size()) >= kPictureQueue;
                });
            }
            bool popped = false;
            // Every due picture is taken, but only the newest is shown. At now = 100000 with
            // 33333, 66666 and 133333 queued, 66666 is shown and 33333 counted skipped.
            while (!m->pictures.empty() && m->pictures.front().pts_us <= now) {
                if (have) {
                    m->pool.push_back(std::move(take.px));
                    ++m->stats.pictures_skipped;
                }
                take = std::move(m->pictures.front());
                m->pictures.pop_front();
                have = popped = true;
            }
            // Taking pictures freed room, so the worker is woken.
            if (popped) m->wake.notify_all();
            // The real backend makes one pass. Headless loops while pictures were taken and more
            // may still be due.
            if (!headless() || !popped || m->video_done) break;
            // Room was made: the worker may have pictures due now still to come.
            m->blocked = false;
        }
        // Done only when the worker has ended and every queued picture was taken.
        video_done = m->video_done && m->pictures.empty();
    }
    if (have) {
        // The texture gets the new pixels. take.px gets the texture's old buffer, which goes back
        // to the pool.
        detail::swap_texture_pixels(m->texture, &take.px, m->width, m->height);
        // The largest gap seen between a shown picture's time and the clock.
        m->stats.max_drift_us = std::max(m->stats.max_drift_us, std::abs(take.pts_us - now));
        m->shown_pts = m->last_pts = take.pts_us;
        ++m->stats.pictures_shown;
        std::lock_guard<std::mutex> lk(m->lock);
        m->pool.push_back(std::move(take.px));
    }
    // The end comes once the last picture's own time has passed and the sound is out. For example,
    // last_pts 4,960,000 at 40000 per picture ends at now >= 5,000,000.
    if (m->playing && video_done && now >= m->last_pts + m->frame_us && sound_played_out(*m)) {
        m->ended = true;
        m->playing = false;
        // The clock freezes at the end time.
        m->anchor_media_us = now;
        if (m->sound >= 0) stop_sound(m->sound);
    }
    {
        std::lock_guard<std::mutex> lk(m->lock);
        // Read under the lock, because a seek replaces the feed.
        if (m->feed) m->stats.sound_underruns = m->feed->underruns.load(std::memory_order_relaxed);
    }
    // The longest any single update_movie call took.
    m->stats.worst_update_us = std::max(m->stats.worst_update_us, steady_us() - t0);
    return m->texture;
}

int movie_texture(int movie) {
    const Movie* m = get(movie);
    return m ? m->texture : -1;
}

// The clock of the last update_movie, in ms.
int64_t movie_position_ms(int movie) {
    const Movie* m = get(movie);
    return m ? m->position_us / 1000 : -1;
}

std::string take_movie_warning(int movie) {
    Movie* m = get(movie);
    if (!m) return {};
    std::lock_guard<std::mutex> lk(m->lock);
    std::string w;
    // The swap empties the stored warning, so each warning is returned only once.
    w.swap(m->warning);
    return w;
}

bool movie_info(int movie, MovieInfo* info) {
    const Movie* m = get(movie);
    if (!m) return false;
    *info = m->info;
    return true;
}

bool movie_stats(int movie, MovieStats* stats) {
    const Movie* m = get(movie);
    if (!m) return false;
    *stats = m->stats;
    return true;
}

// Reads a file's facts without a worker, sound or texture. The whole file is the span, and only
// the video codec's decoder is looked up, not opened.
bool probe_movie_file(const std::string& utf8_path, MovieInfo* info, std::string* error) {
    Input in;
    in.span.fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Directories and other non-regular files are refused. The descriptor is closed by ~Input on
    // every path.
    if (in.span.fd < 0 || ::fstat(in.span.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot open the file";
        return false;
    }
    in.span.size = static_cast<uint64_t>(st.st_size);
    if (!open_input(in, error)) return false;
    const int video = av_find_best_stream(in.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        *error = "no picture stream";
        return false;
    }
    const int audio = av_find_best_stream(in.fmt, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    fill_info(in, video, audio, info);
    // The facts are filled before this check, so *info holds them even when no decoder exists.
    if (!avcodec_find_decoder(in.fmt->streams[video]->codecpar->codec_id)) {
        *error = "no decoder for the codec " + info->video_codec;
        return false;
    }
    return true;
}

}  // namespace kit
