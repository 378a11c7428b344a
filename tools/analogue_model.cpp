/*
 * Computes the exact complex response of the five-band equaliser at a frequency, and fills that
 * model from a running plug-in's parameters. read_settings finds each parameter by name and stores
 * its physical value. Equaliser::response then multiplies the responses of the bands that are on,
 * or takes one band's region alone when listening. A missing band parameter or an unreadable value
 * ends in a ToolError, while missing optional controls take defaults.
 */
#include "analogue_model.h"

#include "parameter_setting.h"
#include "tool_error.h"
#include "dsp/description.h"

#include <cmath>
#include <string>

namespace analogue {

// With a = 10^(dB/40), a * a is the full linear gain. A peak at its centre has p = j, so p * p + 1
// vanishes and a / q over 1 / (a * q) leaves a * a: at 6 dB, 1.413 squared, about 1.995.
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
    case Shape::HighPass: return (p * p) / (p * p + p / q + 1.0);
    case Shape::LowPass: return 1.0 / (p * p + p / q + 1.0);
    case Shape::BandPass: return (p / q) / (p * p + p / q + 1.0);
    }
    return 1.0;
}

std::complex<double> Equaliser::response(double hz) const {
    const double gain = std::pow(10.0, output_db / 20.0);
    // A listened band is heard even when it is off, with its own q and frequency but another
    // shape. Values outside 1 to 5 fall through to the whole equaliser.
    if (listen >= 1 && listen <= 5) {
        Band region = bands[static_cast<size_t>(listen - 1)];
        region.shape = listen == 1 ? Shape::LowPass : listen == 5 ? Shape::HighPass : Shape::BandPass;
        return gain * band_response(region, hz);
    }
    std::complex<double> h = 1.0;
    for (const Band& band : bands) {
        if (band.on) h *= band_response(band, hz);
    }
    return gain * h;
}

namespace {

// The module's parameter for a row of the description, by its full name (CLAP, VST3) or
// its short one (the VST2 module).
int32_t parameter_named(const PluginInstance& instance, const nym_params::Parameter& row) {
    for (int32_t i = 0; i < instance.num_params(); ++i) {
        const std::string name = instance.parameter_name(i);
        if (name == row.name || name == row.short_name) return i;
    }
    throw ToolError(std::string("the plug-in has no parameter \"") + row.name + "\"");
}

// The value of a parameter the module may not have (the VST 2.x module has none of the
// controls after the band values): its default then.
double optional_value(const PluginInstance& instance, const std::string& full_name, double absent) {
    for (int32_t i = 0; i < instance.num_params(); ++i) {
        if (instance.parameter_name(i) != full_name) continue;
        const auto number = instance.physical_value(i);
        // A parameter that exists but has no number is an error; only a missing one takes the
        // default.
        if (!number) throw ToolError("the plug-in's parameter values are not numbers");
        return *number;
    }
    return absent;
}

}  // namespace

Equaliser read_settings(const PluginInstance& instance) {
    using nym_params::kBandNames;
    Equaliser eq{{{{kBandNames[0], Shape::LowShelf, 0, 0, 0},
                   {kBandNames[1], Shape::Peak, 0, 0, 0},
                   {kBandNames[2], Shape::Peak, 0, 0, 0},
                   {kBandNames[3], Shape::Peak, 0, 0, 0},
                   {kBandNames[4], Shape::HighShelf, 0, 0, 0}}}};
    for (size_t b = 0; b < eq.bands.size(); ++b) {
        Band& band = eq.bands[b];
        double values[3];
        // The band's rows are 3 * band + kind (Quality, Frequency, Level).
        for (size_t kind = 0; kind < 3; ++kind) {
            // Band 2's Level, for instance, is row 3 * 2 + 2 = 8.
            const int32_t index = parameter_named(instance, nym_params::kParameters[3 * b + kind]);
            const auto number = instance.physical_value(index);
            if (!number) throw ToolError("the plug-in's parameter values are not numbers");
            values[kind] = *number;
        }
        band.q = values[0];
        band.freq = values[1];
        band.gain_db = values[2];
        band.on = optional_value(instance, std::string(band.name) + " On", 1.0) >= 0.5;
    }
    if (optional_value(instance, "LF Shape", 0.0) >= 0.5) eq.bands[0].shape = Shape::HighPass;
    if (optional_value(instance, "HF Shape", 0.0) >= 0.5) eq.bands[4].shape = Shape::LowPass;
    eq.output_db = optional_value(instance, "Output Level", 0.0);
    // Rounded rather than truncated, so that a reading of 2.9999 selects 3.
    eq.listen = static_cast<int>(std::lround(optional_value(instance, "Listen", 0.0)));
    return eq;
}

}  // namespace analogue
