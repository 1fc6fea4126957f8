// Shared pieces of the compiler's source files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/compile.h"

namespace vela::compile_detail {

extern const char kMsgDuplicateLabel[];
extern const char kMsgTooManyLabels[];
extern const char kMsgNestTooDeep[];
extern const char kMsgBadBlock[];
extern const char kMsgTooLong[];
extern const char kMsgSyntax[];
extern const char kMsgBadParameter[];
extern const char kMsgRange[];
extern const char kMsgTooManyItems[];
extern const char kMsgCodeFull[];
extern const char kMsgPoolFull[];

// Keeps the message with the current line and hands it to report_error.
void message(std::string text);

// String pool: intern finds an equal text or appends it; append_string always appends.
// -1 when the pool is full.
int32_t intern(std::string_view text);
int32_t append_string(std::string_view text);

inline void put8(int32_t v) { g_compile.code.push_back(static_cast<uint8_t>(v)); }
inline void put16(int32_t v) {
    g_compile.code.push_back(static_cast<uint8_t>(v));
    g_compile.code.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(int32_t v) {
    put16(v);
    put16(v >> 16);
}

// A record of the current line: header, content through put*, then end_record (which fills in the
// length, shortens content beyond 255 bytes and drops records that do not fit the code buffer).
void begin_record();
void end_record();
void simple_record(uint8_t type);
void patch16(size_t pos, size_t value);
void add_fixup(uint32_t line, size_t pos);
void always_true_expression();

// A line that begins with '@' or '*' (compile_command.cpp).
void compile_command_line(std::string_view line);

}  // namespace vela::compile_detail
