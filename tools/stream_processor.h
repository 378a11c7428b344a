// Runs mono or stereo audio, as interleaved frames of doubles, through a module: one
// instance for a module with two or more outputs, or one instance per channel for a
// single-output module (dual mono, as hosts run them). A mono stream feeds the first two
// inputs alike and gets the mean of the first two outputs back.
#pragma once

#include "parameter_setting.h"
#include "plugin_host.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class StreamProcessor {
public:
    // Applies the changes before the instances start, then runs `preroll` frames of
    // silence so that whatever transition the changes start is over before the first
    // real sample.
    StreamProcessor(const PluginModule& module, double sample_rate, int32_t block,
                    int channels, Precision precision,
                    const std::vector<ParameterChange>& changes, int64_t preroll);

    // At most block() frames; `input` may be null for silence.
    void process(const double* input, double* output, int32_t frames);

    int channels() const { return channels_; }
    int32_t block() const { return block_; }
    PluginInstance& instance(size_t i = 0) const { return *instances_[i]; }

    // Half a second of silence: far more than any click-free change of ours needs
    // (121 samples per change) and than the parameter smoothing of common modules.
    static int64_t default_preroll(double sample_rate) {
        return static_cast<int64_t>(sample_rate / 2);
    }

private:
    template <typename Sample>
    struct Buffers {
        Buffers(size_t inputs, size_t outputs, size_t frames);
        std::vector<std::vector<Sample>> in, out;
        std::vector<Sample*> in_ptr, out_ptr;
    };

    template <typename Sample>
    void run(size_t which, Buffers<Sample>& buffers, const double* input, double* output,
             int32_t frames);

    int channels_;
    int32_t block_;
    Precision precision_;
    std::vector<std::unique_ptr<PluginInstance>> instances_;
    // One set per instance, in the precision in use.
    std::vector<Buffers<float>> single_;
    std::vector<Buffers<double>> double_;
};

struct Latency {
    int32_t frames;  // the delay compensated
    enum class Source { Reported, Measured, None } source;
    int32_t reported;                 // what the plug-in reports
    std::optional<int32_t> measured;  // where an impulse at the defaults peaks, if looked at
};
const char* latency_source_text(Latency::Source source);

// The module's delay. A CLAP plug-in reports it after activation, and that is taken; the
// impulse is measured all the same, as a check. A VST 2.x module's initial delay is taken
// when it is not 0; otherwise the delay is the position of the largest output of an
// impulse through a scratch instance at its defaults (our VST2 module reports none, yet
// delays by 45 samples).
Latency find_latency(const PluginModule& module, double sample_rate, int32_t block,
                     Precision precision);

// A warning when the reported latency and the impulse disagree.
std::optional<std::string> latency_disagreement(const Latency& latency);

// Checks the file's channel count and the module's channels and precision before any
// work starts; throws ToolError with the reason.
void check_can_process(const PluginInstance& probe, int channels, Precision precision);
