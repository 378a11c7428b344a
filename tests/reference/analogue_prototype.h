// The analogue prototypes the sections discretise, evaluated directly from their
// transfer functions H(p), p = s / w0, for comparing discrete responses against.
#pragma once

#include <complex>
#include <cstdint>

namespace nym_reference {

// H(j 2 pi hz / w0) of the prototype selected by type (1 low shelf, 2 peak,
// 3 high shelf, 4 second-order high-pass, 5 low-pass, 6 band-pass of peak 1; the last
// three ignore the level) at corner or centre frequency freq; 0 for any other type.
std::complex<long double> analogue_response(int32_t type, double q, double freq, double gain_db,
                                            double hz);

}  // namespace nym_reference
