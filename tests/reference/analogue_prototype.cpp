/*
 * Evaluates second-order shelf, peak and pass prototypes at one point of the imaginary frequency
 * axis, carrying the arithmetic in long double once the inputs are widened.
 */
#include "analogue_prototype.h"

#include <cmath>

namespace nym_reference {

std::complex<long double> analogue_response(int32_t type, double q, double freq, double gain_db,
                                            double hz) {
    using C = std::complex<long double>;
    // A is the square root of the linear gain, because 40 and not 20 divides the decibels: 20 dB
    // gives A = 3.162, and the peak reaches A * A = 10 at its centre.
    const long double A = std::pow(10.0L, static_cast<long double>(gain_db) / 40.0L);
    const long double rA = std::sqrt(A);
    const long double Q = q;
    const C p(0.0L, static_cast<long double>(hz) / static_cast<long double>(freq));
    const C p2 = p * p;
    switch (type) {
    case 1:
        return A * (p2 + (rA / Q) * p + A) / (A * p2 + (rA / Q) * p + 1.0L);
    case 2:
        return (p2 + (A / Q) * p + 1.0L) / (p2 + p / (A * Q) + 1.0L);
    case 3:
        return A * (A * p2 + (rA / Q) * p + 1.0L) / (p2 + (rA / Q) * p + A);
    case 4:  // high-pass: the low cut
        return p2 / (p2 + p / Q + 1.0L);
    case 5:  // low-pass: the high cut
        return 1.0L / (p2 + p / Q + 1.0L);
    case 6:  // band-pass, unity at its centre
        return (p / Q) / (p2 + p / Q + 1.0L);
    default:
        return 0.0L;
    }
}

}  // namespace nym_reference
