// The fast design against the literal one, bit for bit, and the running rules of a
// section against their literal form.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_support.h"
#include "dsp/portable_math.h"

namespace {

using namespace core_test;
using nym_reference::LiteralDesign;

std::vector<Design> design_table() {
    std::vector<Design> table;
    for (int32_t type : {1, 2, 3, 4, 5, 6})
        for (double q : {0.1, 0.3, 0.5, 0.7071, 1.0, 2.0, 5.0, 10.0})
            for (double freq : {20.0, 100.0, 1000.0, 6000.0, 15000.0, 20000.0})
                for (double gain : {-20.0, -12.0, -6.0, 0.0, 3.0, 12.0, 20.0})
                    table.push_back({type, q, freq, gain});
    return table;
}

std::vector<Design> random_designs(uint64_t seed, int count) {
    Random rng(seed);
    std::vector<Design> designs;
    for (int i = 0; i < count; ++i) designs.push_back(random_design(rng));
    return designs;
}

// Compares every design at one rate, leaving out the critically damped ones, where the
// literal closed form is not a number (they are checked against the series instead).
void expect_fast_equals_literal(const std::vector<Design>& designs, double rate) {
    int failures = 0;
    for (const Design& d : designs) {
        const LiteralDesign lit = nym_reference::make_literal(d.type, 1.0 / rate, d.q, d.freq, d.gain_db);
        if (nym_reference::literal_disc(lit) == 0.0) continue;
        const Nym2ndSection fast = make_section(d, rate);
        const std::string mismatch = derived_mismatch(fast, lit);
        if (!mismatch.empty() && ++failures <= 10)
            ADD_FAILURE() << d << " at " << rate << " Hz: " << mismatch;
    }
    EXPECT_EQ(failures, 0);
}

// The design's vector code runs 256 bits wide where the processor has AVX2 and 128 bits
// wide otherwise; both are compared with the literal design, whatever this machine has.
class FastDesignOnEachUnit : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { nym_math::use_baseline_only(GetParam()); }
    void TearDown() override { nym_math::use_baseline_only(false); }
};

TEST_P(FastDesignOnEachUnit, MatchesLiteralBitForBitOverTable) {
    expect_fast_equals_literal(design_table(), kRate);
}

TEST_P(FastDesignOnEachUnit, MatchesLiteralBitForBitOverRandomDesigns) {
    expect_fast_equals_literal(random_designs(0x5EC7104, 3000), kRate);
}

TEST_P(FastDesignOnEachUnit, MatchesLiteralBitForBitAtOtherRates) {
    std::vector<Design> designs = random_designs(0xD7, 300);
    for (const Design& d : design_table())
        if (d.q == 0.7071 || d.q == 5.0) designs.push_back(d);
    for (double rate : {48000.0, 96000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        expect_fast_equals_literal(designs, rate);
    }
}

INSTANTIATE_TEST_SUITE_P(VectorUnits, FastDesignOnEachUnit, testing::Bool(), [](const auto& p) {
    return p.param ? std::string("baseline") : std::string("widest");
});

// The click-free band builds replacements at the rate 1/dt of the section it replaces.
TEST(FastDesign, RateRoundTripKeepsThePeriod) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const double dt = 1.0 / rate;
        EXPECT_TRUE(same_bits(1.0 / (1.0 / dt), dt)) << rate;
    }
    EXPECT_TRUE(same_bits(1.0 / kRate, 2.2675736961451248e-05));
}

TEST(FastDesign, RecalculateLeavesRunningStateAloneAndRepeats) {
    Random rng(77);
    for (const Design& d : {Design{1, 1.0, 100.0, 12.0}, Design{2, 0.3, 2000.0, -9.0},
                            Design{3, 4.0, 9000.0, 5.0}, Design{0, 1.0, 100.0, 0.0}}) {
        SCOPED_TRACE(::testing::Message() << d);
        Nym2ndSection s = make_section(d);
        for (int n = 0; n < 37; ++n) s.step(rng.uniform(-1.0, 1.0));
        const Nym2ndSection before = s;
        s.recalculate();
        EXPECT_EQ(section_mismatch(s, before), "");
        s.recalculate();
        EXPECT_EQ(section_mismatch(s, before), "");

        // A changed parameter redesigns only the derived fields.
        s.gain_db = d.gain_db + 3.0;
        s.recalculate();
        const LiteralDesign lit =
            nym_reference::make_literal(s.type, s.dt, s.q, s.freq, s.gain_db);
        EXPECT_EQ(derived_mismatch(s, lit), "");
        EXPECT_TRUE(same_bits(s.x1, before.x1));
        EXPECT_TRUE(same_bits(s.x2, before.x2));
        EXPECT_EQ(s.hist_pos, before.hist_pos);
        for (int k = 0; k < kKernelTaps; ++k) EXPECT_TRUE(same_bits(s.hist[k], before.hist[k]));
    }
}

TEST(SectionStep, MatchesLiteralStepBitForBit) {
    Random rng(4242);
    for (const Design& d : {Design{1, 0.7, 80.0, -7.5}, Design{2, 3.0, 1500.0, 11.0},
                            Design{3, 0.4, 12000.0, 18.0}, Design{2, 0.1, 19000.0, -20.0}}) {
        SCOPED_TRACE(::testing::Message() << d);
        Nym2ndSection s = make_section(d);
        const LiteralDesign lit = nym_reference::make_literal(d.type, s.dt, d.q, d.freq, d.gain_db);
        ASSERT_EQ(derived_mismatch(s, lit), "");
        nym_reference::LiteralState st;
        for (int n = 0; n < 500; ++n) {
            const double u = rng.uniform(-1.0, 1.0);
            const double y = s.step(u);
            const double y_lit = nym_reference::literal_step(lit, st, u);
            ASSERT_TRUE(same_bits(y, y_lit)) << "sample " << n << ": " << show(y) << " vs " << show(y_lit);
        }
        EXPECT_TRUE(same_bits(s.x1, st.x1));
        EXPECT_TRUE(same_bits(s.x2, st.x2));
        EXPECT_EQ(s.hist_pos, st.hist_pos);
    }
}

TEST(SectionStep, HistoryWrapsAfterTwentyOneSamples) {
    Nym2ndSection s = make_section({2, 1.0, 1000.0, 6.0});
    ASSERT_EQ(s.hist_pos, 0);
    for (int n = 1; n <= 21; ++n) {
        s.step(static_cast<double>(n));
        EXPECT_EQ(s.hist_pos, n % 21);
        EXPECT_EQ(s.hist[n - 1], static_cast<double>(n));
    }
    EXPECT_EQ(s.hist_pos, 0);
    s.step(22.0);
    EXPECT_EQ(s.hist[0], 22.0);
    EXPECT_EQ(s.hist[1], 2.0);
    EXPECT_EQ(s.hist_pos, 1);

    // From any starting position, 21 steps come back to it.
    s.hist_pos = 13;
    for (int n = 0; n < 21; ++n) s.step(0.25);
    EXPECT_EQ(s.hist_pos, 13);
}

}  // namespace
