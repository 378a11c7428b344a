/*
 * Samples the magnitude response of five bands in dB on one shared logarithmic frequency grid and
 * adds them into totals. A change of grid rewrites the frequencies and invalidates each band;
 * after that, a band is redone only if its setting differs from the cached one. The totals are
 * rebuilt last, from the band curves, and only when a band was redone.
 */
#include "editor/response_curves.h"

#include "dsp/parameters.h"
#include "dsp/section_response.h"

#include <cmath>
#include <cstdlib>

namespace nym_editor {

ResponseCurves::~ResponseCurves() { std::free(storage_); }

int32_t ResponseCurves::update(const nym_dsp::BandSetting (&settings)[5], double sample_rate,
                               double low_hz, int32_t points) {
    // At least two points, since the grid divides by n - 1.
    if (points < 2) points = 2;
    if (points != points_ || sample_rate != sample_rate_ || low_hz != low_hz_) {
        points_ = points;
        sample_rate_ = sample_rate;
        low_hz_ = low_hz;
        const size_t n = static_cast<size_t>(points);
        // capacity_ is also the stride between curves, so a smaller grid keeps the block and its
        // spacing. Growing discards the old contents, which is fine because every curve is
        // rewritten below.
        if (n > capacity_) {
            std::free(storage_);
            storage_ = static_cast<double*>(std::malloc(sizeof(double) * n * kCurves));
            if (storage_ == nullptr) std::abort();
            capacity_ = n;
        }
        double* hz_ = curve(kHz);
        const double span = std::log((0.5 * sample_rate) / low_hz);
        // From 20 Hz at a rate of 48000, three points give 20, about 693 and 24000 Hz: equal
        // ratios, not equal steps.
        for (size_t i = 0; i < n; ++i)
            hz_[i] =
                low_hz * std::exp(span * (static_cast<double>(i) / static_cast<double>(n - 1)));
        for (int b = 0; b < 5; ++b) computed_[b].valid = false;
    }

    int32_t recomputed = 0;
    for (int32_t b = 0; b < 5; ++b) {
        const nym_dsp::BandSetting& s = settings[b];
        if (computed_[b].valid && computed_[b].setting == s) continue;
        // The band as it acts where it acts (whichever channels): its shelf, bell or cut,
        // flat when it is off.
        nym_dsp::BandSetting acting = s;
        acting.channels = nym_params::Stereo;
        const nym_dsp::LaneDesign d = nym_dsp::lane_design(b, acting, 0, 0);
        const int32_t type = d.type;
        const Nym2ndSection section(type, sample_rate, d.q, d.freq, d.gain_db);
        double* digital = curve(kBands + b);
        double* analogue = curve(kAnalogue + b);
        const double* hz_ = curve(kHz);
        for (int32_t i = 0; i < points_; ++i) {
            digital[i] = nym_dsp::section_response_db(section, hz_[i]);
            const double a =
                std::abs(nym_dsp::analogue_response(type, d.q, d.freq, d.gain_db, hz_[i]));
            analogue[i] = 20.0 * std::log10(a);
        }
        // The caller's setting is cached, not the altered copy, so the comparison above matches on
        // the next call.
        computed_[b] = {true, s};
        ++recomputed;
    }
    if (recomputed > 0) {
        double* total_db = curve(kTotal);
        double* analogue_total_db = curve(kAnalogueTotal);
        for (int32_t i = 0; i < points_; ++i) {
            double total = 0.0, analogue = 0.0;
            for (int b = 0; b < 5; ++b) {
                // Bands in series multiply their gains, so their decibels add: +6 and -2 make +4.
                total += curve(kBands + b)[i];
                analogue += curve(kAnalogue + b)[i];
            }
            total_db[i] = total;
            analogue_total_db[i] = analogue;
        }
    }
    return recomputed;
}

}  // namespace nym_editor
