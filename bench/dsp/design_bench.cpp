// Cost of one section design: the literal 651-exponential form against the fast one,
// for a few designs that cover the three prototypes and both kinds of damping.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "literal_design.h"
#include "dsp/section.h"

namespace {

struct BenchDesign {
    const char* label;
    int32_t type;
    double q, freq, gain_db;
};

// Underdamped designs take the sin/cos branch of the exponential, overdamped ones sinh/cosh.
constexpr BenchDesign kDesigns[] = {
    {"lowshelf 100Hz q1 +6dB", LowShelf, 1.0, 100.0, 6.0},
    {"peak 1kHz q1 +12dB", Peak, 1.0, 1000.0, 12.0},
    {"peak 200Hz q0.3 -12dB (overdamped)", Peak, 0.3, 200.0, -12.0},
    {"highshelf 6kHz q1 -12dB", HighShelf, 1.0, 6000.0, -12.0},
    {"highshelf 12kHz q0.5 +9dB (near critical)", HighShelf, 0.5, 12000.0, 9.0},
};
constexpr int kDesignCount = static_cast<int>(sizeof(kDesigns) / sizeof(kDesigns[0]));

void BM_DesignLiteral(benchmark::State& state) {
    const BenchDesign& d = kDesigns[state.range(0)];
    nym_reference::LiteralDesign design;
    design.type = d.type;
    design.dt = 1.0 / 44100.0;
    design.q = d.q;
    design.freq = d.freq;
    design.gain_db = d.gain_db;
    for (auto _ : state) {
        nym_reference::literal_recalculate(design);
        benchmark::DoNotOptimize(design);
        benchmark::ClobberMemory();
    }
    state.SetLabel(d.label);
}

void BM_DesignFast(benchmark::State& state) {
    const BenchDesign& d = kDesigns[state.range(0)];
    Nym2ndSection section(d.type, 44100.0, d.q, d.freq, d.gain_db);
    for (auto _ : state) {
        section.recalculate();
        benchmark::DoNotOptimize(section);
        benchmark::ClobberMemory();
    }
    state.SetLabel(d.label);
}

// A whole new section as the click-free band builds one: construction and design.
void BM_DesignFastConstruct(benchmark::State& state) {
    const BenchDesign& d = kDesigns[state.range(0)];
    for (auto _ : state) {
        Nym2ndSection section(d.type, 1.0 / (1.0 / 44100.0), d.q, d.freq, d.gain_db);
        benchmark::DoNotOptimize(section);
        benchmark::ClobberMemory();
    }
    state.SetLabel(d.label);
}

BENCHMARK(BM_DesignLiteral)->DenseRange(0, kDesignCount - 1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DesignFast)->DenseRange(0, kDesignCount - 1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DesignFastConstruct)->DenseRange(0, kDesignCount - 1)->Unit(benchmark::kNanosecond);

}  // namespace
