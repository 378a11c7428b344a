// A block cut at parameter points: where it is cut, what the engine is asked at each cut,
// and that the result is the engine driven by hand the same way.
#include "plugin_core/parameter_points.h"

#include "dsp/engine.h"
#include "record_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using nym_core::ParameterPoint;

struct Points {
    std::vector<ParameterPoint> points;
    size_t next = 0;
    bool operator()(ParameterPoint& point) {
        if (next == points.size()) return false;
        point = points[next++];
        return true;
    }
};

using Stretches = std::vector<std::pair<uint32_t, uint32_t>>;

Stretches stretches_of(nym_dsp::Engine& engine, nym_core::ValueMirror& mirror, uint32_t frames,
                       std::vector<ParameterPoint> points) {
    Stretches stretches;
    Points source{std::move(points)};
    nym_core::run_block(engine, mirror, frames, source,
                        [&](uint32_t begin, uint32_t end) { stretches.emplace_back(begin, end); });
    return stretches;
}

struct CutCase {
    const char* what;
    uint32_t frames;
    std::vector<uint32_t> offsets;
    Stretches expected;
};

TEST(RunBlock, CutsTheBlockAtEachNewOffsetOnly) {
    const CutCase cases[] = {
        {"no points", 64, {}, {{0, 64}}},
        {"points at the start", 64, {0, 0}, {{0, 64}}},
        {"two offsets, one twice", 64, {10, 10, 40}, {{0, 10}, {10, 40}, {40, 64}}},
        {"a point on the last frame", 64, {63}, {{0, 63}, {63, 64}}},
        {"points beyond the block", 64, {20, 64, 900}, {{0, 20}, {20, 64}}},
        {"a point before the one before", 64, {30, 5, 50}, {{0, 30}, {30, 50}, {50, 64}}},
        {"an empty block", 0, {0, 7}, {}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        nym_dsp::Engine engine(48000.0, nym_dsp::Pending::Newest);
        nym_core::ValueMirror mirror;
        std::vector<ParameterPoint> points;
        for (const uint32_t offset : c.offsets) points.push_back({offset, 8, 1.0});
        EXPECT_EQ(stretches_of(engine, mirror, c.frames, points), c.expected);
        EXPECT_EQ(engine.band_setting(2).gain_db, c.offsets.empty() ? 0.0 : 1.0);
    }
}

// With a queueing engine every request shows as one pending setting per channel. The
// points sit after the last frame, so none is taken before the test looks.
TEST(RunBlock, MakesOneRequestPerTouchedBandAtEachOffset) {
    nym_dsp::Engine engine(48000.0, nym_dsp::Pending::Queue);
    nym_core::ValueMirror mirror;
    stretches_of(engine, mirror, 32,
                 {{32, 0, 2.0},
                  {32, 1, 300.0},
                  {32, 2, 6.0},  // band 0, three values
                  {32, 5, 0.0},  // band 1 as it already is
                  {32, 10, 4000.0},
                  {32, 10, 5000.0},  // band 3 twice: the later
                  {32, 15, 1.0}});
    const int32_t expected_pending[nym_dsp::kBandsPerChannel] = {1, 0, 0, 1, 0};
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        EXPECT_EQ(engine.band(0, b).pending(), expected_pending[b]) << "band " << b;
        EXPECT_EQ(engine.band(1, b).pending(), expected_pending[b]) << "band " << b;
    }
    EXPECT_EQ(engine.band_setting(0), (nym_dsp::BandSetting{2.0, 300.0, 6.0}));
    EXPECT_EQ(engine.band_setting(3).freq, 5000.0);
    EXPECT_TRUE(engine.bypass());
    // The mirror holds every value the points set, the later of two.
    EXPECT_EQ(mirror.load(1), 300.0);
    EXPECT_EQ(mirror.load(10), 5000.0);
    EXPECT_EQ(mirror.load(15), 1.0);
    EXPECT_EQ(mirror.load(7), nym_dsp::default_setting(2).freq);

    // Each offset its own request: band 0 twice.
    nym_dsp::Engine split(48000.0, nym_dsp::Pending::Queue);
    stretches_of(split, mirror, 10, {{0, 0, 2.0}, {3, 1, 300.0}});
    EXPECT_EQ(split.band(0, 0).pending(), 2);
}

std::vector<double> test_signal(int32_t frames, double phase) {
    std::vector<double> x(static_cast<size_t>(frames));
    for (int32_t t = 0; t < frames; ++t) {
        x[static_cast<size_t>(t)] = 0.5 * std::sin(0.05 * t + phase) + 0.25 * std::sin(0.9 * t);
    }
    return x;
}

// The same engine requests, made by hand between stretches processed by hand, give the
// same bits.
TEST(RunBlock, SoundsLikeTheEngineDrivenByHand) {
    constexpr int32_t kFrames = 700;
    const std::vector<double> left = test_signal(kFrames, 0.0), right = test_signal(kFrames, 1.0);

    nym_dsp::Engine driven(48000.0, nym_dsp::Pending::Newest);
    nym_core::ValueMirror mirror;
    std::vector<double> out_l(kFrames), out_r(kFrames);
    Points points{{{0, 8, 9.0},
                   {130, 7, 2500.0},
                   {130, 6, 3.0},
                   {130, 15, 1.0},
                   {400, 15, 0.0},
                   {401, 14, -12.0},
                   {999, 2, 5.0}}};
    nym_core::run_block(driven, mirror, kFrames, points, [&](uint32_t begin, uint32_t end) {
        const double* in[2] = {left.data() + begin, right.data() + begin};
        double* out[2] = {out_l.data() + begin, out_r.data() + begin};
        driven.process(in, out, static_cast<int32_t>(end - begin));
    });

    nym_dsp::Engine by_hand(48000.0, nym_dsp::Pending::Newest);
    std::vector<double> ref_l(kFrames), ref_r(kFrames);
    auto run = [&](int32_t begin, int32_t end) {
        const double* in[2] = {left.data() + begin, right.data() + begin};
        double* out[2] = {ref_l.data() + begin, ref_r.data() + begin};
        by_hand.process(in, out, end - begin);
    };
    by_hand.set_band(2, {1.0, 1000.0, 9.0});
    run(0, 130);
    by_hand.set_band(2, {3.0, 2500.0, 9.0});
    by_hand.set_bypass(true);
    run(130, 400);
    by_hand.set_bypass(false);
    run(400, 401);
    by_hand.set_band(4, {1.0, 6000.0, -12.0});
    run(401, kFrames);

    for (int32_t t = 0; t < kFrames; ++t) {
        ASSERT_TRUE(record_bits::same_bits(out_l[t], ref_l[t])) << "left, frame " << t;
        ASSERT_TRUE(record_bits::same_bits(out_r[t], ref_r[t])) << "right, frame " << t;
    }
    // The point beyond the block is taken after its last frame.
    EXPECT_EQ(driven.band_setting(0).gain_db, 5.0);
}

}  // namespace
