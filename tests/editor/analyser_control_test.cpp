// The analyser in the editor: its control and menu (settings of the editor alone, never a
// host edit), when audio asks for a frame and when it must not, and where the spectrum is
// drawn, found by its colour in an offscreen rendering at the level axis's places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/audio_pump.h"
#include "editor_test_support.h"

namespace {

using namespace editor_test;
using nym_editor::AnalyserCurve;
using nym_editor::AnalyserResolution;
using nym_editor::AnalyserSource;
using nym_editor::AnalyserSpeed;
using nym_editor::Editor;
using nym_editor::Key;
using nym_editor::Rect;
using Entry = Editor::AnalyserEntry;

struct Fixture {
    RecordingHost host;
    Editor e{host, 48000.0};
    uint64_t clock = 10000;
    double phase = 0.0;

    void press(double lx, double ly, int32_t button = 1) {
        clock += 1000;
        e.pointer_press(lx * e.scale(), ly * e.scale(), button, 0, clock);
        e.pointer_release(lx * e.scale(), ly * e.scale(), button, 0);
    }
    // The control's middle (the source) and its triangle (the menu).
    void press_control(int32_t button = 1) {
        const Rect& r = e.layout().analyser;
        press(r.x + 0.3 * r.width, r.y + 0.5 * r.height, button);
    }
    void press_triangle() {
        const Rect& r = e.layout().analyser;
        press(r.right() - 5.0, r.y + 0.5 * r.height);
    }
    void press_entry(Entry entry) {
        const Rect r = e.analyser_row_rect(static_cast<int32_t>(entry));
        press(r.x + 0.5 * r.width, r.y + 0.5 * r.height);
    }
    // A sine of this amplitude in both channels of the input and the output.
    void play(double seconds, double amplitude, double hz, bool bypassed = false) {
        const int64_t total = std::llround(seconds * e.sample_rate());
        for (int64_t fed = 0; fed < total;) {
            const int32_t block = static_cast<int32_t>(std::min<int64_t>(480, total - fed));
            std::vector<float> v(block);
            fed += block;
            for (float& s : v) {
                s = static_cast<float>(amplitude * std::sin(phase));
                phase += 2.0 * 3.14159265358979323846 * hz / e.sample_rate();
            }
            nym_editor::AudioFrames frames{
                {v.data(), v.data()}, {v.data(), v.data()}, block, bypassed};
            e.take_audio(frames);
        }
    }
    void draw() { Rendering r(e); }
};

TEST(AnalyserControl, StepsThroughTheSourcesLikeTheOtherChoices) {
    Fixture f;
    EXPECT_EQ(f.e.analyser().source(), AnalyserSource::Off);
    const AnalyserSource forward[] = {AnalyserSource::Input, AnalyserSource::Output,
                                      AnalyserSource::Both, AnalyserSource::Off};
    for (AnalyserSource want : forward) {
        f.press_control();
        EXPECT_EQ(f.e.analyser().source(), want);
    }
    f.press_control(3);  // the secondary button goes back, round to the last
    EXPECT_EQ(f.e.analyser().source(), AnalyserSource::Both);
    const Rect& r = f.e.layout().analyser;
    const double x = (r.x + 10.0) * f.e.scale(), y = (r.y + 5.0) * f.e.scale();
    f.e.scroll(x, y, 1.0, 0);  // the wheel stops at the ends
    EXPECT_EQ(f.e.analyser().source(), AnalyserSource::Both);
    for (int i = 0; i < 5; ++i) f.e.scroll(x, y, -1.0, 0);
    EXPECT_EQ(f.e.analyser().source(), AnalyserSource::Off);
    EXPECT_FALSE(f.e.analyser_menu_open());
    EXPECT_TRUE(f.host.events.empty()) << "the analyser is the editor's own, no host value";
}

TEST(AnalyserControl, ItsTriangleOpensAMenuOfEverySetting) {
    struct Case {
        Entry entry;
        AnalyserSource source;
        AnalyserSpeed speed;
        AnalyserResolution resolution;
        bool peak_hold;
    } cases[] = {
        {Entry::Output, AnalyserSource::Output, AnalyserSpeed::Medium, AnalyserResolution::Medium,
         true},
        {Entry::Both, AnalyserSource::Both, AnalyserSpeed::Medium, AnalyserResolution::Medium,
         true},
        {Entry::Fast, AnalyserSource::Off, AnalyserSpeed::Fast, AnalyserResolution::Medium, true},
        {Entry::Slow, AnalyserSource::Off, AnalyserSpeed::Slow, AnalyserResolution::Medium, true},
        {Entry::Coarse, AnalyserSource::Off, AnalyserSpeed::Medium, AnalyserResolution::Coarse,
         true},
        {Entry::Fine, AnalyserSource::Off, AnalyserSpeed::Medium, AnalyserResolution::Fine, true},
        {Entry::PeakHold, AnalyserSource::Off, AnalyserSpeed::Medium, AnalyserResolution::Medium,
         false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.press_triangle();
        ASSERT_TRUE(f.e.analyser_menu_open());
        EXPECT_TRUE(f.e.wants_keyboard());
        // The rows lie in the window, below the control.
        const Rect last = f.e.analyser_row_rect(Editor::kAnalyserEntries - 1);
        EXPECT_LE(last.bottom(), f.e.layout().height);
        EXPECT_GE(f.e.analyser_row_rect(0).y, f.e.layout().analyser.bottom());
        f.press_entry(c.entry);
        const std::string name = f.e.analyser_entry_label(static_cast<int32_t>(c.entry));
        EXPECT_FALSE(f.e.analyser_menu_open()) << name;
        EXPECT_EQ(f.e.analyser().source(), c.source) << name;
        EXPECT_EQ(f.e.analyser().speed(), c.speed) << name;
        EXPECT_EQ(f.e.analyser().resolution(), c.resolution) << name;
        EXPECT_EQ(f.e.analyser().peak_hold(), c.peak_hold) << name;
        EXPECT_TRUE(f.e.analyser_entry_checked(static_cast<int32_t>(c.entry)) ||
                    c.entry == Entry::PeakHold)
            << name;
        EXPECT_TRUE(f.host.events.empty()) << name;
    }
}

TEST(AnalyserControl, TheMenuTakesKeysAndAClickBesideItOnlyClosesIt) {
    Fixture f;
    f.press_triangle();
    ASSERT_EQ(f.e.analyser_menu_selected(), static_cast<int32_t>(Entry::Off));
    for (int i = 0; i < 3; ++i) f.e.key(Key::Down, 0, 0);
    f.e.key(Key::Enter, 0, 0);
    EXPECT_EQ(f.e.analyser().source(), AnalyserSource::Both);
    EXPECT_FALSE(f.e.analyser_menu_open());

    f.press_triangle();
    f.e.key(Key::Up, 0, 0);  // stops at the first row
    f.e.key(Key::Up, 0, 0);
    f.e.key(Key::Escape, 0, 0);
    EXPECT_FALSE(f.e.analyser_menu_open());
    EXPECT_EQ(f.e.analyser().source(), AnalyserSource::Both);

    f.press_triangle();
    const Rect& bypass = f.e.layout().bypass;  // beside the menu: closes it, no bypass
    f.press(bypass.x + 4.0, bypass.y + 4.0);
    EXPECT_FALSE(f.e.analyser_menu_open());
    EXPECT_TRUE(f.host.events.empty());

    // The pointer over a row chooses it, as in the preset menu.
    f.press_triangle();
    const Rect slow = f.e.analyser_row_rect(static_cast<int32_t>(Entry::Slow));
    f.e.pointer_motion((slow.x + 20.0) * f.e.scale(), (slow.y + 5.0) * f.e.scale(), 0);
    EXPECT_EQ(f.e.analyser_menu_selected(), static_cast<int32_t>(Entry::Slow));
}

TEST(AnalyserControl, ClearingThePeakHoldDropsItToTheCurve) {
    Fixture f;
    f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Output));
    f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Fast));
    const double hz = 1500.0;
    f.play(0.4, 1.0, hz);
    for (int i = 0; i < 80; ++i) {  // 1.6 s at -40 dBFS, a frame every 20 ms
        f.play(0.02, 0.01, hz);
        f.draw();
    }
    const int32_t bin = static_cast<int32_t>(std::lround(hz / f.e.analyser().bin_hz()));
    EXPECT_NEAR(f.e.analyser().peak_db(AnalyserCurve::Output, bin), 0.0, 0.5);
    f.press_triangle();
    f.press_entry(Entry::ClearPeakHold);
    EXPECT_NEAR(f.e.analyser().peak_db(AnalyserCurve::Output, bin), -40.0, 0.5);
}

// Audio asks for a frame only where the analyser shows it moving: never while it is off,
// the plug-in bypassed or the input silent. Nothing is transformed until a frame is drawn,
// so that a hidden window (which draws nothing) costs no transform.
// The report a check of the whole path reads (editor/audio_pump.h): what the analyser
// shows, its source and each curve's loudest tones, once a frame has been drawn.
TEST(AnalyserEditor, TheReportNamesTheTonesTheGraphShows) {
    Fixture f;
    f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Output));
    f.play(1.0, 0.5, 1000.0);
    EXPECT_EQ(nym_editor::shown_report(f.e, 48000, false).find("analyser_output"),
              std::string::npos)
        << "no curve before a frame was drawn";
    f.draw();
    const std::string report = nym_editor::shown_report(f.e, 48000, false);
    EXPECT_NE(report.find("\nanalyser output\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("analyser_input"), std::string::npos) << report;
    const size_t at = report.find("analyser_output ");
    ASSERT_NE(at, std::string::npos) << report;
    double hz = 0.0, db = 0.0;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "analyser_output %lf %lf", &hz, &db), 2) << report;
    EXPECT_NEAR(hz, 1000.0, f.e.analyser().bin_hz());
    EXPECT_NEAR(db, 20.0 * std::log10(0.5), 0.3);
    f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Off));
    EXPECT_NE(nym_editor::shown_report(f.e, 48000, false).find("\nanalyser off\n"),
              std::string::npos);
}

TEST(AnalyserEditor, AudioAsksForAFrameOnlyWhenTheCurveMoves) {
    struct Case {
        const char* name;
        bool on;
        double amplitude;
        bool bypassed;
        bool redraw;
    } cases[] = {{"off", false, 0.5, false, false},
                 {"playing", true, 0.5, false, true},
                 {"bypassed", true, 0.5, true, false},
                 {"silent", true, 0.0, false, false}};
    for (const Case& c : cases) {
        Fixture f;
        // The meters take the same audio: they first settle on it with the analyser off,
        // so that only the analyser can ask for a frame below.
        f.play(0.5, c.amplitude, 1000.0, c.bypassed);
        if (c.on) f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Both));
        f.draw();
        ASSERT_FALSE(f.e.needs_redraw());
        f.play(0.5, c.amplitude, 1000.0, c.bypassed);
        EXPECT_EQ(f.e.needs_redraw(), c.redraw) << c.name;
        EXPECT_FALSE(f.e.analyser().has_spectrum(AnalyserCurve::Output)) << c.name;
        f.draw();
        EXPECT_EQ(f.e.analyser().has_spectrum(AnalyserCurve::Output), c.redraw) << c.name;
    }
}

// The spectrum moves on at most every 38 ms of audio: with a 50 Hz timer handing over
// 20 ms each tick, every other tick asks for a frame; with 60 Hz ticks, every third; with
// 30 Hz ticks (33 ms), every other one.
TEST(AnalyserEditor, AsksForAFrameAtMostEvery38MillisecondsOfAudio) {
    struct Case {
        double tick_seconds;
        int32_t want_frames;  // of 30 ticks
    } cases[] = {{0.02, 15}, {1.0 / 60.0, 10}, {1.0 / 30.0, 15}, {0.01, 7}};
    for (const Case& c : cases) {
        Fixture f;
        f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Output));
        f.play(0.5, 0.5, 1000.0);
        f.draw();
        int32_t frames = 0;
        for (int i = 0; i < 30; ++i) {
            f.play(c.tick_seconds, 0.5, 1000.0);
            if (f.e.needs_redraw()) {
                ++frames;
                f.draw();
            }
        }
        EXPECT_EQ(frames, c.want_frames) << c.tick_seconds;
    }
}

TEST(AnalyserEditor, ANewRateStartsTheCurvesAfresh) {
    Fixture f;
    f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Output));
    f.play(0.5, 0.5, 1000.0);
    f.draw();
    ASSERT_TRUE(f.e.analyser().has_spectrum(AnalyserCurve::Output));
    f.e.set_sample_rate(96000.0);
    EXPECT_FALSE(f.e.analyser().has_spectrum(AnalyserCurve::Output));
    EXPECT_EQ(f.e.analyser().sample_rate(), 96000.0);
    EXPECT_EQ(f.e.analyser().source(), AnalyserSource::Output) << "the settings stay";
}

// The colour a fill of this colour and opacity gives over the graph's background.
nym_editor::Colour over_graph(const nym_editor::Colour& c, double alpha) {
    const nym_editor::Colour& g = nym_editor::kGraphBackground;
    return {c.r * alpha + g.r * (1.0 - alpha), c.g * alpha + g.g * (1.0 - alpha),
            c.b * alpha + g.b * (1.0 - alpha)};
}

// A sine's spectrum reaches from the graph's bottom up to its level on the analyser's
// axis (0 dBFS at the top, -90 dBFS at the bottom), at the sine's frequency alone.
TEST(AnalyserPicture, TheSpectrumRisesToTheSinesLevelAtItsFrequency) {
    for (double level_db : {-20.0, -45.0}) {
        Fixture f;
        f.e.set_size(1000, 560);
        f.e.choose_analyser_entry(static_cast<int32_t>(Entry::Output));
        f.e.choose_analyser_entry(static_cast<int32_t>(Entry::PeakHold));  // off: no line
        const double hz = 1500.0;                                          // no grid line here
        f.play(0.5, std::pow(10.0, level_db / 20.0), hz);
        Rendering r(f.e);
        const nym_editor::Layout& l = f.e.layout();
        const nym_editor::Colour fill =
            over_graph(nym_editor::kSpectrumFill, nym_editor::kSpectrumFillAlpha);
        const double top = l.graph.y + l.graph.height * (-level_db / 90.0);
        const int x = static_cast<int>(std::floor(l.x_of_hz(hz)));
        auto filled = [&](int px, double y) {
            return r.distance(px, static_cast<int>(std::lround(y)), fill) <= 3;
        };
        const std::string where = "level " + std::to_string(level_db);
        EXPECT_TRUE(filled(x, top + 4.0)) << where;
        EXPECT_FALSE(filled(x, top - 4.0)) << where;
        // An octave away the spectrum lies at the bottom.
        EXPECT_FALSE(filled(static_cast<int>(l.x_of_hz(hz / 2.0)), top + 4.0)) << where;
        EXPECT_FALSE(filled(static_cast<int>(l.x_of_hz(hz * 2.0)) + 3, top + 4.0)) << where;
    }
}

}  // namespace
