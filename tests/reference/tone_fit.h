// The phasor c of the least-squares fit Re(c e^{j w n}) to x[first .. first + count) at hz,
// which for a steady tone is exact: no window, no leakage, no whole number of periods
// needed. The reference the tests measure a steady response with.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace nym_reference {

template <typename Sample>
std::complex<double> fit_tone(const std::vector<Sample>& x, size_t first, size_t count, double hz,
                              double rate) {
    constexpr double kPi = 3.141592653589793;
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (size_t n = first; n < first + count; ++n) {
        const double w = 2.0 * kPi * hz * static_cast<double>(n) / rate;
        const double c = std::cos(w), s = std::sin(w);
        const double v = static_cast<double>(x[n]);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += v * c;
        xs += v * s;
    }
    // x ~ a cos + b sin = Re((a - j b) e^{j w n})
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det;
    const double b = (xs * cc - xc * cs) / det;
    return {a, -b};
}

}  // namespace nym_reference
