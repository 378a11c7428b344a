// The plug-in through its LV2 descriptor, as a host drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "analogue_prototype.h"
#include "lv2_host.h"
#include "dsp/section.h"
#include "dsp/state_record.h"
#include "lv2/nym3bandeq_lv2.h"
#include "plugin_core/value_mirror.h"

using namespace lv2_test;

namespace {

const LV2_Descriptor* plugin() {
    return nym_lv2::descriptor();
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Lv2Descriptor, CarriesThePluginUri) {
    EXPECT_STREQ(plugin()->URI, kUri);
}

TEST(Lv2Instantiate, AcceptsRatesFrom8000To768000Only) {
    struct Case {
        double rate;
        bool accepted;
    };
    const Case cases[] = {
        {7999.0, false},
        {8000.0, true},
        {11025.0, true},
        {16000.0, true},
        {22050.0, true},
        {32000.0, true},
        {44100.0, true},
        {48000.0, true},
        {88200.0, true},
        {96000.0, true},
        {192000.0, true},
        {384000.0, true},
        {768000.0, true},
        {768001.0, false},
        {0.0, false},
        {-48000.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        Host host(plugin(), c.rate);
        EXPECT_EQ(host.ok(), c.accepted);
    }
}

// Every level at 0 dB: each channel is its input 45 samples late, bit for bit, at any rate,
// and the latency port says so from the first run on, even one of no frames.
TEST(Lv2Defaults, DelayEachChannelBy45SamplesAndReportIt) {
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        Host host(plugin(), rate);
        ASSERT_TRUE(host.ok());
        float unused = 0.0f;
        host.run(&unused, &unused, &unused, &unused, 0);
        EXPECT_EQ(host.latency(), 45.0f);

        const Stereo in = stereo_noise(3000, 11);
        host.clear_latency();
        const Stereo out = host.process(in, {100, 1, 999, 45});
        EXPECT_EQ(host.latency(), 45.0f);
        for (size_t i = 0; i < in.l.size(); ++i) {
            const float want_l = i < 45 ? 0.0f : in.l[i - 45];
            const float want_r = i < 45 ? 0.0f : in.r[i - 45];
            ASSERT_EQ(out.l[i], want_l) << "frame " << i;
            ASSERT_EQ(out.r[i], want_r) << "frame " << i;
        }
    }
}

// The enabled port at 0 bypasses: once the 100-frame fade is over, each channel is its input
// 45 samples late, bit for bit, although a band is set to 12 dB; back at 1 the band is heard
// again. Unconnected, the port leaves the plug-in processing (every other test here).
TEST(Lv2Bypass, EnabledPortAtZeroGivesTheDelayedInput) {
    Host host(plugin(), 48000.0);
    ASSERT_TRUE(host.ok());
    host.set(8, 12.0f);  // MF level
    float enabled = 0.0f;
    host.connect(kEnabledPort, &enabled);
    const Stereo in = stereo_noise(4000, 5);
    const Stereo out = host.process(in);
    for (size_t i = 45 + 100; i < in.l.size(); ++i) {
        ASSERT_EQ(out.l[i], in.l[i - 45]) << "frame " << i;
        ASSERT_EQ(out.r[i], in.r[i - 45]) << "frame " << i;
    }
    enabled = 1.0f;
    const Stereo heard = host.process(in);
    size_t differing = 0;
    for (size_t i = 45 + 100 + 200; i < in.l.size(); ++i)
        if (heard.l[i] != in.l[i - 45]) ++differing;
    EXPECT_GT(differing, in.l.size() / 2);
}

// Whichever port moves between runs, the plug-in takes it at that run and takes it back
// when it returns: the same bits as the engine asked for the new value at the same frame.
// Every row of the description in turn, each moved to a value other than its default, the
// other bands' levels at 4 dB so that every move is heard; the later ports once in one
// array by row (the plug-in then compares them as one block of memory) and once a float
// apart from each other (port by port).
TEST(Lv2Controls, APortMovedBetweenRunsIsTakenFromThatRun) {
    const auto is_other_level = [](int32_t r, int32_t row) {
        return r != row && r < nym_params::kBypassIndex &&
               nym_params::kParameters[r].kind == nym_params::Level;
    };
    const std::vector<uint32_t> runs = {64, 64, 500, 64, 64, 64, 32, 1000, 64, 64};
    const Stereo in = stereo_noise(1980, 23);  // the runs' frames
    const size_t moved_at = 64 + 64 + 500;     // the start of the fourth run
    const size_t back_at = moved_at + 64 + 64 + 64 + 32;
    for (const int32_t spread : {1, 2})
    for (int32_t row = 0; row < nym_params::kNumValues; ++row) {
        const nym_params::Parameter& p = nym_params::kParameters[row];
        SCOPED_TRACE(p.name);
        SCOPED_TRACE(spread == 1 ? "later ports in one array" : "later ports apart");
        const bool bypass = row == nym_params::kBypassIndex;
        // The enable port is the bypass turned round: 1 processes.
        const float at_default = bypass ? 1.0f : static_cast<float>(p.default_value);
        const float other =
            bypass ? 0.0f
                   : static_cast<float>(p.default_value == p.maximum ? p.minimum : p.maximum);
        Host host(plugin(), 48000.0);
        ASSERT_TRUE(host.ok());
        float later[2 * nym_params::kNumValues] = {};
        for (int32_t r = nym_params::kBypassIndex; r < nym_params::kNumValues; ++r) {
            later[spread * r] = r == nym_params::kBypassIndex
                                    ? 1.0f
                                    : static_cast<float>(nym_params::kParameters[r].default_value);
            host.connect(static_cast<uint32_t>(nym_params::kParameters[r].lv2_port),
                         &later[spread * r]);
        }
        for (int32_t r = 0; r < nym_params::kBypassIndex; ++r)
            if (is_other_level(r, row)) host.set(static_cast<uint32_t>(r), 4.0f);
        Stereo out{std::vector<float>(in.l.size()), std::vector<float>(in.l.size())};
        size_t pos = 0;
        for (uint32_t n : runs) {
            const float value = pos >= moved_at && pos < back_at ? other : at_default;
            if (row < nym_params::kBypassIndex)
                host.set(static_cast<uint32_t>(row), value);
            else
                later[spread * row] = value;
            host.run(in.l.data() + pos, in.r.data() + pos, out.l.data() + pos, out.r.data() + pos,
                     n);
            pos += n;
        }

        nym_dsp::Engine engine(48000.0, nym_dsp::Pending::Newest);
        Stereo want{std::vector<float>(in.l.size()), std::vector<float>(in.l.size())};
        for (const size_t from : {size_t{0}, moved_at, back_at}) {
            nym_dsp::StateRecord wanted = nym_dsp::state_of(engine);
            if (from == moved_at && bypass) wanted.bypass = true;
            if (from == back_at && bypass) wanted.bypass = false;
            if (from == 0)
                for (int32_t r = 0; r < nym_params::kBypassIndex; ++r)
                    if (is_other_level(r, row)) nym_dsp::set_value(wanted, r, 4.0);
            double valid = 0.0;
            if (!bypass && nym_core::valid_value(row, from == moved_at ? other : at_default, valid))
                nym_dsp::set_value(wanted, row, valid);
            nym_core::request_changes(engine, wanted);
            const size_t to = from == 0 ? moved_at : from == moved_at ? back_at : in.l.size();
            const float* ip[2] = {in.l.data() + from, in.r.data() + from};
            float* op[2] = {want.l.data() + from, want.r.data() + from};
            engine.process(ip, op, static_cast<int32_t>(to - from));
        }
        EXPECT_EQ(first_difference(out.l, want.l), -1);
        EXPECT_EQ(first_difference(out.r, want.r), -1);
        // The move is heard, or the comparison above proves nothing.
        Host unmoved(plugin(), 48000.0);
        for (int32_t r = 0; r < nym_params::kBypassIndex; ++r)
            if (is_other_level(r, row)) unmoved.set(static_cast<uint32_t>(r), 4.0f);
        const Stereo still = unmoved.process(in, runs);
        EXPECT_TRUE(first_difference(out.l, still.l) != -1 ||
                    first_difference(out.r, still.r) != -1);
    }
}

struct GainCase {
    double rate;
    int band;  // 0 LF .. 4 HF
    double q;
    double freq;
    double gain_db;
    double measure_hz;
};

std::ostream& operator<<(std::ostream& os, const GainCase& c) {
    return os << "rate " << c.rate << " band " << c.band << " q " << c.q << " freq " << c.freq
              << " gain " << c.gain_db << " dB, measured at " << c.measure_hz << " Hz";
}

class Lv2BandResponse : public ::testing::TestWithParam<GainCase> {};

// A band set through its ports answers a steady tone like the analogue prototype, once its
// 45 samples are taken out: at these frequencies the discretisation stays within about
// 0.01 dB and 0.002 rad of it. A filter designed for any other rate than the host's moves
// every frequency by the ratio of the rates and misses here by tenths of a dB or more.
TEST_P(Lv2BandResponse, FollowsTheAnaloguePrototypeAtTheHostRate) {
    const GainCase& c = GetParam();
    Host host(plugin(), c.rate);
    ASSERT_TRUE(host.ok());
    host.set(3 * c.band + 0, static_cast<float>(c.q));
    host.set(3 * c.band + 1, static_cast<float>(c.freq));
    host.set(3 * c.band + 2, static_cast<float>(c.gain_db));

    const size_t settle = static_cast<size_t>(0.3 * c.rate);
    const size_t window = static_cast<size_t>(0.2 * c.rate);
    const Stereo in{tone(settle + window, c.measure_hz, c.rate, 0.25, 0.0),
                    tone(settle + window, c.measure_hz, c.rate, 0.25, kPi / 2)};
    const Stereo out = host.process(in, {512});

    const double w = 2.0 * kPi * c.measure_hz / c.rate;
    const std::complex<long double> analogue = nym_reference::analogue_response(
        kBandTypes[c.band], static_cast<float>(c.q), static_cast<float>(c.freq),
        static_cast<float>(c.gain_db), c.measure_hz);
    const std::complex<double> want = std::complex<double>(analogue) * std::polar(1.0, -w * 45.0);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch == 0 ? "left" : "right");
        const std::vector<float>& x = ch == 0 ? in.l : in.r;
        const std::vector<float>& y = ch == 0 ? out.l : out.r;
        const std::complex<double> got = fit_tone(y, settle, window, c.measure_hz, c.rate) /
                                         fit_tone(x, settle, window, c.measure_hz, c.rate);
        EXPECT_NEAR(db(std::abs(got)), db(std::abs(want)), 0.02);
        EXPECT_NEAR(phase_difference(got, want), 0.0, 0.005);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, Lv2BandResponse,
    ::testing::Values(
        GainCase{44100, 2, 1.0, 1000, 12, 1000}, GainCase{48000, 2, 1.0, 1000, 12, 1000},
        GainCase{48000, 2, 1.0, 1000, 12, 500}, GainCase{48000, 2, 1.0, 1000, 12, 2000},
        GainCase{22050, 2, 1.0, 1000, 12, 1000}, GainCase{96000, 2, 1.0, 1000, 12, 1000},
        GainCase{192000, 2, 1.0, 1000, 12, 1000}, GainCase{48000, 0, 1.0, 100, 12, 100},
        GainCase{48000, 0, 1.0, 100, 12, 30}, GainCase{48000, 4, 1.0, 6000, -12, 6000},
        GainCase{48000, 4, 1.0, 6000, -12, 12000}, GainCase{96000, 3, 2.0, 5000, -9, 5000},
        GainCase{96000, 3, 2.0, 5000, -9, 7000}, GainCase{22050, 1, 0.7, 300, 6, 300},
        GainCase{88200, 1, 0.7, 300, 6, 450}));

// The audio is exactly the core's five click-free bands in series on each channel, with
// each band's complete setting pushed to both channels at the start of the run that finds
// one of its ports changed (replacing one that still waits): once per band however many of
// its ports moved, clamped into the range as a float port holds it, never for a value that
// is not finite or that clamps to the setting it has.
struct PortWrite {
    uint32_t control;
    float value;
};
struct ExpectedPush {
    int band;
    double q, freq, gain_db;
};
struct Step {
    uint32_t frames;
    std::vector<PortWrite> writes;
    std::vector<ExpectedPush> pushes;
};

TEST(Lv2Audio, IsTheCoreBandsInSeriesWithChangesPushedAtTheStartOfARun) {
    const double rate = 48000.0;
    const std::vector<Step> steps = {
        {300, {{8, 12.0f}}, {{2, 1.0, 1000.0, 12.0}}},
        {64, {{1, 250.0f}, {2, -6.0f}, {0, 0.75f}}, {{0, 0.75, 250.0, -6.0}}},
        {17, {{8, 12.0f}}, {}},
        {500, {{14, 99.0f}, {10, 1e9f}}, {{3, 1.0, 18000.0, 0.0}, {4, 1.0, 6000.0, 20.0}}},
        {1, {{3, kNaN}, {4, kInf}, {5, -kInf}}, {}},
        {333, {{3, -5.0f}, {5, -20.5f}}, {{1, static_cast<double>(0.1f), 200.0, -20.0}}},
        {0, {{10, 2e9f}, {11, 3.0f}}, {{3, 1.0, 18000.0, 3.0}}},
        {1000, {{7, 8000.0f}, {6, 12.0f}}, {{2, 10.0, 8000.0, 12.0}}},
        {250, {{14, 25.0f}, {13, 0.0f}}, {{4, 1.0, 1800.0, 20.0}}},
        {2000, {{12, kNaN}, {13, kNaN}}, {}},
    };

    DepoppedNym2ndSection reference[10];
    for (int ch = 0; ch < 2; ++ch) {
        for (int b = 0; b < 5; ++b) {
            reference[5 * ch + b] = DepoppedNym2ndSection(kBandTypes[b], rate, 1.0,
                                                          kControls[3 * b + 1].default_value, 0.0);
        }
    }

    Host host(plugin(), rate);
    ASSERT_TRUE(host.ok());
    uint32_t seed = 100;
    for (size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        const Step& step = steps[s];
        for (const PortWrite& w : step.writes) host.set(w.control, w.value);
        for (const ExpectedPush& p : step.pushes) {
            for (DepoppedNym2ndSection* band : {&reference[p.band], &reference[p.band + 5]}) {
                if (!band->replace_newest(p.q, p.freq, p.gain_db)) {
                    band->push(p.q, p.freq, p.gain_db);
                }
            }
        }
        const Stereo in = stereo_noise(step.frames, seed++);
        Stereo want{std::vector<float>(step.frames), std::vector<float>(step.frames)};
        for (size_t i = 0; i < step.frames; ++i) {
            double l = in.l[i], r = in.r[i];
            for (int b = 0; b < 5; ++b) l = reference[b].process(l);
            for (int b = 0; b < 5; ++b) r = reference[5 + b].process(r);
            want.l[i] = static_cast<float>(l);
            want.r[i] = static_cast<float>(r);
        }
        const Stereo got = host.process(in);
        EXPECT_EQ(first_difference(got.l, want.l), -1);
        EXPECT_EQ(first_difference(got.r, want.r), -1);
    }
}

// Settings that make each control port matter: a band's Q and frequency are heard only
// when its level is not 0 dB.
void set_band_audible(Host& host, uint32_t control) {
    if (control % 3 != 2) host.set(control - control % 3 + 2, 9.0f);
}

Stereo render(uint32_t control, const std::vector<float>& values_per_run, const Stereo& in,
              uint32_t run_length) {
    Host host(plugin(), 44100.0);
    set_band_audible(host, control);
    Stereo out{std::vector<float>(in.l.size()), std::vector<float>(in.l.size())};
    size_t pos = 0;
    for (float v : values_per_run) {
        host.set(control, v);
        const uint32_t n = run_length;
        host.run(in.l.data() + pos, in.r.data() + pos, out.l.data() + pos, out.r.data() + pos, n);
        pos += n;
    }
    return out;
}

TEST(Lv2Controls, ValuesBeyondARangeActAsItsLimit) {
    const uint32_t runs = 4, run_length = 700;
    const Stereo in = stereo_noise(runs * run_length, 5);
    for (uint32_t c = 0; c < kControlPorts; ++c) {
        const ExpectedControl& port = kControls[c];
        SCOPED_TRACE(port.symbol);
        const float high = static_cast<float>(port.maximum * 3.0 + 100.0);
        const float low = static_cast<float>(port.minimum > 0 ? 0.0 : port.minimum * 3.0);
        const Stereo at_default = render(
            c, std::vector<float>(runs, static_cast<float>(port.default_value)), in, run_length);
        const Stereo at_max =
            render(c, std::vector<float>(runs, static_cast<float>(port.maximum)), in, run_length);
        const Stereo at_min =
            render(c, std::vector<float>(runs, static_cast<float>(port.minimum)), in, run_length);
        ASSERT_NE(first_difference(at_max.l, at_default.l), -1);
        ASSERT_NE(first_difference(at_min.l, at_default.l), -1);

        for (float beyond : {high, high * 1000.0f, 3.0e38f}) {
            const Stereo got = render(c, std::vector<float>(runs, beyond), in, run_length);
            EXPECT_EQ(first_difference(got.l, at_max.l), -1) << beyond;
            EXPECT_EQ(first_difference(got.r, at_max.r), -1) << beyond;
        }
        for (float beyond : {low, low - 1.0f, -3.0e38f}) {
            const Stereo got = render(c, std::vector<float>(runs, beyond), in, run_length);
            EXPECT_EQ(first_difference(got.l, at_min.l), -1) << beyond;
            EXPECT_EQ(first_difference(got.r, at_min.r), -1) << beyond;
        }
    }
}

TEST(Lv2Controls, ValuesThatAreNotFiniteKeepTheLastGoodOne) {
    const uint32_t run_length = 500;
    const Stereo in = stereo_noise(5 * run_length, 6);
    for (uint32_t c = 0; c < kControlPorts; ++c) {
        const ExpectedControl& port = kControls[c];
        SCOPED_TRACE(port.symbol);
        const float good = static_cast<float>(0.25 * port.minimum + 0.75 * port.maximum);
        const std::vector<float> steady(5, good);
        const std::vector<float> spoilt = {good, kNaN, kInf, -kInf, -kNaN};
        const Stereo want = render(c, steady, in, run_length);
        const Stereo got = render(c, spoilt, in, run_length);
        const Stereo untouched = render(
            c, std::vector<float>(5, static_cast<float>(port.default_value)), in, run_length);
        ASSERT_NE(first_difference(want.l, untouched.l), -1);
        EXPECT_EQ(first_difference(got.l, want.l), -1);
        EXPECT_EQ(first_difference(got.r, want.r), -1);
    }
}

// Settings away from the defaults, so that the first run starts a transition on every band.
void set_all_bands(Host& host) {
    const float settings[kControlPorts] = {0.7f,    80.0f, 6.0f,    2.0f,    300.0f,
                                           -4.0f,   1.5f,  1200.0f, 8.0f,    3.0f,
                                           4000.0f, -7.0f, 0.5f,    9000.0f, 5.0f};
    for (uint32_t c = 0; c < kControlPorts; ++c) host.set(c, settings[c]);
}

TEST(Lv2Audio, RunLengthsAndSharedBuffersChangeNothing) {
    const size_t frames = 6000;
    const Stereo in = stereo_noise(frames, 21);
    const std::vector<uint32_t> runs = {1, 0, 7, 64, 1000, 3, 0, 128, 2048, 5, 1};

    Host whole(plugin(), 48000.0);
    set_all_bands(whole);
    const Stereo want = whole.process(in);

    {
        SCOPED_TRACE("runs of many lengths");
        Host host(plugin(), 48000.0);
        set_all_bands(host);
        const Stereo got = host.process(in, runs);
        EXPECT_EQ(first_difference(got.l, want.l), -1);
        EXPECT_EQ(first_difference(got.r, want.r), -1);
    }
    for (bool crossed : {false, true}) {
        SCOPED_TRACE(crossed ? "each output on the other channel's input" : "in place");
        Host host(plugin(), 48000.0);
        set_all_bands(host);
        Stereo buffers = in;
        float* a = buffers.l.data();
        float* b = buffers.r.data();
        size_t pos = 0;
        for (size_t k = 0; pos < frames; ++k) {
            const size_t n = std::min<size_t>(k < runs.size() ? runs[k] : 512, frames - pos);
            if (crossed) {
                host.run(a + pos, b + pos, b + pos, a + pos, static_cast<uint32_t>(n));
            } else {
                host.run(a + pos, b + pos, a + pos, b + pos, static_cast<uint32_t>(n));
            }
            pos += n;
        }
        const std::vector<float>& got_l = crossed ? buffers.r : buffers.l;
        const std::vector<float>& got_r = crossed ? buffers.l : buffers.r;
        EXPECT_EQ(first_difference(got_l, want.l), -1);
        EXPECT_EQ(first_difference(got_r, want.r), -1);
    }
}

// A frequency automated at every run of 64 frames for a second: the band takes the newest
// setting in place of one still waiting, so two transitions after the last value arrived it
// is heard at that value with nothing left waiting. Working off every run's setting in turn,
// one 121-sample transition each, it would still be some 150 ms behind.
TEST(Lv2Automation, BandReachesTheNewestValueWithinTwoTransitions) {
    constexpr uint32_t kRun = 64;
    constexpr uint32_t kTransition = 121;
    const uint32_t runs = 44100 / kRun;
    nym_lv2::Nym3BandEQ_LV2 plugin(44100.0);
    float controls[kControlPorts];
    for (uint32_t c = 0; c < kControlPorts; ++c) {
        controls[c] = static_cast<float>(kControls[c].default_value);
        plugin.connect_port(kFirstControlPort + c, &controls[c]);
    }
    std::vector<float> silence(kRun, 0.0f), out_l(kRun), out_r(kRun);
    plugin.connect_port(0, silence.data());
    plugin.connect_port(1, silence.data());
    plugin.connect_port(2, out_l.data());
    plugin.connect_port(3, out_r.data());
    controls[8] = 6.0f;
    for (uint32_t i = 0; i < runs; ++i) {
        controls[7] = static_cast<float>(125.0 + 7875.0 * i / (runs - 1));
        plugin.run(kRun);
    }
    for (uint32_t t = 0; t < 2 * kTransition; t += kRun) plugin.run(kRun);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        const DepoppedNym2ndSection& band = plugin.band(ch, 2);
        EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
        EXPECT_EQ(band.sections[band.active].freq, static_cast<double>(controls[7]));
        EXPECT_EQ(band.pending(), 0);
    }
}

TEST(Lv2Activate, StartsOverLikeANewInstance) {
    const Stereo before = stereo_noise(3000, 31);
    const Stereo after = stereo_noise(3000, 32);

    Host fresh(plugin(), 96000.0);
    set_all_bands(fresh);
    const Stereo want = fresh.process(after);

    Host reused(plugin(), 96000.0);
    set_all_bands(reused);
    reused.process(before);
    reused.reactivate();
    const Stereo got = reused.process(after);
    EXPECT_EQ(first_difference(got.l, want.l), -1);
    EXPECT_EQ(first_difference(got.r, want.r), -1);

    Host carried_on(plugin(), 96000.0);
    set_all_bands(carried_on);
    carried_on.process(before);
    EXPECT_NE(first_difference(carried_on.process(after).l, want.l), -1);
}

}  // namespace
