// A file of any channel count through a module that takes one or two: the channels in
// stereo pairs (1+2, 3+4, ..., an odd last one alone), or each channel alone, each group
// through its own StreamProcessor with the same settings.
#pragma once

#include "stream_processor.h"

#include <memory>
#include <string>
#include <vector>

enum class ChannelLayout { Pairs, Mono };

ChannelLayout parse_channel_layout(const std::optional<std::string>& value);  // throws UsageError

class ChannelGroups {
public:
    ChannelGroups(const PluginModule& module, double sample_rate, int32_t block, int channels,
                  ChannelLayout layout, Precision precision,
                  const std::vector<ParameterChange>& changes, int64_t preroll);

    // Interleaved frames of all the channels, at most the block.
    void process(const double* input, double* output, int32_t frames);

    const PluginInstance& instance() const { return groups_.front().processor->instance(); }
    size_t group_count() const { return groups_.size(); }

private:
    struct Group {
        int first;
        int channels;
        std::unique_ptr<StreamProcessor> processor;
        std::vector<double> in, out;
    };
    int channels_;
    std::vector<Group> groups_;
};
