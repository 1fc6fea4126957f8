// The command records of compiled scripts (opcodes 16-116): the word of each opcode and the
// operand kinds of its payload, in payload order. The interpreter decodes payloads with it and the
// script listing of velatool prints them with it.
//
// Operand kinds, one character each:
//   b byte   w int16   u uint16   d int32   s str (int16 pool index, -1 none)   v var (uint16)
//   e effect byte   x expression (items up to its end byte 255)
//   k a byte that chose the command word (JMP/CHAIN, OBJ_IN/OUT/MOV)
//   f FLAGSET family byte (E 0, F 1, V 2, S 3)
//   c choice list: byte count, then count + 1 uint16 record offsets (items, then the close record)
//   S sprite names: byte count, count x str
//   B BRING: byte speed, byte count, count x byte
//   W WATCH: byte 255 (ON), 254 (OFF), or byte slot followed by a var
//   O OBJ: byte count, count x var
//   T SET_SPR: byte table; table 3 (reset) ends there, the others: byte count, count x int16
//   F FLAGSET2: family byte, byte count, uint16 first, count x int16
//   Y SYNC: uint16 time, byte kind, then by kind: 1 "suu", 2 "su", 3 "s", 4 "su", 5 "s", else none
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vela {

constexpr uint8_t kFirstOpcode = 16;
constexpr uint8_t kLastOpcode = 116;

struct CommandInfo {
    uint8_t opcode;
    const char* word;       // nullptr: no command has this opcode
    const char* operands;   // kinds in payload order ("" for none)
};

// The row of an opcode; nullptr below 16, above 116 and for the opcodes without a command
// (58, 62, 63, 64, 98, 114).
const CommandInfo* command_info(uint8_t opcode);

// The word of a command record: for JMP and OBJ_IN the first payload byte picks CHAIN, OBJ_OUT or
// OBJ_MOV. nullptr when the opcode has no command.
const char* command_word(uint8_t opcode, const uint8_t* payload, size_t size);

// The operand values of one payload, flattened in payload order:
//   b w u d s v e k f: one value each (str as its signed index, var as its unsigned address)
//   x: the payload offset where the expression starts (the expression is passed over)
//   c: count, then the count + 1 offsets       S: count, then count indices
//   B: speed, count, then count bytes           W: the byte, then the var unless 254 or 255
//   O: count, then count addresses              T: table, then (unless 3) count and the values
//   F: family, count, first, then the values    Y: time, kind, then the kind's operands
struct DecodedOperands {
    static constexpr size_t kCapacity = 300;
    std::array<int32_t, kCapacity> value{};
    size_t count = 0;
    bool complete = true;   // false when the payload ended inside an operand
    size_t end = 0;         // payload offset after the last operand read

    int32_t operator[](size_t i) const { return i < count ? value[i] : 0; }
};

// Decodes payload[0 .. size) by the row's kinds; never reads at or after payload[size]. Values an
// operand cut by the end would have had are left out, and complete is false.
void decode_operands(const CommandInfo& info, const uint8_t* payload, size_t size,
                     DecodedOperands* out);

}  // namespace vela
