// The analyser's transform against a direct DFT, its calibration against the analytic
// level of a sine at every rate the plug-in meets, its freezing, its peak hold and an
// averaging that follows the audio's time rather than the calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "editor/fft.h"
#include "editor/spectrum_analyser.h"

namespace {

using nym_editor::AnalyserCurve;
using nym_editor::AnalyserResolution;
using nym_editor::AnalyserSource;
using nym_editor::AnalyserSpeed;
using nym_editor::AudioFrames;
using nym_editor::Fft;
using nym_editor::SpectrumAnalyser;

constexpr double kPi = std::numbers::pi;

// The transform as its definition reads, in long double.
void direct_dft(const std::vector<double>& re, const std::vector<double>& im,
                std::vector<double>& out_re, std::vector<double>& out_im) {
    const size_t n = re.size();
    std::vector<long double> c(n), s(n);
    for (size_t j = 0; j < n; ++j) {
        const long double turn = static_cast<long double>(j) / static_cast<long double>(n);
        c[j] = std::cos(2.0L * std::numbers::pi_v<long double> * turn);
        s[j] = std::sin(2.0L * std::numbers::pi_v<long double> * turn);
    }
    out_re.assign(n, 0.0);
    out_im.assign(n, 0.0);
    for (size_t k = 0; k < n; ++k) {
        long double sr = 0.0L, si = 0.0L;
        for (size_t j = 0; j < n; ++j) {
            const size_t a = (j * k) % n;  // e^(-i theta) = cos theta - i sin theta
            sr += re[j] * c[a] + im[j] * s[a];
            si += im[j] * c[a] - re[j] * s[a];
        }
        out_re[k] = static_cast<double>(sr);
        out_im[k] = static_cast<double>(si);
    }
}

class FftSizes : public ::testing::TestWithParam<int32_t> {};

TEST_P(FftSizes, MatchesTheDirectTransform) {
    const int32_t n = GetParam();
    std::mt19937 random(1234u + static_cast<uint32_t>(n));
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> re(n), im(n);
    for (int32_t j = 0; j < n; ++j) {
        re[j] = value(random);
        im[j] = value(random);
    }
    std::vector<double> want_re, want_im;
    direct_dft(re, im, want_re, want_im);
    Fft fft(n);
    ASSERT_EQ(fft.size(), n);
    std::vector<double> got_re = re, got_im = im;
    fft.transform(got_re.data(), got_im.data());
    // Rounding grows with log n; a wrong twiddle or index is off by the order of the data.
    const double tolerance = 1e-13 * n;
    for (int32_t k = 0; k < n; ++k) {
        ASSERT_NEAR(got_re[k], want_re[k], tolerance) << "n " << n << " bin " << k;
        ASSERT_NEAR(got_im[k], want_im[k], tolerance) << "n " << n << " bin " << k;
    }

    // Two real signals through one transform, each against its own direct transform.
    std::vector<double> zero(n, 0.0), a_re, a_im, b_re, b_im;
    direct_dft(re, zero, a_re, a_im);
    direct_dft(im, zero, b_re, b_im);
    std::vector<double> work_re(n), work_im(n), ga_re(n / 2 + 1), ga_im(n / 2 + 1),
        gb_re(n / 2 + 1), gb_im(n / 2 + 1);
    fft.transform_pair(re.data(), im.data(), work_re.data(), work_im.data(), ga_re.data(),
                       ga_im.data(), gb_re.data(), gb_im.data());
    for (int32_t k = 0; k <= n / 2; ++k) {
        ASSERT_NEAR(ga_re[k], a_re[k], tolerance) << "n " << n << " bin " << k;
        ASSERT_NEAR(ga_im[k], a_im[k], tolerance) << "n " << n << " bin " << k;
        ASSERT_NEAR(gb_re[k], b_re[k], tolerance) << "n " << n << " bin " << k;
        ASSERT_NEAR(gb_im[k], b_im[k], tolerance) << "n " << n << " bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftSizes, ::testing::Values(2, 4, 8, 16, 128, 1024, 4096));

TEST(Fft, RefusesSizesThatAreNoPowerOfTwo) {
    for (int32_t n : {0, 1, 3, 12, 1000, -8}) EXPECT_EQ(Fft(n).size(), 0) << n;
}

TEST(Fft, OwnCosineMatchesTheLibrarysOverAWholeTurn) {
    for (int64_t n : {8, 64, 4096, 65536}) {
        for (int64_t k = -n; k < 2 * n; k += 1 + n / 512) {
            const long double want = std::cos(2.0L * std::numbers::pi_v<long double> * k / n);
            ASSERT_NEAR(nym_editor::cosine_of_turn(k, n), static_cast<double>(want), 4e-16)
                << k << " / " << n;
        }
    }
}

// A sine in both channels of the input and the output, fed in blocks.
struct Sine {
    double amplitude, hz, rate;
    int64_t at = 0;
    void fill(std::vector<float>& block) {
        for (float& v : block) {
            v = static_cast<float>(amplitude *
                                   std::sin(2.0 * kPi * hz * static_cast<double>(at) / rate));
            ++at;
        }
    }
};

AudioFrames frames_of(const std::vector<float>& in_left, const std::vector<float>& in_right,
                      const std::vector<float>& out_left, const std::vector<float>& out_right,
                      bool bypassed = false) {
    AudioFrames f{};
    f.input[0] = in_left.data();
    f.input[1] = in_right.data();
    f.output[0] = out_left.data();
    f.output[1] = out_right.data();
    f.frames = static_cast<int32_t>(in_left.size());
    f.bypassed = bypassed;
    return f;
}

// Feeds `seconds` of a signal in blocks, analysing every `tick` seconds of audio.
template <class Fill>
void run(SpectrumAnalyser& a, Fill fill, double seconds, int32_t block, double tick) {
    const double rate = a.sample_rate();
    const int64_t total = static_cast<int64_t>(std::llround(seconds * rate));
    const int64_t per_tick = std::max<int64_t>(1, std::llround(tick * rate));
    int64_t fed = 0, next_tick = per_tick;
    while (fed < total) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - fed));
        std::vector<float> l(n), r(n);
        fill(l, r);
        a.feed(frames_of(l, r, l, r));
        fed += n;
        while (fed >= next_tick) {
            a.analyse();
            next_tick += per_tick;
        }
    }
    a.analyse();
}

void feed_sine(SpectrumAnalyser& a, double amplitude, double hz, double seconds) {
    Sine sine{amplitude, hz, a.sample_rate()};
    run(
        a,
        [&](std::vector<float>& l, std::vector<float>& r) {
            sine.fill(l);
            r = l;
        },
        seconds, 512, 0.02);
}

// Columns as the graph lays them out: logarithmic from 20 Hz to Nyquist, `count` of them.
std::vector<double> graph_edges(double rate, int32_t count) {
    std::vector<double> edges(count + 1);
    for (int32_t i = 0; i <= count; ++i)
        edges[i] = 20.0 * std::pow(0.5 * rate / 20.0, static_cast<double>(i) / count);
    return edges;
}

double column_reading(const SpectrumAnalyser& a, double hz, int32_t count,
                      AnalyserCurve curve = AnalyserCurve::Output, bool peak = false) {
    const std::vector<double> edges = graph_edges(a.sample_rate(), count);
    std::vector<float> db(count);
    a.columns(curve, peak, edges.data(), count, db.data());
    for (int32_t i = 0; i < count; ++i)
        if (hz >= edges[i] && hz < edges[i + 1]) return db[i];
    return -1000.0;
}

struct CalibrationCase {
    double rate;
    AnalyserResolution resolution;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

// At each rate, sines at many places between two bins, low, middle and high in the band:
// each reads its level in the column of the graph that holds its frequency (at several
// widths of the graph) and in its nearest bin, and a few lobes away the curve is far down.
TEST_P(Calibration, ASineReadsItsLevelWhereverItLiesBetweenBins) {
    const CalibrationCase& c = GetParam();
    for (double amplitude : {1.0, 0.1}) {
        const double want_db = 20.0 * std::log10(amplitude);
        for (double base : {60.0, 1000.0, 7000.0, 19000.0}) {
            for (double offset : {0.0, 0.13, 0.25, 0.38, 0.5, 0.62, 0.77, 0.9}) {
                SpectrumAnalyser a(c.rate);
                a.set_resolution(c.resolution);
                a.set_source(AnalyserSource::Output);
                const double bin = a.bin_hz();
                const double hz = (std::floor(base / bin) + offset) * bin;
                // One transform's length and a bit; the first transform sets the curve.
                feed_sine(a, amplitude, hz, 1.2 * a.size() / c.rate);
                ASSERT_TRUE(a.has_spectrum(AnalyserCurve::Output));
                const std::string where = "rate " + std::to_string(c.rate) + " at " +
                                          std::to_string(hz) + " Hz, amplitude " +
                                          std::to_string(amplitude);
                const int32_t nearest = static_cast<int32_t>(std::lround(hz / bin));
                EXPECT_NEAR(a.bin_db(AnalyserCurve::Output, nearest), want_db, 0.5) << where;
                for (int32_t width : {300, 777, 1640, 4000})
                    EXPECT_NEAR(column_reading(a, hz, width), want_db, 0.5)
                        << where << ", " << width << " columns";
                EXPECT_NEAR(a.level_at(AnalyserCurve::Output, hz), want_db, 0.5) << where;
                EXPECT_NEAR(a.loudest_hz(AnalyserCurve::Output), hz, bin) << where;
                EXPECT_LT(a.bin_db(AnalyserCurve::Output, nearest + 8), want_db - 80.0) << where;
                EXPECT_LT(a.bin_db(AnalyserCurve::Output, nearest - 8), want_db - 80.0) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Calibration,
                         ::testing::Values(CalibrationCase{44100.0, AnalyserResolution::Medium},
                                           CalibrationCase{48000.0, AnalyserResolution::Medium},
                                           CalibrationCase{88200.0, AnalyserResolution::Medium},
                                           CalibrationCase{96000.0, AnalyserResolution::Medium},
                                           CalibrationCase{176400.0, AnalyserResolution::Medium},
                                           CalibrationCase{192000.0, AnalyserResolution::Medium},
                                           CalibrationCase{48000.0, AnalyserResolution::Coarse},
                                           CalibrationCase{44100.0, AnalyserResolution::Fine},
                                           CalibrationCase{192000.0, AnalyserResolution::Coarse}),
                         [](const ::testing::TestParamInfo<CalibrationCase>& p) {
                             return "rate" + std::to_string(static_cast<int>(p.param.rate)) +
                                    "_resolution" +
                                    std::to_string(static_cast<int>(p.param.resolution));
                         });

TEST(Analyser, BinsKeepTheirWidthInHzAcrossRates) {
    for (AnalyserResolution r :
         {AnalyserResolution::Coarse, AnalyserResolution::Medium, AnalyserResolution::Fine}) {
        const double at_48k = 48000.0 / SpectrumAnalyser::transform_size(r, 48000.0);
        for (double rate : {44100.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
            const double width = rate / SpectrumAnalyser::transform_size(r, rate);
            EXPECT_GT(width, 0.9 * at_48k) << rate;
            EXPECT_LT(width, 1.1 * at_48k) << rate;
        }
    }
    // Finer steps give narrower bins.
    EXPECT_LT(SpectrumAnalyser::transform_size(AnalyserResolution::Coarse, 48000.0),
              SpectrumAnalyser::transform_size(AnalyserResolution::Medium, 48000.0));
    EXPECT_LT(SpectrumAnalyser::transform_size(AnalyserResolution::Medium, 48000.0),
              SpectrumAnalyser::transform_size(AnalyserResolution::Fine, 48000.0));
}

// The power of the two channels is averaged: a sine in one channel reads 3 dB below the
// same sine in both, and a sine in antiphase does not cancel.
TEST(Analyser, ReadsTheMeanPowerOfTheChannels) {
    struct Case {
        const char* name;
        double left, right, want_db;
    } cases[] = {{"both", 1.0, 1.0, 0.0},
                 {"left alone", 1.0, 0.0, -3.0103},
                 {"antiphase", 1.0, -1.0, 0.0},
                 {"left -20 dB, right silent", 0.1, 0.0, -23.0103}};
    for (const Case& c : cases) {
        SpectrumAnalyser a(48000.0);
        a.set_source(AnalyserSource::Input);
        const double hz = 1000.0;
        Sine sine{1.0, hz, 48000.0};
        run(
            a,
            [&](std::vector<float>& l, std::vector<float>& r) {
                sine.fill(l);
                r = l;
                for (float& v : r) v = static_cast<float>(v * c.right);
                for (float& v : l) v = static_cast<float>(v * c.left);
            },
            0.5, 480, 0.02);
        EXPECT_NEAR(column_reading(a, hz, 800, AnalyserCurve::Input), c.want_db, 0.3) << c.name;
    }
}

// The loudest tones, as a check or a report reads them: each sine found within a bin of
// its frequency at its level (a sine in one channel 3 dB down, the mean power), loudest
// first, and whatever else comes far below.
TEST(Analyser, FindsTheLoudestTonesApart) {
    struct Tone {
        double hz, left, right;
    };
    struct Case {
        const char* name;
        AnalyserResolution resolution;
        std::vector<Tone> tones;  // loudest first
    } cases[] = {
        {"a sine each side, as jackd2's example client plays", AnalyserResolution::Medium,
         {{240.0, 0.2, 0.0}, {720.0, 0.0, 0.2}}},
        {"a loud and a quiet tone in both", AnalyserResolution::Medium,
         {{1000.0, 0.5, 0.5}, {5123.0, 0.02, 0.02}}},
        {"two tones eight bins apart, coarse", AnalyserResolution::Coarse,
         {{3000.0, 0.3, 0.3}, {3000.0 + 8.0 * 48000.0 / 4096.0, 0.1, 0.1}}},
        {"three tones, fine", AnalyserResolution::Fine,
         {{60.0, 0.9, 0.9}, {12000.0, 0.0, 0.4}, {440.0, 0.05, 0.0}}},
    };
    for (const Case& c : cases) {
        SpectrumAnalyser a(48000.0);
        a.set_resolution(c.resolution);
        a.set_source(AnalyserSource::Input);
        int64_t at = 0;
        run(
            a,
            [&](std::vector<float>& l, std::vector<float>& r) {
                r.assign(l.size(), 0.0f);
                for (size_t i = 0; i < l.size(); ++i, ++at) {
                    double left = 0.0, right = 0.0;
                    for (const Tone& t : c.tones) {
                        const double s = std::sin(2.0 * kPi * t.hz * static_cast<double>(at) / 48000.0);
                        left += t.left * s;
                        right += t.right * s;
                    }
                    l[i] = static_cast<float>(left);
                    r[i] = static_cast<float>(right);
                }
            },
            2.0, 480, 0.02);
        double hz[4], db[4];
        const int32_t found = a.loudest_tones(AnalyserCurve::Input, 4, hz, db);
        ASSERT_GE(found, static_cast<int32_t>(c.tones.size())) << c.name;
        // Each tone among the first found (equally loud ones in either order), the loudest
        // first.
        for (const Tone& t : c.tones) {
            const double want_db = 10.0 * std::log10(0.5 * (t.left * t.left + t.right * t.right));
            int32_t j = 0;
            while (j < static_cast<int32_t>(c.tones.size()) && std::fabs(hz[j] - t.hz) > a.bin_hz())
                ++j;
            ASSERT_LT(j, static_cast<int32_t>(c.tones.size())) << c.name << ": no tone at " << t.hz;
            EXPECT_NEAR(db[j], want_db, 0.3) << c.name << ", " << t.hz << " Hz";
        }
        for (int32_t i = 1; i < found; ++i) EXPECT_LE(db[i], db[i - 1]) << c.name;
        for (int32_t i = static_cast<int32_t>(c.tones.size()); i < found; ++i)
            EXPECT_LT(db[i], -80.0) << c.name << ", " << hz[i] << " Hz";
    }
}

// While bypassed or with a silent input the curves stay as they were, however long.
TEST(Analyser, FreezesWhileBypassedOrSilent) {
    struct Case {
        const char* name;
        bool bypassed;
        double input_amplitude;
    } cases[] = {{"bypassed", true, 0.5}, {"silent input", false, 0.0}};
    for (const Case& c : cases) {
        SpectrumAnalyser a(48000.0);
        a.set_source(AnalyserSource::Both);
        feed_sine(a, 1.0, 1000.0, 0.5);
        const int32_t bin = static_cast<int32_t>(std::lround(1000.0 / a.bin_hz()));
        const double before_in = a.bin_db(AnalyserCurve::Input, bin);
        const double before_out = a.bin_db(AnalyserCurve::Output, bin);
        const uint64_t version = a.version();
        // A second of something else: another sine at the output.
        Sine other{0.5, 3000.0, 48000.0};
        for (int i = 0; i < 100; ++i) {
            std::vector<float> in(480), out(480);
            Sine quiet{c.input_amplitude, 3000.0, 48000.0, i * 480};
            quiet.fill(in);
            other.fill(out);
            EXPECT_FALSE(a.feed(frames_of(in, in, out, out, c.bypassed))) << c.name;
            EXPECT_FALSE(a.analyse()) << c.name;
        }
        EXPECT_EQ(a.bin_db(AnalyserCurve::Input, bin), before_in) << c.name;
        EXPECT_EQ(a.bin_db(AnalyserCurve::Output, bin), before_out) << c.name;
        EXPECT_EQ(a.version(), version) << c.name;
        // Playing again, the curves move on.
        feed_sine(a, 0.01, 1000.0, 1.0);
        EXPECT_LT(a.bin_db(AnalyserCurve::Output, bin), before_out - 6.0) << c.name;
    }
}

TEST(Analyser, TakesNothingWhileOffAndStartsAfreshOnANewRateOrSource) {
    SpectrumAnalyser a(48000.0);
    std::vector<float> block(480, 0.5f);
    EXPECT_FALSE(a.feed(frames_of(block, block, block, block)));  // off by default
    a.set_source(AnalyserSource::Output);
    feed_sine(a, 1.0, 1000.0, 0.5);
    ASSERT_TRUE(a.has_spectrum(AnalyserCurve::Output));
    EXPECT_FALSE(a.has_spectrum(AnalyserCurve::Input));  // not shown, not analysed
    a.set_sample_rate(96000.0);
    EXPECT_FALSE(a.has_spectrum(AnalyserCurve::Output));
    EXPECT_EQ(a.size(), 2 * SpectrumAnalyser::transform_size(AnalyserResolution::Medium, 48000.0));
    feed_sine(a, 1.0, 1000.0, 0.5);
    EXPECT_TRUE(a.has_spectrum(AnalyserCurve::Output));
    a.set_source(AnalyserSource::Input);
    EXPECT_FALSE(a.has_spectrum(AnalyserCurve::Output));
    EXPECT_FALSE(a.has_spectrum(AnalyserCurve::Input));
}

// The held line keeps a sine that has gone quieter until it is cleared; cleared, it starts
// from the curve as it stands.
TEST(Analyser, PeakHoldKeepsTheHighestUntilCleared) {
    SpectrumAnalyser a(48000.0);
    a.set_source(AnalyserSource::Output);
    a.set_speed(AnalyserSpeed::Fast);
    const double hz = 2000.0;
    const int32_t bin = static_cast<int32_t>(std::lround(hz / a.bin_hz()));
    feed_sine(a, 1.0, hz, 0.5);
    feed_sine(a, 0.01, hz, 1.5);  // -40 dBFS
    EXPECT_NEAR(a.bin_db(AnalyserCurve::Output, bin), -40.0, 0.5);
    EXPECT_NEAR(a.peak_db(AnalyserCurve::Output, bin), 0.0, 0.5);
    EXPECT_NEAR(column_reading(a, hz, 800, AnalyserCurve::Output, true), 0.0, 0.5);
    a.clear_peak_hold();
    EXPECT_NEAR(a.peak_db(AnalyserCurve::Output, bin), -40.0, 0.5);
    feed_sine(a, 0.1, hz, 1.0);  // -20 dBFS: the held line follows it up
    EXPECT_NEAR(a.peak_db(AnalyserCurve::Output, bin), -20.0, 0.5);
    for (int32_t k = 0; k < a.bins(); k += 7)
        ASSERT_GE(a.peak_db(AnalyserCurve::Output, k), a.bin_db(AnalyserCurve::Output, k)) << k;
}

// A step from 0 dBFS to -20 dBFS, read after the same seconds of audio: the same curve
// for every block size and timer rate, and the exponential decay of the speed's time
// constant (from when the step reaches the middle of the window).
TEST(Analyser, SpeedIsDefinedInTimeNotInCalls) {
    const double rate = 48000.0, hz = 1000.0, after = 0.6;
    struct Timing {
        int32_t block;
        double tick;
    } timings[] = {{64, 0.02}, {480, 0.01}, {4096, 0.04}, {1000, 0.1}, {32, 1.0 / 60.0}};
    for (AnalyserSpeed speed : {AnalyserSpeed::Fast, AnalyserSpeed::Medium, AnalyserSpeed::Slow}) {
        const double tau = SpectrumAnalyser::time_constant(speed);
        for (const Timing& t : timings) {
            SpectrumAnalyser a(rate);
            a.set_source(AnalyserSource::Output);
            a.set_speed(speed);
            Sine loud{1.0, hz, rate}, quiet{0.1, hz, rate};
            auto fill_with = [](Sine& s) {
                return [&s](std::vector<float>& l, std::vector<float>& r) {
                    s.fill(l);
                    r = l;
                };
            };
            run(a, fill_with(loud), 3.0, t.block, t.tick);
            quiet.at = loud.at;  // the same phase on
            run(a, fill_with(quiet), after, t.block, t.tick);
            const double middle = 0.5 * a.size() / rate;
            const double want = 10.0 * std::log10(0.01 + 0.99 * std::exp(-(after - middle) / tau));
            EXPECT_NEAR(column_reading(a, hz, 800), want, 1.0)
                << "tau " << tau << ", block " << t.block << ", tick " << t.tick;
        }
    }
}

}  // namespace
