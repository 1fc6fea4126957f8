// The streamed-music codec: the decoder on hand-made code streams (every kind of code, mono and
// stereo, the 16-bit wrap, the loop), the header's checks, the play range of odd headers, and the
// encoder against its own decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sound/stream_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// Builds a whole stream file: write_wady_header fills the first kWadyHeaderSize bytes, then the
// codes follow as given. data_length is the code count, and the loop fields default to 0, which
// wady_range reads as a loop end at the end of the codes.
Bytes wady(uint8_t scale, uint16_t channels, const Bytes& codes, uint32_t loop_start = 0,
           uint32_t loop_end = 0, int16_t left = 0, int16_t right = 0, uint32_t rate = 22050) {
    vela::WadyHeader h;
    h.scale = scale;
    h.channels = channels;
    h.rate = rate;
    h.data_length = static_cast<uint32_t>(codes.size());
    h.loop_start = loop_start;
    h.loop_end = loop_end;
    h.loop_left = left;
    h.loop_right = right;
    Bytes b(vela::kWadyHeaderSize);
    vela::write_wady_header(h, b.data());
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// Decodes a file that must read. The check does not stop the test, so on failure the test goes on
// with the samples as wady_decode_all left them.
Samples decode_all(const Bytes& file) {
    vela::WadyHeader h;
    Samples s;
    std::string error;
    EXPECT_TRUE(vela::wady_decode_all(file.data(), file.size(), &h, &s, &error)) << error;
    return s;
}

// These points show entries 64 to 127 carrying the steps of 0 to 63 with the sign turned: t[63] is
// 1000 and t[127] is -1000.
TEST(StreamCodec, StepTable) {
    const auto& t = vela::wady_step_table();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[7], 15);
    EXPECT_EQ(t[41], 255);
    EXPECT_EQ(t[63], 1000);
    EXPECT_EQ(t[64], 0);
    EXPECT_EQ(t[65], -2);
    EXPECT_EQ(t[127], -1000);
}

// Stereo codes alternate left and right. 0x90 sets only the left predictor, to 8192, while 0x00
// leaves the right at -8. The wrap cases trace as follows: 32256 + 40000 = 72256 wraps to 6720,
// and 255 × 1000 = 255000 wraps by four times 65536 to -7144.
TEST(StreamCodec, DecodesEachKindOfCode) {
    struct Case {
        const char* what;
        uint8_t scale;
        uint16_t channels;
        Bytes codes;
        Samples want;
    };
    // With scale 3, 0x3F adds 1000 × 3 to reach 3000 and then 6000, 0x7F takes 3000 off, and 0x07
    // adds 15 × 3 = 45. Codes with the top bit set, such as 0x81 and 0xBF, set the predictor
    // outright to 512 and 32256 at each scale used here.
    const Case cases[] = {
        {"0x80 is 0, 0xC0 is -32768, 0x00 keeps", 1, 1, {0x81, 0x00, 0x80, 0xC0, 0x00},
         {512, 512, 0, -32768, -32768}},
        {"absolute codes at the ends", 1, 1, {0xBF, 0xFF, 0xC1}, {32256, -512, -32256}},
        {"rising and falling steps times the scale", 3, 1, {0x3F, 0x3F, 0x7F, 0x07, 0x47},
         {3000, 6000, 3000, 3045, 3000}},
        {"the predictor wraps at 16 bits", 40, 1, {0xBF, 0x3F}, {32256, 32256 + 40000 - 65536}},
        {"a large scale wraps inside one step", 255, 1, {0x3F}, {static_cast<int16_t>(255000 - 262144)}},
        {"stereo channels keep their own predictors", 2, 2, {0x01, 0x41, 0x01, 0x41, 0x90, 0x00},
         {4, -4, 8, -8, 8192, -8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_all(wady(c.scale, c.channels, c.codes)), c.want);
    }
}

// A valid stereo header must read back, and each broken file must be refused with an error text
// that contains the given words.
TEST(StreamCodec, HeaderChecks) {
    const Bytes good = wady(1, 2, {0, 0});
    vela::WadyHeader h;
    std::string error;
    ASSERT_TRUE(vela::read_wady_header(good.data(), good.size(), &h, &error));
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.rate, 22050u);
    // The output format the header describes: PCM, 2 channels, 4 bytes a frame.
    EXPECT_EQ(good[32], 1);
    // 4 is the frame size: 2 channels times 2 bytes of an int16 sample.
    EXPECT_EQ(good[44], 4);
    struct Bad {
        Bytes file;
        const char* says;
    };
    Bytes magic = good;
    magic[0] = 'X';
    // The first case is the valid file cut to 47 bytes. The rate cases pass 0 and 400000 through
    // the last argument of wady(), so only the rate is out of range.
    const Bad bad[] = {{Bytes(good.begin(), good.begin() + 47), "too short"},
                       {magic, "WADY"},
                       {wady(1, 3, {}), "3 channels"},
                       {wady(1, 0, {}), "0 channels"},
                       {wady(1, 1, {}, 0, 0, 0, 0, 0), "rate of 0"},
                       {wady(1, 1, {}, 0, 0, 0, 0, 400000), "rate of 400000"}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(vela::read_wady_header(b.file.data(), b.file.size(), &h, &error)) << b.says;
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

// wady_range limits a header's positions to what can be played. Positions count codes, are cut to
// the bytes present and are rounded down to whole frames. A loop end of 0 or past the codes means
// the end of the codes.
TEST(StreamCodec, PlayRangeOfOddHeaders) {
    struct Case {
        const char* what;
        uint16_t channels;
        uint32_t data_length, loop_start, loop_end;
        uint64_t present;
        vela::WadyRange want;
    };
    // Some traces: stereo with 61 bytes present keeps 60 codes. A loop from 80 to 50 starts at or
    // past its end, so it starts at 0. Stereo positions 11 and 51 round down to 10 and 50.
    const Case cases[] = {
        {"loop end 0 is the end of the codes", 1, 100, 10, 0, 100, {100, 10, 100}},
        {"loop end past the codes", 1, 100, 10, 500, 100, {100, 10, 100}},
        {"codes cut to the bytes present", 2, 100, 10, 0, 61, {60, 10, 60}},
        {"loop start at or past the end loops the whole piece", 1, 100, 80, 50, 100, {100, 0, 50}},
        {"stereo positions are whole frames", 2, 100, 11, 51, 100, {100, 10, 50}},
        {"no codes", 1, 0, 0, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vela::WadyHeader h;
        h.channels = c.channels;
        h.rate = 8000;
        h.data_length = c.data_length;
        h.loop_start = c.loop_start;
        h.loop_end = c.loop_end;
        // present is the count of code bytes actually held, while data_length is only what the
        // header claims.
        const vela::WadyRange r = vela::wady_range(h, c.present);
        EXPECT_EQ(r.codes, c.want.codes);
        EXPECT_EQ(r.loop_start, c.want.loop_start);
        EXPECT_EQ(r.loop_end, c.want.loop_end);
    }
}

TEST(StreamCodec, LoopingDecodeGoesBackWithTheLoopPredictors) {
    // Stereo, six frames; the loop runs from frame 2 to frame 4 with predictors (100, -100).
    const Bytes codes = {0x01, 0x41, 0x01, 0x41, 0x02, 0x42, 0x02, 0x42, 0x3F, 0x7F, 0x3F, 0x7F};
    // Loop positions count codes, so 4 and 8 are frames 2 and 4 of this stereo stream. 100 and
    // -100 are the predictors the decoder takes on at each jump back.
    const Bytes file = wady(1, 2, codes, 4, 8, 100, -100);
    vela::WadyHeader h;
    ASSERT_TRUE(vela::read_wady_header(file.data(), file.size(), &h, nullptr));
    const vela::WadyRange range = vela::wady_range(h, codes.size());
    const vela::WadyTable table = vela::make_wady_table(h.scale);
    vela::WadyCursor cursor;
    Samples out(2 * 7);
    // Seven frames in one call pass the loop end twice (the loop is shorter than the call).
    ASSERT_EQ(vela::wady_decode_looping(table, h, range, codes.data(), &cursor, false, out.data(), 7), 7u);
    EXPECT_EQ(out, (Samples{2, -2, 4, -4, 8, -8, 12, -12, 104, -104, 108, -108, 104, -104}));
    EXPECT_TRUE(cursor.wrapped);
    // Music that plays once is silent after its first wrap.
    vela::WadyCursor once;
    // With the once flag the output is zeros from the first jump back, yet the call still reports
    // all 7 frames as written.
    ASSERT_EQ(vela::wady_decode_looping(table, h, range, codes.data(), &once, true, out.data(), 7), 7u);
    EXPECT_EQ(out, (Samples{2, -2, 4, -4, 8, -8, 12, -12, 0, 0, 0, 0, 0, 0}));
}

// Two seconds of a chord with a little noise, the kind of input the encoder must serve well.
Samples music(int channels, uint32_t rate, size_t frames) {
    // The fixed seed 7 makes the noise, and so every SNR below, the same on each run. Channel 1
    // moves the second tone from 330 Hz to 440 Hz so the channels differ. The peak is about 12500
    // plus noise, well inside int16.
    Samples s;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 200);
    for (size_t i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; c++) {
            const double v = 6000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * (330 + 110 * c) * t) +
                             2500 * std::sin(2 * M_PI * 1760 * t) * std::exp(-3 * t) + noise(rng);
            s.push_back(static_cast<int16_t>(std::lround(v)));
        }
    }
    return s;
}

TEST(StreamCodec, EncoderRoundTripAndLoop) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const uint32_t rate = 22050;
        const size_t frames = 2 * rate;
        const Samples in = music(channels, rate, frames);
        vela::WadyEncodeOptions options;
        options.loop_start_frame = 5000;
        options.loop_end_frame = 30000;
        vela::WadyEncodeResult auto_scale;
        std::string error;
        ASSERT_TRUE(vela::wady_encode(in.data(), frames, channels, rate, options, &auto_scale, &error)) << error;
        // snr_db is the encoder's own measure. The check after decoding shows it equals the SNR of
        // the input against decode_all of the output bytes.
        EXPECT_GT(auto_scale.snr_db, 30.0);
        // The chosen scale does at least as well as a much finer or coarser one.
        for (int scale : {1, 40}) {
            vela::WadyEncodeOptions fixed = options;
            fixed.scale = scale;
            vela::WadyEncodeResult r;
            ASSERT_TRUE(vela::wady_encode(in.data(), frames, channels, rate, fixed, &r, &error));
            // The 0.5 dB margin lets the automatic scale fall slightly short of a fixed one
            // without failing.
            EXPECT_GE(auto_scale.snr_db + 0.5, r.snr_db) << "scale " << scale;
        }
        const Samples decoded = decode_all(auto_scale.bytes);
        ASSERT_EQ(decoded.size(), in.size());
        EXPECT_NEAR(vela::wady_snr_db(in.data(), decoded.data(), in.size()), auto_scale.snr_db, 1e-9);

        // After the loop end the piece goes on exactly as it did from the loop start.
        vela::WadyHeader h;
        ASSERT_TRUE(vela::read_wady_header(auto_scale.bytes.data(), auto_scale.bytes.size(), &h, nullptr));
        // Header loop positions count codes, which is frames times channels: 5000 stereo frames
        // are 10000 codes.
        EXPECT_EQ(h.loop_start, 5000u * channels);
        EXPECT_EQ(h.loop_end, 30000u * channels);
        const uint8_t* codes = auto_scale.bytes.data() + vela::kWadyHeaderSize;
        const vela::WadyRange range = vela::wady_range(h, auto_scale.bytes.size() - vela::kWadyHeaderSize);
        vela::WadyCursor cursor;
        Samples looped(static_cast<size_t>(40000 * channels));
        // 40000 frames pass the loop end at frame 30000 once. The 10000 frames after it must equal
        // frames 5000 to 15000 of the straight decode exactly, so the loop predictors in the
        // header must restore the decoder's state at the loop start.
        vela::wady_decode_looping(vela::make_wady_table(h.scale), h, range, codes, &cursor, false,
                                  looped.data(), 40000);
        for (size_t i = 0; i < static_cast<size_t>(10000 * channels); i++)
            ASSERT_EQ(looped[30000 * channels + i], decoded[5000 * channels + i]) << i;
    }
}

// Each call breaks one rule: 3 channels, a rate of 10, a loop end at frame 101 of 100, and an
// empty loop from 50 to 50. Only the last error text is checked.
TEST(StreamCodec, EncoderRefusesBadArguments) {
    const Samples in(100, 0);
    vela::WadyEncodeResult r;
    std::string error;
    vela::WadyEncodeOptions loop_outside;
    loop_outside.loop_end_frame = 101;
    vela::WadyEncodeOptions empty_loop;
    empty_loop.loop_start_frame = 50;
    empty_loop.loop_end_frame = 50;
    EXPECT_FALSE(vela::wady_encode(in.data(), 100, 3, 8000, {}, &r, &error));
    EXPECT_FALSE(vela::wady_encode(in.data(), 100, 1, 10, {}, &r, &error));
    EXPECT_FALSE(vela::wady_encode(in.data(), 100, 1, 8000, loop_outside, &r, &error));
    EXPECT_FALSE(vela::wady_encode(in.data(), 100, 1, 8000, empty_loop, &r, &error));
    EXPECT_NE(error.find("loop"), std::string::npos);
}

}  // namespace
