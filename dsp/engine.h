// The equaliser as one object that any plug-in format can drive: ten click-free bands
// (five per channel) designed at one sampling rate, a band's complete setting as one
// request, blocks of float or double through the pipelined audio path, and a click-free
// bypass. It knows no plug-in format: a format translates its host's calls into these.
//
// Everything here runs on the thread that processes audio; a format that receives values
// on another thread hands them over itself. Nothing allocates after construction.
#pragma once

#include "dsp/parameters.h"
#include "dsp/section.h"

#include <cstdint>

namespace nym_dsp {

constexpr int32_t kChannels = 2;
constexpr int32_t kBandsPerChannel = 5;
constexpr int32_t kNumBands = kChannels * kBandsPerChannel;
// Five sections in series, 9 samples each; the bypass delays the input by as much.
constexpr int32_t kLatencyFrames = kBandsPerChannel * kSectionLatency;
// Frames over which the bypass moves between the equalised and the delayed input.
constexpr int32_t kBypassFadeFrames = 100;

// One band's complete setting in physical units.
struct BandSetting {
    double q = nym_params::kDefaultQ;
    double freq = 100.0;
    double gain_db = nym_params::kDefaultGainDb;

    friend bool operator==(const BandSetting&, const BandSetting&) = default;
};

// Band 0 LF .. 4 HF at its default.
BandSetting default_setting(int32_t band);

// The field of a band's setting that a band value of this kind holds: the one place where
// the kinds of dsp/description.h meet the fields.
constexpr double BandSetting::*field_of(nym_params::Kind kind) {
    switch (kind) {
    case nym_params::Quality: return &BandSetting::q;
    case nym_params::Frequency: return &BandSetting::freq;
    default: return &BandSetting::gain_db;
    }
}

// How a band takes a setting that arrives while an earlier one is still waiting.
enum class Pending {
    // Each setting in turn, one 121-sample transition after another.
    Queue,
    // The newest replaces the waiting one, so a band reaches the latest setting within two
    // transitions of its arrival however densely settings come.
    Newest,
};

class Engine {
public:
    explicit Engine(double sample_rate, Pending pending = Pending::Queue);

    double sample_rate() const { return sample_rate_; }

    // Back to a new instance at this rate: every band at its default with silent history,
    // the bypass at its target without a fade.
    void reset(double sample_rate);
    void reset() { reset(sample_rate_); }
    // The same, but every band designed straight at its given setting, with no transition:
    // for a host that restarts processing (a new rate, a reactivation) while the settings
    // stay what they were.
    void reset(double sample_rate, const BandSetting (&settings)[kBandsPerChannel]);

    // Both channels of band b move to this setting through a click-free transition, from
    // the next processed frame on. Out-of-range band indexes are ignored.
    void set_band(int32_t band, const BandSetting& setting);
    // The setting most recently requested for band b.
    const BandSetting& band_setting(int32_t band) const { return settings_[band]; }

    // Bypassed, the output is the input delayed by the same latency, crossfaded in and out.
    void set_bypass(bool bypassed);
    bool bypass() const { return bypassed_; }

    // Any frame count; an output may be the same buffer as any input.
    void process(const float* const* inputs, float* const* outputs, int32_t frames);
    void process(const double* const* inputs, double* const* outputs, int32_t frames);

    // Band b (0 LF .. 4 HF) of a channel, as it stands between calls.
    const DepoppedNym2ndSection& band(int32_t channel, int32_t b) const {
        return bands_[kBandsPerChannel * channel + b];
    }

private:
    // Frames of input held at a time: the audio path may write one channel's output before
    // it reads the other's input, and the bypass needs the input after it is overwritten.
    static constexpr int32_t kScratchFrames = 512;

    template <typename Sample>
    void process_block(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
                       Sample (&scratch)[kChannels][kScratchFrames]);
    // Mixes the delayed input into one channel's output from a fade position; returns the
    // position after the stretch.
    template <typename Sample>
    int32_t mix_bypass(const Sample* input, Sample* output, int32_t channel, int32_t frames,
                       int32_t position) const;
    template <typename Sample>
    void remember_input(const Sample* input, int32_t channel, int32_t frames);

    double sample_rate_;
    Pending pending_;
    // bands_[5 * channel + band], band 0 LF, 1 LMF, 2 MF, 3 HMF, 4 HF.
    DepoppedNym2ndSection bands_[kNumBands];
    BandSetting settings_[kBandsPerChannel];

    bool bypassed_ = false;
    // Frames into the fade towards the bypass: 0 fully equalised, kBypassFadeFrames fully
    // bypassed.
    int32_t bypass_position_ = 0;
    // The latest kLatencyFrames inputs of each channel, oldest first.
    double recent_input_[kChannels][kLatencyFrames] = {};

    float scratch_float_[kChannels][kScratchFrames] = {};
    double scratch_double_[kChannels][kScratchFrames] = {};
};

}  // namespace nym_dsp
