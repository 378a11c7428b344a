#include "editor/response_curves.h"

#include "dsp/parameters.h"
#include "dsp/section_response.h"

#include <cmath>

namespace nym_editor {

int32_t ResponseCurves::update(const nym_dsp::BandSetting (&settings)[5], double sample_rate,
                               double low_hz, int32_t points) {
    if (points < 2) points = 2;
    if (points != points_ || sample_rate != sample_rate_ || low_hz != low_hz_) {
        points_ = points;
        sample_rate_ = sample_rate;
        low_hz_ = low_hz;
        const size_t n = static_cast<size_t>(points);
        hz_.resize(n);
        const double span = std::log((0.5 * sample_rate) / low_hz);
        for (size_t i = 0; i < n; ++i)
            hz_[i] = low_hz * std::exp(span * (static_cast<double>(i) / static_cast<double>(n - 1)));
        for (int b = 0; b < 5; ++b) {
            band_db_[b].resize(n);
            analogue_db_[b].resize(n);
            computed_[b].valid = false;
        }
        total_db_.resize(n);
        analogue_total_db_.resize(n);
    }

    int32_t recomputed = 0;
    for (int32_t b = 0; b < 5; ++b) {
        const nym_dsp::BandSetting& s = settings[b];
        if (computed_[b].valid && computed_[b].setting == s) continue;
        const int32_t type = nym_params::kBands[b].type;
        const Nym2ndSection section(type, sample_rate, s.q, s.freq, s.gain_db);
        for (int32_t i = 0; i < points_; ++i) {
            const double f = hz_[static_cast<size_t>(i)];
            band_db_[b][static_cast<size_t>(i)] = nym_dsp::section_response_db(section, f);
            const double a = std::abs(nym_dsp::analogue_response(type, s.q, s.freq, s.gain_db, f));
            analogue_db_[b][static_cast<size_t>(i)] = 20.0 * std::log10(a);
        }
        computed_[b] = {true, s};
        ++recomputed;
    }
    if (recomputed > 0) {
        for (size_t i = 0; i < static_cast<size_t>(points_); ++i) {
            double total = 0.0, analogue = 0.0;
            for (int b = 0; b < 5; ++b) {
                total += band_db_[b][i];
                analogue += analogue_db_[b][i];
            }
            total_db_[i] = total;
            analogue_total_db_[i] = analogue;
        }
    }
    return recomputed;
}

}  // namespace nym_editor
