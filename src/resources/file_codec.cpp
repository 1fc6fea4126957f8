// Decoder of the engine's compressed pictures: LZ stream, optional run-length stage, optional
// per-channel delta stage, then the pixels of a kit picture.
//
// Corrupt streams: no stage reads past its input or writes past its output. A stage that runs out
// of input, or a match that refers before the start of the output, stops the decoding; what was
// decoded so far is kept and every byte after it is 0.
#include "resources/file_codec.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kit.h"

namespace vela {

namespace {

// Bytes that the fast copies may write after the end of what they were asked to copy.
constexpr size_t kSlack = 16;

inline void copy8(uint8_t* d, const uint8_t* s) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
}

inline void copy16(uint8_t* d, const uint8_t* s) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
#else
    copy8(d, s);
    copy8(d + 8, s + 8);
#endif
}

// Copies len bytes from op - dist to op, front to back, as if one byte at a time (the source may
// overlap the bytes being written). May write up to kSlack bytes after op + len.
inline void match_copy_fast(uint8_t* op, size_t dist, size_t len) {
    const uint8_t* s = op - dist;
    uint8_t* const end = op + len;
    if (len <= 4 && dist >= 4) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        std::memcpy(op, &v, 4);
    } else if (dist >= 16) {
        do {
            copy16(op, s);
            op += 16;
            s += 16;
        } while (op < end);
    } else if (dist >= 8) {
        do {
            copy8(op, s);
            op += 8;
            s += 8;
        } while (op < end);
    } else if (dist == 1) {
        std::memset(op, *s, len);
    } else {
        // Lay down the pattern until its repeat is a multiple of dist of at least 8 bytes, then
        // copy 8 bytes at a time from that far back.
        const size_t period = dist * ((8 + dist - 1) / dist);
        for (size_t i = 0; i < period; ++i) op[i] = s[i];
        uint8_t* p = op + period;
        const uint8_t* q = op;
        while (p < end) {
            copy8(p, q);
            p += 8;
            q += 8;
        }
    }
}

// Writes count copies of the size-byte element el at op.
inline void fill_elements(uint8_t* op, const uint8_t* el, size_t size, size_t count, size_t room) {
    const size_t total = size * count;
    if (total == 0) return;
#if defined(__SSE2__)
    // One 16-byte pattern for elements of 1, 2 and 4 bytes, when the rounded-up stores fit.
    if (size != 3 && total + 16 <= room) {
        uint32_t v;
        if (size == 4) std::memcpy(&v, el, 4);
        else if (size == 2) v = static_cast<uint32_t>(el[0] | el[1] << 8) * 0x00010001u;
        else v = el[0] * 0x01010101u;
        const __m128i pattern = _mm_set1_epi32(static_cast<int>(v));
        for (size_t k = 0; k < total; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(op + k), pattern);
        return;
    }
#endif
    if (size == 1) {
        std::memset(op, el[0], total);
        return;
    }
    std::memcpy(op, el, size);
    size_t done = size;
    while (done < total) {
        const size_t n = std::min(done, total - done);
        std::memcpy(op + done, op, n);
        done += n;
    }
}

std::string describe(const PictureHeader& h, const char* what, size_t produced, size_t wanted) {
    return "compressed picture " + std::to_string(h.width) + "x" + std::to_string(h.height) + ": " +
           what + " (" + std::to_string(produced) + " of " + std::to_string(wanted) +
           " bytes decoded)";
}

// Per-channel running sum, done in pieces: bytes [done, to) are summed on each call.
struct DeltaRun {
    size_t done = 0;
    uint8_t r[4] = {0, 0, 0, 0};
};

void delta_advance(uint8_t* bytes, size_t to, DeltaRun* d) {
    size_t i = d->done;
#if defined(__SSE2__)
    if ((i & 3) == 0 && i + 16 <= to) {
        // Prefix sum of four 4-byte pixels per step, carried from the last pixel of the step before.
        uint32_t r32;
        std::memcpy(&r32, d->r, 4);
        __m128i carry = _mm_set1_epi32(static_cast<int>(r32));
        for (; i + 16 <= to; i += 16) {
            __m128i* p = reinterpret_cast<__m128i*>(bytes + i);
            __m128i x = _mm_loadu_si128(p);
            x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
            x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
            x = _mm_add_epi8(x, carry);
            _mm_storeu_si128(p, x);
            carry = _mm_shuffle_epi32(x, 0xFF);
        }
        r32 = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
        std::memcpy(d->r, &r32, 4);
    }
#endif
    for (; i < to; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + d->r[i & 3]);
        d->r[i & 3] = bytes[i];
    }
    d->done = to;
}

// How far the running sum trails the output while a stage decodes (so that it works on bytes
// still in the cache), and for the LZ stage how far back matches may still read (unsummed) bytes.
constexpr size_t kDeltaStep = 32768;
constexpr size_t kMatchReach = 16384;

}  // namespace

bool read_picture_header(const uint8_t* data, size_t size, PictureHeader* header) {
    if (!data || size < kPictureHeaderSize) return false;
    auto u16 = [&](size_t o) { return static_cast<uint16_t>(data[o] | data[o + 1] << 8); };
    auto u32 = [&](size_t o) {
        return static_cast<uint32_t>(data[o]) | static_cast<uint32_t>(data[o + 1]) << 8 |
               static_cast<uint32_t>(data[o + 2]) << 16 | static_cast<uint32_t>(data[o + 3]) << 24;
    };
    header->flags = data[2];
    header->bytes_per_pixel = data[3];
    header->packed_size = u32(4);
    header->middle_size = u32(8);
    header->width = u16(12);
    header->height = u16(14);
    return true;
}

namespace {

template <bool Delta>
StageResult lz_decode_impl(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, DeltaRun* delta) {
    const uint8_t* ip = in;
    const uint8_t* const iend = in + in_size;
    uint8_t* op = out;
    uint8_t* const oend = out + out_size;
    unsigned flags = 0;
    int left = 0;
    CodecStatus status = CodecStatus::Ok;

    while (op < oend) {
        if (left == 0) {
            if (ip == iend) goto ended;
            flags = *ip++;
            left = 8;
        }
        {
            const unsigned bit = flags & 0x80;
            flags <<= 1;
            --left;
            if (ip == iend) goto ended;
            if (!bit) {
                *op++ = *ip++;
                continue;
            }
            const unsigned e = *ip++;
            size_t dist, len;
            if (e < 0x80) {
                if ((e & 3) == 3) {
                    len = (e >> 2) + 9;
                    if (iend - ip >= 48 && oend - op >= 48) {
                        copy16(op, ip);
                        copy16(op + 16, ip + 16);
                        copy16(op + 32, ip + 32);
                        op += len;
                        ip += len;
                    } else {
                        const size_t n = std::min(len, static_cast<size_t>(oend - op));
                        const size_t have = std::min(n, static_cast<size_t>(iend - ip));
                        std::memcpy(op, ip, have);
                        op += have;
                        ip += have;
                        if (have < n) goto ended;
                    }
                    continue;
                }
                dist = (e >> 2) + 1;
                len = (e & 3) + 2;
            } else if (!(e & 0x40)) {
                if (ip == iend) goto ended;
                const unsigned f = *ip++;
                dist = ((e & 0x3F) << 4) + (f >> 4) + 1;
                len = (f & 0x0F) + 3;
            } else {
                if (iend - ip < 2) {
                    ip = iend;
                    goto ended;
                }
                const unsigned f = ip[0], g = ip[1];
                ip += 2;
                dist = ((e & 0x3F) << 8) + f + 1;
                len = g == 255 ? 4096 : g == 254 ? 1024 : g == 253 ? 256 : g + 3;
            }
            if (dist > static_cast<size_t>(op - out)) {
                status = CodecStatus::MatchBeforeStart;
                break;
            }
            if (static_cast<size_t>(oend - op) >= len + kSlack) {
                match_copy_fast(op, dist, len);
                op += len;
                if constexpr (Delta) {
                    const size_t at = static_cast<size_t>(op - out);
                    if (at >= delta->done + kMatchReach + kDeltaStep)
                        delta_advance(out, (at - kMatchReach) & ~size_t{15}, delta);
                }
            } else {
                len = std::min(len, static_cast<size_t>(oend - op));
                const uint8_t* s = op - dist;
                for (size_t i = 0; i < len; ++i) op[i] = s[i];
                op += len;
            }
        }
    }
    return {static_cast<size_t>(op - out), static_cast<size_t>(ip - in), status};
ended:
    return {static_cast<size_t>(op - out), static_cast<size_t>(ip - in), CodecStatus::StreamEnded};
}

template <bool Delta>
StageResult run_length_decode_impl(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size,
                                   DeltaRun* delta) {
    const uint8_t* ip = in;
    const uint8_t* const iend = in + in_size;
    uint8_t* op = out;
    uint8_t* const oend = out + out_size;
    CodecStatus status = CodecStatus::Ok;
    while (op < oend) {
        if constexpr (Delta) {
            const size_t at = static_cast<size_t>(op - out);
            if (at >= delta->done + kDeltaStep) delta_advance(out, at & ~size_t{15}, delta);
        }
        if (ip == iend) {
            status = CodecStatus::StreamEnded;
            break;
        }
        const unsigned g = *ip++;
        if (g < 0x80) {
            if (iend - ip >= 128 && oend - op >= 128) {
                const size_t n = static_cast<size_t>(g) + 1;
                for (size_t k = 0; k < n; k += 16) copy16(op + k, ip + k);
                op += n;
                ip += n;
                continue;
            }
            const size_t n = std::min(static_cast<size_t>(g) + 1, static_cast<size_t>(oend - op));
            const size_t have = std::min(n, static_cast<size_t>(iend - ip));
            std::memcpy(op, ip, have);
            op += have;
            ip += have;
            if (have < n) {
                status = CodecStatus::StreamEnded;
                break;
            }
            continue;
        }
        if (ip == iend) {
            status = CodecStatus::StreamEnded;
            break;
        }
        size_t count = ((g & 0x1F) << 8) + *ip++ + 1;
        const size_t size = ((g >> 5) & 3) + 1;
        if (static_cast<size_t>(iend - ip) < size) {
            ip = iend;
            status = CodecStatus::StreamEnded;
            break;
        }
        const uint8_t* element = ip;
        ip += size;
        // A run that would pass the end is cut to the whole elements that still fit.
        if (count * size > static_cast<size_t>(oend - op)) count = static_cast<size_t>(oend - op) / size;
        fill_elements(op, element, size, count, static_cast<size_t>(oend - op));
        op += count * size;
    }
    return {static_cast<size_t>(op - out), static_cast<size_t>(ip - in), status};
}

}  // namespace

StageResult lz_decode(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
    return lz_decode_impl<false>(in, in_size, out, out_size, nullptr);
}

StageResult run_length_decode(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
    return run_length_decode_impl<false>(in, in_size, out, out_size, nullptr);
}

void delta_decode_scalar(uint8_t* bytes, size_t size) {
    uint8_t r[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + r[i & 3]);
        r[i & 3] = bytes[i];
    }
}

void delta_decode(uint8_t* bytes, size_t size) {
    DeltaRun d;
    delta_advance(bytes, size, &d);
}

bool decode_picture_into(const uint8_t* data, size_t size, const PictureHeader& header,
                         uint8_t* out, std::vector<uint8_t>* scratch, std::string* error) {
    const size_t raw_size = static_cast<size_t>(header.width) * header.height * 4;
    if (header.bytes_per_pixel != 4) {
        if (error)
            *error = "compressed picture: " + std::to_string(header.bytes_per_pixel) +
                     " bytes per pixel (only 4 is supported)";
        std::memset(out, 0, raw_size);
        return false;
    }
    // The stream is packed_size bytes after the header, or as much of it as the entry holds.
    const uint8_t* in = data + kPictureHeaderSize;
    const size_t in_size =
        size < kPictureHeaderSize ? 0 : std::min<size_t>(header.packed_size, size - kPictureHeaderSize);

    StageResult lz{}, rl{};
    size_t produced;
    const bool delta = header.flags & kPictureDelta;
    DeltaRun run;  // the delta stage, done while the last stage writes the pixels
    if (header.flags & kPictureRunLength) {
        // The run-length stage needs at most one header byte per 128 bytes of pixels; a larger
        // middle_size could only hold bytes that are never read, so it is not allocated.
        const size_t cap = raw_size + raw_size / 64 + 4096;
        const size_t middle = std::min<size_t>(header.middle_size, cap);
        if (scratch->size() < middle) scratch->resize(middle);
        lz = lz_decode(in, in_size, scratch->data(), middle);
        rl = delta ? run_length_decode_impl<true>(scratch->data(), lz.produced, out, raw_size, &run)
                   : run_length_decode(scratch->data(), lz.produced, out, raw_size);
        produced = rl.produced;
    } else {
        lz = delta ? lz_decode_impl<true>(in, in_size, out, raw_size, &run) : lz_decode(in, in_size, out, raw_size);
        produced = lz.produced;
    }
    if (delta) delta_advance(out, produced, &run);
    if (produced == raw_size) {
        if (error) error->clear();
        return true;
    }
    std::memset(out + produced, 0, raw_size - produced);
    if (error) {
        if (lz.status == CodecStatus::MatchBeforeStart)
            *error = describe(header, "a match refers before the start of the output", produced, raw_size);
        else if (lz.status == CodecStatus::StreamEnded)
            *error = describe(header, "the stream ends early", produced, raw_size);
        else
            *error = describe(header, "the run-length data ends early", produced, raw_size);
    }
    return false;
}

int decode_compressed_picture(const uint8_t* data, size_t size, std::string* error) {
    PictureHeader header;
    if (!read_picture_header(data, size, &header)) {
        if (error) *error = "compressed picture: " + std::to_string(size) + " bytes, shorter than its header";
        return -1;
    }
    if (header.bytes_per_pixel != 4) {
        if (error)
            *error = "compressed picture: " + std::to_string(header.bytes_per_pixel) +
                     " bytes per pixel (only 4 is supported)";
        return -1;
    }
    const int handle = kit::make_pixel_image(header.width, header.height);
    uint8_t* px = handle >= 0 ? kit::pixel_image_pixels(handle) : nullptr;
    if (!px) {
        if (handle >= 0) kit::delete_pixel_image(handle);
        if (error)
            *error = "compressed picture: cannot make a picture of " + std::to_string(header.width) +
                     "x" + std::to_string(header.height) + " pixels";
        return -1;
    }
    std::vector<uint8_t> scratch;
    decode_picture_into(data, size, header, px, &scratch, error);
    return handle;
}

}  // namespace vela
