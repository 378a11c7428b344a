#include "editor/layout.h"

#include <algorithm>
#include <cmath>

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
    l.graph = {bar_x, graph_top, l.width - 2.0 * kMargin - kAxisLabelWidth,
               std::max(1.0, graph_bottom - graph_top)};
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

double Layout::x_of_hz(double hz) const {
    return graph.x + graph.width * (std::log(hz / kLowestHz) / std::log(nyquist / kLowestHz));
}

double Layout::hz_of_x(double x) const {
    return kLowestHz * std::exp(((x - graph.x) / graph.width) * std::log(nyquist / kLowestHz));
}

double Layout::y_of_db(double db) const {
    return graph.y + graph.height * ((kGraphTopDb - db) / (kGraphTopDb - kGraphBottomDb));
}

double Layout::db_of_y(double y) const {
    return kGraphTopDb - ((y - graph.y) / graph.height) * (kGraphTopDb - kGraphBottomDb);
}

}  // namespace nym_editor
