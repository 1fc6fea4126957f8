// velatool inspect: a readable listing of a compiled script (NAME.CMP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// `velatool inspect FILE.CMP`: prints the listing to standard output. 0 on success, 1 when the
// file cannot be read. A damaged file is still listed as far as its bytes allow, with notes.
int run_inspect_compiled(const std::string& path);

namespace velatool {

// The listing (UTF-8) of a compiled script image of any bytes: the header, one line per record
// (code offset, source line, record type or command word, decoded operands with the texts of the
// string pool and the items of expressions), then the labels and the string pool. Problems of the
// image appear as lines beginning with "!".
std::string disassemble_compiled(const uint8_t* data, size_t size);

// One expression in the listing's notation ("V1 > 3 && Q10 = 0"), read from code[pos] up to its
// end byte; *pos is left after it. Never reads at or after code[size].
std::string format_expression(const uint8_t* code, size_t size, size_t* pos);

// A variable address as a script writes it ("V12", "S800", "Q10"); constants of command operands
// (55100 + n) as the number, 0xFFFF as "-".
std::string format_variable(uint32_t address, bool in_expression);

}  // namespace velatool
