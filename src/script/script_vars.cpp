/*
 * Keeps every script variable in g_vars and maps the flat address space of the header onto its
 * arrays. read_family serves both read functions, and write_variable walks the same chain of
 * ascending family bounds, so a change to the address map has to reach all three. Flag families
 * pack eight bits per byte, lowest bit first. Range commands clip their indexes before touching an
 * array, and flagset and flagset2 report when E changed so the caller can store the common data.
 */
#include "script/script_vars.h"

#include <algorithm>

#include "core/global.h"
#include "core/init.h"
#include "devtools/debug.h"

namespace vela {

ScriptVariables g_vars;

// "変数範囲外エラー", "式がおかしい"
const char kVariableRangeError[] = "\x95\xcf\x90\x94\x94\xcd\x88\xcd\x8a\x4f\x83\x47\x83\x89\x81\x5b";
const char kBadExpressionError[] = "\x8e\xae\x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2";

// Clears everything, including E, G, B20000 on and the read and seen flags, unlike
// reset_game_variables.
void reset_script_variables() { g_vars = ScriptVariables{}; }

namespace {

template <size_t N>
bool get_bit(const std::array<uint8_t, N>& bits, size_t n) {
    // Bit n lives in byte n / 8 at bit n % 8, so n = 13 is byte 1, bit 5. There is no bounds check
    // here; callers check the index first.
    return (bits[n / 8] >> (n % 8)) & 1u;
}

template <size_t N>
void put_bit(std::array<uint8_t, N>& bits, size_t n, bool on) {
    auto mask = static_cast<uint8_t>(1u << (n % 8));
    if (on) {
        bits[n / 8] |= mask;
    } else {
        bits[n / 8] &= static_cast<uint8_t>(~mask);
    }
}

// Value of a variable of a family (address below kAddrConst); false for no family.
inline bool read_family(uint32_t a, int32_t* out) {
    // Each test falls through to the next family, and a hit subtracts that family's base: 40013 is
    // F bit 13 and 51002 is D[2].
    if (a < kAddrB) {
        *out = g_vars.V[a];
    } else if (a < kAddrF) {
        *out = g_vars.B[a - kAddrB];
    } else if (a < kAddrE) {
        *out = get_bit(g_vars.F, a - kAddrF);
    } else if (a < kAddrD) {
        *out = get_bit(g_vars.E, a - kAddrE);
    } else if (a < kAddrR) {
        *out = g_vars.D[a - kAddrD];
    } else if (a < kAddrS) {
        *out = g_vars.R[a - kAddrR];
    } else if (a < kAddrL) {
        *out = g_vars.S[a - kAddrS];
    } else if (a < kAddrG) {
        *out = g_vars.L[a - kAddrL];
    } else if (a < kAddrConst) {
        *out = g_vars.G[a - kAddrG];
    } else {
        return false;
    }
    return true;
}

}  // namespace

int32_t read_variable(uint32_t address) {
    int32_t v = 0;
    if (read_family(address, &v)) return v;
    // 0xFFFF lies past every range, so without this check it would report the range error.
    if (address == kNoVariable) return -1;
    // 55107 gives 7.
    if (address < kAddrConstEnd) return static_cast<int32_t>(address - kAddrConst);
    report_error(kVariableRangeError);
    return 0;
}

int32_t read_variable_in_expression(uint32_t address) {
    int32_t v = 0;
    if (read_family(address, &v)) return v;
    if (address < kAddrRandomEnd) {
        uint32_t n = address - kAddrConst;
        // With n = 0 the modulo below would divide by zero.
        if (n == 0) return 0;
        // 55106 gives n = 6 and a value from 0 to 5 drawn from the generator that random_engine
        // returns.
        return static_cast<int32_t>(random_engine()() % n);
    }
    report_error(kVariableRangeError);
    return 0;
}

void write_variable(uint32_t a, int32_t value) {
    if (a < kAddrB) {
        // Only the low 16 bits are kept: 70000 is stored as 4464.
        g_vars.V[a] = static_cast<int16_t>(value);
    } else if (a < kAddrF) {
        // B variables are changed by the engine only.
    } else if (a < kAddrE) {
        put_bit(g_vars.F, a - kAddrF, value != 0);
    } else if (a < kAddrD) {
        // A zero value leaves the flag as it is.
        if (value != 0) put_bit(g_vars.E, a - kAddrE, true);
    } else if (a < kAddrR) {
        g_vars.D[a - kAddrD] = value;
    } else if (a < kAddrS) {
        g_vars.R[a - kAddrR] = value;
    } else if (a < kAddrL) {
        g_vars.S[a - kAddrS] = value;
    } else if (a < kAddrG) {
        g_vars.L[a - kAddrL] = static_cast<int16_t>(value);
    } else if (a < kAddrConst) {
        g_vars.G[a - kAddrG] = value;
    } else {
        report_error(kVariableRangeError);
    }
}

bool line_read_flag(int64_t index) {
    // Negative and too-large numbers are refused before the cast to size_t.
    if (index < 0 || index >= static_cast<int64_t>(kReadFlagCount)) return false;
    return get_bit(g_vars.read_flags, static_cast<size_t>(index));
}

void set_line_read_flag(int64_t index, bool on) {
    if (index < 0 || index >= static_cast<int64_t>(kReadFlagCount)) return;
    put_bit(g_vars.read_flags, static_cast<size_t>(index), on);
}

bool seen_flag(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(kSeenFlagCount)) return false;
    return get_bit(g_vars.seen_flags, static_cast<size_t>(index));
}

void set_seen_flag(int64_t index, bool on) {
    if (index < 0 || index >= static_cast<int64_t>(kSeenFlagCount)) return;
    put_bit(g_vars.seen_flags, static_cast<size_t>(index), on);
}

namespace {

// Clips first..last to 0..count-1; false when nothing of the range is inside.
bool clip_range(int64_t* first, int64_t* last, size_t count) {
    *first = std::max<int64_t>(*first, 0);
    *last = std::min<int64_t>(*last, static_cast<int64_t>(count) - 1);
    // Gives false both for a reversed range and for one wholly outside: -10..-3 clips to 0..-3.
    return *first <= *last;
}

}  // namespace

bool flagset(uint8_t family, int64_t first, int64_t last, int32_t value) {
    switch (family) {
    case kFlagF:
        if (clip_range(&first, &last, g_vars.F.size() * 8))
            for (int64_t i = first; i <= last; i++) put_bit(g_vars.F, static_cast<size_t>(i), value != 0);
        // The F, V and S branches give false. Only the E branch below gives true, even when its
        // range clips to nothing.
        return false;
    case kFlagV:
        // A value of 0 writes nothing to V or S. For V the value keeps only its low 16 bits.
        if (value != 0 && clip_range(&first, &last, g_vars.V.size()))
            for (int64_t i = first; i <= last; i++) g_vars.V[static_cast<size_t>(i)] = static_cast<int16_t>(value);
        return false;
    case kFlagS:
        if (value != 0 && clip_range(&first, &last, g_vars.S.size()))
            for (int64_t i = first; i <= last; i++) g_vars.S[static_cast<size_t>(i)] = value;
        return false;
    default:  // E, and any other code
        if (clip_range(&first, &last, g_vars.E.size() * 8))
            for (int64_t i = first; i <= last; i++) put_bit(g_vars.E, static_cast<size_t>(i), value != 0);
        return true;
    }
}

bool flagset2(uint8_t family, int64_t first, const int16_t* values, size_t count) {
    for (size_t k = 0; k < count; k++) {
        int64_t i = first + static_cast<int64_t>(k);
        // Each item is checked on its own: negative numbers are skipped, and numbers past the
        // family are dropped in the cases below.
        if (i < 0) continue;
        auto n = static_cast<size_t>(i);
        int16_t v = values[k];
        switch (family) {
        case kFlagF:
            if (n < g_vars.F.size() * 8) put_bit(g_vars.F, n, v != 0);
            break;
        case kFlagV:
            if (n < g_vars.V.size()) g_vars.V[n] = v;
            break;
        case kFlagS:
            if (n < g_vars.S.size()) g_vars.S[n] = v;
            break;
        default:
            if (n < g_vars.E.size() * 8) put_bit(g_vars.E, n, v != 0);
            break;
        }
    }
    // true for E and for every unknown family code, since the default case treats those as E.
    return family != kFlagF && family != kFlagV && family != kFlagS;
}

bool flagset2_from_payload(const uint8_t* payload, size_t size) {
    if (size < 4) return false;
    uint8_t family = payload[0];
    // Only whole value pairs after the 4-byte head count: a payload count of 5 with size 9 gives
    // (9 - 4) / 2 = 2.
    size_t count = std::min<size_t>(payload[1], (size - 4) / 2);
    // first is a little-endian 16-bit value, so here it is 0..65535 and never negative.
    int64_t first = payload[2] | payload[3] << 8;
    // 255 entries hold any count, because count comes from a single byte.
    std::array<int16_t, 255> values{};
    for (size_t k = 0; k < count; k++)
        values[k] = static_cast<int16_t>(payload[4 + 2 * k] | payload[5 + 2 * k] << 8);
    return flagset2(family, first, values.data(), count);
}

void set_read_flag_range(bool on, int64_t first, int64_t last) {
    if (!clip_range(&first, &last, kReadFlagCount)) return;
    for (int64_t i = first; i <= last; i++) put_bit(g_vars.read_flags, static_cast<size_t>(i), on);
}

void set_seen_flag_range(bool on, int64_t first, int64_t last) {
    if (!clip_range(&first, &last, kSeenFlagCount)) return;
    for (int64_t i = first; i <= last; i++) put_bit(g_vars.seen_flags, static_cast<size_t>(i), on);
}

void reset_game_variables() {
    g_vars.V.fill(0);
    // The end iterator at 20000 stops before the common-data part of B.
    std::fill(g_vars.B.begin(), g_vars.B.begin() + 20000, uint8_t{0});
    g_vars.F.fill(0);
    g_vars.D.fill(0);
    g_vars.R.fill(0);
    g_vars.S.fill(0);
    g_vars.L.fill(0);
    g_vars.strings[9].clear();
    // S6, S7, the text colours, the start values and the layout registers from the definition.
    reset_game_state();
}

}  // namespace vela
