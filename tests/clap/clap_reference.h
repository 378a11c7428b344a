// What the plug-in must do with host values, written out plainly, on an engine driven by
// hand: a value is clamped into its range (the bypass to the nearer of 0 and 1), a value that
// is not finite is ignored, and a band whose three values differ from what it last got
// receives one complete setting.
#pragma once

#include "dsp/engine.h"
#include "dsp/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace clap_test {

struct Range {
    double minimum, maximum, default_value;
};

// The VST2 ranges and defaults, as users know them.
inline Range range_of(uint32_t id) {
    if (id == 15) return {0.0, 1.0, 0.0};
    static const Range kFrequency[5] = {
        {20.0, 500.0, 100.0},     {40.0, 1000.0, 200.0},     {125.0, 8000.0, 1000.0},
        {200.0, 18000.0, 2000.0}, {1800.0, 20000.0, 6000.0},
    };
    switch (id % 3) {
    case 0: return {0.1, 10.0, 1.0};
    case 1: return kFrequency[id / 3];
    default: return {-20.0, 20.0, 0.0};
    }
}

class ReferenceEq {
public:
    explicit ReferenceEq(double rate) : engine_(rate, nym_dsp::Pending::Newest) {
        for (uint32_t id = 0; id < 16; ++id) values_[id] = range_of(id).default_value;
    }

    void set(uint32_t id, double value) {
        if (id >= 16 || !std::isfinite(value)) return;
        const Range r = range_of(id);
        value = std::clamp(value, r.minimum, r.maximum);
        if (id == 15) value = value >= 0.5 ? 1.0 : 0.0;
        values_[id] = value;
    }
    double value(uint32_t id) const { return values_[id]; }

    // The values set since the last request reach the engine.
    void request() {
        for (int32_t b = 0; b < 5; ++b) {
            const nym_dsp::BandSetting s = {values_[3 * b], values_[3 * b + 1], values_[3 * b + 2]};
            if (s != engine_.band_setting(b)) engine_.set_band(b, s);
        }
        if ((values_[15] == 1.0) != engine_.bypass()) engine_.set_bypass(values_[15] == 1.0);
    }

    // As a newly activated instance at this rate: the bypass in place, the bands designed
    // at the values with silent history, no transition.
    void activate(double rate) {
        engine_.set_bypass(values_[15] == 1.0);
        nym_dsp::BandSetting settings[5];
        for (int32_t b = 0; b < 5; ++b) {
            settings[b] = {values_[3 * b], values_[3 * b + 1], values_[3 * b + 2]};
        }
        engine_.reset(rate, settings);
    }

    template <typename Sample>
    void run(const Sample* const* in, Sample* const* out, int32_t frames) {
        engine_.process(in, out, frames);
    }

private:
    nym_dsp::Engine engine_;
    double values_[16];
};

template <typename Sample> std::vector<Sample> noise(std::mt19937& rng, size_t frames) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<Sample> v(frames);
    for (auto& x : v) x = static_cast<Sample>(d(rng));
    return v;
}

}  // namespace clap_test
