// Shared inside the interpreter: the record being run and how its step ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "script/command_table.h"
#include "script/script_slots.h"
#include "script/script_vars.h"

namespace vela::interp {

// How a record ends.
enum class Outcome {
    Common,   // the common end: the program counter moves on, S10 decides whether to stop
    Yield,    // the script waits for the next frame (1)
    GoOn,     // the script goes on in this frame (0), whatever S10 says
};

struct Step {
    int slot_index = 0;
    ScriptSlot* slot = nullptr;
    uint32_t start = 0;            // code offset of the record
    uint32_t end = 0;              // first byte after it
    uint8_t type = 0;
    // The bytes after the type byte. Valid until a script is loaded into the running slot: take
    // every text and number out of them before calling anything that may load a script.
    const uint8_t* payload = nullptr;
    size_t payload_size = 0;
    uint32_t cursor = 0;           // the program counter when the record ends
    bool pc_done = false;          // the program counter was set already; leave it alone
};


// A record of the code stream: a 3-byte header (line, content length) and its content.
struct Record {
    uint32_t start = 0;
    uint32_t end = 0;
    uint16_t line = 0;
    uint8_t length = 0;
    const uint8_t* content = nullptr;   // length bytes
};
// The record at a code offset when its header and content lie inside the code.
bool read_record(const ScriptSlot& slot, uint32_t at, Record* r);

// A pool text of a slot; "" for -1 and for indices outside the pool.
std::string pool_text(const ScriptSlot& slot, int32_t index);
// Skip mode on or off, with S8.
void set_skip(bool on);
// The speaker name is cleared and the name plate hides it.
void clear_speaker_name();

// Commands that are not flow of control (script_commands.cpp). The program counter is already
// after the record when it runs.
Outcome run_command(Step& st, const DecodedOperands& op);

}  // namespace vela::interp
