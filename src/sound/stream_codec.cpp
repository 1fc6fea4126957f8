/*
 * Reads, writes, decodes and encodes the engine's streamed-music format. The header is parsed into
 * WadyHeader. wady_range turns the header and the entry's size into the playable and looped byte
 * spans. make_wady_table turns the scale into keep/add tables, which wady_decode applies one code
 * byte at a time. wady_decode_looping drives wady_decode through a WadyCursor, wrapping at the
 * loop end and pulling codes from a source callback. The encoder builds a Quantizer over the same
 * step table, picks each code with a one-sample lookahead, and, when no scale is given, searches
 * scales by the signal-to-noise ratio of trial encodes on short windows.
 */
#include "sound/stream_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/kit_bytes.h"

namespace vela {
namespace {

using kit::le16;
using kit::le32;
using kit::put_le16;
using kit::put_le32;

// The error pointer is optional; callers pass null when they only need the bool.
void set_error(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

// Mirrors the 64 rising steps: index i holds the step and 64 + i its negation, so index 64 holds
// -0, the same 0 as index 0, which the Quantizer relies on when it skips code 64.
std::array<int16_t, 128> build_steps() {
    static const int16_t rising[64] = {
        0,   2,   4,   6,   8,   10,  12,  15,  18,  21,  24,  28,  32,  36,  40,  44,
        49,  54,  59,  64,  70,  76,  82,  88,  95,  102, 109, 116, 124, 132, 140, 148,
        160, 170, 180, 190, 200, 210, 220, 230, 240, 255, 270, 285, 300, 320, 340, 360,
        380, 400, 425, 450, 475, 500, 525, 550, 580, 610, 650, 700, 750, 800, 900, 1000};
    std::array<int16_t, 128> t{};
    for (int i = 0; i < 64; i++) {
        t[static_cast<size_t>(i)] = rising[i];
        t[static_cast<size_t>(64 + i)] = static_cast<int16_t>(-rising[i]);
    }
    return t;
}

}  // namespace

// Built once on first call and shared by make_wady_table and the Quantizer.
const std::array<int16_t, 128>& wady_step_table() {
    static const std::array<int16_t, 128> table = build_steps();
    return table;
}

bool read_wady_header(const uint8_t* data, size_t size, WadyHeader* h, std::string* error) {
    if (size < kWadyHeaderSize) {
        set_error(error, "too short for a streamed-music header (" + std::to_string(size) +
                             " bytes, 48 needed)");
        return false;
    }
    if (std::memcmp(data, "WADY", 4) != 0) {
        set_error(error, "not a streamed-music file (it does not start with \"WADY\")");
        return false;
    }
    h->scale = data[5];
    h->channels = le16(data + 6);
    h->rate = le32(data + 8);
    h->data_length = le32(data + 12);
    h->loop_end = le32(data + 20);
    h->loop_start = le32(data + 24);
    // The loop predictors are stored unsigned and reinterpreted as signed, the inverse of the
    // casts in write_wady_header.
    h->loop_left = static_cast<int16_t>(le16(data + 28));
    h->loop_right = static_cast<int16_t>(le16(data + 30));
    // The checks come after parsing, so on false *h is already partly filled and must not be used.
    if (h->channels != 1 && h->channels != 2) {
        set_error(error, std::to_string(h->channels) + " channels (1 or 2 are possible)");
        return false;
    }
    if (h->rate < kWadyMinRate || h->rate > kWadyMaxRate) {
        set_error(error, "a rate of " + std::to_string(h->rate) + " samples a second (" +
                             std::to_string(kWadyMinRate) + " to " + std::to_string(kWadyMaxRate) +
                             " are possible)");
        return false;
    }
    return true;
}

void write_wady_header(const WadyHeader& h, uint8_t out[kWadyHeaderSize]) {
    // Zeroing first makes the unwritten bytes 4 and 16-19 come out 0.
    std::memset(out, 0, kWadyHeaderSize);
    std::memcpy(out, "WADY", 4);
    out[5] = h.scale;
    put_le16(out + 6, h.channels);
    put_le32(out + 8, h.rate);
    put_le32(out + 12, h.data_length);
    put_le32(out + 20, h.loop_end);
    put_le32(out + 24, h.loop_start);
    put_le16(out + 28, static_cast<uint16_t>(h.loop_left));
    put_le16(out + 30, static_cast<uint16_t>(h.loop_right));
    // The output format: PCM, channels, rate, bytes a second, block alignment, 16 bits.
    put_le16(out + 32, 1);
    put_le16(out + 34, h.channels);
    put_le32(out + 36, h.rate);
    // Bytes a second: 44100 Hz stereo gives 44100 x 2 x 2 = 176400, with a block alignment of 4.
    put_le32(out + 40, h.rate * 2u * h.channels);
    put_le16(out + 44, 2u * h.channels);
    put_le16(out + 46, 16);
}

WadyRange wady_range(const WadyHeader& h, uint64_t bytes_after_header) {
    WadyRange r;
    const uint32_t ch = h.channels == 2 ? 2 : 1;
    // Everything is cut to whole frames so a stereo position never lands on a right-channel byte;
    // stereo data_length 1001 with 2000 bytes present gives 1001, then 1000.
    uint64_t codes = std::min<uint64_t>(h.data_length, bytes_after_header);
    codes -= codes % ch;
    r.codes = static_cast<uint32_t>(codes);
    if (r.codes == 0) return r;
    // A loop_end of 5000 with 1000 codes present gives an end of 1000, the same as a loop_end of
    // 0.
    uint32_t end = h.loop_end == 0 || h.loop_end > r.codes ? r.codes : h.loop_end;
    end -= end % ch;
    // A stereo loop_end of 1 rounds down to 0, an empty loop, so it falls back to the whole codes.
    if (end == 0) end = r.codes;
    uint32_t start = h.loop_start - h.loop_start % ch;
    // A start at or after the end would leave nothing to loop, so the loop restarts from 0.
    if (start >= end) start = 0;
    r.loop_start = start;
    r.loop_end = end;
    return r;
}

WadyTable make_wady_table(uint8_t scale) {
    WadyTable t;
    const auto& step = wady_step_table();
    for (int b = 0; b < 256; b++) {
        const size_t i = static_cast<size_t>(b);
        // Absolute codes get keep 0 and add = low seven bits x 512; code 0xC0 gives 64 << 9 =
        // 0x8000, read as -32768.
        if (b >= 0x80) {
            t.keep[i] = 0;
            t.add[i] = static_cast<uint16_t>((b & 0x7F) << 9);
        } else {
            t.keep[i] = 0xFFFF;
            // A negative step wraps when stored: scale 1, step -2 gives 65534, so the unsigned add
            // in wady_decode subtracts 2 modulo 65536.
            t.add[i] = static_cast<uint16_t>(scale * step[i]);
        }
    }
    return t;
}

// Each sample is (p & keep) + add in 16-bit unsigned arithmetic, so one expression serves both
// kinds of code. The predictors are written back so the next call continues where this one
// stopped.
void wady_decode(const WadyTable& t, const uint8_t* codes, size_t frames, int channels,
                 int16_t predictor[2], int16_t* out) {
    if (channels == 2) {
        uint16_t l = static_cast<uint16_t>(predictor[0]), r = static_cast<uint16_t>(predictor[1]);
        for (size_t i = 0; i < frames; i++) {
            const uint8_t a = codes[2 * i], b = codes[2 * i + 1];
            l = static_cast<uint16_t>((l & t.keep[a]) + t.add[a]);
            r = static_cast<uint16_t>((r & t.keep[b]) + t.add[b]);
            out[2 * i] = static_cast<int16_t>(l);
            out[2 * i + 1] = static_cast<int16_t>(r);
        }
        predictor[0] = static_cast<int16_t>(l);
        predictor[1] = static_cast<int16_t>(r);
        return;
    }
    uint16_t p = static_cast<uint16_t>(predictor[0]);
    for (size_t i = 0; i < frames; i++) {
        const uint8_t a = codes[i];
        p = static_cast<uint16_t>((p & t.keep[a]) + t.add[a]);
        out[i] = static_cast<int16_t>(p);
    }
    predictor[0] = static_cast<int16_t>(p);
}

size_t wady_decode_looping(const WadyTable& table, const WadyHeader& header,
                           const WadyRange& range, const WadyCodeSource& codes, WadyCursor* c,
                           bool silent_after_wrap, int16_t* out, size_t frames) {
    if (range.loop_end == 0) return 0;
    const size_t ch = header.channels == 2 ? 2 : 1;
    // A cursor past the loop end is pulled back to it, so the next step wraps instead of computing
    // a negative span.
    if (c->position > range.loop_end) c->position = range.loop_end;
    size_t done = 0;
    while (done < frames) {
        // Wrapping restores the predictors the encoder recorded at loop_start, because the
        // decoder's state at loop_end is not the state the loop's first code was chosen against.
        if (c->position >= range.loop_end) {
            c->position = range.loop_start;
            c->predictor[0] = header.loop_left;
            c->predictor[1] = header.loop_right;
            c->wrapped = true;
        }
        // Frames left before the loop end: mono, loop_end 1000, position 900 and 500 frames wanted
        // give n = 100, and the next pass wraps.
        size_t n = std::min<size_t>(frames - done, (range.loop_end - c->position) / ch);
        int16_t* dst = out + done * ch;
        // After the wrap in play-once mode, zeros are written without asking the source, so
        // nothing is read past the end.
        if (c->wrapped && silent_after_wrap) {
            std::fill(dst, dst + n * ch, int16_t{0});
        } else {
            // Each source call is capped at kWadyReadChunk bytes: 16384 mono frames or 8192 stereo
            // frames.
            n = std::min(n, kWadyReadChunk / ch);
            const uint8_t* bytes = codes(c->position, n * ch);
            // On a failed read the frames done so far are returned, and the cursor stays at the
            // unread position.
            if (bytes == nullptr) return done;
            wady_decode(table, bytes, n, static_cast<int>(ch), c->predictor, dst);
        }
        c->position += static_cast<uint32_t>(n * ch);
        done += n;
    }
    return done;
}

size_t wady_decode_looping(const WadyTable& table, const WadyHeader& header,
                           const WadyRange& range, const uint8_t* codes, WadyCursor* cursor,
                           bool silent_after_wrap, int16_t* out, size_t frames) {
    // The lambda holds range by reference and lives only for the call below. A span past
    // range.codes gives null, which ends the decode the way a read failure does.
    const WadyCodeSource source = [codes, &range](uint32_t position, size_t n) -> const uint8_t* {
        return position + n <= range.codes ? codes + position : nullptr;
    };
    return wady_decode_looping(table, header, range, source, cursor, silent_after_wrap, out,
                               frames);
}

bool wady_decode_all(const uint8_t* data, size_t size, WadyHeader* header,
                     std::vector<int16_t>* samples, std::string* error) {
    if (!read_wady_header(data, size, header, error)) return false;
    // The range is cut to the bytes present, so a truncated entry decodes only what it holds.
    const WadyRange range = wady_range(*header, size - kWadyHeaderSize);
    samples->assign(range.codes, 0);
    int16_t predictor[2] = {0, 0};
    const WadyTable table = make_wady_table(header->scale);
    // Decodes from the start with zero predictors; the loop fields play no part.
    wady_decode(table, data + kWadyHeaderSize, range.codes / header->channels, header->channels,
                predictor, samples->data());
    // On success *error is cleared, or it holds a note when fewer codes are present than
    // data_length; the call still returns true.
    if (error != nullptr) {
        error->clear();
        if (range.codes < header->data_length)
            *error = "the codes end after " + std::to_string(range.codes) + " of " +
                     std::to_string(header->data_length) + " bytes";
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Encoding: for each sample, the code whose result is nearest to the input, looking one sample
// ahead among the few nearest candidates (a step that lands a little further off can leave the
// predictor where the next sample is reached better).
// ---------------------------------------------------------------------------------------------

namespace {

struct Candidate {
    int32_t value;  // scale x step, unwrapped
    uint8_t code;
};

// Holds the 127 delta codes of one scale sorted by the value they add, so candidates can find the
// codes around a wanted difference by binary search.
struct Quantizer {
    std::vector<Candidate> deltas;  // sorted by value, one code per value

    explicit Quantizer(int scale) {
        const auto& step = wady_step_table();
        for (int b = 0; b < 128; b++) {
            if (b == 64) continue;  // the same 0 as code 0
            deltas.push_back({scale * step[static_cast<size_t>(b)], static_cast<uint8_t>(b)});
        }
        std::sort(deltas.begin(), deltas.end(),
                  [](const Candidate& a, const Candidate& b) { return a.value < b.value; });
    }

    // Mirrors the decoder for one code: an absolute code ignores p, and a delta wraps modulo
    // 65536, so the encoder tracks exactly what will be decoded.
    static int16_t apply(int16_t p, uint8_t code, int32_t value) {
        if (code >= 0x80) return static_cast<int16_t>(static_cast<uint16_t>((code & 0x7F) << 9));
        return static_cast<int16_t>(static_cast<uint16_t>(p + value));
    }

    // Up to three candidates for target x from predictor p: the absolute code nearest to x and
    // the delta codes on either side of x - p. Returns how many.
    int candidates(int16_t p, int32_t x, uint8_t* codes, int16_t* results) const {
        int n = 0;
        // Nearest absolute level, clamped to the seven-bit range. x = 1000 gives q = 2, code 0x82
        // and result 1024; x = -32768 gives q = -64 and code 0xC0.
        int32_t q = static_cast<int32_t>(std::lround(x / 512.0));
        q = std::clamp(q, -64, 63);
        codes[n] = static_cast<uint8_t>(0x80 | (q & 0x7F));
        results[n++] = static_cast<int16_t>(q * 512);
        const int32_t d = x - p;
        // lower_bound finds the first delta not below d, and the one before it is the largest
        // below d, so together they bracket d; near either end of the table only one side exists.
        auto it = std::lower_bound(deltas.begin(), deltas.end(), d,
                                   [](const Candidate& c, int32_t v) { return c.value < v; });
        if (it != deltas.end()) {
            codes[n] = it->code;
            results[n++] = apply(p, it->code, it->value);
        }
        if (it != deltas.begin()) {
            --it;
            codes[n] = it->code;
            results[n++] = apply(p, it->code, it->value);
        }
        return n;
    }

    // The error of the best single code for x from p.
    int64_t best_error(int16_t p, int32_t x) const {
        uint8_t codes[3];
        int16_t results[3];
        // Serves as the lookahead cost in encode_channel: how well the next sample can be reached
        // from a candidate's result.
        const int n = candidates(p, x, codes, results);
        int64_t best = INT64_MAX;
        for (int i = 0; i < n; i++) {
            const int64_t e = static_cast<int64_t>(results[i]) - x;
            best = std::min(best, e * e);
        }
        return best;
    }
};

// Encodes one channel (samples `stride` apart) into codes (the same stride). loop_frame: the
// frame whose predictor is reported in *loop_predictor.
void encode_channel(const Quantizer& qz, const int16_t* in, size_t frames, size_t stride,
                    uint8_t* codes, size_t loop_frame, int16_t* loop_predictor) {
    // Each candidate's cost is its own squared error plus the best squared error for the next
    // sample from the predictor it leaves. The cheapest candidate wins, and a tie goes to the
    // earlier one, the absolute code.
    int16_t p = 0;
    for (size_t i = 0; i < frames; i++) {
        // The predictor before the loop frame's code is recorded, since that is the state the
        // decoder must be in when it wraps to loop_start.
        if (i == loop_frame) *loop_predictor = p;
        const int32_t x = in[i * stride];
        uint8_t cand[3];
        int16_t res[3];
        const int n = qz.candidates(p, x, cand, res);
        int best = 0;
        int64_t best_cost = INT64_MAX;
        for (int k = 0; k < n; k++) {
            const int64_t e = static_cast<int64_t>(res[k]) - x;
            int64_t cost = e * e;
            if (i + 1 < frames) cost += qz.best_error(res[k], in[(i + 1) * stride]);
            if (cost < best_cost) {
                best_cost = cost;
                best = k;
            }
        }
        codes[i * stride] = cand[best];
        p = res[best];
    }
    // A loop frame at or past the end (SIZE_MAX from trial_snr) reports the final predictor
    // instead.
    if (loop_frame >= frames) *loop_predictor = p;
}

// The signal-to-noise ratio of one scale on a few short windows spread over the piece.
double trial_snr(const int16_t* samples, size_t frames, int channels, int scale) {
    const Quantizer qz(scale);
    // Up to six windows of 8192 frames, spaced evenly from the start to the end; a piece no longer
    // than one window is tried once, whole.
    const size_t window = std::min<size_t>(frames, 8192);
    const size_t windows = frames <= window ? 1 : 6;
    double signal = 0, noise = 0;
    std::vector<uint8_t> codes(window * static_cast<size_t>(channels));
    std::vector<int16_t> decoded(codes.size());
    const WadyTable table = make_wady_table(static_cast<uint8_t>(scale));
    for (size_t w = 0; w < windows; w++) {
        // With 100000 frames the windows start at 91808 x w / 5: 0, 18361, ... and 91808.
        const size_t start = windows == 1 ? 0 : (frames - window) * w / (windows - 1);
        const int16_t* in = samples + start * static_cast<size_t>(channels);
        int16_t unused = 0;
        for (int c = 0; c < channels; c++)
            encode_channel(qz, in + c, window, static_cast<size_t>(channels), codes.data() + c,
                           SIZE_MAX, &unused);
        // Each window is encoded and decoded from zero predictors, independently of the others.
        int16_t predictor[2] = {0, 0};
        wady_decode(table, codes.data(), window, channels, predictor, decoded.data());
        for (size_t i = 0; i < codes.size(); i++) {
            const double x = in[i], e = static_cast<double>(decoded[i]) - x;
            signal += x * x;
            noise += e * e;
        }
    }
    if (noise == 0) return 200;
    return signal == 0 ? -200 : 10 * std::log10(signal / noise);
}

}  // namespace

double wady_snr_db(const int16_t* reference, const int16_t* decoded, size_t count) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < count; i++) {
        const double x = reference[i], e = static_cast<double>(decoded[i]) - x;
        signal += x * x;
        noise += e * e;
    }
    if (noise == 0) return 200;
    return signal == 0 ? -200 : 10 * std::log10(signal / noise);
}

bool wady_encode(const int16_t* samples, size_t frames, int channels, uint32_t rate,
                 const WadyEncodeOptions& options, WadyEncodeResult* result, std::string* error) {
    if (channels != 1 && channels != 2) {
        set_error(error, std::to_string(channels) + " channels (1 or 2 are possible)");
        return false;
    }
    if (rate < kWadyMinRate || rate > kWadyMaxRate) {
        set_error(error, "a rate of " + std::to_string(rate) + " samples a second (" +
                             std::to_string(kWadyMinRate) + " to " + std::to_string(kWadyMaxRate) +
                             " are possible)");
        return false;
    }
    // One code byte per sample; the limit keeps the header plus the codes within 32 bits.
    const uint64_t code_bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels);
    if (code_bytes > 0xFFFFFFFFull - kWadyHeaderSize) {
        set_error(error, "the piece is too long for one streamed-music file");
        return false;
    }
    if (options.scale < 0 || options.scale > 255) {
        set_error(error, "a scale of " + std::to_string(options.scale) + " (1 to 255)");
        return false;
    }
    // A negative loop end means the piece's end; the loop must be non-empty and inside the piece.
    const int64_t end = options.loop_end_frame < 0 ? static_cast<int64_t>(frames) : options.loop_end_frame;
    if (options.loop_start_frame < 0 || end > static_cast<int64_t>(frames) ||
        options.loop_start_frame >= end) {
        set_error(error, "the loop (frames " + std::to_string(options.loop_start_frame) + " to " +
                             std::to_string(end) + ") must lie inside the piece (" +
                             std::to_string(frames) + " frames) and end after it starts");
        return false;
    }

    int scale = options.scale;
    if (scale == 0) {
        // The ratio rises and then falls with the scale: a coarse look over 1-64, then every
        // scale between the neighbours of the best.
        double best = -1e9;
        scale = 1;
        std::array<double, 65> tried;
        tried.fill(-1e18);
        // Each trial is cached in tried (sentinel -1e18). The best is replaced only by a higher
        // ratio, or by an equal one (within 1e-9) at a smaller scale.
        auto consider = [&](int s) {
            if (tried[static_cast<size_t>(s)] > -1e17) return;
            const double snr = trial_snr(samples, frames, channels, s);
            tried[static_cast<size_t>(s)] = snr;
            if (snr > best + 1e-9 || (snr > best - 1e-9 && s < scale)) {
                best = snr;
                scale = s;
            }
        };
        // With no frames nothing is tried, and the scale stays 1.
        if (frames > 0) {
            static const int coarse[] = {1, 2, 3, 4, 6, 8, 11, 16, 22, 32, 45, 64};
            for (int s : coarse) consider(s);
            // The fine pass spans the coarse neighbours of the winner: a best of 16 gives 11-22, 1
            // gives 1-2, and 64 gives 45-64. Scales already tried are not encoded again.
            int lo = 1, hi = 64;
            for (size_t i = 0; i < std::size(coarse); i++)
                if (coarse[i] == scale) {
                    lo = i > 0 ? coarse[i - 1] : 1;
                    hi = i + 1 < std::size(coarse) ? coarse[i + 1] : 64;
                }
            for (int s = lo; s <= hi; s++) consider(s);
        }
    }

    WadyHeader h;
    h.scale = static_cast<uint8_t>(scale);
    h.channels = static_cast<uint16_t>(channels);
    h.rate = rate;
    h.data_length = static_cast<uint32_t>(code_bytes);
    // Loop positions are stored in code bytes (frame x channels), so stereo frame 1000 is byte
    // 2000. An unset loop end is written as 0, which wady_range reads as the end.
    h.loop_start = static_cast<uint32_t>(options.loop_start_frame * channels);
    h.loop_end = options.loop_end_frame < 0 ? 0 : static_cast<uint32_t>(end * channels);

    std::vector<uint8_t>& out = result->bytes;
    out.assign(kWadyHeaderSize + code_bytes, 0);
    const Quantizer qz(scale);
    int16_t loop_predictor[2] = {0, 0};
    // The channels are encoded independently into interleaved slots, each reporting its predictor
    // at the loop start frame.
    for (int c = 0; c < channels; c++)
        encode_channel(qz, samples + c, frames, static_cast<size_t>(channels),
                       out.data() + kWadyHeaderSize + c,
                       static_cast<size_t>(options.loop_start_frame), &loop_predictor[c]);
    h.loop_left = loop_predictor[0];
    h.loop_right = channels == 2 ? loop_predictor[1] : 0;
    write_wady_header(h, out.data());

    // The finished codes are decoded back with the real table so the reported ratio is the one a
    // player would hear.
    std::vector<int16_t> decoded(code_bytes);
    int16_t predictor[2] = {0, 0};
    wady_decode(make_wady_table(h.scale), out.data() + kWadyHeaderSize, frames, channels,
                predictor, decoded.data());
    result->scale = scale;
    result->snr_db = wady_snr_db(samples, decoded.data(), decoded.size());
    return true;
}

}  // namespace vela
