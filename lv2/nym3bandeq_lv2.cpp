#include "nym3bandeq_lv2.h"

#include "nym3bandeq_fast.h"
#include "nym3bandeq_params.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace nym_lv2 {

namespace {

constexpr double kMinQ = 0.1;
constexpr double kMaxQ = 10.0;
constexpr double kMinGainDb = -20.0;
constexpr double kMaxGainDb = 20.0;

}  // namespace

bool accepts_sample_rate(double rate) {
    // Written so that a rate that is not a number fails as well.
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

ControlRange control_range(int32_t control) {
    const nym_params::BandInfo& band = nym_params::kBands[nym_params::band_of(control)];
    switch (nym_params::kind_of(control)) {
    case nym_params::Quality: return {kMinQ, kMaxQ, nym_params::kDefaultQ};
    case nym_params::Frequency:
        return {band.freq_low, band.freq_low + band.freq_span, band.default_freq};
    default: return {kMinGainDb, kMaxGainDb, nym_params::kDefaultGainDb};
    }
}

Nym3BandEQ_LV2::Nym3BandEQ_LV2(double sample_rate) : sample_rate_(sample_rate) {
    reset_bands();
}

void Nym3BandEQ_LV2::reset_bands() {
    for (int32_t c = 0; c < kNumControls; ++c) settings_[c] = control_range(c).default_value;
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        const int32_t type = nym_params::kBands[b].type;
        const double q = settings_[3 * b + nym_params::Quality];
        const double freq = settings_[3 * b + nym_params::Frequency];
        const double gain_db = settings_[3 * b + nym_params::Level];
        for (int32_t ch = 0; ch < kNumChannels; ++ch) {
            bands_[kBandsPerChannel * ch + b] =
                DepoppedNym2ndSection(type, sample_rate_, q, freq, gain_db);
        }
    }
}

void Nym3BandEQ_LV2::connect_port(uint32_t port, void* data) {
    switch (port) {
    case InputLeft: inputs_[0] = static_cast<const float*>(data); break;
    case InputRight: inputs_[1] = static_cast<const float*>(data); break;
    case OutputLeft: outputs_[0] = static_cast<float*>(data); break;
    case OutputRight: outputs_[1] = static_cast<float*>(data); break;
    case LatencyOutput: latency_ = static_cast<float*>(data); break;
    default:
        if (port >= FirstControl && port < FirstControl + kNumControls) {
            controls_[port - FirstControl] = static_cast<const float*>(data);
        }
        break;
    }
}

void Nym3BandEQ_LV2::activate() {
    reset_bands();
}

// A band whose setting moved gets one complete setting pushed, however many of its
// three ports moved, and goes through the same click-free transition as in the VST2
// module. Values a host should not send are made harmless: one outside its port's range
// is clamped to the limit as a float port holds it (the value a host reads from the .ttl
// and sends at the end of a slider), and one that is not finite is ignored, so the band
// keeps the last good value. The designs are made for the ranges only: far beyond them
// they yield filters that ring, overflow or divide by zero.
void Nym3BandEQ_LV2::take_control_changes() {
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        bool changed = false;
        for (int32_t kind = 0; kind < 3; ++kind) {
            const int32_t c = 3 * b + kind;
            if (controls_[c] == nullptr) continue;
            const float value = *controls_[c];
            if (!std::isfinite(value)) continue;
            const ControlRange range = control_range(c);
            const double v = static_cast<double>(std::clamp(
                value, static_cast<float>(range.minimum), static_cast<float>(range.maximum)));
            if (v != settings_[c]) {
                settings_[c] = v;
                changed = true;
            }
        }
        if (!changed) continue;
        const double q = settings_[3 * b + nym_params::Quality];
        const double freq = settings_[3 * b + nym_params::Frequency];
        const double gain_db = settings_[3 * b + nym_params::Level];
        for (int32_t ch = 0; ch < kNumChannels; ++ch) {
            bands_[kBandsPerChannel * ch + b].push(q, freq, gain_db);
        }
    }
}

namespace {

// Compared as addresses, since the host's buffers are separate objects it may place anywhere.
bool overlap(const float* a, const float* b, uint32_t frames) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = static_cast<uintptr_t>(frames) * sizeof(float);
    return x < y + bytes && y < x + bytes;
}

// The fast path takes a signed count.
constexpr uint32_t kMaxCallFrames = uint32_t{1} << 30;

}  // namespace

void Nym3BandEQ_LV2::run(uint32_t frames) {
    take_control_changes();
    if (latency_ != nullptr) *latency_ = static_cast<float>(kLatencyFrames);

    for (int32_t ch = 0; ch < kNumChannels; ++ch) {
        if (inputs_[ch] == nullptr || outputs_[ch] == nullptr) return;
    }

    // The fast path writes a frame of one channel before it reads that frame of the other,
    // so when an output lies on the other channel's input (a host may cross them), the
    // inputs are read into scratch a stretch at a time, before any output of the stretch
    // is written. An output that is its own channel's input needs nothing of the kind.
    const bool crossed = overlap(outputs_[0], inputs_[1], frames) ||
                         overlap(outputs_[1], inputs_[0], frames);
    const nym_fast::SubnormalsFlushed flushed;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, crossed ? kScratchFrames : kMaxCallFrames);
        float* in[kNumChannels];
        float* out[kNumChannels];
        for (int32_t ch = 0; ch < kNumChannels; ++ch) {
            if (crossed) {
                std::copy_n(inputs_[ch] + done, n, scratch_[ch]);
                in[ch] = scratch_[ch];
            } else {
                // Only read: the fast path shares its signature with the VST2 module's.
                in[ch] = const_cast<float*>(inputs_[ch] + done);
            }
            out[ch] = outputs_[ch] + done;
        }
        nym_fast::process(bands_, in, out, static_cast<int32_t>(n));
        done += n;
    }
}

namespace {

LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const*) {
    if (!accepts_sample_rate(sample_rate)) return nullptr;
    return new (std::nothrow) Nym3BandEQ_LV2(sample_rate);
}

Nym3BandEQ_LV2& plugin(LV2_Handle handle) {
    return *static_cast<Nym3BandEQ_LV2*>(handle);
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
    plugin(handle).connect_port(port, data);
}

void activate(LV2_Handle handle) {
    plugin(handle).activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    plugin(handle).run(frames);
}

void cleanup(LV2_Handle handle) {
    delete static_cast<Nym3BandEQ_LV2*>(handle);
}

const void* extension_data(const char*) {
    return nullptr;
}

constexpr LV2_Descriptor kDescriptor = {
    kPluginUri, instantiate, connect_port, activate, run, nullptr, cleanup, extension_data,
};

}  // namespace

const LV2_Descriptor* descriptor() {
    return &kDescriptor;
}

}  // namespace nym_lv2
