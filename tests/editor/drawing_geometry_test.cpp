// The editor drawn offscreen, checked by geometry: in a column of pixels the total curve
// and a band's curve lie where the response of the sections, stepped with an impulse in
// the test, puts them; each handle's ring is centred on its band's frequency and level.
// The axes are mapped here by their own formulas (20 Hz to Nyquist logarithmic, +24 to
// -24 dB linear) from the graph's rectangle alone.
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "dsp/parameters.h"
#include "editor_test_support.h"

namespace {

using namespace editor_test;
using nym_editor::Editor;

struct Setting {
    int32_t band;
    double q, freq, gain_db;
};

struct CurveCase {
    const char* name;
    double rate;
    int width, height;
    double scale;
    std::vector<Setting> settings;
    std::vector<double> probes_hz;  // for the total, away from every handle
    int32_t band;                   // whose own curve is checked too, -1 for none
    // For the band's curve: where it stands apart from the total and from 0 dB (where the
    // flat bands lie over it).
    std::vector<double> band_probes_hz;
};

void apply(Editor& e, const std::vector<Setting>& settings) {
    for (const Setting& s : settings) {
        e.set_value(3 * s.band, s.q);
        e.set_value(3 * s.band + 1, s.freq);
        e.set_value(3 * s.band + 2, s.gain_db);
    }
}

// Device pixels of a frequency and a level, from the graph's rectangle.
double x_of(const Editor& e, double hz) {
    const nym_editor::Rect& g = e.layout().graph;
    const double nyquist = 0.5 * e.sample_rate();
    return e.scale() * (g.x + g.width * std::log(hz / 20.0) / std::log(nyquist / 20.0));
}
double hz_at(const Editor& e, double device_x) {
    const nym_editor::Rect& g = e.layout().graph;
    const double nyquist = 0.5 * e.sample_rate();
    return 20.0 * std::exp((device_x / e.scale() - g.x) / g.width * std::log(nyquist / 20.0));
}
double y_of(const Editor& e, double db) {
    const nym_editor::Rect& g = e.layout().graph;
    return e.scale() * (g.y + g.height * (24.0 - db) / 48.0);
}

// The band's response at hz from its section run with an impulse.
std::complex<double> measured(const Editor& e, int32_t band, double hz) {
    const nym_dsp::BandSetting s = e.band_setting(band);
    const core_test::Design d{nym_params::kBands[band].type, s.q, s.freq, s.gain_db};
    return core_test::discrete_response(core_test::make_section(d, e.sample_rate()), {hz})[0];
}

// The row where a line of this colour crosses the column: around the pixel closest to the
// colour, the mean of the rows that come near it (anti-aliasing blends a thin line's edges
// into what lies beneath).
double row_of_colour(const Rendering& r, int column, int top, int bottom,
                     const nym_editor::Colour& c) {
    int best = -1, best_distance = 256;
    for (int y = top; y < bottom; ++y) {
        const int d = r.distance(column, y, c);
        if (d < best_distance) {
            best = y;
            best_distance = d;
        }
    }
    if (best < 0 || best_distance > 80) return -1.0;
    double sum = 0.0, weights = 0.0;
    for (int y = std::max(top, best - 3); y <= std::min(bottom - 1, best + 3); ++y) {
        const double w = std::max(0, best_distance + 60 - r.distance(column, y, c));
        sum += w * (y + 0.5);
        weights += w;
    }
    return sum / weights;
}

class CurvePixels : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurvePixels, LieWhereTheRunningFiltersPutThem) {
    const CurveCase& c = GetParam();
    RecordingHost host;
    Editor e(host, c.rate);
    e.set_base_scale(c.scale);
    e.set_size(c.width, c.height);
    apply(e, c.settings);
    const Rendering r(e);
    const nym_editor::Rect& g = e.layout().graph;
    const int top = static_cast<int>(g.y * c.scale),
              bottom = static_cast<int>(g.bottom() * c.scale);

    for (double probe : c.probes_hz) {
        SCOPED_TRACE(std::string(c.name) + ", probe " + std::to_string(probe) + " Hz");
        const int column = static_cast<int>(x_of(e, probe));
        const double hz = hz_at(e, column + 0.5);
        std::complex<double> total = 1.0;
        for (int32_t b = 0; b < 5; ++b) total *= measured(e, b, hz);
        const double want = y_of(e, core_test::db(std::abs(total)));
        const double got = row_of_colour(r, column, top, bottom, nym_editor::kTotal);
        EXPECT_NEAR(got, want, 1.0) << "total " << core_test::db(std::abs(total)) << " dB";
    }
    for (double probe : c.band_probes_hz) {
        SCOPED_TRACE(std::string(c.name) + ", band probe " + std::to_string(probe) + " Hz");
        const int column = static_cast<int>(x_of(e, probe));
        const double hz = hz_at(e, column + 0.5);
        const double want = y_of(e, core_test::db(std::abs(measured(e, c.band, hz))));
        const double got = row_of_colour(r, column, top, bottom, nym_editor::kBandColours[c.band]);
        EXPECT_NEAR(got, want, 1.0) << "band " << c.band;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CurvePixels,
    ::testing::Values(CurveCase{"mid boost, low cut",
                                48000.0,
                                820,
                                500,
                                1.0,
                                {{2, 1.0, 1000.0, 6.0}, {0, 1.0, 100.0, -8.0}},
                                {30.0, 300.0, 3000.0, 12000.0, 22000.0},
                                -1,
                                {}},
                      CurveCase{"two overlapping peaks",
                                48000.0,
                                1200,
                                600,
                                1.0,
                                {{1, 0.7, 300.0, 10.0}, {2, 1.0, 1000.0, -8.0}},
                                {500.0, 700.0, 3000.0},
                                1,
                                {500.0, 700.0}},
                      CurveCase{"high shelf near Nyquist",
                                44100.0,
                                1200,
                                600,
                                1.0,
                                {{4, 1.0, 16000.0, 12.0}, {3, 3.0, 5000.0, -9.0}},
                                {2500.0, 7000.0, 19000.0, 21500.0},
                                3,
                                {4000.0, 6500.0}},
                      CurveCase{"double density at 96 kHz",
                                96000.0,
                                1640,
                                1000,
                                2.0,
                                {{1, 0.5, 300.0, 10.0}, {4, 2.0, 3000.0, -6.0}},
                                {60.0, 1200.0, 40000.0},
                                4,
                                {1200.0, 1500.0}},
                      CurveCase{"low rate",
                                22050.0,
                                820,
                                500,
                                1.0,
                                {{4, 0.7, 4000.0, -15.0}, {0, 2.0, 300.0, 12.0}},
                                {700.0, 1400.0, 8000.0, 10500.0},
                                0,
                                // Where the high shelf has moved the total a few lines
                                // away from the low shelf's line, which it would hide,
                                // off the grid's lines and the other bands' handles.
                                {1400.0, 1700.0}}),
    [](const ::testing::TestParamInfo<CurveCase>& param) {
        return "case" + std::to_string(param.index);
    });

struct HandleCase {
    double rate;
    double scale;
    std::vector<Setting> settings;
};

class HandlePixels : public ::testing::TestWithParam<HandleCase> {};

TEST_P(HandlePixels, RingsAreCentredOnTheBandsFrequencyAndLevel) {
    const HandleCase& c = GetParam();
    RecordingHost host;
    Editor e(host, c.rate);
    e.set_base_scale(c.scale);
    e.set_size(static_cast<int>(900 * c.scale), static_cast<int>(520 * c.scale));
    apply(e, c.settings);
    const Rendering r(e);
    for (int32_t b = 0; b < 5; ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        const nym_dsp::BandSetting s = e.band_setting(b);
        const double want_x = x_of(e, s.freq), want_y = y_of(e, s.gain_db);
        const int reach =
            static_cast<int>(std::ceil((nym_editor::kHandleDrawRadius + 4.0) * c.scale));
        // Weighted by how white a pixel is beyond any band colour, the total curve or the
        // background, a measure that is the same all round the ring.
        double sx = 0.0, sy = 0.0, weights = 0.0;
        int count = 0;
        for (int y = static_cast<int>(want_y) - reach; y <= static_cast<int>(want_y) + reach; ++y)
            for (int x = static_cast<int>(want_x) - reach; x <= static_cast<int>(want_x) + reach;
                 ++x) {
                if (x < 0 || y < 0 || x >= r.width() || y >= r.height()) continue;
                int red, green, blue;
                r.pixel(x, y, red, green, blue);
                const double w = std::max(0, std::min({red, green, blue}) - 200);
                if (w <= 0.0) continue;
                sx += w * (x + 0.5);
                sy += w * (y + 0.5);
                weights += w;
                ++count;
            }
        sx /= weights;
        sy /= weights;
        ASSERT_GT(count, 10);
        EXPECT_NEAR(sx, want_x, 0.6);
        EXPECT_NEAR(sy, want_y, 0.6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HandlePixels,
    ::testing::Values(
        HandleCase{48000.0, 1.0, {}},
        HandleCase{44100.0,
                   1.0,
                   {{0, 1.0, 40.0, -12.0},
                    {1, 1.0, 250.0, 15.0},
                    {2, 2.0, 1500.0, -20.0},
                    {3, 1.0, 6000.0, 7.5},
                    {4, 1.0, 15000.0, 20.0}}},
        HandleCase{
            96000.0, 2.0, {{0, 1.0, 480.0, 3.0}, {2, 1.0, 125.0, 10.0}, {4, 1.0, 19000.0, -18.0}}},
        HandleCase{48000.0, 1.5, {{3, 1.0, 17000.0, -4.0}, {1, 1.0, 41.0, 19.0}}}),
    [](const ::testing::TestParamInfo<HandleCase>& param) {
        return "case" + std::to_string(param.index);
    });

}  // namespace

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(double r, double g, double b) {
    auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double contrast(double l1, double l2) {
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The dashed analogue target can be read: where it parts from the total near the Nyquist
// frequency, it lies where the analogue prototype (evaluated here) puts it, in its own
// colour, at a contrast against the graph of at least 4.5 : 1 (the guidelines' figure for
// text), along most of its length (the dashes' gaps aside).
TEST(AnalogueTarget, DrawnReadablyWhereThePrototypePutsIt) {
    RecordingHost host;
    Editor e(host, 44100.0);
    e.set_base_scale(2.0);
    e.set_size(2400, 1120);
    apply(e, {{4, 1.0, 16000.0, 12.0}});
    Rendering r(e);
    const nym_editor::Colour bg = nym_editor::kGraphBackground;
    const double background = luminance(bg.r, bg.g, bg.b);
    const int first = static_cast<int>(std::ceil(x_of(e, 12000.0)));
    const int last = static_cast<int>(std::floor(x_of(e, 21900.0)));
    int columns = 0, drawn = 0;
    double weakest = 1e9;
    for (int x = first; x <= last; ++x) {
        const double hz = hz_at(e, x + 0.5);
        const nym_dsp::BandSetting s = e.band_setting(4);
        const double analogue_db = core_test::db(static_cast<double>(std::abs(
            nym_reference::analogue_response(nym_params::kBands[4].type, s.q, s.freq, s.gain_db, hz))));
        const double total_db = core_test::db(std::abs(measured(e, 4, hz)));
        const double y = y_of(e, analogue_db);
        if (std::fabs(y - y_of(e, total_db)) < 6.0) continue;  // the total lies over it
        ++columns;
        // The brightest pixel on the line's rows.
        double best = 0.0;
        int best_distance = 256;
        for (int row = static_cast<int>(y) - 2; row <= static_cast<int>(y) + 2; ++row) {
            int pr, pg, pb;
            r.pixel(x, row, pr, pg, pb);
            best = std::max(best, luminance(pr / 255.0, pg / 255.0, pb / 255.0));
            best_distance = std::min(best_distance, r.distance(x, row, nym_editor::kAnalogue));
        }
        if (best_distance <= 40) {
            ++drawn;
            weakest = std::min(weakest, contrast(best, background));
        }
    }
    ASSERT_GE(columns, 20);
    EXPECT_GE(drawn, columns * 4 / 10) << drawn << " of " << columns << " columns";
    EXPECT_GE(weakest, 4.5);
}

}  // namespace
