// Shared by the LV2 tests: the ports a host must find, written out by hand, test signals,
// and the measurement of a steady tone's complex gain.
#pragma once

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
constexpr uint32_t kPortCount = 21;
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

// Port kFirstControlPort + i.
constexpr ExpectedControl kControls[kControlPorts] = {
    {"lf_q", "LF Q", 0.1, 10.0, 1.0, nullptr},
    {"lf_freq", "LF Frequency", 20.0, 500.0, 100.0, "hz"},
    {"lf_gain", "LF Level", -20.0, 20.0, 0.0, "db"},
    {"lmf_q", "LMF Q", 0.1, 10.0, 1.0, nullptr},
    {"lmf_freq", "LMF Frequency", 40.0, 1000.0, 200.0, "hz"},
    {"lmf_gain", "LMF Level", -20.0, 20.0, 0.0, "db"},
    {"mf_q", "MF Q", 0.1, 10.0, 1.0, nullptr},
    {"mf_freq", "MF Frequency", 125.0, 8000.0, 1000.0, "hz"},
    {"mf_gain", "MF Level", -20.0, 20.0, 0.0, "db"},
    {"hmf_q", "HMF Q", 0.1, 10.0, 1.0, nullptr},
    {"hmf_freq", "HMF Frequency", 200.0, 18000.0, 2000.0, "hz"},
    {"hmf_gain", "HMF Level", -20.0, 20.0, 0.0, "db"},
    {"hf_q", "HF Q", 0.1, 10.0, 1.0, nullptr},
    {"hf_freq", "HF Frequency", 1800.0, 20000.0, 6000.0, "hz"},
    {"hf_gain", "HF Level", -20.0, 20.0, 0.0, "db"},
};

// The prototype of band b: 1 low shelf, 2 peak, 3 high shelf.
constexpr int32_t kBandTypes[5] = {1, 2, 2, 2, 3};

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

// The phasor c of the least-squares fit Re(c e^{j w n}) to x[first .. first + count), which
// for a steady tone at hz is exact: no window, no leakage.
inline std::complex<double> fit_tone(const std::vector<float>& x, size_t first, size_t count,
                                     double hz, double rate) {
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (size_t n = first; n < first + count; ++n) {
        const double w = 2.0 * kPi * hz * static_cast<double>(n) / rate;
        const double c = std::cos(w), s = std::sin(w);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[n] * c;
        xs += x[n] * s;
    }
    // x ~ a cos + b sin = Re((a - j b) e^{j w n})
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det;
    const double b = (xs * cc - xc * cs) / det;
    return {a, -b};
}

inline double db(double magnitude) {
    return 20.0 * std::log10(magnitude);
}

// The wrapped difference of two phases, in (-pi, pi].
inline double phase_difference(std::complex<double> a, std::complex<double> b) {
    return std::arg(a / b);
}

}  // namespace lv2_test
