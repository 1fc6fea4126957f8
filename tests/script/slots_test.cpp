/*
 * Checks that fill_slot_from_image turns a compiled script image into a ScriptSlot, and how it
 * treats damaged images. The image helper lays out a 16-byte header followed by a body. The header
 * holds the body size, the code length, the string count, the label count, a message count of 7
 * and a zero word. The body holds the code, the 16-bit label offsets, the zero-terminated pool
 * strings and the zero-terminated label names. One test loads a good image; the other runs corrupt
 * images that must be refused with an error and leave the slot untouched, or load with clipped
 * contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_slots.h"

namespace vela {
namespace {

// Writes the low 16 bits little-endian and drops the rest, so 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
// Low half first, so the whole word is little-endian: 0x0000EA61 becomes 61 EA 00 00.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// A compiled image: header, code, label offsets, pool strings, label names.
std::vector<uint8_t> image(const std::vector<uint8_t>& code, const std::vector<std::string>& strings,
                           const std::vector<std::pair<std::string, uint16_t>>& labels,
                           uint32_t code_length_field = 0xFFFFFFFF) {
    std::vector<uint8_t> body = code;
    for (const auto& l : labels) put16(body, l.second);
    // The range runs one byte past the text, so each string goes in with its terminating zero, the
    // separator the loader splits on.
    for (const auto& s : strings) body.insert(body.end(), s.begin(), s.end() + 1);
    for (const auto& l : labels) body.insert(body.end(), l.first.begin(), l.first.end() + 1);
    std::vector<uint8_t> out;
    // Header offsets used by the damage cases: bytes 0-3 body size, 4-7 code length, 8-9 strings,
    // 10-11 labels, 12-13 message count, 14-15 zero.
    put32(out, static_cast<uint32_t>(body.size()));
    // The 0xFFFFFFFF default means the true code size; any other value forges the field, so a
    // claimed length can disagree with the bytes present.
    put32(out, code_length_field != 0xFFFFFFFF ? code_length_field : static_cast<uint32_t>(code.size()));
    put16(out, static_cast<uint32_t>(strings.size()));
    put16(out, static_cast<uint32_t>(labels.size()));
    put16(out, 7);
    put16(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(Slots, FillsASlotFromAnImage) {
    std::vector<uint8_t> img = image({0, 0, 2, 3, 0, 0}, {"one", "two"}, {{"start", 3}, {"Loop", 5}});
    ScriptSlot slot;
    slot.name = "MAIN";
    // A stale pc and a name are set first, to show that loading resets pc to 0 and keeps the name.
    slot.pc = 9;
    std::string error;
    ASSERT_TRUE(fill_slot_from_image(slot, img.data(), img.size(), &error)) << error;
    EXPECT_EQ(slot.code.size(), 6u);
    EXPECT_EQ(slot.strings, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(slot.label_count, 2u);
    EXPECT_EQ(slot.label_offsets[1], 5);
    // The label index is keyed in upper case: "Loop" is found as "LOOP", at position 1.
    EXPECT_EQ(slot.label_index.at("LOOP"), 1u);
    EXPECT_EQ(slot.message_count, 7);
    EXPECT_EQ(slot.pc, 0u);
    EXPECT_EQ(slot.name, "MAIN");
}

TEST(Slots, DamagedImagesAreRefusedOrClipped) {
    const std::vector<uint8_t> good = image({0, 0, 1, 3, 0}, {"abc", "de"}, {{"L1", 3}, {"L2", 4}});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
        size_t strings, labels;
    };
    std::vector<uint8_t> huge_code = good;
    // Bytes 4 and 5 are the low half of the code-length field; with bytes 6 and 7 still zero it
    // reads 0x0000EA61.
    huge_code[4] = 0x61, huge_code[5] = 0xEA;  // 60001 bytes of code
    std::vector<uint8_t> negative_code = good;
    // Byte 7 is the top byte of the code length, so 0x80 sets its sign bit.
    negative_code[7] = 0x80;
    // The header claims 6 code bytes, but the body holds only the 5 real ones.
    std::vector<uint8_t> code_past_end = image({0, 0, 1, 3, 0}, {}, {}, 6);
    std::vector<uint8_t> many_strings = good;
    // With 65535 strings asked for, the loader takes every zero-terminated run after the offsets:
    // "abc", "de", "L1" and "L2". That gives the expected 4 strings and leaves no label names.
    many_strings[8] = 0xFF, many_strings[9] = 0xFF;
    std::vector<uint8_t> no_terminator = good;
    // Drops the zero after "L2"; the case still expects both label names.
    no_terminator.pop_back();
    std::vector<uint8_t> labels_cut = image({0}, {}, {});
    // Byte 10 is the low byte of the label count, and the body has no offset bytes at all, so no
    // labels can be read.
    labels_cut[10] = 200;  // 200 labels, no offsets
    std::vector<std::pair<std::string, uint16_t>> many;
    for (int i = 0; i < 300; i++) many.push_back({"L" + std::to_string(i), static_cast<uint16_t>(i)});
    const Case cases[] = {
        {"empty", {}, false, 0, 0},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 15), false, 0, 0},
        {"code beyond a slot", huge_code, false, 0, 0},
        {"negative code length", negative_code, false, 0, 0},
        {"code past the data", code_past_end, false, 0, 0},
        {"string count beyond the data", many_strings, true, 4, 0},
        {"last label name unterminated", no_terminator, true, 2, 2},
        {"label offsets missing", labels_cut, true, 0, 0},
        {"more than 256 labels", image({0}, {}, many), true, 0, 300},
    };
    for (const Case& c : cases) {
        ScriptSlot slot;
        // A marker string that a refused load must not overwrite.
        slot.strings = {"kept"};
        std::string error;
        bool ok = fill_slot_from_image(slot, c.bytes.data(), c.bytes.size(), &error);
        EXPECT_EQ(ok, c.loads) << c.what;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << c.what;
            EXPECT_EQ(slot.strings, std::vector<std::string>{"kept"}) << c.what;
            continue;
        }
        EXPECT_EQ(slot.strings.size(), c.strings) << c.what;
        EXPECT_EQ(slot.label_names.size(), c.labels) << c.what;
        // label_names may hold all 300 names, while label_count stays within the slot's capacity.
        EXPECT_LE(slot.label_count, kSlotLabelCapacity) << c.what;
    }
}

}  // namespace
}  // namespace vela
