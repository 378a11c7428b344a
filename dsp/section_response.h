// What a designed section does to a steady sine, computed from its design rather than
// measured: the exact response of the recursion the section runs, and the analogue
// prototype it discretises, for drawing the two side by side.
#pragma once

#include "dsp/section.h"

#include <complex>
#include <cstdint>

namespace nym_dsp {

// The section's complex gain at hz (0 to the Nyquist frequency of its dt), 9-sample delay
// included. A step of the section is X[m] = Phi X[m-1] + sum_k gamma[k] u[m-k] and
// y[m] = x1[m] + d u[m-9], so with z = e^(j w), w = 2 pi hz dt,
//   H(z) = e1' (I - Phi z^-1)^-1 G(z) + d z^-9,   G(z) = sum_k gamma[k] z^-k.
// A section that is not a prototype (type 0) is silent and gives 0.
std::complex<double> section_response(const Nym2ndSection& section, double hz);

// The same in decibels of magnitude, floored at -200 dB.
double section_response_db(const Nym2ndSection& section, double hz);

// The analogue prototype of a band at hz, H(p) with p = j hz / freq; 0 for any other type.
std::complex<double> analogue_response(int32_t type, double q, double freq, double gain_db,
                                       double hz);

}  // namespace nym_dsp
