// The response computed from a design (dsp/section_response.h) against the section run
// as a filter: a steady sine fitted over the second half of a run for named cases, and
// the DTFT of the decayed impulse response for many random designs at every rate a host
// may use. The analogue curve the editor draws is checked against the long-double
// prototypes kept with the tests.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_support.h"
#include "dsp/section_response.h"

namespace {

using namespace core_test;

// One probe of one design: the section is built at sampling rate rate and driven with a sine at
// hz, both in hertz. In the cases below hz stays under half of rate.
struct SineCase {
    Design design;
    double rate;
    double hz;
};

// Gtest prints a failing parameter through this operator, so a failure names the design instead of
// dumping raw bytes.
std::ostream& operator<<(std::ostream& os, const SineCase& c) {
    return os << c.design << " at " << c.rate << " Hz rate, probe " << c.hz << " Hz";
}

class ComputedAgainstSine : public ::testing::TestWithParam<SineCase> {};

TEST_P(ComputedAgainstSine, GainAndPhaseMatchTheSteadyState) {
    const SineCase& c = GetParam();
    const Nym2ndSection s = make_section(c.design, c.rate);
    // Long enough for the start-up transient to have died out over the fitted half.
    const int n = std::max(8192, 2 * settle_length(s));
    // fit_sine discards the first n / 2 samples, so doubling settle_length makes the discarded
    // half at least as long as the decay.
    const SineFit measured = fit_sine(s, c.hz, n);
    const std::complex<double> computed = nym_dsp::section_response(s, c.hz);
    EXPECT_NEAR(db(std::abs(computed)), db(measured.gain), 1e-6);
    // Both angles come from an arctangent and can land on opposite sides of the cut at pi.
    // Measured 3.1415 against computed -3.1415 gives a raw difference near -6.283, which wrap
    // brings back to about 0.0002.
    EXPECT_NEAR(wrap(std::arg(computed) - measured.phase), 0.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(NamedCases, ComputedAgainstSine,
                         ::testing::Values(SineCase{{2, 1.0, 1000.0, 12.0}, 44100.0, 1000.0},
                                           SineCase{{2, 1.0, 1000.0, 12.0}, 44100.0, 700.0},
                                           SineCase{{2, 4.0, 3000.0, -15.0}, 48000.0, 3100.0},
                                           SineCase{{2, 0.3, 16000.0, 9.0}, 44100.0, 20000.0},
                                           SineCase{{1, 0.7, 100.0, -18.0}, 96000.0, 60.0},
                                           SineCase{{1, 1.0, 20.0, 20.0}, 192000.0, 25.0},
                                           SineCase{{3, 1.0, 6000.0, 10.0}, 44100.0, 21000.0},
                                           SineCase{{3, 2.0, 18000.0, -20.0}, 22050.0, 10000.0},
                                           SineCase{{3, 0.5, 1800.0, 6.0}, 32000.0, 440.0}),
                         [](const ::testing::TestParamInfo<SineCase>& param) {
                             // Gtest allows only letters, digits and underscores in these
                             // suffixes, so the index is used (case0, case1) and not the printed
                             // design.
                             return "case" + std::to_string(param.index);
                         });

TEST(ComputedResponse, MatchesTheImpulseResponseOfRandomDesignsAtEveryRate) {
    // The fixed seed gives the same designs on each run, so a reported failure can be reproduced.
    Random rng(2024);
    int failures = 0;
    for (double rate :
         {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 50000.0}) {
        for (int i = 0; i < 12; ++i) {
            const Design d = random_design(rng);
            const Nym2ndSection s = make_section(d, rate);
            // 0 Hz and half the rate are put in by hand because the random probes start at 10 Hz
            // and stay below the upper end. With them each design is probed at 18 frequencies.
            std::vector<double> hz = {0.0, 0.5 * rate};
            for (int p = 0; p < 16; ++p) hz.push_back(rng.log_uniform(10.0, 0.5 * rate));
            // The list is completed first because one run of the impulse response serves all its
            // frequencies.
            const std::vector<std::complex<double>> measured = discrete_response(s, hz);
            for (size_t k = 0; k < hz.size(); ++k) {
                const std::complex<double> computed = nym_dsp::section_response(s, hz[k]);
                // The error is taken on the complex difference, so a wrong phase counts as much as
                // a wrong gain.
                const double error = std::abs(computed - measured[k]) / std::abs(measured[k]);
                // failures is raised only when the error is too large, and only the first ten are
                // reported. ADD_FAILURE lets the loop go on, and later failures can stay silent
                // because the test has already failed.
                if (error > 1e-8 && ++failures <= 10)
                    ADD_FAILURE() << d << " at rate " << rate << ", " << hz[k]
                                  << " Hz: relative error " << error;
            }
        }
    }
}

TEST(ComputedResponse, DecibelsOfASilentSectionAreFloored) {
    // Type 0 gives a response of exactly zero, whose logarithm would be minus infinity. The
    // decibel function must return -200 instead, so that a caller gets a finite number.
    const Nym2ndSection silent(0, 44100.0, 1.0, 1000.0, 0.0);
    EXPECT_EQ(nym_dsp::section_response(silent, 1000.0), std::complex<double>(0.0));
    EXPECT_EQ(nym_dsp::section_response_db(silent, 1000.0), -200.0);
    const Nym2ndSection peak = make_section({2, 1.0, 1000.0, 12.0});
    EXPECT_NEAR(nym_dsp::section_response_db(peak, 1000.0), 12.0, 0.01);
}

TEST(AnalogueResponse, MatchesTheLongDoublePrototypes) {
    Random rng(77);
    for (int i = 0; i < 300; ++i) {
        const Design d = random_design(rng);
        // The analogue curve takes no sampling rate, so probes may run far above the highest
        // design frequency of 20000 Hz.
        const double hz = rng.log_uniform(1.0, 96000.0);
        const std::complex<double> computed =
            nym_dsp::analogue_response(d.type, d.q, d.freq, d.gain_db, hz);
        const std::complex<double> reference(
            nym_reference::analogue_response(d.type, d.q, d.freq, d.gain_db, hz));
        // The reference is rounded from long double to double before comparing, and 1e-12 leaves
        // room for rounding in the double version. ASSERT stops at the first design that misses.
        ASSERT_LT(std::abs(computed - reference) / std::abs(reference), 1e-12)
            << d << " at " << hz << " Hz";
    }
    // Type 0 must give zero here as well, even with a gain of 6 dB and a probe right at the design
    // frequency.
    EXPECT_EQ(nym_dsp::analogue_response(0, 1.0, 1000.0, 6.0, 1000.0), std::complex<double>(0.0));
}

}  // namespace
