// Encoder of the engine's compressed pictures (the authors' side; the engine only decodes).
//
// The LZ stage looks for matches over the whole 16384-byte window: hash chains of 4-byte
// prefixes, plus the most recent earlier 3-byte prefix and 2-byte pair (for the short forms).
// It then picks the cheapest parse by dynamic programming with the cost of every token form:
//   literal 1+8, literal run 1+8+8n (9-40 bytes), short match 1+8 (distance 1-32, length 2-4),
//   medium match 1+16 (distance 1-1024, length 3-18), long match 1+24 (distance 1-16384,
//   length 3-255, 256, 1024 or 4096).
// The picture encoder tries the four combinations of the run-length and delta stages and keeps
// the smallest result (judged on a sample of a large picture). The tables of the LZ stage are
// allocated once per picture and shared by its passes.
#include <algorithm>
#include <cstring>

#include "resources/file_codec.h"

namespace vela {

namespace {

constexpr int kWindow = 16384;
constexpr int kHashBits = 16;
constexpr uint32_t kMaxMatch = 4096;
// A match at least this long is taken without looking further.
constexpr uint32_t kNiceLength = 32;

inline uint32_t hash3(const uint8_t* p) {
    const uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

inline uint32_t hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

inline uint32_t match_length(const uint8_t* a, const uint8_t* b, uint32_t max) {
    uint32_t n = 0;
    while (n + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

struct Token {
    uint32_t len = 0;   // bytes the token covers
    uint32_t dist = 0;
    uint32_t bits = 0;  // 9 short, 17 medium, 25 long (flag bit included)
};

struct LzState {
    const uint8_t* in = nullptr;
    size_t size = 0;
    int depth = 24;
    std::vector<int32_t> head;   // hash of 4 bytes -> latest position
    std::vector<int32_t> last3;  // hash of 3 bytes -> latest position
    std::vector<int32_t> prev;   // position & (kWindow - 1) -> previous position of the same hash
    std::vector<int32_t> last2;  // 2-byte pair -> latest position
    size_t inserted = 0;         // positions below this are in the tables
};

inline void insert_upto(LzState& s, size_t end) {
    const uint8_t* in = s.in;
    for (size_t p = s.inserted; p < end; ++p) {
        if (p + 4 <= s.size) {
            const uint32_t h = hash4(in + p);
            s.prev[p & (kWindow - 1)] = s.head[h];
            s.head[h] = static_cast<int32_t>(p);
        }
        if (p + 3 <= s.size) s.last3[hash3(in + p)] = static_cast<int32_t>(p);
        if (p + 2 <= s.size) s.last2[in[p] | in[p + 1] << 8] = static_cast<int32_t>(p);
    }
    if (end > s.inserted) s.inserted = end;
}

// Matches at pos against earlier positions (pos itself must not be inserted yet), each longer
// than the one before and so at a larger distance: lens[k] / dists[k]. Returns how many.
int find_matches(LzState& s, size_t pos, size_t end, uint32_t* lens, uint32_t* dists) {
    const size_t remain = end - pos;
    if (remain < 2) return 0;
    const uint32_t max = static_cast<uint32_t>(std::min<size_t>(remain, kMaxMatch));
    const uint8_t* cur = s.in + pos;
    int n = 0;
    uint32_t best_len = 1;

    // The nearest earlier pair: the only way to short matches of 2 bytes.
    const int32_t j2 = s.last2[cur[0] | cur[1] << 8];
    if (j2 >= 0 && pos - j2 <= 32) {
        const uint32_t len = match_length(s.in + j2, cur, max);
        lens[n] = len, dists[n] = static_cast<uint32_t>(pos - j2), ++n;
        best_len = len;
        if (len >= kNiceLength || len == max) return n;
    }
    if (max < 3) return n;
    // The nearest earlier 3-byte match, then the chain of 4-byte prefixes.
    const int32_t j3 = s.last3[hash3(cur)];
    if (j3 >= 0 && pos - j3 <= static_cast<size_t>(kWindow) && s.in[j3 + best_len] == cur[best_len]) {
        const uint32_t len = match_length(s.in + j3, cur, max);
        if (len > best_len && len >= 3) {
            lens[n] = len, dists[n] = static_cast<uint32_t>(pos - j3), ++n;
            best_len = len;
            if (len >= kNiceLength || len == max) return n;
        }
    }
    if (max < 4) return n;
    int32_t j = s.head[hash4(cur)];
    for (int d = s.depth; j >= 0 && d > 0; --d) {
        const size_t dist = pos - static_cast<size_t>(j);
        if (dist > static_cast<size_t>(kWindow)) break;
        const uint8_t* cand = s.in + j;
        if (cand[best_len] == cur[best_len] && cand[0] == cur[0] && cand[1] == cur[1]) {
            const uint32_t len = match_length(cand, cur, max);
            if (len > best_len && len >= 3) {
                lens[n] = len, dists[n] = static_cast<uint32_t>(dist), ++n;
                best_len = len;
                if (len >= kNiceLength || len == max) break;
            }
        }
        j = s.prev[j & (kWindow - 1)];
    }
    return n;
}

// Token sizes in quarter bits (flag bit included); a literal is priced a little under its 9
// bits because runs of literals cost 8 bits a byte plus one header.
constexpr uint32_t kLiteralPrice = 35;
inline uint32_t match_price(uint32_t len, uint32_t dist) {
    if (len <= 4 && dist <= 32) return 36;
    if (len <= 18 && dist <= 1024) return 68;
    return 100;
}

struct LzWriter {
    uint8_t* out = nullptr;
    size_t n = 0;
    size_t flag_pos = 0;
    int used = 8;  // items in the current flag byte
};

inline void put_flag(LzWriter& w, bool bit) {
    if (w.used == 8) {
        w.flag_pos = w.n;
        w.out[w.n++] = 0;
        w.used = 0;
    }
    if (bit) w.out[w.flag_pos] |= static_cast<uint8_t>(0x80 >> w.used);
    ++w.used;
}

void put_literals(LzWriter& w, const uint8_t* p, size_t count) {
    while (count >= 9) {
        const size_t run = std::min<size_t>(count, 40);
        put_flag(w, true);
        w.out[w.n++] = static_cast<uint8_t>(((run - 9) << 2) | 3);
        std::memcpy(w.out + w.n, p, run);
        w.n += run;
        p += run;
        count -= run;
    }
    for (size_t i = 0; i < count; ++i) {
        put_flag(w, false);
        w.out[w.n++] = p[i];
    }
}

void put_match(LzWriter& w, const Token& c) {
    put_flag(w, true);
    const uint32_t d = c.dist - 1;
    if (c.bits == 9) {
        w.out[w.n++] = static_cast<uint8_t>((d << 2) | (c.len - 2));
    } else if (c.bits == 17) {
        w.out[w.n++] = static_cast<uint8_t>(0x80 | (d >> 4));
        w.out[w.n++] = static_cast<uint8_t>(((d & 15) << 4) | (c.len - 3));
    } else {
        w.out[w.n++] = static_cast<uint8_t>(0xC0 | (d >> 8));
        w.out[w.n++] = static_cast<uint8_t>(d & 0xFF);
        w.out[w.n++] = static_cast<uint8_t>(c.len == 4096 ? 255 : c.len == 1024 ? 254 : c.len == 256 ? 253 : c.len - 3);
    }
}


// Cheapest parse by dynamic programming over the positions of one block at a time (matches
// reach back into earlier blocks): price[i] is the cost of the block's first i bytes, reached
// by the token of from_len[i] bytes at from_dist[i] (distance 0: a literal).
constexpr size_t kBlock = size_t{1} << 16;

// The tables of the match finder and the parse, allocated once and reused by every LZ pass over
// the stages of one picture.
struct LzScratch {
    LzState s;
    std::vector<uint32_t> price;
    std::vector<uint16_t> from_len, from_dist;
    std::vector<uint32_t> lens, dists;
    std::vector<uint32_t> path;  // ends of the tokens of a block, last first
};

void lz_encode_with(LzScratch& z, const uint8_t* in, size_t size, int search_depth, std::vector<uint8_t>* out) {
    LzState& s = z.s;
    s.in = in;
    s.size = size;
    s.depth = std::max(1, search_depth);
    s.inserted = 0;
    s.head.assign(size_t{1} << kHashBits, -1);
    s.prev.assign(kWindow, -1);
    s.last2.assign(65536, -1);
    s.last3.assign(size_t{1} << kHashBits, -1);

    constexpr uint32_t kInf = 0xFFFFFFFFu;
    z.price.resize(kBlock + 1);
    z.from_len.resize(kBlock + 1), z.from_dist.resize(kBlock + 1);
    z.lens.resize(static_cast<size_t>(s.depth) + 2), z.dists.resize(z.lens.size());
    auto& price = z.price;
    auto& from_len = z.from_len;
    auto& from_dist = z.from_dist;
    auto& lens = z.lens;
    auto& dists = z.dists;
    auto& path = z.path;

    const size_t start = out->size();
    LzWriter w;
    size_t lit_start = 0;
    for (size_t block = 0; block < size; block += kBlock) {
        const size_t end = std::min(size, block + kBlock), n = end - block;
        std::fill(price.begin(), price.begin() + n + 1, kInf);
        price[0] = 0;
        auto relax = [&](size_t to, uint32_t p, uint32_t len, uint32_t dist) {
            if (p < price[to]) {
                price[to] = p;
                from_len[to] = static_cast<uint16_t>(len);
                from_dist[to] = static_cast<uint16_t>(dist);
            }
        };
        size_t i = 0;
        while (i < n) {
            const uint32_t base = price[i];
            relax(i + 1, base + kLiteralPrice, 1, 0);
            const int m = find_matches(s, block + i, end, lens.data(), dists.data());
            insert_upto(s, block + i + 1);
            if (m > 0 && lens[m - 1] >= kNiceLength) {
                const uint32_t len = lens[m - 1];
                const uint32_t take = len >= 4096 ? 4096 : len >= 1024 ? 1024 : len >= 256 ? 256 : std::min(len, 255u);
                relax(i + take, base + 100, take, dists[m - 1]);
                i += take;
                insert_upto(s, block + i);
                continue;
            }
            uint32_t lo = 2;
            for (int k = 0; k < m; ++k) {
                const uint32_t hi = std::min(lens[k], 255u);
                for (uint32_t len = std::max(lo, dists[k] <= 32 ? 2u : 3u); len <= hi; ++len)
                    relax(i + len, base + match_price(len, dists[k]), len, dists[k]);
                lo = std::max(lo, hi + 1);
            }
            ++i;
        }

        path.clear();
        for (size_t at = n; at > 0; at -= from_len[at]) path.push_back(static_cast<uint32_t>(at));
        // Room for the worst case: every byte not yet written (the literals still pending from
        // earlier blocks and this block) a literal with its flag bit.
        const size_t pending = end - lit_start;
        out->resize(start + w.n + pending + pending / 8 + 16);
        w.out = out->data() + start;
        size_t pos = block;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const uint32_t len = from_len[*it], dist = from_dist[*it];
            if (dist != 0) {
                put_literals(w, in + lit_start, pos - lit_start);
                Token t;
                t.len = len;
                t.dist = dist;
                t.bits = len <= 4 && dist <= 32 ? 9 : len <= 18 && dist <= 1024 ? 17 : 25;
                put_match(w, t);
                lit_start = block + *it;
            }
            pos = block + *it;
        }
    }
    const size_t rest = size - lit_start;
    out->resize(start + w.n + rest + rest / 8 + 64);
    w.out = out->data() + start;
    put_literals(w, in + lit_start, size - lit_start);
    // A decoder reads the next flag byte right after the eighth item of a group; keep that byte
    // inside the stream.
    if (w.used == 8) w.out[w.n++] = 0;
    out->resize(start + w.n);
}

}  // namespace

void lz_encode(const uint8_t* in, size_t size, int search_depth, std::vector<uint8_t>* out) {
    LzScratch z;
    lz_encode_with(z, in, size, search_depth, out);
}

void run_length_encode(const uint8_t* in, size_t size, std::vector<uint8_t>* out) {
    // Worst case: a count byte before every 128 literal bytes.
    const size_t start = out->size();
    out->resize(start + size + size / 128 + 16);
    uint8_t* o = out->data() + start;
    size_t lit_start = 0;
    auto flush = [&](size_t end) {
        while (lit_start < end) {
            const size_t n = std::min<size_t>(end - lit_start, 128);
            *o++ = static_cast<uint8_t>(n - 1);
            std::memcpy(o, in + lit_start, n);
            o += n;
            lit_start += n;
        }
    };
    size_t i = 0;
    while (i < size) {
        size_t best_cover = 0, best_size = 0, best_count = 0;
        long best_gain = 3;  // a run must save a few bytes over the literal bytes it replaces
        for (size_t el = 1; el <= 4; ++el) {
            // A run of count elements of el bytes: every byte equals the one el bytes further on,
            // over (count - 1) * el bytes.
            if (i + 2 * el > size || in[i] != in[i + el]) continue;
            const size_t reach = match_length(in + i, in + i + el,
                                              static_cast<uint32_t>(std::min<size_t>(size - i - el, 8191 * el)));
            if (reach < el) continue;
            const size_t count = 1 + reach / el;
            const long gain = static_cast<long>(count * el) - static_cast<long>(2 + el);
            if (gain > best_gain) {
                best_gain = gain;
                best_cover = count * el;
                best_size = el;
                best_count = count;
            }
        }
        if (best_cover == 0) {
            ++i;
            continue;
        }
        flush(i);
        const size_t c = best_count - 1;
        *o++ = static_cast<uint8_t>(0x80 | ((best_size - 1) << 5) | (c >> 8));
        *o++ = static_cast<uint8_t>(c & 0xFF);
        std::memcpy(o, in + i, best_size);
        o += best_size;
        i += best_cover;
        lit_start = i;
    }
    flush(size);
    out->resize(static_cast<size_t>(o - out->data()));
}

void delta_encode(uint8_t* bytes, size_t size) {
    for (size_t i = size; i-- > 4;) bytes[i] = static_cast<uint8_t>(bytes[i] - bytes[i - 4]);
}

namespace {

// The LZ stream of raw_size pixel bytes with the given stages; *middle_size is the LZ input length.
void encode_stages(LzScratch& z, const uint8_t* bgra, size_t raw_size, int flags, int depth, std::vector<uint8_t>* work,
                   std::vector<uint8_t>* middle, std::vector<uint8_t>* stream, uint32_t* middle_size) {
    const uint8_t* src = bgra;
    if (flags & kPictureDelta) {
        work->assign(bgra, bgra + raw_size);
        delta_encode(work->data(), raw_size);
        src = work->data();
    }
    const uint8_t* lz_in = src;
    size_t lz_size = raw_size;
    if (flags & kPictureRunLength) {
        middle->clear();
        run_length_encode(src, raw_size, middle);
        lz_in = middle->data();
        lz_size = middle->size();
    }
    stream->clear();
    lz_encode_with(z, lz_in, lz_size, depth, stream);
    *middle_size = static_cast<uint32_t>(std::min<size_t>(lz_size, 0xFFFFFFFFu));
}

}  // namespace

bool encode_compressed_picture(const uint8_t* bgra, int width, int height,
                               const PictureEncodeOptions& options, std::vector<uint8_t>* out) {
    if (!bgra || width < 1 || height < 1 || width > 65535 || height > 65535) return false;
    const size_t raw_size = static_cast<size_t>(width) * height * 4;
    // The run-length stage adds at most one byte in 128; its output must fit the 32-bit field.
    if (raw_size + raw_size / 128 + 16 > 0xFFFFFFFFu) return false;
    const int depth = std::max(1, options.search_depth);
    std::vector<uint8_t> work, middle, stream;
    uint32_t middle_size = 0;
    LzScratch z;

    int flags = options.flags >= 0 ? options.flags & (kPictureRunLength | kPictureDelta) : -1;
    if (flags < 0) {
        // Choose the stages by the size they give. Pictures over 256 KiB are judged on a sample
        // (bands of 16 rows out of every 128) with a lighter search, then encoded once.
        const uint8_t* judge = bgra;
        size_t judge_size = raw_size;
        std::vector<uint8_t> sample;
        const bool sampled = raw_size > (size_t{1} << 18) && height >= 64;
        if (sampled) {
            const size_t row = static_cast<size_t>(width) * 4;
            for (int y = 0; y + 16 <= height; y += 128)
                sample.insert(sample.end(), bgra + y * row, bgra + (y + 16) * row);
            judge = sample.data();
            judge_size = sample.size();
        }
        size_t best_size = 0;
        for (int f : {0, int{kPictureDelta}, int{kPictureRunLength}, kPictureRunLength | kPictureDelta}) {
            encode_stages(z, judge, judge_size, f, sampled ? std::max(1, depth / 4) : depth, &work, &middle, &stream,
                          &middle_size);
            if (flags < 0 || stream.size() < best_size) {
                best_size = stream.size();
                flags = f;
                if (!sampled) out->swap(stream);  // keep the best full result
            }
        }
        if (!sampled) {
            stream.swap(*out);
            // Recompute the chosen stream's middle size (cheap next to the LZ stage).
            if (flags & kPictureRunLength) {
                if (flags & kPictureDelta) {
                    work.assign(bgra, bgra + raw_size);
                    delta_encode(work.data(), raw_size);
                }
                middle.clear();
                run_length_encode((flags & kPictureDelta) ? work.data() : bgra, raw_size, &middle);
                middle_size = static_cast<uint32_t>(middle.size());
            } else {
                middle_size = static_cast<uint32_t>(raw_size);
            }
        } else {
            encode_stages(z, bgra, raw_size, flags, depth, &work, &middle, &stream, &middle_size);
        }
    } else {
        encode_stages(z, bgra, raw_size, flags, depth, &work, &middle, &stream, &middle_size);
    }
    if (stream.size() > 0xFFFFFFFFu) return false;

    out->clear();
    out->reserve(kPictureHeaderSize + stream.size());
    auto put16 = [&](uint32_t v) {
        out->push_back(static_cast<uint8_t>(v));
        out->push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(0);
    out->push_back(static_cast<uint8_t>(flags));
    out->push_back(4);
    put32(static_cast<uint32_t>(stream.size()));
    put32(middle_size);
    put16(static_cast<uint32_t>(width));
    put16(static_cast<uint32_t>(height));
    out->insert(out->end(), stream.begin(), stream.end());
    return true;
}

bool encode_compressed_picture(const uint8_t* bgra, int width, int height, std::vector<uint8_t>* out) {
    return encode_compressed_picture(bgra, width, height, PictureEncodeOptions{}, out);
}

}  // namespace vela
