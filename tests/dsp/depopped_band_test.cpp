// The click-free band's course through a transition, against independent copies of the
// old and new sections stepped here and the raised-cosine crossfade written out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using namespace core_test;

// Holds only what a push carries. Type and sampling rate belong to the band and cannot change
// through the queue.
struct Setting {
    double q, freq, gain_db;
};

// The crossfade weight of the old section at crossfade sample c.
double old_weight(int c) { return 0.5 * std::cos((static_cast<double>(c) * kPi) / 100.0) + 0.5; }

// A fresh section for a queued setting, built as the band must build it.
Nym2ndSection replacement(const Nym2ndSection& heard, const Setting& s) {
    // The rate is recovered as 1.0 / dt and not passed in, because the division may round
    // differently from the original rate. The tests compare bits, so even a last-bit difference in
    // the rate could show in the coefficients.
    return Nym2ndSection(heard.type, 1.0 / heard.dt, s.q, s.freq, s.gain_db);
}

// Test-side copy of one transition: the old and the new section, stepped as the band's
// course prescribes, n counting from the Steady sample that takes the entry.
struct ExpectedTransition {
    // Both sections are held by value, so stepping them here leaves the band under test and the
    // copies they came from untouched.
    Nym2ndSection old_section;
    Nym2ndSection new_section;

    // Must be called once for each sample, with n rising from 0, because every call advances the
    // filter state. Sample 0 only builds the new section, 1 to 20 warm it up unheard, 21 to 120
    // crossfade, and from 121 it is heard alone: a transition takes 1 + 20 + 100 = 121 samples.
    double heard(int n, double u) {
        const double y_old = old_section.step(u);
        if (n == 0) return y_old;  // built on this sample, not stepped
        const double y_new = new_section.step(u);
        if (n <= 20) return y_old;
        if (n <= 120) {
            // The weight runs over c = 0 to 99 and so never quite reaches zero: at n = 120 it is
            // still about 0.00025. The form of the sum below matters too, since regrouping it
            // could change the last bit and fail the comparison.
            const double H = old_weight(n - 21);
            return y_new * (1.0 - H) + y_old * H;
        }
        return y_new;
    }
};

// A deterministic input with a low tone, a high tone and a jump of 0.5 on every seventh sample, so
// the sections see both smooth and abrupt changes.
double signal(int n) { return std::sin(0.37 * n) + 0.25 * std::cos(2.9 * n) + (n % 7 == 0 ? 0.5 : 0.0); }

TEST(DepoppedBand, ConstructionDesignsBothSlotsAlike) {
    DepoppedNym2ndSection band(LowShelf, kRate, 0.9, 250.0, 4.5);
    const Nym2ndSection expected(LowShelf, kRate, 0.9, 250.0, 4.5);
    EXPECT_EQ(section_mismatch(band.sections[0], expected), "");
    EXPECT_EQ(section_mismatch(band.sections[1], expected), "");
    EXPECT_EQ(band.active, 0);
    EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
    EXPECT_EQ(band.counter, 0);
    EXPECT_EQ(band.warmup_len, 20);
    EXPECT_EQ(band.fade_len, 100);
    EXPECT_EQ(band.pending(), 0);
    EXPECT_EQ(band.q, 0.9);
    EXPECT_EQ(band.freq, 250.0);
    EXPECT_EQ(band.gain_db, 4.5);
}

TEST(DepoppedBand, EmptyQueueIsTheActiveSectionAlone) {
    DepoppedNym2ndSection band(Peak, kRate, 2.0, 3000.0, -8.0);
    // Make the idle slot distinguishable from the active one.
    band.sections[1].x1 = 0.125;
    band.sections[1].hist[4] = -3.0;
    // The snapshot is taken after the marks are set. If the band stepped or cleared the idle slot
    // while Steady, the comparison after the loop would show it.
    const Nym2ndSection idle_before = band.sections[1];
    Nym2ndSection alone = band.sections[0];
    for (int n = 0; n < 500; ++n) {
        const double u = signal(n);
        const double y = band.process(u);
        ASSERT_TRUE(same_bits(y, alone.step(u))) << n;
    }
    EXPECT_EQ(section_mismatch(band.sections[1], idle_before), "");
    EXPECT_EQ(section_mismatch(band.sections[0], alone), "");
    EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
}

struct TransitionCase {
    int32_t type;
    double rate;
    Setting from, to;
};

class DepoppedTransition : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(DepoppedTransition, FollowsTheCourseSampleBySample) {
    const TransitionCase tc = GetParam();
    DepoppedNym2ndSection band(tc.type, tc.rate, tc.from.q, tc.from.freq, tc.from.gain_db);
    Nym2ndSection old_copy = band.sections[0];
    int n_in = 0;
    // The comma keeps both steps in the loop body. These 64 samples give the old section a
    // history, so the transition starts from a running filter and not from rest.
    for (; n_in < 64; ++n_in) band.process(signal(n_in)), old_copy.step(signal(n_in));

    band.push(tc.to.q, tc.to.freq, tc.to.gain_db);
    // old_copy is copied with its state after the 64 samples, matching the band's active slot at
    // the moment of the push.
    ExpectedTransition expected{old_copy, replacement(old_copy, tc.to)};
    for (int n = 0; n < 300; ++n) {
        const double u = signal(n_in + n);
        const double y = band.process(u);
        const double want = expected.heard(n, u);
        ASSERT_TRUE(same_bits(y, want)) << "sample " << n << ": " << show(y) << " vs " << show(want);
        // The modes are read after process returns, so they say what the next sample will do. The
        // entry is taken on sample 0 itself, which leaves the queue empty at once.
        if (n == 0) {
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::WarmUp);
            EXPECT_EQ(band.pending(), 0);
        }
        // Sample 20 is the last of the warm-up, so the mode has already moved on although the
        // first mixed sample is 21.
        if (n == 20) {
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::Crossfade);
        }
        // The slots swap only at the end of the last crossfade sample, 120. Until then active
        // still names the old section.
        if (n == 119) {
            EXPECT_EQ(band.active, 0);
        }
        if (n == 120) {
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
            EXPECT_EQ(band.counter, 0);
            EXPECT_EQ(band.active, 1);
        }
    }
    // The heard slot is the new section, and the band built it as a fresh design.
    EXPECT_EQ(section_mismatch(band.sections[1], expected.new_section), "");
    // dt has gone through two reciprocals, 1 / (1 / dt), and must come back with the same bits, or
    // the rate would drift from one transition to the next.
    EXPECT_TRUE(same_bits(band.sections[1].dt, old_copy.dt));
    // Equal indexes mean an empty ring.
    EXPECT_EQ(band.queue_read, band.queue_write);
}

INSTANTIATE_TEST_SUITE_P(Cases, DepoppedTransition,
                         ::testing::Values(TransitionCase{Peak, kRate, {1.0, 1000.0, 6.0}, {2.0, 3000.0, -9.0}},
                                           TransitionCase{LowShelf, kRate, {0.7, 100.0, 0.0}, {0.5, 120.0, 12.0}},
                                           TransitionCase{HighShelf, kRate, {1.0, 6000.0, -12.0}, {3.0, 2500.0, 7.0}},
                                           TransitionCase{Peak, 96000.0, {1.0, 8000.0, 3.0}, {0.4, 300.0, -15.0}}));

TEST(DepoppedBand, CrossfadeWeightsAtTheNamedSamples) {
    // Sample 21 hears the old section alone, sample 71 both at exactly one half.
    EXPECT_EQ(old_weight(0), 1.0);
    // The cosine of the rounded pi / 2 is about 6e-17 and not zero, but half of it is too small to
    // change 0.5 in a double, so exact equality holds.
    EXPECT_EQ(old_weight(50), 0.5);

    DepoppedNym2ndSection band(Peak, kRate, 1.0, 1000.0, 12.0);
    // Going from +12 to -12 dB at the same frequency pulls the two outputs apart, so the check at
    // sample 71 cannot pass with both sections alike.
    band.push(1.0, 1000.0, -12.0);
    Nym2ndSection old_copy = band.sections[0];
    Nym2ndSection new_copy = replacement(old_copy, {1.0, 1000.0, -12.0});
    for (int n = 0; n <= 71; ++n) {
        const double u = signal(n);
        const double y = band.process(u);
        const double y_old = old_copy.step(u);
        // The new section is built on sample 0 and first stepped on sample 1. Stepping it one
        // sample early would shift its state and break the bitwise match at sample 71.
        const double y_new = n > 0 ? new_copy.step(u) : 0.0;
        if (n == 21) {
            EXPECT_TRUE(same_bits(y, y_old));
        }
        if (n == 71) {
            EXPECT_TRUE(same_bits(y, y_new * 0.5 + y_old * 0.5));
            EXPECT_NE(y_new, y_old);
        }
    }
}

TEST(DepoppedBand, TwoEntriesTakeTwoFullTransitions) {
    const Setting first{2.0, 400.0, 9.0}, second{0.5, 5000.0, -6.0};
    DepoppedNym2ndSection band(Peak, kRate, 1.0, 1000.0, 0.0);
    ExpectedTransition one{band.sections[0], replacement(band.sections[0], first)};
    band.push(first.q, first.freq, first.gain_db);
    band.push(second.q, second.freq, second.gain_db);
    ASSERT_EQ(band.pending(), 2);

    // Only a placeholder: its real sections are known once the first transition has run, and are
    // put in at sample 121.
    ExpectedTransition two{};
    for (int n = 0; n < 400; ++n) {
        const double u = signal(n);
        double want;
        if (n < 121) {
            want = one.heard(n, u);
        } else {
            // The section that was new becomes the old one and carries its filter state along. The
            // next entry is taken on the very sample after the first transition ends, with no idle
            // sample between.
            if (n == 121) two = {one.new_section, replacement(one.new_section, second)};
            want = two.heard(n - 121, u);
        }
        const double y = band.process(u);
        ASSERT_TRUE(same_bits(y, want)) << "sample " << n;
        if (n == 120) {
            EXPECT_EQ(band.pending(), 1);
        }
        if (n == 121) {
            EXPECT_EQ(band.pending(), 0);
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::WarmUp);
        }
        // The second course is the first one shifted by 121: its warm-up ends at 121 + 20 = 141
        // and its crossfade at 121 + 120 = 241.
        if (n == 141) {
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::Crossfade);
        }
        if (n == 241) {
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
        }
    }
    // Two transitions swap the slots twice, which brings the active index back to 0.
    EXPECT_EQ(band.active, 0);
    EXPECT_EQ(section_mismatch(band.sections[0], two.new_section), "");
}

TEST(DepoppedBand, EntriesPushedDuringATransitionWait) {
    const Setting a{1.0, 700.0, 5.0}, b{3.0, 1500.0, -4.0}, c{0.8, 90.0, 10.0};
    DepoppedNym2ndSection band(Peak, kRate, 1.0, 1000.0, 0.0);
    ExpectedTransition t{band.sections[0], replacement(band.sections[0], a)};
    band.push(a.q, a.freq, a.gain_db);
    int start = 0;
    for (int n = 0; n < 500; ++n) {
        if (n == 10) band.push(b.q, b.freq, b.gain_db);  // during the warm-up
        if (n == 60) band.push(c.q, c.freq, c.gain_db);  // during the crossfade
        // Wherever in a transition an entry arrives, it is taken only when the running one has
        // ended, so b starts at 121 and c at 242. The last course ends at 362 and the rest of the
        // run is Steady.
        if (n == 121 || n == 242) {
            t = {t.new_section, replacement(t.new_section, n == 121 ? b : c)};
            start = n;
        }
        const double u = signal(n);
        ASSERT_TRUE(same_bits(band.process(u), t.heard(n - start, u))) << "sample " << n;
        if (n == 10) {
            EXPECT_EQ(band.pending(), 1);
        }
        // a left the queue at sample 0, so b and c are the two still waiting up to the last sample
        // of the first transition.
        if (n == 60 || n == 120) {
            EXPECT_EQ(band.pending(), 2);
        }
        if (n == 121) {
            EXPECT_EQ(band.pending(), 1);
        }
    }
    EXPECT_EQ(band.pending(), 0);
    EXPECT_EQ(section_mismatch(band.sections[band.active], t.new_section), "");
}

// The band does not compare an entry with what is already heard. Skipping equal entries would
// change the output, because the replacement starts from zero state while the old section has a
// history.
TEST(DepoppedBand, EntryEqualToTheCurrentSettingStillTransitions) {
    DepoppedNym2ndSection band(HighShelf, kRate, 1.0, 6000.0, 8.0);
    Nym2ndSection heard = band.sections[0];
    for (int n = 0; n < 50; ++n) band.process(signal(n)), heard.step(signal(n));
    band.push(1.0, 6000.0, 8.0);
    ExpectedTransition t{heard, replacement(heard, {1.0, 6000.0, 8.0})};
    bool mix_differs_from_old = false;
    for (int n = 0; n < 200; ++n) {
        const double u = signal(50 + n);
        const double y = band.process(u);
        // The old section is copied before t.heard steps it. Taken afterwards, the copy would be
        // one sample ahead and the comparison with the old section alone would mean nothing.
        Nym2ndSection old_alone = t.old_section;
        const double y_old_alone = old_alone.step(u);
        ASSERT_TRUE(same_bits(y, t.heard(n, u))) << "sample " << n;
        // At sample 21 the old weight is exactly 1, so a difference can first appear at 22. One
        // differing sample is enough.
        if (n >= 21 && !same_bits(y, y_old_alone)) mix_differs_from_old = true;
        if (n == 0) {
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::WarmUp);
        }
    }
    // The fresh section starts from zero state, so the transition is audible in the bits.
    EXPECT_TRUE(mix_differs_from_old);
    EXPECT_EQ(band.active, 1);
    EXPECT_EQ(section_mismatch(band.sections[1], t.new_section), "");
}

TEST(DepoppedBand, NinetyNineEntriesAreWorkedOffInOrder) {
    DepoppedNym2ndSection band(Peak, kRate, 1.0, 1000.0, 0.0);
    // 99 entries just fill the ring, so none is kept aside or replaced and each one must come out.
    for (int i = 1; i <= 99; ++i) band.push(0.5 + 0.01 * i, 100.0 * i, -10.0 + 0.2 * i);
    EXPECT_EQ(band.pending(), 99);
    for (int i = 1; i <= 99; ++i) {
        band.process(signal(i));  // takes entry i into the idle slot
        // During warm-up the replacement sits in the slot that is not active, and which slot that
        // is alternates from entry to entry.
        const Nym2ndSection& fresh = band.sections[band.active == 0 ? 1 : 0];
        ASSERT_EQ(fresh.q, 0.5 + 0.01 * i);
        ASSERT_EQ(fresh.freq, 100.0 * i);
        ASSERT_EQ(fresh.gain_db, -10.0 + 0.2 * i);
        EXPECT_EQ(band.pending(), 99 - i);
        // With the sample above this makes 121, one whole transition, so each pass begins Steady
        // and ready to take the next entry.
        for (int n = 1; n < 121; ++n) band.process(signal(n));
        ASSERT_EQ(band.mode, DepoppedNym2ndSection::Steady);
    }
    EXPECT_EQ(band.sections[band.active].freq, 9900.0);
    EXPECT_EQ(band.pending(), 0);
}

}  // namespace

// A band stepped beside its twin (the other channel's band, stepped just before on the same
// sample) must follow exactly the course of the same band stepped alone, whether the twin
// took the same setting on that sample, another one, or none.
struct TwinCase {
    const char* name;
    bool twin_takes;
    Setting twin_setting;
    Setting own_setting;
    double own_rate;
};

TEST(DepoppedBand, BesideItsTwinFollowsTheCourseOfTheBandAlone) {
    const Setting shared{0.7, 1800.0, -5.5};
    // Each differing case changes just one of gain, q, frequency or rate against the twin. A band
    // that reused its twin's design after checking only some of these would fail the case for the
    // one it left out.
    const TwinCase cases[] = {
        {"the same setting", true, shared, shared, kRate},
        {"another gain", true, {0.7, 1800.0, -5.0}, shared, kRate},
        {"another q", true, {0.71, 1800.0, -5.5}, shared, kRate},
        {"another frequency", true, {0.7, 1801.0, -5.5}, shared, kRate},
        {"the same setting at another rate", true, shared, shared, 48000.0},
        {"a twin that takes nothing", false, shared, shared, kRate},
    };
    for (const TwinCase& c : cases) {
        SCOPED_TRACE(c.name);
        DepoppedNym2ndSection twin(Peak, kRate, 1.0, 500.0, 3.0);
        DepoppedNym2ndSection beside(Peak, c.own_rate, 1.0, 500.0, 3.0);
        // Copied before any push, so both bands start from identical state and receive their entry
        // separately.
        DepoppedNym2ndSection alone = beside;
        if (c.twin_takes) twin.push(c.twin_setting.q, c.twin_setting.freq, c.twin_setting.gain_db);
        beside.push(c.own_setting.q, c.own_setting.freq, c.own_setting.gain_db);
        alone.push(c.own_setting.q, c.own_setting.freq, c.own_setting.gain_db);
        for (int n = 0; n < 200; ++n) {
            // The twin goes first, as process_beside expects, and hears the input three samples
            // ahead. Its filter state therefore differs from this band's, so taking over state
            // along with a design would show in the output.
            twin.process(signal(n + 3));
            const double y_beside = beside.process_beside(signal(n), twin);
            const double y_alone = alone.process(signal(n));
            ASSERT_TRUE(same_bits(y_beside, y_alone)) << "sample " << n;
        }
        EXPECT_EQ(record_bits::band_mismatch(beside, alone), "");
        // sections[0] supplies only the type and dt here. The design is worked out afresh, so the
        // check does not rest on beside and alone merely agreeing with each other.
        const Nym2ndSection designed = replacement(alone.sections[0], c.own_setting);
        EXPECT_EQ(record_bits::design_mismatch(beside.sections[beside.active], designed), "");
    }
}

// ---- bad audio ------------------------------------------------------------------------

struct BadSampleCase {
    const char* label;
    double value;
    int at;  // samples after the entry is pushed: 0 steady, 10 warm-up, 60 crossfade, 200 steady again
};

void PrintTo(const BadSampleCase& c, std::ostream* os) { *os << c.label; }

class DepoppedBadSample : public ::testing::TestWithParam<BadSampleCase> {};

// A sample that is not finite is heard as silence: the band fed it and a twin fed 0 in its
// place give the same outputs and end in the same state, in every mode, and the output
// never stops being finite.
TEST_P(DepoppedBadSample, IsTakenAsZero) {
    const BadSampleCase& c = GetParam();
    DepoppedNym2ndSection bad(Peak, kRate, 2.0, 1000.0, 9.0);
    DepoppedNym2ndSection zeroed = bad;
    bad.push(0.7, 3000.0, -6.0);
    zeroed.push(0.7, 3000.0, -6.0);
    for (int n = 0; n < 400; ++n) {
        const double u = signal(n);
        const double y = bad.process(n == c.at ? c.value : u);
        const double expected = zeroed.process(n == c.at ? 0.0 : u);
        ASSERT_TRUE(record_bits::same_bits(y, expected)) << "sample " << n << ": " << y << " vs " << expected;
    }
    EXPECT_EQ(record_bits::band_mismatch(bad, zeroed), "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, DepoppedBadSample,
    ::testing::Values(BadSampleCase{"nan_steady", std::nan(""), 0},
                      BadSampleCase{"nan_in_warm_up", std::nan(""), 10},
                      BadSampleCase{"plus_infinity_in_crossfade", INFINITY, 60},
                      BadSampleCase{"minus_infinity_after", -INFINITY, 200},
                      BadSampleCase{"negative_nan_in_crossfade", -std::nan(""), 119}),
    [](const auto& test) { return std::string(test.param.label); });

// Enormous finite input overflows the state. Against a copy of the heard section stepped
// without any care: up to the sample on which that copy first holds a value that is not
// finite, the band gives its outputs; on that sample it gives 0 and starts again from
// silence, and from then on it is a fresh section of the same design.
TEST(DepoppedBand, AnOverflowingStateStartsAgainFromSilenceOnTheSameSample) {
    DepoppedNym2ndSection band(Peak, kRate, 4.0, 1000.0, 12.0);
    Nym2ndSection careless = band.sections[0];
    const Nym2ndSection fresh_design = band.sections[0];
    const double huge = 0.9 * std::numeric_limits<double>::max();
    int overflow_at = -1;
    for (int n = 0; n < 2000 && overflow_at < 0; ++n) {
        // At the peak's frequency, 12 dB up: the result cannot fit.
        const double u = huge * std::sin(2.0 * kPi * 1000.0 * n / kRate);
        const double y_careless = careless.step(u);
        const double y = band.process(u);
        if (!std::isfinite(y_careless) || !std::isfinite(careless.x1) || !std::isfinite(careless.x2)) {
            overflow_at = n;
            EXPECT_EQ(y, 0.0) << "sample " << n;
        } else {
            ASSERT_TRUE(record_bits::same_bits(y, y_careless)) << "sample " << n;
        }
    }
    ASSERT_GE(overflow_at, 0) << "the input never overflowed the state";
    for (const Nym2ndSection& s : band.sections) {
        Nym2ndSection expected = fresh_design;
        expected.hist_pos = s.hist_pos;
        EXPECT_EQ(section_mismatch(s, expected), "");
    }
    // Ordinary audio afterwards: what a fresh section makes of it.
    Nym2ndSection restarted = fresh_design;
    restarted.hist_pos = band.sections[0].hist_pos;
    for (int n = 0; n < 300; ++n) {
        const double u = signal(n);
        ASSERT_TRUE(record_bits::same_bits(band.process(u), restarted.step(u))) << "sample " << n;
    }
}
