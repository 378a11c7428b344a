// Where everything of the editor sits, in logical units (pixels at 100 % on a 96 dpi
// screen); the drawing scales them by the editor's scale. A plain record, made from the
// window's size and scale: the drawing, the hit testing and the tests all read it.
#pragma once

#include "editor/editor_host.h"

#include <cstdint>

namespace nym_editor {

struct Rect {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;

    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

// The size the editor opens at, and the smallest it lays out well, in logical units.
constexpr int32_t kDefaultWidth = 820;
constexpr int32_t kDefaultHeight = 500;
constexpr int32_t kMinimumWidth = 640;
constexpr int32_t kMinimumHeight = 400;

// The graph's level axis runs from -range to +range dB; the range is the user's choice
// (the editor's gain scale), ±24 dB unless chosen otherwise.
constexpr double kDefaultDbRange = 24.0;
constexpr double kLowestHz = 20.0;

// A labelled tick of an axis: its value (Hz or dB), where it lies along the axis in
// logical units, and its text.
struct AxisLabel {
    double value = 0.0;
    double position = 0.0;
    char text[16] = {};
};
constexpr int32_t kMaxAxisLabels = 32;
// The meters' scale: 0 dBFS at the top of the bars, this at their bottom.
constexpr double kMeterBottomDb = -60.0;

struct Layout {
    double scale = 1.0;
    double width = kDefaultWidth;  // logical
    double height = kDefaultHeight;
    double nyquist = 22050.0;
    double db_range = kDefaultDbRange;  // the level axis: -db_range .. +db_range

    Rect graph;  // the plotting area inside the axis labels
    // The level axis's label column left of the graph: a click or the wheel there chooses
    // the gain scale.
    Rect level_axis;
    Rect table;  // the value fields below it
    Rect band_headers[5];
    Rect fields[15];  // parameter index 3 * band + kind
    Rect row_labels[3];
    Rect bypass;
    Rect zoom;
    // The setting tools' buttons (editor/setting_tools.h), in the side column's free rows:
    // previous and next preset above the bypass, undo, A/B and redo below it.
    // ToolButton's order: previous, next, undo, A/B, copy A into B, redo.
    Rect tool_buttons[6];
    // The bar above the graph: the preset's name (a click opens the preset menu), and a
    // message beside it; the menu's list drops from the name over the graph.
    Rect preset_name;
    Rect message;
    Rect menu;  // where the menu's rows may lie
    double menu_row_height = 20.0;
    // The rows after the bypass (row 16 + i): each band's channels and switch, the LF and HF
    // shapes (over those bands' headers), the output level and the listen choice (at the
    // right end of the preset bar).
    Rect controls[14];
    // The analyser's choice in the preset bar, left of the listen choice (its right end
    // opens the analyser's menu), and where that menu's rows drop, right-aligned below it.
    Rect analyser;
    Rect analyser_menu;

    // The peak meters in a strip right of the graph: input left and right, output left and
    // right, each pair under its clip light; meter_column is a meter's whole column (a
    // click there puts its clip light out). The bars run from 0 dBFS at their top to
    // kMeterBottomDb at their bottom.
    Rect meters;
    Rect meter_bars[4];
    Rect clip_lights[2];
    Rect meter_columns[2];
    double y_of_meter_db(double db) const;

    // From a window of this many device pixels at this scale, for a host rate.
    static Layout make(int32_t pixel_width, int32_t pixel_height, double scale, double sample_rate);

    // The frequency axis is logarithmic from 20 Hz to the Nyquist frequency.
    double x_of_hz(double hz) const;
    double hz_of_x(double x) const;
    double y_of_db(double db) const;
    double db_of_y(double y) const;

    // The labelled ticks, left to right and top to bottom. The frequency axis labels the
    // 1, 2 and 5 of each decade and its end, the Nyquist frequency, where there is room
    // for it; the level axis every step that keeps four or fewer per side. The count.
    int32_t frequency_labels(AxisLabel (&labels)[kMaxAxisLabels]) const;
    int32_t level_labels(AxisLabel (&labels)[kMaxAxisLabels]) const;
    // The range a fitted gain scale takes for a curve reaching `peak_db` (either way): a
    // little headroom, rounded up to 3 dB below 12, to 6 dB below 48, else to 12 dB; 6 to
    // 120 dB.
    static double fitted_db_range(double peak_db);
    // The level axis's step between gridlines, in dB.
    double level_step() const;
};

}  // namespace nym_editor
