// Helpers shared by the filter-core tests: bitwise comparison of designs, a fixed-seed
// generator of designs, and measurement of a section's discrete frequency response.
#pragma once

#include "tests/support/split_mix.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "analogue_prototype.h"
#include "literal_design.h"
#include "dsp/section.h"
#include "record_bits.h"
#include "tests/reference/tone_fit.h"

namespace core_test {

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 44100.0;

struct Design {
    int32_t type;
    double q;
    double freq;
    double gain_db;
};

inline std::ostream& operator<<(std::ostream& os, const Design& d) {
    return os << "type " << d.type << " q " << d.q << " freq " << d.freq << " Hz gain "
              << d.gain_db << " dB";
}

inline Nym2ndSection make_section(const Design& d, double rate = kRate) {
    return Nym2ndSection(d.type, rate, d.q, d.freq, d.gain_db);
}

using record_bits::same_bits;
using record_bits::section_mismatch;
using record_bits::show;

// Empty when every derived field has the same bits; otherwise the first field that differs.
inline std::string derived_mismatch(const Nym2ndSection& fast, const nym_reference::LiteralDesign& lit) {
    auto check = [](const char* name, double a, double b) -> std::string {
        if (same_bits(a, b)) return {};
        return std::string(name) + ": fast " + show(a) + " literal " + show(b);
    };
    std::string m;
    if (!(m = check("a1", fast.a1, lit.a1)).empty()) return m;
    if (!(m = check("a0", fast.a0, lit.a0)).empty()) return m;
    if (!(m = check("b1", fast.b1, lit.b1)).empty()) return m;
    if (!(m = check("b0", fast.b0, lit.b0)).empty()) return m;
    if (!(m = check("d", fast.d, lit.d)).empty()) return m;
    if (!(m = check("phi11", fast.phi11, lit.phi11)).empty()) return m;
    if (!(m = check("phi12", fast.phi12, lit.phi12)).empty()) return m;
    if (!(m = check("phi21", fast.phi21, lit.phi21)).empty()) return m;
    if (!(m = check("phi22", fast.phi22, lit.phi22)).empty()) return m;
    for (int k = 0; k < kKernelTaps; ++k) {
        // The names are formatted into a buffer: prepending to a std::string here makes
        // GCC 12 at -O3 report a false overlap inside libstdc++ (-Wrestrict).
        char name[16];
        std::snprintf(name, sizeof name, "gamma1[%d]", k);
        if (!(m = check(name, fast.gamma1[k], lit.gamma1[k])).empty()) return m;
        std::snprintf(name, sizeof name, "gamma2[%d]", k);
        if (!(m = check(name, fast.gamma2[k], lit.gamma2[k])).empty()) return m;
    }
    return {};
}

// A small, fully specified generator (splitmix64), so that the random designs are the
// same on every standard library.
class Random : public nym_test::SplitMix {
public:
    using SplitMix::SplitMix;
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    double log_uniform(double lo, double hi) {
        return std::exp(uniform(std::log(lo), std::log(hi)));
    }
    int32_t pick(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
};

inline Design random_design(Random& rng) {
    Design d;
    d.type = rng.pick(1, 3);
    d.q = rng.log_uniform(0.1, 10.0);
    d.freq = rng.log_uniform(20.0, 20000.0);
    d.gain_db = rng.uniform(-20.0, 20.0);
    return d;
}

// How many samples the impulse response of a design needs before its state has decayed
// below about e^-40 of its start, from the slowest pole of the prototype.
inline int settle_length(const Nym2ndSection& s) {
    const double w0 = 2.0 * kPi * s.freq;
    const double disc = s.a1 * s.a1 - 4.0 * s.a0;
    const double slow = disc < 0.0 ? 0.5 * s.a1 : 0.5 * (s.a1 - std::sqrt(disc));
    const double samples = 40.0 / (slow * w0 * s.dt);
    constexpr double kMax = 1 << 20;
    return static_cast<int>(std::ceil(std::fmin(samples, kMax))) + 64;
}

// The discrete frequency response at each frequency in hz: the DTFT of the impulse
// response of a fresh copy of the section, stepped until it has decayed.
inline std::vector<std::complex<double>> discrete_response(const Nym2ndSection& designed,
                                                           const std::vector<double>& hz) {
    Nym2ndSection s = designed;
    const int length = settle_length(s);
    std::vector<std::complex<double>> sum(hz.size()), phasor(hz.size(), 1.0), rotate(hz.size());
    for (size_t i = 0; i < hz.size(); ++i)
        rotate[i] = std::polar(1.0, -2.0 * kPi * hz[i] * s.dt);
    for (int n = 0; n < length; ++n) {
        const double y = s.step(n == 0 ? 1.0 : 0.0);
        for (size_t i = 0; i < hz.size(); ++i) {
            sum[i] += y * phasor[i];
            phasor[i] *= rotate[i];
            if ((n & 1023) == 1023) phasor[i] /= std::abs(phasor[i]);
        }
    }
    return sum;
}

// The analogue response with the section's 9-sample delay put in.
inline std::complex<double> delayed_prototype(const Design& d, double hz, double dt) {
    const std::complex<long double> h =
        nym_reference::analogue_response(d.type, d.q, d.freq, d.gain_db, hz);
    return std::complex<double>(h) * std::polar(1.0, -2.0 * kPi * hz * 9.0 * dt);
}

inline double db(double magnitude) { return 20.0 * std::log10(magnitude); }

// Gain and phase of the steady-state response to a sine at hz, by a least-squares fit
// over the second half of n samples: y = gain sin(w i + phase).
struct SineFit {
    double gain;
    double phase;
};
inline SineFit fit_sine(const Nym2ndSection& designed, double hz, int n) {
    Nym2ndSection s = designed;
    const double w = 2.0 * kPi * hz * s.dt;
    std::vector<double> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) y[static_cast<size_t>(i)] = s.step(std::sin(w * i));
    const size_t first = static_cast<size_t>(n / 2);
    // The fit's phasor c: y = Re(c e^{j w i}) = |c| sin(w i + arg c + pi / 2).
    const std::complex<double> c = nym_reference::fit_tone(y, first, y.size() - first, hz, 1.0 / s.dt);
    return {std::abs(c), std::arg(c) + kPi / 2.0};
}

// Wraps an angle into (-pi, pi].
inline double wrap(double angle) { return std::remainder(angle, 2.0 * kPi); }

}  // namespace core_test
