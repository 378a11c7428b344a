// The equaliser as an LV2 plug-in: the engine designed for the host's sampling rate,
// behind fifteen control ports in physical units.
#pragma once

#include "dsp/c_heap.h"
#include "dsp/description.h"
#include "dsp/engine.h"
#include "plugin_core/audio_tap.h"

#include <lv2/core/lv2.h>

#include <cstdint>

namespace nym_lv2 {

constexpr const char* kPluginUri = nym_params::kIdentity.lv2_uri;

// Port indices, as the plug-in's .ttl numbers them (written from the same table at build
// time: lv2/write_ttl.cpp).
enum Port : uint32_t {
    InputLeft = 0,
    InputRight = 1,
    OutputLeft = 2,
    OutputRight = 3,
    // Controls 0..14 follow, 3 * band + kind.
    FirstControl = static_cast<uint32_t>(nym_params::kParameters[0].lv2_port),
    LatencyOutput = 19,
    // 1 processes, 0 bypasses (the input delayed by the same latency, crossfaded): the
    // port hosts use for their own bypass button.
    Enabled = static_cast<uint32_t>(nym_params::kParameters[nym_params::kBypassIndex].lv2_port),
    // The rows after the bypass, in their order: channels, band switches, shapes, output
    // level, listen.
    FirstLaterControl = static_cast<uint32_t>(nym_params::kParameters[nym_params::kBypassIndex + 1].lv2_port),
    PortCount = 35,
};

constexpr int32_t kNumChannels = nym_dsp::kChannels;
constexpr int32_t kBandsPerChannel = nym_dsp::kBandsPerChannel;
constexpr int32_t kNumControls = 3 * kBandsPerChannel;
constexpr int32_t kLatencyFrames = nym_dsp::kLatencyFrames;
constexpr int32_t kNumLaterControls = nym_params::kNumValues - nym_params::kBypassIndex - 1;

namespace detail {
constexpr bool controls_in_table_order() {
    for (int32_t c = 0; c < kNumControls; ++c) {
        if (nym_params::kParameters[c].lv2_port != static_cast<int32_t>(FirstControl) + c)
            return false;
    }
    for (int32_t c = 0; c < kNumLaterControls; ++c) {
        if (nym_params::kParameters[nym_params::kBypassIndex + 1 + c].lv2_port !=
            static_cast<int32_t>(FirstLaterControl) + c)
            return false;
    }
    return static_cast<int32_t>(FirstLaterControl) + kNumLaterControls ==
           static_cast<int32_t>(PortCount);
}
}  // namespace detail
static_assert(detail::controls_in_table_order());

class Nym3BandEQ_LV2 : public nym_dsp::CHeapObject {
public:
    explicit Nym3BandEQ_LV2(double sample_rate);

    void connect_port(uint32_t port, void* data);
    // Back to the state of a new instance: every band at its default and silent history.
    void activate();
    // Any frame count; outputs may be the same buffers as inputs.
    void run(uint32_t frames);

    // Band 0 LF .. 4 HF of a channel, as it stands between runs.
    const DepoppedNym2ndSection& band(int32_t channel, int32_t index) const {
        return engine_.band(channel, index);
    }

    // What the UI shows of the audio (lv2/audio_tap_extension.h).
    nym_core::AudioTap& audio_tap() { return tap_; }

private:
    // The control ports a run reads, in the order of their ports: the band values, then
    // the enable port and the later rows.
    static constexpr int32_t kHeardValues = kNumControls + kNumLaterControls + 1;
    static constexpr int32_t kEnabledSlot = kNumControls;
    static constexpr int32_t kFirstLaterSlot = kEnabledSlot + 1;
    static_assert(FirstControl + kNumControls == LatencyOutput && Enabled == LatencyOutput + 1 &&
                  FirstLaterControl == Enabled + 1);
    struct HeardControls {
        float values[kHeardValues];
    };
    void take_control_changes(const HeardControls& heard);


    nym_dsp::Engine engine_;
    nym_core::AudioTap tap_;

    const float* inputs_[kNumChannels] = {};
    float* outputs_[kNumChannels] = {};
    float* latency_ = nullptr;
    // Each slot's port; one not connected points at a value that is not a number, which
    // leaves its setting alone as a port holding none does.
    const float* control_ports_[kHeardValues];
    // Where the band ports lie one after another in memory, and so do the enable port and
    // the later rows (as in a host's array indexed by port number), a run compares each
    // stretch as one block of memory. Null otherwise.
    const float* band_stretch_ = nullptr;
    const float* later_stretch_ = nullptr;
    void find_stretches();
    // The bits the last run read, and whether the engine has taken them since it was last
    // reset: a run whose ports hold the same bits asks the engine for nothing.
    uint32_t last_heard_[kHeardValues] = {};
    bool heard_taken_ = false;
};

// The descriptor hosts get from lv2_descriptor(0).
const LV2_Descriptor* descriptor();

}  // namespace nym_lv2
