// A host may run its audio thread under another rounding mode; the designs and the
// transition weights do not follow it, so a setting sounds the same in every host.
#include "dsp/section.h"

#include "record_bits.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <random>

namespace {

// Builds 200 sections from seeded random settings before any mode is changed, then builds them
// again under upward, downward and toward-zero rounding and compares each pair through
// section_mismatch. The fade weights go the other way round: they are computed under the foreign
// mode first and again under nearest. The rounding mode is state of the running thread, so where
// the fesetround calls stand decides which results serve as the reference.
struct Mode {
    int mode;
    const char* name;
};

TEST(RoundingMode, DesignsAndFadeWeightsAreThoseOfRoundingToNearest) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Setting {
        int32_t type;
        double rate, q, freq, gain_db;
    };
    std::vector<Setting> settings;
    for (int i = 0; i < 200; ++i) {
        settings.push_back({1 + i % 3, i % 2 == 0 ? 44100.0 : 37000.0, 0.1 + 9.9 * unit(rng),
                            20.0 + 19980.0 * unit(rng), -20.0 + 40.0 * unit(rng)});
    }
    std::vector<Nym2ndSection> nearest;
    for (const Setting& s : settings) {
        nearest.emplace_back(s.type, s.rate, s.q, s.freq, s.gain_db);
    }
    for (const Mode m : {Mode{FE_UPWARD, "upward"}, Mode{FE_DOWNWARD, "downward"},
                         Mode{FE_TOWARDZERO, "toward zero"}}) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(std::fesetround(m.mode), 0);
        for (size_t i = 0; i < settings.size(); ++i) {
            const Setting& s = settings[i];
            const Nym2ndSection under_mode(s.type, s.rate, s.q, s.freq, s.gain_db);
            const std::string mismatch = record_bits::section_mismatch(under_mode, nearest[i]);
            EXPECT_TRUE(mismatch.empty()) << "setting " << i << ": " << mismatch;
        }
        double weights[100];
        for (int32_t c = 0; c < 100; ++c) weights[c] = fade_weight(c, 100);
        EXPECT_EQ(std::fegetround(), m.mode) << "the host's mode is given back";
        // The reference weights must be computed after this switch; under m.mode both sides would
        // carry the same rounding and agree even if fade_weight followed it.
        std::fesetround(FE_TONEAREST);
        for (int32_t c = 0; c < 100; ++c) {
            EXPECT_EQ(weights[c], fade_weight(c, 100)) << "step " << c;
        }
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace
