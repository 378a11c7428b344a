// The fifteen host parameters: which band and kind each index is, and the one place
// where a normalised host value and a physical value (Q, Hz, dB) are mapped.
#pragma once

#include "dsp/section.h"

#include <cstdint>

namespace nym_params {

enum Kind : int32_t { Quality = 0, Frequency = 1, Level = 2 };

struct BandInfo {
    int32_t type;
    double default_freq;
    double freq_low;   // Hz at normalised 0
    double freq_span;  // Hz from normalised 0 to 1
};

constexpr BandInfo kBands[5] = {
    {LowShelf, 100.0, 20.0, 480.0},     // LF
    {Peak, 200.0, 40.0, 960.0},         // LMF
    {Peak, 1000.0, 125.0, 7875.0},      // MF
    {Peak, 2000.0, 200.0, 17800.0},     // HMF
    {HighShelf, 6000.0, 1800.0, 18200.0},  // HF
};

constexpr int32_t kNumParams = 15;
constexpr double kDefaultQ = 1.0;
constexpr double kDefaultGainDb = 0.0;
constexpr double kMinQ = 0.1;
constexpr double kMaxQ = 10.0;
constexpr double kMinGainDb = -20.0;
constexpr double kMaxGainDb = 20.0;

// Exactly eight characters each, as the host receives them.
constexpr const char* kNames[kNumParams] = {
    "LF Quali", "LF Frequ", "LF Level", "LMF Qual", "LMF Freq", "LMF Leve", "MF Quali", "MF Frequ",
    "MF Level", "HMF Qual", "HMF Freq", "HMF Leve", "HF Quali", "HF Frequ", "HF Level",
};

// The names hosts show where they have room, and the units in which values are typed.
constexpr const char* kFullNames[kNumParams] = {
    "LF Quality",  "LF Frequency",  "LF Level",  "LMF Quality", "LMF Frequency",
    "LMF Level",   "MF Quality",    "MF Frequency", "MF Level", "HMF Quality",
    "HMF Frequency", "HMF Level",   "HF Quality", "HF Frequency", "HF Level",
};

constexpr bool is_valid(int32_t index) { return index >= 0 && index < kNumParams; }
constexpr int32_t band_of(int32_t index) { return index / 3; }
constexpr Kind kind_of(int32_t index) { return static_cast<Kind>(index % 3); }

// A parameter's range and default in physical units; normalised 0 and 1 are its ends.
struct Range {
    double minimum;
    double maximum;
    double default_value;
};

constexpr Range range_of(int32_t index) {
    const BandInfo& band = kBands[band_of(index)];
    switch (kind_of(index)) {
    case Quality: return {kMinQ, kMaxQ, kDefaultQ};
    case Frequency: return {band.freq_low, band.freq_low + band.freq_span, band.default_freq};
    default: return {kMinGainDb, kMaxGainDb, kDefaultGainDb};
    }
}

constexpr const char* label_of(int32_t index) {
    switch (kind_of(index)) {
    case Frequency: return "Hz";
    case Level: return "dB";
    default: return "";
    }
}

// Host value to physical value. A level is computed in single precision, so every
// stored level is a float value.
inline double physical_from_normalised(int32_t index, float x) {
    switch (kind_of(index)) {
    case Quality: return static_cast<double>(x) * 9.9 + 0.1;
    case Frequency: {
        const BandInfo& band = kBands[band_of(index)];
        return static_cast<double>(x) * band.freq_span + band.freq_low;
    }
    default: {
        const float scaled = x * 40.0f;
        const float level = scaled - 20.0f;
        return static_cast<double>(level);
    }
    }
}

// Physical value to host value, in double precision and then rounded to float.
inline float normalised_from_physical(int32_t index, double v) {
    double x;
    switch (kind_of(index)) {
    case Quality: x = (v - 0.1) / 9.9; break;
    case Frequency: {
        const BandInfo& band = kBands[band_of(index)];
        x = (v - band.freq_low) / band.freq_span;
        break;
    }
    default: x = (20.0 + v) / 40.0; break;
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
