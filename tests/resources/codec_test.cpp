// The compressed picture codec: the decoder's token forms and stages on hand-made streams, corrupt
// streams, and encoder -> decoder round trips that must use every token form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "resources/file_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes entry(uint8_t flags, uint32_t middle, uint16_t w, uint16_t h, const Bytes& stream, uint8_t bpp = 4) {
    Bytes e(16 + stream.size(), 0);
    e[2] = flags;
    e[3] = bpp;
    const uint32_t packed = static_cast<uint32_t>(stream.size());
    for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<uint8_t>(packed >> (8 * i));
    for (int i = 0; i < 4; ++i) e[8 + i] = static_cast<uint8_t>(middle >> (8 * i));
    e[12] = static_cast<uint8_t>(w), e[13] = static_cast<uint8_t>(w >> 8);
    e[14] = static_cast<uint8_t>(h), e[15] = static_cast<uint8_t>(h >> 8);
    for (size_t i = 0; i < stream.size(); ++i) e[16 + i] = stream[i];
    return e;
}

// Decodes through the kit; returns the pixels (empty for -1) and the error text.
Bytes decode_kit(const Bytes& e, std::string* error) {
    const int h = vela::decode_compressed_picture(e.data(), e.size(), error);
    if (h < 0) return {};
    int w = 0, ht = 0;
    kit::pixel_image_size(h, &w, &ht);
    Bytes px(kit::pixel_image_pixels(h), kit::pixel_image_pixels(h) + static_cast<size_t>(w) * ht * 4);
    kit::delete_pixel_image(h);
    return px;
}

Bytes lz(const Bytes& stream, size_t out_size, vela::CodecStatus want = vela::CodecStatus::Ok) {
    Bytes out(out_size, 0xEE);
    const vela::StageResult r = vela::lz_decode(stream.data(), stream.size(), out.data(), out.size());
    EXPECT_EQ(r.status, want);
    out.resize(r.produced);
    return out;
}

TEST(PictureDecoder, TokenForms) {
    // Flag byte 0x00, eight literals, flag byte 0x80, short match distance 2 length 2.
    EXPECT_EQ(lz({0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0x04}, 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 7, 8}));
    // e = 0x03: a run of 9 literal bytes.
    EXPECT_EQ(lz({0x80, 0x03, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 9), (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // 0xC0 0x00 0xFD: 256 bytes from distance 1.
    Bytes want(257, 42);
    EXPECT_EQ(lz({0x40, 42, 0xC0, 0x00, 0xFD}, 257), want);
    // Medium match 0x80 0x25: distance 0x2 + 1 = 3, length 0x5 + 3 = 8 (overlapping).
    EXPECT_EQ(lz({0x08, 1, 2, 3, 4, 0x80, 0x25}, 12), (Bytes{1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3}));
    // Long lengths 1024 and 4096 (g = 254, 255) from distance 1, and g + 3.
    EXPECT_EQ(lz({0x40, 7, 0xC0, 0x00, 0xFE}, 1025), Bytes(1025, 7));
    EXPECT_EQ(lz({0x40, 7, 0xC0, 0x00, 0xFF}, 4097), Bytes(4097, 7));
    EXPECT_EQ(lz({0x40, 7, 0xC0, 0x00, 0x00}, 4), Bytes(4, 7));
    // Output beyond the wanted length is not kept; the stream need not be finished.
    EXPECT_EQ(lz({0x40, 7, 0xC0, 0x00, 0xFF}, 10), Bytes(10, 7));
}

TEST(PictureDecoder, RunLengthStage) {
    auto rl = [](const Bytes& in, size_t out_size, vela::CodecStatus want = vela::CodecStatus::Ok) {
        Bytes out(out_size, 0xEE);
        const vela::StageResult r = vela::run_length_decode(in.data(), in.size(), out.data(), out.size());
        EXPECT_EQ(r.status, want);
        out.resize(r.produced);
        return out;
    };
    // Element size 4, count 3.
    EXPECT_EQ(rl({0xE0, 0x02, 1, 2, 3, 4}, 12), (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    // Element sizes 1-3 and a literal chunk.
    EXPECT_EQ(rl({0x80, 0x01, 9, 0xA0, 0x00, 1, 2, 0xC0, 0x01, 5, 6, 7, 0x01, 8, 8}, 12),
              (Bytes{9, 9, 1, 2, 5, 6, 7, 5, 6, 7, 8, 8}));
    // A run past the end is cut to whole elements; a run with no room left writes nothing and
    // the next item fills the rest.
    EXPECT_EQ(rl({0x01, 1, 2, 0xE0, 0x02, 5, 6, 7, 8}, 10), (Bytes{1, 2, 5, 6, 7, 8, 5, 6, 7, 8}));
    EXPECT_EQ(rl({0x01, 1, 2, 0xE0, 0x02, 5, 6, 7, 8, 0xE0, 0x00, 9, 9, 9, 9, 0x00, 3}, 7),
              (Bytes{1, 2, 5, 6, 7, 8, 3}));
    // A 8192-element run (count bits all set).
    EXPECT_EQ(rl({0x9F, 0xFF, 4}, 8192), Bytes(8192, 4));
    EXPECT_EQ(rl({0x05, 1, 2}, 6, vela::CodecStatus::StreamEnded), (Bytes{1, 2}));
}

TEST(PictureDecoder, WholePictures) {
    std::string error;
    // 1x1, flags 0: one flag byte and four literals.
    EXPECT_EQ(decode_kit(entry(0, 0, 1, 1, {0x00, 10, 20, 30, 40}), &error), (Bytes{10, 20, 30, 40}));
    EXPECT_EQ(error, "");
    // Flags 0x80: a row of equal pixels is one pixel and zero deltas (a zero literal, then a
    // medium match of 15 bytes from distance 1).
    Bytes px = decode_kit(entry(0x80, 0, 5, 1, {0x04, 10, 20, 30, 255, 0, 0x80, 0x0C}), &error);
    Bytes want;
    for (int i = 0; i < 5; ++i) want.insert(want.end(), {10, 20, 30, 255});
    EXPECT_EQ(px, want);
    EXPECT_EQ(error, "");
    // Flags 0xC0: the LZ output is run-length data (a literal chunk of one pixel, a run of four
    // zero pixels), then the deltas are summed.
    const Bytes middle_stream = {0x80, 0x03, 0x03, 10, 20, 30, 255, 0xE0, 0x03, 0, 0, 0, 0};
    px = decode_kit(entry(0xC0, 11, 5, 1, middle_stream), &error);
    EXPECT_EQ(px, want);
    EXPECT_EQ(error, "");
    // The same with the LZ stream cut after its literal run: the run's element is incomplete, so
    // only the first pixel is there.
    px = decode_kit(entry(0xC0, 11, 5, 1, Bytes(middle_stream.begin(), middle_stream.begin() + 11)), &error);
    Bytes first(want.begin(), want.begin() + 4);
    first.resize(20, 0);
    EXPECT_EQ(px, first);
    EXPECT_NE(error.find("ends early"), std::string::npos) << error;
}

TEST(PictureDecoder, CorruptStreams) {
    struct Case {
        const char* name;
        Bytes entry;
        Bytes want;               // pixels (empty: -1)
        const char* error_part;   // "" for none
    };
    const Bytes four = {0x00, 1, 2, 3, 4};
    Bytes cut_by_packed = entry(0, 0, 1, 1, four);
    cut_by_packed[4] = 3;  // packed_size 3: the fourth and fifth bytes are not part of the stream
    Bytes long_packed = entry(0, 0, 2, 1, four);
    long_packed[4] = 200;  // packed_size past the end of the entry
    const std::vector<Case> cases = {
        {"ends early", entry(0, 0, 2, 1, four), {1, 2, 3, 4, 0, 0, 0, 0}, "ends early"},
        {"packed size cuts", cut_by_packed, {1, 2, 0, 0}, "ends early"},
        {"packed size past the entry", long_packed, {1, 2, 3, 4, 0, 0, 0, 0}, "ends early"},
        {"match before start", entry(0, 0, 1, 1, {0x40, 1, 0x08}), {1, 0, 0, 0}, "before the start"},
        {"long match before start", entry(0, 0, 1, 1, {0x40, 1, 0xC0, 0x05, 0x00}), {1, 0, 0, 0}, "before the start"},
        {"match item cut", entry(0, 0, 1, 1, {0x40, 1, 0xC0, 0x00}), {1, 0, 0, 0}, "ends early"},
        {"delta keeps the rest 0", entry(0x80, 0, 2, 1, {0x00, 1, 2, 3, 4}), {1, 2, 3, 4, 0, 0, 0, 0}, "ends early"},
        {"run-length data short", entry(0x40, 3, 2, 1, {0x00, 0xE0, 0x05, 9}), {0, 0, 0, 0, 0, 0, 0, 0}, "ends early"},
        {"run-length of a full LZ output", entry(0x40, 2, 2, 1, {0x00, 0x01, 7}), {7, 0, 0, 0, 0, 0, 0, 0},
         "run-length data ends early"},
        {"huge middle size", entry(0x40, 0xFFFFFFFF, 1, 1, {0x00, 0x03, 1, 2, 3, 4}), {1, 2, 3, 4}, ""},
        {"3 bytes per pixel", entry(0, 0, 1, 1, four, 3), {}, "bytes per pixel"},
        {"zero width", entry(0, 0, 0, 1, four), {}, "cannot make"},
        {"header only", Bytes(15, 0), {}, "shorter than its header"},
    };
    const int live = kit::live_pixel_images();
    for (const Case& c : cases) {
        std::string error = "stale";
        EXPECT_EQ(decode_kit(c.entry, &error), c.want) << c.name;
        if (*c.error_part)
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
        else
            EXPECT_EQ(error, "") << c.name;
    }
    EXPECT_EQ(kit::live_pixel_images(), live);
}

// --- encoder -------------------------------------------------------------------------------------

struct LzTokens {
    int literal = 0, literal_run = 0, short_match = 0, medium = 0, long_match = 0;
    int len256 = 0, len1024 = 0, len4096 = 0, overlapping = 0;
};

// Walks a well-formed LZ stream and counts its token forms.
LzTokens scan_lz(const Bytes& s, size_t out_size) {
    LzTokens t;
    size_t ip = 0, op = 0;
    unsigned flags = 0;
    int left = 0;
    while (op < out_size && ip < s.size()) {
        if (left == 0) flags = s[ip++], left = 8;
        const bool bit = flags & 0x80;
        flags <<= 1, --left;
        if (!bit) {
            ++t.literal, ++ip, ++op;
            continue;
        }
        const unsigned e = s[ip++];
        size_t len = 0, dist = 0;
        if (e < 0x80 && (e & 3) == 3) {
            ++t.literal_run, ip += (e >> 2) + 9, op += (e >> 2) + 9;
            continue;
        } else if (e < 0x80) {
            ++t.short_match, dist = (e >> 2) + 1, len = (e & 3) + 2;
        } else if (!(e & 0x40)) {
            ++t.medium, dist = ((e & 0x3F) << 4) + (s[ip] >> 4) + 1, len = (s[ip] & 15) + 3, ip += 1;
        } else {
            const unsigned g = s[ip + 1];
            ++t.long_match, dist = ((e & 0x3F) << 8) + s[ip] + 1, ip += 2;
            len = g == 255 ? 4096 : g == 254 ? 1024 : g == 253 ? 256 : g + 3;
            t.len256 += len == 256, t.len1024 += len == 1024, t.len4096 += len == 4096;
        }
        t.overlapping += dist < len;
        op += len;
    }
    return t;
}

Bytes payload(const Bytes& e) { return Bytes(e.begin() + 16, e.end()); }

void expect_round_trip(const Bytes& px, int w, int h, int flags, Bytes* encoded = nullptr) {
    Bytes e;
    vela::PictureEncodeOptions options;
    options.flags = flags;
    ASSERT_TRUE(vela::encode_compressed_picture(px.data(), w, h, options, &e));
    vela::PictureHeader header;
    ASSERT_TRUE(vela::read_picture_header(e.data(), e.size(), &header));
    if (flags >= 0) {
        EXPECT_EQ(header.flags, flags);
    }
    EXPECT_EQ(header.packed_size, e.size() - 16);
    Bytes out(px.size(), 0xEE), scratch;
    std::string error;
    EXPECT_TRUE(vela::decode_picture_into(e.data(), e.size(), header, out.data(), &scratch, &error)) << error;
    EXPECT_TRUE(out == px) << "flags " << flags << " " << w << "x" << h;
    if (encoded) *encoded = e;
}

// Bytes built to need every token form: literal runs and single literals, short matches,
// medium matches, long matches of 3-255 bytes and of exactly 256 and 1024 bytes from far back,
// and a long run (4096 from distance 1, overlapping).
Bytes token_zoo() {
    std::mt19937 rng(11);
    Bytes b;
    auto noise = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(rng()));
    };
    auto copy = [&](size_t dist, size_t len) {
        const size_t from = b.size() - dist;
        for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
        b.push_back(static_cast<uint8_t>(b[from + len] ^ 0x5A));  // the match ends here
    };
    noise(16000);
    for (int i = 0; i < 40; ++i) noise(5), copy(6 + i % 20, 2 + i % 3);
    for (int i = 0; i < 20; ++i) noise(12), copy(300 + i * 30, 5 + i % 12);
    for (int i = 0; i < 10; ++i) noise(30), copy(5000 + i * 900, 40 + i * 20);
    noise(30), copy(12000, 256);
    noise(30), copy(15000, 1024);
    noise(7), b.insert(b.end(), 5000, 0);
    noise(3);
    while (b.size() % 1024) b.push_back(1);
    return b;
}

TEST(PictureEncoder, EveryTokenFormRoundTrips) {
    const Bytes zoo = token_zoo();
    const int w = 256, h = static_cast<int>(zoo.size() / 1024);
    Bytes e;
    expect_round_trip(zoo, w, h, 0, &e);
    const LzTokens t = scan_lz(payload(e), zoo.size());
    EXPECT_GT(t.literal, 0);
    EXPECT_GT(t.literal_run, 0);
    EXPECT_GT(t.short_match, 0);
    EXPECT_GT(t.medium, 0);
    EXPECT_GT(t.long_match, 0);
    EXPECT_GT(t.len256, 0);
    EXPECT_GT(t.len1024, 0);
    EXPECT_GT(t.len4096, 0);
    EXPECT_GT(t.overlapping, 0);
    // Every copy was found: the result is little more than the noise itself.
    EXPECT_LT(e.size(), 16000u + 40 * 5 + 20 * 12 + 10 * 30 + 200 + 2000);
    for (int flags : {0x40, 0x80, 0xC0}) expect_round_trip(zoo, w, h, flags);
}

TEST(PictureEncoder, RunLengthElementsOfEverySize) {
    std::mt19937 rng(5);
    Bytes b;
    auto noise = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(rng()));
    };
    auto repeat = [&](Bytes el, size_t times) {
        for (size_t i = 0; i < times; ++i) b.insert(b.end(), el.begin(), el.end());
    };
    noise(300), repeat({7}, 100), noise(3), repeat({1, 2}, 20), noise(3), repeat({1, 2, 3}, 20), noise(3);
    repeat({1, 2, 3, 4}, 30), noise(3), repeat({9}, 40000), noise(1);
    while (b.size() % 4) b.push_back(0);
    Bytes middle;
    vela::run_length_encode(b.data(), b.size(), &middle);
    int sizes[5] = {0, 0, 0, 0, 0}, literal_chunks = 0;
    for (size_t i = 0; i < middle.size();) {
        const unsigned g = middle[i];
        if (g < 0x80) {
            ++literal_chunks, i += g + 2;
        } else {
            const int s = ((g >> 5) & 3) + 1;
            ++sizes[s], i += 2 + s;
        }
    }
    EXPECT_GT(literal_chunks, 2);
    for (int s = 1; s <= 4; ++s) EXPECT_GT(sizes[s], 0) << "element size " << s;
    Bytes back(b.size());
    const auto r = vela::run_length_decode(middle.data(), middle.size(), back.data(), back.size());
    EXPECT_EQ(r.status, vela::CodecStatus::Ok);
    EXPECT_EQ(r.consumed, middle.size());
    EXPECT_EQ(back, b);
    for (int flags : {0x40, 0xC0}) expect_round_trip(b, static_cast<int>(b.size() / 4), 1, flags);
}

// Pictures like a title's: a gradient background with shapes and noise, a sprite with flat areas
// and soft alpha edges on a transparent field, and pure noise.
Bytes scene(int w, int h, int kind, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            if (kind == 0) {
                const int n = static_cast<int>(rng() % 5) - 2;
                p[0] = static_cast<uint8_t>(std::clamp(x * 255 / w + n, 0, 255));
                p[1] = static_cast<uint8_t>(std::clamp(y * 255 / h + n, 0, 255));
                p[2] = static_cast<uint8_t>((x + y) & 255);
                p[3] = 255;
                if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < h * h / 9) p[0] = p[1] = p[2] = 200;
            } else if (kind == 1) {
                const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (w / 3.0);
                const int a = std::clamp(static_cast<int>((1.2 - d) * 255 / 0.2), 0, 255);
                p[0] = 40, p[1] = static_cast<uint8_t>(y % 64 < 32 ? 90 : 180), p[2] = 230;
                p[3] = static_cast<uint8_t>(a);
                if (a == 0) p[0] = p[1] = p[2] = 0;
            } else {
                for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(rng());
            }
        }
    return px;
}

TEST(PictureEncoder, RealLookingPicturesRoundTripAndPickTheSmallest) {
    struct Pic { int w, h, kind; };
    for (const Pic& p : {Pic{320, 180, 0}, Pic{150, 225, 1}, Pic{64, 48, 2}, Pic{1, 1, 2}, Pic{3, 7, 1}}) {
        const Bytes px = scene(p.w, p.h, p.kind, 3);
        Bytes best;
        expect_round_trip(px, p.w, p.h, -1, &best);
        for (int flags : {0x00, 0x40, 0x80, 0xC0}) {
            Bytes e;
            expect_round_trip(px, p.w, p.h, flags, &e);
            EXPECT_LE(best.size(), e.size()) << "kind " << p.kind << " flags " << flags;
        }
        if (p.kind == 1 && p.w > 100) {
            EXPECT_LT(best.size() * 10, px.size()) << "a sprite of flat areas packs well";
        }
    }
    // Noise that does not compress, ending in a long run of literals, small and across several
    // blocks of the match finder, and with a match only at the very end.
    std::mt19937 rng(11);
    for (const Pic& p : {Pic{24, 24, 0}, Pic{300, 300, 0}}) {
        Bytes noise(static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * 4);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
        for (int flags : {-1, 0x00, 0xC0}) expect_round_trip(noise, p.w, p.h, flags);
        std::fill(noise.end() - 64, noise.end(), 0);
        expect_round_trip(noise, p.w, p.h, 0x00);
    }
    // Sizes the format cannot hold.
    Bytes e;
    const Bytes px(8, 0);
    EXPECT_FALSE(vela::encode_compressed_picture(px.data(), 0, 1, &e));
    EXPECT_FALSE(vela::encode_compressed_picture(px.data(), 65536, 1, &e));
}

TEST(PictureDecoder, SurvivesDamagedStreams) {
    const Bytes px = scene(40, 30, 0, 9);
    std::mt19937 rng(1);
    for (int flags : {0x00, 0x40, 0x80, 0xC0}) {
        Bytes good;
        vela::PictureEncodeOptions options;
        options.flags = flags;
        ASSERT_TRUE(vela::encode_compressed_picture(px.data(), 40, 30, options, &good));
        for (int round = 0; round < 300; ++round) {
            Bytes e = good;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < edits; ++i) e[16 + rng() % (e.size() - 16)] = static_cast<uint8_t>(rng());
            if (round % 3 == 0) e.resize(16 + rng() % (e.size() - 16));
            vela::PictureHeader header;
            ASSERT_TRUE(vela::read_picture_header(e.data(), e.size(), &header));
            Bytes out(px.size()), scratch;
            std::string error;
            const bool ok = vela::decode_picture_into(e.data(), e.size(), header, out.data(), &scratch, &error);
            EXPECT_EQ(ok, error.empty());
        }
    }
}

TEST(PictureDecoder, DeltaVectorMatchesScalar) {
    std::mt19937 rng(2);
    for (size_t n : {0u, 3u, 4u, 15u, 16u, 17u, 64u, 1001u}) {
        Bytes a(n);
        for (auto& v : a) v = static_cast<uint8_t>(rng());
        Bytes b = a;
        vela::delta_decode(a.data(), n);
        vela::delta_decode_scalar(b.data(), n);
        EXPECT_EQ(a, b) << n;
    }
}

}  // namespace
