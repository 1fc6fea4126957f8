// Expression evaluation speed: compiled expressions of typical scripts, beside the same
// computation written directly in C++ (the peer). items_per_second is evaluations per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "script/script_vars.h"

namespace {

using namespace vela;

// V1 > 3 && V2 = 0 && S8 < 10
const std::vector<uint8_t> kCondition = {0x00, 0x01, 247, 235, 3,  251, 0x00, 0x02, 245, 235, 0,
                                         251,  0xCF, 0x08, 249, 235, 10, 255};
// V5 = V5 + V6 * 2
const std::vector<uint8_t> kStatement = {0x00, 0x05, 245, 0x00, 0x05, 238, 0x00, 0x06, 240, 235, 2, 255};
// D10 = D10 + Q6 - 1000000 / 7 (32-bit constant, random number, division)
const std::vector<uint8_t> kArithmetic = {0xC7, 0x42, 245, 0xC7, 0x42, 238, 0xD7, 0x32, 239,
                                          237, 0x40, 0x42, 0x0F, 0x00, 241, 235, 7, 255};

void setup() {
    reset_script_variables();
    g_vars.V[1] = 5;
    g_vars.S[8] = 2;
    g_vars.V[6] = 3;
}

void run(benchmark::State& st, const std::vector<uint8_t>& code, ExprMode mode) {
    setup();
    for (auto _ : st) {
        size_t pos = 0;
        bool r = evaluate_expression(code.data(), code.size(), &pos, mode);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_ExprCondition(benchmark::State& st) { run(st, kCondition, ExprMode::Condition); }
void BM_ExprStatement(benchmark::State& st) { run(st, kStatement, ExprMode::Statement); }
void BM_ExprArithmetic(benchmark::State& st) { run(st, kArithmetic, ExprMode::Statement); }

// The peer: the condition and the statement as C++ over the same storage.
void BM_NativeCondition(benchmark::State& st) {
    setup();
    for (auto _ : st) {
        bool r = g_vars.V[1] > 3 && g_vars.V[2] == 0 && g_vars.S[8] < 10;
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}

void BM_NativeStatement(benchmark::State& st) {
    setup();
    for (auto _ : st) {
        g_vars.V[5] = static_cast<int16_t>((g_vars.V[5] + g_vars.V[6]) * 2);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}

BENCHMARK(BM_ExprCondition);
BENCHMARK(BM_NativeCondition);
BENCHMARK(BM_ExprStatement);
BENCHMARK(BM_NativeStatement);
BENCHMARK(BM_ExprArithmetic);

}  // namespace
