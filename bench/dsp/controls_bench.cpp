// The engine in steady state with the controls after the band values: every band on
// stereo (the defaults), every band on mid or side (one change of domain in and one out),
// every band on mid, a mixed chain (mid, left, side, stereo, right: the sample-by-sample
// path), and the output level away from 0 dB. The bands as in the CLAP bench's setting.
//
// Counters:
//   ns_per_frame    wall time of the call divided by its frames
#include "dsp/engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr double kSetting[15] = {0.7, 80.0,   -6.0,   2.0,  300.0,   3.5,  0.8, 2500.0,
                                 1.5, 4.0,    9000.0, -12.0, 0.3, 12000.0, 7.25};

std::vector<float> noise(size_t frames, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(frames);
    for (float& x : v) x = dist(gen);
    return v;
}

enum Mode : int64_t { AllStereo = 0, MidOrSide = 1, AllMid = 2, Mixed = 3, OutputLevel = 4 };

void BM_EngineControls(benchmark::State& state) {
    const auto block = static_cast<int32_t>(state.range(0));
    const auto mode = static_cast<Mode>(state.range(1));
    const int32_t mixed[5] = {nym_params::Mid, nym_params::Left, nym_params::Side,
                              nym_params::Stereo, nym_params::Right};
    nym_dsp::Engine engine(kRate, nym_dsp::Pending::Newest);
    for (int32_t b = 0; b < 5; ++b) {
        nym_dsp::BandSetting s{kSetting[3 * b], kSetting[3 * b + 1], kSetting[3 * b + 2]};
        if (mode == MidOrSide) s.channels = b % 2 == 0 ? nym_params::Mid : nym_params::Side;
        if (mode == AllMid) s.channels = nym_params::Mid;
        if (mode == Mixed) s.channels = mixed[b];
        engine.set_band(b, s);
    }
    if (mode == OutputLevel) engine.set_output_level(-6.0);
    std::vector<float> in[2] = {noise(static_cast<size_t>(block), 1),
                                noise(static_cast<size_t>(block), 2)};
    std::vector<float> out[2] = {std::vector<float>(static_cast<size_t>(block)),
                                 std::vector<float>(static_cast<size_t>(block))};
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    for (int i = 0; i < 400; ++i) engine.process(ip, op, block);  // past every transition
    for (auto _ : state) {
        engine.process(ip, op, block);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(block), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_EngineControls)
    ->ArgsProduct({{64, 512}, {AllStereo, MidOrSide, AllMid, Mixed, OutputLevel}})
    ->ArgNames({"block", "mode"});
