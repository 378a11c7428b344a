// What the plug-in must do with host values, written out plainly, on an engine driven by
// hand: a value is clamped into its range (the bypass to the nearer of 0 and 1), a value that
// is not finite is ignored, and a band whose three values differ from what it last got
// receives one complete setting.
#pragma once

#include "dsp/engine.h"
#include "dsp/parameters.h"
#include "tests/reference/documented_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace clap_test {

struct Range {
    double minimum, maximum, default_value;
};

// The documented ranges and defaults (tests/reference/), as users know them; the bypass
// is off or on.
inline Range range_of(uint32_t id) {
    if (id == 15) return {0.0, 1.0, 0.0};
    // The later ones: channels Stereo .. Right, band switches on, shapes, output level in
    // dB, listen off or a band.
    if (id >= 16 && id <= 20) return {0.0, 4.0, 0.0};
    if (id >= 21 && id <= 25) return {0.0, 1.0, 1.0};
    if (id == 26 || id == 27) return {0.0, 1.0, 0.0};
    if (id == 28) return {-24.0, 24.0, 0.0};
    if (id == 29) return {0.0, 5.0, 0.0};
    const nym_reference::DocumentedRange& r = nym_reference::documented_range(static_cast<int>(id));
    return {r.low, r.high(), r.value};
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

// Whether two stereo signals hold the same bits; the first frame that differs otherwise.
template <typename Sample>
::testing::AssertionResult same_stereo_bits(const std::vector<Sample> (&out)[2],
                                            const std::vector<Sample> (&expected)[2]) {
    using Bits = std::conditional_t<sizeof(Sample) == 4, uint32_t, uint64_t>;
    for (int ch = 0; ch < 2; ++ch) {
        if (out[ch].size() != expected[ch].size())
            return ::testing::AssertionFailure() << "channel " << ch << " has " << out[ch].size()
                                                 << " frames, not " << expected[ch].size();
        for (size_t t = 0; t < out[ch].size(); ++t)
            if (std::bit_cast<Bits>(out[ch][t]) != std::bit_cast<Bits>(expected[ch][t]))
                return ::testing::AssertionFailure()
                       << "channel " << ch << " frame " << t << ": " << out[ch][t] << " where "
                       << expected[ch][t] << " is expected";
    }
    return ::testing::AssertionSuccess();
}

// The same input through the plug-in and the reference, part by part: the plug-in's output
// beside the one expected, and whether the two hold the same bits.
template <typename Sample> struct SideBySide {
    SideBySide(std::mt19937& rng, uint32_t frames)
        : in{noise<Sample>(rng, frames), noise<Sample>(rng, frames)},
          out{std::vector<Sample>(frames), std::vector<Sample>(frames)},
          expected{std::vector<Sample>(frames), std::vector<Sample>(frames)} {}

    std::array<const Sample*, 2> in_at(uint32_t from) const {
        return {in[0].data() + from, in[1].data() + from};
    }
    std::array<Sample*, 2> out_at(uint32_t from) { return {out[0].data() + from, out[1].data() + from}; }
    // The reference's part of the signal.
    void run_reference(ReferenceEq& ref, uint32_t from, uint32_t frames) {
        Sample* ep[2] = {expected[0].data() + from, expected[1].data() + from};
        ref.run(in_at(from).data(), ep, static_cast<int32_t>(frames));
    }
    ::testing::AssertionResult same_bits() const { return same_stereo_bits(out, expected); }

    const std::vector<Sample> in[2];
    std::vector<Sample> out[2];
    std::vector<Sample> expected[2];
};

}  // namespace clap_test
