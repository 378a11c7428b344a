// The analogue target of our equaliser: the product of its five second-order
// prototypes (a low shelf, three peaking filters, a high shelf), each H(p) with
// p = s / w0, evaluated directly from its transfer function. It is the curve the
// module's discretised sections are designed to follow, and knows nothing of them.
#pragma once

#include "plugin_host.h"

#include <array>
#include <complex>

namespace analogue {

// The three band shapes, the 12 dB/octave cuts (a high-pass is the LF band's low cut, a
// low-pass the HF band's high cut) and the band-pass a listened bell gives.
enum class Shape { LowShelf, Peak, HighShelf, HighPass, LowPass, BandPass };

struct Band {
    const char* name;
    Shape shape;
    double q;
    double freq;     // corner or centre, Hz
    double gain_db;  // the level parameter (the cuts and the band-pass ignore it)
    bool on = true;  // off: flat
};

// H at `hz` of one prototype.
std::complex<double> band_response(const Band& band, double hz);

struct Equaliser {
    std::array<Band, 5> bands;
    // After the bands; and 0, or 1 + the band heard alone (its region: a low-pass for LF, a
    // high-pass for HF, a band-pass for the bells).
    double output_db = 0.0;
    int listen = 0;
    std::complex<double> response(double hz) const;
};

// The settings an instance of our module holds, parameter by parameter: "MF Quality",
// "MF Frequency", "MF Level" and so on, or their first eight characters as VST 2.x names
// them; read back as values (CLAP) or from their display texts (VST 2.x).
Equaliser read_settings(const PluginInstance& instance);

}  // namespace analogue
