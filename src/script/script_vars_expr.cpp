// Evaluation of compiled expressions: items strictly from left to right, no precedence.
#include <cstdint>
#include <limits>

#include "devtools/debug.h"
#include "script/script_slots.h"
#include "script/script_vars.h"

namespace vela {

namespace {

using namespace expr;

// Signed 32-bit arithmetic that wraps instead of overflowing; division and remainder truncate
// toward zero and give 0 for a zero divisor.
inline int32_t apply(uint8_t op, int32_t a, int32_t b) {
    // Working on unsigned copies makes overflow wrap instead of being undefined: INT32_MAX + 1
    // gives INT32_MIN.
    auto ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case kSub: return static_cast<int32_t>(ua - ub);
    case kMul: return static_cast<int32_t>(ua * ub);
    case kDiv:
        if (b == 0) return 0;
        // INT32_MIN / -1 does not fit in int32_t, so -1 negates through unsigned instead:
        // INT32_MIN gives INT32_MIN back, and any other a gives -a.
        if (b == -1) return static_cast<int32_t>(0u - ua);
        return a / b;
    case kMod:
        // Any value % -1 is 0, so -1 is answered here without computing INT32_MIN % -1, whose
        // quotient would overflow.
        if (b == 0 || b == -1) return 0;
        return a % b;
    // kAdd and any unrecognised operator code both add.
    default: return static_cast<int32_t>(ua + ub);
    }
}

// The comparison of left and right; no comparison at all is the bad-expression error.
inline bool compare(uint8_t cmp, int32_t left, int32_t right) {
    switch (cmp) {
    case kEq: return left == right;
    case kNe: return left != right;
    case kGt: return left > right;
    case kGe: return left >= right;
    case kLt: return left < right;
    case kLe: return left <= right;
    default:
        report_error(kBadExpressionError);
        return false;
    }
}

// kNone means "no operator" in op and "no comparison" in cmp. A comparison still kNone at the end
// goes to compare's default case and reports the bad-expression error.
constexpr uint8_t kNone = 0;
// forced stays -1 until an And or Or settles the result as 0 or 1.
constexpr int kForcedNone = -1;

}  // namespace

// Values accumulate into left until a comparison code appears, then into right. Each And/Or
// compares the clause so far and starts a new one. On return *pos is just past the kEnd byte, or
// at size when the code ran out or an operand was cut short.
bool evaluate_expression(const uint8_t* code, size_t size, size_t* pos, ExprMode mode) {
    const bool statement = mode == ExprMode::Statement;
    int32_t left = 0, right = 0;
    uint8_t op = kNone, cmp = kNone;
    int forced = kForcedNone;
    bool have_target = false;
    uint32_t target = 0;
    size_t p = *pos;

    // At most kMaxItems items are read, whether or not a kEnd is found.
    for (int items = 0; items < kMaxItems && p < size; items++) {
        uint8_t b = code[p++];
        if (b == kEnd) break;
        // An operand with no operator before it is added. Each side therefore starts as 0 + value.
        if (op == kNone) op = kAdd;
        int32_t value;
        // Codes up to kVarMax are the high byte of a two-byte variable address. For example, bytes
        // 0x01 0x2A give address 0x012A.
        if (b <= kVarMax) {
            if (p >= size) break;
            uint32_t address = static_cast<uint32_t>(b) << 8 | code[p++];
            // In statement mode the first variable is the assignment target, not a value. op stays
            // kAdd, so the next operand starts the sum afresh.
            if (statement && !have_target) {
                have_target = true;
                target = address;
                continue;
            }
            value = read_variable_in_expression(address);
        } else if (b == kConst8) {
            if (p >= size) break;
            value = code[p++];
        } else if (b == kConst16) {
            // A truncated constant uses up the rest of the code, so *pos ends at size, the same as
            // expression_length reports.
            if (size - p < 2) {
                p = size;
                break;
            }
            // Little-endian and sign-extended: bytes 0xFE 0xFF give -2. kConst8 values above stay
            // unsigned, 0 to 255.
            value = static_cast<int16_t>(code[p] | code[p + 1] << 8);
            p += 2;
        } else if (b == kConst32) {
            if (size - p < 4) {
                p = size;
                break;
            }
            value = static_cast<int32_t>(static_cast<uint32_t>(code[p]) |
                                         static_cast<uint32_t>(code[p + 1]) << 8 |
                                         static_cast<uint32_t>(code[p + 2]) << 16 |
                                         static_cast<uint32_t>(code[p + 3]) << 24);
            p += 4;
        } else if ((b >= kAdd && b <= kDiv) || b == kMod) {
            op = b;
            continue;
        } else if (b >= kEq && b <= kLe) {
            // The right side starts afresh: "V1 * 2 = V2" compares V1 * 2 with V2, not with 0 * V2.
            cmp = b;
            op = kNone;
            continue;
        } else if (b == kAnd || b == kOr) {
            // An And or Or with no comparison before it, including two in a row, reaches compare
            // with cmp at kNone and reports the bad-expression error. A later And/Or that settles
            // the result overwrites forced.
            bool truth = compare(cmp, left, right);
            if (b == kAnd && !truth) forced = 0;
            if (b == kOr && truth) forced = 1;
            left = right = 0;
            cmp = kNone;
            op = kNone;
            continue;
        } else {
            // Brackets, and the two unused codes 242 and 243: no effect on the value.
            op = kNone;
            continue;
        }
        if (cmp != kNone) {
            right = apply(op, right, value);
        } else {
            left = apply(op, left, value);
        }
    }
    *pos = p;

    // "V1 = expr" in statement mode writes the right side into V1 and counts as false. A statement
    // without = falls through to an ordinary comparison.
    if (statement && cmp == kEq && have_target) {
        write_variable(target, right);
        return false;
    }
    // A settled And/Or outranks the last clause: with "A and B", a false A gives false whatever B
    // is.
    if (forced != kForcedNone) return forced == 1;
    return compare(cmp, left, right);
}

bool evaluate_expression(const ScriptSlot& slot, size_t* cursor, ExprMode mode) {
    return evaluate_expression(slot.code.data(), slot.code.size(), cursor, mode);
}

// Uses the same operand sizes and item limit as evaluate_expression but reads no variables. The
// result counts the kEnd byte. When an operand is cut short, the result is everything left from
// pos.
size_t expression_length(const uint8_t* code, size_t size, size_t pos) {
    size_t p = pos;
    for (int items = 0; items < kMaxItems && p < size; items++) {
        uint8_t b = code[p++];
        if (b == kEnd) break;
        // A variable address takes one more byte, kConst8 one, kConst16 two and kConst32 four;
        // every other code stands alone.
        size_t extra = b <= kVarMax || b == kConst8 ? 1 : b == kConst16 ? 2 : b == kConst32 ? 4 : 0;
        if (size - p < extra) return size - pos;
        p += extra;
    }
    return p - pos;
}

}  // namespace vela
