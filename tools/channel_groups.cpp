/*
 * Splits interleaved audio into groups of one or two neighbouring channels and joins the results
 * again. The constructor gives each group a processor and two scratch buffers of one block;
 * process() copies a group's channels out, runs them and writes them back to the same positions.
 * Groups share no state, so their order doesn't matter.
 */
#include "channel_groups.h"

#include "tool_error.h"

ChannelLayout parse_channel_layout(const std::optional<std::string>& value) {
    if (!value || *value == "pairs") return ChannelLayout::Pairs;
    if (*value == "mono") return ChannelLayout::Mono;
    throw UsageError("--channels must be pairs or mono, not \"" + *value + "\"");
}

ChannelGroups::ChannelGroups(const PluginModule& module, double sample_rate, int32_t block,
                             int channels, ChannelLayout layout, Precision precision,
                             const std::vector<ParameterChange>& changes, int64_t preroll)
    : channels_(channels) {
    const int width = layout == ChannelLayout::Mono ? 1 : 2;
    for (int first = 0; first < channels; first += width) {
        Group group;
        group.first = first;
        // Five channels in pairs give groups starting at 0, 2 and 4, of 2, 2 and 1 channels.
        group.channels = std::min(width, channels - first);
        group.processor = std::make_unique<StreamProcessor>(module, sample_rate, block, group.channels,
                                                            precision, changes, preroll);
        group.in.resize(static_cast<size_t>(block) * static_cast<size_t>(group.channels));
        group.out.resize(group.in.size());
        groups_.push_back(std::move(group));
    }
}

void ChannelGroups::process(const double* input, double* output, int32_t frames) {
    const auto all = static_cast<size_t>(channels_);
    // One group covers all the channels, so its layout is already the caller's and both copies are
    // saved.
    if (groups_.size() == 1) {
        groups_.front().processor->process(input, output, frames);
        return;
    }
    for (Group& g : groups_) {
        const auto width = static_cast<size_t>(g.channels);
        // With 4 channels, the group starting at 2 takes its second channel of frame 10 from
        // input[43] into in[21].
        for (size_t f = 0; f < static_cast<size_t>(frames); ++f)
            for (size_t c = 0; c < width; ++c) g.in[f * width + c] = input[f * all + static_cast<size_t>(g.first) + c];
        g.processor->process(g.in.data(), g.out.data(), frames);
        for (size_t f = 0; f < static_cast<size_t>(frames); ++f)
            for (size_t c = 0; c < width; ++c) output[f * all + static_cast<size_t>(g.first) + c] = g.out[f * width + c];
    }
}
