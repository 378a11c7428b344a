#include "dsp/section_response.h"

#include <cmath>

namespace nym_dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

std::complex<double> section_response(const Nym2ndSection& s, double hz) {
    using C = std::complex<double>;
    // Outside the prototypes the transition is undamped and the weights are zero: the
    // formula would give 0 / 0 at its pole, where the section itself gives silence.
    if (s.type < LowShelf || s.type > BandPass) return 0.0;
    const double w = (kTwoPi * hz) * s.dt;
    const double sin_w = std::sin(w);
    const double half = std::sin(0.5 * w);
    // cos w - 1 without the cancellation near w = 0, where the low bands live at high
    // rates and Phi is close to the identity.
    const double cos_w_minus_1 = -2.0 * (half * half);
    const C z_inverse(cos_w_minus_1 + 1.0, -sin_w);

    // G(z) by Horner's rule from the oldest tap.
    C g1 = 0.0, g2 = 0.0;
    for (int k = kKernelTaps - 1; k >= 0; --k) {
        g1 = g1 * z_inverse + s.gamma1[k];
        g2 = g2 * z_inverse + s.gamma2[k];
    }

    // (I - Phi z^-1)^-1 = z (z I - Phi)^-1; its first row is [z - phi22, phi12] / det.
    // z - phi11 is formed as (1 - phi11) + (cos w - 1) + j sin w: 1 - phi11 is exact
    // wherever Phi is near the identity.
    const C z_minus_phi11((1.0 - s.phi11) + cos_w_minus_1, sin_w);
    const C z_minus_phi22((1.0 - s.phi22) + cos_w_minus_1, sin_w);
    const C det = z_minus_phi11 * z_minus_phi22 - s.phi12 * s.phi21;
    const C z(cos_w_minus_1 + 1.0, sin_w);
    const C state_part = z * (z_minus_phi22 * g1 + s.phi12 * g2) / det;

    const C delay = std::polar(1.0, -static_cast<double>(kSectionLatency) * w);
    return state_part + s.d * delay;
}

double section_response_db(const Nym2ndSection& section, double hz) {
    const double magnitude = std::abs(section_response(section, hz));
    return magnitude > 1e-10 ? 20.0 * std::log10(magnitude) : -200.0;
}

std::complex<double> analogue_response(int32_t type, double q, double freq, double gain_db,
                                       double hz) {
    using C = std::complex<double>;
    const double A = std::pow(10.0, gain_db / 40.0);
    const double root_A = std::sqrt(A);
    const C p(0.0, hz / freq);
    const C p2 = p * p;
    switch (type) {
    case LowShelf: return A * (p2 + (root_A / q) * p + A) / (A * p2 + (root_A / q) * p + 1.0);
    case Peak: return (p2 + (A / q) * p + 1.0) / (p2 + p / (A * q) + 1.0);
    case HighShelf: return A * (A * p2 + (root_A / q) * p + 1.0) / (p2 + (root_A / q) * p + A);
    case HighPass: return p2 / (p2 + p / q + 1.0);
    case LowPass: return 1.0 / (p2 + p / q + 1.0);
    case BandPass: return (p / q) / (p2 + p / q + 1.0);
    default: return 0.0;
    }
}

}  // namespace nym_dsp
