// The cost of the CLAP translation: the same blocks through clap_entry, the plugin record
// and its process call (with an empty event list, and with one parameter event per block
// that leaves the value as it is) against the engine called directly. Figures per stereo
// frame; the difference is what the module adds to the engine.
//
//   ns_per_frame    wall time of the call divided by its frames
#include "clap/interface/abi.h"
#include "clap/interface/events.h"
#include "clap/interface/extensions.h"
#include "dsp/engine.h"
#include "hosts/clap/host_objects.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" const clap::PluginEntry clap_entry;

namespace {

using namespace clap;

constexpr double kRate = 48000.0;
// Every band boosted or cut, so that no band is a plain delay.
constexpr double kSetting[15] = {0.7, 80.0, -6.0,   2.0,   300.0, 3.5,     0.8, 2500.0,
                                 1.5, 4.0,  9000.0, -12.0, 0.5,   12000.0, 7.0};

// The fixed seed gives both routes the same samples, so a difference in time can't come from the
// signal.
std::vector<float> noise(size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (auto& x : v) x = d(rng);
    return v;
}

// The library multiplies the frames by the iterations, divides by the time and inverts, which
// leaves seconds per frame: 1000 calls of 512 frames in 5.12 ms give 1e-8, or 10 ns.
void ns_per_frame(benchmark::State& state, int64_t frames_per_iteration) {
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(frames_per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reports success although the event is dropped.
bool push_nothing(const OutputEvents*, const EventHeader*) { return true; }
const void* no_extension(const Host*, const char*) { return nullptr; }
void nothing(const Host*) {}

void run_clap(benchmark::State& state, bool with_event) {
    const auto block = static_cast<uint32_t>(state.range(0));
    clap_entry.init("bench");
    const auto* factory = static_cast<const PluginFactory*>(clap_entry.getFactory(PluginFactoryId));
    const Host host = {{1, 2, 10}, nullptr,      "bench", "",      "",
                       "1",        no_extension, nothing, nothing, nothing};
    const Plugin* plugin =
        factory->createPlugin(factory, &host, factory->getPluginDescriptor(factory, 0)->id);
    plugin->init(plugin);
    plugin->activate(plugin, kRate, 1, 4096);
    plugin->startProcessing(plugin);

    std::vector<float> in[2] = {noise(block, 1), noise(block, 2)};
    std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
    float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    clap_hosting::StereoCall<float> call(ip, op, block);
    clap_hosting::InputList setting;
    for (Id id = 0; id < 15; ++id) setting.add_value(0, id, kSetting[id]);
    clap_hosting::InputList per_block;
    if (with_event) per_block.add_value(block / 2, 8, kSetting[8]);
    const OutputEvents sink{nullptr, push_nothing};
    Process& process = call.process();
    process.inEvents = setting.list();
    process.outEvents = &sink;
    plugin->process(plugin, &process);
    process.inEvents = per_block.list();
    for (int i = 0; i < 200; ++i) plugin->process(plugin, &process);  // past every transition

    for (auto _ : state) {
        plugin->process(plugin, &process);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    ns_per_frame(state, block);
    plugin->stopProcessing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    clap_entry.deinit();
}

void BM_ClapProcess(benchmark::State& state) { run_clap(state, false); }
void BM_ClapProcessWithEvent(benchmark::State& state) { run_clap(state, true); }

void BM_EngineProcess(benchmark::State& state) {
    const auto block = static_cast<int32_t>(state.range(0));
    nym_dsp::Engine engine(kRate, nym_dsp::Pending::Newest);
    for (int32_t b = 0; b < 5; ++b) {
        // Three consecutive values make a band, so band 2 takes entries 6 to 8: 0.8, 2500 and 1.5.
        engine.set_band(b, {kSetting[3 * b], kSetting[3 * b + 1], kSetting[3 * b + 2]});
    }
    std::vector<float> in[2] = {noise(block, 1), noise(block, 2)};
    std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    for (int i = 0; i < 200; ++i) engine.process(ip, op, block);
    for (auto _ : state) {
        engine.process(ip, op, block);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    ns_per_frame(state, block);
}

// The three benchmarks need the same block sizes to be comparable, and none may exceed the 4096
// frames given to activate.
BENCHMARK(BM_ClapProcess)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_ClapProcessWithEvent)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_EngineProcess)->Arg(32)->Arg(64)->Arg(512);

}  // namespace
