// The audio path: the plain sample-by-sample loop (process_block_reference) and the
// pipelined path (nym_fast::process; "fast_flushing" is the host entry processReplacing /
// processDoubleReplacing, which adds the flush of subnormal numbers), side by side in one
// run. Figures per stereo frame; see docs/performance.md for how they are read.
//
//   ns_per_frame    wall time of the call divided by its frames
//   us_per_call     microseconds of the timed call
//   budget_percent  the call's time as a share of its real-time budget at 44.1 kHz
//   subnormal_lanes state variables in the subnormal range when the timing started
#include "dsp/band_pipeline.h"
#include "vst2/nym3bandeq_vst.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define NYM_BENCH_HAVE_MXCSR 1
#endif

namespace {

constexpr double kBudgetRate = 44100.0;

intptr_t version_only(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

enum class Path { Plain, Fast, FastPortable, FastAvx, FastFlushing };

const char* name_of(Path p) {
    switch (p) {
    case Path::Plain: return "plain";
    case Path::Fast: return "fast";
    case Path::FastPortable: return "fast_portable";
    case Path::FastAvx: return "fast_avx";
    default: return "fast_flushing";
    }
}

// A setting with every band boosted or cut, so that no band is a plain delay (at 0 dB a
// section's weights are all zero).
constexpr float kProgram[2][15] = {
    {0.2f, 0.3f, 0.65f, 0.1f, 0.5f, 0.35f, 0.06f, 0.2f, 0.7f, 0.04f, 0.35f, 0.3f, 0.1f, 0.1f, 0.65f},
    {0.1f, 0.6f, 0.35f, 0.2f, 0.2f, 0.7f, 0.1f, 0.5f, 0.3f, 0.08f, 0.2f, 0.75f, 0.05f, 0.3f, 0.4f},
};

void set_program(Nym3BandEQ_VST& fx, int which) {
    for (int32_t p = 0; p < 15; ++p) fx.setParameter(p, kProgram[which][p]);
}

template <typename Sample>
struct Stereo {
    std::vector<Sample> in0, in1, out0, out1;

    explicit Stereo(size_t frames, double level, uint32_t seed)
        : in0(frames), in1(frames), out0(frames), out1(frames) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (size_t i = 0; i < frames; ++i) {
            in0[i] = static_cast<Sample>(level * unit(rng));
            in1[i] = static_cast<Sample>(level * unit(rng));
        }
    }
};

// Calls one path on frames [pos, pos + n) of a signal.
template <typename Sample>
void call(Nym3BandEQ_VST& fx, Path path, Stereo<Sample>& s, size_t pos, int32_t n) {
    Sample* in[2] = {s.in0.data() + pos, s.in1.data() + pos};
    Sample* out[2] = {s.out0.data() + pos, s.out1.data() + pos};
    if (path == Path::Plain) {
        fx.process_block_reference(in, out, n);
    } else if (path == Path::Fast) {
        // The pipeline itself, under whatever control word the thread has.
        nym_fast::process(fx.bands, in, out, n);
    } else if (path == Path::FastPortable) {
        // The same with the baseline instruction set's kernel (SSE2 on x86-64).
        nym_fast::process(fx.bands, in, out, n, nym_fast::Kernel::Portable);
    } else if (path == Path::FastAvx) {
        // The 256-bit kernel throughout, where "fast" is the AVX-512 one.
        nym_fast::process(fx.bands, in, out, n, nym_fast::Kernel::Avx);
    } else if constexpr (std::is_same_v<Sample, float>) {
        fx.processReplacing(in, out, n);
    } else {
        fx.processDoubleReplacing(in, out, n);
    }
}

template <typename Sample>
void run_through(Nym3BandEQ_VST& fx, Stereo<Sample>& s, size_t frames) {
    for (size_t pos = 0; pos < frames; pos += 256) {
        const size_t n = std::min<size_t>(256, frames - pos);
        call(fx, Path::Fast, s, pos % (s.in0.size() - 256), static_cast<int32_t>(n));
    }
}

void ns_per_frame(benchmark::State& state, int64_t frames_per_iteration) {
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames_per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * frames_per_iteration);
}

// An instance at the first setting, run past its transitions on the given noise.
template <typename Sample>
std::unique_ptr<Nym3BandEQ_VST> settled(Stereo<Sample>& s, size_t frames = 2000) {
    auto fx = std::make_unique<Nym3BandEQ_VST>(&version_only);
    set_program(*fx, 0);
    run_through(*fx, s, frames);
    return fx;
}

// The timed loop over the noise, a block at a time and round again at its end; `before`
// runs ahead of every block, timed with it.
template <typename Sample, typename Before>
void time_blocks(benchmark::State& state, Nym3BandEQ_VST& fx, Path path, Stereo<Sample>& s,
                 int32_t block, Before before) {
    size_t pos = 0;
    for (auto _ : state) {
        before();
        if (pos + static_cast<size_t>(block) > s.in0.size()) pos = 0;
        call(fx, path, s, pos, block);
        pos += static_cast<size_t>(block);
        benchmark::ClobberMemory();
    }
    ns_per_frame(state, block);
}

// Noise through the bands of one setting, settled: every band Steady, queues empty.
template <typename Sample>
void steady(benchmark::State& state, Path path) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Stereo<Sample> s(1 << 14, 0.5, 1);
    const auto fx = settled(s);
    time_blocks(state, *fx, path, s, block, [] {});
}

// Every band of both channels going from one setting to the next without a pause: each
// band takes a new setting every 121 frames, so the figure includes one design per band
// per 121 frames as well as warm-up and crossfade.
template <typename Sample>
void transition(benchmark::State& state, Path path) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Stereo<Sample> s(1 << 14, 0.5, 2);
    const auto fx = settled(s);
    int which = 1;
    time_blocks(state, *fx, path, s, block, [&] {
        // Keep more settings waiting in every band than one block can take, pushed as a
        // host would, so that no band is ever steady.
        while (fx->bands[0].pending() < block / 121 + 2) {
            for (int32_t b = 0; b < 5; ++b) fx->setParameter(3 * b + 2, kProgram[which][3 * b + 2]);
            which = 1 - which;
        }
    });
}

// Every band of both channels in warm-up or crossfade for the whole timed block, without
// the designs: the bands are put back to the sample after they took their setting (their
// designs done) between timed blocks, untimed.
template <typename Sample>
void crossfade(benchmark::State& state, Path path) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Stereo<Sample> s(1 << 14, 0.5, 3);
    const auto fx = settled(s);
    for (int32_t b = 0; b < 5; ++b) fx->setParameter(3 * b + 2, kProgram[1][3 * b + 2]);
    call(*fx, Path::Plain, s, 0, 1);
    const auto taken = std::make_unique<Nym3BandEQ_VST>(&version_only);
    std::copy(std::begin(fx->bands), std::end(fx->bands), std::begin(taken->bands));
    const int32_t blocks_per_transition = 120 / block;
    int32_t done = 0;
    for (auto _ : state) {
        if (done == blocks_per_transition) {
            state.PauseTiming();
            std::copy(std::begin(taken->bands), std::end(taken->bands), std::begin(fx->bands));
            done = 0;
            state.ResumeTiming();
        }
        call(*fx, path, s, 1 + static_cast<size_t>(done * block), block);
        ++done;
        benchmark::ClobberMemory();
    }
    ns_per_frame(state, block);
}

// The worst audio callback: a 64-frame block right after the host set all fifteen
// parameters, so that its first sample designs ten sections. Timed alone; settling the
// transitions between rounds is not.
template <typename Sample>
void program_change(benchmark::State& state, Path path) {
    constexpr int32_t block = 64;
    Stereo<Sample> s(1 << 14, 0.5, 4);
    const auto fx = settled(s);
    int which = 1;
    double total = 0.0;
    for (auto _ : state) {
        run_through(*fx, s, 400);  // three settings per band: 363 frames to settle
        set_program(*fx, which);
        which = 1 - which;
        const auto start = std::chrono::steady_clock::now();
        call(*fx, path, s, 512, block);
        const auto stop = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    ns_per_frame(state, block);
    const double per_call = total / static_cast<double>(state.iterations());
    state.counters["us_per_call"] = per_call * 1e6;
    state.counters["budget_percent"] = 100.0 * per_call / (block / kBudgetRate);
}

int subnormal_lanes(const Nym3BandEQ_VST& fx) {
    int n = 0;
    for (const DepoppedNym2ndSection& band : fx.bands) {
        const Nym2ndSection& s = band.sections[band.active];
        n += std::fpclassify(s.x1) == FP_SUBNORMAL;
        n += std::fpclassify(s.x2) == FP_SUBNORMAL;
    }
    return n;
}

// Digital silence after loud noise: the states decay into the subnormal range, where
// arithmetic on x86 may take a slow path. The bands are brought there once (untimed) and
// put back there between timed blocks, so that every timed frame runs on subnormal states.
template <typename Sample>
void subnormal_tail(benchmark::State& state, Path path) {
    constexpr int32_t block = 64;
    Stereo<Sample> loud(1 << 14, 1.0, 5);
    Stereo<Sample> silence(1 << 14, 0.0, 6);
    const auto fx = settled(loud, 4000);
    // Until every state variable has left the normal range, or a time limit.
    for (int rounds = 0; rounds < 400; ++rounds) {
        run_through(*fx, silence, 1 << 13);
        bool any_normal = false;
        for (const DepoppedNym2ndSection& band : fx->bands) {
            const Nym2ndSection& sec = band.sections[band.active];
            any_normal = any_normal || std::fpclassify(sec.x1) == FP_NORMAL ||
                         std::fpclassify(sec.x2) == FP_NORMAL;
        }
        if (!any_normal) break;
    }
    const int lanes = subnormal_lanes(*fx);
    const auto tail = std::make_unique<Nym3BandEQ_VST>(&version_only);
    std::copy(std::begin(fx->bands), std::end(fx->bands), std::begin(tail->bands));
    int32_t done = 0;
    for (auto _ : state) {
        if (done == 16) {
            state.PauseTiming();
            std::copy(std::begin(tail->bands), std::end(tail->bands), std::begin(fx->bands));
            done = 0;
            state.ResumeTiming();
        }
        call(*fx, path, silence, static_cast<size_t>(done * block), block);
        ++done;
        benchmark::ClobberMemory();
    }
    ns_per_frame(state, block);
    state.counters["subnormal_lanes"] = lanes;
}

void instance_size(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sizeof(Nym3BandEQ_VST));
    state.counters["bytes"] = static_cast<double>(sizeof(Nym3BandEQ_VST));
    state.counters["band_bytes"] = static_cast<double>(sizeof(DepoppedNym2ndSection));
    state.counters["section_bytes"] = static_cast<double>(sizeof(Nym2ndSection));
}

template <typename Sample>
const char* sample_name() {
    return std::is_same_v<Sample, float> ? "float" : "double";
}

template <typename Sample>
void register_for() {
    for (Path path : {Path::Plain, Path::Fast}) {
        const std::string tail = std::string("/") + sample_name<Sample>() + "/" + name_of(path);
        // 2048 beside 512: the difference of the two is the cost of a frame in steady state,
        // without what a call costs once.
        benchmark::RegisterBenchmark(("Steady" + tail).c_str(), steady<Sample>, path)
            ->Arg(32)->Arg(64)->Arg(512)->Arg(2048);
        benchmark::RegisterBenchmark(("Transition" + tail).c_str(), transition<Sample>, path)
            ->Arg(32)->Arg(64)->Arg(512);
        benchmark::RegisterBenchmark(("CrossfadeOnly" + tail).c_str(), crossfade<Sample>, path)
            ->Arg(32)->Arg(64);
    }
    for (Path path : {Path::FastPortable, Path::FastAvx}) {
        const std::string tail = std::string("/") + sample_name<Sample>() + "/" + name_of(path);
        benchmark::RegisterBenchmark(("Steady" + tail).c_str(), steady<Sample>, path)
            ->Arg(32)->Arg(64)->Arg(512);
    }
    // The host entry, for comparison with the other formats' entries at the same setting.
    benchmark::RegisterBenchmark(("Steady/" + std::string(sample_name<Sample>()) + "/fast_flushing").c_str(),
                                 steady<Sample>, Path::FastFlushing)
        ->Arg(32)->Arg(64)->Arg(512);
    for (Path path : {Path::Plain, Path::FastFlushing}) {
        const std::string tail = std::string("/") + sample_name<Sample>() + "/" + name_of(path);
        benchmark::RegisterBenchmark(("ProgramChange64" + tail).c_str(), program_change<Sample>, path)
            ->UseManualTime();
    }
    for (Path path : {Path::Plain, Path::Fast, Path::FastFlushing}) {
        const std::string tail = std::string("/") + sample_name<Sample>() + "/" + name_of(path);
        benchmark::RegisterBenchmark(("SubnormalTail64" + tail).c_str(), subnormal_tail<Sample>, path);
    }
}

// Registered at start-up: the benchmark names are built from the paths and sample types.
const bool kRegistered = [] {
    register_for<double>();
    register_for<float>();
    benchmark::RegisterBenchmark("InstanceSize", instance_size);
    benchmark::AddCustomContext("fast_kernel", nym_fast::kernel_name(nym_fast::selected_kernel()));
    return true;
}();

}  // namespace
