// The curves the graph draws, one value per device pixel across it: each band's response
// as the filters that run compute it (the section's exact response at the host's rate),
// the total of the five, and the analogue target beneath. A band's curve is recomputed
// only when its setting, the rate or the number of points changed.
#pragma once

#include "dsp/engine.h"

#include <cstdint>
#include <cstddef>
#include <vector>

namespace nym_editor {

class ResponseCurves {
public:
    // Brings the curves up to date for these settings of bands 0 LF .. 4 HF, at this rate,
    // over `points` frequencies spaced logarithmically from low_hz to the Nyquist
    // frequency. Returns how many bands were recomputed.
    int32_t update(const nym_dsp::BandSetting (&settings)[5], double sample_rate, double low_hz,
                   int32_t points);

    int32_t points() const { return points_; }
    double hz(int32_t i) const { return hz_[static_cast<std::size_t>(i)]; }
    // In dB, `points` values each.
    const double* band_db(int32_t band) const { return band_db_[band].data(); }
    const double* total_db() const { return total_db_.data(); }
    const double* analogue_total_db() const { return analogue_total_db_.data(); }

private:
    struct Computed {
        bool valid = false;
        nym_dsp::BandSetting setting;
    };

    double sample_rate_ = 0.0;
    double low_hz_ = 0.0;
    int32_t points_ = 0;
    Computed computed_[5];
    std::vector<double> hz_;
    std::vector<double> band_db_[5];
    std::vector<double> analogue_db_[5];
    std::vector<double> total_db_;
    std::vector<double> analogue_total_db_;
};

}  // namespace nym_editor
