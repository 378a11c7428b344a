#include "dsp/engine.h"

#include "dsp/band_pipeline.h"
#include "dsp/portable_math.h"

#include <algorithm>
#include <cmath>

namespace nym_dsp {

namespace {

constexpr double kPi = 3.141592653589793;

// Weight of the delayed input at a point of the bypass fade: a raised cosine from 0 to 1.
double bypass_weight(int32_t position) {
    const nym_math::NearestRounding nearest;
    const double angle = (static_cast<double>(nearest.hold(position)) * kPi) / kBypassFadeFrames;
    return nearest.hold(0.5 - 0.5 * nym_math::cos(angle));
}

}  // namespace

BandSetting default_setting(int32_t band) {
    return {nym_params::kDefaultQ, nym_params::kBands[band].default_freq,
            nym_params::kDefaultGainDb};
}

Engine::Engine(double sample_rate, Pending pending) : sample_rate_(sample_rate), pending_(pending) {
    reset(sample_rate);
}

void Engine::reset(double sample_rate) {
    BandSetting defaults[kBandsPerChannel];
    for (int32_t b = 0; b < kBandsPerChannel; ++b) defaults[b] = default_setting(b);
    reset(sample_rate, defaults);
}

void Engine::reset(double sample_rate, const BandSetting (&settings)[kBandsPerChannel]) {
    sample_rate_ = sample_rate;
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        settings_[b] = settings[b];
        const BandSetting& s = settings_[b];
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            bands_[kBandsPerChannel * ch + b] = DepoppedNym2ndSection(
                nym_params::kBands[b].type, sample_rate_, s.q,
                nym_params::designable_frequency(s.freq, sample_rate_), s.gain_db);
        }
    }
    bypass_position_ = bypassed_ ? kBypassFadeFrames : 0;
    std::fill_n(&recent_input_[0][0], kChannels * kLatencyFrames, 0.0);
}

void Engine::set_band(int32_t band, const BandSetting& setting) {
    if (band < 0 || band >= kBandsPerChannel) return;
    settings_[band] = setting;
    const double freq = nym_params::designable_frequency(setting.freq, sample_rate_);
    for (int32_t ch = 0; ch < kChannels; ++ch) {
        DepoppedNym2ndSection& record = bands_[kBandsPerChannel * ch + band];
        if (pending_ == Pending::Newest && record.replace_newest(setting.q, freq, setting.gain_db)) {
            continue;
        }
        record.push(setting.q, freq, setting.gain_db);
    }
}

void Engine::set_bypass(bool bypassed) {
    bypassed_ = bypassed;
}

void Engine::process(const float* const* inputs, float* const* outputs, int32_t frames) {
    process_block(inputs, outputs, frames, scratch_float_);
}

void Engine::process(const double* const* inputs, double* const* outputs, int32_t frames) {
    process_block(inputs, outputs, frames, scratch_double_);
}

template <typename Sample>
void Engine::process_block(const Sample* const* inputs, Sample* const* outputs, int32_t frames,
                           Sample (&scratch)[kChannels][kScratchFrames]) {
    const nym_fast::SubnormalsFlushed flushed;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, kScratchFrames);
        Sample* in[kChannels];
        Sample* out[kChannels];
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            // A sample that is not finite is silence, in the bypass's dry signal as in the
            // bands (which would take it as 0 themselves).
            const Sample* from = inputs[ch] + done;
            for (int32_t t = 0; t < n; ++t)
                scratch[ch][t] = std::isfinite(from[t]) ? from[t] : Sample(0);
            in[ch] = scratch[ch];
            out[ch] = outputs[ch] + done;
        }
        nym_fast::process(bands_, in, out, n);

        if (bypassed_ || bypass_position_ != 0) {
            int32_t end = bypass_position_;
            for (int32_t ch = 0; ch < kChannels; ++ch) {
                end = mix_bypass(scratch[ch], out[ch], ch, n, bypass_position_);
            }
            bypass_position_ = end;
        }
        for (int32_t ch = 0; ch < kChannels; ++ch) remember_input(scratch[ch], ch, n);
        done += n;
    }
}

// The delayed input at frame t of a stretch is the input kLatencyFrames earlier: from the
// remembered inputs while t is within the latency, from the stretch itself after that.
template <typename Sample>
int32_t Engine::mix_bypass(const Sample* input, Sample* output, int32_t channel, int32_t frames,
                           int32_t position) const {
    for (int32_t t = 0; t < frames; ++t) {
        const double delayed = (t < kLatencyFrames)
                                   ? recent_input_[channel][t]
                                   : static_cast<double>(input[t - kLatencyFrames]);
        if (bypassed_ && position < kBypassFadeFrames) ++position;
        if (!bypassed_ && position > 0) --position;
        if (position == kBypassFadeFrames) {
            output[t] = static_cast<Sample>(delayed);
        } else if (position != 0) {
            const double w = bypass_weight(position);
            const double wet = static_cast<double>(output[t]);
            output[t] = static_cast<Sample>(wet * (1.0 - w) + delayed * w);
        }
    }
    return position;
}

template <typename Sample>
void Engine::remember_input(const Sample* input, int32_t channel, int32_t frames) {
    double* recent = recent_input_[channel];
    if (frames >= kLatencyFrames) {
        std::copy_n(input + (frames - kLatencyFrames), kLatencyFrames, recent);
    } else {
        std::copy(recent + frames, recent + kLatencyFrames, recent);
        std::copy_n(input, frames, recent + (kLatencyFrames - frames));
    }
}

}  // namespace nym_dsp
