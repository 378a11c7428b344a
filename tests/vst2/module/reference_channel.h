// Expected outputs of one channel, built by hand from the filter core: what the
// plug-in's parameter writes and audio loop must amount to.
#pragma once

#include "dsp/section.h"

#include <cmath>
#include <vector>

namespace reference {

struct Band {
    int32_t type;
    double default_freq, freq_low, freq_span;
};
// LF, LMF, MF, HMF, HF as a host sees them, written out here rather than taken from the
// plug-in's own tables.
constexpr Band kBands[5] = {{LowShelf, 100, 20, 480},
                            {Peak, 200, 40, 960},
                            {Peak, 1000, 125, 7875},
                            {Peak, 2000, 200, 17800},
                            {HighShelf, 6000, 1800, 18200}};

// A host restoring a program writes all fifteen parameters in index order: each band
// gets three entries, each the complete setting after one more write.
struct Program {
    DepoppedNym2ndSection bands[5];
    double q[5], freq[5], gain_db[5];

    explicit Program(const float (&values)[15]) {
        for (int b = 0; b < 5; ++b) {
            const Band& info = kBands[b];
            bands[b] = DepoppedNym2ndSection(info.type, 44100.0, 1.0, info.default_freq, 0.0);
            q[b] = static_cast<double>(values[3 * b]) * 9.9 + 0.1;
            freq[b] = static_cast<double>(values[3 * b + 1]) * info.freq_span + info.freq_low;
            const float scaled = values[3 * b + 2] * 40.0f;
            gain_db[b] = static_cast<double>(scaled - 20.0f);
            bands[b].push(q[b], info.default_freq, 0.0);
            bands[b].push(q[b], freq[b], 0.0);
            bands[b].push(q[b], freq[b], gain_db[b]);
        }
    }

    double process(double u) {
        for (DepoppedNym2ndSection& band : bands) u = band.process(u);
        return u;
    }
};

// The channel's output when the LF level goes to +12 dB between calls, the change taken
// on sample `start`: up to sample start + 21 the band is heard as it was (a pure delay),
// from start + 121 on through a fresh section alone; the four bands after it delay by 36
// samples. NaN marks the crossfade, where both are heard.
inline std::vector<double> lf_boost_between_calls(const std::vector<double>& in, size_t start) {
    Nym2ndSection fresh(LowShelf, 44100.0, 1.0, 100.0, 12.0);
    std::vector<double> band_out(in.size(), NAN);
    for (size_t m = 0; m < in.size(); ++m) {
        if (m <= start + 21) band_out[m] = m >= 9 ? in[m - 9] : 0.0;
        if (m > start) {
            const double y = fresh.step(in[m]);
            if (m >= start + 121) band_out[m] = y;
        }
    }
    std::vector<double> out(in.size(), 0.0);
    for (size_t n = 36; n < in.size(); ++n) out[n] = band_out[n - 36];
    return out;
}

constexpr float kProgramValues[15] = {0.2f, 0.3f,  0.8f, 0.1f, 0.5f, 0.25f, 0.6f, 0.2f,
                                      0.9f, 0.4f, 0.35f, 0.3f, 0.7f, 0.1f,  0.65f};

}  // namespace reference
