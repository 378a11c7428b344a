// The band values of dsp/description.h as the engine uses them: which band and kind an
// index is, the band's filter type, and the one place where a normalised host value and a
// physical value (Q, Hz, dB) are mapped.
#pragma once

#include "dsp/description.h"
#include "dsp/section.h"

#include <cstdint>

namespace nym_params {

constexpr bool is_valid(int32_t index) { return index >= 0 && index < kNumParams; }
constexpr int32_t band_of(int32_t index) { return index / 3; }
constexpr Kind kind_of(int32_t index) { return kParameters[index].kind; }

// A parameter's range and default in physical units; normalised 0 and 1 are its ends.
struct Range {
    double minimum;
    double maximum;
    double default_value;
};

constexpr Range range_of(int32_t index) {
    const Parameter& p = kParameters[index];
    return {p.minimum, p.maximum, p.default_value};
}

constexpr const char* label_of(int32_t index) { return unit_label(kParameters[index].unit); }

struct BandInfo {
    int32_t type;
    double default_freq;
    double freq_low;   // Hz at normalised 0
    double freq_span;  // Hz from normalised 0 to 1
};

namespace detail {
constexpr int32_t kBandTypes[5] = {LowShelf, Peak, Peak, Peak, HighShelf};
constexpr BandInfo band_info(int32_t band) {
    const Parameter& f = kParameters[3 * band + Frequency];
    return {kBandTypes[band], f.default_value, f.minimum, f.maximum - f.minimum};
}
}  // namespace detail

constexpr BandInfo kBands[5] = {detail::band_info(0), detail::band_info(1), detail::band_info(2),
                                detail::band_info(3), detail::band_info(4)};

constexpr double kDefaultQ = kParameters[Quality].default_value;
constexpr double kDefaultGainDb = kParameters[Level].default_value;
constexpr double kMinQ = kParameters[Quality].minimum;
constexpr double kMaxQ = kParameters[Quality].maximum;
constexpr double kMinGainDb = kParameters[Level].minimum;
constexpr double kMaxGainDb = kParameters[Level].maximum;
// From normalised 0 to 1.
constexpr double kQSpan = kMaxQ - kMinQ;
constexpr double kGainSpanDb = kMaxGainDb - kMinGainDb;

namespace detail {
template <const char* Parameter::*Field> struct Names {
    const char* text[kNumParams];
    constexpr Names() : text{} {
        for (int32_t i = 0; i < kNumParams; ++i) text[i] = kParameters[i].*Field;
    }
};
constexpr bool same_for_every_band() {
    for (int32_t i = 0; i < kNumParams; ++i) {
        const Parameter& p = kParameters[i];
        const Parameter& first = kParameters[p.kind];
        if (p.kind != Frequency && (p.minimum != first.minimum || p.maximum != first.maximum))
            return false;
    }
    return true;
}
}  // namespace detail
// Q and level have one range for every band: the mappings below rely on it.
static_assert(detail::same_for_every_band());

// The band parameters' names, exactly eight characters each as the VST2 host receives
// them, and where hosts have room.
inline constexpr detail::Names<&Parameter::short_name> kShortNames{};
inline constexpr const char* const (&kNames)[kNumParams] = kShortNames.text;
inline constexpr detail::Names<&Parameter::name> kLongNames{};
inline constexpr const char* const (&kFullNames)[kNumParams] = kLongNames.text;

// Host value to physical value. A level is computed in single precision, so every
// stored level is a float value.
inline double physical_from_normalised(int32_t index, float x) {
    switch (kind_of(index)) {
    case Quality: return static_cast<double>(x) * kQSpan + kMinQ;
    case Frequency: {
        const BandInfo& band = kBands[band_of(index)];
        return static_cast<double>(x) * band.freq_span + band.freq_low;
    }
    default: {
        const float scaled = x * static_cast<float>(kGainSpanDb);
        const float level = scaled + static_cast<float>(kMinGainDb);
        return static_cast<double>(level);
    }
    }
}

// Physical value to host value, in double precision and then rounded to float.
inline float normalised_from_physical(int32_t index, double v) {
    double x;
    switch (kind_of(index)) {
    case Quality: x = (v - kMinQ) / kQSpan; break;
    case Frequency: {
        const BandInfo& band = kBands[band_of(index)];
        x = (v - band.freq_low) / band.freq_span;
        break;
    }
    default: x = (v - kMinGainDb) / kGainSpanDb; break;
    }
    return static_cast<float>(x);
}

// The same straight lines in double precision throughout, for formats whose normalised
// values are doubles.
inline double physical_from_unit(int32_t index, double x) {
    const Range r = range_of(index);
    return x * (r.maximum - r.minimum) + r.minimum;
}

inline double unit_from_physical(int32_t index, double v) {
    const Range r = range_of(index);
    return (v - r.minimum) / (r.maximum - r.minimum);
}

}  // namespace nym_params
