// The controls after the band values: output level, each band's channels and switch, the
// cuts and listening to one band. Checked against what they mean, not against the engine:
// the raised cosine written out here, the channel identities, the analogue prototypes.
#include "dsp/engine.h"

#include "tests/reference/analogue_prototype.h"
#include "tests/reference/tone_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nym_dsp::BandSetting;
using nym_dsp::Engine;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr int kLatency = 45;

struct Stereo {
    std::vector<double> l, r;
};

Stereo sines(size_t frames, double hz_l, double hz_r, double amp_l = 0.5, double amp_r = 0.3) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    for (size_t n = 0; n < frames; ++n) {
        s.l[n] = amp_l * std::sin(2.0 * kPi * hz_l * static_cast<double>(n) / kRate);
        s.r[n] = amp_r * std::sin(2.0 * kPi * hz_r * static_cast<double>(n) / kRate + 0.4);
    }
    return s;
}

Stereo noise(size_t frames, uint32_t seed) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
    };
    for (size_t n = 0; n < frames; ++n) {
        s.l[n] = next();
        s.r[n] = next();
    }
    return s;
}

// The whole input through the engine in blocks of 256, `at(frame)` called before each block.
template <typename At>
Stereo run(Engine& e, const Stereo& in, At&& at) {
    Stereo out{std::vector<double>(in.l.size()), std::vector<double>(in.l.size())};
    for (size_t done = 0; done < in.l.size(); done += 256) {
        at(done);
        const int32_t n = static_cast<int32_t>(std::min<size_t>(256, in.l.size() - done));
        const double* ins[2] = {in.l.data() + done, in.r.data() + done};
        double* outs[2] = {out.l.data() + done, out.r.data() + done};
        e.process(ins, outs, n);
    }
    return out;
}

Stereo run(Engine& e, const Stereo& in) {
    return run(e, in, [](size_t) {});
}

// An engine made with every band at its default but one, with no transition.
Stereo run_with(const Stereo& in, int32_t band, const BandSetting& s) {
    Engine e(kRate);
    BandSetting all[5];
    for (int32_t b = 0; b < 5; ++b) all[b] = nym_dsp::default_setting(b);
    all[band] = s;
    e.reset(kRate, all);
    return run(e, in);
}

BandSetting setting(int32_t band, double q, double freq, double gain_db, int32_t channels = 0) {
    BandSetting s = nym_dsp::default_setting(band);
    s.q = q;
    s.freq = freq;
    s.gain_db = gain_db;
    s.channels = channels;
    return s;
}

// Every band boosted or cut somewhere, so that every lane matters.
void shape_all(Engine& e, int32_t channels) {
    e.set_band(0, setting(0, 0.7, 120.0, 6.0, channels));
    e.set_band(1, setting(1, 1.2, 400.0, -5.0, channels));
    e.set_band(2, setting(2, 2.0, 1500.0, 9.0, channels));
    e.set_band(3, setting(3, 0.8, 5000.0, -7.0, channels));
    e.set_band(4, setting(4, 1.0, 9000.0, 4.0, channels));
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b, size_t from = 0) {
    return std::memcmp(a.data() + from, b.data() + from, (a.size() - from) * sizeof(double)) == 0;
}

// The phasor of a steady tone's least-squares fit over [first, first + count).
std::complex<double> fit(const std::vector<double>& x, size_t first, size_t count, double hz) {
    return nym_reference::fit_tone(x, first, count, hz, kRate);
}

std::complex<double> prototype(int32_t type, double q, double freq, double gain_db, double hz) {
    return std::complex<double>(nym_reference::analogue_response(type, q, freq, gain_db, hz));
}

double db(double m) { return 20.0 * std::log10(m); }

// ---- output level --------------------------------------------------------------------

// Bands flat, so the output is the input 45 samples late times the level; the level moves
// from one value to the next along 0.5 + 0.5 cos(pi c / 100), c = 0 .. 99.
TEST(OutputLevel, MovesAlongTheRaisedCosineAndIsExactAtZeroDecibels) {
    const Stereo in = noise(4096, 3);
    struct Case {
        double from_db, to_db;
    } cases[] = {{0.0, -12.0}, {0.0, 24.0}, {-24.0, 6.0}, {6.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_db << " to " << c.to_db);
        Engine e(kRate);
        e.set_output_level(c.from_db);
        constexpr size_t kChange = 1024;
        const Stereo out = run(e, in, [&](size_t at) {
            if (at == kChange) e.set_output_level(c.to_db);
        });
        const double g0 = std::pow(10.0, c.from_db / 20.0);
        const double g1 = std::pow(10.0, c.to_db / 20.0);
        int wrong = 0;
        for (size_t n = kLatency + 200; n < in.l.size(); ++n) {
            double g = n < kChange ? g0 : g1;
            // The first 100 frames from kChange: the fade, starting at the old level.
            if (n >= kChange && n < kChange + 100) {
                const double H = 0.5 + 0.5 * std::cos(kPi * static_cast<double>(n - kChange) / 100.0);
                g = g1 * (1.0 - H) + g0 * H;
            }
            for (const auto* ch : {&in.l, &in.r}) {
                const double want = (*ch)[n - kLatency] * g;
                const double got = (ch == &in.l ? out.l : out.r)[n];
                if (std::fabs(got - want) > 1e-14 * std::fabs(want) + 1e-300 && ++wrong <= 3)
                    ADD_FAILURE() << "frame " << n << ": " << got << " for " << want;
            }
        }
        // Back at 0 dB the samples are the delayed input bit for bit.
        if (c.to_db == 0.0) {
            for (size_t n = kChange + 100; n < in.l.size(); ++n) {
                ASSERT_EQ(out.l[n], in.l[n - kLatency]) << n;
                ASSERT_EQ(out.r[n], in.r[n - kLatency]) << n;
            }
        }
    }
}

// With the bands at work, a level set to -6 dB and back to 0 dB leaves, after its fade, the
// very bits of an engine whose level never moved.
TEST(OutputLevel, BackAtZeroDecibelsTheBitsAreUntouched) {
    const Stereo in = noise(6000, 5);
    Engine moved(kRate), still(kRate);
    shape_all(moved, nym_params::Stereo);
    shape_all(still, nym_params::Stereo);
    const Stereo a = run(moved, in, [&](size_t at) {
        if (at == 512) moved.set_output_level(-6.0);
        if (at == 2048) moved.set_output_level(0.0);
    });
    const Stereo b = run(still, in);
    EXPECT_TRUE(same_bits(a.l, b.l, 2048 + 100));
    EXPECT_TRUE(same_bits(a.r, b.r, 2048 + 100));
    EXPECT_FALSE(same_bits(a.l, b.l, 512));
}

// ---- channels ------------------------------------------------------------------------

// The identities each choice must keep, on a signal with L = R and on one without.
TEST(BandChannels, KeepTheirChannelIdentities) {
    const Stereo mono = [] {
        Stereo s = noise(8192, 7);
        s.r = s.l;
        return s;
    }();
    const Stereo wide = noise(8192, 11);
    const BandSetting boost = setting(2, 1.4, 1200.0, 12.0);
    const auto with = [&](const Stereo& in, int32_t channels, double gain_db) {
        BandSetting s = boost;
        s.channels = channels;
        s.gain_db = gain_db;
        return run_with(in, 2, s);
    };

    // A mid band on L = R: both channels alike, and as much as a stereo band does.
    const Stereo mid = with(mono, nym_params::Mid, 12.0);
    const Stereo stereo = with(mono, nym_params::Stereo, 12.0);
    EXPECT_TRUE(same_bits(mid.l, mid.r));
    EXPECT_TRUE(same_bits(mid.l, stereo.l));

    // A side band on L = R: the signal as it was, 45 samples late.
    const Stereo side = with(mono, nym_params::Side, 12.0);
    double worst = 0.0, peak = 0.0;
    for (size_t n = kLatency; n < mono.l.size(); ++n) {
        worst = std::fmax(worst, std::fabs(side.l[n] - mono.l[n - kLatency]));
        worst = std::fmax(worst, std::fabs(side.r[n] - mono.r[n - kLatency]));
        peak = std::fmax(peak, std::fabs(mono.l[n]));
    }
    EXPECT_LT(db(worst / peak + 1e-300), -140.0);

    // A left (right) band: the other channel bit for bit what it is without the band.
    const Stereo flat = with(wide, nym_params::Stereo, 0.0);
    const Stereo left = with(wide, nym_params::Left, 12.0);
    const Stereo right = with(wide, nym_params::Right, 12.0);
    const Stereo both = with(wide, nym_params::Stereo, 12.0);
    EXPECT_TRUE(same_bits(left.r, flat.r));
    EXPECT_TRUE(same_bits(left.l, both.l));
    EXPECT_TRUE(same_bits(right.l, flat.l));
    EXPECT_TRUE(same_bits(right.r, both.r));
}

// Mid and side are (L + R) / 2 and (L - R) / 2: a tone on the left alone is half mid, half
// side, so a side band with response H gives L (1 + H) / 2 and R (1 - H) / 2, and a mid band
// L (H + 1) / 2 and R (H - 1) / 2, each 45 samples late. Measured against the prototype,
// with the band set so from the start, and moved there from stereo while running (through
// flat, the change of its lanes' domain, and its new setting).
TEST(BandChannels, MidAndSideScaleAsHalfSumAndHalfDifference) {
    constexpr double kQ = 1.0, kFreq = 1000.0, kGain = 12.0;
    for (const bool moved : {false, true}) {
        for (const int32_t channels : {nym_params::Mid, nym_params::Side}) {
            for (const double hz : {500.0, 1000.0, 2000.0}) {
                SCOPED_TRACE(testing::Message() << "channels " << channels << " at " << hz
                                                << (moved ? ", moved there from stereo" : ""));
                Stereo in = sines(24000, hz, hz, 0.5, 0.0);
                Engine e(kRate);
                BandSetting all[5];
                for (int32_t b = 0; b < 5; ++b) all[b] = nym_dsp::default_setting(b);
                all[2] = setting(2, kQ, kFreq, kGain, moved ? nym_params::Stereo : channels);
                e.reset(kRate, all);
                const Stereo out = run(e, in, [&](size_t frame) {
                    if (moved && frame == 2048)
                        e.set_band(2, setting(2, kQ, kFreq, kGain, channels));
                });
                const std::complex<double> H = prototype(2, kQ, kFreq, kGain, hz);
                const std::complex<double> delay =
                    std::polar(1.0, -2.0 * kPi * hz * kLatency / kRate);
                const std::complex<double> x = fit(in.l, 12000, 12000, hz);
                const std::complex<double> want_l = 0.5 * (H + 1.0) * delay;
                const std::complex<double> want_r =
                    (channels == nym_params::Mid ? 0.5 * (H - 1.0) : 0.5 * (1.0 - H)) * delay;
                const std::complex<double> got_l = fit(out.l, 12000, 12000, hz) / x;
                const std::complex<double> got_r = fit(out.r, 12000, 12000, hz) / x;
                EXPECT_NEAR(std::abs(got_l - want_l), 0.0, 0.005 * std::abs(want_l));
                EXPECT_NEAR(std::abs(got_r - want_r), 0.0, 0.005 * std::abs(want_r));
            }
        }
    }
}

// Into mid and side and back: with every band on mid or side and flat, what comes out is
// the input 45 samples late within two units in the last place of the larger channel, and
// in single precision the very input samples.
TEST(BandChannels, MidSideRoundTrip) {
    const Stereo in = noise(4096, 13);
    Engine e(kRate);
    BandSetting all[5];
    for (int32_t b = 0; b < 5; ++b) {
        all[b] = nym_dsp::default_setting(b);
        all[b].channels = b % 2 == 0 ? nym_params::Mid : nym_params::Side;
    }
    e.reset(kRate, all);
    const Stereo out = run(e, in);
    for (size_t n = kLatency; n < in.l.size(); ++n) {
        const double l = in.l[n - kLatency], r = in.r[n - kLatency];
        const double bound = 2.0 * std::ldexp(std::fmax(std::fabs(l), std::fabs(r)), -52);
        ASSERT_LE(std::fabs(out.l[n] - l), bound) << n;
        ASSERT_LE(std::fabs(out.r[n] - r), bound) << n;
    }

    Engine f(kRate);
    f.reset(kRate, all);
    std::vector<float> l(4096), r(4096), ol(4096), orr(4096);
    for (size_t n = 0; n < l.size(); ++n) {
        l[n] = static_cast<float>(in.l[n]);
        r[n] = static_cast<float>(in.r[n]);
    }
    const float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    f.process(ins, outs, 4096);
    for (size_t n = kLatency; n < l.size(); ++n) {
        ASSERT_EQ(ol[n], l[n - kLatency]) << n;
        ASSERT_EQ(orr[n], r[n - kLatency]) << n;
    }
}

// Bands on different lanes in one chain (mid, left, side, stereo, right) against the same
// chain worked out band by band from engines of one band each: the domain changes between
// bands must be exactly the ones each band implies.
TEST(BandChannels, MixedChoicesChainAsSeparateBands) {
    const Stereo in = noise(6000, 17);
    const int32_t choice[5] = {nym_params::Mid, nym_params::Left, nym_params::Side,
                               nym_params::Stereo, nym_params::Right};
    const double gain[5] = {6.0, -4.0, 8.0, -6.0, 5.0};
    Engine chain(kRate);
    BandSetting all[5];
    for (int32_t b = 0; b < 5; ++b) {
        all[b] = nym_dsp::default_setting(b);
        all[b].gain_db = gain[b];
        all[b].channels = choice[b];
    }
    chain.reset(kRate, all);
    const Stereo out = run(chain, in);

    Stereo stage = in;
    for (int32_t b = 0; b < 5; ++b) {
        BandSetting one[5];
        for (int32_t k = 0; k < 5; ++k) one[k] = nym_dsp::default_setting(k);
        one[b] = all[b];
        Engine single(kRate);
        single.reset(kRate, one);
        stage = run(single, stage);
    }
    // Each single engine adds 45 samples; the chain 45 in all.
    const size_t extra = 4 * kLatency;
    double worst = 0.0;
    for (size_t n = kLatency; n + extra < in.l.size(); ++n) {
        worst = std::fmax(worst, std::fabs(out.l[n] - stage.l[n + extra]));
        worst = std::fmax(worst, std::fabs(out.r[n] - stage.r[n + extra]));
    }
    EXPECT_LT(worst, 1e-12);
}

// ---- band switch -----------------------------------------------------------------------

TEST(BandSwitch, OffIsAnExactDelayAndKeepsTheValues) {
    const Stereo in = noise(8192, 19);
    Engine e(kRate), flat(kRate);
    BandSetting boosted = setting(2, 2.0, 1500.0, 12.0);
    e.set_band(2, boosted);
    BandSetting zero = boosted;
    zero.gain_db = 0.0;
    flat.set_band(2, zero);
    const Stereo out = run(e, in, [&](size_t at) {
        if (at == 2048) {
            BandSetting off = boosted;
            off.on = false;
            e.set_band(2, off);
        }
    });
    const Stereo ref = run(flat, in);
    EXPECT_TRUE(same_bits(out.l, ref.l, 2048 + 256));
    EXPECT_TRUE(same_bits(out.r, ref.r, 2048 + 256));
    EXPECT_EQ(e.band_setting(2).gain_db, 12.0);
    for (size_t n = 2048 + 256; n < in.l.size(); ++n) ASSERT_EQ(out.l[n], in.l[n - kLatency]);
}

// ---- cuts ----------------------------------------------------------------------------

// The LF band's low cut and the HF band's high cut through the engine, against the
// second-order high-pass and low-pass prototypes.
TEST(BandShape, CutsAreTheSecondOrderPrototypes) {
    struct Case {
        int32_t band;
        int32_t type;  // of the prototype
        double q, freq;
    } cases[] = {{0, 4, 0.7071, 200.0}, {0, 4, 2.0, 80.0}, {4, 5, 0.7071, 4000.0},
                 {4, 5, 0.5, 8000.0}};
    for (const Case& c : cases) {
        for (const double ratio : {0.5, 1.0, 2.0}) {
            const double hz = c.freq * ratio;
            SCOPED_TRACE(testing::Message() << "band " << c.band << " Q " << c.q << " at " << hz);
            Engine e(kRate);
            BandSetting all[5];
            for (int32_t b = 0; b < 5; ++b) all[b] = nym_dsp::default_setting(b);
            all[c.band] = setting(c.band, c.q, c.freq, 15.0);  // the level plays no part
            all[c.band].shape = 1;
            e.reset(kRate, all);
            const Stereo in = sines(24000, hz, hz);
            const Stereo out = run(e, in);
            const std::complex<double> got =
                fit(out.l, 12000, 12000, hz) / fit(in.l, 12000, 12000, hz);
            const std::complex<double> want =
                prototype(c.type, c.q, c.freq, 0.0, hz) *
                std::polar(1.0, -2.0 * kPi * hz * kLatency / kRate);
            EXPECT_NEAR(db(std::abs(got)), db(std::abs(want)), 0.1);
            EXPECT_NEAR(std::arg(got / want), 0.0, 0.01);
        }
    }
}

// ---- listen --------------------------------------------------------------------------

// Listening to a band: its region alone, a band-pass for a bell, a low-pass for LF and a
// high-pass for HF, with the band's own frequency and Q, whatever its level; every other
// band flat.
TEST(Listen, IsTheBandsRegionAlone) {
    struct Case {
        int32_t band;
        int32_t type;
        double q, freq;
    } cases[] = {{2, 6, 1.0, 1000.0}, {1, 6, 4.0, 300.0}, {0, 5, 0.7071, 150.0},
                 {4, 4, 0.7071, 6000.0}};
    for (const Case& c : cases) {
        for (const double ratio : {0.7, 1.0, 1.4}) {
            const double hz = c.freq * ratio;
            SCOPED_TRACE(testing::Message() << "band " << c.band << " at " << hz);
            Engine e(kRate);
            shape_all(e, nym_params::Stereo);
            e.set_band(c.band, setting(c.band, c.q, c.freq, -9.0));
            const Stereo in = sines(30000, hz, hz);
            const Stereo out = run(e, in, [&](size_t at) {
                if (at == 1024) e.set_listen(c.band + 1);
            });
            const std::complex<double> got =
                fit(out.l, 18000, 12000, hz) / fit(in.l, 18000, 12000, hz);
            const std::complex<double> want =
                prototype(c.type, c.q, c.freq, 0.0, hz) *
                std::polar(1.0, -2.0 * kPi * hz * kLatency / kRate);
            EXPECT_NEAR(db(std::abs(got)), db(std::abs(want)), 0.1);
            EXPECT_NEAR(std::arg(got / want), 0.0, 0.01);
        }
    }
}

// A band listened to on one lane only: the lane it does not act on is silent.
TEST(Listen, TheLaneABandLeavesAloneIsSilent) {
    Engine e(kRate);
    e.set_band(2, setting(2, 1.0, 1000.0, 6.0, nym_params::Left));
    e.set_listen(3);
    const Stereo out = run(e, noise(4096, 23));
    double right = 0.0, left = 0.0;
    for (size_t n = 1024; n < 4096; ++n) {
        right = std::fmax(right, std::fabs(out.r[n]));
        left = std::fmax(left, std::fabs(out.l[n]));
    }
    EXPECT_EQ(right, 0.0);
    EXPECT_GT(left, 0.01);
}

// ---- click-free changes --------------------------------------------------------------

// A change heard as a click is a jump: an output step far beyond the steps of the steady
// signal on either side. On slow sines, the largest step during each change must stay
// within twice the largest steady step before and after it.
TEST(Controls, EveryChangeIsClickFree) {
    struct Change {
        const char* what;
        void (*apply)(Engine&);
    } changes[] = {
        {"to mid", [](Engine& e) { shape_all(e, nym_params::Mid); }},
        {"to side", [](Engine& e) { shape_all(e, nym_params::Side); }},
        {"to left", [](Engine& e) { shape_all(e, nym_params::Left); }},
        {"band off",
         [](Engine& e) {
             BandSetting s = e.band_setting(2);
             s.on = false;
             e.set_band(2, s);
         }},
        {"low cut",
         [](Engine& e) {
             BandSetting s = e.band_setting(0);
             s.shape = 1;
             e.set_band(0, s);
         }},
        {"listen", [](Engine& e) { e.set_listen(3); }},
        {"output", [](Engine& e) { e.set_output_level(18.0); }},
    };
    const Stereo in = sines(12000, 110.0, 170.0, 0.4, 0.4);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Engine e(kRate);
        shape_all(e, nym_params::Stereo);
        constexpr size_t kAt = 4096;
        const Stereo out = run(e, in, [&](size_t at) {
            if (at == kAt) c.apply(e);
            if (at == kAt + 2048) e.set_listen(0);  // and out of listening again
        });
        for (const auto* ch : {&out.l, &out.r}) {
            auto largest_step = [&](size_t from, size_t to) {
                double m = 0.0;
                for (size_t n = from + 1; n < to; ++n) m = std::fmax(m, std::fabs((*ch)[n] - (*ch)[n - 1]));
                return m;
            };
            const double steady = std::fmax(largest_step(2048, kAt), largest_step(9000, 12000));
            EXPECT_LE(largest_step(kAt, 9000), 2.0 * steady);
        }
    }
}

}  // namespace
