/*
 * Plays the numbered music pieces by decoding WADY-coded data from the music archive into a
 * four-block looping buffer sound of the audio kit, then rewriting blocks as play moves past them.
 * start_music_stream finds the "M%02d" entry, reads its header and fills the whole buffer once;
 * feed_music_stream, run once per frame, advances any fade and refills the blocks already played.
 * All state sits in g_stream, and every level change goes through stream_attenuation, which
 * combines the master and music volumes, audibility and the fade counter. A short piece is decoded
 * whole once and plays without looping, so it is never refilled.
 */
#include "sound/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/kit.h"
#include "platform/kit_audio.h"
#include "resources/file.h"
#include "script/script_vars.h"

namespace vela {

StreamState g_stream;

namespace {

// Each block is frames_per_block frames, which is the header's rate, so the buffer holds four
// seconds.
constexpr int kBlocks = 4;           // seconds in the looping buffer
// After a start, feed_music_stream refills nothing until feed_delay passes this count.
constexpr int kFeedDelayFrames = 7;  // frames after a start before the first refill
// A fade counter at or above this value gives full attenuation; one past it stops the piece.
constexpr int kFadeEnd = 1000;
// A piece that stops or is replaced fades out over a few milliseconds instead of a hard cut.
constexpr int kStopFadeMs = 10;
// A change of level by the frame (the fade, a volume) glides over one frame in the mixer.
constexpr int kFrameGlideMs = 16;

// Passed to the looping decoder as its play-once flag.
bool plays_once() { return g_vars.S[17] != 0; }

// Codes from the music archive, read chunk by chunk into g_stream.codes.
const uint8_t* read_codes(uint32_t position, size_t n) {
    StreamState& s = g_stream;
    // A request larger than the chunk buffer yields nullptr without marking a failure.
    if (s.codes.size() < n) return nullptr;
    if (!kit::file_reader_read(g_file.music.reader, s.codes_offset + position, s.codes.data(), n)) {
        // Once set, decode_ahead stops reading and produces only silence until the next start.
        s.read_failed = true;
        return nullptr;
    }
    return s.codes.data();
}

// Decodes the next `frames` frames of the piece into g_stream.pcm (silence where it cannot).
void decode_ahead(int frames) {
    StreamState& s = g_stream;
    const size_t ch = s.header.channels;
    const size_t got = s.read_failed ? 0
                                     : wady_decode_looping(s.table, s.header, s.range, read_codes,
                                                           &s.cursor, plays_once(), s.pcm.data(),
                                                           static_cast<size_t>(frames));
    // Zeroes the part the decoder did not fill: for example, stereo, 48000 frames asked and 30000
    // got leaves samples 60000 to 95999 at 0.
    std::fill(s.pcm.begin() + static_cast<std::ptrdiff_t>(got * ch),
              s.pcm.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(frames) * ch),
              int16_t{0});
}

void apply_volume(int ms) {
    StreamState& s = g_stream;
    s.attenuation = stream_attenuation(s.master_volume, s.music_volume, s.audible, s.fade_counter);
    if (s.sound >= 0) kit::set_sound_attenuation(s.sound, s.attenuation, ms);
}

}  // namespace

void reset_stream_state() {
    if (g_stream.sound >= 0) kit::delete_sound(g_stream.sound);
    // The kit sound is deleted first because the fresh state forgets its handle.
    g_stream = StreamState{};
}

bool start_stream_player() {
    g_stream.started = kit::audio_is_open() || kit::audio_open();
    return g_stream.started;
}

int stream_attenuation(int master_volume, int music_volume, bool audible, int fade_counter) {
    // 9999 is the silent attenuation; with both volumes 255, a = 5420 - 65025/12 = 2, and with
    // master 128 it is 5420 - 2720 = 2700.
    if (master_volume <= 0 || music_volume <= 0 || !audible) return 9999;
    const int a = 5420 - std::min(master_volume, 255) * std::min(music_volume, 255) / 12;
    if (fade_counter <= 0) return a;
    if (fade_counter >= kFadeEnd) return 9999;
    // Linear in amplitude: the level falls to silence as the counter reaches its end.
    const double left = 1.0 - fade_counter / static_cast<double>(kFadeEnd);
    // At counter 500, left is 0.5 and c = 602, so the attenuation becomes a + 602.
    const int c = static_cast<int>(std::lround(-2000.0 * std::log10(left)));
    return std::min(9999, a + c);
}

bool start_music_stream(int track) {
    StreamState& s = g_stream;
    // Any piece already playing fades out before the new one, even when the new one fails to
    // start.
    stop_music_stream();
    if (!s.started || track <= 0) return false;
    char name[16];
    std::snprintf(name, sizeof name, "M%02d", track);
    EntryRef ref;
    if (!find_entry(ArchiveKind::Music, name, &ref) || g_file.music.reader < 0) return false;
    const uint64_t offset = g_file.music.data_offset[static_cast<size_t>(ref.entry)];
    const uint64_t size = g_file.music.data_size[static_cast<size_t>(ref.entry)];
    uint8_t head[kWadyHeaderSize];
    if (size < kWadyHeaderSize || !kit::file_reader_read(g_file.music.reader, offset, head, sizeof head) ||
        !read_wady_header(head, sizeof head, &s.header, nullptr))
        return false;
    s.range = wady_range(s.header, size - kWadyHeaderSize);
    if (s.range.codes == 0) return false;
    s.codes_offset = offset + kWadyHeaderSize;
    s.table = make_wady_table(s.header.scale);
    s.cursor = WadyCursor{};
    s.read_failed = false;
    s.frames_per_block = static_cast<int>(s.header.rate);
    // Four seconds' worth of samples across all channels, compared with the header's data length.
    const uint64_t four_seconds = uint64_t{kBlocks} * s.header.rate * s.header.channels;
    s.short_piece = s.header.data_length < four_seconds;
    s.codes.assign(kWadyReadChunk, 0);
    // Sized for the whole buffer here and cut to one block at the later resize; assign zeroes it,
    // so a short piece's unused tail is silence.
    s.pcm.assign(static_cast<size_t>(kBlocks) * s.header.rate * s.header.channels, 0);

    s.sound = kit::create_buffer_sound(s.header.channels, static_cast<int>(s.header.rate),
                                       kBlocks * s.frames_per_block);
    if (s.sound < 0) return false;
    // The first four seconds: the whole of a short piece once (then silence), otherwise the
    // piece as it plays, through its loop if the loop ends early.
    if (s.short_piece) {
        int16_t predictor[2] = {0, 0};
        size_t done = 0;
        const size_t frames = s.range.codes / s.header.channels;
        while (done < frames && !s.read_failed) {
            // Keeps n times channels within the code chunk so read_codes never rejects the
            // request.
            const size_t n = std::min(frames - done, kWadyReadChunk / s.header.channels);
            const uint8_t* codes = read_codes(static_cast<uint32_t>(done * s.header.channels),
                                              n * s.header.channels);
            if (codes == nullptr) break;
            wady_decode(s.table, codes, n, s.header.channels, predictor,
                        s.pcm.data() + done * s.header.channels);
            done += n;
        }
    } else {
        decode_ahead(kBlocks * s.frames_per_block);
    }
    kit::write_buffer_sound(s.sound, 0, s.pcm.data(), kBlocks * s.frames_per_block);
    s.pcm.resize(static_cast<size_t>(s.frames_per_block) * s.header.channels);
    apply_volume(0);
    // Only a long piece loops; a short one plays once and ends.
    kit::play_sound(s.sound, !s.short_piece);
    // Play starts in block 0, so the first refill waits until the position leaves it.
    s.next_block = 0;
    s.feed_delay = 0;
    s.fade_counter = 0;
    s.fade_step = 0;
    s.loaded = true;
    s.track = track;
    s.state = StreamPlayState::Playing;
    return true;
}

void stop_music_stream() {
    StreamState& s = g_stream;
    // The brief fade avoids a hard cut when a piece stops or is replaced.
    if (s.sound >= 0) kit::fade_out_and_delete_sound(s.sound, kStopFadeMs);
    s.sound = -1;
    s.loaded = false;
    s.track = 0;
    s.fade_counter = 0;
    s.fade_step = 0;
    s.state = StreamPlayState::Stopped;
}

void pause_music_stream() {
    StreamState& s = g_stream;
    if (!s.loaded || s.state != StreamPlayState::Playing) return;
    kit::pause_sound(s.sound);
    s.state = StreamPlayState::Paused;
}

void resume_music_stream() {
    StreamState& s = g_stream;
    if (!s.loaded || s.state != StreamPlayState::Paused) return;
    kit::resume_sound(s.sound);
    s.state = StreamPlayState::Playing;
}

void fade_music_stream(int step) {
    StreamState& s = g_stream;
    if (!s.loaded) return;
    // The counter starts at step so the fade is heard at once: with step 10, it reaches 1010 on
    // the hundredth frame and the piece stops.
    step = std::clamp(step, 1, kFadeEnd);
    s.fade_counter = step;
    s.fade_step = step;
    apply_volume(kFrameGlideMs);
}

void set_stream_levels(int master_volume, int music_volume, bool audible, int ms) {
    StreamState& s = g_stream;
    s.master_volume = master_volume;
    s.music_volume = music_volume;
    s.audible = audible;
    apply_volume(ms);
}

int music_stream_state() { return static_cast<int>(g_stream.state); }

bool stream_playing() {
    const StreamState& s = g_stream;
    // A short piece ends by itself, so only the kit knows whether it still sounds.
    return s.loaded && s.state == StreamPlayState::Playing &&
           (!s.short_piece || kit::sound_playing(s.sound));
}

void feed_music_stream() {
    StreamState& s = g_stream;
    if (!s.started || !s.loaded || s.sound < 0) return;
    // The fade advances even while paused or for a short piece.
    if (s.fade_counter != 0) {
        s.fade_counter += s.fade_step;
        if (s.fade_counter > kFadeEnd) {
            stop_music_stream();
            return;
        }
        apply_volume(kFrameGlideMs);
    }
    if (s.short_piece || s.state != StreamPlayState::Playing) return;
    if (++s.feed_delay <= kFeedDelayFrames) return;
    // Refill every block that the play position has left behind.
    const int q = std::clamp(kit::buffer_sound_position(s.sound) / s.frames_per_block, 0, kBlocks - 1);
    while (q != s.next_block) {
        decode_ahead(s.frames_per_block);
        kit::write_buffer_sound(s.sound, s.next_block * s.frames_per_block, s.pcm.data(),
                                s.frames_per_block);
        s.next_block = (s.next_block + 1) % kBlocks;
    }
}

}  // namespace vela
