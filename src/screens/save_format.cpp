// The byte formats of the slot files and the common data, and the save screen's layout values.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/global.h"
#include "screens/save.h"

namespace vela {

namespace {

// Strings occupy bytes 2 to 32767 of the area, and bytes 0-1 hold the backlog count. The thumbnail
// always starts at 32768, however much of the area is used.
constexpr size_t kStringAreaEnd = kSlotStringArea;   // strings live in [2, 32768)
// A backlog entry is kept only when its last NUL lands at or before byte 32766, so byte 32767
// stays zero. The decoder stops reading entries once its position passes this limit.
constexpr size_t kBacklogLimit = 32767;              // an entry must end at or before this

// Little-endian: the low byte goes first, and only the low 16 bits of v are written.
void put16(std::vector<uint8_t>& out, size_t at, int32_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The cast sign-extends, so the bytes FF FF read back as -1. The signed V and L blocks and
// backlog_count depend on this.
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint32_t get32u(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t get32(const uint8_t* p) { return static_cast<int32_t>(get32u(p)); }

// Each thumbnail side is held to 0..4096, so a negative size counts as 0 and a thumbnail is at
// most 4 * 4096 * 4096 bytes.
int clamp_side(int v) { return std::clamp(v, 0, 4096); }

// Reads a NUL-terminated string of the area from *pos; a string that runs to the end of the area
// ends there.
std::string read_area_string(const uint8_t* area, size_t* pos) {
    // A position at or past the end gives "". This covers every string read after one that ran to
    // the end without a NUL, since *pos is then set to 32769.
    size_t start = *pos;
    if (start >= kStringAreaEnd) return {};
    const void* nul = std::memchr(area + start, 0, kStringAreaEnd - start);
    size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - area)
                                : kStringAreaEnd;
    *pos = end + 1;
    return std::string(reinterpret_cast<const char*>(area + start), end - start);
}

std::string describe_offset(size_t offset) { return "offset " + std::to_string(offset); }

}  // namespace

// For a 160 x 120 thumbnail this gives 100018 + 4 * 160 * 120 = 176818 bytes.
size_t slot_file_size(int thumb_width, int thumb_height) {
    return kSlotFixedBytes +
           4u * static_cast<size_t>(clamp_side(thumb_width)) * static_cast<size_t>(clamp_side(thumb_height));
}

// The table is built once, on the first call, as a function-local static. With the register
// starting at 0 and no final inversion, the result differs from the usual zlib-style CRC-32 of the
// same bytes.
uint32_t common_data_crc(const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0;
    // Processes one byte per step: the low byte of the register XOR the data byte indexes the
    // table, and the result is XORed with the register shifted right by 8.
    for (size_t i = 0; i < size; i++) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

// ---- Slot ----------------------------------------------------------------------------------

std::vector<uint8_t> encode_slot(const SlotImage& slot) {
    const int tw = clamp_side(slot.thumb_width);
    const int th = clamp_side(slot.thumb_height);
    // The buffer starts zeroed, so every string's terminating NUL, the unused tail of the string
    // area and a skipped thumbnail all come from this fill.
    std::vector<uint8_t> out(slot_file_size(tw, th), 0);

    // The strings. When they would not fit, the longest are cut to one common length, so that
    // short texts (the script name, the header) always keep their place and content.
    std::vector<const std::string*> texts;
    // The pointers are collected in for_each_slot_string order, which is the same order
    // decode_slot reads them back in.
    for_each_slot_string(slot.strings, [&](const char*, int, const std::string& s) { texts.push_back(&s); });
    // 32766 bytes: positions 2 through 32767.
    const size_t capacity = kStringAreaEnd - 2;
    // need(cut) is the number of bytes the strings take when each one is shortened to at most cut
    // bytes, plus one NUL each.
    auto need = [&](size_t cut) {
        size_t n = 0;
        for (const std::string* t : texts) n += std::min(t->size(), cut) + 1;
        return n;
    };
    size_t cut = SIZE_MAX;
    // need grows with cut, so a binary search finds the largest cut that fits. need(0) counts just
    // the NULs of the 114 strings, 114 bytes, so a cut of 0 always fits and lo stays valid.
    if (need(cut) > capacity) {
        size_t lo = 0, hi = capacity;
        while (lo < hi) {
            // Rounding mid up keeps the loop moving when hi = lo + 1, because lo = mid then makes
            // progress.
            const size_t mid = (lo + hi + 1) / 2;
            if (need(mid) <= capacity) lo = mid;
            else hi = mid - 1;
        }
        cut = lo;
    }
    size_t pos = 2;
    for (const std::string* t : texts) {
        const size_t n = std::min(t->size(), cut);
        std::memcpy(out.data() + pos, t->data(), n);
        // The +1 skips the byte already zeroed, which serves as the NUL.
        pos += n + 1;
    }
    // The backlog, newest first, as long as whole entries fit.
    int16_t count = 0;
    for (const BacklogRecord& e : slot.backlog) {
        // The four strings plus one NUL each.
        const size_t need = e.sprites.size() + e.scene.size() + e.speaker.size() + e.text.size() + 4;
        // The loop stops at the first entry that does not fit, so later (older) entries are
        // dropped even if they are shorter. The count is capped at INT16_MAX for its 16-bit field.
        if (pos + need > kBacklogLimit || count == INT16_MAX) break;
        for (const std::string* s : {&e.sprites, &e.scene, &e.speaker, &e.text}) {
            std::memcpy(out.data() + pos, s->data(), s->size());
            pos += s->size() + 1;
        }
        count++;
    }
    // The count is written last, once it is known how many entries fit.
    put16(out, 0, count);

    // The thumbnail.
    size_t at = kSlotStringArea;
    const size_t thumb_bytes = 4u * static_cast<size_t>(tw) * static_cast<size_t>(th);
    // A thumbnail of the wrong size, or an empty one, leaves these bytes zero, with every channel
    // including alpha at 0.
    if (slot.thumbnail.size() == thumb_bytes && thumb_bytes > 0)
        std::memcpy(out.data() + at, slot.thumbnail.data(), thumb_bytes);
    at += thumb_bytes;

    // The blocks follow in a fixed order: V 20000, B 30000, F 1250, D 4000, R 4000, L 2000, S_copy
    // 2000 and S 4000 bytes. That makes 67250 bytes, plus the 32768-byte string area, which gives
    // kSlotFixedBytes = 100018.
    for (int16_t v : slot.V) put16(out, at, v), at += 2;
    std::memcpy(out.data() + at, slot.B.data(), slot.B.size());
    at += slot.B.size();
    std::memcpy(out.data() + at, slot.F.data(), slot.F.size());
    at += slot.F.size();
    for (int32_t v : slot.D) put32(out, at, static_cast<uint32_t>(v)), at += 4;
    for (int32_t v : slot.R) put32(out, at, static_cast<uint32_t>(v)), at += 4;
    for (int16_t v : slot.L) put16(out, at, v), at += 2;
    for (int32_t v : slot.S_copy) put32(out, at, static_cast<uint32_t>(v)), at += 4;
    for (int32_t v : slot.S) put32(out, at, static_cast<uint32_t>(v)), at += 4;
    return out;
}

bool decode_slot(const uint8_t* data, size_t size, int thumb_width, int thumb_height,
                 SlotImage* out, std::string* error) {
    const int tw = clamp_side(thumb_width);
    const int th = clamp_side(thumb_height);
    const size_t expected = slot_file_size(tw, th);
    // Only an exact size is accepted. On failure *out is not touched, so a caller's previous image
    // survives a refused slot.
    if (size != expected) {
        if (error != nullptr) {
            *error = size < expected
                         ? "truncated: " + std::to_string(size) + " bytes, a slot with a " +
                               std::to_string(tw) + "x" + std::to_string(th) + " thumbnail has " +
                               std::to_string(expected) + " (the data ends at " +
                               describe_offset(size) + ")"
                         : "wrong length: " + std::to_string(size) + " bytes, expected " +
                               std::to_string(expected) + " (extra data from " +
                               describe_offset(expected) + ")";
        }
        return false;
    }
    SlotImage& s = *out;
    s.thumb_width = tw;
    s.thumb_height = th;
    size_t pos = 2;
    // The strings are read in the order they were written. A string the encoder shortened comes
    // back shortened.
    for_each_slot_string(s.strings, [&](const char*, int, std::string& text) {
        text = read_area_string(data, &pos);
    });
    s.backlog_count = get16(data);
    s.backlog.clear();
    // A negative stored count reads no entries. The position check stops reading once the area is
    // used up, whatever the count says.
    for (int i = 0; i < s.backlog_count && pos <= kBacklogLimit; i++) {
        BacklogRecord e;
        e.sprites = read_area_string(data, &pos);
        e.scene = read_area_string(data, &pos);
        e.speaker = read_area_string(data, &pos);
        e.text = read_area_string(data, &pos);
        s.backlog.push_back(std::move(e));
    }
    // The thumbnail and the variable blocks are at fixed offsets, independent of where the strings
    // ended.
    size_t at = kSlotStringArea;
    const size_t thumb_bytes = 4u * static_cast<size_t>(tw) * static_cast<size_t>(th);
    s.thumbnail.assign(data + at, data + at + thumb_bytes);
    at += thumb_bytes;
    for (int16_t& v : s.V) v = get16(data + at), at += 2;
    std::memcpy(s.B.data(), data + at, s.B.size());
    at += s.B.size();
    std::memcpy(s.F.data(), data + at, s.F.size());
    at += s.F.size();
    for (int32_t& v : s.D) v = get32(data + at), at += 4;
    for (int32_t& v : s.R) v = get32(data + at), at += 4;
    for (int16_t& v : s.L) v = get16(data + at), at += 2;
    for (int32_t& v : s.S_copy) v = get32(data + at), at += 4;
    for (int32_t& v : s.S) v = get32(data + at), at += 4;
    return true;
}

// ---- Common data ---------------------------------------------------------------------------

std::vector<uint8_t> encode_common_data(const CommonImage& c) {
    std::vector<uint8_t> out(kCommonDataBytes, 0);
    // The layout is 4 + 65536 + 2048 + 512 + 125 + 400 bytes = 68625, which is exactly
    // kCommonCrcSpan. The CRC then takes bytes 68625-68628 and B_global bytes 68629-78628, for
    // 78629 bytes in all.
    put32(out, 0, c.unused);
    size_t at = 4;
    std::memcpy(out.data() + at, c.read_flags.data(), c.read_flags.size());
    at += c.read_flags.size();
    std::memcpy(out.data() + at, c.seen_flags.data(), c.seen_flags.size());
    at += c.seen_flags.size();
    std::memcpy(out.data() + at, c.extra_flags.data(), c.extra_flags.size());
    at += c.extra_flags.size();
    std::memcpy(out.data() + at, c.E.data(), c.E.size());
    at += c.E.size();
    for (int32_t g : c.G) put32(out, at, static_cast<uint32_t>(g)), at += 4;
    // B_global lies after the CRC, so it is not covered by the check.
    put32(out, kCommonCrcSpan, common_data_crc(out.data(), kCommonCrcSpan));
    std::memcpy(out.data() + kCommonCrcSpan + 4, c.B_global.data(), c.B_global.size());
    return out;
}

bool decode_common_data(const uint8_t* data, size_t size, CommonImage* out, std::string* error) {
    CommonImage& c = *out;
    // Every field is reset first, so a field the bytes do not reach ends up zero.
    c = CommonImage{};
    // Fill what the bytes hold, so that a tool can show a damaged file.
    std::vector<uint8_t> bytes(data, data + std::min(size, kCommonDataBytes));
    // Padding a copy to the full length with zeros lets the fixed-offset reads below run on short
    // input without reading past it.
    bytes.resize(kCommonDataBytes, 0);
    c.unused = get32u(bytes.data());
    size_t at = 4;
    std::memcpy(c.read_flags.data(), bytes.data() + at, c.read_flags.size());
    at += c.read_flags.size();
    std::memcpy(c.seen_flags.data(), bytes.data() + at, c.seen_flags.size());
    at += c.seen_flags.size();
    std::memcpy(c.extra_flags.data(), bytes.data() + at, c.extra_flags.size());
    at += c.extra_flags.size();
    std::memcpy(c.E.data(), bytes.data() + at, c.E.size());
    at += c.E.size();
    for (int32_t& g : c.G) g = get32(bytes.data() + at), at += 4;
    c.stored_crc = get32u(bytes.data() + kCommonCrcSpan);
    std::memcpy(c.B_global.data(), bytes.data() + kCommonCrcSpan + 4, c.B_global.size());
    // The length is checked only after the fields are filled, so a damaged file still shows its
    // contents.
    if (size != kCommonDataBytes) {
        if (error != nullptr)
            *error = "wrong length: " + std::to_string(size) + " bytes, expected " +
                     std::to_string(kCommonDataBytes) +
                     (size < kCommonDataBytes ? " (the data ends at " + describe_offset(size) + ")"
                                              : " (extra data from " + describe_offset(kCommonDataBytes) + ")");
        return false;
    }
    // With the length already confirmed, the CRC is computed over the caller's own bytes.
    const uint32_t crc = common_data_crc(data, kCommonCrcSpan);
    if (crc != c.stored_crc) {
        if (error != nullptr) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "bad CRC at offset %zu: stored 0x%08X, bytes 0-%zu give 0x%08X",
                          kCommonCrcSpan, c.stored_crc, kCommonCrcSpan - 1, crc);
            *error = buf;
        }
        return false;
    }
    return true;
}

// ---- Layout --------------------------------------------------------------------------------

SaveLayout save_layout() {
    SaveLayout l;
    const auto& raw = g_def.raw;
    // The raw definition is read as little-endian fields; i16 sign-extends, and the last field
    // read ends at byte 0x6E3.
    auto i16 = [&](size_t offset) { return static_cast<int>(get16(raw.data() + offset)); };
    auto u8 = [&](size_t offset) { return static_cast<int>(raw[offset]); };
    auto rect = [&](size_t offset) {
        return std::array<int, 4>{i16(offset), i16(offset + 2), i16(offset + 4), i16(offset + 6)};
    };
    l.slot_width = i16(0x5C0);
    l.slot_height = i16(0x5C2);
    l.grid_x = i16(0x5C4);
    l.grid_y = i16(0x5C6);
    l.grid_step_x = i16(0x5C8);
    l.grid_step_y = i16(0x5CA);
    l.slot_text_x = i16(0x5CC);
    l.slot_text_y = i16(0x5CE);
    l.tab_width = i16(0x5D0);
    l.tab_height = i16(0x5D2);
    l.tab_x = i16(0x5D4);
    l.tab_y = i16(0x5D6);
    l.tab_step_x = i16(0x5D8);
    l.tab_step_y = i16(0x5DA);
    l.thumb_in_slot = u8(0x5DC);
    // Negative thumbnail sides become 0, which the save screen treats as having no thumbnail or
    // preview.
    l.thumb_width = std::max(0, i16(0x5E0));
    l.thumb_height = std::max(0, i16(0x5E2));
    l.thumb_x = i16(0x5E4);
    l.thumb_y = i16(0x5E6);
    l.rect_close = rect(0x5E8);
    l.rect_delete = rect(0x5F0);
    // A zero byte falls back to the defaults: 2 columns, 5 rows, 10 pages and a comment line step
    // of 21.
    l.columns = u8(0x5F8) != 0 ? u8(0x5F8) : 2;
    l.rows = u8(0x5F9) != 0 ? u8(0x5F9) : 5;
    l.pages = u8(0x5FA) != 0 ? u8(0x5FA) : 10;
    l.choice_save_page = u8(0x5FB);
    l.quick_save_page = u8(0x5FC);
    l.column_major = u8(0x5FD);
    l.comment_line_bytes = u8(0x5FE);
    l.comment_line_step = u8(0x5FF) != 0 ? u8(0x5FF) : 21;
    l.rect_copy = rect(0x6A0);
    l.rect_move = rect(0x6A8);
    l.rect_prev_page = rect(0x6B0);
    l.rect_next_page = rect(0x6B8);
    l.rect_to_save = rect(0x6C0);
    l.rect_to_load = rect(0x6C8);
    l.comment_x = i16(0x6D0);
    l.comment_y = i16(0x6D2);
    l.date_x = i16(0x6D4);
    l.date_y = i16(0x6D6);
    l.time_x = i16(0x6D8);
    l.time_y = i16(0x6DA);
    l.comment_font_size = u8(0x6DE);
    l.date_font_size = u8(0x6DF);
    l.latest_mark_dx = i16(0x6E0);
    l.latest_mark_dy = i16(0x6E2);
    return l;
}

}  // namespace vela
