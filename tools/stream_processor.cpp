/*
 * Maps interleaved frames of doubles onto the separate channel arrays that plug-in instances take,
 * in float or double, and maps the results back. The constructor checks, configures and starts the
 * instances, then pushes silence through them; after that process() hands each instance the same
 * input and run() does the channel mapping. An instance and its buffer set share an index.
 * Instances keep their state between calls, so blocks must arrive in stream order. Latency
 * measurement sends an impulse through this same path, using a processor of its own.
 */
#include "stream_processor.h"

#include "hosts/text_util.h"
#include "tool_error.h"

#include <algorithm>
#include <cmath>

void check_can_process(const PluginInstance& probe, int channels, Precision precision) {
    if (channels != 1 && channels != 2)
        throw ToolError(text::format("%d-channel audio is not supported: only mono and stereo "
                                     "files can be processed", channels));
    if (probe.num_inputs() < 1)
        throw ToolError("plug-in \"" + probe.name() + "\" takes no audio input");
    if (probe.num_outputs() < 1)
        throw ToolError("plug-in \"" + probe.name() + "\" has no audio output");
    if (precision == Precision::Double && !probe.can_double())
        throw ToolError("plug-in \"" + probe.name() +
                        "\" does not process double precision; use --precision single");
}

template <typename Sample>
StreamProcessor::Buffers<Sample>::Buffers(size_t inputs, size_t outputs, size_t frames)
    : in(inputs, std::vector<Sample>(frames, Sample(0))),
      out(outputs, std::vector<Sample>(frames, Sample(0))) {
    // These pointers refer to the inner vectors' heap storage. They survive a move of the whole
    // set, as when the owning vector grows, but resizing a channel or copying the set would leave
    // them pointing at the wrong memory.
    for (auto& channel : in) in_ptr.push_back(channel.data());
    for (auto& channel : out) out_ptr.push_back(channel.data());
}

StreamProcessor::StreamProcessor(const PluginModule& module, double sample_rate, int32_t block,
                                 int channels, Precision precision,
                                 const std::vector<ParameterChange>& changes, int64_t preroll)
    : channels_(channels), block_(block), precision_(precision) {
    instances_.push_back(module.instantiate(sample_rate, block));
    // Must precede the buffer setup: run() reads output 0 unconditionally and relies on there
    // being one.
    check_can_process(*instances_[0], channels, precision);
    // Added before the loop below, so that both instances get identical changes, buffers and
    // start. Stereo into a one-output module makes two instances; mono into the same module makes
    // one.
    if (instances_[0]->num_outputs() == 1 && channels == 2)
        instances_.push_back(module.instantiate(sample_rate, block));

    const auto frames = static_cast<size_t>(block);
    for (const auto& instance : instances_) {
        apply_parameter_changes(*instance, changes);
        const auto ins = static_cast<size_t>(instance->num_inputs());
        const auto outs = static_cast<size_t>(instance->num_outputs());
        if (precision == Precision::Double)
            double_.emplace_back(ins, outs, frames);
        else
            single_.emplace_back(ins, outs, frames);
        instance->start(precision);
    }
    std::vector<double> sink(frames * static_cast<size_t>(channels_));
    // The last piece may be short: 22050 frames in blocks of 512 take 43 full calls and one of 34.
    // A preroll of 0 skips the loop.
    for (int64_t done = 0; done < preroll;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(block_, preroll - done));
        process(nullptr, sink.data(), n);
        done += n;
    }
}

void StreamProcessor::process(const double* input, double* output, int32_t frames) {
    for (size_t i = 0; i < instances_.size(); ++i) {
        if (precision_ == Precision::Double)
            run(i, double_[i], input, output, frames);
        else
            run(i, single_[i], input, output, frames);
    }
}

template <typename Sample>
void StreamProcessor::run(size_t which, Buffers<Sample>& buffers, const double* input,
                          double* output, int32_t frames) {
    const auto n = static_cast<size_t>(frames);
    const auto channels = static_cast<size_t>(channels_);
    // Two instances exist only for a stereo stream, so `which` is then also the channel number:
    // instance 1 takes frame 3 from index 3 * 2 + 1 = 7.
    const bool dual_mono = instances_.size() > 1;
    const size_t inputs = buffers.in.size();

    for (size_t c = 0; c < inputs; ++c) {
        Sample* to = buffers.in[c].data();
        if (input == nullptr) {
            std::fill(to, to + n, Sample(0));
        } else if (dual_mono) {
            // Only the first input carries the instance's channel; further inputs, such as a side
            // chain, get silence.
            for (size_t f = 0; f < n; ++f)
                to[f] = c == 0 ? static_cast<Sample>(input[f * channels + which]) : Sample(0);
        } else if (channels == 1) {
            for (size_t f = 0; f < n; ++f) to[f] = c < 2 ? static_cast<Sample>(input[f]) : Sample(0);
        } else if (inputs == 1) {
            // A stereo stream into a single input: its mid signal.
            for (size_t f = 0; f < n; ++f)
                to[f] = static_cast<Sample>(0.5 * (input[2 * f] + input[2 * f + 1]));
        } else {
            for (size_t f = 0; f < n; ++f)
                to[f] = c < 2 ? static_cast<Sample>(input[f * channels + c]) : Sample(0);
        }
    }

    instances_[which]->process(buffers.in_ptr.data(), buffers.out_ptr.data(), frames);

    const Sample* left = buffers.out[0].data();
    // With one output, right aliases left, so the mono mean below returns the sample itself: 0.5 *
    // (0.3 + 0.3) = 0.3. Outputs past the second are dropped.
    const Sample* right = buffers.out.size() > 1 ? buffers.out[1].data() : left;
    // Fills only this instance's slots in each frame; the other channel's slots are left for the
    // other instance's run.
    if (dual_mono) {
        for (size_t f = 0; f < n; ++f) output[f * channels + which] = static_cast<double>(left[f]);
    } else if (channels == 1) {
        for (size_t f = 0; f < n; ++f)
            output[f] = 0.5 * (static_cast<double>(left[f]) + static_cast<double>(right[f]));
    } else {
        for (size_t f = 0; f < n; ++f) {
            output[2 * f] = static_cast<double>(left[f]);
            output[2 * f + 1] = static_cast<double>(right[f]);
        }
    }
}

const char* latency_source_text(Latency::Source source) {
    switch (source) {
    case Latency::Source::Reported: return "reported by the plug-in";
    case Latency::Source::Measured: return "measured with an impulse at the defaults";
    default: return "none found: the impulse gave no output";
    }
}

Latency find_latency(const PluginModule& module, double sample_rate, int32_t block,
                     Precision precision) {
    // One channel means a single instance whatever the output count, and the preroll lets it
    // settle before the impulse goes in.
    StreamProcessor scratch(module, sample_rate, block, 1, precision, {},
                            StreamProcessor::default_preroll(sample_rate));
    const int32_t reported = scratch.instance().reported_latency();
    // A CLAP report of 0 counts as a real answer, while for other formats 0 is taken as no report
    // and the measurement decides.
    const bool trust_report = module.format() == PluginFormat::Clap || reported > 0;
    // Returns before measuring, so `measured` stays empty and latency_disagreement() has nothing
    // to compare.
    if (module.format() == PluginFormat::Vst2 && reported > 0)
        return {reported, Latency::Source::Reported, reported, std::nullopt};
    // One second is longer than the delay of any equaliser worth measuring.
    const auto length = static_cast<int64_t>(sample_rate);
    std::vector<double> in(static_cast<size_t>(block), 0.0);
    std::vector<double> out(static_cast<size_t>(block), 0.0);
    int64_t peak_at = -1;
    double peak = 0.0;
    for (int64_t done = 0; done < length;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(block, length - done));
        // Only the very first frame is 1; from the second block on this clears it again, otherwise
        // every block would start with another impulse.
        in[0] = done == 0 ? 1.0 : 0.0;
        scratch.process(in.data(), out.data(), n);
        for (int32_t f = 0; f < n; ++f) {
            const double magnitude = std::fabs(out[static_cast<size_t>(f)]);
            // The strict comparison keeps the earliest of equal peaks and leaves peak_at at -1
            // when the output is all zeros.
            if (magnitude > peak) {
                peak = magnitude;
                // Position counted from the impulse, across blocks: with blocks of 32, a peak at f
                // = 13 of the second block gives 32 + 13 = 45.
                peak_at = done + f;
            }
        }
        done += n;
    }
    std::optional<int32_t> measured;
    if (peak_at >= 0) measured = static_cast<int32_t>(peak_at);
    // An accepted report wins even when the impulse peaked elsewhere or gave nothing; the
    // measurement travels along for the comparison.
    if (trust_report) return {reported, Latency::Source::Reported, reported, measured};
    if (!measured) return {0, Latency::Source::None, reported, measured};
    return {*measured, Latency::Source::Measured, reported, measured};
}

// Silent when the delay itself came from the impulse, or when there is no measured peak. A report
// of 64 with a peak at 60 yields the warning, and 64 is still the figure used.
std::optional<std::string> latency_disagreement(const Latency& latency) {
    if (latency.source != Latency::Source::Reported || !latency.measured ||
        *latency.measured == latency.frames)
        return std::nullopt;
    return text::format("the plug-in reports a latency of %d samples, but an impulse at its "
                        "defaults peaks %d samples late; compensating the reported %d",
                        latency.frames, *latency.measured, latency.frames);
}
