/*
 * Holds the four global script slots and loads a compiled script image into one of them. The image
 * is a 16-byte header (32-bit code length at offset 4; 16-bit string, label and line counts at 8,
 * 10 and 12), then the code, the 16-bit label offsets, and zero-terminated pool strings followed
 * by label names. The new slot is built apart and moved over the old one only after every check
 * has passed.
 */
#include "script/script_slots.h"

#include "script/sub.h"

#include <algorithm>
#include <cstring>

#include "platform/kit_bytes.h"

namespace vela {

std::array<ScriptSlot, 4> g_slots;

void reset_script_slots() {
    for (ScriptSlot& s : g_slots) s = ScriptSlot{};
}

namespace {

using kit::le16;
using kit::le32;

// Reads up to count zero-terminated strings from [p, end); a string cut by the end of the data
// ends there.
void read_strings(const uint8_t*& p, const uint8_t* end, size_t count,
                  std::vector<std::string>* out) {
    for (size_t i = 0; i < count && p < end; i++) {
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        const uint8_t* stop = nul != nullptr ? static_cast<const uint8_t*>(nul) : end;
        out->emplace_back(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
        // Steps past the terminator. A cut string leaves p at end, so a later read_strings call on
        // the same data reads nothing.
        p = stop < end ? stop + 1 : end;
    }
}

}  // namespace

bool fill_slot_from_image(ScriptSlot& slot, const uint8_t* data, size_t size, std::string* error) {
    if (size < 16) {
        *error = "compiled script shorter than its header";
        return false;
    }
    uint32_t code_length = le32(data + 4);
    uint16_t string_count = le16(data + 8);
    uint16_t label_count = le16(data + 10);
    uint16_t lines = le16(data + 12);
    if (code_length > kSlotCodeCapacity) {
        *error = "compiled script code of " + std::to_string(code_length) +
                 " bytes does not fit a slot of " + std::to_string(kSlotCodeCapacity);
        return false;
    }
    if (code_length > size - 16) {
        *error = "compiled script code runs past the end of the data";
        return false;
    }
    const uint8_t* p = data + 16;
    const uint8_t* end = data + size;
    ScriptSlot fresh;
    fresh.code.assign(p, p + code_length);
    p += code_length;
    // Counts only the whole 16-bit offsets left in the data: label_count 10 with 7 bytes left
    // gives 3.
    size_t labels_present = std::min<size_t>(label_count, static_cast<size_t>(end - p) / 2);
    fresh.label_count = std::min(labels_present, kSlotLabelCapacity);
    for (size_t i = 0; i < labels_present; i++) {
        // Offsets beyond the slot's capacity are not stored, but p still moves over them so the
        // strings start at the right byte.
        if (i < kSlotLabelCapacity) fresh.label_offsets[i] = le16(p);
        p += 2;
    }
    read_strings(p, end, string_count, &fresh.strings);
    // Names are read with the header's label_count, so there can be more names than stored
    // offsets.
    read_strings(p, end, label_count, &fresh.label_names);
    // emplace does not overwrite, so when two names match after sjis_upper the index of the first
    // one stays.
    for (size_t i = 0; i < fresh.label_names.size(); i++)
        fresh.label_index.emplace(sjis_upper(fresh.label_names[i]), i);
    fresh.message_count = lines;
    // The image carries no name, so the slot keeps its own.
    fresh.name = slot.name;
    slot = std::move(fresh);
    return true;
}

}  // namespace vela
