#include "analogue_model.h"

#include "parameter_setting.h"
#include "tool_error.h"

#include <cmath>

namespace analogue {

std::complex<double> band_response(const Band& band, double hz) {
    const std::complex<double> p(0.0, hz / band.freq);
    const double a = std::pow(10.0, band.gain_db / 40.0);
    const double root_a = std::sqrt(a);
    const double q = band.q;
    switch (band.shape) {
    case Shape::LowShelf:
        return a * (p * p + (root_a / q) * p + a) / (a * p * p + (root_a / q) * p + 1.0);
    case Shape::Peak:
        return (p * p + (a / q) * p + 1.0) / (p * p + p / (a * q) + 1.0);
    case Shape::HighShelf:
        return a * (a * p * p + (root_a / q) * p + 1.0) / (p * p + (root_a / q) * p + a);
    }
    return 1.0;
}

std::complex<double> Equaliser::response(double hz) const {
    std::complex<double> h = 1.0;
    for (const Band& band : bands) h *= band_response(band, hz);
    return h;
}

Equaliser read_settings(const PluginInstance& instance) {
    Equaliser eq{{{{"LF", Shape::LowShelf, 0, 0, 0},
                   {"LMF", Shape::Peak, 0, 0, 0},
                   {"MF", Shape::Peak, 0, 0, 0},
                   {"HMF", Shape::Peak, 0, 0, 0},
                   {"HF", Shape::HighShelf, 0, 0, 0}}}};
    for (int32_t b = 0; b < 5; ++b) {
        double values[3];
        for (int32_t kind = 0; kind < 3; ++kind) {
            const auto number = displayed_number(instance.parameter_display(3 * b + kind));
            if (!number) throw ToolError("the plug-in's parameter displays are not numbers");
            values[kind] = *number;
        }
        Band& band = eq.bands[static_cast<size_t>(b)];
        band.q = values[0];
        band.freq = values[1];
        band.gain_db = values[2];
    }
    return eq;
}

}  // namespace analogue
