// nym3bandeq bench: the cost of a stereo frame through a module's binary interface.
#include "commands.h"
#include "options.h"
#include "parameter_setting.h"
#include "preset_options.h"
#include "hosts/text_util.h"
#include "tool_error.h"
#include "plugin_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// The noise is read in steps of the block size and wraps to 0 exactly at the end: with 512 the
// last block starts at 65024 and ends at 65536. A block size that doesn't divide 65536 would make
// Rig::run read past the buffers.
constexpr size_t kNoiseFrames = 1 << 16;  // a multiple of every block size measured

// Steady noise at about -12 dBFS: no silence, so no subnormal numbers in the filters.
std::vector<double> noise(uint32_t seed) {
    // A linear congruential generator, wrapping modulo 2^32 by unsigned overflow, so a seed gives
    // the same noise in every run. The top 24 bits are used because the low bits of such a
    // generator repeat quickly.
    std::vector<double> out(kNoiseFrames);
    uint32_t state = seed;
    for (double& v : out) {
        state = state * 1664525u + 1013904223u;
        // The 24-bit value becomes 0 up to just under 1, then -0.25 up to just under 0.25: 0 gives
        // -0.25 and 12582912 gives 0.125. These values fit a float exactly, so both precisions
        // process the same signal.
        v = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.5;
    }
    return out;
}

// Everything the timed loop needs, allocated in the constructor so that run() only sets pointers
// and calls process(). Sample has to match the Precision passed in: float for Single, double for
// Double.
template <typename Sample>
struct Rig {
    // One instance per stereo frame, or two for a single-output module (dual mono).
    std::vector<std::unique_ptr<PluginInstance>> instances;
    std::vector<std::vector<std::vector<Sample>>> noise_in;  // per instance, per input
    std::vector<std::vector<std::vector<Sample>>> out;
    // in_ptr is set again for each block as the offset moves. out_ptr is set once: it points into
    // the channels' own storage, which stays put when `out` grows and moves its vectors.
    std::vector<std::vector<Sample*>> in_ptr, out_ptr;
    // Shared by the instances and kept between calls of run(), so a run goes on in the noise where
    // the one before stopped.
    size_t offset = 0;

    Rig(const PluginModule& module, double rate, int32_t block, Precision precision,
        const std::vector<ParameterChange>& changes) {
        instances.push_back(module.instantiate(rate, block));
        if (instances[0]->num_outputs() == 1) instances.push_back(module.instantiate(rate, block));
        // The seed goes up across inputs and instances, so no two channels carry the same noise:
        // two instances of one input each get seeds 1 and 2.
        uint32_t seed = 1;
        for (const auto& instance : instances) {
            apply_parameter_changes(*instance, changes);
            std::vector<std::vector<Sample>> ins;
            for (int32_t c = 0; c < instance->num_inputs(); ++c) {
                const std::vector<double> source = noise(seed++);
                ins.emplace_back(source.begin(), source.end());
            }
            noise_in.push_back(std::move(ins));
            // Room for one block, overwritten by each process() call, so run() must not be given a
            // larger block than the constructor was.
            out.emplace_back(static_cast<size_t>(instance->num_outputs()),
                             std::vector<Sample>(static_cast<size_t>(block)));
            in_ptr.emplace_back(static_cast<size_t>(instance->num_inputs()));
            std::vector<Sample*> outs;
            for (auto& channel : out.back()) outs.push_back(channel.data());
            out_ptr.push_back(outs);
            instance->start(precision);
        }
    }

    void run(int32_t block, int64_t frames) {
        // Counts in whole blocks and rounds up. Timed runs are multiples of 512 and come out
        // exact; a warm-up of 110208 frames at block 512 takes 216 blocks, 110592 frames.
        for (int64_t done = 0; done < frames; done += block) {
            for (size_t i = 0; i < instances.size(); ++i) {
                for (size_t c = 0; c < in_ptr[i].size(); ++c) in_ptr[i][c] = noise_in[i][c].data() + offset;
                instances[i]->process(in_ptr[i].data(), out_ptr[i].data(), block);
            }
            offset = (offset + static_cast<size_t>(block)) % kNoiseFrames;
        }
    }
};

struct Result {
    double median_ns;
    double best_ns;
};

// Builds a fresh Rig for each combination of precision and block size, so no filter state carries
// over from one table row to the next.
template <typename Sample>
Result measure(const PluginModule& module, double rate, int32_t block, Precision precision,
               const std::vector<ParameterChange>& changes, int64_t frames, int runs) {
    Rig<Sample> rig(module, rate, block, precision, changes);
    // Warm up: parameter transitions over, caches and branch predictors settled.
    rig.run(block, std::max<int64_t>(frames / 4, static_cast<int64_t>(rate / 2)));
    std::vector<double> ns;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        rig.run(block, frames);
        const auto stop = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double, std::nano>(stop - start).count();
        // With dual mono both instances run within each block but the frames count once, so the
        // figure remains the cost of a stereo frame.
        ns.push_back(elapsed / static_cast<double>(frames));
    }
    std::sort(ns.begin(), ns.end());
    // The median resists a run disturbed by other work on the machine. For 5 runs it is ns[2]; for
    // an even count it is the upper of the middle two, ns[2] of 4. At least one run is needed,
    // which run_bench's range for --runs ensures.
    return {ns[ns.size() / 2], ns.front()};
}

}  // namespace

int run_bench(const std::vector<std::string>& args) {
    const Options options(args, {}, {"plugin", "frames", "set", "preset", "runs", "rate"});
    if (!options.positional().empty())
        throw UsageError("bench takes no file arguments: \"" + options.positional()[0] + "\"");
    int64_t frames = options.integer("frames", 441000, 512, 1000000000);
    // 441000 becomes 440832, which is 861 blocks of 512. The option's minimum of 512 keeps the
    // result above zero.
    frames -= frames % 512;  // whole blocks at every block size
    const int runs = static_cast<int>(options.integer("runs", 5, 1, 1000));
    const auto rate = static_cast<double>(options.integer("rate", 44100, 8000, 768000));
    // Declared before the instances made from it, so it is destroyed after them.
    const std::unique_ptr<PluginModule> loaded = load_plugin(options.last("plugin").value_or(""));
    const PluginModule& module = *loaded;
    const std::vector<ParameterChange> changes =
        resolve_parameter_changes(module, rate, settings_with_preset(options.last("preset"), options.all("set")));

    // This instance only answers questions about channels, names and values for the printout; the
    // timing uses the instances in Rig.
    const std::unique_ptr<PluginInstance> instance = module.instantiate(rate, 512);
    PluginInstance& probe = *instance;
    apply_parameter_changes(probe, changes);
    if (probe.num_inputs() < 1 || probe.num_outputs() < 1)
        throw ToolError("plug-in \"" + probe.name() + "\" has no audio input or output to measure");
    // The same test as in Rig's constructor, so the printed note matches what is measured.
    const bool dual_mono = probe.num_outputs() == 1;
    std::printf("plug-in   %s (%s, %s), %d in / %d out%s\n", probe.name().c_str(),
                module.path().c_str(), format_name(module.format()), probe.num_inputs(),
                probe.num_outputs(), dual_mono ? ", two instances for stereo (dual mono)" : "");
    for (size_t i = 0; i < changes.size(); ++i)
        std::printf("%s%-8s = %s\n", i == 0 ? "settings  " : "          ",
                    probe.parameter_name(changes[i].index).c_str(),
                    probe.shown_value(changes[i].index).c_str());
    std::printf("measured  %lld stereo frames per run (%.1f s of audio at %.4g kHz), %d runs after a warm-up\n\n",
                static_cast<long long>(frames), static_cast<double>(frames) / rate, rate / 1000.0, runs);
    std::printf("%-9s %5s %14s %14s %16s\n", "precision", "block", "ns/frame", "best ns/frame",
                "real-time factor");
    for (Precision precision : {Precision::Single, Precision::Double}) {
        if (precision == Precision::Double && !probe.can_double()) {
            std::printf("%-9s %5s %s\n", "double", "-", "not offered by the plug-in");
            continue;
        }
        // Each size divides both 512 and kNoiseFrames, as the frame count and the wrap of the
        // noise require.
        for (int32_t block : {32, 64, 512}) {
            // The sample type is fixed at compile time and the precision is a run-time value, so
            // the two are paired here by hand.
            const Result r = precision == Precision::Double
                                 ? measure<double>(module, rate, block, precision, changes, frames, runs)
                                 : measure<float>(module, rate, block, precision, changes, frames, runs);
            // The time one frame lasts when played: about 22676 ns at 44100 Hz, so a median of 100
            // ns gives a real-time factor of about 226.8.
            const double frame_ns = 1e9 / rate;
            std::printf("%-9s %5d %14.1f %14.1f %16.1f\n", precision_name(precision), block,
                        r.median_ns, r.best_ns, frame_ns / r.median_ns);
            // Shows each row as soon as it is measured, even when the output is buffered.
            std::fflush(stdout);
        }
    }
    return 0;
}
