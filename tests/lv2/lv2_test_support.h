// Shared by the LV2 tests: the ports a host must find, written out by hand, test signals,
// and the measurement of a steady tone's complex gain.
#pragma once

#include "tests/reference/documented_parameters.h"
#include "tests/reference/tone_fit.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace lv2_test {

constexpr const char* kUri = "urn:kx:nym3bandeq";
constexpr double kPi = 3.141592653589793;
constexpr uint32_t kControlPorts = 15;
constexpr uint32_t kFirstControlPort = 4;
constexpr uint32_t kLatencyPort = 19;
constexpr uint32_t kEnabledPort = 20;
constexpr uint32_t kPortCount = 35;
constexpr int kLatency = 45;

struct ExpectedAudioPort {
    uint32_t index;
    const char* symbol;
    bool is_input;
};

constexpr ExpectedAudioPort kAudioPorts[4] = {
    {0, "in_l", true}, {1, "in_r", true}, {2, "out_l", false}, {3, "out_r", false}};

struct ExpectedControl {
    const char* symbol;
    const char* name;
    double minimum;
    double maximum;
    double default_value;
    const char* unit;  // the units: term, or nullptr
};

// Port kFirstControlPort + i: its symbol, name and unit as saved sessions know them, its
// range and default the documented ones (tests/reference/).
constexpr ExpectedControl expected_control(uint32_t i, const char* symbol, const char* name,
                                           const char* unit) {
    const nym_reference::DocumentedRange& range = nym_reference::documented_range(static_cast<int>(i));
    return {symbol, name, range.low, range.high(), range.value, unit};
}

constexpr ExpectedControl kControls[kControlPorts] = {
    expected_control(0, "lf_q", "LF Q", nullptr),
    expected_control(1, "lf_freq", "LF Frequency", "hz"),
    expected_control(2, "lf_gain", "LF Level", "db"),
    expected_control(3, "lmf_q", "LMF Q", nullptr),
    expected_control(4, "lmf_freq", "LMF Frequency", "hz"),
    expected_control(5, "lmf_gain", "LMF Level", "db"),
    expected_control(6, "mf_q", "MF Q", nullptr),
    expected_control(7, "mf_freq", "MF Frequency", "hz"),
    expected_control(8, "mf_gain", "MF Level", "db"),
    expected_control(9, "hmf_q", "HMF Q", nullptr),
    expected_control(10, "hmf_freq", "HMF Frequency", "hz"),
    expected_control(11, "hmf_gain", "HMF Level", "db"),
    expected_control(12, "hf_q", "HF Q", nullptr),
    expected_control(13, "hf_freq", "HF Frequency", "hz"),
    expected_control(14, "hf_gain", "HF Level", "db"),
};

// The ports after the enabled switch, from port kFirstLaterPort on, as sessions will know
// them: each band's channels, each band's switch, the LF and HF shapes, the output level
// and the listen choice.
constexpr uint32_t kFirstLaterPort = 21;
struct ExpectedLaterControl {
    const char* symbol;
    double minimum;
    double maximum;
    double default_value;
};
constexpr ExpectedLaterControl kLaterControls[] = {
    {"lf_channels", 0, 4, 0}, {"lmf_channels", 0, 4, 0}, {"mf_channels", 0, 4, 0},
    {"hmf_channels", 0, 4, 0}, {"hf_channels", 0, 4, 0}, {"lf_on", 0, 1, 1},
    {"lmf_on", 0, 1, 1},      {"mf_on", 0, 1, 1},       {"hmf_on", 0, 1, 1},
    {"hf_on", 0, 1, 1},       {"lf_shape", 0, 1, 0},    {"hf_shape", 0, 1, 0},
    {"output", -24, 24, 0},   {"listen", 0, 5, 0},
};
constexpr uint32_t kLaterControlPorts = sizeof kLaterControls / sizeof kLaterControls[0];
static_assert(kFirstLaterPort + kLaterControlPorts == kPortCount);

// The prototype of band b: 1 low shelf, 2 peak, 3 high shelf.
constexpr int32_t kBandTypes[5] = {
    nym_reference::kDocumentedBands[0].type, nym_reference::kDocumentedBands[1].type,
    nym_reference::kDocumentedBands[2].type, nym_reference::kDocumentedBands[3].type,
    nym_reference::kDocumentedBands[4].type};

inline std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.25f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(frames);
    for (float& x : v) x = dist(gen);
    return v;
}

inline std::vector<float> tone(size_t frames, double hz, double rate, double amplitude,
                               double phase) {
    std::vector<float> v(frames);
    for (size_t n = 0; n < frames; ++n) {
        v[n] = static_cast<float>(amplitude *
                                  std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate + phase));
    }
    return v;
}

using nym_reference::fit_tone;

inline double db(double magnitude) {
    return 20.0 * std::log10(magnitude);
}

// The wrapped difference of two phases, in (-pi, pi].
inline double phase_difference(std::complex<double> a, std::complex<double> b) {
    return std::arg(a / b);
}

}  // namespace lv2_test
