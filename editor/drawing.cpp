// Editor::draw: everything the editor shows, through the canvas alone, into whatever target
// the caller gives (the window's back buffer, or an image in the tests and the picture script).
// Stroking the curves costs most of a frame, so a frame over the last one paints again only
// the rows the changed curves cover, the handles and readout that moved, and the fields
// whose text changed, each over the background copied back from a surface of its own.
#include "editor/canvas.h"
#include "editor/editor.h"
#include "editor/paint.h"
#include "editor/style.h"

#include "dsp/parameter_text.h"
#include "dsp/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

namespace nym_editor {

namespace {

enum class Align { Left, Centre, Right };

void show_text(Canvas& canvas, const char* text, double x, double y_middle, Align align) {
    TextExtents extents;
    canvas.text_extents(text, &extents);
    double left = x;
    if (align == Align::Centre) left = x - 0.5 * extents.x_advance;
    if (align == Align::Right) left = x - extents.x_advance;
    FontExtents font;
    canvas.font_extents(&font);
    canvas.move_to(left, y_middle + 0.5 * (font.ascent - font.descent));
    canvas.show_text(text);
}

void draw_grid(Canvas& canvas, const Layout& l, bool fitted) {
    const Rect& g = l.graph;
    fill_rect(canvas, g, kGraphBackground);
    canvas.set_line_width(1.0 / l.scale);
    // Every multiple in a decade has its line; the labelled ones (Layout's) are brighter.
    AxisLabel labels[kMaxAxisLabels];
    const int32_t frequencies = l.frequency_labels(labels);
    for (double decade = 10.0; decade <= 100000.0; decade *= 10.0) {
        for (int m = 1; m <= 9; ++m) {
            const double hz = decade * m;
            if (hz < kLowestHz || hz > l.nyquist) continue;
            const bool major = m == 1 || m == 2 || m == 5;
            const double x = l.x_of_hz(hz);
            set_colour(canvas, major ? kGridMajor : kGridMinor);
            canvas.move_to(x, g.y);
            canvas.line_to(x, g.bottom());
            canvas.stroke();
        }
    }
    set_colour(canvas, kLabel);
    for (int32_t i = 0; i < frequencies; ++i) {
        // The axis's end is right-aligned to it, so that it stays inside the window.
        const bool end = labels[i].position >= g.right() - 1e-9;
        show_text(canvas, labels[i].text, end ? g.right() : labels[i].position,
                  g.bottom() + 10.0, end ? Align::Right : Align::Centre);
    }
    const int32_t levels = l.level_labels(labels);
    for (int32_t i = 0; i < levels; ++i) {
        const double db = labels[i].value, y = labels[i].position;
        set_colour(canvas, db == 0.0 ? kGridZero : kGridMajor);
        canvas.move_to(g.x, y);
        canvas.line_to(g.right(), y);
        canvas.stroke();
        // Labels at the axis's ends would be cut by the window's edge or run into the
        // frequencies'; the top names the unit, or that the scale follows the curve.
        if (y < g.y + 14.0 || y > g.bottom() - 8.0) continue;
        set_colour(canvas, kLabel);
        show_text(canvas, labels[i].text, g.x - 5.0, y, Align::Right);
    }
    set_colour(canvas, kLabel);
    show_text(canvas, fitted ? "fit" : "dB", g.x - 5.0, g.y + 7.0, Align::Right);
}

// A curve of dB values over the graph's width, clipped to the graph.
double clamped_db(const Layout& l, double db) {
    return std::clamp(db, -l.db_range - 10.0, l.db_range + 10.0);
}

// The curve as a polyline through fewer of its points: a point is left out while the line
// from the last one kept to the next passes within a fraction of a device pixel (upright)
// of every point in between, so flat and gently sloping stretches take a few segments and
// only the bends keep their points. Stroking costs in proportion to the segments.
constexpr double kTraceTolerance = 0.05;  // device pixels

void trace_curve(Canvas& canvas, const Layout& l, const double* db, int32_t points) {
    const double tolerance = kTraceTolerance / l.scale;
    auto x_of = [&](int32_t i) {
        return l.graph.x + l.graph.width * (static_cast<double>(i) / (points - 1));
    };
    auto y_of = [&](int32_t i) { return l.y_of_db(clamped_db(l, db[i])); };
    double ax = x_of(0), ay = y_of(0);
    canvas.move_to(ax, ay);
    // The slopes from the last point kept that pass near every point since.
    double lowest = -HUGE_VAL, highest = HUGE_VAL;
    double px = ax, py = ay;
    for (int32_t i = 1; i < points; ++i) {
        const double x = x_of(i), y = y_of(i);
        const double dx = x - ax, slope = (y - ay) / dx;
        if (slope < lowest || slope > highest) {
            canvas.line_to(px, py);
            ax = px;
            ay = py;
            const double ndx = x - ax;
            lowest = (y - ay - tolerance) / ndx;
            highest = (y - ay + tolerance) / ndx;
        } else {
            lowest = std::max(lowest, (y - ay - tolerance) / dx);
            highest = std::min(highest, (y - ay + tolerance) / dx);
        }
        px = x;
        py = y;
    }
    canvas.line_to(px, py);
}

// Curves are stroked with a coarser tolerance than cairo's default: the round joins of a
// curve a pixel wide then take a few segments instead of many, which the eye cannot tell.
constexpr double kCurveTolerance = 0.5;

void begin_curves(Canvas& canvas, const Layout& l) {
    canvas.rectangle(l.graph.x, l.graph.y, l.graph.width, l.graph.height);
    canvas.clip();
    canvas.set_line_join(LineJoin::Round);
    canvas.set_tolerance(kCurveTolerance);
}

// Bands not `shown` lie wholly outside what is being painted.
void draw_curves(Canvas& canvas, const Layout& l, const ResponseCurves& curves,
                 const double (&gains)[5], double dim, const bool (&shown)[5]) {
    const int32_t n = curves.points();
    canvas.save();
    begin_curves(canvas, l);
    const double zero = l.y_of_db(0.0);
    for (int32_t b = 0; b < 5; ++b) {
        if (!shown[b] || std::fabs(gains[b]) < 0.05) continue;  // nothing to fill
        trace_curve(canvas, l, curves.band_db(b), n);
        canvas.line_to(l.graph.right(), zero);
        canvas.line_to(l.graph.x, zero);
        canvas.close_path();
        set_colour(canvas, kBandColours[b], 0.10 * dim);
        canvas.fill();
    }
    // The analogue target: dashed, wide and light enough to be read beside the total.
    const double dashes[] = {6.0, 4.0};
    canvas.set_dash(dashes, 2, 0.0);
    canvas.set_line_width(kAnalogueLineWidth);
    trace_curve(canvas, l, curves.analogue_total_db(), n);
    set_colour(canvas, kAnalogue, 0.95 * dim);
    canvas.stroke();
    canvas.set_dash(nullptr, 0, 0.0);
    canvas.set_line_width(kBandLineWidth);
    for (int32_t b = 0; b < 5; ++b) {
        if (!shown[b]) continue;
        trace_curve(canvas, l, curves.band_db(b), n);
        set_colour(canvas, kBandColours[b], dim);
        canvas.stroke();
    }
    canvas.set_line_width(kTotalLineWidth);
    trace_curve(canvas, l, curves.total_db(), n);
    set_colour(canvas, kTotal, dim);
    canvas.stroke();
    canvas.restore();
}

void readout_text(const Editor& e, int32_t band, char* text, size_t size) {
    const nym_dsp::BandSetting s = e.band_setting(band);
    char freq[24], level[24], q[24];
    nym_params::format_value(3 * band + 1, s.freq, true, freq, sizeof freq);
    nym_params::format_value(3 * band + 2, s.gain_db, true, level, sizeof level);
    nym_params::format_value(3 * band, s.q, true, q, sizeof q);
    std::snprintf(text, size, "%s  %s  %s  Q %s", kBandNames[band], freq, level, q);
}

// Beside the handle, turned to stay in the graph.
Rect readout_box(Canvas& canvas, const Layout& l, const Editor& e, int32_t band, const char* text) {
    TextExtents extents;
    canvas.text_extents(text, &extents);
    const double w = extents.x_advance + 12.0, h = 20.0;
    double hx, hy;
    e.handle_position(band, hx, hy);
    double x = hx + 14.0, y = hy - 14.0 - h;
    if (x + w > l.graph.right()) x = hx - 14.0 - w;
    if (y < l.graph.y) y = hy + 14.0;
    x = std::clamp(x, l.graph.x, std::max(l.graph.x, l.graph.right() - w));
    // On whole device pixels, so that its border is one crisp row whatever the handle's
    // place: backends that snap thin lines to pixels then draw it where cairo does.
    x = std::round(x * l.scale) / l.scale;
    y = std::round(y * l.scale) / l.scale;
    return {x, y, w, h};
}

void draw_readout(Canvas& canvas, const Layout& l, const Editor& e, int32_t band) {
    char text[96];
    readout_text(e, band, text, sizeof text);
    const Rect box = readout_box(canvas, l, e, band, text);
    fill_rect(canvas, box, kFieldBackground);
    stroke_rect(canvas, box, kBandColours[band], 1.0);
    set_colour(canvas, kText);
    show_text(canvas, text, box.x + 6.0, box.y + 0.5 * box.height, Align::Left);
}

// As draw_curves, for the handles and the readout.
void draw_handles(Canvas& canvas, const Layout& l, const Editor& e, const bool (&shown)[5],
                  bool readout_shown) {
    canvas.save();
    canvas.rectangle(l.graph.x - kHandleDrawRadius - 2.0, l.graph.y - kHandleDrawRadius - 2.0,
                     l.graph.width + 2.0 * kHandleDrawRadius + 4.0,
                     l.graph.height + 2.0 * kHandleDrawRadius + 4.0);
    canvas.clip();
    for (int32_t b = 0; b < 5; ++b) {
        if (!shown[b]) continue;
        double x, y;
        e.handle_position(b, x, y);
        const bool active = b == e.readout_band();
        const double r = active ? kHandleDrawRadius + 1.5 : kHandleDrawRadius;
        canvas.new_path();
        canvas.arc(x, y, r, 0.0, 2.0 * std::numbers::pi);
        set_colour(canvas, kBandColours[b]);
        canvas.fill_preserve();
        canvas.set_line_width(1.5);
        set_colour(canvas, kHandleRing);
        canvas.stroke();
    }
    canvas.restore();
    if (e.readout_band() >= 0 && readout_shown) draw_readout(canvas, l, e, e.readout_band());
}

// What a field shows: its text, and its border as 0 plain, 1 focused, 2 focused and
// rejected.
int32_t field_look(const Editor& e, int32_t index, char* text, size_t size) {
    if (e.focused_field() != index) {
        nym_params::format_value(index, e.value(index), true, text, size);
        return 0;
    }
    std::snprintf(text, size, "%s|", e.edit_text());
    return e.edit_rejected() ? 2 : 1;
}

void draw_field(Canvas& canvas, const Editor& e, int32_t index, const Rect& r) {
    char text[72];
    const int32_t look = field_look(e, index, text, sizeof text);
    fill_rect(canvas, r, kFieldBackground);
    const Colour border =
        look == 0 ? kFieldBorder : (look == 2 ? kRejected : kBandColours[index / 3]);
    stroke_rect(canvas, r, border, look == 0 ? 1.0 : 1.5);
    set_colour(canvas, kText);
    show_text(canvas, text, r.x + 0.5 * r.width, r.y + 0.5 * r.height, Align::Centre);
}

// The parts of the table that only the layout and the zoom change.
void draw_table_frame(Canvas& canvas, const Layout& l, int32_t zoom_percent) {
    static constexpr const char* kRowNames[3] = {"Q", "Freq", "Level"};
    for (int32_t kind = 0; kind < 3; ++kind) {
        set_colour(canvas, kLabel);
        const Rect& r = l.row_labels[kind];
        show_text(canvas, kRowNames[kind], r.x + 4.0, r.y + 0.5 * r.height, Align::Left);
    }
    for (int32_t b = 0; b < 5; ++b) {
        const Rect& h = l.band_headers[b];
        set_colour(canvas, kBandColours[b]);
        canvas.rectangle(h.x, h.bottom() - 3.0, h.width, 3.0);
        canvas.fill();
        show_text(canvas, kBandNames[b], h.x + 0.5 * h.width, h.y + 0.45 * h.height, Align::Centre);
    }
    char zoom[24];
    std::snprintf(zoom, sizeof zoom, "Zoom %d %%", zoom_percent);
    fill_rect(canvas, l.zoom, kFieldBackground);
    stroke_rect(canvas, l.zoom, kFieldBorder, 1.0);
    set_colour(canvas, kText);
    show_text(canvas, zoom, l.zoom.x + 0.5 * l.zoom.width, l.zoom.y + 0.5 * l.zoom.height,
              Align::Centre);
}

void draw_bypass(Canvas& canvas, const Layout& l, bool bypassed) {
    fill_rect(canvas, l.bypass, bypassed ? kBypassOn : kFieldBackground);
    stroke_rect(canvas, l.bypass, bypassed ? kBypassOn : kFieldBorder, 1.0);
    set_colour(canvas, bypassed ? kBackground : kText);
    show_text(canvas, nym_params::kParameters[kBypassIndex].name, l.bypass.x + 0.5 * l.bypass.width,
              l.bypass.y + 0.5 * l.bypass.height, Align::Centre);
}

// The meters' parts that only the layout changes: the troughs, ticks every 6 dB down to
// -24 and at -48, and the labels under them.
void draw_meter_frame(Canvas& canvas, const Layout& l) {
    for (const Rect& bar : l.meter_bars) fill_rect(canvas, bar, kGraphBackground);
    const double ticks[] = {0.0, -6.0, -12.0, -18.0, -24.0, -48.0};
    canvas.set_line_width(1.0 / l.scale);
    set_colour(canvas, kGridMajor);
    for (const double db : ticks) {
        const double y = std::round(l.y_of_meter_db(db) * l.scale) / l.scale + 0.5 / l.scale;
        for (int32_t side = 0; side < 2; ++side) {
            const Rect& column = l.meter_columns[side];
            canvas.move_to(column.x, y);
            canvas.line_to(column.right(), y);
        }
    }
    canvas.stroke();
    set_colour(canvas, kLabel);
    const char* names[2] = {"In", "Out"};
    for (int32_t side = 0; side < 2; ++side) {
        const Rect& column = l.meter_columns[side];
        show_text(canvas, names[side], column.x + 0.5 * column.width, l.graph.bottom() + 9.0,
                  Align::Centre);
    }
}

// The bars from their tops (device rows) down, the marks, the clip lights.
void draw_meters(Canvas& canvas, const Layout& l, const int32_t (&look)[kMeterLook]) {
    const double s = l.scale;
    const double amber = l.y_of_meter_db(kMeterAmberDb);
    for (int32_t c = 0; c < 4; ++c) {
        const Rect& bar = l.meter_bars[c];
        const double top = look[c] / s;
        if (top < bar.bottom()) {
            fill_rect(canvas, {bar.x, top, bar.width, bar.bottom() - top}, kMeterLow);
            if (top < amber) fill_rect(canvas, {bar.x, top, bar.width, amber - top}, kMeterHigh);
        }
        const double mark = look[4 + c] / s;
        if (mark < bar.bottom())
            fill_rect(canvas, {bar.x, mark, bar.width, std::min(2.0 / s, bar.bottom() - mark)},
                      mark < amber ? kMeterHigh : kText);
    }
    for (int32_t side = 0; side < 2; ++side) {
        const Rect& light = l.clip_lights[side];
        fill_rect(canvas, light, look[8 + side] != 0 ? kClipLit : kFieldBackground);
        stroke_rect(canvas, light, look[8 + side] != 0 ? kClipLit : kFieldBorder, 1.0);
    }
}

void select_font(Canvas& canvas) {
    canvas.select_font_face(kFontFamily, FontSlant::Normal, FontWeight::Normal);
    canvas.set_font_size(kFontSize);
}

void draw_background(Canvas& canvas, const Layout& l, int32_t zoom_percent, bool fitted) {
    canvas.save();
    canvas.scale(l.scale, l.scale);
    set_colour(canvas, kBackground);
    canvas.paint();
    select_font(canvas);
    draw_grid(canvas, l, fitted);
    draw_meter_frame(canvas, l);
    draw_table_frame(canvas, l, zoom_percent);
    canvas.restore();
}

// Device pixels that a rectangle in logical units touches, with a pixel to spare for
// anti-aliasing.
PixelRect pixels_of(const Rect& r, double scale) {
    const int32_t x0 = static_cast<int32_t>(std::floor(r.x * scale)) - 1;
    const int32_t y0 = static_cast<int32_t>(std::floor(r.y * scale)) - 1;
    const int32_t x1 = static_cast<int32_t>(std::ceil(r.right() * scale)) + 1;
    const int32_t y1 = static_cast<int32_t>(std::ceil(r.bottom() * scale)) + 1;
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect united(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int32_t x1 = std::max(a.x + a.width, b.x + b.width);
    const int32_t y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
    return !a.empty() && !b.empty() && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

// Previous and next preset, undo, the compare's slot (A or B), copy A into B and redo; the
// ones the area reaches into.
void draw_tool_buttons(Canvas& canvas, const Layout& l, int32_t slot, const PixelRect& area) {
    // Undo and redo arrows, the copy's arrow.
    const char* labels[6] = {"<", ">", "\u21B6", slot == 0 ? "A" : "B", "A\u2192B", "\u21B7"};
    for (int32_t i = 0; i < 6; ++i) {
        const Rect& b = l.tool_buttons[i];
        if (!overlap(area, pixels_of(b, l.scale))) continue;
        fill_rect(canvas, b, kFieldBackground);
        stroke_rect(canvas, b, kFieldBorder, 1.0);
        set_colour(canvas, kText);
        show_text(canvas, labels[i], b.x + 0.5 * b.width, b.y + 0.5 * b.height, Align::Centre);
    }
}

// Text clipped to a box, left aligned with a small inset.
void show_clipped(Canvas& canvas, const std::string& text, const Rect& r, double inset) {
    canvas.save();
    canvas.rectangle(r.x, r.y, r.width, r.height);
    canvas.clip();
    show_text(canvas, text.c_str(), r.x + inset, r.y + 0.5 * r.height, Align::Left);
    canvas.restore();
}

// What the preset bar shows, as one text: a frame whose bar shows the same leaves it be.
std::string preset_bar_look(const Editor& e) {
    if (e.focused_field() == Editor::kNameField)
        return std::string(e.edit_rejected() ? "2" : "1") + e.edit_text() + "\n" + e.message() +
               (e.message_is_error() ? "!" : "");
    return "0" + e.preset_label() + "\n" + e.message() + (e.message_is_error() ? "!" : "");
}

// The preset's name in its box (a triangle says it opens a menu) or the name being typed,
// and the message beside it.
void draw_preset_bar(Canvas& canvas, const Layout& l, const Editor& e) {
    const Rect& r = l.preset_name;
    const bool typing = e.focused_field() == Editor::kNameField;
    fill_rect(canvas, r, kFieldBackground);
    const Colour border = !typing ? kFieldBorder : (e.edit_rejected() ? kRejected : kText);
    stroke_rect(canvas, r, border, typing ? 1.5 : 1.0);
    set_colour(canvas, kText);
    const double arrow = 18.0;
    const Rect text_box = {r.x, r.y, r.width - arrow, r.height};
    show_clipped(canvas, typing ? std::string(e.edit_text()) + "|" : e.preset_label(), text_box,
                 6.0);
    if (!typing) {
        set_colour(canvas, kLabel);
        show_text(canvas, "\u25BE", r.right() - 0.5 * arrow, r.y + 0.5 * r.height, Align::Centre);
    }
    if (!e.message().empty()) {
        set_colour(canvas, e.message_is_error() ? kRejected : kLabel);
        show_clipped(canvas, e.message(), l.message, 0.0);
    }
}

// The open menu over the graph: its rows, the chosen one lit, the loaded preset marked,
// a line above the entries that act on presets.
void draw_menu(Canvas& canvas, const Layout& l, const Editor& e, const Shortcuts& s) {
    int32_t rows[Editor::kMaxMenuRows];
    const int32_t count = e.menu_rows(rows);
    if (count == 0) return;
    const Rect first = e.menu_row_rect(0);
    const Rect all = {first.x, first.y, first.width, count * l.menu_row_height};
    fill_rect(canvas, all, kFieldBackground);
    for (int32_t r = 0; r < count; ++r) {
        const Rect row = e.menu_row_rect(r);
        const int32_t entry = rows[r];
        if (entry == e.menu_selected()) fill_rect(canvas, row, kGridMajor);
        if (entry == Editor::kPageUpRow || entry == Editor::kPageDownRow) {
            set_colour(canvas, kLabel);
            show_text(canvas, entry == Editor::kPageUpRow ? "\u25B2" : "\u25BC",
                      row.x + 0.5 * row.width, row.y + 0.5 * row.height, Align::Centre);
            continue;
        }
        const Editor::MenuEntry kind = e.menu_entry(entry);
        if (kind == Editor::MenuEntry::SaveAs) {
            fill_rect(canvas, {row.x + 4.0, row.y, row.width - 8.0, 1.0}, kFieldBorder);
        }
        const bool armed = kind == Editor::MenuEntry::Delete && e.delete_armed();
        set_colour(canvas, armed ? kRejected : (kind == Editor::MenuEntry::Preset ? kText : kLabel));
        if (kind == Editor::MenuEntry::Preset && entry == s.loaded_preset())
            show_text(canvas, "\u2022", row.x + 8.0, row.y + 0.5 * row.height, Align::Centre);
        show_clipped(canvas, e.menu_entry_label(entry), row, 18.0);
    }
    stroke_rect(canvas, all, kFieldBorder, 1.0);
}

// A hint in a box below and right of the pointer, kept inside the window; a long one
// wraps at a word onto a second line.
void draw_tooltip(Canvas& canvas, const Layout& l, const std::string& text, double px, double py) {
    canvas.set_font_size(kTooltipFontSize);
    const double pad = 6.0, line = 16.0, widest = std::min(460.0, l.width - 2.0 * pad);
    std::string lines[3];
    int32_t count = 0;
    std::string rest = text;
    while (!rest.empty() && count < 3) {
        TextExtents e;
        canvas.text_extents(rest.c_str(), &e);
        if (e.x_advance <= widest - 2.0 * pad || count == 2) {
            lines[count++] = rest;
            break;
        }
        // The longest head that fits, cut at a space.
        size_t cut = rest.size();
        while (cut > 0) {
            cut = rest.rfind(' ', cut - 1);
            if (cut == std::string::npos || cut == 0) break;
            canvas.text_extents(rest.substr(0, cut).c_str(), &e);
            if (e.x_advance <= widest - 2.0 * pad) break;
        }
        if (cut == std::string::npos || cut == 0) {
            lines[count++] = rest;
            break;
        }
        lines[count++] = rest.substr(0, cut);
        rest = rest.substr(cut + 1);
    }
    double width = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        TextExtents e;
        canvas.text_extents(lines[i].c_str(), &e);
        width = std::max(width, e.x_advance);
    }
    const Rect box0 = {0.0, 0.0, width + 2.0 * pad, count * line + pad};
    double x = std::clamp(px + 12.0, 2.0, std::max(2.0, l.width - box0.width - 2.0));
    double y = py + 20.0;
    if (y + box0.height > l.height - 2.0) y = py - 8.0 - box0.height;
    y = std::max(2.0, y);
    x = std::round(x * l.scale) / l.scale;
    y = std::round(y * l.scale) / l.scale;
    const Rect box = {x, y, box0.width, box0.height};
    fill_rect(canvas, box, kTooltipBackground);
    stroke_rect(canvas, box, kFieldBorder, 1.0);
    set_colour(canvas, kText);
    for (int32_t i = 0; i < count; ++i)
        show_text(canvas, lines[i].c_str(), box.x + pad, box.y + 0.5 * pad + (i + 0.5) * line,
                  Align::Left);
    canvas.set_font_size(kFontSize);
}

// What the analyser's control and menu show, as one text.
std::string analyser_look(const Editor& e) {
    if (!e.analyser_menu_open()) return e.analyser_label();
    return e.analyser_label() + "\n" + std::to_string(e.analyser_menu_selected());
}

// The rows of the graph that curves between these levels touch, lines and all.
PixelRect curve_rows(const Layout& l, double high_db, double low_db) {
    const double margin = kTotalLineWidth;
    const double top = std::max(l.graph.y, l.y_of_db(clamped_db(l, high_db)) - margin);
    const double bottom = std::min(l.graph.bottom(), l.y_of_db(clamped_db(l, low_db)) + margin);
    return pixels_of({l.graph.x, top, l.graph.width, std::max(0.0, bottom - top)}, l.scale);
}

void extend_levels(const double* db, int32_t points, double& high, double& low) {
    for (int32_t i = 0; i < points; ++i) {
        high = std::max(high, db[i]);
        low = std::min(low, db[i]);
    }
}

// Where a band's handle at this setting is drawn, grown or not.
Rect handle_area(const Layout& l, const nym_dsp::BandSetting& setting) {
    const double x = l.x_of_hz(setting.freq), y = l.y_of_db(setting.gain_db);
    const double reach = kHandleDrawRadius + 4.0;
    return {x - reach, y - reach, 2.0 * reach, 2.0 * reach};
}

}  // namespace

DrawCache::~DrawCache() { release(); }

void DrawCache::release() {
    background.reset();
    surface_type = -1;
    frame_valid = false;
}

struct FrameParts {
    nym_dsp::BandSetting settings[5];
    int32_t points = 0;
    double dim = 1.0;
    bool bypassed = false;
    PixelRect band_rows[5];
    PixelRect total_rows;
    PixelRect readout;
    int32_t active_band = -1;
    DrawCache::Field fields[nym_params::kNumParams];
    int32_t tools_slot = -1;
    std::string preset_bar;  // empty without the setting tools
    bool menu_shown = false;
    std::string tooltip;
    int32_t meter_look[kMeterLook] = {};
    std::string analyser_look;
    bool analyser_menu = false;
};

void Editor::meter_look(int32_t (&look)[kMeterLook]) const {
    const double s = layout_.scale;
    for (int32_t c = 0; c < 4; ++c) {
        look[c] = static_cast<int32_t>(std::lround(layout_.y_of_meter_db(meters_.level_db(c)) * s));
        look[4 + c] = static_cast<int32_t>(std::lround(layout_.y_of_meter_db(meters_.held_db(c)) * s));
    }
    look[8] = meters_.clipped(LevelMeters::Input) ? 1 : 0;
    look[9] = meters_.clipped(LevelMeters::Output) ? 1 : 0;
}

void Editor::draw(Canvas& canvas) {
    nym_dsp::BandSetting settings[5];
    for (int32_t b = 0; b < 5; ++b) settings[b] = band_setting(b);
    // One point per device pixel across the graph; the tracing leaves out those it need not.
    const int32_t points = std::clamp(
        static_cast<int32_t>(std::lround(layout_.graph.width * layout_.scale)) + 1, 2, 8192);
    curves_.update(settings, sample_rate_, kLowestHz, points);
    fit_range();
    update_spectrum();

    prepare_background(canvas);
    const DrawCache& c = cache_;
    // The controls after the band values change no curve: any change of them paints the
    // whole frame again.
    bool same_controls = true;
    for (int32_t i = 0; i < kLaterValues; ++i)
        same_controls = same_controls && c.later[i] == values_[kBypassIndex + 1 + i];
    const bool same_target = c.frame_valid && same_controls &&
                             c.analyser_look == analyser_look(*this) &&
                             c.surface_type == canvas.target_kind() &&
                             c.target == canvas.target() && canvas.frame_owner() == &c &&
                             c.points == points;

    canvas.save();
    select_font(canvas);
    const FrameParts frame = frame_parts(canvas, settings, points, same_target);
    PixelRect areas[7 + nym_params::kNumParams];
    const int32_t count = areas_to_paint(frame, same_target, areas);
    painted_ = {};
    for (int32_t i = 0; i < count; ++i) {
        paint_area(canvas, frame, areas[i]);
        painted_ = united(painted_, areas[i]);
    }
    canvas.restore();

    remember_frame(canvas, frame);
    // What take_audio compares with, whether or not this frame can be kept.
    std::copy(std::begin(frame.meter_look), std::end(frame.meter_look), cache_.meter_look);
    needs_redraw_ = false;
}

// A new size, scale, zoom, rate or kind of target: the background is drawn again.
void Editor::prepare_background(Canvas& canvas) {
    DrawCache& c = cache_;
    const int32_t surface_type = canvas.target_kind();
    if (c.surface_type == surface_type && c.width == pixel_width_ && c.height == pixel_height_ &&
        c.scale == layout_.scale && c.nyquist == layout_.nyquist && c.zoom == zoom_percent_ &&
        c.db_range == layout_.db_range && c.fitted == (gain_scale_ == 0)) {
        return;
    }
    c.release();
    c.background = canvas.create_layer(pixel_width_, pixel_height_);
    if (c.background != nullptr) {
        draw_background(c.background->canvas(), layout_, zoom_percent_, gain_scale_ == 0);
        c.surface_type = surface_type;
        c.width = pixel_width_;
        c.height = pixel_height_;
        c.scale = layout_.scale;
        c.nyquist = layout_.nyquist;
        c.zoom = zoom_percent_;
        c.db_range = layout_.db_range;
        c.fitted = gain_scale_ == 0;
    } else {
        c.release();  // then everything is drawn straight onto the target
    }
}

// Where each curve now lies, the readout and the fields' looks. A band whose setting is
// what the last frame showed on this target lies where it lay.
FrameParts Editor::frame_parts(Canvas& canvas, const nym_dsp::BandSetting (&settings)[5],
                               int32_t points, bool same_target) const {
    const DrawCache& c = cache_;
    FrameParts frame;
    std::copy(std::begin(settings), std::end(settings), frame.settings);
    frame.points = points;
    frame.dim = has_bypass_ && values_[kBypassIndex] >= 0.5 ? 0.35 : 1.0;
    frame.bypassed = values_[kBypassIndex] >= 0.5;
    frame.tools_slot = shortcuts_ != nullptr ? shortcuts_->shown_slot() : -1;
    if (shortcuts_ != nullptr) frame.preset_bar = preset_bar_look(*this);
    frame.menu_shown = menu_open_;
    frame.tooltip = tooltip_;
    meter_look(frame.meter_look);
    frame.analyser_look = analyser_look(*this);
    frame.analyser_menu = analyser_menu_open_;
    for (int32_t b = 0; b < 5; ++b) {
        if (same_target && c.bands[b] == settings[b]) {
            frame.band_rows[b] = c.band_rows[b];
            continue;
        }
        double high = 0.0, low = 0.0;  // the area reaches 0 dB
        extend_levels(curves_.band_db(b), points, high, low);
        frame.band_rows[b] = curve_rows(layout_, high, low);
    }
    double high = -layout_.db_range - 10.0, low = layout_.db_range + 10.0;
    extend_levels(curves_.total_db(), points, high, low);
    extend_levels(curves_.analogue_total_db(), points, high, low);
    frame.total_rows = curve_rows(layout_, high, low);
    frame.active_band = readout_band();
    if (readout_band() >= 0) {
        const double s = layout_.scale;
        char label[96] = {};
        canvas.save();
        canvas.scale(s, s);
        readout_text(*this, readout_band(), label, sizeof label);
        frame.readout = pixels_of(readout_box(canvas, layout_, *this, readout_band(), label), s);
        canvas.restore();
    }
    for (int32_t i = 0; i < nym_params::kNumParams; ++i)
        frame.fields[i].border =
            field_look(*this, i, frame.fields[i].text, sizeof frame.fields[i].text);
    return frame;
}

// What to paint again: everything on a new target, else what changed since.
int32_t Editor::areas_to_paint(const FrameParts& frame, bool same_target,
                               PixelRect (&areas)[7 + 15]) const {
    const DrawCache& c = cache_;
    const double s = layout_.scale;
    int32_t count = 0;
    // The menu lies over the graph and the table: while it is open, or where it was, the
    // whole frame is painted.
    if (!same_target || frame.menu_shown || c.menu_shown || frame.analyser_menu ||
        !frame.tooltip.empty() || !c.tooltip.empty()) {
        areas[count++] = {0, 0, pixel_width_, pixel_height_};
        return count;
    }
    const nym_dsp::BandSetting* settings = frame.settings;
    PixelRect graph;
    const bool any_band =
        !(c.bands[0] == settings[0] && c.bands[1] == settings[1] && c.bands[2] == settings[2] &&
          c.bands[3] == settings[3] && c.bands[4] == settings[4]);
    if (c.dim != frame.dim) graph = pixels_of(layout_.graph, s);
    // Where the spectrum moved, from its highest row to the graph's bottom, under the curves.
    graph = united(graph, spectrum_change());
    for (int32_t b = 0; b < 5; ++b) {
        if (c.bands[b] == settings[b]) continue;
        graph = united(graph, united(c.band_rows[b], frame.band_rows[b]));
        // Its handle, where it was and where it is now.
        graph = united(graph, pixels_of(handle_area(layout_, c.bands[b]), s));
        graph = united(graph, pixels_of(handle_area(layout_, settings[b]), s));
    }
    if (any_band) graph = united(graph, united(c.total_rows, frame.total_rows));
    const PixelRect& readout = frame.readout;
    const bool readout_moved = c.readout.x != readout.x || c.readout.y != readout.y ||
                               c.readout.width != readout.width ||
                               c.readout.height != readout.height;
    if (readout_moved || any_band) graph = united(graph, united(c.readout, readout));
    // The handle that grows while the pointer is on it.
    if (readout_moved) {
        for (int32_t b = 0; b < 5; ++b) {
            const PixelRect h = pixels_of(handle_area(layout_, settings[b]), s);
            if (overlap(h, c.readout) || overlap(h, readout)) graph = united(graph, h);
        }
    }
    // An area in the graph is painted across the graph's whole width. Cairo cuts a path at
    // an area's sides by splitting its edges at rounded points, which can move a curve
    // passing there by a step of its antialiasing (a wide light line shows it); at the
    // area's rows, whole device pixels, it only starts and ends the edges, which changes
    // nothing inside. So the curves are cut at the same sides as in a whole frame.
    const PixelRect graph_pixels = pixels_of(layout_.graph, s);
    auto across_graph = [&](const PixelRect& r) {
        if (!overlap(r, graph_pixels)) return r;
        return united(r, PixelRect{graph_pixels.x, r.y, graph_pixels.width, r.height});
    };
    graph = across_graph(graph);
    if (!graph.empty()) areas[count++] = graph;
    // The handle that grows, and the one that shrinks back, wherever the readout lies.
    if (c.active_band != frame.active_band) {
        for (const int32_t b : {c.active_band, frame.active_band}) {
            const PixelRect h =
                b >= 0 ? across_graph(pixels_of(handle_area(layout_, settings[b]), s)) : PixelRect{};
            if (!h.empty() && !(overlap(h, graph) && united(h, graph) == graph)) areas[count++] = h;
        }
    }
    for (int32_t i = 0; i < nym_params::kNumParams; ++i)
        if (c.fields[i].border != frame.fields[i].border ||
            std::strcmp(c.fields[i].text, frame.fields[i].text) != 0)
            areas[count++] = pixels_of(layout_.fields[i], s);
    if (c.has_bypass != has_bypass_ || c.bypassed != frame.bypassed)
        areas[count++] = pixels_of(layout_.bypass, s);
    if (c.tools_slot != frame.tools_slot) {
        PixelRect tools;
        for (const Rect& b : layout_.tool_buttons) tools = united(tools, pixels_of(b, s));
        areas[count++] = tools;
    }
    if (c.preset_bar != frame.preset_bar)
        areas[count++] = united(pixels_of(layout_.preset_name, s), pixels_of(layout_.message, s));
    if (!std::equal(std::begin(c.meter_look), std::end(c.meter_look), std::begin(frame.meter_look)))
        areas[count++] = pixels_of(layout_.meters, s);
    return count;
}

// The background under one area, then every part that reaches into it.
void Editor::paint_area(Canvas& canvas, const FrameParts& frame, const PixelRect& r) const {
    const DrawCache& c = cache_;
    const double s = layout_.scale;
    double gains[5];
    for (int32_t b = 0; b < 5; ++b) gains[b] = frame.settings[b].gain_db;
    Rect handles_logical = layout_.graph;
    handles_logical.x -= kHandleDrawRadius + 4.0;
    handles_logical.y -= kHandleDrawRadius + 4.0;
    handles_logical.width += 2.0 * (kHandleDrawRadius + 4.0);
    handles_logical.height += 2.0 * (kHandleDrawRadius + 4.0);

    canvas.save();
    canvas.rectangle(r.x, r.y, r.width, r.height);
    canvas.clip();
    if (c.background != nullptr) {
        canvas.paint_layer(*c.background);
        canvas.scale(s, s);
    } else {
        draw_background(canvas, layout_, zoom_percent_, gain_scale_ == 0);
        canvas.scale(s, s);
    }
    bool curves_shown[5], handles_shown[5];
    for (int32_t b = 0; b < 5; ++b) {
        curves_shown[b] = overlap(r, frame.band_rows[b]);
        handles_shown[b] = overlap(r, pixels_of(handle_area(layout_, frame.settings[b]), s));
    }
    if (overlap(r, pixels_of(layout_.graph, s))) {
        draw_spectrum(canvas);
        draw_curves(canvas, layout_, curves_, gains, frame.dim, curves_shown);
    }
    if (overlap(r, pixels_of(layout_.meters, s))) draw_meters(canvas, layout_, frame.meter_look);
    if (overlap(r, pixels_of(handles_logical, s)))
        draw_handles(canvas, layout_, *this, handles_shown, overlap(r, frame.readout));
    for (int32_t i = 0; i < nym_params::kNumParams; ++i)
        if (overlap(r, pixels_of(layout_.fields[i], s)))
            draw_field(canvas, *this, i, layout_.fields[i]);
    if (has_bypass_ && overlap(r, pixels_of(layout_.bypass, s)))
        draw_bypass(canvas, layout_, frame.bypassed);
    if (frame.tools_slot >= 0) draw_tool_buttons(canvas, layout_, frame.tools_slot, r);
    draw_controls(canvas);
    if (overlap(r, pixels_of(layout_.analyser, s))) draw_analyser_control(canvas);
    if (!frame.preset_bar.empty() &&
        (overlap(r, pixels_of(layout_.preset_name, s)) || overlap(r, pixels_of(layout_.message, s))))
        draw_preset_bar(canvas, layout_, *this);
    if (frame.menu_shown && shortcuts_ != nullptr) draw_menu(canvas, layout_, *this, *shortcuts_);
    if (frame.analyser_menu) draw_analyser_menu(canvas);
    if (!frame.tooltip.empty()) draw_tooltip(canvas, layout_, frame.tooltip, tooltip_x_, tooltip_y_);
    canvas.restore();
}

// What this frame shows, for the next.
void Editor::remember_frame(Canvas& canvas, const FrameParts& frame) {
    DrawCache& c = cache_;
    if (c.background == nullptr || !canvas.set_frame_owner(&c)) return;
    c.target = canvas.target();
    c.frame_valid = true;
    c.points = frame.points;
    for (int32_t b = 0; b < 5; ++b) {
        c.bands[b] = frame.settings[b];
        c.band_rows[b] = frame.band_rows[b];
    }
    c.total_rows = frame.total_rows;
    c.dim = frame.dim;
    c.readout = frame.readout;
    c.active_band = frame.active_band;
    for (int32_t i = 0; i < nym_params::kNumParams; ++i) c.fields[i] = frame.fields[i];
    c.has_bypass = has_bypass_;
    c.bypassed = frame.bypassed;
    c.tools_slot = frame.tools_slot;
    for (int32_t i = 0; i < kLaterValues; ++i) c.later[i] = values_[kBypassIndex + 1 + i];
    c.preset_bar = frame.preset_bar;
    c.menu_shown = frame.menu_shown;
    c.tooltip = frame.tooltip;
    c.analyser_look = frame.analyser_look;
    c.spectrum_rows = spectrum_rows_;
}

}  // namespace nym_editor
