// The keyboard (Tab and Shift+Tab, the arrow keys on a handle or a field), the zoom below
// 100 % on a screen too small for the editor, the gain scale the user chooses, the axes'
// labels, and the hints shown when the pointer rests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/parameter_text.h"
#include "dsp/parameters.h"
#include "editor/setting_tools.h"
#include "editor_test_support.h"

namespace {

using namespace editor_test;
using nym_editor::Editor;
using nym_editor::Key;
using nym_editor::ModShift;

constexpr int32_t kMfQ = 6, kMfFreq = 7, kMfLevel = 8;

struct Fixture {
    RecordingHost host;
    Editor e{host, 48000.0};
    uint64_t clock = 10000;

    void point_at_handle(int32_t band) {
        double x, y;
        e.handle_position(band, x, y);
        e.pointer_motion(x * e.scale(), y * e.scale(), 0);
    }
    void click(double lx, double ly, int32_t button = 1) {
        clock += 1000;
        e.pointer_press(lx * e.scale(), ly * e.scale(), button, 0, clock);
        e.pointer_release(lx * e.scale(), ly * e.scale(), button, 0);
    }
    void click_field(int32_t index) {
        const nym_editor::Rect& r = e.layout().fields[index];
        click(r.x + 0.5 * r.width, r.y + 0.5 * r.height);
    }
    void click_level_axis(int32_t button = 1) {
        const nym_editor::Rect& a = e.layout().level_axis;
        click(a.x + 0.5 * a.width, a.y + 0.5 * a.height, button);
    }
};

TEST(Keys, TabAndShiftTabWalkTheFieldsBothWaysAndRound) {
    struct Case {
        int32_t from;
        uint32_t modifiers;
        int32_t to;
    };
    const Case cases[] = {{kMfFreq, 0, kMfLevel},        {kMfFreq, ModShift, kMfQ},
                          {0, ModShift, 14},             {14, 0, 0},
                          {-1, 0, 0},                    {-1, ModShift, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " modifiers " << c.modifiers);
        Fixture f;
        if (c.from >= 0) f.click_field(c.from);
        f.e.key(Key::Tab, 0, c.modifiers);
        EXPECT_EQ(f.e.focused_field(), c.to);
        // Nothing typed: moving on sends nothing.
        EXPECT_TRUE(f.host.events.empty());
    }
    // What was typed goes with the move, backwards too.
    Fixture f;
    f.click_field(kMfLevel);
    f.e.key(Key::Character, '5', 0);
    f.e.key(Key::Tab, 0, ModShift);
    EXPECT_EQ(f.host.last(kMfLevel), 5.0);
    EXPECT_EQ(f.e.focused_field(), kMfFreq);
}

// One wheel step each, a tenth with Shift: frequency x1.03, level 0.5 dB, Q x1.12.
TEST(Keys, ArrowsNudgeTheHandleUnderThePointerAsOneEditEach) {
    struct Case {
        Key key;
        uint32_t modifiers;
        int32_t index;
        double want;
    };
    const Case cases[] = {
        {Key::Right, 0, kMfFreq, 1030.0},
        {Key::Left, 0, kMfFreq, 1000.0 / 1.03},
        {Key::Right, ModShift, kMfFreq, 1000.0 * std::pow(1.03, 0.1)},
        {Key::Up, 0, kMfLevel, 0.5},
        {Key::Down, ModShift, kMfLevel, -0.05},
        {Key::PageUp, 0, kMfQ, 1.12},
        {Key::PageDown, ModShift, kMfQ, std::pow(1.12, -0.1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " want " << c.want);
        Fixture f;
        f.point_at_handle(2);
        f.e.key(c.key, 0, c.modifiers);
        ASSERT_EQ(f.host.events.size(), 3u);
        EXPECT_EQ(f.host.events[0].kind, Event::Begin);
        EXPECT_EQ(f.host.events[0].index, c.index);
        EXPECT_EQ(f.host.events[1].kind, Event::Perform);
        EXPECT_NEAR(f.host.events[1].value, c.want, 1e-9 * std::max(1.0, c.want));
        EXPECT_EQ(f.host.events[2].kind, Event::End);
        EXPECT_EQ(f.e.value(c.index), f.host.events[1].value);
    }
}

TEST(Keys, ArrowsFollowTheGrabbedHandleUntilSomethingElseIsPressed) {
    Fixture f;
    // Nothing pointed at or grabbed: the keys are not taken.
    f.e.key(Key::Up, 0, 0);
    EXPECT_TRUE(f.host.events.empty());
    double x, y;
    f.e.handle_position(4, x, y);
    f.click(x, y);
    f.e.pointer_leave();
    EXPECT_TRUE(f.e.holds_arrow_keys());
    f.e.key(Key::Down, 0, 0);
    EXPECT_EQ(f.host.last(14), -0.5);
    // Pointing at another handle moves that one instead.
    f.point_at_handle(0);
    f.e.key(Key::Up, 0, 0);
    EXPECT_EQ(f.host.last(2), 0.5);
    f.e.pointer_leave();
    f.click(1.0, 1.0);
    EXPECT_FALSE(f.e.holds_arrow_keys());
    const size_t before = f.host.events.size();
    f.e.key(Key::Up, 0, 0);
    EXPECT_EQ(f.host.events.size(), before);
}

TEST(Keys, UpAndDownStepTheFocusedFieldFromWhatWasTyped) {
    Fixture f;
    f.click_field(kMfFreq);
    f.e.key(Key::Up, 0, 0);
    EXPECT_NEAR(f.host.last(kMfFreq), 1030.0, 1e-9);
    EXPECT_EQ(f.e.focused_field(), kMfFreq);  // the field stays, showing the new value
    char shown[32];
    nym_params::format_value(kMfFreq, f.e.value(kMfFreq), true, shown, sizeof shown);
    EXPECT_STREQ(f.e.edit_text(), shown);
    // Typed, then stepped: from the typed value.
    for (const char c : std::string("2k")) f.e.key(Key::Character, c, 0);
    f.e.key(Key::Down, 0, ModShift);
    EXPECT_NEAR(f.host.last(kMfFreq), 2000.0 * std::pow(1.03, -0.1), 1e-9);
    // Text that does not read stays, marked, and nothing is sent.
    for (const char c : std::string("zz")) f.e.key(Key::Character, c, 0);
    const size_t before = f.host.events.size();
    f.e.key(Key::Up, 0, 0);
    EXPECT_TRUE(f.e.edit_rejected());
    EXPECT_EQ(f.host.events.size(), before);
}

TEST(Keys, EachNudgeIsAnUndoStep) {
    RecordingHost host;
    nym_editor::SettingTools tools(host);
    Editor e(tools, 48000.0);
    tools.attach(e);
    double x, y;
    e.handle_position(2, x, y);
    e.pointer_motion(x, y, 0);
    e.key(Key::Right, 0, 0);
    e.key(Key::Up, 0, 0);
    e.key(Key::Up, 0, 0);
    EXPECT_EQ(e.value(kMfLevel), 1.0);
    ASSERT_TRUE(tools.undo());
    EXPECT_EQ(e.value(kMfLevel), 0.5);
    ASSERT_TRUE(tools.undo());
    EXPECT_EQ(e.value(kMfLevel), 0.0);
    EXPECT_NEAR(e.value(kMfFreq), 1030.0, 1e-9);
    ASSERT_TRUE(tools.undo());
    EXPECT_EQ(e.value(kMfFreq), 1000.0);
    EXPECT_FALSE(tools.can_undo());
}

// A 2x screen of 1280 x 800: the minimum at 100 % (1280 x 800) leaves no room for the
// host's frame, so the steps below 100 % are offered and the editor opens at one that fits.
TEST(Zoom, BelowAHundredOnlyWhereTheMinimumDoesNotFitTheScreen) {
    struct Case {
        double scale;
        int32_t screen_w, screen_h;
        bool below_offered;
        int32_t opened_zoom;
    };
    const Case cases[] = {
        {2.0, 1280, 800, true, 90},   {2.0, 1920, 1080, false, 100}, {1.0, 1280, 800, false, 100},
        {2.0, 0, 0, false, 100},      {3.0, 1280, 800, true, 50},    {2.0, 1024, 600, true, 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << "x on " << c.screen_w << " x " << c.screen_h);
        RecordingHost host;
        Editor e(host, 48000.0);
        e.set_base_scale(c.scale);
        e.set_screen_size(c.screen_w, c.screen_h);
        EXPECT_EQ(e.zoom_offered(90), c.below_offered);
        EXPECT_EQ(e.zoom_offered(50), c.below_offered);
        EXPECT_TRUE(e.zoom_offered(100));
        e.fit_screen();
        EXPECT_EQ(e.zoom(), c.opened_zoom);
        if (c.screen_w > 0) {
            // The size opened at fits the screen with room for the host's frame, and is
            // at least the minimum, unless even the smallest zoom's is too large.
            EXPECT_LE(e.pixel_width(), c.screen_w * 95 / 100);
            EXPECT_LE(e.pixel_height(), c.screen_h * 90 / 100);
        }
        EXPECT_GE(e.pixel_width(), e.minimum_width());
        EXPECT_GE(e.pixel_height(), e.minimum_height());
        EXPECT_TRUE(host.events.empty());  // nothing asked of a host before there is a window
    }
}

TEST(Zoom, TheButtonReachesTheStepsBelowAHundredOnlyWhenOffered) {
    for (const bool small_screen : {false, true}) {
        SCOPED_TRACE(small_screen ? "small screen" : "large screen");
        Fixture f;
        f.e.set_base_scale(2.0);
        f.e.set_screen_size(small_screen ? 1280 : 3840, small_screen ? 800 : 2160);
        const nym_editor::Rect z = f.e.layout().zoom;
        f.click(z.x + 5.0, z.y + 5.0, 3);  // the secondary button: smaller
        EXPECT_EQ(f.e.zoom(), small_screen ? 90 : 300);
        // Below 100 % the size asked of the host fits the screen.
        if (small_screen) {
            ASSERT_FALSE(f.host.events.empty());
            EXPECT_EQ(f.host.events.back().kind, Event::Resize);
            EXPECT_LE(f.host.events.back().index, 1280 * 95 / 100);
            EXPECT_LE(f.host.events.back().value, 800 * 90 / 100);
        }
        f.e.set_zoom(100);
        // The wheel stops at the smallest offered.
        for (int i = 0; i < 12; ++i) {
            const nym_editor::Rect now = f.e.layout().zoom;
            f.e.scroll((now.x + 5.0) * f.e.scale(), (now.y + 5.0) * f.e.scale(), -1.0, 0);
        }
        EXPECT_EQ(f.e.zoom(), small_screen ? 50 : 100);
    }
}

// The level axis follows the chosen scale: the handle sits where the formula puts it, and a
// drag of the handle maps the pointer back through the same range.
TEST(GainScale, ChosenOnTheLevelAxisAndFollowedByHandlesAndDrags) {
    Fixture f;
    EXPECT_EQ(f.e.gain_scale(), 24);
    const int32_t forward[] = {48, 0, 6, 12, 24};
    for (const int32_t want : forward) {
        f.click_level_axis();
        EXPECT_EQ(f.e.gain_scale(), want);
    }
    f.click_level_axis(3);
    EXPECT_EQ(f.e.gain_scale(), 12);
    // The wheel steps and stops at the ends.
    const nym_editor::Rect& a = f.e.layout().level_axis;
    for (int i = 0; i < 6; ++i) f.e.scroll(a.x + 5.0, a.y + 0.5 * a.height, -1.0, 0);
    EXPECT_EQ(f.e.gain_scale(), 6);
    EXPECT_TRUE(f.host.events.empty());  // an editor setting, not a host value

    for (const int32_t range : {6, 12, 24, 48}) {
        SCOPED_TRACE(testing::Message() << "+-" << range << " dB");
        Fixture g;
        g.e.set_gain_scale(range);
        g.e.set_value(kMfLevel, 3.0);
        const nym_editor::Rect& graph = g.e.layout().graph;
        double x, y;
        g.e.handle_position(2, x, y);
        EXPECT_NEAR(y, graph.y + graph.height * (range - 3.0) / (2.0 * range), 1e-9);
        // A drag 20 units up adds 20 / height of the axis's span.
        g.e.pointer_press(x, y, 1, 0, 100);
        g.e.pointer_motion(x, y - 20.0, 0);
        g.e.pointer_release(x, y - 20.0, 1, 0);
        EXPECT_NEAR(g.host.last(kMfLevel), std::min(20.0, 3.0 + 20.0 / graph.height * 2.0 * range),
                    1e-9);
    }
}

TEST(GainScale, FittedToTheCurveAndHeldStillDuringADrag) {
    // The range taken for a curve's peak: headroom, then rounded up.
    struct Case {
        double peak, want;
    };
    for (const Case& c : {Case{0.0, 6.0}, Case{3.9, 6.0}, Case{4.5, 9.0}, Case{10.0, 12.0},
                          Case{10.5, 18.0}, Case{20.0, 24.0}, Case{44.0, 48.0}, Case{46.5, 60.0}, Case{500.0, 120.0}})
        EXPECT_EQ(nym_editor::Layout::fitted_db_range(c.peak), c.want) << c.peak;

    // Five bands lifted together leave a ±24 dB axis; fitted, the whole curve is inside.
    RecordingHost host;
    Editor e(host, 48000.0);
    for (int32_t b = 0; b < 5; ++b) {
        e.set_value(3 * b + 2, 20.0);
        e.set_value(3 * b, 0.3);
    }
    e.set_gain_scale(0);
    Rendering first(e);  // the curves are made and the range fitted as it draws
    const nym_editor::Layout& l = e.layout();
    double peak = 0.0;
    for (int32_t i = 0; i < e.curves().points(); ++i) peak = std::max(peak, e.curves().total_db()[i]);
    EXPECT_GT(peak, 24.0);
    EXPECT_GE(l.db_range, peak);
    EXPECT_GE(l.y_of_db(peak), l.graph.y);

    // While a handle is dragged the axis stays, so that the pointer's moves map as they
    // began; once it is let go, the range follows the curve again.
    const double range = l.db_range;
    double x, y;
    e.handle_position(2, x, y);
    e.pointer_press(x, y, 1, 0, 100);
    e.pointer_motion(x, y + 150.0, 0);
    { Rendering during(e); }
    EXPECT_EQ(e.layout().db_range, range);
    e.pointer_release(x, y + 150.0, 1, 0);
    { Rendering after(e); }
    EXPECT_LT(e.layout().db_range, range);
}

// The frequency axis names its end (the Nyquist frequency) at every rate, and no two labels
// run into each other.
TEST(AxisLabels, FrequencyLabelsReachTheNyquistFrequency) {
    struct Case {
        double rate;
        const char* last;
    };
    for (const Case& c : {Case{44100.0, "22.05k"}, Case{48000.0, "24k"}, Case{88200.0, "44.1k"},
                          Case{96000.0, "48k"}, Case{192000.0, "96k"}}) {
        SCOPED_TRACE(c.rate);
        for (const int32_t width : {640, 820, 1600}) {
            const auto l = nym_editor::Layout::make(width, 500, 1.0, c.rate);
            nym_editor::AxisLabel labels[nym_editor::kMaxAxisLabels];
            const int32_t n = l.frequency_labels(labels);
            ASSERT_GE(n, 5);
            EXPECT_STREQ(labels[n - 1].text, c.last);
            EXPECT_DOUBLE_EQ(labels[n - 1].position, l.graph.right());
            EXPECT_DOUBLE_EQ(labels[n - 1].value, 0.5 * c.rate);
            EXPECT_STREQ(labels[0].text, "20");
            for (int32_t i = 1; i < n; ++i) {
                EXPECT_GT(labels[i].position - labels[i - 1].position, 30.0)
                    << labels[i - 1].text << " and " << labels[i].text;
                // Each where the axis's formula puts its frequency.
                const double want = l.graph.x + l.graph.width * std::log(labels[i].value / 20.0) /
                                                    std::log(0.5 * c.rate / 20.0);
                EXPECT_NEAR(labels[i].position, want, 1e-9);
            }
        }
    }
    // At 96 kHz the labels go on past 20 kHz.
    const auto l = nym_editor::Layout::make(820, 500, 1.0, 96000.0);
    nym_editor::AxisLabel labels[nym_editor::kMaxAxisLabels];
    const int32_t n = l.frequency_labels(labels);
    EXPECT_STREQ(labels[n - 2].text, "20k");
}

TEST(AxisLabels, LevelLabelsFollowTheScale) {
    struct Case {
        double range, step;
        int32_t count;
    };
    for (const Case& c : {Case{6, 2, 7}, Case{12, 3, 9}, Case{24, 6, 9}, Case{48, 12, 9},
                          Case{9, 3, 7}, Case{120, 48, 5}}) {
        SCOPED_TRACE(c.range);
        auto l = nym_editor::Layout::make(820, 500, 1.0, 48000.0);
        l.db_range = c.range;
        nym_editor::AxisLabel labels[nym_editor::kMaxAxisLabels];
        const int32_t n = l.level_labels(labels);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(l.level_step(), c.step);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_LE(std::fabs(labels[i].value), c.range);
            EXPECT_GE(labels[i].position, l.graph.y - 1e-9);
            EXPECT_LE(labels[i].position, l.graph.bottom() + 1e-9);
        }
        EXPECT_EQ(labels[n / 2].value, 0.0);
        EXPECT_NEAR(labels[n / 2].position, l.graph.y + 0.5 * l.graph.height, 1e-9);
    }
}

// A hint appears once the pointer has rested, for what it rests on; any press, key or move
// takes it away; it is drawn over the editor in its own colours.
TEST(Tooltips, ShownAfterARestAndGoneOnAnyInput) {
    Fixture f;
    const nym_editor::Rect z = f.e.layout().zoom;
    const double px = z.x + 10.0, py = z.y + 5.0;
    f.e.pointer_motion(px, py, 0);
    f.e.tick(5000);
    f.e.tick(5000 + nym_editor::kTooltipDelayMs - 1);
    EXPECT_TRUE(f.e.tooltip().empty());
    f.e.tick(5000 + nym_editor::kTooltipDelayMs);
    EXPECT_NE(f.e.tooltip().find("Zoom"), std::string::npos) << f.e.tooltip();
    {
        Rendering r(f.e);
        // Its box lies near the pointer, above the zoom (near the window's bottom).
        int found = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (r.distance(x, y, nym_editor::kTooltipBackground) <= 1) ++found;
        EXPECT_GT(found, 500);
    }
    f.clock += 1000;
    f.e.pointer_press(px, py, 1, 0, f.clock);
    EXPECT_TRUE(f.e.tooltip().empty());
    f.e.tick(20000);
    f.e.tick(30000);
    EXPECT_TRUE(f.e.tooltip().empty());  // not again until the pointer moves
    {
        Rendering r(f.e);
        int found = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (r.distance(x, y, nym_editor::kTooltipBackground) <= 1) ++found;
        EXPECT_EQ(found, 0);
    }

    // Every part has a hint of its own.
    const nym_editor::Layout& l = f.e.layout();
    double hx, hy;
    f.e.handle_position(2, hx, hy);
    const nym_editor::Rect fields = l.fields[kMfFreq];
    const nym_editor::Rect c0 = l.controls[0], c12 = l.controls[12], c13 = l.controls[13];
    const std::pair<double, double> points[] = {
        {hx, hy},
        {fields.x + 5.0, fields.y + 5.0},
        {l.bypass.x + 5.0, l.bypass.y + 5.0},
        {l.zoom.x + 5.0, l.zoom.y + 5.0},
        {c0.x + 3.0, c0.y + 5.0},
        {c12.x + 3.0, c12.y + 5.0},
        {c13.x + 3.0, c13.y + 5.0},
        {l.level_axis.x + 5.0, l.level_axis.y + 0.5 * l.level_axis.height},
        {l.analyser.x + 5.0, l.analyser.y + 5.0},
        {l.meter_columns[0].x + 3.0, l.meter_columns[0].y + 0.5 * l.meter_columns[0].height},
        {l.meter_columns[1].x + 3.0, l.meter_columns[1].y + 0.5 * l.meter_columns[1].height},
        {l.clip_lights[0].x + 3.0, l.clip_lights[0].y + 0.5 * l.clip_lights[0].height},
    };
    std::string seen[std::size(points)];
    for (size_t i = 0; i < std::size(points); ++i) {
        const char* hint = f.e.hint_at(points[i].first, points[i].second);
        ASSERT_NE(hint, nullptr) << i;
        seen[i] = hint;
        for (size_t k = 0; k < i; ++k) EXPECT_NE(seen[i], seen[k]) << i << " " << k;
    }
    // Both clip lights say the same; no hint while a menu lies open, as for the preset menu.
    EXPECT_STREQ(f.e.hint_at(l.clip_lights[1].x + 3.0, l.clip_lights[1].y + 2.0),
                 seen[std::size(points) - 1].c_str());
    f.e.open_analyser_menu();
    const double gx = l.graph.x + 30.0, gy = l.graph.y + 0.5 * l.graph.height;
    f.e.pointer_motion(gx, gy, 0);
    f.e.tick(40000);
    f.e.tick(40000 + nym_editor::kTooltipDelayMs);
    EXPECT_TRUE(f.e.tooltip().empty()) << f.e.tooltip();
    f.e.key(nym_editor::Key::Escape, 0, 0);
    f.e.pointer_motion(gx + 1.0, gy, 0);
    f.e.tick(50000);
    f.e.tick(50000 + nym_editor::kTooltipDelayMs);
    EXPECT_FALSE(f.e.tooltip().empty()) << "the hint comes back once the menu closed";
}

}  // namespace
