// Editor::draw: everything the editor shows, with cairo alone, into whatever surface the
// caller gives (the window's back buffer, or an image in the tests and the picture script).
#include "editor/editor.h"
#include "editor/style.h"

#include "dsp/parameter_text.h"
#include "dsp/parameters.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nym_editor {

namespace {

void set_colour(cairo_t* cr, const Colour& c, double alpha = 1.0) {
    if (alpha >= 1.0) {
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
    } else {
        cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
    }
}

void fill_rect(cairo_t* cr, const Rect& r, const Colour& c) {
    set_colour(cr, c);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
}

void stroke_rect(cairo_t* cr, const Rect& r, const Colour& c, double width) {
    set_colour(cr, c);
    cairo_set_line_width(cr, width);
    cairo_rectangle(cr, r.x + 0.5 * width, r.y + 0.5 * width, r.width - width, r.height - width);
    cairo_stroke(cr);
}

enum class Align { Left, Centre, Right };

void show_text(cairo_t* cr, const char* text, double x, double y_middle, Align align) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    double left = x;
    if (align == Align::Centre) left = x - 0.5 * extents.x_advance;
    if (align == Align::Right) left = x - extents.x_advance;
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_move_to(cr, left, y_middle + 0.5 * (font.ascent - font.descent));
    cairo_show_text(cr, text);
}

void frequency_label(double hz, char* text, size_t size) {
    if (hz >= 1000.0) {
        std::snprintf(text, size, "%gk", hz / 1000.0);
    } else {
        std::snprintf(text, size, "%g", hz);
    }
}

void draw_grid(cairo_t* cr, const Layout& l) {
    const Rect& g = l.graph;
    fill_rect(cr, g, kGraphBackground);
    cairo_set_line_width(cr, 1.0 / l.scale);
    // Decades of 1, 2 and 5 labelled, the other multiples faint.
    for (double decade = 10.0; decade <= 100000.0; decade *= 10.0) {
        for (int m = 1; m <= 9; ++m) {
            const double hz = decade * m;
            if (hz < kLowestHz || hz > l.nyquist) continue;
            const bool major = m == 1 || m == 2 || m == 5;
            const double x = l.x_of_hz(hz);
            set_colour(cr, major ? kGridMajor : kGridMinor);
            cairo_move_to(cr, x, g.y);
            cairo_line_to(cr, x, g.bottom());
            cairo_stroke(cr);
            if (major) {
                char text[16];
                frequency_label(hz, text, sizeof text);
                set_colour(cr, kLabel);
                show_text(cr, text, x, g.bottom() + 9.0, Align::Centre);
            }
        }
    }
    for (double db = kGraphBottomDb; db <= kGraphTopDb; db += 6.0) {
        const double y = l.y_of_db(db);
        set_colour(cr, db == 0.0 ? kGridZero : kGridMajor);
        cairo_move_to(cr, g.x, y);
        cairo_line_to(cr, g.right(), y);
        cairo_stroke(cr);
        // The ends of the axis would be cut by the window's edge; the top one names the unit.
        char text[16];
        if (db == kGraphTopDb) {
            std::snprintf(text, sizeof text, "dB");
        } else if (db == kGraphBottomDb) {
            continue;
        } else {
            std::snprintf(text, sizeof text, db > 0.0 ? "+%g" : "%g", db);
        }
        set_colour(cr, kLabel);
        show_text(cr, text, g.x - 5.0, db == kGraphTopDb ? y + 6.0 : y, Align::Right);
    }
}

// A curve of dB values over the graph's width, clipped to the graph.
void trace_curve(cairo_t* cr, const Layout& l, const double* db, int32_t points) {
    const double lowest = kGraphBottomDb - 10.0, highest = kGraphTopDb + 10.0;
    for (int32_t i = 0; i < points; ++i) {
        const double x = l.graph.x + l.graph.width * (static_cast<double>(i) / (points - 1));
        const double y = l.y_of_db(std::clamp(db[i], lowest, highest));
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
}

void draw_curves(cairo_t* cr, const Layout& l, const ResponseCurves& curves,
                 const double (&gains)[5], bool bypassed) {
    const int32_t n = curves.points();
    cairo_save(cr);
    cairo_rectangle(cr, l.graph.x, l.graph.y, l.graph.width, l.graph.height);
    cairo_clip(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double dim = bypassed ? 0.35 : 1.0;

    // Each band's area between its curve and 0 dB, faintly.
    const double zero = l.y_of_db(0.0);
    for (int32_t b = 0; b < 5; ++b) {
        if (std::fabs(gains[b]) < 0.05) continue;  // nothing to fill
        trace_curve(cr, l, curves.band_db(b), n);
        cairo_line_to(cr, l.graph.right(), zero);
        cairo_line_to(cr, l.graph.x, zero);
        cairo_close_path(cr);
        set_colour(cr, kBandColours[b], 0.10 * dim);
        cairo_fill(cr);
    }

    // The analogue target beneath, where the eye can see the two part near Nyquist.
    const double dashes[] = {4.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    cairo_set_line_width(cr, 1.0);
    trace_curve(cr, l, curves.analogue_total_db(), n);
    set_colour(cr, kAnalogue, 0.6 * dim);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);

    cairo_set_line_width(cr, kBandLineWidth);
    for (int32_t b = 0; b < 5; ++b) {
        trace_curve(cr, l, curves.band_db(b), n);
        set_colour(cr, kBandColours[b], dim);
        cairo_stroke(cr);
    }
    cairo_set_line_width(cr, kTotalLineWidth);
    trace_curve(cr, l, curves.total_db(), n);
    set_colour(cr, kTotal, dim);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void draw_readout(cairo_t* cr, const Layout& l, const Editor& e, int32_t band) {
    const nym_dsp::BandSetting s = e.band_setting(band);
    char freq[24], level[24], q[24], text[96];
    nym_params::format_value(3 * band + 1, s.freq, true, freq, sizeof freq);
    nym_params::format_value(3 * band + 2, s.gain_db, true, level, sizeof level);
    nym_params::format_value(3 * band, s.q, true, q, sizeof q);
    std::snprintf(text, sizeof text, "%s  %s  %s  Q %s", kBandNames[band], freq, level, q);

    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    const double w = extents.x_advance + 12.0, h = 20.0;
    double hx, hy;
    e.handle_position(band, hx, hy);
    double x = hx + 14.0, y = hy - 14.0 - h;
    if (x + w > l.graph.right()) x = hx - 14.0 - w;
    if (y < l.graph.y) y = hy + 14.0;
    x = std::clamp(x, l.graph.x, std::max(l.graph.x, l.graph.right() - w));
    const Rect box{x, y, w, h};
    fill_rect(cr, box, kFieldBackground);
    stroke_rect(cr, box, kBandColours[band], 1.0);
    set_colour(cr, kText);
    show_text(cr, text, x + 6.0, y + 0.5 * h, Align::Left);
}

void draw_handles(cairo_t* cr, const Layout& l, const Editor& e) {
    cairo_save(cr);
    cairo_rectangle(cr, l.graph.x - kHandleDrawRadius - 2.0, l.graph.y - kHandleDrawRadius - 2.0,
                    l.graph.width + 2.0 * kHandleDrawRadius + 4.0,
                    l.graph.height + 2.0 * kHandleDrawRadius + 4.0);
    cairo_clip(cr);
    for (int32_t b = 0; b < 5; ++b) {
        double x, y;
        e.handle_position(b, x, y);
        const bool active = b == e.readout_band();
        const double r = active ? kHandleDrawRadius + 1.5 : kHandleDrawRadius;
        cairo_new_path(cr);
        cairo_arc(cr, x, y, r, 0.0, 2.0 * M_PI);
        set_colour(cr, kBandColours[b]);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1.5);
        set_colour(cr, kHandleRing);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    if (e.readout_band() >= 0) draw_readout(cr, l, e, e.readout_band());
}

void draw_field(cairo_t* cr, const Editor& e, int32_t index, const Rect& r) {
    const bool focused = e.focused_field() == index;
    fill_rect(cr, r, kFieldBackground);
    const Colour border =
        focused ? (e.edit_rejected() ? kRejected : kBandColours[index / 3]) : kFieldBorder;
    stroke_rect(cr, r, border, focused ? 1.5 : 1.0);
    char text[40];
    if (focused) {
        std::snprintf(text, sizeof text, "%s|", e.edit_text());
    } else {
        nym_params::format_value(index, e.value(index), true, text, sizeof text);
    }
    set_colour(cr, kText);
    show_text(cr, text, r.x + 0.5 * r.width, r.y + 0.5 * r.height, Align::Centre);
}

void draw_table(cairo_t* cr, const Layout& l, const Editor& e) {
    static constexpr const char* kRowNames[3] = {"Q", "Freq", "Level"};
    for (int32_t kind = 0; kind < 3; ++kind) {
        set_colour(cr, kLabel);
        const Rect& r = l.row_labels[kind];
        show_text(cr, kRowNames[kind], r.x + 4.0, r.y + 0.5 * r.height, Align::Left);
    }
    for (int32_t b = 0; b < 5; ++b) {
        const Rect& h = l.band_headers[b];
        set_colour(cr, kBandColours[b]);
        cairo_rectangle(cr, h.x, h.bottom() - 3.0, h.width, 3.0);
        cairo_fill(cr);
        show_text(cr, kBandNames[b], h.x + 0.5 * h.width, h.y + 0.45 * h.height, Align::Centre);
    }
    for (int32_t i = 0; i < nym_params::kNumParams; ++i) draw_field(cr, e, i, l.fields[i]);

    if (e.has_bypass()) {
        const bool bypassed = e.value(kBypassIndex) >= 0.5;
        fill_rect(cr, l.bypass, bypassed ? kBypassOn : kFieldBackground);
        stroke_rect(cr, l.bypass, bypassed ? kBypassOn : kFieldBorder, 1.0);
        set_colour(cr, bypassed ? kBackground : kText);
        show_text(cr, "Bypass", l.bypass.x + 0.5 * l.bypass.width,
                  l.bypass.y + 0.5 * l.bypass.height, Align::Centre);
    }
    char zoom[24];
    std::snprintf(zoom, sizeof zoom, "Zoom %d %%", e.zoom());
    fill_rect(cr, l.zoom, kFieldBackground);
    stroke_rect(cr, l.zoom, kFieldBorder, 1.0);
    set_colour(cr, kText);
    show_text(cr, zoom, l.zoom.x + 0.5 * l.zoom.width, l.zoom.y + 0.5 * l.zoom.height,
              Align::Centre);
}

}  // namespace

void Editor::draw(cairo_t* cr) {
    nym_dsp::BandSetting settings[5];
    for (int32_t b = 0; b < 5; ++b) settings[b] = band_setting(b);
    // One point per device pixel across the graph.
    const int32_t points = std::clamp(
        static_cast<int32_t>(std::lround(layout_.graph.width * layout_.scale)) + 1, 2, 8192);
    curves_.update(settings, sample_rate_, kLowestHz, points);

    cairo_save(cr);
    cairo_scale(cr, layout_.scale, layout_.scale);
    set_colour(cr, kBackground);
    cairo_paint(cr);
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);

    draw_grid(cr, layout_);
    double gains[5];
    for (int32_t b = 0; b < 5; ++b) gains[b] = settings[b].gain_db;
    draw_curves(cr, layout_, curves_, gains, has_bypass_ && values_[kBypassIndex] >= 0.5);
    draw_handles(cr, layout_, *this);
    draw_table(cr, layout_, *this);
    cairo_restore(cr);
    needs_redraw_ = false;
}

}  // namespace nym_editor
