// The engine at the edges of the rates the plug-ins accept (8 kHz to 768 kHz), against
// the analogue prototypes: below the rate's Nyquist frequency the response follows the
// prototype as it does at 44.1 kHz, a band set above what the rate can carry is designed
// at the limit nym_params::designable_frequency documents, and nothing is non-finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core_test_support.h"
#include "dsp/engine.h"

namespace {

using namespace core_test;
using nym_dsp::BandSetting;
using nym_dsp::Engine;

constexpr double kRates[] = {8000.0, 11025.0, 16000.0, 384000.0, 768000.0};

// The type of each band (low shelf, three peaks, high shelf), as the prototypes number them.
constexpr int32_t kBandType[] = {1, 2, 2, 2, 3};

struct Measured {
    std::vector<std::complex<double>> response;
    bool finite = true;
};

// The left output's response to an impulse through an engine designed at the settings,
// by the DTFT of the impulse response over `length` samples.
Measured engine_response(double rate, const BandSetting (&settings)[5], const std::vector<double>& hz,
                         int length) {
    Engine engine(rate);
    engine.reset(rate, settings);
    constexpr int kBlock = 4096;
    std::vector<double> in_l(kBlock), in_r(kBlock), out_l(kBlock), out_r(kBlock);
    Measured m;
    m.response.assign(hz.size(), 0.0);
    std::vector<std::complex<double>> phasor(hz.size(), 1.0), rotate(hz.size());
    for (size_t i = 0; i < hz.size(); ++i) rotate[i] = std::polar(1.0, -2.0 * kPi * hz[i] / rate);
    for (int done = 0; done < length; done += kBlock) {
        std::fill(in_l.begin(), in_l.end(), 0.0);
        if (done == 0) in_l[0] = 1.0;
        const double* ins[2] = {in_l.data(), in_r.data()};
        double* outs[2] = {out_l.data(), out_r.data()};
        engine.process(ins, outs, kBlock);
        for (int n = 0; n < kBlock; ++n) {
            m.finite = m.finite && std::isfinite(out_l[n]) && std::isfinite(out_r[n]);
            for (size_t i = 0; i < hz.size(); ++i) {
                m.response[i] += out_l[n] * phasor[i];
                phasor[i] *= rotate[i];
            }
        }
        for (auto& p : phasor) p /= std::abs(p);
    }
    return m;
}

// Long enough for the slowest decay asked for (a 20 Hz band at Q 10) to be far below the
// tolerance at every rate.
int impulse_length(double rate, double lowest_hz, double highest_q) {
    const double seconds = 12.0 * highest_q / (kPi * lowest_hz);  // ~40 time constants
    return static_cast<int>(std::ceil(seconds * rate / 4096.0)) * 4096;
}

void defaults(BandSetting (&settings)[5]) {
    for (int32_t b = 0; b < 5; ++b) settings[b] = nym_dsp::default_setting(b);
}

struct Error {
    double db = 0.0, rad = 0.0;
};

// The measured response against the prototype at `design_hz`, delayed by the engine's 45.
Error against_prototype(const Measured& m, int32_t type, const BandSetting& s, double design_hz,
                        const std::vector<double>& hz, double rate) {
    Error worst;
    for (size_t i = 0; i < hz.size(); ++i) {
        const std::complex<double> prototype =
            std::complex<double>(nym_reference::analogue_response(type, s.q, design_hz, s.gain_db, hz[i])) *
            std::polar(1.0, -2.0 * kPi * hz[i] * 45.0 / rate);
        const std::complex<double> ratio = m.response[i] / prototype;
        worst.db = std::fmax(worst.db, std::fabs(db(std::abs(ratio))));
        worst.rad = std::fmax(worst.rad, std::fabs(std::arg(ratio)));
        if (!std::isfinite(worst.db) || !std::isfinite(worst.rad)) return {INFINITY, INFINITY};
    }
    return worst;
}

// Probe frequencies from 20 Hz up to what 15 kHz is of 44.1 kHz (0.34 of the rate), at
// most 20 kHz.
std::vector<double> probes(double rate) {
    const double top = std::min(20000.0, 15000.0 / 44100.0 * rate);
    std::vector<double> hz;
    for (double f = 20.0; f < top; f *= 1.6) hz.push_back(f);
    hz.push_back(top);
    return hz;
}

// Within the envelope the sections are documented for at 44.1 kHz (Q 0.3 to 2, levels to
// ±12 dB, bands up to 6 kHz, probes up to 15 kHz), scaled to the rate below it, the
// response is within 0.1 dB and 0.01 rad of the prototype.
TEST(EveryRate, FollowsThePrototypeWithinTheTolerance) {
    for (double rate : kRates) {
        const double scale = std::min(1.0, rate / 44100.0);
        const std::vector<double> hz = probes(rate);
        const int length = impulse_length(rate, 20.0 * scale, 2.0);
        std::vector<double> freqs = {20.0 * scale, 150.0 * scale, 1000.0 * scale, 6000.0 * scale};
        if (rate > 44100.0) freqs.push_back(20000.0);
        for (int32_t band : {0, 2, 4})
            for (double q : {0.3, 0.7071, 2.0})
                for (double gain : {-12.0, 12.0})
                    for (double freq : freqs) {
                        BandSetting settings[5];
                        defaults(settings);
                        settings[band] = {q, freq, gain};
                        const Measured m = engine_response(rate, settings, hz, length);
                        ASSERT_TRUE(m.finite) << rate;
                        const Error e = against_prototype(m, kBandType[band], settings[band], freq, hz, rate);
                        EXPECT_TRUE(e.db <= 0.1 && e.rad <= 0.01)
                            << "rate " << rate << " band " << band << " q " << q << " " << freq
                            << " Hz " << gain << " dB: " << e.db << " dB, " << e.rad << " rad";
                    }
    }
}

// Any setting of the whole ranges, the HF band at 20 kHz at 8 kHz included: a band above
// the limit acts exactly as one set at the limit, the response is finite and, measured
// against the prototype at the frequency designed, never wildly wrong (for Q from 0.3: a
// band as wide as Q 0.1 near the top reaches past Nyquist, and its discrete curve parts
// from the prototype there at 44.1 kHz just as much, so for it only finiteness is asked).
TEST(EveryRate, ABandAboveTheLimitIsDesignedAtTheLimitAndStaysFinite) {
    for (double rate : kRates) {
        const double limit = nym_params::designable_frequency(1e9, rate);
        ASSERT_NEAR(limit, rate * 20000.0 / 44100.0, 1e-9 * rate);
        const std::vector<double> hz = probes(rate);
        const int length = impulse_length(rate, 20.0, 10.0);
        for (int32_t band : {0, 2, 4})
            for (double q : {0.1, 0.3, 1.0, 10.0})
                for (double gain : {-20.0, 20.0})
                    for (double freq : {20.0, 6000.0, 20000.0}) {
                        BandSetting settings[5];
                        defaults(settings);
                        settings[band] = {q, freq, gain};
                        const Measured m = engine_response(rate, settings, hz, length);
                        ASSERT_TRUE(m.finite) << rate;
                        const double designed = std::min(freq, limit);
                        if (freq > limit) {
                            BandSetting at_limit[5];
                            defaults(at_limit);
                            at_limit[band] = {q, limit, gain};
                            const Measured l = engine_response(rate, at_limit, hz, length);
                            for (size_t i = 0; i < hz.size(); ++i)
                                EXPECT_EQ(m.response[i], l.response[i]) << rate << " " << freq;
                        }
                        const Error e = against_prototype(m, kBandType[band], settings[band], designed, hz, rate);
                        if (q >= 0.3) {
                            EXPECT_LE(e.db, 6.0) << "rate " << rate << " band " << band << " q " << q
                                                 << " " << freq << " Hz " << gain << " dB";
                        }
                    }
    }
}

}  // namespace
