// What a designed section does to a signal: the exact 9-sample delay at 0 dB, silence
// outside the three prototypes, and the response against the analogue prototypes.
//
// Responses are measured two ways: for the named cases, a steady sine with a least-
// squares fit of gain and phase over the second half of the run; for the envelope over
// many designs, the DTFT of the impulse response stepped until it has decayed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using namespace core_test;

TEST(SectionDelay, ZeroDecibelsIsAnExactNineSampleDelay) {
    for (int32_t type : {1, 2, 3})
        for (double q : {0.1, 0.3, 0.5, 0.7, 1.0, 4.0, 10.0})
            for (double freq : {20.0, 1000.0, 20000.0}) {
                const Design d{type, q, freq, 0.0};
                Nym2ndSection s = make_section(d);
                int wrong = 0;
                for (int n = 0; n < 200; ++n) {
                    const double y = s.step(static_cast<double>(n + 1));
                    const double expected = n < 9 ? 0.0 : static_cast<double>(n - 8);
                    if (y != expected && ++wrong <= 3)
                        ADD_FAILURE() << d << " output " << n << ": " << show(y);
                }
            }
}

TEST(SectionDelay, SilentOutsideThePrototypes) {
    Random rng(9);
    for (int32_t type : {0, 7, 8, -1, 1000}) {
        for (double gain : {0.0, 12.0, -20.0}) {
            Nym2ndSection s(type, kRate, 0.7, 1000.0, gain);
            for (int n = 0; n < 300; ++n) {
                const double y = s.step(rng.uniform(-10.0, 10.0));
                ASSERT_EQ(y, 0.0) << "type " << type << " gain " << gain << " output " << n;
            }
        }
    }
    // The placeholder is type 0 too.
    EXPECT_EQ(Nym2ndSection().type, 0);
}

TEST(SectionResponse, PeakAtCentreIsTwelveDecibelsNineSamplesLate) {
    const Nym2ndSection s = make_section({2, 1.0, 1000.0, 12.0});
    const SineFit fit = fit_sine(s, 1000.0, 8820);
    EXPECT_NEAR(db(fit.gain), 12.0, 0.01);
    EXPECT_NEAR(wrap(fit.phase - (-2.0 * kPi * 1000.0 * 9.0 * s.dt)), 0.0, 0.01);
}

TEST(SectionResponse, PeakImpulseResponse) {
    Nym2ndSection s = make_section({2, 1.0, 1000.0, 12.0});
    double y[10];
    for (int n = 0; n < 10; ++n) y[n] = s.step(n == 0 ? 1.0 : 0.0);
    EXPECT_NEAR(y[9], 1.10, 0.01);
    for (int n = 0; n < 9; ++n) {
        EXPECT_NE(y[n], 0.0) << n;
        EXPECT_LT(std::fabs(y[n]), 0.02) << n;
        if (n > 0) {
            EXPECT_LT(y[n] * y[n - 1], 0.0) << "sign at " << n;
        }
    }
}

// A constant input of 1 after n samples.
double settled_dc(const Nym2ndSection& designed, int n) {
    Nym2ndSection s = designed;
    double y = 0.0;
    for (int i = 0; i < n; ++i) y = s.step(1.0);
    return y;
}

TEST(SectionResponse, LowShelfLevels) {
    const Nym2ndSection s = make_section({1, 1.0, 100.0, 12.0});
    const double dc = settled_dc(s, 44100);
    EXPECT_NEAR(dc / std::pow(10.0, 12.0 / 20.0), 1.0, 1e-3);
    EXPECT_NEAR(db(fit_sine(s, 100.0, 44100).gain), 6.0, 0.01);
    EXPECT_NEAR(db(fit_sine(s, 10000.0, 4410).gain), 0.0, 0.01);
}

TEST(SectionResponse, HighShelfLevels) {
    const Nym2ndSection s = make_section({3, 1.0, 6000.0, -12.0});
    EXPECT_NEAR(db(std::fabs(settled_dc(s, 4410))), 0.0, 0.01);
    EXPECT_NEAR(db(fit_sine(s, 6000.0, 4410).gain), -6.0, 0.01);
}

// Magnitude within 0.1 dB and phase within 0.01 rad of the delayed prototype up to 15 kHz,
// for q 0.3 to 2, levels to +-12 dB and frequencies to 6 kHz.
TEST(SectionResponse, FollowsThePrototypeUpTo15kHz) {
    std::vector<double> hz;
    for (double f = 20.0; f < 15000.0; f *= 1.5) hz.push_back(f);
    hz.push_back(15000.0);
    const size_t probes = hz.size();
    int failures = 0;
    double worst_db = 0.0, worst_rad = 0.0;
    for (int32_t type : {1, 2, 3})
        for (double q : {0.3, 0.5, 0.7071, 1.0, 1.4, 2.0})
            for (double gain : {-12.0, -6.0, -1.0, 3.0, 9.0, 12.0})
                for (double freq : {20.0, 150.0, 1000.0, 3000.0, 6000.0}) {
                    const Design d{type, q, freq, gain};
                    const Nym2ndSection s = make_section(d);
                    hz.resize(probes);
                    hz.push_back(freq);
                    const std::vector<std::complex<double>> h = discrete_response(s, hz);
                    for (size_t i = 0; i < hz.size(); ++i) {
                        const std::complex<double> ratio = h[i] / delayed_prototype(d, hz[i], s.dt);
                        const double err_db = db(std::abs(ratio));
                        const double err_rad = std::arg(ratio);
                        worst_db = std::fmax(worst_db, std::fabs(err_db));
                        worst_rad = std::fmax(worst_rad, std::fabs(err_rad));
                        if ((std::fabs(err_db) > 0.1 || std::fabs(err_rad) > 0.01) && ++failures <= 10)
                            ADD_FAILURE() << d << " at " << hz[i] << " Hz: " << err_db << " dB, "
                                          << err_rad << " rad";
                    }
                }
    EXPECT_EQ(failures, 0);
    RecordProperty("worst_db", std::to_string(worst_db));
    RecordProperty("worst_rad", std::to_string(worst_rad));
}

}  // namespace

namespace {

// The cuts and the band-pass against their prototypes, over the shelves' Q and frequency
// ranges, at one rate. The shelves are held to 0.1 dB and 0.01 rad over responses from -12
// to +12 dB; the same holds here wherever the prototype is within that span. Further down
// (a cut's stop band) the section's error stays what it is everywhere, a small absolute
// one, which as a ratio grows without bound as the prototype goes to zero: there the
// difference |h - H| must stay within what 0.1 dB is at -12 dB.
struct Worst {
    double db = 0.0, rad = 0.0, absolute = 0.0;
    int failures = 0;
};

Worst cut_errors(double rate) {
    std::vector<double> hz;
    for (double f = 20.0; f < 15000.0; f *= 1.25) hz.push_back(f);
    hz.push_back(15000.0);
    const size_t probes = hz.size();
    Worst w;
    constexpr double kPassBandFloorDb = -12.0;
    const double absolute_tolerance =
        (std::pow(10.0, 0.1 / 20.0) - 1.0) * std::pow(10.0, kPassBandFloorDb / 20.0);
    for (int32_t type : {HighPass, LowPass, BandPass})
        for (double q : {0.3, 0.5, 0.7071, 1.0, 1.4, 2.0})
            for (double freq : {20.0, 150.0, 1000.0, 3000.0, 6000.0}) {
                const Design d{type, q, freq, 0.0};
                const Nym2ndSection s = make_section(d, rate);
                hz.resize(probes);
                hz.push_back(freq);
                const std::vector<std::complex<double>> h = discrete_response(s, hz);
                for (size_t i = 0; i < hz.size(); ++i) {
                    const std::complex<double> H = delayed_prototype(d, hz[i], s.dt);
                    bool bad;
                    if (db(std::abs(H)) >= kPassBandFloorDb) {
                        const std::complex<double> ratio = h[i] / H;
                        const double err_db = db(std::abs(ratio));
                        const double err_rad = std::arg(ratio);
                        w.db = std::fmax(w.db, std::fabs(err_db));
                        w.rad = std::fmax(w.rad, std::fabs(err_rad));
                        bad = std::fabs(err_db) > 0.1 || std::fabs(err_rad) > 0.01;
                    } else {
                        const double e = std::abs(h[i] - H);
                        w.absolute = std::fmax(w.absolute, e);
                        bad = e > absolute_tolerance;
                    }
                    if (bad && ++w.failures <= 10)
                        ADD_FAILURE() << d << " at " << rate << ": " << hz[i] << " Hz";
                }
            }
    return w;
}

TEST(SectionResponse, CutsAndBandPassFollowTheirPrototypesUpTo15kHz) {
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        const Worst w = cut_errors(rate);
        EXPECT_EQ(w.failures, 0) << rate;
        const std::string at = std::to_string(static_cast<int>(rate));
        RecordProperty("worst_db_" + at, std::to_string(w.db));
        RecordProperty("worst_rad_" + at, std::to_string(w.rad));
        RecordProperty("worst_stop_band_" + at, std::to_string(w.absolute));
        std::printf("rate %g: worst %.4f dB, %.5f rad; stop band %.2e\n", rate, w.db, w.rad,
                    w.absolute);
    }
}

}  // namespace
