// The curves the graph draws, one value per device pixel across it: each band's response
// as the filters that run compute it (the section's exact response at the host's rate),
// the total of the five, and the analogue target beneath. A band's curve is recomputed
// only when its setting, the rate or the number of points changed.
#pragma once

#include "dsp/engine.h"

#include <cstddef>
#include <cstdint>

namespace nym_editor {

class ResponseCurves {
public:
    // Brings the curves up to date for these settings of bands 0 LF .. 4 HF, at this rate,
    // over `points` frequencies spaced logarithmically from low_hz to the Nyquist
    // frequency. Returns how many bands were recomputed.
    int32_t update(const nym_dsp::BandSetting (&settings)[5], double sample_rate, double low_hz,
                   int32_t points);

    ResponseCurves() = default;
    ~ResponseCurves();
    ResponseCurves(const ResponseCurves&) = delete;
    ResponseCurves& operator=(const ResponseCurves&) = delete;

    int32_t points() const { return points_; }
    double hz(int32_t i) const { return curve(kHz)[i]; }
    // In dB, `points` values each.
    const double* band_db(int32_t band) const { return curve(kBands + band); }
    const double* total_db() const { return curve(kTotal); }
    const double* analogue_total_db() const { return curve(kAnalogueTotal); }

private:
    struct Computed {
        bool valid = false;
        nym_dsp::BandSetting setting;
    };

    // One block of `points` values per curve, from malloc: a module that carries its own
    // C++ runtime then needs none of the runtime's exception machinery, whose buffer would
    // outlive an unload of the module.
    enum Curve {
        kHz = 0,
        kBands = 1,
        kAnalogue = 6,
        kTotal = 11,
        kAnalogueTotal = 12,
        kCurves = 13
    };
    double* curve(int32_t c) { return storage_ + static_cast<std::size_t>(c) * capacity_; }
    const double* curve(int32_t c) const {
        return storage_ + static_cast<std::size_t>(c) * capacity_;
    }

    double sample_rate_ = 0.0;
    double low_hz_ = 0.0;
    int32_t points_ = 0;
    std::size_t capacity_ = 0;
    double* storage_ = nullptr;
    Computed computed_[5];
};

}  // namespace nym_editor
