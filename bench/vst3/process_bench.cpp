// The VST 3 entry: IAudioProcessor::process on the plug-in object, stereo blocks of 32, 64
// and 512 frames in both sample sizes, beside the VST2 host entry (Steady/<sample>/
// fast_flushing in vst2/process_bench.cpp) at the same setting. Figures per stereo frame.
//
//   Vst3Steady     every band boosted or cut and settled; no parameter changes
//   Vst3Automated  the same, with MF's frequency moved by one queue point in every block,
//                  as dense automation does (the newest setting replaces a waiting one)
#include "hosts/vst3/host_objects.h"
#include "vst3/nym3bandeq_vst3.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vst3::Result;

// The VST2 benchmark's first setting, as normalised values of parameters 0..14.
constexpr double kProgram[15] = {0.2, 0.3,  0.65, 0.1, 0.5, 0.35, 0.06, 0.2,
                                 0.7, 0.04, 0.35, 0.3, 0.1, 0.1,  0.65};

using vst3_hosting::ParamChanges;

template <typename Sample> struct Host {
    nym_vst3::Nym3BandEQ_VST3* plugin = new (std::nothrow) nym_vst3::Nym3BandEQ_VST3();
    vst3::IAudioProcessor* processor = plugin;
    std::vector<Sample> in_l, in_r, out_l, out_r;

    explicit Host(int32_t block) : in_l(1 << 14), in_r(1 << 14), out_l(1 << 14), out_r(1 << 14) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> unit(-0.5, 0.5);
        for (size_t i = 0; i < in_l.size(); ++i) {
            in_l[i] = static_cast<Sample>(unit(rng));
            in_r[i] = static_cast<Sample>(unit(rng));
        }
        const int32_t size =
            sizeof(Sample) == 8 ? vst3::sample_size::Float64 : vst3::sample_size::Float32;
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, size, block, 44100.0};
        processor->setupProcessing(&setup);
        static_cast<vst3::IComponent*>(plugin)->setActive(1);

        ParamChanges program;
        for (int32_t p = 0; p < 15; ++p) program.add(static_cast<vst3::ParamId>(p), {{0, kProgram[p]}});
        for (size_t pos = 0; pos < 4096; pos += 256) call(pos, 256, pos == 0 ? &program : nullptr);
    }
    ~Host() { static_cast<vst3::IComponent*>(plugin)->release(); }

    void call(size_t pos, int32_t frames, ParamChanges* changes) {
        Sample* ins[2] = {in_l.data() + pos, in_r.data() + pos};
        Sample* outs[2] = {out_l.data() + pos, out_r.data() + pos};
        vst3_hosting::StereoData<Sample> call(ins, outs, frames);
        call.data().inputParameterChanges = changes;
        processor->process(&call.data());
    }
};

// The rate flag gives frames times iterations per second and kInvert turns that into seconds per
// frame, printed with an SI prefix. 1000 iterations of 64 frames in 64 microseconds come to 1e-9,
// shown as 1n.
void ns_per_frame(benchmark::State& state, int64_t frames) {
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * frames);
}

template <typename Sample> void steady(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Host<Sample> host(block);
    size_t pos = 0;
    for (auto _ : state) {
        // Starts over when the next block would run past the end. With 64 frames, 256 blocks fit
        // exactly; at pos 16384 the sum exceeds the size and pos returns to 0.
        if (pos + static_cast<size_t>(block) > host.in_l.size()) pos = 0;
        host.call(pos, block, nullptr);
        pos += static_cast<size_t>(block);
        // Makes the compiler treat memory as read and written here, so writes to the output
        // buffers are not dropped as unused.
        benchmark::ClobberMemory();
    }
    ns_per_frame(state, block);
}

template <typename Sample> void automated(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    Host<Sample> host(block);
    ParamChanges sweep;
    sweep.add(7, {{0, 0.0}});
    size_t pos = 0;
    int64_t step = 0;
    for (auto _ : state) {
        if (pos + static_cast<size_t>(block) > host.in_l.size()) pos = 0;
        sweep.queue(0).set_value(0, static_cast<double>(step++ % 1000) / 1000.0);
        host.call(pos, block, &sweep);
        pos += static_cast<size_t>(block);
        benchmark::ClobberMemory();
    }
    ns_per_frame(state, block);
}

BENCHMARK_TEMPLATE(steady, float)->Name("Vst3Steady/float")->Arg(32)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(steady, double)->Name("Vst3Steady/double")->Arg(32)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(automated, float)->Name("Vst3Automated/float")->Arg(32)->Arg(64)->Arg(512);

}  // namespace
