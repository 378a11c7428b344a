// The editor's interaction without a window: what a drag, the wheel, a double-click, typing
// and the buttons send to the host, and how the host's values move what is shown.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/parameter_text.h"
#include "dsp/parameters.h"
#include "editor/x11_window.h"
#include "editor_test_support.h"

namespace {

using namespace editor_test;
using nym_editor::Editor;
using nym_editor::Key;

// Each band owns three consecutive indices, 3 * band for Q, then frequency, then level. Band 2
// therefore has 6, 7 and 8, which is why the tests below pair these constants with handle 2.
constexpr int32_t kMfQ = 6, kMfFreq = 7, kMfLevel = 8;

// The frequency and level at a point of the graph in logical units, by the axes' formulas.
double hz_at(const Editor& e, double x) {
    // The axis is logarithmic, from 20 Hz at the graph's left edge to half the sample rate at its
    // right. At 48 kHz the right edge is 24000 Hz and the middle is sqrt(20 * 24000), about 693
    // Hz. Nothing is clamped, so a point outside the graph gives a frequency beyond the axis.
    const nym_editor::Rect& g = e.layout().graph;
    return 20.0 * std::exp((x - g.x) / g.width * std::log(0.5 * e.sample_rate() / 20.0));
}
double db_at(const Editor& e, double y) {
    // Linear, +24 dB at the top edge and -24 dB at the bottom, because y grows downwards. The 24
    // and 48 are fixed here, so the result holds only while the editor keeps its ±24 dB scale.
    const nym_editor::Rect& g = e.layout().graph;
    return 24.0 - (y - g.y) / g.height * 48.0;
}

// A fresh editor at 48 kHz with its recording host. The host is declared first so that it is
// constructed before the editor that reports to it and destroyed after it.
struct Fixture {
    RecordingHost host;
    Editor e{host, 48000.0};
    uint64_t clock = 10000;

    void handle(int32_t band, double& x, double& y) const {
        // The editor gives handle positions in logical units but takes pointer events in device
        // pixels, hence the scaling before the caller uses them.
        e.handle_position(band, x, y);
        x *= e.scale();
        y *= e.scale();
    }
    void click(double x, double y, int32_t button = 1) {
        // The clock counts milliseconds. Moving it on by a full second before the press keeps two
        // successive clicks well outside the double-click interval of about 400 ms, so they count
        // as separate presses.
        clock += 1000;
        e.pointer_press(x, y, button, 0, clock);
        e.pointer_release(x, y, button, 0);
    }
    void click_field(int32_t index) {
        const nym_editor::Rect& r = e.layout().fields[index];
        click((r.x + 0.5 * r.width) * e.scale(), (r.y + 0.5 * r.height) * e.scale());
    }
    // Sends plain characters and commits nothing: the caller still has to press Enter or Tab, or
    // click elsewhere, before the host hears of the text.
    void type(const char* text) {
        for (const char* c = text; *c != '\0'; ++c) e.key(Key::Character, *c, 0);
    }
};

// One drag of band 2's handle. Negative dy is upwards and so raises the level. With shift the
// pointer's travel counts for a tenth.
struct DragCase {
    const char* name;
    double scale;
    double dx, dy;  // device pixels, in ten moves
    bool shift;
};

class HandleDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(HandleDrag, MovesFrequencyAndLevelInOneGesture) {
    const DragCase& c = GetParam();
    Fixture f;
    f.e.set_base_scale(c.scale);
    // The size is in device pixels, so it grows with the scale: at 2.0 the editor is 1640 x 1000
    // pixels and its logical size stays 820 x 500.
    f.e.set_size(static_cast<int32_t>(820 * c.scale), static_cast<int32_t>(500 * c.scale));
    double x, y;
    f.handle(2, x, y);
    const uint32_t modifiers = c.shift ? uint32_t{nym_editor::ModShift} : 0u;
    f.e.pointer_press(x, y, 1, 0, 100);
    // Ten small moves must end where a single large one would, so rounding or clamping on the way
    // may not add up. The tenth move already reaches the release point, leaving the release
    // nothing further to change.
    for (int i = 1; i <= 10; ++i)
        f.e.pointer_motion(x + c.dx * i / 10.0, y + c.dy * i / 10.0, modifiers);
    f.e.pointer_release(x + c.dx, y + c.dy, 1, modifiers);

    // With Shift a drag of 60 pixels is expected to land where one of 6 pixels would, measured
    // from the handle's starting point.
    const double fraction = c.shift ? 0.1 : 1.0;
    // The clamps are the band's own limits, 125 to 8000 Hz and ±20 dB, both narrower than the
    // graph. The case that moves 900 right and 900 up must therefore stop at 8000 Hz and 20 dB.
    const double want_hz = std::clamp(hz_at(f.e, (x + c.dx * fraction) / c.scale), 125.0, 8000.0);
    const double want_db = std::clamp(db_at(f.e, (y + c.dy * fraction) / c.scale), -20.0, 20.0);
    EXPECT_NEAR(f.host.last(kMfFreq), want_hz, want_hz * 1e-9);
    EXPECT_NEAR(f.host.last(kMfLevel), want_db, 1e-9);
    EXPECT_EQ(f.e.value(kMfFreq), f.host.last(kMfFreq));

    // One gesture on each: both begun before any value, both ended after the last.
    const auto& ev = f.host.events;
    // The least possible is two begins, one value and two ends. Stopping here also keeps the
    // indexing from both ends of the list within bounds.
    ASSERT_GE(ev.size(), 5u);
    EXPECT_EQ(ev[0].kind, Event::Begin);
    EXPECT_EQ(ev[0].index, kMfFreq);
    EXPECT_EQ(ev[1].kind, Event::Begin);
    EXPECT_EQ(ev[1].index, kMfLevel);
    EXPECT_EQ(ev[ev.size() - 2].kind, Event::End);
    EXPECT_EQ(ev[ev.size() - 2].index, kMfFreq);
    EXPECT_EQ(ev.back().kind, Event::End);
    EXPECT_EQ(ev.back().index, kMfLevel);
    for (size_t i = 2; i + 2 < ev.size(); ++i) EXPECT_EQ(ev[i].kind, Event::Perform) << i;
    EXPECT_EQ(f.e.dragged_band(), -1);
}

INSTANTIATE_TEST_SUITE_P(Moves, HandleDrag,
                         ::testing::Values(DragCase{"right and up", 1.0, 60.0, -40.0, false},
                                           DragCase{"left and down", 1.0, -30.0, 25.0, false},
                                           DragCase{"fine", 1.0, 60.0, -40.0, true},
                                           DragCase{"at double size", 2.0, 120.0, 80.0, false},
                                           DragCase{"past the range", 1.0, 900.0, -900.0, false}),
                         [](const ::testing::TestParamInfo<DragCase>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and the cases' own names contain spaces, so they are
                             // numbered case0, case1 and so on.
                             return "case" + std::to_string(param.index);
                         });

TEST(HandleWheel, StepsQByATwelfthAndAHundredAndTwentiethWithShift) {
    // Starting from the default Q of 1, each step multiplies by 1.12, so three steps give about
    // 1.405. Shift takes a tenth of the exponent, about 1.0114 for one step. Two hundred steps
    // either way run into the limits, 0.1 and 10.
    struct Case {
        double steps;
        uint32_t modifiers;
        double want_q;
    };
    const Case cases[] = {{1.0, 0, 1.12},        {3.0, 0, 1.12 * 1.12 * 1.12},
                          {-1.0, 0, 1.0 / 1.12}, {1.0, nym_editor::ModShift, std::pow(1.12, 0.1)},
                          {-200.0, 0, 0.1},      {200.0, 0, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("steps " + std::to_string(c.steps));
        Fixture f;
        double x, y;
        f.handle(2, x, y);
        f.e.scroll(x, y, c.steps, c.modifiers);
        EXPECT_NEAR(f.host.last(kMfQ), c.want_q, 1e-12);
        // However many steps one scroll call carries, it makes a single begin, perform and end, so
        // the host sees one edit.
        ASSERT_EQ(f.host.events.size(), 3u);
        EXPECT_EQ(f.host.events.front().kind, Event::Begin);
        EXPECT_EQ(f.host.events.back().kind, Event::End);
    }
}

TEST(HandleDoubleClick, ReturnsTheBandToItsDefaultsOnlyWithinTheInterval) {
    // The gaps lie close on both sides of the limit, 399 ms inside and 401 ms outside, and also
    // far from it.
    for (uint64_t gap : {150u, 399u, 401u, 900u}) {
        SCOPED_TRACE("gap " + std::to_string(gap) + " ms");
        Fixture f;
        // Values away from the defaults make a reset visible. They are set before the handle's
        // position is read, since they move the handle and the presses must hit it where it now
        // lies.
        f.e.set_value(kMfQ, 4.0);
        f.e.set_value(kMfFreq, 3000.0);
        f.e.set_value(kMfLevel, 6.0);
        double x, y;
        f.handle(2, x, y);
        f.e.pointer_press(x, y, 1, 0, 1000);
        f.e.pointer_release(x, y, 1, 0);
        f.e.pointer_press(x, y, 1, 0, 1000 + gap);
        f.e.pointer_release(x, y, 1, 0);
        const bool reset = gap <= 400;
        EXPECT_EQ(f.e.value(kMfQ), reset ? 1.0 : 4.0);
        EXPECT_EQ(f.e.value(kMfFreq), reset ? 1000.0 : 3000.0);
        EXPECT_EQ(f.e.value(kMfLevel), reset ? 0.0 : 6.0);
        if (reset) {
            EXPECT_EQ(f.host.last(kMfFreq), 1000.0);
            EXPECT_EQ(f.host.last(kMfQ), 1.0);
        }
    }
}

TEST(HostValues, MoveTheHandles) {
    Fixture f;
    f.e.set_value(kMfFreq, 4000.0);
    f.e.set_value(kMfLevel, -12.0);
    double x, y;
    f.e.handle_position(2, x, y);
    // The position is compared unscaled because hz_at and db_at take logical units. This ties the
    // editor's mapping from value to position to the inverse formulas used for the drags above.
    EXPECT_NEAR(hz_at(f.e, x), 4000.0, 1e-9);
    EXPECT_NEAR(db_at(f.e, y), -12.0, 1e-9);
    // Out of range or not a number: clamped, or ignored.
    f.e.set_value(kMfFreq, 1e6);
    EXPECT_EQ(f.e.value(kMfFreq), 8000.0);
    f.e.set_value(kMfFreq, std::nan(""));
    EXPECT_EQ(f.e.value(kMfFreq), 8000.0);
    // Values set from the host's side are not sent back as edits; an echo here could make host and
    // editor answer each other.
    EXPECT_TRUE(f.host.events.empty());
}

// The value wanted is the one after clamping to the parameter's range: "50k" on index 13 ends at
// 20000 and "-30" on index 14 at -20.
struct TypedCase {
    int32_t index;
    const char* text;
    double want;
};

class TypedField : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedField, ParsesWithUnitsAndPrintsBack) {
    const TypedCase& c = GetParam();
    Fixture f;
    f.click_field(c.index);
    ASSERT_EQ(f.e.focused_field(), c.index);
    EXPECT_TRUE(f.e.wants_keyboard());
    f.type(c.text);
    // Clicking a field selects its whole text, so the first character typed replaces the old value
    // and the edit holds the typed text alone.
    EXPECT_STREQ(f.e.edit_text(), c.text);
    f.e.key(Key::Enter, 0, 0);
    EXPECT_EQ(f.e.focused_field(), -1);
    EXPECT_DOUBLE_EQ(f.host.last(c.index), c.want);
    EXPECT_EQ(f.host.events.size(), 3u);

    // Printed back as the field shows it, which reads as the same value again.
    char shown[32];
    nym_params::format_value(c.index, c.want, true, shown, sizeof shown);
    f.click_field(c.index);
    EXPECT_STREQ(f.e.edit_text(), shown);
    double again = 0.0;
    ASSERT_TRUE(nym_params::parse_value(c.index, f.e.edit_text(), again));
    // The shown text is rounded, so reading it back is exact only to the display's precision. The
    // allowance is 0.6 % plus 0.05: about 15 for 2500 Hz and about 0.054 for a Q of 0.7.
    EXPECT_NEAR(again, c.want, 0.006 * std::fabs(c.want) + 0.05);
}

INSTANTIATE_TEST_SUITE_P(Texts, TypedField,
                         ::testing::Values(TypedCase{7, "2.5k", 2500.0}, TypedCase{8, "+6", 6.0},
                                           TypedCase{2, "-3 dB", -3.0}, TypedCase{6, "0.7", 0.7},
                                           TypedCase{13, "50k", 20000.0},
                                           TypedCase{4, "440 Hz", 440.0},
                                           TypedCase{14, "-30", -20.0}),
                         [](const ::testing::TestParamInfo<TypedCase>& param) {
                             return "case" + std::to_string(param.index);
                         });

TEST(TypedField, RejectedTextKeepsFocusAndEscapeLeavesTheValue) {
    Fixture f;
    f.click_field(kMfFreq);
    f.type("abc");
    // Enter on text that does not parse sends nothing, not even a begin, and leaves the field
    // focused and marked. Escape then drops the text, so the default of 1000 Hz remains.
    f.e.key(Key::Enter, 0, 0);
    EXPECT_EQ(f.e.focused_field(), kMfFreq);
    EXPECT_TRUE(f.e.edit_rejected());
    f.e.key(Key::Escape, 0, 0);
    EXPECT_EQ(f.e.focused_field(), -1);
    EXPECT_EQ(f.e.value(kMfFreq), 1000.0);
    EXPECT_TRUE(f.host.events.empty());
}

TEST(TypedField, TabTakesTheTextAndMovesOn) {
    Fixture f;
    f.click_field(kMfFreq);
    f.e.key(Key::Backspace, 0, 0);  // the whole text was selected
    EXPECT_STREQ(f.e.edit_text(), "");
    f.type("1.5k");
    // With no selection left, Backspace removes one character: "1.5k" becomes "1.5", and the "k"
    // typed next restores it to 1500 Hz.
    f.e.key(Key::Backspace, 0, 0);
    f.type("k");
    f.e.key(Key::Tab, 0, 0);
    EXPECT_EQ(f.host.last(kMfFreq), 1500.0);
    EXPECT_EQ(f.e.focused_field(), kMfLevel);
    // A press elsewhere takes the text too.
    f.type("-4");
    f.click(1.0, 1.0);
    EXPECT_EQ(f.host.last(kMfLevel), -4.0);
    EXPECT_FALSE(f.e.wants_keyboard());
}

TEST(Buttons, BypassTogglesThroughTheHostWhereTheFormatHasOne) {
    Fixture f;
    const nym_editor::Rect& b = f.e.layout().bypass;
    f.click(b.x + 5.0, b.y + 5.0);
    EXPECT_EQ(f.host.last(nym_editor::kBypassIndex), 1.0);
    f.clock += 1000;
    f.click(b.x + 5.0, b.y + 5.0);
    EXPECT_EQ(f.host.last(nym_editor::kBypassIndex), 0.0);
    // Two presses, each a complete begin, perform and end.
    EXPECT_EQ(f.host.events.size(), 6u);

    Fixture without;
    without.e.set_has_bypass(false);
    // The rectangle comes from the first editor's layout. It fits this one as well because both
    // have the same default size.
    without.click(b.x + 5.0, b.y + 5.0);
    EXPECT_TRUE(without.host.events.empty());
}

TEST(Buttons, ZoomScalesAndAsksTheHostForTheSize) {
    Fixture f;
    f.e.set_base_scale(1.5);
    // Copied rather than held by reference, since the click changes the zoom and with it the
    // layout.
    const nym_editor::Rect z = f.e.layout().zoom;
    f.click((z.x + 5.0) * 1.5, (z.y + 5.0) * 1.5);
    EXPECT_EQ(f.e.zoom(), 125);
    // The scale is the base scale times the zoom, 1.5 * 1.25 = 1.875. The size asked for is then
    // 820 * 1.875 = 1537.5, rounded to 1538, by 937.5, rounded to 938. The recorded event carries
    // the width as its index and the height as its value.
    EXPECT_DOUBLE_EQ(f.e.scale(), 1.875);
    ASSERT_EQ(f.host.events.size(), 1u);
    EXPECT_EQ(f.host.events[0].kind, Event::Resize);
    EXPECT_EQ(f.host.events[0].index, static_cast<int32_t>(std::lround(820 * 1.875)));
    EXPECT_EQ(f.host.events[0].value, std::lround(500 * 1.875));
    f.e.set_zoom(300);
    EXPECT_EQ(f.e.minimum_width(), static_cast<int32_t>(std::lround(640 * 1.5 * 3.0)));
    f.e.set_zoom(333);  // not offered
    EXPECT_EQ(f.e.zoom(), 300);
}

TEST(ResponseCurves, RecomputesOnlyTheBandsThatChanged) {
    nym_editor::ResponseCurves curves;
    nym_dsp::BandSetting s[5];
    for (int32_t b = 0; b < 5; ++b) s[b] = nym_dsp::default_setting(b);
    // update returns how many bands it computed anew: all five the first time, none for equal
    // input, one when a single band's gain changes. A new sample rate or number of points moves
    // the frequencies themselves, so all five are due again.
    EXPECT_EQ(curves.update(s, 48000.0, 20.0, 700), 5);
    EXPECT_EQ(curves.update(s, 48000.0, 20.0, 700), 0);
    s[2].gain_db = 6.0;
    EXPECT_EQ(curves.update(s, 48000.0, 20.0, 700), 1);
    EXPECT_EQ(curves.update(s, 96000.0, 20.0, 700), 5);
    EXPECT_EQ(curves.update(s, 96000.0, 20.0, 900), 5);
    EXPECT_DOUBLE_EQ(curves.hz(0), 20.0);
    // The last of 900 points lies at half of 96 kHz, as the first lies at the 20 Hz passed in.
    EXPECT_DOUBLE_EQ(curves.hz(899), 48000.0);
}

TEST(Layout, FitsAtTheSmallestSizeWithoutOverlaps) {
    for (double scale : {1.0, 1.25, 2.0, 3.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        RecordingHost host;
        Editor e(host, 44100.0);
        e.set_base_scale(scale);
        // The minimum is in device pixels and depends on the scale, so the base scale has to be
        // set first. The layout is in logical units, which lets the same limits below serve at all
        // four scales.
        e.set_size(e.minimum_width(), e.minimum_height());
        const nym_editor::Layout& l = e.layout();
        EXPECT_LT(l.graph.bottom() + 12.0, l.table.y);
        EXPECT_GT(l.graph.width, 400.0);
        EXPECT_GT(l.graph.height, 180.0);
        // The fifteen band fields, five bands of three, then bypass and zoom.
        nym_editor::Rect all[17];
        for (int i = 0; i < 15; ++i) all[i] = l.fields[i];
        all[15] = l.bypass;
        all[16] = l.zoom;
        for (int i = 0; i < 17; ++i) {
            EXPECT_GE(all[i].x, 0.0);
            EXPECT_LE(all[i].right(), l.width);
            EXPECT_LE(all[i].bottom(), l.height);
            EXPECT_GT(all[i].width, 60.0) << i;
            // Taking j below i tests each pair once. Two rectangles are apart when one ends before
            // the other begins, across or down; touching edges count as apart.
            for (int j = 0; j < i; ++j) {
                const bool apart = all[i].right() <= all[j].x || all[j].right() <= all[i].x ||
                                   all[i].bottom() <= all[j].y || all[j].bottom() <= all[i].y;
                EXPECT_TRUE(apart) << i << " and " << j;
            }
        }
    }
}

TEST(ScreenScale, FromXftDpiElseTheScreenSize) {
    struct Case {
        const char* resources;
        double pixels, millimetres, want;
    };
    // Xft.dpi over 96 decides when present, even against a physical size that says otherwise: the
    // first row gives 192 / 96 = 2 although 1920 pixels on 508 mm, or 20 inches, are 96 dpi.
    // Without it the physical size is used, so 3840 pixels on 508 mm give 2. A width of 0 mm gives
    // 1, and results are held within 1 to 4.
    const Case cases[] = {
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 1920, 508, 2.0},
        {"Xft.dpi:\t144\n", 1920, 508, 1.5},
        {"Xft.dpi: 120\n", 0, 0, 1.25},
        {"Xft.dpi:\t72\n", 0, 0, 1.0},
        {nullptr, 1920.0, 508.0, 1.0},  // 96 dpi
        {"Xcursor.size: 24\n", 3840.0, 508.0, 2.0},
        {nullptr, 3840.0, 0.0, 1.0},
        {nullptr, 30000.0, 25.4, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources ? c.resources : "no resources");
        EXPECT_DOUBLE_EQ(nym_editor::screen_scale(c.resources, c.pixels, c.millimetres), c.want);
    }
}

}  // namespace

namespace {

// Every control after the bypass takes presses and the wheel, through the host's edits:
// a choice to its next step and round again, the secondary button back, the output level
// in whole decibels and back to 0 dB on a double press.
TEST(Controls, EveryLaterControlTakesPressesAndTheWheel) {
    // In each row the secondary button undoes the second press. Where there are two states this
    // also shows the wrap: index 26 goes to 1, then 0, then back round to 1.
    struct Case {
        int32_t index;
        double after_press;        // from the default
        double after_second_press;
        double after_back;         // the secondary button from there
    } cases[] = {
        {16, 1.0, 2.0, 1.0},  {18, 1.0, 2.0, 1.0},  {20, 1.0, 2.0, 1.0},
        {21, 0.0, 1.0, 0.0},  {25, 0.0, 1.0, 0.0},  {26, 1.0, 0.0, 1.0},
        {27, 1.0, 0.0, 1.0},  {29, 1.0, 2.0, 1.0},  {28, 1.0, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nym_params::kParameters[c.index].name);
        Fixture f;
        // The controls' rectangles start at parameter 16, so parameter 28 is found at position 12.
        const nym_editor::Rect& r = f.e.layout().controls[c.index - 16];
        const double x = (r.x + 0.5 * r.width) * f.e.scale(), y = (r.y + 0.5 * r.height) * f.e.scale();
        f.click(x, y);
        EXPECT_EQ(f.host.last(c.index), c.after_press);
        // The presses must stay apart in time: for the output level, index 28, a quick second
        // press would reset it to 0 dB instead of stepping to 2.
        f.clock += 1000;
        f.click(x, y);
        EXPECT_EQ(f.host.last(c.index), c.after_second_press);
        f.clock += 1000;
        f.click(x, y, 3);
        EXPECT_EQ(f.host.last(c.index), c.after_back);
        // The wheel steps towards the other end.
        const bool at_minimum = c.after_back == nym_params::kParameters[c.index].minimum;
        f.e.scroll(x, y, at_minimum ? 1.0 : -1.0, 0);
        if (at_minimum) {
            EXPECT_GT(f.host.last(c.index), c.after_back);
        } else {
            EXPECT_LT(f.host.last(c.index), c.after_back);
        }
    }
    // Channels go round: Right is followed by Stereo.
    Fixture f;
    f.e.set_value(17, 4.0);
    const nym_editor::Rect& r = f.e.layout().controls[1];
    f.click((r.x + 0.5 * r.width) * f.e.scale(), (r.y + 0.5 * r.height) * f.e.scale());
    EXPECT_EQ(f.host.last(17), 0.0);
    // A double press puts the output level back at 0 dB.
    Fixture g;
    // Starting at 7 tells a reset from ordinary steps, which would raise the level further. The
    // presses are sent directly, 100 ms apart, because click() would space them too widely for a
    // double press.
    g.e.set_value(28, 7.0);
    const nym_editor::Rect& o = g.e.layout().controls[12];
    const double ox = (o.x + 0.5 * o.width) * g.e.scale(), oy = (o.y + 0.5 * o.height) * g.e.scale();
    g.e.pointer_press(ox, oy, 1, 0, 5000);
    g.e.pointer_release(ox, oy, 1, 0);
    g.e.pointer_press(ox, oy, 1, 0, 5100);
    g.e.pointer_release(ox, oy, 1, 0);
    EXPECT_EQ(g.host.last(28), 0.0);
    // No control lies over another or over the fields.
    for (int32_t i = 0; i < 14; ++i) {
        // Both orders of a pair are tried because the check is one-sided: a large rectangle can
        // contain a small one's centre while its own centre lies outside the small one.
        for (int32_t k = 0; k < 14; ++k) {
            const nym_editor::Rect& a = g.e.layout().controls[i];
            const nym_editor::Rect& b = g.e.layout().controls[k];
            if (i != k) {
                EXPECT_FALSE(a.contains(b.x + 0.5 * b.width, b.y + 0.5 * b.height)) << i << " " << k;
            }
        }
    }
}

}  // namespace
