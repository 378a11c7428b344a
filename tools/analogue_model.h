// The analogue target of our equaliser: the product of its five second-order
// prototypes (a low shelf, three peaking filters, a high shelf), each H(p) with
// p = s / w0, evaluated directly from its transfer function. It is the curve the
// module's discretised sections are designed to follow, and knows nothing of them.
#pragma once

#include "plugin_host.h"

#include <array>
#include <complex>

namespace analogue {

enum class Shape { LowShelf, Peak, HighShelf };

struct Band {
    const char* name;
    Shape shape;
    double q;
    double freq;     // corner or centre, Hz
    double gain_db;  // the level parameter
};

// H at `hz` of one prototype.
std::complex<double> band_response(const Band& band, double hz);

struct Equaliser {
    std::array<Band, 5> bands;
    std::complex<double> response(double hz) const;
};

// The settings an instance of our module holds, parameter by parameter: "MF Quality",
// "MF Frequency", "MF Level" and so on, or their first eight characters as VST 2.x names
// them; read back as values (CLAP) or from their display texts (VST 2.x).
Equaliser read_settings(const PluginInstance& instance);

}  // namespace analogue
