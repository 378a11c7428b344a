// The fifteen band parameters as the plug-in's documentation gives them, written out once
// for the tests: each band's prototype, and for each kind of parameter the physical value
// at normalised 0, the span up to normalised 1, and the default. Tests that need the
// physical value a normalised write stands for take it from here, never from the plug-in.
#pragma once

#include <cstdint>

namespace nym_reference {

struct DocumentedRange {
    double low;    // at normalised 0
    double span;   // from normalised 0 to 1
    double value;  // the default
    constexpr double high() const { return low + span; }
};

struct DocumentedBand {
    const char* name;
    int32_t type;  // 1 low shelf, 2 peak, 3 high shelf
    DocumentedRange q, freq, gain_db;
};

constexpr DocumentedRange kDocumentedQ = {0.1, 9.9, 1.0};
constexpr DocumentedRange kDocumentedLevel = {-20.0, 40.0, 0.0};  // dB

// LF, LMF, MF, HMF, HF; parameter 3 b + k is band b's quality factor (k 0), frequency
// in Hz (k 1) or level in dB (k 2).
constexpr DocumentedBand kDocumentedBands[5] = {
    {"LF", 1, kDocumentedQ, {20.0, 480.0, 100.0}, kDocumentedLevel},
    {"LMF", 2, kDocumentedQ, {40.0, 960.0, 200.0}, kDocumentedLevel},
    {"MF", 2, kDocumentedQ, {125.0, 7875.0, 1000.0}, kDocumentedLevel},
    {"HMF", 2, kDocumentedQ, {200.0, 17800.0, 2000.0}, kDocumentedLevel},
    {"HF", 3, kDocumentedQ, {1800.0, 18200.0, 6000.0}, kDocumentedLevel},
};

constexpr const DocumentedRange& documented_range(int param) {
    const DocumentedBand& band = kDocumentedBands[param / 3];
    return param % 3 == 0 ? band.q : (param % 3 == 1 ? band.freq : band.gain_db);
}

// The physical value the VST 2.x module stores for a normalised write x of parameter
// `param`, as documented: x·span + low in double precision for a quality factor or a
// frequency; for a level x·span and then + low, each rounded to single precision.
inline double vst2_physical(int param, float x) {
    const DocumentedRange& range = documented_range(param);
    if (param % 3 != 2) return static_cast<double>(x) * range.span + range.low;
    const float scaled = x * static_cast<float>(range.span);
    return static_cast<double>(scaled + static_cast<float>(range.low));
}

}  // namespace nym_reference
