// Script variables: the ten numbered families in one 16-bit address space, the read and seen
// flags and the string variables. S0-S999 are the engine's registers, G0-G99 the player's
// settings. Expressions of compiled scripts are evaluated here too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vela {

struct ScriptSlot;

struct ScriptVariables {
    std::array<int16_t, 10000> V{};
    std::array<uint8_t, 30000> B{};         // B20000-B29999 belong to the common data
    std::array<uint8_t, 10000 / 8> F{};     // bits
    std::array<uint8_t, 1000 / 8> E{};      // bits, common data
    std::array<int32_t, 1000> D{};
    std::array<int32_t, 1000> R{};
    std::array<int32_t, 1000> S{};          // engine registers
    std::array<int16_t, 1000> L{};
    std::array<int32_t, 100> G{};           // player's settings (common data)
    std::array<uint8_t, 524288 / 8> read_flags{};   // one bit per text line of the game
    std::array<uint8_t, 16384 / 8> seen_flags{};    // one bit per gallery picture
    std::array<std::string, 10> strings;    // $0-$9, Shift-JIS
};

extern ScriptVariables g_vars;

// The engine registers S0-S999 and the settings G0-G99 (no range check beyond the array's).
inline int32_t& S(int n) { return g_vars.S[static_cast<size_t>(n)]; }
inline int32_t& G(int n) { return g_vars.G[static_cast<size_t>(n)]; }

void reset_script_variables();

// ---- Address map ---------------------------------------------------------------------------
// One uint16 address per variable. Q addresses (and constants of command operands) are
// kAddrConst + n.
constexpr uint32_t kAddrV = 0;
constexpr uint32_t kAddrB = 10000;
constexpr uint32_t kAddrF = 40000;
constexpr uint32_t kAddrE = 50000;
constexpr uint32_t kAddrD = 51000;
constexpr uint32_t kAddrR = 52000;
constexpr uint32_t kAddrS = 53000;
constexpr uint32_t kAddrL = 54000;
constexpr uint32_t kAddrG = 55000;
constexpr uint32_t kAddrConst = 55100;   // 55100 + n: constant n (operands) or Q n (expressions)
constexpr uint32_t kAddrConstEnd = 65100;
constexpr uint32_t kAddrRandomEnd = 57000;  // Q1 - Q1899 lie below
constexpr uint32_t kNoVariable = 0xFFFF;

constexpr size_t kReadFlagCount = 524288;
constexpr size_t kSeenFlagCount = 16384;

// "変数範囲外エラー" and "式がおかしい" in Shift-JIS, the run-time errors handed to report_error.
extern const char kVariableRangeError[];
extern const char kBadExpressionError[];

// The operand read of commands: families as stored (bits 0 or 1, V and L sign-extended); 0xFFFF
// gives -1; 55100-65099 give the constant address - 55100; anything else reports the range error
// and gives 0.
int32_t read_variable(uint32_t address);
// As read_variable, except that 55101-56999 (Q1-Q1899) give a random number 0 .. n-1 and
// addresses from 57000 on report the range error and give 0. 55100 reads as 0.
int32_t read_variable_in_expression(uint32_t address);
// V and L keep the low 16 bits; D, R, S, G 32 bits; F the bit (value != 0); E is set when
// value != 0 and never cleared; B is read-only. Other addresses report the range error.
void write_variable(uint32_t address, int32_t value);

// Read flags (one per text line of the game) and seen flags (one per gallery picture). Numbers
// outside the set read as false and change nothing.
bool line_read_flag(int64_t index);
void set_line_read_flag(int64_t index, bool on);
bool seen_flag(int64_t index);
void set_seen_flag(int64_t index, bool on);

// ---- Expressions ---------------------------------------------------------------------------
// Item bytes of compiled expressions.
namespace expr {
constexpr uint8_t kVarMax = 234;     // 0-234: variable, address = byte * 256 + next byte
constexpr uint8_t kConst8 = 235;
constexpr uint8_t kConst16 = 236;
constexpr uint8_t kConst32 = 237;
constexpr uint8_t kAdd = 238, kSub = 239, kMul = 240, kDiv = 241, kMod = 244;
constexpr uint8_t kEq = 245, kNe = 246, kGt = 247, kGe = 248, kLt = 249, kLe = 250;
constexpr uint8_t kAnd = 251, kOr = 252, kOpen = 253, kClose = 254, kEnd = 255;
constexpr int kMaxItems = 256;
}  // namespace expr

enum class ExprMode { Condition, Statement };

// Evaluates the expression that starts at code[*pos], reading no byte at or after code[size].
// *pos is left after the end byte (or where reading had to stop: the end of the data, an item cut
// by it, or the item limit). Condition mode gives the truth of the comparisons; statement mode
// assigns when the expression is "target = ..." and gives false. An expression without any
// comparison reports "式がおかしい" and gives false.
bool evaluate_expression(const uint8_t* code, size_t size, size_t* pos, ExprMode mode);
// The same on a slot's code, from the record cursor *cursor.
bool evaluate_expression(const ScriptSlot& slot, size_t* cursor, ExprMode mode);

// Byte length of the expression at code[pos] including its end byte, without evaluating it;
// stops at the end of the data or after the item limit.
size_t expression_length(const uint8_t* code, size_t size, size_t pos);

// ---- Range commands ------------------------------------------------------------------------
// Family codes of FLAGSET and FLAGSET2 records.
enum FlagFamily : uint8_t { kFlagE = 0, kFlagF = 1, kFlagV = 2, kFlagS = 3 };

// FLAGSET: E and F flags first..last := value != 0; V and S first..last := value when value != 0.
// The range is clipped to the family; an unknown family code is E. Returns true when the common
// data changed and must be stored by the caller.
bool flagset(uint8_t family, int64_t first, int64_t last, int32_t value);
// FLAGSET2: variable first + i := values[i]; E and F store value != 0, V and S the value (0
// included). Numbers beyond the family are passed over. true when the common data must be stored.
bool flagset2(uint8_t family, int64_t first, const int16_t* values, size_t count);
// The FLAGSET2 record payload as the compiler writes it: byte family, byte count, uint16 first,
// count x int16 values. A payload shorter than its count sets the values that are present.
bool flagset2_from_payload(const uint8_t* payload, size_t size);
// READFLAG / SEENFLAG ranges: flags first..last := on, clipped to the flag set. The caller stores
// the common data afterwards.
void set_read_flag_range(bool on, int64_t first, int64_t last);
void set_seen_flag_range(bool on, int64_t first, int64_t last);

// The new-game reset: V, B0-B19999, F, D, R, S and L := 0, $9 := "", then the engine registers
// from the game definition. E, G, B20000-B29999 and the read and seen flags are kept.
void reset_game_variables();

}  // namespace vela
