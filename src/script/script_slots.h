// The four script slots that hold loaded compiled scripts: 0 the main script, 1 definition
// scripts and CALL2 sub-scripts, 2 unused, 3 scratch code of click-map conditions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vela {

constexpr size_t kSlotCodeCapacity = 60000;
constexpr size_t kSlotLabelCapacity = 256;

struct ScriptSlot {
    std::vector<uint8_t> code;                 // the record stream (at most kSlotCodeCapacity)
    std::vector<std::string> strings;          // the string pool, Shift-JIS
    std::array<uint16_t, kSlotLabelCapacity> label_offsets{};
    size_t label_count = 0;                    // offsets held (at most kSlotLabelCapacity)
    std::vector<std::string> label_names;      // in label order, as stored
    std::unordered_map<std::string, size_t> label_index;  // upper-cased name -> first label
    uint32_t pc = 0;                           // code offset of the next record
    std::string name;                          // upper-cased script name
    int32_t line = 0;                          // line of the record being run
    uint16_t message_count = 0;                // source line count of the script
};

extern std::array<ScriptSlot, 4> g_slots;
void reset_script_slots();

// Fills a slot from a compiled script image (the layout of a NAME.CMP file). Any bytes are
// accepted: counts beyond the data are clipped, code longer than the slot is refused. false with
// *error set when the image cannot be loaded; the slot is then left as it was.
bool fill_slot_from_image(ScriptSlot& slot, const uint8_t* data, size_t size, std::string* error);

}  // namespace vela
