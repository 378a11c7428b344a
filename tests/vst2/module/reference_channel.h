// Expected outputs of one channel, built by hand from the filter core and the documented
// parameter ranges (tests/reference/): what the plug-in's parameter writes and audio loop
// must amount to.
#pragma once

#include "dsp/section.h"
#include "tests/reference/documented_parameters.h"

#include <cmath>
#include <vector>

namespace reference {

// A host restoring a program writes all fifteen parameters in index order: each band
// gets three entries, each the complete setting after one more write.
struct Program {
    DepoppedNym2ndSection bands[5];
    double q[5], freq[5], gain_db[5];

    explicit Program(const float (&values)[15]) {
        for (int b = 0; b < 5; ++b) {
            const nym_reference::DocumentedBand& info = nym_reference::kDocumentedBands[b];
            bands[b] = DepoppedNym2ndSection(info.type, 44100.0, info.q.value, info.freq.value,
                                             info.gain_db.value);
            q[b] = nym_reference::vst2_physical(3 * b, values[3 * b]);
            freq[b] = nym_reference::vst2_physical(3 * b + 1, values[3 * b + 1]);
            gain_db[b] = nym_reference::vst2_physical(3 * b + 2, values[3 * b + 2]);
            bands[b].push(q[b], info.freq.value, info.gain_db.value);
            bands[b].push(q[b], freq[b], info.gain_db.value);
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
