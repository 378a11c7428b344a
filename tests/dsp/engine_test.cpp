// The engine that the newer formats drive: against ten bands run by hand, sample by sample,
// with the same settings requested on the same samples.
#include "dsp/engine.h"

#include "dsp/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using nym_dsp::BandSetting;
using nym_dsp::Engine;
using nym_dsp::kBandsPerChannel;
using nym_dsp::kChannels;
using nym_dsp::kLatencyFrames;
using nym_dsp::Pending;

// The plain model: five bands per channel in series, each through its own process(), every
// setting pushed into both channels' queues.
struct HandDrivenBands {
    // The array needs default-constructed bands first; the constructor then assigns each one its
    // real type and rate.
    DepoppedNym2ndSection bands[kChannels][kBandsPerChannel];

    explicit HandDrivenBands(double rate) {
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            for (int32_t b = 0; b < kBandsPerChannel; ++b) {
                // Each band starts at q 1.0, its default frequency and 0 dB. This has to equal the
                // state of a new Engine, because the outputs are compared from frame 0, before the
                // first change arrives.
                bands[ch][b] = DepoppedNym2ndSection(nym_params::kBands[b].type, rate, 1.0,
                                                     nym_params::kBands[b].default_freq, 0.0);
            }
        }
    }
    void push(int32_t b, const BandSetting& s) {
        // Engine::set_band takes no channel, so a setting goes to both channels here as well.
        for (auto& channel : bands) channel[b].push(s.q, s.freq, s.gain_db);
    }
    double step(int32_t ch, double u) {
        // The output of one band is the input of the next. The order counts even for linear
        // filters, since another order would round differently and the comparison is bit for bit.
        for (auto& band : bands[ch]) u = band.process(u);
        return u;
    }
};

// One setting request; frame counts from the start of the signal, and the setting is requested
// before that frame is processed.
struct Change {
    int32_t frame;
    int32_t band;
    BandSetting setting;
};

BandSetting random_setting(std::mt19937& rng, int32_t band) {
    const nym_params::BandInfo& info = nym_params::kBands[band];
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The braces fix the order of the three draws (q, frequency, level) from left to right, so a
    // seed gives the same settings with any compiler; as plain function arguments they could be
    // drawn in any order. The ranges are q 0.1 to 10, the band's own frequencies and -20 to +20
    // dB.
    return {0.1 + 9.9 * unit(rng), info.freq_low + info.freq_span * unit(rng),
            -20.0 + 40.0 * unit(rng)};
}

std::vector<Change> random_changes(std::mt19937& rng, int32_t frames, int32_t count) {
    std::vector<Change> changes;
    std::uniform_int_distribution<int32_t> frame(0, frames - 1);
    std::uniform_int_distribution<int32_t> band(0, kBandsPerChannel - 1);
    for (int32_t i = 0; i < count; ++i) {
        // The band is drawn before its setting because the frequency range depends on it.
        const int32_t b = band(rng);
        changes.push_back({frame(rng), b, random_setting(rng, b)});
    }
    // run_engine and the hand-driven loop both walk the list once, so it must ascend by frame. The
    // stable sort keeps the drawn order of changes that share a frame, which both sides then apply
    // in that same order.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& x, const Change& y) { return x.frame < y.frame; });
    return changes;
}

template <typename Sample>
std::vector<Sample> noise(std::mt19937& rng, int32_t frames) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<Sample> v(frames);
    for (auto& x : v) x = static_cast<Sample>(d(rng));
    return v;
}

// Runs the engine in blocks that end at every change and at random points in between.
template <typename Sample>
void run_engine(Engine& engine, const std::vector<Change>& changes,
                const std::vector<Sample> (&in)[kChannels], std::vector<Sample> (&out)[kChannels],
                std::mt19937& rng) {
    const int32_t frames = static_cast<int32_t>(in[0].size());
    std::uniform_int_distribution<int32_t> block(1, 700);
    size_t next = 0;
    for (int32_t done = 0; done < frames;) {
        // A loop and not a single test, since several changes may fall on one frame; all of them
        // go in before that frame is processed.
        while (next < changes.size() && changes[next].frame == done) {
            engine.set_band(changes[next].band, changes[next].setting);
            ++next;
        }
        int32_t n = std::min(block(rng), frames - done);
        // The block may not run past the next change. With done at 500, a drawn length of 700 and
        // a change at 620, n becomes 120. Changes at done itself are already taken, so the
        // difference is at least 1 and the loop always advances.
        if (next < changes.size()) n = std::min(n, changes[next].frame - done);
        const Sample* ip[kChannels] = {in[0].data() + done, in[1].data() + done};
        Sample* op[kChannels] = {out[0].data() + done, out[1].data() + done};
        engine.process(ip, op, n);
        done += n;
    }
}

template <typename Sample>
void expect_engine_matches_hand_driven_bands(double rate, uint32_t seed) {
    // One generator supplies the changes, both channels' noise and then the block lengths, so
    // adding or moving a draw alters all the data that follows it.
    std::mt19937 rng(seed);
    const int32_t frames = 12000;
    const std::vector<Change> changes = random_changes(rng, frames, 40);
    // The channels get different noise, so an engine that mixed up left and right would fail.
    const std::vector<Sample> in[kChannels] = {noise<Sample>(rng, frames),
                                               noise<Sample>(rng, frames)};
    std::vector<Sample> out[kChannels] = {std::vector<Sample>(frames),
                                          std::vector<Sample>(frames)};

    Engine engine(rate);
    run_engine(engine, changes, in, out, rng);

    // The model queues every setting, so where changes to one band overlap, the match needs an
    // engine built without a Pending argument to queue them too.
    HandDrivenBands hand(rate);
    size_t next = 0;
    for (int32_t t = 0; t < frames; ++t) {
        // Changes go in before the sample of their frame, as in run_engine; one frame's difference
        // would alter the output bits.
        while (next < changes.size() && changes[next].frame == t) {
            hand.push(changes[next].band, changes[next].setting);
            ++next;
        }
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            // The input is widened to double, all bands run in double, and the result is narrowed
            // once at the end. Narrowing between bands would give other bits for float.
            const Sample expected =
                static_cast<Sample>(hand.step(ch, static_cast<double>(in[ch][t])));
            using Bits = std::conditional_t<sizeof(Sample) == 4, uint32_t, uint64_t>;
            // Comparing bits also tells -0.0 from 0.0. The assertion leaves only this helper at
            // the first difference, so the calling test still goes on to its next rate.
            ASSERT_EQ(std::bit_cast<Bits>(out[ch][t]), std::bit_cast<Bits>(expected))
                << "rate " << rate << " channel " << ch << " frame " << t;
        }
    }
}

TEST(Engine, MatchesHandDrivenBandsWithChangesAtTheirFramesFloat) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        expect_engine_matches_hand_driven_bands<float>(rate, 7);
    }
}

TEST(Engine, MatchesHandDrivenBandsWithChangesAtTheirFramesDouble) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        expect_engine_matches_hand_driven_bands<double>(rate, 11);
    }
}

// Outputs on top of the inputs, also crossed over (left out on right in), give the same
// bits as separate buffers: the engine reads a stretch before it writes any of it.
TEST(Engine, InPlaceAndCrossedBuffersGiveTheSameOutput) {
    std::mt19937 rng(3);
    const int32_t frames = 3000;
    const std::vector<double> in[kChannels] = {noise<double>(rng, frames),
                                               noise<double>(rng, frames)};
    // Processing changes an engine's state, so each of the three runs gets a new one with the same
    // two settings. They are set before the first frame, so the transitions fall inside the
    // compared output too.
    auto configured = [] {
        Engine e(48000.0);
        e.set_band(2, {2.0, 1500.0, 9.0});
        e.set_band(4, {0.7, 9000.0, -6.0});
        return e;
    };
    std::vector<double> separate[kChannels] = {std::vector<double>(frames),
                                               std::vector<double>(frames)};
    {
        Engine e = configured();
        const double* ip[kChannels] = {in[0].data(), in[1].data()};
        double* op[kChannels] = {separate[0].data(), separate[1].data()};
        e.process(ip, op, frames);
    }
    {
        std::vector<double> buf[kChannels] = {in[0], in[1]};
        Engine e = configured();
        const double* ip[kChannels] = {buf[0].data(), buf[1].data()};
        // Left output lies on the right input and the reverse. Writing all of the left channel
        // before reading the right would destroy the right input.
        double* op[kChannels] = {buf[1].data(), buf[0].data()};
        e.process(ip, op, frames);
        // buf[1] now holds the left output, hence the crossed indices.
        EXPECT_EQ(buf[1], separate[0]);
        EXPECT_EQ(buf[0], separate[1]);
    }
    {
        std::vector<double> buf[kChannels] = {in[0], in[1]};
        Engine e = configured();
        const double* ip[kChannels] = {buf[0].data(), buf[1].data()};
        double* op[kChannels] = {buf[0].data(), buf[1].data()};
        e.process(ip, op, frames);
        EXPECT_EQ(buf[0], separate[0]);
        EXPECT_EQ(buf[1], separate[1]);
    }
}

// A frequency automated once per 64-frame block for a second: with the queue the band
// works off every value in turn and falls far behind; with the newest replacing the waiting
// one it reaches the final value within two transitions of its arrival.
TEST(Engine, NewestPendingSettingKeepsUpWithDenseAutomation) {
    constexpr int32_t kBlock = 64;
    // Settings arrive every 64 frames but a transition takes 121, so a queue grows: 689 values
    // arrive in 44096 frames, in which at most about 364 transitions fit.
    constexpr int32_t kTransition = 121;
    const int32_t blocks = 44100 / kBlock;
    for (const Pending pending : {Pending::Queue, Pending::Newest}) {
        Engine engine(44100.0, pending);
        std::vector<float> silence(kBlock, 0.0f), out0(kBlock), out1(kBlock);
        const float* ip[kChannels] = {silence.data(), silence.data()};
        float* op[kChannels] = {out0.data(), out1.data()};
        BandSetting last{};
        for (int32_t i = 0; i < blocks; ++i) {
            // Sweeps from 125 Hz at i = 0 to exactly 8000 Hz at the last block. The product is
            // formed in double first, so the division is not an integer one.
            last = {1.0, 125.0 + 7875.0 * i / (blocks - 1), 6.0};
            engine.set_band(2, last);
            engine.process(ip, op, kBlock);
        }
        // Two transitions after the last value arrived.
        for (int32_t t = 0; t < 2 * kTransition; t += kBlock) engine.process(ip, op, kBlock);
        const DepoppedNym2ndSection& band = engine.band(0, 2);
        const bool caught_up = band.mode == DepoppedNym2ndSection::Steady &&
                               band.sections[band.active].freq == last.freq &&
                               band.pending() == 0;
        // Checked in both directions: the queue must still be behind, or the input would not be
        // dense enough to show a difference.
        EXPECT_EQ(caught_up, pending == Pending::Newest)
            << (pending == Pending::Newest ? "newest" : "queue") << ": heard "
            << band.sections[band.active].freq << " Hz, last set " << last.freq << " Hz, "
            << band.pending() << " waiting";
    }
}

// Bypassed, the output is the input delayed by the latency, exactly; back from bypass it
// is the equaliser's own output, exactly, once the fade is over; in between the output moves
// from one to the other without a jump larger than either signal's own steps.
TEST(Engine, BypassFadesToTheDelayedInputAndBack) {
    constexpr int32_t kFrames = 4000;
    constexpr int32_t kOn = 1000;   // bypass from here
    constexpr int32_t kOff = 2500;  // equalised again from here
    std::vector<double> in(kFrames);
    // 0.05 radians per frame is about 351 Hz at 44100, close to the 300 Hz band raised by 12 dB,
    // so the equalised and the delayed signals differ clearly.
    for (int32_t t = 0; t < kFrames; ++t) in[t] = std::sin(0.05 * t);

    auto run = [&](bool toggle) {
        Engine e(44100.0);
        e.set_band(1, {1.0, 300.0, 12.0});
        std::vector<double> out[kChannels] = {std::vector<double>(kFrames),
                                              std::vector<double>(kFrames)};
        // kOn and kOff must be multiples of the 50-frame block, as the toggles compare t for
        // equality; with 1020, say, bypass would never be switched.
        for (int32_t t = 0; t < kFrames; t += 50) {
            if (toggle && t == kOn) e.set_bypass(true);
            if (toggle && t == kOff) e.set_bypass(false);
            const double* ip[kChannels] = {in.data() + t, in.data() + t};
            double* op[kChannels] = {out[0].data() + t, out[1].data() + t};
            e.process(ip, op, 50);
        }
        return out[0];
    };
    const std::vector<double> equalised = run(false);
    const std::vector<double> toggled = run(true);

    for (int32_t t = 0; t < kFrames; ++t) {
        SCOPED_TRACE(t);
        // Exact equality after the return means the bands must have kept running on the input
        // during bypass; stopped or cleared bands would come back with another state than the run
        // that was never bypassed.
        if (t < kOn || t >= kOff + nym_dsp::kBypassFadeFrames) {
            ASSERT_EQ(toggled[t], equalised[t]);
        } else if (t >= kOn + nym_dsp::kBypassFadeFrames && t < kOff) {
            ASSERT_EQ(toggled[t], in[t - kLatencyFrames]);
        } else {
            const double dry = in[t - kLatencyFrames];
            // A mix with weights between 0 and 1 lies between its two sources; the 1e-12 leaves
            // room for rounding.
            ASSERT_GE(toggled[t], std::min(dry, equalised[t]) - 1e-12);
            ASSERT_LE(toggled[t], std::max(dry, equalised[t]) + 1e-12);
        }
    }
}

// The bypass's dry signal is the input too: a sample that is not finite is silence there
// as in the bands, bypassed, fading either way and equalised, and in both precisions.
template <typename Sample>
void expect_bad_samples_silent_through_the_bypass() {
    constexpr int32_t kFrames = 3000;
    std::vector<Sample> clean(kFrames);
    for (int32_t t = 0; t < kFrames; ++t) clean[t] = static_cast<Sample>(std::sin(0.05 * t));
    std::vector<Sample> bad = clean;
    for (int32_t t : {310, 990, 1020, 1500, 2270, 2300})  // fading in, bypassed, fading out, on
        bad[t] = t % 2 == 0 ? std::numeric_limits<Sample>::quiet_NaN()
                            : -std::numeric_limits<Sample>::infinity();
    std::vector<Sample> zeroed = bad;
    for (Sample& v : zeroed)
        if (!std::isfinite(v)) v = 0;

    auto run = [&](const std::vector<Sample>& in) {
        Engine e(44100.0);
        e.set_band(2, {2.0, 1000.0, 9.0});
        std::vector<Sample> out(2 * kFrames);
        for (int32_t t = 0; t < kFrames; t += 100) {
            if (t == 300) e.set_bypass(true);
            if (t == 2200) e.set_bypass(false);
            const Sample* ip[kChannels] = {in.data() + t, in.data() + t};
            Sample* op[kChannels] = {out.data() + t, out.data() + kFrames + t};
            e.process(ip, op, 100);
        }
        return out;
    };
    const std::vector<Sample> got = run(bad);
    const std::vector<Sample> expected = run(zeroed);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(std::isfinite(got[i])) << "sample " << i;
        ASSERT_EQ(got[i], expected[i]) << "sample " << i;
    }
}

TEST(Engine, ASampleThatIsNotFiniteIsSilenceInTheBypassToo) {
    expect_bad_samples_silent_through_the_bypass<double>();
    expect_bad_samples_silent_through_the_bypass<float>();
}

// How a host may lay out its buffers: each output on a buffer of its own, or on top of an
// input. Buffers 0 and 1 hold the left and right input (buffer 0 both, where one input feeds
// both channels); 2 and 3 are spare.
struct BufferLayout {
    const char* name;
    int32_t in[kChannels];
    int32_t out[kChannels];
};

constexpr BufferLayout kBufferLayouts[] = {
    {"separate", {0, 1}, {2, 3}},
    {"in place", {0, 1}, {0, 1}},
    {"crossed", {0, 1}, {1, 0}},
    {"left in place", {0, 1}, {0, 3}},
    {"right output on the left input", {0, 1}, {2, 0}},
    {"left output on the right input", {0, 1}, {1, 3}},
    {"one input for both, left in place", {0, 0}, {0, 3}},
    {"one input for both, both apart", {0, 0}, {2, 3}},
};

// Runs the engine block by block, the host writing each block's input into the layout's
// buffers first; the bypass goes on and off at the given frames (on block boundaries).
template <typename Sample>
std::vector<Sample> run_in_layout(const BufferLayout& layout, const std::vector<Sample> (&in)[2],
                                  const std::vector<int32_t>& blocks, int32_t bypass_on,
                                  int32_t bypass_off) {
    const int32_t frames = static_cast<int32_t>(in[0].size());
    Engine e(48000.0);
    e.set_band(0, {0.8, 120.0, 7.0});
    e.set_band(2, {2.0, 1500.0, -9.0});
    e.set_band(4, {0.7, 9000.0, 5.0});
    std::vector<Sample> buffers[4];
    for (auto& b : buffers) b.assign(1024, Sample(0));
    std::vector<Sample> got(2 * static_cast<size_t>(frames));
    size_t next_block = 0;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(blocks[next_block++ % blocks.size()], frames - done);
        if (done == bypass_on) e.set_bypass(true);
        if (done == bypass_off) e.set_bypass(false);
        for (int32_t ch = kChannels - 1; ch >= 0; --ch)
            std::copy_n(in[ch].begin() + done, n, buffers[layout.in[ch]].begin());
        const Sample* ip[kChannels] = {buffers[layout.in[0]].data(), buffers[layout.in[1]].data()};
        Sample* op[kChannels] = {buffers[layout.out[0]].data(), buffers[layout.out[1]].data()};
        e.process(ip, op, n);
        for (int32_t ch = 0; ch < kChannels; ++ch)
            std::copy_n(op[ch], n, got.begin() + ch * frames + done);
        done += n;
    }
    return got;
}

// Whatever the layout, the outputs are those of separate buffers, bit for bit, and while
// bypassed they are the input 45 frames late, a sample that is not finite as 0: the
// bypass's delayed input reaches back into the blocks before it was switched on, when the
// outputs in place had overwritten the inputs, and a bad sample there must not come out.
template <typename Sample> void expect_every_layout_gives_the_same_bits() {
    constexpr int32_t kFrames = 6000;
    const std::vector<int32_t> blocks = {32, 7, 100, 600, 45, 13, 256, 3, 64, 1024};
    // The bypass goes on after the first seven blocks (the last two shorter than the
    // delay), and off on the first block boundary 1500 frames later.
    int32_t on = 0;
    for (size_t k = 0; k < 7; ++k) on += blocks[k];
    int32_t off = on;
    for (size_t k = 7; off < on + 1500; ++k) off += blocks[k % blocks.size()];
    std::mt19937 rng(17);
    for (const bool one_input : {false, true}) {
        std::vector<Sample> in[2] = {noise<Sample>(rng, kFrames), noise<Sample>(rng, kFrames)};
        // Bad samples equalised, in the last frames before the bypass (which it replays),
        // bypassed, fading back, and in the first frames after the fade.
        for (int32_t t : {500, on - 40, on - 3, on + 500, off + 20, off + 130}) {
            in[0][t] = std::numeric_limits<Sample>::quiet_NaN();
            in[1][t + 1] = -std::numeric_limits<Sample>::infinity();
        }
        if (one_input) in[1] = in[0];

        const std::vector<Sample> separate =
            run_in_layout(kBufferLayouts[one_input ? 7 : 0], in, blocks, on, off);
        for (const BufferLayout& layout : kBufferLayouts) {
            if ((layout.in[0] == layout.in[1]) != one_input) continue;
            SCOPED_TRACE(layout.name);
            const std::vector<Sample> got = run_in_layout(layout, in, blocks, on, off);
            for (int32_t ch = 0; ch < kChannels; ++ch) {
                for (int32_t t = 0; t < kFrames; ++t) {
                    const Sample v = got[ch * kFrames + t];
                    ASSERT_TRUE(std::isfinite(v)) << "channel " << ch << " frame " << t;
                    using Bits = std::conditional_t<sizeof(Sample) == 4, uint32_t, uint64_t>;
                    ASSERT_EQ(std::bit_cast<Bits>(v),
                              std::bit_cast<Bits>(separate[ch * kFrames + t]))
                        << "channel " << ch << " frame " << t;
                    if (t >= on + nym_dsp::kBypassFadeFrames && t < off) {
                        const Sample x = in[ch][t - kLatencyFrames];
                        ASSERT_EQ(v, std::isfinite(x) ? x : Sample(0))
                            << "bypassed, channel " << ch << " frame " << t;
                    }
                }
            }
        }
    }
}

TEST(Engine, EveryBufferLayoutGivesTheSameBitsThroughTheBypass) {
    expect_every_layout_gives_the_same_bits<float>();
    expect_every_layout_gives_the_same_bits<double>();
}

// A host may change precision from one block to the next (a CLAP host can): bypassed, the
// output is the input 45 frames earlier in whichever precision either block came, bit for
// bit, so a double input is never rounded to a float on its way through, through runs of
// float blocks long and short, blocks longer and shorter than the delay, and many times
// round the buffer the inputs are kept in.
TEST(Engine, TheBypassReplaysInputsAcrossChangesOfPrecision) {
    struct Block {
        int32_t frames;
        bool doubles;
    };
    const Block schedule[] = {{32, false}, {32, false}, {7, true},  {50, true},   {13, false},
                              {20, false}, {11, false}, {3, true},  {100, false}, {45, true},
                              {44, false}, {1, false},  {64, true}, {30, false},  {16, false},
                              {700, true}, {5, false},  {40, true}, {46, false},  {2, true}};
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Engine e(48000.0);
    e.set_band(2, {2.0, 1500.0, 9.0});
    e.set_bypass(true);
    e.reset(48000.0);          // fully bypassed from the first frame, without a fade
    std::vector<double> came;  // each input as the engine got it
    for (int32_t round = 0; round < 6; ++round) {
        for (const Block& b : schedule) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", frame " << came.size());
            const size_t first = came.size();
            std::vector<double> in_d[2], out_d[2];
            std::vector<float> in_f[2], out_f[2];
            for (int32_t ch = 0; ch < kChannels; ++ch) {
                for (int32_t t = 0; t < b.frames; ++t) {
                    const double x = d(rng);
                    in_d[ch].push_back(x);
                    in_f[ch].push_back(static_cast<float>(x));
                }
                out_d[ch].assign(b.frames, 7.0);
                out_f[ch].assign(b.frames, 7.0f);
            }
            for (int32_t t = 0; t < b.frames; ++t)
                came.push_back(b.doubles ? in_d[0][t] : static_cast<double>(in_f[0][t]));
            if (b.doubles) {
                const double* ip[kChannels] = {in_d[0].data(), in_d[1].data()};
                double* op[kChannels] = {out_d[0].data(), out_d[1].data()};
                e.process(ip, op, b.frames);
            } else {
                const float* ip[kChannels] = {in_f[0].data(), in_f[1].data()};
                float* op[kChannels] = {out_f[0].data(), out_f[1].data()};
                e.process(ip, op, b.frames);
            }
            for (int32_t t = 0; t < b.frames; ++t) {
                const size_t now = first + static_cast<size_t>(t);
                const double delayed = now < kLatencyFrames ? 0.0 : came[now - kLatencyFrames];
                if (b.doubles)
                    ASSERT_EQ(std::bit_cast<uint64_t>(out_d[0][t]),
                              std::bit_cast<uint64_t>(delayed))
                        << "frame " << now;
                else
                    ASSERT_EQ(std::bit_cast<uint32_t>(out_f[0][t]),
                              std::bit_cast<uint32_t>(static_cast<float>(delayed)))
                        << "frame " << now;
            }
        }
    }
}

TEST(Engine, ResetReturnsToANewInstance) {
    Engine used(48000.0);
    used.set_band(0, {3.0, 60.0, -9.0});
    std::vector<float> ones(500, 1.0f), a(500), b(500);
    const float* ip[kChannels] = {ones.data(), ones.data()};
    float* op[kChannels] = {a.data(), b.data()};
    // Gives the engine signal history and a changed band, so that the reset has something to
    // clear.
    used.process(ip, op, 500);
    used.reset(96000.0);

    Engine fresh(96000.0);
    std::vector<float> c(500), d(500);
    float* op2[kChannels] = {c.data(), d.data()};
    // Overwrites the output from before the reset, so only what follows it is compared.
    used.process(ip, op, 500);
    fresh.process(ip, op2, 500);
    EXPECT_EQ(a, c);
    EXPECT_EQ(used.band_setting(0), nym_dsp::default_setting(0));
    EXPECT_EQ(used.sample_rate(), 96000.0);
}

// Reset straight to settings: the same as a new engine that took those settings through
// its transitions while the input was silent, from then on bit for bit.
TEST(Engine, ResetToSettingsSkipsTheTransitions) {
    std::mt19937 rng(5);
    BandSetting settings[kBandsPerChannel];
    for (int32_t b = 0; b < kBandsPerChannel; ++b) settings[b] = random_setting(rng, b);

    Engine reset_engine(44100.0);
    // No frame is processed after this, so the reset meets a request that has not been worked off;
    // the loop below checks that nothing of it is left.
    reset_engine.set_band(3, {4.0, 3000.0, 10.0});
    reset_engine.reset(96000.0, settings);
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        EXPECT_EQ(reset_engine.band_setting(b), settings[b]);
        EXPECT_EQ(reset_engine.band(1, b).mode, DepoppedNym2ndSection::Steady);
        EXPECT_EQ(reset_engine.band(0, b).pending(), 0);
    }

    Engine settled(96000.0);
    for (int32_t b = 0; b < kBandsPerChannel; ++b) settled.set_band(b, settings[b]);
    // Silence leaves the filter histories at zero while the settings take effect, which is what
    // makes this engine comparable with one reset directly to them. The 1000 frames must outlast
    // the transitions.
    std::vector<double> silence(1000, 0.0), scratch0(1000), scratch1(1000);
    const double* sp[kChannels] = {silence.data(), silence.data()};
    double* op[kChannels] = {scratch0.data(), scratch1.data()};
    settled.process(sp, op, 1000);

    const std::vector<double> in[kChannels] = {noise<double>(rng, 3000), noise<double>(rng, 3000)};
    std::vector<double> a[kChannels] = {std::vector<double>(3000), std::vector<double>(3000)};
    std::vector<double> b[kChannels] = {std::vector<double>(3000), std::vector<double>(3000)};
    const double* ip[kChannels] = {in[0].data(), in[1].data()};
    double* ap[kChannels] = {a[0].data(), a[1].data()};
    double* bp[kChannels] = {b[0].data(), b[1].data()};
    reset_engine.process(ip, ap, 3000);
    settled.process(ip, bp, 3000);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

}  // namespace
