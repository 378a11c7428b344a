// The peak meters: what they read for known signals (against the peak worked out from the
// signal's own formula), their fall and hold over time, the clip lights and the click that
// puts one out, where the bars are drawn, and that an editor whose meters rest asks for
// no redraw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editor/level_meters.h"
#include "editor_test_support.h"

namespace {

using namespace editor_test;
using nym_editor::AudioFrames;
using nym_editor::Editor;
using nym_editor::LevelMeters;

constexpr double kPi = 3.141592653589793;

// A sine of this amplitude and frequency at 48 kHz; `nan_at` >= 0 puts a NaN there.
std::vector<float> sine(double amplitude, double hz, int32_t frames, int32_t nan_at = -1) {
    std::vector<float> x(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / 48000.0));
    if (nan_at >= 0) x[static_cast<size_t>(nan_at)] = std::numeric_limits<float>::quiet_NaN();
    return x;
}

AudioFrames frames_of(const std::vector<float>& in, const std::vector<float>& out) {
    return {{in.data(), in.data()}, {out.data(), out.data()}, static_cast<int32_t>(in.size()), false};
}

struct ReadingCase {
    const char* name;
    double in_amplitude, out_amplitude;
    double hz;
    int32_t nan_at;        // in the output, -1 for none
    double in_db, out_db;  // expected bar readings
    bool in_clip, out_clip;
};

std::ostream& operator<<(std::ostream& o, const ReadingCase& c) { return o << c.name; }

class MeterReading : public ::testing::TestWithParam<ReadingCase> {};

// 1 kHz at 48 kHz has a sample on every crest, so its sample peak is its amplitude; 997 Hz
// over a second comes within 0.01 dB of it.
TEST_P(MeterReading, ReadsTheSamplePeakAndLightsAtFullScale) {
    const ReadingCase& c = GetParam();
    const std::vector<float> in = sine(c.in_amplitude, c.hz, 48000);
    const std::vector<float> out = sine(c.out_amplitude, c.hz, 48000, c.nan_at);
    LevelMeters m;
    m.feed(frames_of(in, out));
    for (int32_t ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(m.level_db(ch), c.in_db, 0.01) << "input " << ch;
        EXPECT_NEAR(m.level_db(2 + ch), c.out_db, 0.01) << "output " << ch;
        EXPECT_EQ(m.held_db(ch), m.level_db(ch));
    }
    EXPECT_EQ(m.clipped(LevelMeters::Input), c.in_clip);
    EXPECT_EQ(m.clipped(LevelMeters::Output), c.out_clip);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MeterReading,
    ::testing::Values(
        ReadingCase{"full_scale_on_the_sample", 1.0, 0.5, 1000.0, -1, 0.0, -6.0206, true, false},
        ReadingCase{"full_scale_between_samples", 0.999, 0.999, 997.0, -1, -0.0087, -0.0087, false, false},
        ReadingCase{"above_full_scale", 0.25, 1.1, 1000.0, -1, -12.0412, 0.8279, false, true},
        ReadingCase{"a_nan_lights_its_side", 0.1, 0.1, 1000.0, 5000, -20.0, -20.0, false, true},
        ReadingCase{"silence", 0.0, 0.0, 1000.0, -1, LevelMeters::kFloorDb, LevelMeters::kFloorDb, false,
                    false}),
    [](const auto& p) { return std::string(p.param.name); });

// After a peak: the bar falls at once at kFallDbPerSecond, the mark holds kHoldSeconds and
// then falls as fast; both rest at the floor; a new peak lifts both again.
TEST(MeterBallistics, BarFallsAtOnceAndTheMarkAfterItsHold) {
    const std::vector<float> loud = sine(0.5, 1000.0, 480);
    LevelMeters m;
    m.feed(frames_of(loud, loud));
    const double peak = 20.0 * std::log10(0.5);
    struct Step {
        double seconds;  // since the peak
        double bar, mark;
    };
    const double fall = LevelMeters::kFallDbPerSecond, hold = LevelMeters::kHoldSeconds;
    const Step steps[] = {{0.5, peak - 0.5 * fall, peak},
                          {1.0, peak - 1.0 * fall, peak},
                          {hold, peak - hold * fall, peak},
                          {hold + 0.5, peak - (hold + 0.5) * fall, peak - 0.5 * fall},
                          {10.0, LevelMeters::kFloorDb, LevelMeters::kFloorDb}};
    double now = 0.0;
    for (const Step& s : steps) {
        m.advance(s.seconds - now);
        now = s.seconds;
        EXPECT_NEAR(m.level_db(0), std::max(s.bar, LevelMeters::kFloorDb), 1e-9) << s.seconds;
        EXPECT_NEAR(m.held_db(0), std::max(s.mark, LevelMeters::kFloorDb), 1e-9) << s.seconds;
    }
    EXPECT_FALSE(m.moving());
    m.feed(frames_of(loud, loud));
    EXPECT_NEAR(m.level_db(3), peak, 0.01);
    EXPECT_NEAR(m.held_db(3), peak, 0.01);
    EXPECT_TRUE(m.moving());
}

// A clock the test turns.
struct TestClock {
    uint64_t us = 1000;
    static uint64_t read(void* c) { return static_cast<TestClock*>(c)->us; }
};

void click(Editor& e, const nym_editor::Rect& r) {
    e.pointer_press((r.x + 0.5 * r.width) * e.scale(), (r.y + 0.5 * r.height) * e.scale(), 1, 0,
                    5000);
    e.pointer_release((r.x + 0.5 * r.width) * e.scale(), (r.y + 0.5 * r.height) * e.scale(), 1, 0);
}

// The clip light stays lit through silence until a click on it (or on its meter) puts it
// out; a click on the other meter leaves it, and a click on a dark light edits nothing.
TEST(ClipLight, StaysLitUntilClicked) {
    RecordingHost host;
    Editor e(host, 48000.0);
    TestClock clock;
    e.set_clock(TestClock::read, &clock);
    const std::vector<float> hot = sine(1.2, 1000.0, 480), quiet = sine(0.1, 1000.0, 480);
    e.take_audio(frames_of(hot, hot));
    for (int i = 0; i < 50; ++i) {
        clock.us += 100000;
        e.take_audio(frames_of(quiet, quiet));
    }
    const nym_editor::Layout& l = e.layout();
    ASSERT_TRUE(e.meters().clipped(LevelMeters::Input));
    ASSERT_TRUE(e.meters().clipped(LevelMeters::Output));
    click(e, l.clip_lights[LevelMeters::Output]);
    EXPECT_TRUE(e.meters().clipped(LevelMeters::Input));
    EXPECT_FALSE(e.meters().clipped(LevelMeters::Output));
    // The input meter's bars take the click as well as its light.
    click(e, l.meter_bars[1]);
    EXPECT_FALSE(e.meters().clipped(LevelMeters::Input));
    click(e, l.clip_lights[LevelMeters::Input]);
    EXPECT_TRUE(host.events.empty()) << "a meter edits no value";
}

// The bars as drawn: the -6 dBFS sine's bar reaches the -6 dB row and no higher, in the
// meter's own colours, and lit clip lights are red.
TEST(MeterDrawing, BarsReachTheirLevelAndLightsShowClipping) {
    RecordingHost host;
    Editor e(host, 48000.0);
    e.set_size(1000, 600);
    TestClock clock;
    e.set_clock(TestClock::read, &clock);
    const std::vector<float> half = sine(0.5, 1000.0, 480), hot = sine(1.5, 1000.0, 480);
    e.take_audio(frames_of(half, hot));
    Rendering r(e);
    const nym_editor::Layout& l = e.layout();
    const double s = e.scale();
    auto centre_x = [&](int32_t c) {
        return static_cast<int>((l.meter_bars[c].x + 0.5 * l.meter_bars[c].width) * s);
    };
    const double top = l.y_of_meter_db(20.0 * std::log10(0.5));
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_LE(r.distance(centre_x(c), static_cast<int>((top + 4.0) * s), nym_editor::kMeterLow), 2);
        EXPECT_LE(r.distance(centre_x(c), static_cast<int>((top - 4.0) * s), nym_editor::kGraphBackground), 2);
        // The output is above full scale: its bar fills to the top, amber there.
        EXPECT_LE(r.distance(centre_x(2 + c), static_cast<int>((l.meter_bars[2 + c].y + 3.0) * s),
                             nym_editor::kMeterHigh),
                  2);
    }
    const nym_editor::Rect& in_light = l.clip_lights[0];
    const nym_editor::Rect& out_light = l.clip_lights[1];
    auto mid = [&](const nym_editor::Rect& b, int& x, int& y) {
        x = static_cast<int>((b.x + 0.5 * b.width) * s);
        y = static_cast<int>((b.y + 0.5 * b.height) * s);
    };
    int x, y;
    mid(out_light, x, y);
    EXPECT_LE(r.distance(x, y, nym_editor::kClipLit), 2);
    mid(in_light, x, y);
    EXPECT_GT(r.distance(x, y, nym_editor::kClipLit), 60);
}

// Audio whose meters move by less than a pixel asks for no frame; the host stopping (no
// frames, time going on) moves the bars down to rest, and then nothing more is drawn.
TEST(MeterRedraw, OnlyWhenTheMetersMoveByAPixel) {
    RecordingHost host;
    Editor e(host, 48000.0);
    TestClock clock;
    e.set_clock(TestClock::read, &clock);
    Rendering first(e);
    ASSERT_FALSE(e.needs_redraw());
    const std::vector<float> tone = sine(0.5, 1000.0, 480);
    e.take_audio(frames_of(tone, tone));
    EXPECT_TRUE(e.needs_redraw());
    Rendering second(e);
    clock.us += 10;  // the same level, a hair of fall
    e.take_audio(frames_of(tone, tone));
    EXPECT_FALSE(e.needs_redraw());
    const AudioFrames none = {{nullptr, nullptr}, {nullptr, nullptr}, 0, false};
    int frames = 0;
    for (int tick = 0; tick < 300; ++tick) {  // 6 s of 20 ms ticks
        clock.us += 20000;
        e.take_audio(none);
        if (e.needs_redraw()) {
            Rendering r(e);
            ++frames;
        }
    }
    EXPECT_FALSE(e.meters().moving());
    // Frames while bar or mark still move on the scale shown, none once both are below it.
    const double moving_seconds =
        LevelMeters::kHoldSeconds +
        (20.0 * std::log10(0.5) - nym_editor::kMeterBottomDb) / LevelMeters::kFallDbPerSecond;
    EXPECT_GT(frames, 10);
    EXPECT_LE(frames, static_cast<int>(std::ceil(moving_seconds / 0.02)) + 1);
    clock.us += 1000000;
    e.take_audio(none);
    EXPECT_FALSE(e.needs_redraw());
}

}  // namespace
