// The equaliser as one object that any plug-in format can drive: ten click-free bands
// (five per channel) designed at one sampling rate, a band's complete setting as one
// request, blocks of float or double through the pipelined audio path, and a click-free
// bypass. It knows no plug-in format: a format translates its host's calls into these.
//
// Everything here runs on the thread that processes audio; a format that receives values
// on another thread hands them over itself. Nothing allocates after construction.
#pragma once

#include "dsp/band_pipeline.h"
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
// Frames over which the output level moves to a new value: the raised cosine of a band's
// crossfade.
constexpr int32_t kOutputFadeFrames = 100;

// The pair of lanes a band's two sections work on: the channels, or mid and side.
enum class Domain : int32_t { LeftRight = 0, MidSide = 1 };
// Mid and side are M = (L + R) / 2, S = (L - R) / 2, so that a band acting on the mid of a
// signal with L = R acts on it as a stereo band would; back, L = M + S and R = M - S.
constexpr Domain domain_of(int32_t channels) {
    return channels == nym_params::Mid || channels == nym_params::Side ? Domain::MidSide
                                                                       : Domain::LeftRight;
}
// Whether a band of this choice acts on lane 0 (left or mid) or lane 1 (right or side).
constexpr bool acts_on_lane(int32_t channels, int32_t lane) {
    switch (channels) {
    case nym_params::Mid:
    case nym_params::Left: return lane == 0;
    case nym_params::Side:
    case nym_params::Right: return lane == 1;
    default: return true;
    }
}



// One band's complete setting in physical units.
struct BandSetting {
    double q = nym_params::kDefaultQ;
    double freq = 100.0;
    double gain_db = nym_params::kDefaultGainDb;
    int32_t channels = nym_params::Stereo;  // a nym_params::ChannelChoice
    bool on = true;
    // 1: the LF band's low cut or the HF band's high cut instead of its shelf. The other
    // bands have no cut and ignore it.
    int32_t shape = 0;

    friend bool operator==(const BandSetting&, const BandSetting&) = default;
};

// Band 0 LF .. 4 HF at its default.
BandSetting default_setting(int32_t band);

// What one lane of a band runs: a section type and its design values.
struct LaneDesign {
    int32_t type;
    double q;
    double freq;
    double gain_db;
};
// Band b's lane under a setting and a listen choice (0 none, 1 + band): the band's own
// section; a flat one (its shelf or bell at 0 dB, an exact delay) where it is off, does
// not act on the lane, or another band is listened to; the band's region (a low-pass for
// LF, a high-pass for HF, a band-pass for the bells) where it is listened to, and silence
// on the lane it does not act on.
LaneDesign lane_design(int32_t band, const BandSetting& setting, int32_t listen, int32_t lane);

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
    // The output level and listen choice stay what they were requested to be, reached at
    // once.
    void reset(double sample_rate, const BandSetting (&settings)[kBandsPerChannel]);
    // The same with the output level and listen choice given too.
    void reset(double sample_rate, const BandSetting (&settings)[kBandsPerChannel],
               double output_db, int32_t listen);

    // Both channels of band b move to this setting through a click-free transition, from
    // the next processed frame on. Out-of-range band indexes are ignored.
    void set_band(int32_t band, const BandSetting& setting);
    // The setting most recently requested for band b.
    const BandSetting& band_setting(int32_t band) const { return settings_[band]; }

    // The level after the bands, in dB; moves there over kOutputFadeFrames.
    void set_output_level(double db);
    double output_level() const { return output_db_; }
    // 0 every band as set, 1 + b band b's region alone; click-free like a band change.
    void set_listen(int32_t listen);
    int32_t listen() const { return listen_; }
    // The lanes band b works on now (it moves to its setting's through a flat stretch).
    Domain domain(int32_t band) const { return domain_[band]; }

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
    // Frames of input copied at a time, where the host's buffers cannot go to the bands as
    // they are: an output that overlaps another channel's input (the audio path may write
    // one channel's output before it reads the other's input), and while the bypass is
    // heard (it needs the input after an output in place has overwritten it).
    static constexpr int32_t kScratchFrames = 512;

    template <typename Sample>
    void process_block(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
                       Sample (&scratch)[kChannels][kScratchFrames]);
    template <typename Sample>
    [[gnu::noinline]] void process_stretches(const Sample* const* inputs, Sample* const* outputs,
                                             int32_t frames,
                                             Sample (&scratch)[kChannels][kScratchFrames]);
    template <typename Sample>
    [[gnu::noinline]] void process_copied(const Sample* const* from, Sample* const* out,
                                          int32_t frames, bool one_domain,
                                          Sample (&scratch)[kChannels][kScratchFrames]);
    // Mixes the delayed input into one channel's output from a fade position; returns the
    // position after the stretch.
    template <typename Sample>
    int32_t mix_bypass(const Sample* input, Sample* output, int32_t channel, int32_t frames,
                       int32_t position) const;
    // Keeps the last inputs of a stretch (both channels) for the bypass's delayed input.
    template <typename Sample>
    void remember_inputs(const Sample* const* inputs, int32_t frames);
    // The same for any other block: other lengths, a move back, a change of precision.
    template <typename Sample>
    [[gnu::noinline]] void remember_more(const Sample* const* inputs, int32_t frames);
    // Pushes band b's lane designs for its setting, or a flat stretch first when its lanes
    // must change domain.
    void request_band(int32_t band);
    // A band waiting to change domain whose lanes are flat and steady changes it now.
    void finish_domain_changes();
    bool all_one_domain() const;
    // Sets left_right_only_ after domain_ or domain_change_ changed.
    void note_domains();
    // Sets direct_ after any of the things it stands for changed.
    void note_direct();
    // The bands through their own process(), sample by sample, the domain changed between
    // bands that differ: for settings that mix domains.
    void process_mixed(double* const* io, int32_t frames);
    template <typename Sample>
    void apply_output_level(Sample* const* outputs, int32_t frames);

    double sample_rate_;
    Pending pending_;
    // bands_[5 * channel + band], band 0 LF, 1 LMF, 2 MF, 3 HMF, 4 HF.
    DepoppedNym2ndSection bands_[kNumBands];
    nym_fast::KeptLanes kept_lanes_{};  // the audio path's lanes between blocks
    BandSetting settings_[kBandsPerChannel];
    Domain domain_[kBandsPerChannel] = {};
    bool domain_change_[kBandsPerChannel] = {};
    // Every band on left and right, none waiting to change: the host's buffers may go to
    // the bands as they are.
    bool left_right_only_ = true;
    // left_right_only_, and the bypass neither on nor fading: nothing but the bands and the
    // output level between the host's buffers.
    bool direct_ = true;
    int32_t listen_ = 0;

    double output_db_ = 0.0;
    double output_gain_ = 1.0;       // the target, linear
    double output_from_ = 1.0;       // the gain the fade started from
    int32_t output_position_ = kOutputFadeFrames;  // frames into the fade; at the end, steady

    double lanes_[kChannels][kScratchFrames] = {};

    bool bypassed_ = false;
    // Frames into the fade towards the bypass: 0 fully equalised, kBypassFadeFrames fully
    // bypassed.
    int32_t bypass_position_ = 0;
    // The latest inputs of each channel, as they came (a sample that is not finite among
    // them is 0 where the bypass replays it), the newest just before recent_end_: each
    // stretch appends only its own last kLatencyFrames or fewer, and the last kLatencyFrames
    // move back to the start when the room runs out (every few stretches). Float blocks
    // keep them as floats, a plain copy; from a double block on they are kept as doubles,
    // and as floats again once the last kLatencyFrames of them all came as floats, so that
    // no value is ever rounded.
    static constexpr int32_t kRecentFrames = 256;
    static_assert(kRecentFrames >= 2 * kLatencyFrames);
    float recent_float_[kChannels][kRecentFrames] = {};
    double recent_double_[kChannels][kRecentFrames] = {};
    int32_t recent_end_ = kLatencyFrames;
    bool recent_in_float_ = true;
    // Of the doubles kept, how many of the newest came as floats (at most kLatencyFrames).
    int32_t floats_among_doubles_ = 0;
    double recent_input(int32_t channel, int32_t index) const {
        return recent_in_float_ ? static_cast<double>(recent_float_[channel][index])
                                : recent_double_[channel][index];
    }

    float scratch_float_[kChannels][kScratchFrames] = {};
    double scratch_double_[kChannels][kScratchFrames] = {};
};

}  // namespace nym_dsp
