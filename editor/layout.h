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

// The graph's level axis.
constexpr double kGraphTopDb = 24.0;
constexpr double kGraphBottomDb = -24.0;
constexpr double kLowestHz = 20.0;

struct Layout {
    double scale = 1.0;
    double width = kDefaultWidth;  // logical
    double height = kDefaultHeight;
    double nyquist = 22050.0;

    Rect graph;  // the plotting area inside the axis labels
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

    // From a window of this many device pixels at this scale, for a host rate.
    static Layout make(int32_t pixel_width, int32_t pixel_height, double scale, double sample_rate);

    // The frequency axis is logarithmic from 20 Hz to the Nyquist frequency.
    double x_of_hz(double hz) const;
    double hz_of_x(double x) const;
    double y_of_db(double db) const;
    double db_of_y(double y) const;
};

}  // namespace nym_editor
