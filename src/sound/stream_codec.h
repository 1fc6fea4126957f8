// The engine's streamed-music format ("WADY"): a 48-byte header and one code byte per sample.
// A code below 0x80 adds scale x STEP[code] to the channel's predictor (16-bit wrap-around); a
// code of 0x80 or more sets the predictor to (code & 0x7F) x 512 taken as int16. The sample is
// the predictor. Stereo codes are interleaved left, right. This unit owns the header, the step
// table, the decoder (pure functions over bytes, safe on any input) and the encoder that velatool
// uses; the player that streams a piece to the kit is stream.h.
//
// Header (little-endian):
//   0  4  "WADY"             4  1  not read (0)            5  1  scale
//   6  2  channels (1, 2)    8  4  rate                    12 4  data_length (code bytes)
//   16 4  not read (0)       20 4  loop_end (code bytes; 0: data_length)
//   24 4  loop_start         28 2  loop_left predictor     30 2  loop_right predictor
//   32 16 the output format as a 16-byte PCM wave description (16 bits per sample)
//   48    the codes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vela {

constexpr size_t kWadyHeaderSize = 48;
// Rates outside this range are refused: they make no music and would make the player's
// one-second blocks degenerate.
constexpr uint32_t kWadyMinRate = 1000;
constexpr uint32_t kWadyMaxRate = 192000;

struct WadyHeader {
    uint8_t scale = 1;
    uint16_t channels = 1;
    uint32_t rate = 0;
    uint32_t data_length = 0;
    uint32_t loop_end = 0;     // 0: the end of the codes
    uint32_t loop_start = 0;
    int16_t loop_left = 0;     // predictors at loop_start
    int16_t loop_right = 0;
};

// The 128 steps: 0-63 rising to 1000, 64 is 0, 64 + i is -(entry i).
const std::array<int16_t, 128>& wady_step_table();

// Reads and checks the header: magic, 1 or 2 channels, a rate in [kWadyMinRate, kWadyMaxRate].
// false with *error (may be null) otherwise.
bool read_wady_header(const uint8_t* data, size_t size, WadyHeader* header, std::string* error);
void write_wady_header(const WadyHeader& header, uint8_t out[kWadyHeaderSize]);

// What of a piece plays, in code bytes from the start of the codes: the codes present
// (data_length, cut to the bytes that the entry really holds), and the looped part. Both loop
// positions are whole frames and start < end; a loop_end of 0 or past the codes means the end of
// the codes, a loop_start at or past the end means 0. All zero for a piece without codes.
struct WadyRange {
    uint32_t codes = 0;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
};
WadyRange wady_range(const WadyHeader& header, uint64_t bytes_after_header);

// The decoding table of one scale: a code either replaces the predictor (keep 0) or adds to it.
struct WadyTable {
    std::array<uint16_t, 256> keep{};
    std::array<uint16_t, 256> add{};
};
WadyTable make_wady_table(uint8_t scale);

// Decodes `frames` frames from codes (frames x channels bytes) into out (as many samples),
// carrying the predictors (predictor[1] is used for stereo only).
void wady_decode(const WadyTable& table, const uint8_t* codes, size_t frames, int channels,
                 int16_t predictor[2], int16_t* out);

// A decoding position inside a piece that loops: the next code byte and the predictors.
struct WadyCursor {
    uint32_t position = 0;
    int16_t predictor[2] = {0, 0};
    bool wrapped = false;      // the piece passed its loop end at least once
};
// Where a looping decode takes its codes: n bytes at a position of the codes, or null when they
// cannot be had (a read error), which ends the decode there.
using WadyCodeSource = std::function<const uint8_t*(uint32_t position, size_t n)>;
// The most code bytes a looping decode asks its source for at once.
constexpr size_t kWadyReadChunk = 16384;

// Decodes up to `frames` frames from the cursor, going back to the loop start with the loop
// predictors each time the loop end is reached (however short the loop). With
// silent_after_wrap, samples after the first wrap are 0 (music that plays once). Returns the
// frames written; fewer only when the range is empty or the source fails.
size_t wady_decode_looping(const WadyTable& table, const WadyHeader& header,
                           const WadyRange& range, const WadyCodeSource& codes,
                           WadyCursor* cursor, bool silent_after_wrap, int16_t* out,
                           size_t frames);
// The same over codes in memory (range.codes bytes of them).
size_t wady_decode_looping(const WadyTable& table, const WadyHeader& header,
                           const WadyRange& range, const uint8_t* codes, WadyCursor* cursor,
                           bool silent_after_wrap, int16_t* out, size_t frames);

// A whole entry decoded once from the start to the end of its codes (no loop). false with
// *error when the header is bad; a truncated entry decodes as far as its codes go.
bool wady_decode_all(const uint8_t* data, size_t size, WadyHeader* header,
                     std::vector<int16_t>* samples, std::string* error);

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

struct WadyEncodeOptions {
    int scale = 0;                 // 1-255; 0: the scale that gives the best signal-to-noise
    int64_t loop_start_frame = 0;  // frames from the start
    int64_t loop_end_frame = -1;   // -1: the end of the piece
};

struct WadyEncodeResult {
    std::vector<uint8_t> bytes;    // the whole file
    int scale = 0;
    double snr_db = 0;             // of the decoded codes against the input
};

// Encodes interleaved 16-bit samples (frames x channels). false with *error for bad arguments
// (channels, rate, loop positions, a piece longer than the format can hold).
bool wady_encode(const int16_t* samples, size_t frames, int channels, uint32_t rate,
                 const WadyEncodeOptions& options, WadyEncodeResult* result, std::string* error);

// Signal-to-noise ratio in decibels of `decoded` against `reference` (equal lengths); 200 when
// they are equal, and -200 for a silent reference with noise.
double wady_snr_db(const int16_t* reference, const int16_t* decoded, size_t count);

}  // namespace vela
