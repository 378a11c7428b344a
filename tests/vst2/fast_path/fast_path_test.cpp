// The pipelined audio path against the plain sample-by-sample loop, which stays in the
// plug-in as process_block_reference: every output sample and the whole band state must
// have the same bits, over long random signals with parameter changes between calls and
// inside what would otherwise be one call, for many block sizes and buffer layouts.
#include "dsp/band_pipeline.h"
#include "vst2/nym3bandeq_vst.h"
#include "record_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

intptr_t version_only(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

std::unique_ptr<Nym3BandEQ_VST> make_plugin() {
    return std::make_unique<Nym3BandEQ_VST>(&version_only);
}

using record_bits::band_mismatch;
using record_bits::same_bits;

void expect_same_bands(const Nym3BandEQ_VST& a, const Nym3BandEQ_VST& b) {
    for (int k = 0; k < Nym3BandEQ_VST::kNumBands; ++k) {
        const std::string m = band_mismatch(a.bands[k], b.bands[k]);
        EXPECT_TRUE(m.empty()) << "band " << k << ": " << m;
    }
}

// One host event: process `frames` frames, or set parameter `index` to `value` first.
struct Event {
    int32_t frames;
    int32_t index;
    float value;
};

// Noise at levels from -60 dBFS to 0 dBFS, changing every few hundred samples, and bursts
// of parameter changes: single parameters, whole bands and full program changes (fifteen
// at once, three queued transitions per band). The gaps between bursts range from shorter
// than one transition to long steady stretches. Calls are block_size frames long, and a
// burst that falls inside a block splits it into two calls at the burst's sample.
struct Session {
    std::vector<double> in0, in1;
    std::vector<Event> events;
};

Session make_session(size_t frames, int32_t block_size, uint32_t seed) {
    std::mt19937 rng(seed);
    Session s;
    s.in0.resize(frames);
    s.in1.resize(frames);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> level_db(-60.0, 0.0);
    double level = 1.0;
    for (size_t i = 0; i < frames; ++i) {
        if (i % 300 == 0) level = std::pow(10.0, level_db(rng) / 20.0);
        s.in0[i] = level * unit(rng);
        s.in1[i] = level * unit(rng);
    }

    std::vector<std::pair<size_t, std::vector<std::pair<int32_t, float>>>> bursts;
    std::uniform_int_distribution<int> gap_kind(0, 3);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    size_t at = 0;
    for (;;) {
        switch (gap_kind(rng)) {
        case 0: at += std::uniform_int_distribution<size_t>(0, 60)(rng); break;
        case 1: at += std::uniform_int_distribution<size_t>(60, 400)(rng); break;
        default: at += std::uniform_int_distribution<size_t>(400, 3000)(rng); break;
        }
        if (at >= frames) break;
        std::vector<std::pair<int32_t, float>> sets;
        switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0: sets.push_back({std::uniform_int_distribution<int32_t>(0, 14)(rng), value(rng)}); break;
        case 1: {
            const int32_t band = std::uniform_int_distribution<int32_t>(0, 4)(rng);
            for (int32_t kind = 0; kind < 3; ++kind) sets.push_back({3 * band + kind, value(rng)});
            break;
        }
        default:
            for (int32_t p = 0; p < 15; ++p) sets.push_back({p, value(rng)});
            break;
        }
        bursts.push_back({at, sets});
    }

    size_t pos = 0;
    size_t next_burst = 0;
    while (pos < frames) {
        const size_t block_end = std::min(frames, pos + static_cast<size_t>(block_size));
        while (next_burst < bursts.size() && bursts[next_burst].first < block_end) {
            const size_t burst_at = bursts[next_burst].first;
            if (burst_at > pos) {
                s.events.push_back({static_cast<int32_t>(burst_at - pos), -1, 0.0f});
                pos = burst_at;
            }
            for (const auto& [index, v] : bursts[next_burst].second) s.events.push_back({0, index, v});
            ++next_burst;
        }
        if (block_end > pos) s.events.push_back({static_cast<int32_t>(block_end - pos), -1, 0.0f});
        pos = block_end;
    }
    return s;
}

enum class Layout { Separate, InPlace, SameInputBothChannels, Crossed };

const char* name_of(Layout l) {
    switch (l) {
    case Layout::Separate: return "separate";
    case Layout::InPlace: return "in place";
    case Layout::SameInputBothChannels: return "one input buffer for both channels";
    default: return "each output on the other channel's input";
    }
}

// `kept` is the run's own copy of the lanes between calls, for the paths that keep one.
template <typename Sample>
using ProcessFn = void (*)(Nym3BandEQ_VST&, nym_fast::KeptLanes& kept, Sample**, Sample**, int32_t);

// Runs a session and returns both output channels, laid out as `layout` asks. For the
// layouts that share one input buffer, channel 1's input is channel 0's.
template <typename Sample>
std::vector<Sample> play(Nym3BandEQ_VST& fx, const Session& s, Layout layout, ProcessFn<Sample> process) {
    const size_t n = s.in0.size();
    std::vector<Sample> in0(n), in1(n), out0(n, Sample(7)), out1(n, Sample(7));
    for (size_t i = 0; i < n; ++i) {
        in0[i] = static_cast<Sample>(s.in0[i]);
        in1[i] = static_cast<Sample>(layout == Layout::SameInputBothChannels ? s.in0[i] : s.in1[i]);
    }
    if (layout == Layout::InPlace) {
        out0 = in0;
        out1 = in1;
    }
    if (layout == Layout::Crossed) {
        out0 = in1;
        out1 = in0;
    }
    auto kept = std::make_unique<nym_fast::KeptLanes>();
    size_t pos = 0;
    for (const Event& e : s.events) {
        if (e.index >= 0) {
            fx.setParameter(e.index, e.value);
            continue;
        }
        Sample* inputs[2];
        Sample* outputs[2];
        switch (layout) {
        case Layout::Separate:
            inputs[0] = in0.data() + pos;
            inputs[1] = in1.data() + pos;
            outputs[0] = out0.data() + pos;
            outputs[1] = out1.data() + pos;
            break;
        case Layout::InPlace:
            inputs[0] = outputs[0] = out0.data() + pos;
            inputs[1] = outputs[1] = out1.data() + pos;
            break;
        case Layout::SameInputBothChannels:
            inputs[0] = inputs[1] = in0.data() + pos;
            outputs[0] = out0.data() + pos;
            outputs[1] = out1.data() + pos;
            break;
        case Layout::Crossed:
            inputs[0] = outputs[1] = out1.data() + pos;
            inputs[1] = outputs[0] = out0.data() + pos;
            break;
        }
        process(fx, *kept, inputs, outputs, e.frames);
        pos += static_cast<size_t>(e.frames);
    }
    std::vector<Sample> both(out0);
    both.insert(both.end(), out1.begin(), out1.end());
    return both;
}

template <typename Sample>
void reference(Nym3BandEQ_VST& fx, nym_fast::KeptLanes&, Sample** in, Sample** out, int32_t n) {
    fx.process_block_reference(in, out, n);
}
template <typename Sample, nym_fast::Kernel kernel>
void named_kernel(Nym3BandEQ_VST& fx, nym_fast::KeptLanes& kept, Sample** in, Sample** out,
                  int32_t n) {
    nym_fast::process(fx.bands, in, out, n, kernel, &kept);
}
template <typename Sample>
void nothing_kept(Nym3BandEQ_VST& fx, nym_fast::KeptLanes&, Sample** in, Sample** out, int32_t n) {
    nym_fast::process(fx.bands, in, out, n);
}
template <typename Sample>
void host_entry(Nym3BandEQ_VST& fx, nym_fast::KeptLanes&, Sample** in, Sample** out, int32_t n) {
    if constexpr (std::is_same_v<Sample, float>) {
        fx.processReplacing(in, out, n);
    } else {
        fx.processDoubleReplacing(in, out, n);
    }
}

enum class Path { Portable, Avx, Avx512, HostEntry, NothingKept };

const char* name_of(Path p) {
    switch (p) {
    case Path::Portable: return "portable kernel";
    case Path::Avx: return "avx kernel";
    case Path::Avx512: return "avx512 kernel";
    case Path::NothingKept: return "best kernel, no lanes kept between calls";
    default: return "host entry";
    }
}

template <typename Sample>
ProcessFn<Sample> function_for(Path p) {
    switch (p) {
    case Path::Portable: return &named_kernel<Sample, nym_fast::Kernel::Portable>;
    case Path::Avx: return &named_kernel<Sample, nym_fast::Kernel::Avx>;
    case Path::Avx512: return &named_kernel<Sample, nym_fast::Kernel::Avx512>;
    case Path::NothingKept: return &nothing_kept<Sample>;
    default: return &host_entry<Sample>;
    }
}

std::vector<Path> paths_on_this_cpu() {
    std::vector<Path> paths{Path::Portable, Path::HostEntry, Path::NothingKept};
    if (nym_fast::kernel_available(nym_fast::Kernel::Avx)) paths.push_back(Path::Avx);
    if (nym_fast::kernel_available(nym_fast::Kernel::Avx512)) paths.push_back(Path::Avx512);
    return paths;
}

// The plain loop once, then every fast path this CPU runs, each from a fresh instance.
template <typename Sample>
void expect_same_runs(const Session& s, Layout layout) {
    const auto plain_fx = make_plugin();
    const std::vector<Sample> expected = play<Sample>(*plain_fx, s, layout, &reference<Sample>);
    const size_t n = s.in0.size();
    for (Path path : paths_on_this_cpu()) {
        SCOPED_TRACE(name_of(path));
        const auto fast_fx = make_plugin();
        const std::vector<Sample> got = play<Sample>(*fast_fx, s, layout, function_for<Sample>(path));
        for (size_t i = 0; i < expected.size(); ++i) {
            if (!same_bits(got[i], expected[i])) {
                ADD_FAILURE() << "channel " << i / n << " sample " << i % n << ": " << got[i]
                              << " vs " << expected[i];
                break;
            }
        }
        expect_same_bands(*fast_fx, *plain_fx);
    }
}

class FastPathMatchesPlainLoop : public testing::TestWithParam<int32_t> {};

// Enough samples for a few hundred transitions and long steady stretches, yet every block
// size runs in a fraction of a second.
constexpr size_t kSessionFrames = 16000;

TEST_P(FastPathMatchesPlainLoop, EveryOutputAndTheFinalStateBitForBit) {
    const int32_t block = GetParam();
    const Session s = make_session(kSessionFrames, block, 1000u + static_cast<uint32_t>(block));
    for (Layout layout : {Layout::Separate, Layout::InPlace, Layout::SameInputBothChannels, Layout::Crossed}) {
        SCOPED_TRACE(name_of(layout));
        {
            SCOPED_TRACE("double");
            expect_same_runs<double>(s, layout);
        }
        {
            SCOPED_TRACE("float");
            expect_same_runs<float>(s, layout);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FastPathMatchesPlainLoop,
                         testing::Values(1, 2, 3, 5, 7, 16, 31, 32, 33, 64, 100, 127, 128, 129,
                                         255, 256, 512, 1000, 4096));

// The fast path keeps some results from when the module was loaded; under another
// rounding mode than that one it must still give the plain loop's bits under that mode.
TEST(FastPathRounding, EveryRoundingModeGivesThePlainLoopsBits) {
    const Session s = make_session(6000, 64, 77);
    const int saved = std::fegetround();
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        expect_same_runs<double>(s, Layout::Separate);
        expect_same_runs<float>(s, Layout::Separate);
        std::fesetround(saved);
    }
}

// A setting that arrives while a block is being processed may be taken by the two
// channels on different samples. Pushing to one channel's band alone between calls puts
// the channels out of step in the same way, at known samples.
TEST(FastPathQueue, ChannelsOutOfStepGiveThePlainLoopsBits) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> in0(8000), in1(8000);
    for (size_t i = 0; i < in0.size(); ++i) {
        in0[i] = 0.5 * unit(rng);
        in1[i] = 0.5 * unit(rng);
    }
    for (int32_t block : {1, 17, 64, 128, 300}) {
        SCOPED_TRACE(block);
        const auto plain = make_plugin();
        const auto fast = make_plugin();
        std::vector<double> p0(in0.size()), p1(in0.size()), f0(in0.size()), f1(in0.size());
        std::mt19937 choose(block);
        for (size_t pos = 0; pos < in0.size(); pos += static_cast<size_t>(block)) {
            if (choose() % 4 == 0) {
                const int32_t k = static_cast<int32_t>(choose() % Nym3BandEQ_VST::kNumBands);
                const double gain = static_cast<double>(choose() % 25) - 12.0;
                const double q = 0.5 + static_cast<double>(choose() % 4);
                for (Nym3BandEQ_VST* fx : {plain.get(), fast.get()})
                    fx->bands[k].push(q, fx->bands[k].freq, gain);
            }
            const int32_t n = static_cast<int32_t>(std::min(static_cast<size_t>(block), in0.size() - pos));
            double* in[2] = {in0.data() + pos, in1.data() + pos};
            double* out_p[2] = {p0.data() + pos, p1.data() + pos};
            double* out_f[2] = {f0.data() + pos, f1.data() + pos};
            plain->process_block_reference(in, out_p, n);
            fast->processDoubleReplacing(in, out_f, n);
        }
        for (size_t i = 0; i < in0.size(); ++i) {
            ASSERT_TRUE(same_bits(f0[i], p0[i])) << "channel 0 sample " << i;
            ASSERT_TRUE(same_bits(f1[i], p1[i])) << "channel 1 sample " << i;
        }
        expect_same_bands(*fast, *plain);
    }
}

// Bands held in one array per channel, as a host other than the VST one may keep them,
// go through the same pipeline.
TEST(FastPathLayout, BandsHeldPerChannelGiveThePlainLoopsBits) {
    const auto plain = make_plugin();
    const auto source = make_plugin();
    DepoppedNym2ndSection left[5], right[5];
    std::copy(source->bands, source->bands + 5, left);
    std::copy(source->bands + 5, source->bands + 10, right);
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> in0(6000), in1(6000), p0(6000), p1(6000), f0(6000), f1(6000);
    for (size_t i = 0; i < in0.size(); ++i) {
        in0[i] = 0.5 * unit(rng);
        in1[i] = 0.5 * unit(rng);
    }
    for (size_t pos = 0; pos < in0.size(); pos += 100) {
        if (pos % 700 == 0) {
            const int32_t b = static_cast<int32_t>(rng() % 5);
            const double gain = static_cast<double>(rng() % 25) - 12.0;
            for (DepoppedNym2ndSection* band : {&plain->bands[b], &plain->bands[5 + b], &left[b], &right[b]})
                band->push(2.0, band->freq, gain);
        }
        double* in[2] = {in0.data() + pos, in1.data() + pos};
        double* out_p[2] = {p0.data() + pos, p1.data() + pos};
        double* out_f[2] = {f0.data() + pos, f1.data() + pos};
        plain->process_block_reference(in, out_p, 100);
        nym_fast::process(left, right, in, out_f, 100);
    }
    for (size_t i = 0; i < in0.size(); ++i) {
        ASSERT_TRUE(same_bits(f0[i], p0[i])) << "channel 0 sample " << i;
        ASSERT_TRUE(same_bits(f1[i], p1[i])) << "channel 1 sample " << i;
    }
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(band_mismatch(left[b], plain->bands[b]), "") << b;
        EXPECT_EQ(band_mismatch(right[b], plain->bands[5 + b]), "") << b;
    }
}

// A change pushed between calls is taken on the first sample of the next call by every
// steady band. Here the change lands after a long steady stretch, so the fast path has
// been running in lanes right up to it, at every position relative to its runs.
TEST(FastPathQueue, AChangeBetweenCallsIsTakenOnTheNextCallsFirstSample) {
    for (int32_t before : {1, 4, 5, 127, 128, 129, 255, 256, 257, 300}) {
        SCOPED_TRACE(before);
        const auto fx = make_plugin();
        std::vector<double> in(before + 200, 0.5), out0(in.size()), out1(in.size());
        double* inputs[2] = {in.data(), in.data()};
        double* outputs[2] = {out0.data(), out1.data()};
        fx->processDoubleReplacing(inputs, outputs, before);
        fx->setParameter(7, 0.3f);  // MF frequency
        for (int k : {2, 7}) EXPECT_EQ(fx->bands[k].pending(), 1);
        double* later_in[2] = {in.data() + before, in.data() + before};
        double* later_out[2] = {out0.data() + before, out1.data() + before};
        fx->processDoubleReplacing(later_in, later_out, 1);
        for (int k = 0; k < Nym3BandEQ_VST::kNumBands; ++k) {
            const bool mf = k % 5 == 2;
            EXPECT_EQ(fx->bands[k].mode, mf ? DepoppedNym2ndSection::WarmUp : DepoppedNym2ndSection::Steady) << k;
            EXPECT_EQ(fx->bands[k].pending(), 0) << k;
        }
    }
}

// Long calls run steady state on from one 256-frame run to the next when no band has
// anything to take at the boundary, and stop there to let a band take what it has. Each
// case queues settings before a long call, so that bands start, end and chain transitions
// before, across and after the boundaries, and compares every path with the plain loop.
struct LongCallCase {
    const char* label;
    int32_t call_frames;
    // Settings queued before the call: band index (0..9) and how many in a row.
    std::vector<std::pair<int32_t, int32_t>> queued;
};

void PrintTo(const LongCallCase& c, std::ostream* os) { *os << c.label; }

class FastPathLongCall : public testing::TestWithParam<LongCallCase> {};

TEST_P(FastPathLongCall, GivesThePlainLoopsBitsAcrossItsRuns) {
    const LongCallCase& c = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(c.call_frames));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const size_t frames = 4 * static_cast<size_t>(c.call_frames);
    std::vector<double> in0(frames), in1(frames);
    for (size_t i = 0; i < frames; ++i) {
        in0[i] = 0.5 * unit(rng);
        in1[i] = 0.5 * unit(rng);
    }
    const auto run = [&](ProcessFn<double> process, Nym3BandEQ_VST& fx, std::vector<double>& out0,
                         std::vector<double>& out1) {
        auto kept = std::make_unique<nym_fast::KeptLanes>();
        out0.assign(frames, 7.0);
        out1.assign(frames, 7.0);
        for (size_t call = 0; call < 4; ++call) {
            // Calls 1 and 3 start with settings queued; calls 0 and 2 with none.
            if (call % 2 == 1) {
                for (const auto& [band, count] : c.queued)
                    for (int32_t k = 0; k < count; ++k)
                        fx.bands[band].push(0.7 + 0.4 * k, fx.bands[band].freq * (1.0 + 0.1 * k),
                                            (k % 2 == 0 ? 5.0 : -4.0) + static_cast<double>(call));
            }
            const size_t pos = call * static_cast<size_t>(c.call_frames);
            double* in[2] = {in0.data() + pos, in1.data() + pos};
            double* out[2] = {out0.data() + pos, out1.data() + pos};
            process(fx, *kept, in, out, c.call_frames);
        }
    };
    const auto plain = make_plugin();
    std::vector<double> p0, p1;
    run(&reference<double>, *plain, p0, p1);
    for (Path path : paths_on_this_cpu()) {
        SCOPED_TRACE(name_of(path));
        const auto fast = make_plugin();
        std::vector<double> f0, f1;
        run(function_for<double>(path), *fast, f0, f1);
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_TRUE(same_bits(f0[i], p0[i])) << "channel 0 sample " << i;
            ASSERT_TRUE(same_bits(f1[i], p1[i])) << "channel 1 sample " << i;
        }
        expect_same_bands(*fast, *plain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FastPathLongCall,
    testing::Values(
        // One transition (120 samples) in the first run, steady across every boundary after.
        LongCallCase{"one_setting_then_steady_runs", 1024, {{2, 1}}},
        // Three in a row (360 samples): still going at the first boundary.
        LongCallCase{"a_chain_across_the_first_boundary", 1024, {{1, 3}, {6, 3}}},
        // Six in a row on one channel only: its pair out of step past two boundaries.
        LongCallCase{"one_channel_out_of_step_across_boundaries", 2048, {{4, 6}}},
        // Every band, two each: new designs taken mid-run and at a boundary's neighbourhood.
        LongCallCase{"every_band_twice", 700, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2},
                                               {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}}},
        // Calls just past and just short of whole runs.
        LongCallCase{"just_past_a_run", 257, {{3, 2}}},
        LongCallCase{"just_short_of_two_runs", 511, {{0, 1}, {9, 4}}}),
    [](const auto& test) { return std::string(test.param.label); });

// The lanes kept between calls belong to the designs they were laid out from. A host's
// instance may have its band records replaced wholesale between calls (a state restored,
// a band copied from elsewhere) without a setting going through the queue; each such
// change must reach the next call, on every kernel.
struct RecordChange {
    const char* label;
    void (*apply)(Nym3BandEQ_VST& fx, const Nym3BandEQ_VST& other, int round);
};

void PrintTo(const RecordChange& c, std::ostream* os) { *os << c.label; }

class FastPathRecordChange : public testing::TestWithParam<RecordChange> {};

TEST_P(FastPathRecordChange, ReachesTheNextCallOnEveryPath) {
    const RecordChange& change = GetParam();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    constexpr size_t kFrames = 9000;
    std::vector<double> in0(kFrames), in1(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        in0[i] = 0.5 * unit(rng);
        in1[i] = 0.5 * unit(rng);
    }
    // Another instance at other settings, run a little so that its records have moved on.
    const auto other = make_plugin();
    for (int32_t p = 0; p < 15; ++p) other->setParameter(p, 0.1f + 0.05f * static_cast<float>(p));
    std::vector<double> scratch0(600), scratch1(600);
    double* s_in[2] = {in0.data(), in1.data()};
    double* s_out[2] = {scratch0.data(), scratch1.data()};
    other->process_block_reference(s_in, s_out, 600);

    const auto run = [&](ProcessFn<double> process, std::vector<double>& out0,
                         std::vector<double>& out1, Nym3BandEQ_VST& fx) {
        auto kept = std::make_unique<nym_fast::KeptLanes>();
        out0.assign(kFrames, 7.0);
        out1.assign(kFrames, 7.0);
        int round = 0;
        for (size_t pos = 0; pos < kFrames; pos += 300, ++round) {
            if (round % 3 == 2) change.apply(fx, *other, round);
            // Calls of 300 frames cross a 256-frame boundary at every offset.
            double* in[2] = {in0.data() + pos, in1.data() + pos};
            double* out[2] = {out0.data() + pos, out1.data() + pos};
            process(fx, *kept, in, out, 300);
        }
    };
    const auto plain = make_plugin();
    std::vector<double> p0, p1;
    run(&reference<double>, p0, p1, *plain);
    for (Path path : paths_on_this_cpu()) {
        SCOPED_TRACE(name_of(path));
        const auto fast = make_plugin();
        std::vector<double> f0, f1;
        run(function_for<double>(path), f0, f1, *fast);
        for (size_t i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(same_bits(f0[i], p0[i])) << "channel 0 sample " << i;
            ASSERT_TRUE(same_bits(f1[i], p1[i])) << "channel 1 sample " << i;
        }
        expect_same_bands(*fast, *plain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FastPathRecordChange,
    testing::Values(
        RecordChange{"one_band_designed_anew",
                     [](Nym3BandEQ_VST& fx, const Nym3BandEQ_VST&, int round) {
                         DepoppedNym2ndSection& band = fx.bands[2];
                         const Nym2ndSection& heard = band.sections[band.active];
                         DepoppedNym2ndSection fresh(heard.type, 44100.0, heard.q, heard.freq,
                                                     static_cast<double>(round % 7) - 3.0);
                         fresh.sections[0].x1 = heard.x1;
                         fresh.sections[0].x2 = heard.x2;
                         std::copy(std::begin(heard.hist), std::end(heard.hist),
                                   std::begin(fresh.sections[0].hist));
                         fresh.sections[0].hist_pos = heard.hist_pos;
                         band = fresh;
                     }},
        RecordChange{"two_bands_swapped",
                     [](Nym3BandEQ_VST& fx, const Nym3BandEQ_VST&, int) {
                         std::swap(fx.bands[1], fx.bands[3]);
                     }},
        RecordChange{"one_channel_copied_onto_the_other",
                     [](Nym3BandEQ_VST& fx, const Nym3BandEQ_VST&, int round) {
                         const int from = round % 2 == 0 ? 0 : 5;
                         std::copy(fx.bands + from, fx.bands + from + 5, fx.bands + 5 - from);
                     }},
        RecordChange{"every_band_from_another_instance",
                     [](Nym3BandEQ_VST& fx, const Nym3BandEQ_VST& other, int) {
                         std::copy(std::begin(other.bands), std::end(other.bands), fx.bands);
                     }},
        RecordChange{"another_instances_band_and_back",
                     [](Nym3BandEQ_VST& fx, const Nym3BandEQ_VST& other, int round) {
                         static DepoppedNym2ndSection saved;
                         if (round % 2 == 0) {
                             saved = fx.bands[4];
                             fx.bands[4] = other.bands[4];
                         } else {
                             fx.bands[4] = saved;
                         }
                     }}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace

namespace {

// Bad audio as a host may pass it on: values that are not finite, subnormal numbers, and
// finite values so large that a band's state overflows. Each goes into a session with its
// parameter changes, alone and in bursts of both channels, some longer than a pipeline run.
struct BadAudioCase {
    const char* label;
    double value;
    // Whether the value is to be heard as silence: the session is then the one with zeros.
    bool heard_as_zero;
};

void PrintTo(const BadAudioCase& c, std::ostream* os) { *os << c.label; }

Session with_bad_audio(Session s, double value) {
    const size_t n = s.in0.size();
    for (size_t start = 500; start < n; start += 1700) {
        s.in0[start] = value;  // alone
        for (size_t i = start + 400; i < std::min(n, start + 430); ++i) s.in0[i] = s.in1[i] = value;
        for (size_t i = start + 800; i < std::min(n, start + 1100); ++i) s.in1[i] = value;
    }
    return s;
}

Session with_zeros_where_not_finite(Session s) {
    for (std::vector<double>* channel : {&s.in0, &s.in1})
        for (double& v : *channel)
            if (!std::isfinite(v)) v = 0.0;
    return s;
}

// As the host entry runs, with subnormal numbers flushed, so that it too can be held
// against the plain loop on subnormal input.
template <typename Sample>
void expect_bad_audio_handled(const BadAudioCase& c, const Session& s) {
    const nym_fast::SubnormalsFlushed flushed;
    const Session bad = with_bad_audio(s, c.value);
    for (Layout layout : {Layout::Separate, Layout::InPlace}) {
        SCOPED_TRACE(name_of(layout));
        expect_same_runs<Sample>(bad, layout);
    }
    const auto fx = make_plugin();
    const std::vector<Sample> out = play<Sample>(*fx, bad, Layout::Separate, &reference<Sample>);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << "channel " << i / s.in0.size() << " sample " << i % s.in0.size();
    if (!c.heard_as_zero) return;
    const auto zeroed_fx = make_plugin();
    const std::vector<Sample> zeroed = play<Sample>(*zeroed_fx, with_zeros_where_not_finite(bad),
                                                    Layout::Separate, &reference<Sample>);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(same_bits(out[i], zeroed[i])) << "channel " << i / s.in0.size() << " sample " << i % s.in0.size();
    expect_same_bands(*fx, *zeroed_fx);
}

class FastPathBadAudio : public testing::TestWithParam<BadAudioCase> {};

TEST_P(FastPathBadAudio, GivesThePlainLoopsBitsAndAFiniteOutputThroughout) {
    const BadAudioCase& c = GetParam();
    for (int32_t block : {1, 37, 256, 1000}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        const Session s = make_session(6000, block, 77u + static_cast<uint32_t>(block));
        {
            SCOPED_TRACE("double");
            expect_bad_audio_handled<double>(c, s);
        }
        {
            SCOPED_TRACE("float");
            expect_bad_audio_handled<float>(c, s);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, FastPathBadAudio,
    testing::Values(BadAudioCase{"nan", std::nan(""), true},
                    BadAudioCase{"plus_infinity", INFINITY, true},
                    BadAudioCase{"minus_infinity", -INFINITY, true},
                    BadAudioCase{"subnormal", 4.0e-310, false},
                    BadAudioCase{"beyond_any_audio", 1.0e30, false},
                    // In float, these are infinities.
                    BadAudioCase{"beyond_the_fast_paths_bound", 1.0e200, false},
                    BadAudioCase{"overflowing_the_state", 1.0e308, false}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
