// Writing movies with libavformat and libavcodec: pictures (B,G,R,A) and 16-bit sound encoded
// into the container that the file's extension names. See kit_movie.h.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit_movie.h"

namespace kit {

namespace {

// Returns the text after the last dot, with ASCII capitals lowered, or "" when there is no dot;
// for example "clips/Intro.OGV" gives "ogv", which decides the codecs and the container.
std::string lower_extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

// One output file being written. actx, as, swr and aframe stay null when the options ask for no
// sound. next_picture counts pictures in the video time base of 1/fps, and next_sample counts
// sound frames in 1/audio_rate, so each one is the pts of the next frame.
struct Writer {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* vctx = nullptr;
    AVCodecContext* actx = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* vframe = nullptr;
    AVFrame* aframe = nullptr;
    AVPacket* pkt = nullptr;
    MovieWriterOptions o;
    int64_t next_picture = 0;
    int64_t next_sample = 0;
    std::vector<int16_t> pending;      // sound not yet a whole codec frame
    bool header_written = false;
    bool failed = false;

    // Also runs when open_movie_writer gives up halfway, because its unique_ptr is dropped on
    // every early return, so whatever was made up to then is freed. The file is closed only when
    // the container writes through pb itself.
    ~Writer() {
        avcodec_free_context(&vctx);
        avcodec_free_context(&actx);
        sws_freeContext(sws);
        swr_free(&swr);
        av_frame_free(&vframe);
        av_frame_free(&aframe);
        av_packet_free(&pkt);
        if (fmt) {
            if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }

    // Sends a frame (or the end, nullptr) and writes the packets that come out.
    bool encode(AVCodecContext* ctx, AVStream* st, AVFrame* frame) {
        // A null frame starts draining. EAGAIN means the encoder wants more input and EOF means
        // draining is done; both end the loop as success. Packets are rescaled because the muxer
        // may choose a stream time base other than the encoder's when it writes the header.
        if (avcodec_send_frame(ctx, frame) < 0) return false;
        for (;;) {
            const int rc = avcodec_receive_packet(ctx, pkt);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(fmt, pkt) < 0) return false;
        }
    }

    // Cuts the pending interleaved samples into codec frames. For example, with stereo, frame_size
    // 1024 and 2500 pending frames (5000 values), it encodes two frames of 1024 and keeps 452
    // frames (904 values) for later. With flush set, the last 452 also go, as one short frame.
    // `at` counts int16 values, not frames.
    bool encode_sound_frames(bool flush) {
        const int ch = o.audio_channels;
        // An encoder that takes frames of any length reports a frame_size of 0; it is then fed
        // 1024 frames at a time, matching the size of aframe's buffer.
        const int size = actx->frame_size > 0 ? actx->frame_size : 1024;
        size_t at = 0;
        while (pending.size() - at >= static_cast<size_t>(size * ch) ||
               (flush && pending.size() > at)) {
            const int n = std::min<int>(size, static_cast<int>((pending.size() - at) / ch));
            // The encoder may still hold a reference to the previous buffer, so a fresh one may be
            // needed before it is overwritten.
            if (av_frame_make_writable(aframe) < 0) return false;
            aframe->nb_samples = n;
            // The input is a single plane of interleaved S16. swr turns it into the encoder's
            // sample format and layout at the same rate.
            const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pending.data() + at)};
            if (swr_convert(swr, aframe->data, n, in, n) < 0) return false;
            aframe->pts = next_sample;
            next_sample += n;
            if (!encode(actx, as, aframe)) return false;
            at += static_cast<size_t>(n) * ch;
        }
        // The consumed values are erased once, after the loop, instead of once per codec frame.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
};

// A writer handle is an index into this table. close_movie_writer empties its slot, and the next
// open reuses the first empty slot.
std::vector<std::unique_ptr<Writer>> g_writers;

// Null for a handle out of range or a writer already closed.
Writer* get(int h) {
    if (h < 0 || h >= static_cast<int>(g_writers.size())) return nullptr;
    return g_writers[static_cast<size_t>(h)].get();
}

// Only allocates the context; the caller sets its fields and then opens it with avcodec_open2.
// Containers that keep codec setup in their header need the encoder to emit it separately, hence
// the global-header flag.
AVCodecContext* open_encoder(const char* name, Writer& w, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        *error = std::string("the system's FFmpeg has no ") + name + " encoder";
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (ctx && (w.fmt->oformat->flags & AVFMT_GLOBALHEADER)) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return ctx;
}

}  // namespace

int open_movie_writer(const std::string& utf8_path, const MovieWriterOptions& options,
                      std::string* error) {
    // This silences FFmpeg's logging for the whole process, not just for this writer.
    av_log_set_level(AV_LOG_QUIET);
    auto w = std::make_unique<Writer>();
    w->o = options;
    // Both sides must be even because YUV 4:2:0 halves the chroma in each direction. The channel
    // count is checked only when sound is asked for.
    if (options.width <= 0 || options.height <= 0 || options.width % 2 || options.height % 2 ||
        options.fps <= 0 || options.fps > 240 || options.audio_rate < 0 ||
        (options.audio_rate > 0 && options.audio_channels != 1 && options.audio_channels != 2)) {
        *error = "bad movie shape";
        return -1;
    }
    const std::string ext = lower_extension(utf8_path);
    const char* vname = "libtheora";
    const char* aname = "libvorbis";
    const char* container = "ogg";
    // .ogv and .ogg keep the Theora and Vorbis defaults. WebM changes only the video codec and
    // keeps Vorbis.
    if (ext == "mpg" || ext == "mpeg") {
        vname = "mpeg1video";
        aname = "mp2";
        container = "mpeg";
    } else if (ext == "webm") {
        vname = "libvpx";
        container = "webm";
    } else if (ext != "ogv" && ext != "ogg") {
        *error = "unknown movie extension ." + ext + " (ogv, mpg or webm)";
        return -1;
    }
    if (avformat_alloc_output_context2(&w->fmt, nullptr, container, utf8_path.c_str()) < 0 || !w->fmt) {
        *error = std::string("no ") + container + " container in the system's FFmpeg";
        return -1;
    }
    const int q = std::clamp(options.quality, 0, 10);
    // Pictures.
    w->vctx = open_encoder(vname, *w, error);
    if (!w->vctx) return -1;
    w->vctx->width = options.width;
    w->vctx->height = options.height;
    // With a time base of 1/fps, each picture's pts is simply its index.
    w->vctx->time_base = AVRational{1, options.fps};
    w->vctx->framerate = AVRational{options.fps, 1};
    w->vctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // This asks for a key picture every two seconds.
    w->vctx->gop_size = options.fps * 2;
    if (std::string(vname) == "libtheora") {
        w->vctx->flags |= AV_CODEC_FLAG_QSCALE;
        // Theora runs at a constant quality, with the clamped 0-10 scale used directly as the
        // quantiser.
        w->vctx->global_quality = q * FF_QP2LAMBDA;
    } else {
        // The bit rate grows with pixels per second. For example, 640x480 at 30 fps and quality 6
        // gives 640*480*30*8/40 = 1,843,200 bit/s. The int64 cast keeps large sizes from
        // overflowing int.
        w->vctx->bit_rate = static_cast<int64_t>(options.width) * options.height * options.fps * (q + 2) / 40;
        // With no B-frames, MPEG-1 pictures come out in the order they were sent.
        if (std::string(vname) == "mpeg1video") w->vctx->max_b_frames = 0;
    }
    if (avcodec_open2(w->vctx, w->vctx->codec, nullptr) < 0) {
        *error = std::string("cannot start the ") + vname + " encoder";
        return -1;
    }
    w->vs = avformat_new_stream(w->fmt, nullptr);
    if (!w->vs || avcodec_parameters_from_context(w->vs->codecpar, w->vctx) < 0) {
        *error = "out of memory";
        return -1;
    }
    w->vs->time_base = w->vctx->time_base;
    // Sound.
    if (options.audio_rate > 0) {
        w->actx = open_encoder(aname, *w, error);
        if (!w->actx) return -1;
        const AVCodec* codec = w->actx->codec;
        w->actx->sample_rate = options.audio_rate;
        av_channel_layout_default(&w->actx->ch_layout, options.audio_channels);
        // Uses the first sample format the encoder lists, or S16 when it lists none; swr converts
        // to it.
        w->actx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        w->actx->time_base = AVRational{1, options.audio_rate};
        if (std::string(aname) == "libvorbis") {
            w->actx->flags |= AV_CODEC_FLAG_QSCALE;
            // A quality of 6 gives a Vorbis quality of 4, and every quality of 3 or less gives 1.
            w->actx->global_quality = std::max(1, q - 2) * FF_QP2LAMBDA;
        } else {
            w->actx->bit_rate = 192000;
        }
        if (avcodec_open2(w->actx, codec, nullptr) < 0) {
            *error = std::string("cannot start the ") + aname + " encoder";
            return -1;
        }
        w->as = avformat_new_stream(w->fmt, nullptr);
        if (!w->as || avcodec_parameters_from_context(w->as->codecpar, w->actx) < 0) {
            *error = "out of memory";
            return -1;
        }
        w->as->time_base = w->actx->time_base;
        AVChannelLayout in_layout;
        av_channel_layout_default(&in_layout, options.audio_channels);
        // Maps the caller's interleaved S16, with the default layout for 1 or 2 channels, onto the
        // encoder's format and layout, without resampling.
        if (swr_alloc_set_opts2(&w->swr, &w->actx->ch_layout, w->actx->sample_fmt, options.audio_rate,
                                &in_layout, AV_SAMPLE_FMT_S16, options.audio_rate, 0, nullptr) < 0 ||
            swr_init(w->swr) < 0) {
            *error = "cannot convert the sound for the encoder";
            return -1;
        }
        w->aframe = av_frame_alloc();
        w->aframe->format = w->actx->sample_fmt;
        av_channel_layout_copy(&w->aframe->ch_layout, &w->actx->ch_layout);
        w->aframe->sample_rate = options.audio_rate;
        // The buffer holds exactly one codec frame, which is the most encode_sound_frames ever
        // puts in it.
        w->aframe->nb_samples = w->actx->frame_size > 0 ? w->actx->frame_size : 1024;
        if (av_frame_get_buffer(w->aframe, 0) < 0) {
            *error = "out of memory";
            return -1;
        }
    }
    w->vframe = av_frame_alloc();
    w->pkt = av_packet_alloc();
    w->vframe->format = AV_PIX_FMT_YUV420P;
    w->vframe->width = options.width;
    w->vframe->height = options.height;
    if (!w->pkt || av_frame_get_buffer(w->vframe, 0) < 0) {
        *error = "out of memory";
        return -1;
    }
    // Converts the caller's B,G,R,A to 4:2:0 at the same size.
    w->sws = sws_getContext(options.width, options.height, AV_PIX_FMT_BGRA, options.width,
                            options.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!w->sws) {
        *error = "cannot convert the pictures for the encoder";
        return -1;
    }
    // The file is created only after every codec and converter has started.
    if (avio_open(&w->fmt->pb, utf8_path.c_str(), AVIO_FLAG_WRITE) < 0) {
        *error = "cannot write " + utf8_path;
        return -1;
    }
    if (avformat_write_header(w->fmt, nullptr) < 0) {
        *error = "cannot write the container's header";
        return -1;
    }
    w->header_written = true;
    for (size_t i = 0; i < g_writers.size(); ++i) {
        if (!g_writers[i]) {
            g_writers[i] = std::move(w);
            return static_cast<int>(i);
        }
    }
    g_writers.push_back(std::move(w));
    return static_cast<int>(g_writers.size()) - 1;
}

// Once a write fails, the writer stays failed: every later write returns false, and
// close_movie_writer reports an error without finishing the file.
bool write_movie_picture(int writer, const uint8_t* bgra, int stride) {
    Writer* w = get(writer);
    if (!w || w->failed || !bgra) return false;
    if (av_frame_make_writable(w->vframe) < 0) return w->failed = true, false;
    const uint8_t* src[4] = {bgra, nullptr, nullptr, nullptr};
    const int src_stride[4] = {stride, 0, 0, 0};
    // Reads o.height rows of `stride` bytes from bgra.
    sws_scale(w->sws, src, src_stride, 0, w->o.height, w->vframe->data, w->vframe->linesize);
    w->vframe->pts = w->next_picture++;
    if (!w->encode(w->vctx, w->vs, w->vframe)) w->failed = true;
    return !w->failed;
}

bool write_movie_sound(int writer, const int16_t* pcm, int frames) {
    Writer* w = get(writer);
    if (!w || w->failed || !w->actx || !pcm || frames < 0) return false;
    // Appends frames x channels values; zero frames adds nothing but may still encode nothing.
    w->pending.insert(w->pending.end(), pcm, pcm + static_cast<size_t>(frames) * w->o.audio_channels);
    if (!w->encode_sound_frames(false)) w->failed = true;
    return !w->failed;
}

// Flushes in this order: the leftover sound as a short frame, then the sound encoder, then the
// video encoder, then the trailer. The slot is released even on failure, so the handle is dead
// afterwards.
bool close_movie_writer(int writer, std::string* error) {
    Writer* w = get(writer);
    if (!w) {
        *error = "bad movie writer";
        return false;
    }
    bool ok = !w->failed;
    if (ok && w->actx) ok = w->encode_sound_frames(true) && w->encode(w->actx, w->as, nullptr);
    if (ok) ok = w->encode(w->vctx, w->vs, nullptr);
    if (ok) ok = av_write_trailer(w->fmt) == 0;
    if (!ok) *error = "the movie could not be encoded or written";
    g_writers[static_cast<size_t>(writer)].reset();
    return ok;
}

}  // namespace kit
