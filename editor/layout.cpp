#include "editor/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace nym_editor {

namespace {

constexpr double kMargin = 8.0;
constexpr double kAxisLabelWidth = 34.0;
constexpr double kAxisLabelHeight = 18.0;
constexpr double kRowHeight = 24.0;
constexpr double kRowGap = 4.0;
constexpr double kRowLabelWidth = 52.0;
constexpr double kSideColumnWidth = 140.0;
constexpr double kControlColumnWidth = 96.0;
constexpr double kPresetNameWidth = 260.0;
constexpr double kNarrowPresetNameWidth = 200.0;
constexpr double kAnalyserWidth = 72.0;
constexpr double kAnalyserMenuWidth = 210.0;
constexpr int32_t kAnalyserMenuRows = 12;
constexpr double kMenuRowHeight = 20.0;
constexpr double kColumnGap = 6.0;
// The meters' strip, and its distance from the graph: more than a handle's reach, so that
// a handle at the graph's right edge neither covers a meter nor is taken for one.
constexpr double kMeterStripWidth = 36.0;
constexpr double kMeterGap = 14.0;
constexpr double kMeterBarWidth = 7.0;
constexpr double kClipLightHeight = 9.0;

}  // namespace

Layout Layout::make(int32_t pixel_width, int32_t pixel_height, double scale_, double sample_rate) {
    Layout l;
    l.scale = scale_ > 0.0 ? scale_ : 1.0;
    l.width = std::max(1.0, static_cast<double>(pixel_width) / l.scale);
    l.height = std::max(1.0, static_cast<double>(pixel_height) / l.scale);
    l.nyquist = 0.5 * sample_rate;

    // The table keeps its height; the graph takes the rest.
    const double table_height = 4.0 * kRowHeight + 3.0 * kRowGap;
    l.table = {kMargin, l.height - kMargin - table_height, l.width - 2.0 * kMargin, table_height};
    const double graph_bottom = l.table.y - kMargin - kAxisLabelHeight;
    // The preset bar on top; the graph's top label reaches half a line above the graph.
    const double bar_x = kMargin + kAxisLabelWidth;
    // The name gives up some room in a narrow window, so that the message keeps enough.
    const double name_width =
        std::clamp(l.width - 440.0, kNarrowPresetNameWidth, kPresetNameWidth);
    l.preset_name = {bar_x, kMargin, std::min(name_width, l.width - kMargin - bar_x), kRowHeight};
    l.message = {l.preset_name.right() + kColumnGap, kMargin,
                 std::max(0.0, l.width - kMargin - l.preset_name.right() - kColumnGap), kRowHeight};
    const double graph_top = l.preset_name.bottom() + kMargin;
    const double graph_width = l.width - 2.0 * kMargin - kAxisLabelWidth - kMeterGap - kMeterStripWidth;
    l.graph = {bar_x, graph_top, std::max(1.0, graph_width), std::max(1.0, graph_bottom - graph_top)};
    l.level_axis = {0.0, l.graph.y - 0.5 * kRowHeight, l.graph.x,
                    l.graph.height + kRowHeight};
    l.meters = {l.graph.right() + kMeterGap, graph_top, kMeterStripWidth, l.graph.height};
    const double pair = 0.5 * kMeterStripWidth;  // a meter and half the gap between them
    const double bars_top = graph_top + kClipLightHeight + 3.0;
    for (int side = 0; side < 2; ++side) {
        const double x = l.meters.x + side * pair + (side == 0 ? 0.0 : 0.5 * (pair - 2.0 * kMeterBarWidth - 2.0));
        for (int c = 0; c < 2; ++c)
            l.meter_bars[2 * side + c] = {x + c * (kMeterBarWidth + 2.0), bars_top, kMeterBarWidth,
                                          std::max(1.0, l.graph.bottom() - bars_top)};
        l.clip_lights[side] = {x, graph_top, 2.0 * kMeterBarWidth + 2.0, kClipLightHeight};
        l.meter_columns[side] = {x, graph_top, 2.0 * kMeterBarWidth + 2.0, l.graph.height};
    }
    l.menu_row_height = kMenuRowHeight;
    l.menu = {l.preset_name.x, l.preset_name.bottom(), l.preset_name.width,
              std::max(0.0, l.height - kMargin - l.preset_name.bottom())};

    const double bands_x = l.table.x + kRowLabelWidth;
    const double bands_width = l.table.width - kRowLabelWidth - kSideColumnWidth - kColumnGap;
    const double column = bands_width / 5.0;
    auto row_y = [&](int row) { return l.table.y + row * (kRowHeight + kRowGap); };
    for (int b = 0; b < 5; ++b) {
        const double x = bands_x + b * column;
        l.band_headers[b] = {x, row_y(0), column - kColumnGap, kRowHeight};
        for (int kind = 0; kind < 3; ++kind)
            l.fields[3 * b + kind] = {x, row_y(kind + 1), column - kColumnGap, kRowHeight};
    }
    for (int kind = 0; kind < 3; ++kind)
        l.row_labels[kind] = {l.table.x, row_y(kind + 1), kRowLabelWidth - kColumnGap, kRowHeight};
    const double side_x = l.table.right() - kSideColumnWidth;
    l.bypass = {side_x, row_y(1), kSideColumnWidth, kRowHeight};
    l.zoom = {side_x, row_y(3), kSideColumnWidth, kRowHeight};
    const double half = 0.5 * (kSideColumnWidth - kColumnGap);
    l.tool_buttons[0] = {side_x, row_y(0), half, kRowHeight};
    l.tool_buttons[1] = {side_x + half + kColumnGap, row_y(0), half, kRowHeight};
    const double quarter = (kSideColumnWidth - 3.0 * kColumnGap) / 4.0;
    for (int i = 0; i < 4; ++i)
        l.tool_buttons[2 + i] = {side_x + i * (quarter + kColumnGap), row_y(2), quarter, kRowHeight};
    // Each band's header holds its name (for LF and HF the shape control, which names the
    // band too), its channels and its switch.
    for (int b = 0; b < 5; ++b) {
        const Rect h = l.band_headers[b];
        const double name = 0.38 * h.width, channels = 0.37 * h.width;
        l.band_headers[b].width = name - 2.0;
        l.controls[b] = {h.x + name, h.y, channels - 2.0, kRowHeight};
        l.controls[5 + b] = {h.x + name + channels, h.y, h.width - name - channels, kRowHeight};
    }
    l.controls[10] = l.band_headers[0];
    l.controls[11] = l.band_headers[4];
    // The output level and the listen choice at the right end of the preset bar; the
    // message keeps the room between them and the preset's name.
    l.controls[12] = {l.width - kMargin - kControlColumnWidth, kMargin, kControlColumnWidth, kRowHeight};
    l.controls[13] = {l.controls[12].x - kColumnGap - kControlColumnWidth, kMargin,
                      kControlColumnWidth, kRowHeight};
    l.analyser = {l.controls[13].x - kColumnGap - kAnalyserWidth, kMargin, kAnalyserWidth,
                  kRowHeight};
    l.message.width = std::max(0.0, l.analyser.x - kColumnGap - l.message.x);
    l.analyser_menu = {l.analyser.right() - kAnalyserMenuWidth, l.analyser.bottom(),
                       kAnalyserMenuWidth, kAnalyserMenuRows * kMenuRowHeight};
    return l;
}

// Equal frequency ratios take equal widths: with nyquist at 24000, 20 Hz is the left edge and
// about 693 Hz the middle. hz must be above zero and nyquist above 20.
double Layout::x_of_hz(double hz) const {
    return graph.x + graph.width * (std::log(hz / kLowestHz) / std::log(nyquist / kLowestHz));
}

double Layout::hz_of_x(double x) const {
    return kLowestHz * std::exp(((x - graph.x) / graph.width) * std::log(nyquist / kLowestHz));
}

double Layout::y_of_db(double db) const {
    return graph.y + graph.height * ((db_range - db) / (2.0 * db_range));
}

double Layout::y_of_meter_db(double db) const {
    const Rect& bar = meter_bars[0];
    const double t = std::clamp(db / kMeterBottomDb, 0.0, 1.0);
    return bar.y + bar.height * t;
}

double Layout::db_of_y(double y) const {
    return db_range - ((y - graph.y) / graph.height) * (2.0 * db_range);
}

namespace {

void frequency_text(double hz, char (&text)[16]) {
    if (hz >= 1000.0) {
        // Up to two decimals, as many as the value needs: 20k, 22.05k, 44.1k.
        std::snprintf(text, sizeof text, "%.2f", std::floor(hz / 10.0 + 1e-9) / 100.0);
        char* end = text + std::strlen(text);
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
        end[0] = 'k';
        end[1] = '\0';
    } else {
        std::snprintf(text, sizeof text, "%g", hz);
    }
}

// Labels closer than this (logical units between their centres) would run into each other.
constexpr double kLabelRoom = 34.0;

}  // namespace

int32_t Layout::frequency_labels(AxisLabel (&labels)[kMaxAxisLabels]) const {
    int32_t count = 0;
    for (double decade = 10.0; decade <= 100000.0; decade *= 10.0) {
        for (int m : {1, 2, 5}) {
            const double hz = decade * m;
            if (hz < kLowestHz || hz > nyquist || count == kMaxAxisLabels) continue;
            AxisLabel& a = labels[count++];
            a.value = hz;
            a.position = x_of_hz(hz);
            frequency_text(hz, a.text);
        }
    }
    // The axis's end names how far it reaches (48k at 96 kHz), unless a label sits there
    // already; the last decade label gives way to it when they would touch.
    if (count > 0 && labels[count - 1].value < nyquist && count < kMaxAxisLabels) {
        if (graph.right() - labels[count - 1].position < kLabelRoom) --count;
        AxisLabel& a = labels[count++];
        a.value = nyquist;
        a.position = graph.right();
        frequency_text(nyquist, a.text);
    }
    return count;
}

double Layout::fitted_db_range(double peak_db) {
    const double want = std::clamp(std::fabs(peak_db) + 2.0, 6.0, 120.0);
    const double grain = want <= 12.0 ? 3.0 : (want <= 48.0 ? 6.0 : 12.0);
    return std::ceil(want / grain - 1e-9) * grain;
}

double Layout::level_step() const {
    for (double step : {1.0, 2.0, 3.0, 6.0, 12.0, 24.0})
        if (db_range / step <= 4.0 + 1e-9) return step;
    return 48.0;
}

int32_t Layout::level_labels(AxisLabel (&labels)[kMaxAxisLabels]) const {
    const double step = level_step();
    const int32_t per_side = static_cast<int32_t>(std::floor(db_range / step + 1e-9));
    int32_t count = 0;
    for (int32_t k = per_side; k >= -per_side && count < kMaxAxisLabels; --k) {
        AxisLabel& a = labels[count++];
        a.value = k * step;
        a.position = y_of_db(a.value);
        std::snprintf(a.text, sizeof a.text, a.value > 0.0 ? "+%g" : "%g", a.value);
    }
    return count;
}

}  // namespace nym_editor
