// The analyser in the editor: the audio taken in, its control in the preset bar (a choice
// of source that steps like the other choice controls, and a triangle at its right end that
// opens a menu of the source, speed, resolution and peak hold), and the spectrum drawn
// behind the response curves, through the editor's Canvas as the rest of the drawing.
//
// The spectrum's level axis is its own: 0 dBFS at the graph's top, kAnalyserBottomDbfs
// (-90 dBFS) at its bottom, whatever the scale of the curves.
#include "editor/canvas.h"
#include "editor/editor.h"
#include "editor/paint.h"
#include "editor/style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nym_editor {

namespace {

// The width of the triangle at the control's right end that opens the menu.
constexpr double kMenuButtonWidth = 16.0;

// Draws one line of text with its vertical middle at y_middle, starting at x or centred on it. The
// baseline sits half of ascent minus descent below the middle: with an ascent of 10 and a descent
// of 2 it is 4 below, so the font's box reaches 6 both ways.
void text_at(Canvas& canvas, const char* text, double x, double y_middle, bool centred,
             const Colour& c) {
    canvas.set_source_rgb(c.r, c.g, c.b);
    TextExtents extents;
    canvas.text_extents(text, &extents);
    FontExtents font;
    canvas.font_extents(&font);
    canvas.move_to(centred ? x - 0.5 * extents.x_advance : x,
                   y_middle + 0.5 * (font.ascent - font.descent));
    canvas.show_text(text);
}

// The default case covers Off and also gives a value outside the enum a name, so the result is
// never null.
const char* source_name(AnalyserSource s) {
    switch (s) {
    case AnalyserSource::Input: return "In";
    case AnalyserSource::Output: return "Out";
    case AnalyserSource::Both: return "Both";
    default: return "Off";
    }
}

}  // namespace

std::string Editor::analyser_label() const {
    return std::string("FFT ") + source_name(analyser_.source());
}

// The triangle's strip opens the menu for button 1 only; button 3 steps the source back wherever
// it lands on the control. Other buttons change nothing and ask for no redraw.
void Editor::press_analyser(double lx, int32_t button) {
    if (button == 1 && lx >= layout_.analyser.right() - kMenuButtonWidth) {
        open_analyser_menu();
        return;
    }
    if (button != 1 && button != 3) return;
    const int32_t at = static_cast<int32_t>(analyser_.source());
    // Adding 3 modulo 4 is one step back without a negative remainder: from 0 it gives 3, from 2
    // it gives 5 % 4 = 1. This needs the four sources to be numbered 0 to 3.
    analyser_.set_source(static_cast<AnalyserSource>((at + (button == 1 ? 1 : 3)) % 4));
    changed();
}

// Unlike a press, the wheel stops at the first and last source instead of wrapping. Just the sign
// of `steps` counts, so one call moves by one source at most.
void Editor::scroll_analyser(double steps) {
    const int32_t at = static_cast<int32_t>(analyser_.source());
    analyser_.set_source(static_cast<AnalyserSource>(std::clamp(at + (steps > 0 ? 1 : -1), 0, 3)));
    changed();
}

void Editor::open_analyser_menu() {
    // A field being edited is settled before the menu takes over: its text is committed, and if
    // commit_field() returns false the field is released instead.
    if (focused_field_ >= 0 && !commit_field()) release_field();
    // Clearing the other menu's flag keeps the two menus from being open together.
    menu_open_ = false;
    analyser_menu_open_ = true;
    // The first four entries carry the same numbers as the sources, so the selection starts on the
    // row of the current source.
    analyser_selected_ = static_cast<int32_t>(analyser_.source());
    changed();
}

void Editor::close_analyser_menu() {
    analyser_menu_open_ = false;
    changed();
}

// Drawing, pressing and hovering all take their rows from here, so what is seen and what is hit
// agree. The entry is not range-checked; callers pass 0 to kAnalyserEntries - 1.
Rect Editor::analyser_row_rect(int32_t entry) const {
    const Rect& m = layout_.analyser_menu;
    return {m.x, m.y + entry * layout_.menu_row_height, m.width, layout_.menu_row_height};
}

std::string Editor::analyser_entry_label(int32_t entry) const {
    char text[64];
    auto resolution = [&](const char* name, AnalyserResolution r) {
        // The figure shown is the spacing of the transform's bins, the sample rate over the
        // transform size: 48000 Hz with 4096 points would read 11.7 Hz. It is worked out on each
        // call, so the label follows the sample rate.
        const double hz = sample_rate_ / SpectrumAnalyser::transform_size(r, sample_rate_);
        std::snprintf(text, sizeof text, "Resolution: %s, %.1f Hz", name, hz);
        return std::string(text);
    };
    switch (static_cast<AnalyserEntry>(entry)) {
    case AnalyserEntry::Off: return "Off";
    case AnalyserEntry::Input: return "Input";
    case AnalyserEntry::Output: return "Output";
    case AnalyserEntry::Both: return "Input and output";
    case AnalyserEntry::Fast: return "Speed: fast, 0.1 s";
    case AnalyserEntry::Medium: return "Speed: medium, 0.3 s";
    case AnalyserEntry::Slow: return "Speed: slow, 1 s";
    case AnalyserEntry::Coarse: return resolution("coarse", AnalyserResolution::Coarse);
    case AnalyserEntry::MediumResolution: return resolution("medium", AnalyserResolution::Medium);
    case AnalyserEntry::Fine: return resolution("fine", AnalyserResolution::Fine);
    case AnalyserEntry::PeakHold: return "Peak hold";
    case AnalyserEntry::ClearPeakHold: return "Clear peak hold";
    }
    // Reached only by a number that is no entry, which gets an empty label.
    return {};
}

// Entries are told apart by their order: 0 to 3 are the sources, 4 to 6 the speeds, 7 to 9 the
// resolutions, then the peak hold and its clearing. Subtracting a group's first entry gives the
// setting's own number, so entry 8 is resolution 1. Reordering either enum breaks this mapping
// here and in choose_analyser_entry().
bool Editor::analyser_entry_checked(int32_t entry) const {
    if (entry < 0) return false;
    if (entry <= static_cast<int32_t>(AnalyserEntry::Both))
        return static_cast<int32_t>(analyser_.source()) == entry;
    if (entry <= static_cast<int32_t>(AnalyserEntry::Slow))
        return static_cast<int32_t>(analyser_.speed()) == entry - 4;
    if (entry <= static_cast<int32_t>(AnalyserEntry::Fine))
        return static_cast<int32_t>(analyser_.resolution()) == entry - 7;
    // Clearing the peak hold is an action without a state, so its row is never checked.
    return static_cast<AnalyserEntry>(entry) == AnalyserEntry::PeakHold && analyser_.peak_hold();
}

void Editor::choose_analyser_entry(int32_t entry) {
    // An entry out of range leaves the menu open and the settings alone. The last branch below
    // relies on this check: it takes whatever remains to be the clearing of the peak hold.
    if (entry < 0 || entry >= kAnalyserEntries) return;
    if (entry <= static_cast<int32_t>(AnalyserEntry::Both)) {
        analyser_.set_source(static_cast<AnalyserSource>(entry));
    } else if (entry <= static_cast<int32_t>(AnalyserEntry::Slow)) {
        analyser_.set_speed(static_cast<AnalyserSpeed>(entry - 4));
    } else if (entry <= static_cast<int32_t>(AnalyserEntry::Fine)) {
        analyser_.set_resolution(static_cast<AnalyserResolution>(entry - 7));
    } else if (static_cast<AnalyserEntry>(entry) == AnalyserEntry::PeakHold) {
        analyser_.set_peak_hold(!analyser_.peak_hold());
    } else {
        analyser_.clear_peak_hold();
    }
    // Every valid choice closes the menu, and closing also reports the change, so the branches
    // above need no changed() of their own.
    close_analyser_menu();
}

void Editor::analyser_menu_press(double lx, double ly) {
    for (int32_t e = 0; e < kAnalyserEntries; ++e) {
        if (analyser_row_rect(e).contains(lx, ly)) {
            choose_analyser_entry(e);
            return;
        }
    }
    close_analyser_menu();  // a click beside the menu only closes it
}

void Editor::analyser_menu_hover(double lx, double ly) {
    for (int32_t e = 0; e < kAnalyserEntries; ++e) {
        // A redraw is asked for only when the pointer enters another row. Off the rows the
        // selection stays where it was, so the keys can go on from there.
        if (analyser_row_rect(e).contains(lx, ly) && e != analyser_selected_) {
            analyser_selected_ = e;
            changed();
            return;
        }
    }
}

// Moves the same selection as the pointer does, stopping at the first and last row. Enter and
// Escape return early because both end in close_analyser_menu(), which calls changed() itself; an
// unhandled key causes no redraw.
void Editor::analyser_menu_key(Key key_) {
    switch (key_) {
    case Key::Up: analyser_selected_ = std::max(0, analyser_selected_ - 1); break;
    case Key::Down:
        analyser_selected_ = std::min(kAnalyserEntries - 1, analyser_selected_ + 1);
        break;
    case Key::PageUp: analyser_selected_ = 0; break;
    case Key::PageDown: analyser_selected_ = kAnalyserEntries - 1; break;
    case Key::Enter: choose_analyser_entry(analyser_selected_); return;
    case Key::Escape: close_analyser_menu(); return;
    default: return;
    }
    changed();
}

void Editor::draw_analyser_control(Canvas& canvas) const {
    const Rect& r = layout_.analyser;
    fill_rect(canvas, r, kFieldBackground);
    const bool on = analyser_.source() != AnalyserSource::Off;
    stroke_rect(canvas, r, on ? kBypassOn : kFieldBorder, 1.0);
    const std::string label = analyser_label();
    // The label is centred in what the triangle's strip leaves free, so the two do not overlap as
    // long as the label fits that width.
    const double text_width = r.width - kMenuButtonWidth;
    text_at(canvas, label.c_str(), r.x + 0.5 * text_width + 2.0, r.y + 0.5 * r.height, true, kText);
    text_at(canvas, "\u25BE", r.right() - 0.5 * kMenuButtonWidth - 1.0, r.y + 0.5 * r.height, true,
            kLabel);
}

void Editor::draw_analyser_menu(Canvas& canvas) const {
    const Rect& m = layout_.analyser_menu;
    fill_rect(canvas, m, kFieldBackground);
    for (int32_t e = 0; e < kAnalyserEntries; ++e) {
        const Rect row = analyser_row_rect(e);
        // The highlight goes down before the separator, the bullet and the label, which would
        // otherwise be painted over. The menu's border comes last for the same reason.
        if (e == analyser_selected_) fill_rect(canvas, row, kGridMajor);
        // A line above each group: the speeds, the resolutions, the peak hold.
        if (e == 4 || e == 7 || e == 10)
            fill_rect(canvas, {row.x + 4.0, row.y, row.width - 8.0, 1.0}, kFieldBorder);
        if (analyser_entry_checked(e))
            text_at(canvas, "\u2022", row.x + 9.0, row.y + 0.5 * row.height, true, kText);
        text_at(canvas, analyser_entry_label(e).c_str(), row.x + 18.0, row.y + 0.5 * row.height,
                false, kText);
    }
    stroke_rect(canvas, m, kFieldBorder, 1.0);
}

// Turns the analyser's levels into pixel rows for draw_spectrum() and spectrum_change().
// spectrum_rows_ holds three runs of `count` rows, one per column: the filled curve, its peak
// hold, then the input line. A row equal to `bottom` means nothing is drawn in that column.
void Editor::update_spectrum() {
    // One column per device pixel across the graph.
    const double s = layout_.scale;
    // Rounding inwards keeps whole columns inside the graph. From 10.2 to 100.2 at scale 1.5 the
    // edges are 15.3 and 150.3, so the columns run from 16 and there are 150 - 16 = 134. At least
    // one column is kept, so the rows are never empty.
    const int32_t first = static_cast<int32_t>(std::ceil(layout_.graph.x * s));
    const int32_t count =
        std::max(1, static_cast<int32_t>(std::floor(layout_.graph.right() * s)) - first);
    const int32_t top = static_cast<int32_t>(std::ceil(layout_.graph.y * s));
    const int32_t bottom = static_cast<int32_t>(std::floor(layout_.graph.bottom() * s));
    if (static_cast<int32_t>(spectrum_fill_.size()) != count) {
        // Only a new size of the graph gets here: never a frame of audio alone.
        spectrum_edges_.assign(count + 1, 0.0);
        spectrum_fill_.assign(count, 0.0f);
        spectrum_line_.assign(count, 0.0f);
        spectrum_peak_.assign(count, 0.0f);
        spectrum_rows_.assign(3 * count, bottom);
        // The blank rows belong to no analysis yet; a remembered version would let the check below
        // take them for current.
        spectrum_shown_ = 0;
    }
    spectrum_first_ = first;
    spectrum_bottom_ = bottom;
    const AnalyserSource source = analyser_.source();
    if (source == AnalyserSource::Off) {
        // With the source off the rows drop to the bottom instead of being left, so
        // spectrum_change() still finds the area where the old curve stood.
        std::fill(spectrum_rows_.begin(), spectrum_rows_.end(), bottom);
        spectrum_shown_ = 0;
        return;
    }
    // The transform runs only once enough audio is waiting, which limits how often the curves
    // move. The version is compared as well, so a change made outside this call also renews the
    // rows.
    const bool moved = analyser_.pending_seconds() >= kSpectrumFrameSeconds && analyser_.analyse();
    if (!moved && spectrum_shown_ == analyser_.version()) return;  // the rows still hold
    // One more edge than columns: column i covers the frequencies from edge i to edge i + 1.
    // Dividing by the scale turns device pixels back into layout units.
    for (int32_t i = 0; i <= count; ++i) spectrum_edges_[i] = layout_.hz_of_x((first + i) / s);
    auto rows_of = [&](AnalyserCurve curve, bool peak, bool shown, std::vector<float>& db,
                       int32_t* rows) {
        if (!shown || !analyser_.has_spectrum(curve)) {
            std::fill(rows, rows + count, bottom);
            return;
        }
        analyser_.columns(curve, peak, spectrum_edges_.data(), count, db.data());
        for (int32_t i = 0; i < count; ++i) {
            // t runs from 0 at the top level to 1 at the bottom one. On the 0 to -90 dBFS axis,
            // -45 dBFS gives 0.5, which between rows 100 and 300 is row 200. The clamp keeps
            // levels beyond the axis on its edge.
            const double t = (kAnalyserTopDbfs - db[i]) / (kAnalyserTopDbfs - kAnalyserBottomDbfs);
            rows[i] =
                top + static_cast<int32_t>(std::lround((bottom - top) * std::clamp(t, 0.0, 1.0)));
        }
    };
    // With both sources on, the output is the filled curve and the input the line over it; the
    // peak hold follows the filled curve.
    const AnalyserCurve main =
        source == AnalyserSource::Input ? AnalyserCurve::Input : AnalyserCurve::Output;
    int32_t* rows = spectrum_rows_.data();
    rows_of(main, false, true, spectrum_fill_, rows);
    rows_of(main, true, analyser_.peak_hold(), spectrum_peak_, rows + count);
    rows_of(AnalyserCurve::Input, false, source == AnalyserSource::Both, spectrum_line_,
            rows + 2 * count);
    spectrum_shown_ = analyser_.version();
}

// Finds the device-pixel box to redraw by comparing the rows in the cache with the current ones;
// an empty box means no column moved.
PixelRect Editor::spectrum_change() const {
    const std::vector<int32_t>& was = cache_.spectrum_rows;
    const std::vector<int32_t>& now = spectrum_rows_;
    const int32_t count = static_cast<int32_t>(now.size() / 3);
    if (was.size() != now.size()) {
        // Rows of different counts cannot be compared column by column, so the whole width is
        // returned, from row 0 down.
        return {spectrum_first_ - 1, 0, count + 2, spectrum_bottom_ + 1};
    }
    int32_t lo = count, hi = -1, highest = spectrum_bottom_;
    for (int32_t run = 0; run < 3; ++run) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t a = was[run * count + i], b = now[run * count + i];
            if (a == b) continue;
            lo = std::min(lo, i);
            hi = std::max(hi, i);
            // Rows count downwards, so the smallest number is the highest point. Old and new are
            // both taken in: the old curve must be erased as well as the new one drawn.
            highest = std::min({highest, a, b});
        }
    }
    if (hi < 0) return {};
    // A line's box joins a column to the one before: the next column moves with it.
    return {spectrum_first_ + lo - 1, highest - 1, hi - lo + 3, spectrum_bottom_ - highest + 2};
}

// In device pixels, as boxes on whole pixels: the filled spectrum as one box per run of
// columns at the same height, a line as a box per column joining it to the one before.
// Filling pixel-aligned boxes costs a small part of what stroking or filling a path of a
// thousand jagged segments costs (a few milliseconds a frame with cairo), and the spectrum
// is drawn again whenever it moves.
void Editor::draw_spectrum(Canvas& canvas) const {
    if (analyser_.source() == AnalyserSource::Off) return;
    const int32_t count = static_cast<int32_t>(spectrum_rows_.size() / 3);
    const int32_t first = spectrum_first_, bottom = spectrum_bottom_;
    const int32_t* fill_rows = spectrum_rows_.data();
    const int32_t thickness = std::max(1, static_cast<int32_t>(std::lround(layout_.scale)));
    auto line = [&](const int32_t* rows, const Colour& c, double alpha) {
        canvas.new_path();
        // Starting from the first column's own row means that column has nothing to join to and is
        // just the line's thickness high.
        int32_t before = rows[0];
        bool any = false;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t y = rows[i];
            const int32_t y0 = std::min(y, before);
            // Going from row 120 to 100 at thickness 1 gives a box from 100 to 121, closing the
            // step. Cutting at the bottom leaves no box where both rows lie there, which is how a
            // hidden curve draws nothing.
            const int32_t y1 = std::min(bottom, std::max(y, before) + thickness);
            if (y1 > y0) {
                canvas.rectangle(first + i, y0, 1, y1 - y0);
                any = true;
            }
            before = y;
        }
        if (!any) return;
        canvas.set_source_rgba(c.r, c.g, c.b, alpha);
        canvas.fill();
    };
    canvas.save();
    // Undoes the layout's scale so that one unit is one device pixel and the boxes fall on whole
    // pixels. The save and restore around it keep this from later drawing.
    canvas.scale(1.0 / layout_.scale, 1.0 / layout_.scale);
    canvas.new_path();
    bool any = false;
    for (int32_t i = 0; i < count;) {
        const int32_t y = fill_rows[i];
        // Equal neighbours become one box: rows 80, 80, 80, 75 give a box three wide and a box one
        // wide.
        int32_t run = 1;
        while (i + run < count && fill_rows[i + run] == y) ++run;
        if (y < bottom) {
            canvas.rectangle(first + i, y, run, bottom - y);
            any = true;
        }
        i += run;
    }
    if (any) {
        canvas.set_source_rgba(kSpectrumFill.r, kSpectrumFill.g, kSpectrumFill.b,
                               kSpectrumFillAlpha);
        canvas.fill();
    }
    // The offsets match the order in which update_spectrum() lays out the runs. Both lines come
    // after the fill so that they show on top of it.
    line(fill_rows + count, kSpectrumPeak, kSpectrumPeakAlpha);
    line(fill_rows + 2 * count, kSpectrumLine, kSpectrumLineAlpha);
    canvas.restore();
}

}  // namespace nym_editor
