/*
 * Turns pointer, wheel, key and audio input into parameter values, view settings and calls to
 * changed(). Positions arrive in pixels, are divided by the layout's scale and go through
 * hit_test, whose target decides what a press, a wheel step or a hint does. A user's change is
 * written to values_ and reported to the host between begin_edit and end_edit; set_value takes a
 * value in without reporting it back. Size, scale and sample rate end in relayout, which rebuilds
 * the geometry that drawing positions and hit tests share. An open menu, a focused field and a
 * running drag each change where input goes, so the handlers check them first.
 */
#include "editor/editor.h"

#include "dsp/parameter_text.h"
#include "dsp/parameters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

namespace nym_editor {

namespace {

// In layout units, not pixels: at a scale of 2 a handle is caught within 24 pixels.
constexpr double kHandleGrab = 12.0;
// Per wheel step: Q by a factor, a frequency by a factor, a level in dB; a tenth of
// each with Shift.
constexpr double kQStep = 1.12;
// Steps multiply, so they feel alike over the whole range: 1000 Hz goes to 1030 Hz, and about 23
// steps make an octave.
constexpr double kFrequencyStep = 1.03;
constexpr double kLevelStep = 0.5;
// Scales the number of steps, not the factor: a fine Q step is 1.12 to the power 0.1, about 1.011,
// so ten fine steps equal one whole step.
constexpr double kFineFraction = 0.1;

double default_of(int32_t index) { return nym_params::kParameters[index].default_value; }

// Brings a value into the form values_ holds. Bypass is handled before the table is read and
// becomes exactly 0 or 1; a stepped parameter is rounded after clamping. NaN would pass through
// std::clamp, so set_value refuses it beforehand.
double clamp_to_range(int32_t index, double v) {
    if (index == kBypassIndex) return v >= 0.5 ? 1.0 : 0.0;
    const nym_params::Parameter& p = nym_params::kParameters[index];
    if ((p.flags & nym_params::flag::Stepped) != 0) return std::round(std::clamp(v, p.minimum, p.maximum));
    return std::clamp(v, p.minimum, p.maximum);
}

// A band's three values lie side by side, so band 4 starts at index 12.
int32_t index_of(int32_t band, nym_params::Kind kind) { return 3 * band + kind; }

}  // namespace

Editor::Editor(EditorHost& host, double sample_rate)
    : host_(host),
      sample_rate_(sample_rate),
      pixel_width_(kDefaultWidth),
      pixel_height_(kDefaultHeight),
      analyser_(sample_rate) {
    for (int32_t i = 0; i < kNumValues; ++i) values_[i] = default_of(i);
    relayout();
}

// The way in for values that do not come from the user here: the host is not called, so a value it
// sent is not echoed back. An index out of range or a value that is not finite is ignored, and an
// equal value causes no redraw.
void Editor::set_value(int32_t index, double v) {
    if (index < 0 || index >= kNumValues || !std::isfinite(v)) return;
    v = clamp_to_range(index, v);
    if (values_[index] == v) return;
    values_[index] = v;
    changed();
}

void Editor::set_sample_rate(double sample_rate) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(sample_rate > 0.0) || sample_rate == sample_rate_) return;
    sample_rate_ = sample_rate;
    analyser_.set_sample_rate(sample_rate);
    relayout();
}

void Editor::set_has_bypass(bool has_bypass) {
    has_bypass_ = has_bypass;
    changed();
}

void Editor::set_size(int32_t pixel_width, int32_t pixel_height) {
    if (pixel_width == pixel_width_ && pixel_height == pixel_height_) return;
    // Held to at least one pixel, so the layout is never made for an empty or negative size.
    pixel_width_ = std::max(1, pixel_width);
    pixel_height_ = std::max(1, pixel_height);
    relayout();
}

// Unlike set_zoom, this asks the host for no new size; the layout is only remade at the current
// one.
void Editor::set_base_scale(double scale_) {
    if (!(scale_ > 0.0)) return;
    base_scale_ = std::clamp(scale_, 0.5, 8.0);
    relayout();
}

// Accepts only the listed steps. The layout is first remade at the old pixel size, since only the
// host can grant another; the request goes out last, when preferred and minimum sizes already
// follow the new zoom.
void Editor::set_zoom(int32_t percent) {
    const auto known = std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent);
    if (known == std::end(kZoomSteps) || percent == zoom_percent_) return;
    zoom_percent_ = percent;
    relayout();
    // Cut to the screen, where known: a zoom in asks for no more than fits.
    int32_t w = preferred_width(), h = preferred_height();
    if (screen_width_ > 0 && screen_height_ > 0 && !fits_screen(w, h)) {
        // The cut stops at the minimum size, even if that is larger than the screen allows. On a
        // 1920 by 1080 screen the limits are 1824 and 972.
        w = std::max(minimum_width(), std::min(w, screen_width_ * 95 / 100));
        h = std::max(minimum_height(), std::min(h, screen_height_ * 90 / 100));
    }
    host_.request_resize(w, h);
}

void Editor::set_screen_size(int32_t width, int32_t height) {
    screen_width_ = std::max(0, width);
    screen_height_ = std::max(0, height);
}

// Room is left for the host's own frame around the editor (title bar, menu, panels).
bool Editor::fits_screen(int32_t width, int32_t height) const {
    // An unknown screen size counts as fitting, so nothing is cut or zoomed down for it.
    if (screen_width_ <= 0 || screen_height_ <= 0) return true;
    return width <= screen_width_ * 95 / 100 && height <= screen_height_ * 90 / 100;
}

bool Editor::zoom_offered(int32_t percent) const {
    // Steps below 100 % are offered only when the minimum size at 100 % does not fit the screen.
    // With the screen unknown they stay hidden, because fits_screen then says yes.
    if (percent >= 100) return true;
    const double at_100 = base_scale_;
    return !fits_screen(static_cast<int32_t>(std::lround(kMinimumWidth * at_100)),
                        static_cast<int32_t>(std::lround(kMinimumHeight * at_100)));
}

// Lowers the zoom until the minimum size fits, then sets the size directly, without a request to
// the host.
void Editor::fit_screen() {
    // The largest zoom whose minimum fits, going down from the one asked for.
    const int32_t n = static_cast<int32_t>(std::size(kZoomSteps));
    int32_t at = 0;
    while (at < n - 1 && kZoomSteps[at] != zoom_percent_) ++at;
    while (at > 0 && !fits_screen(minimum_width(), minimum_height())) {
        --at;
        // A step that is not offered ends the search and leaves the zoom at the last one taken.
        if (!zoom_offered(kZoomSteps[at])) break;
        // Must be stored before the loop tests again, because the minimum size is worked out from
        // the current scale.
        zoom_percent_ = kZoomSteps[at];
        relayout();
    }
    int32_t w = preferred_width(), h = preferred_height();
    if (!fits_screen(w, h)) {
        w = std::max(minimum_width(), std::min(w, screen_width_ * 95 / 100));
        h = std::max(minimum_height(), std::min(h, screen_height_ * 90 / 100));
    }
    set_size(w, h);
}

// The next zoom (or gain scale) offered in that direction; round to the other end when
// `wrap` (a click), else held at the end (the wheel).
void Editor::step_zoom(int32_t direction, bool wrap) {
    const int32_t n = static_cast<int32_t>(std::size(kZoomSteps));
    int32_t at = 0;
    while (at < n && kZoomSteps[at] != zoom_percent_) ++at;
    if (at == n) at = 4;  // 100 %
    // Looks past steps that are not offered. k stops short of n, so a wrapping search ends before
    // it returns to the step it began at.
    for (int32_t k = 1; k < n; ++k) {
        int32_t next = at + direction * k;
        // The remainder of a negative number is negative in C++, hence the added n: -1 becomes n -
        // 1, the last step.
        if (wrap) next = ((next % n) + n) % n;
        if (next < 0 || next >= n) return;
        if (zoom_offered(kZoomSteps[next])) {
            set_zoom(kZoomSteps[next]);
            return;
        }
    }
}

// Unlike the zoom, every listed scale may be chosen, so one step in the given direction is enough.
void Editor::step_gain_scale(int32_t direction, bool wrap) {
    const int32_t n = static_cast<int32_t>(std::size(kGainScales));
    int32_t at = 0;
    while (at < n && kGainScales[at] != gain_scale_) ++at;
    int32_t next = at + direction;
    if (wrap) next = ((next % n) + n) % n;
    if (next >= 0 && next < n) set_gain_scale(kGainScales[next]);
}

// A scale of 0 means fitted to the curve; other listed values are the range in dB. Unlisted values
// and the current one are ignored.
void Editor::set_gain_scale(int32_t db) {
    const auto known = std::find(std::begin(kGainScales), std::end(kGainScales), db);
    if (known == std::end(kGainScales) || db == gain_scale_) return;
    gain_scale_ = db;
    if (db == 0) {
        // Fitted at once from the curves as last drawn, or the handles' levels before that.
        double peak = 0.0;
        for (int32_t b = 0; b < 5; ++b)
            peak = std::max(peak, std::fabs(values_[index_of(b, nym_params::Level)]));
        // Set from the levels first, because fit_range gives up when fewer than two curve points
        // exist. relayout then reads whichever result stands.
        fitted_range_ = Layout::fitted_db_range(peak);
        fit_range();
    }
    relayout();
}

double Editor::chosen_db_range() const {
    return gain_scale_ == 0 ? fitted_range_ : static_cast<double>(gain_scale_);
}

// Recomputes the fitted range from the total curve and the handles' levels. It holds still during
// a drag: db_of_y depends on the range, so a change there would give the same pointer position
// another level.
void Editor::fit_range() {
    if (gain_scale_ != 0 || drag_band_ >= 0 || curves_.points() < 2) return;
    double peak = 0.0;
    for (int32_t i = 0; i < curves_.points(); ++i)
        peak = std::max(peak, std::fabs(curves_.total_db()[i]));
    // Levels count even for a band that is switched off, whose handle could otherwise lie outside
    // the range while the curve is flat.
    for (int32_t b = 0; b < 5; ++b)
        peak = std::max(peak, std::fabs(values_[index_of(b, nym_params::Level)]));
    const double range = Layout::fitted_db_range(peak);
    // An unchanged range returns here, so that fitting again does not ask for another redraw.
    if (range == fitted_range_) return;
    fitted_range_ = range;
    // Only the range is replaced, without relayout, so the columns stay where they are and the
    // spectrum already shown is kept.
    layout_.db_range = range;
    changed();
}

int32_t Editor::preferred_width() const {
    return static_cast<int32_t>(std::lround(kDefaultWidth * scale()));
}
int32_t Editor::preferred_height() const {
    return static_cast<int32_t>(std::lround(kDefaultHeight * scale()));
}
int32_t Editor::minimum_width() const {
    return static_cast<int32_t>(std::lround(kMinimumWidth * scale()));
}
int32_t Editor::minimum_height() const {
    return static_cast<int32_t>(std::lround(kMinimumHeight * scale()));
}

void Editor::relayout() {
    layout_ = Layout::make(pixel_width_, pixel_height_, scale(), sample_rate_);
    // Layout::make gives a whole new layout, so the chosen range has to be put back each time.
    layout_.db_range = chosen_db_range();
    spectrum_shown_ = 0;  // its columns lie elsewhere now
    changed();
}

// Collects one band's values into the form the filter code takes. Only bands 0 and 4 have a shape
// parameter; the others keep the shape that BandSetting starts with.
nym_dsp::BandSetting Editor::band_setting(int32_t band) const {
    nym_dsp::BandSetting s;
    s.q = values_[index_of(band, nym_params::Quality)];
    s.freq = values_[index_of(band, nym_params::Frequency)];
    s.gain_db = values_[index_of(band, nym_params::Level)];
    s.channels = static_cast<int32_t>(values_[nym_params::channels_index(band)]);
    s.on = values_[nym_params::band_on_index(band)] >= 0.5;
    if (band == 0) s.shape = static_cast<int32_t>(values_[nym_params::kLfShapeIndex]);
    if (band == 4) s.shape = static_cast<int32_t>(values_[nym_params::kHfShapeIndex]);
    return s;
}

// Worked out from values_ each time, so a handle follows a change from the host, a field or the
// wheel without any position of its own to update.
void Editor::handle_position(int32_t band, double& x, double& y) const {
    x = layout_.x_of_hz(values_[index_of(band, nym_params::Frequency)]);
    y = layout_.y_of_db(values_[index_of(band, nym_params::Level)]);
}

// Returns the closest handle within reach, or -1. The limit shrinks with each find: with handles 5
// and 3 units away, the one at 3 wins. The comparison is strict, so a handle exactly 12 units away
// is not caught.
int32_t Editor::nearest_handle(double lx, double ly) const {
    int32_t best = -1;
    double best_distance = kHandleGrab;
    // The last drawn (HF) lies on top, so it wins a tie.
    for (int32_t b = 4; b >= 0; --b) {
        double hx, hy;
        handle_position(b, hx, hy);
        const double distance = std::hypot(lx - hx, ly - hy);
        if (distance < best_distance) {
            best = b;
            best_distance = distance;
        }
    }
    return best;
}

// The first match wins, so the order of the tests is the order of priority where areas overlap: a
// handle can be grabbed even above a field. Bypass, the tool buttons and the preset name are found
// only when has_bypass_ or shortcuts_ provides for them.
Editor::Hit Editor::hit_test(double lx, double ly) const {
    const int32_t handle = nearest_handle(lx, ly);
    if (handle >= 0) return {Target::Handle, handle};
    for (int32_t i = 0; i < nym_params::kNumParams; ++i)
        if (layout_.fields[i].contains(lx, ly)) return {Target::Field, i};
    if (has_bypass_ && layout_.bypass.contains(lx, ly)) return {Target::Bypass, kBypassIndex};
    if (layout_.zoom.contains(lx, ly)) return {Target::Zoom, -1};
    for (int32_t i = 0; shortcuts_ != nullptr && i < 6; ++i)
        if (layout_.tool_buttons[i].contains(lx, ly)) return {Target::Tool, i};
    if (const int32_t control = control_at(lx, ly); control >= 0) return {Target::Control, control};
    if (layout_.analyser.contains(lx, ly)) return {Target::Analyser, -1};
    if (shortcuts_ != nullptr && layout_.preset_name.contains(lx, ly)) return {Target::PresetName, -1};
    if (layout_.graph.contains(lx, ly)) return {Target::Graph, -1};
    if (layout_.level_axis.contains(lx, ly)) return {Target::LevelAxis, -1};
    for (int32_t side = 0; side < 2; ++side)
        if (layout_.meter_columns[side].contains(lx, ly)) return {Target::Meter, side};
    return {};
}

namespace {

// Stands in when no clock_ is set. A steady clock does not jump when the system time is changed;
// the unused argument takes the place of the clock's context.
uint64_t steady_microseconds(void*) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

// Moves the meters on by the time passed, then feeds them the new audio, and asks for a redraw
// only when something would look different.
void Editor::take_audio(const AudioFrames& frames) {
    const uint64_t now = clock_ != nullptr ? clock_(clock_context_) : steady_microseconds(nullptr);
    // The first call starts the clock; a clock that went back counts as no time.
    if (audio_seen_ && now > last_audio_us_)
        meters_.advance(static_cast<double>(now - last_audio_us_) * 1e-6);
    // Stored even when the clock went back, so the next interval is measured from the new reading.
    // A step from 1,000,000 to 1,020,000 advances the meters by 0.02 s.
    last_audio_us_ = now;
    audio_seen_ = true;
    meters_.feed(frames);
    int32_t look[kMeterLook];
    meter_look(look);
    // Compares what the meters would show, not their exact levels, with the cached look, so
    // changes too small to see cost no redraw.
    if (!std::equal(std::begin(look), std::end(look), std::begin(cache_.meter_look))) changed();
    // The spectrum is drawn again once enough new audio has come for a frame of its own.
    if (analyser_.feed(frames) && analyser_.pending_seconds() >= kSpectrumFrameSeconds) changed();
}

// One complete change, opened and closed for the host at once. A drag does not use this, since
// each motion would become a change of its own.
void Editor::edit(int32_t index, double v) {
    v = clamp_to_range(index, v);
    host_.begin_edit(index);
    values_[index] = v;
    host_.perform_edit(index, v);
    host_.end_edit(index);
    changed();
}

// Resets Q, frequency and level as three separate changes to the host.
void Editor::reset_band(int32_t band) {
    for (int32_t kind = 0; kind < 3; ++kind) {
        const int32_t index = 3 * band + kind;
        edit(index, default_of(index));
    }
}

// Q and frequency move by a ratio, other values by an amount. Two steps up from 1000 Hz give
// 1060.9 Hz; one fine step adds 0.05 dB to a level. edit keeps the result in range.
void Editor::step_value(int32_t index, double steps, bool fine) {
    const double f = fine ? kFineFraction : 1.0;
    const double v = values_[index];
    switch (nym_params::kind_of(index)) {
    case nym_params::Quality: edit(index, v * std::pow(kQStep, f * steps)); break;
    case nym_params::Frequency: edit(index, v * std::pow(kFrequencyStep, f * steps)); break;
    default: edit(index, v + kLevelStep * f * steps); break;
    }
}

// Returns true when the key was used up; on false, key goes on to the shortcuts. With a field
// focused only Up and Down step it; otherwise the arrows and page keys act on the band last
// grabbed.
bool Editor::nudge(Key key_, bool fine) {
    const double steps = key_ == Key::Up || key_ == Key::Right || key_ == Key::PageUp ? 1.0 : -1.0;
    if (focused_field_ >= 0 && focused_field_ != kNameField) {
        if (key_ != Key::Up && key_ != Key::Down) return false;
        // What was typed counts: it is taken first (and kept, marked, if it does not
        // parse), then stepped from, and the field shows the new value selected.
        const int32_t index = focused_field_;
        // A rejected text still returns true, so the key is not passed on. edit_replace_ means
        // nothing was typed, and then there is nothing to take first.
        if (!edit_replace_ && !commit_field()) return true;
        step_value(index, steps, fine);
        // commit_field released the field, so it is focused again, which also formats the stepped
        // value afresh.
        focus_field(index);
        return true;
    }
    // During a drag the keys are left alone, since the pointer is already setting the same values.
    const int32_t band = drag_band_ >= 0 ? -1 : key_band();
    if (band < 0) return false;
    switch (key_) {
    case Key::Left:
    case Key::Right: step_value(index_of(band, nym_params::Frequency), steps, fine); return true;
    case Key::Up:
    case Key::Down: step_value(index_of(band, nym_params::Level), steps, fine); return true;
    case Key::PageUp:
    case Key::PageDown: step_value(index_of(band, nym_params::Quality), steps, fine); return true;
    default: return false;
    }
}

void Editor::pointer_press(double x, double y, int32_t button, uint32_t modifiers,
                           uint64_t time_ms) {
    (void)modifiers;
    const double lx = x / layout_.scale, ly = y / layout_.scale;
    hide_tooltip();
    hint_allowed_ = false;
    // An open menu takes every press, and other buttons than the first do nothing, so nothing
    // beneath it can be hit.
    if (menu_open_) {
        if (button == 1) menu_press(lx, ly);
        return;
    }
    if (analyser_menu_open_) {
        if (button == 1) analyser_menu_press(lx, ly);
        return;
    }
    const Hit hit = hit_test(lx, ly);

    // A name being typed is dropped by a click elsewhere: a file is written only on Enter.
    if (focused_field_ == kNameField && hit.target != Target::PresetName) release_field();
    if (focused_field_ >= 0 && focused_field_ != kNameField &&
        !(hit.target == Target::Field && hit.index == focused_field_)) {
        // Text that does not parse is dropped here, since the click has already moved on to
        // something else.
        if (!commit_field()) release_field();
    }

    // Both presses must hit the same target and index, close together in time and place.
    const bool double_click =
        button == 1 && hit.target == last_press_.target && hit.index == last_press_.index &&
        time_ms - last_press_ms_ <= kDoubleClickMs &&
        std::hypot(lx - last_press_x_, ly - last_press_y_) <= kDoubleClickDistance;
    if (button == 1) {
        // A third press starts a new pair.
        last_press_ = double_click ? Hit{} : hit;
        last_press_ms_ = time_ms;
        last_press_x_ = lx;
        last_press_y_ = ly;
    }

    // A press anywhere but on a handle lets the arrow keys go (and a window its focus).
    if (hit.target != Target::Handle) key_band_ = -1;
    switch (hit.target) {
    case Target::Handle:
        if (button != 1) break;
        // The first press's drag ends with its release, so the reset makes its own changes instead
        // of opening another drag.
        if (double_click) {
            reset_band(hit.index);
            break;
        }
        drag_band_ = hit.index;
        key_band_ = hit.index;
        // The drag starts from the handle's own position, not the pointer's, so grabbing it off
        // centre does not move it. A handle at 200 grabbed at 205 and pulled to 215 ends at 210.
        handle_position(hit.index, drag_x_, drag_y_);
        last_x_ = lx;
        last_y_ = ly;
        // Both changes stay open for the host until pointer_release closes them, so the whole drag
        // counts as one.
        host_.begin_edit(index_of(drag_band_, nym_params::Frequency));
        host_.begin_edit(index_of(drag_band_, nym_params::Level));
        changed();
        break;
    case Target::Field:
        if (button != 1) break;
        if (double_click) {
            // The first press focused the field; it is released without taking its text, and the
            // default is set instead.
            release_field();
            edit(hit.index, default_of(hit.index));
        } else if (focused_field_ != hit.index) {
            focus_field(hit.index);
        }
        break;
    case Target::Bypass:
        if (button == 1) edit(kBypassIndex, values_[kBypassIndex] >= 0.5 ? 0.0 : 1.0);
        break;
    case Target::PresetName:
        // While a name is being typed, a click on it leaves the typing undisturbed.
        if (button == 1 && focused_field_ != kNameField) open_menu();
        break;
    case Target::Tool:
        if (button == 1 && shortcuts_ != nullptr) {
            shortcuts_->tool_button(static_cast<ToolButton>(hit.index));
            if (static_cast<ToolButton>(hit.index) == ToolButton::CopyAToB)
                say("A copied into B", false);  // else nothing would show it
            changed();
        }
        break;
    case Target::Zoom:
        if (button == 1) step_zoom(1, true);
        if (button == 3) step_zoom(-1, true);
        break;
    case Target::LevelAxis:
        if (button == 1) step_gain_scale(1, true);
        if (button == 3) step_gain_scale(-1, true);
        break;
    case Target::Control: press_control(hit.index, button, double_click); break;
    case Target::Meter:
        if (button == 1 && meters_.clipped(static_cast<LevelMeters::Side>(hit.index))) {
            meters_.reset_clip(static_cast<LevelMeters::Side>(hit.index));
            changed();
        }
        break;
    case Target::Analyser: press_analyser(lx, button); break;
    default: break;
    }
}

void Editor::pointer_motion(double x, double y, uint32_t modifiers) {
    const double lx = x / layout_.scale, ly = y / layout_.scale;
    // Only a real movement starts a new rest for the hint; a repeated event at the same place does
    // not.
    if (!pointer_inside_ || lx != pointer_x_ || ly != pointer_y_) {
        pointer_inside_ = true;
        pointer_x_ = lx;
        pointer_y_ = ly;
        rest_since_ = 0;
        hint_allowed_ = drag_band_ < 0;
        hide_tooltip();
    }
    if (menu_open_) {
        menu_hover(lx, ly);
        return;
    }
    if (analyser_menu_open_) {
        analyser_menu_hover(lx, ly);
        return;
    }
    if (drag_band_ < 0) {
        const int32_t hover = nearest_handle(lx, ly);
        if (hover != hover_band_) {
            hover_band_ = hover;
            changed();
        }
        return;
    }
    const double f = (modifiers & ModShift) ? kFineFraction : 1.0;
    // Only an axis the pointer moved along changes its value: a press and release in place,
    // or a drag straight up, leaves the frequency exactly as it was.
    const bool moved_x = lx != last_x_, moved_y = ly != last_y_;
    // Shift scales each movement rather than the whole distance, so pressing or letting go of it
    // during a drag causes no jump. These positions are not clamped: a pointer pulled past the
    // range must come back as far before the value moves again.
    drag_x_ += (lx - last_x_) * f;
    drag_y_ += (ly - last_y_) * f;
    last_x_ = lx;
    last_y_ = ly;
    const int32_t fi = index_of(drag_band_, nym_params::Frequency);
    const int32_t li = index_of(drag_band_, nym_params::Level);
    const double freq = moved_x ? clamp_to_range(fi, layout_.hz_of_x(drag_x_)) : values_[fi];
    const double level = moved_y ? clamp_to_range(li, layout_.db_of_y(drag_y_)) : values_[li];
    // Reported without begin_edit, as the press already opened both values, and only when the
    // clamped value differs.
    if (freq != values_[fi]) {
        values_[fi] = freq;
        host_.perform_edit(fi, freq);
        changed();
    }
    if (level != values_[li]) {
        values_[li] = level;
        host_.perform_edit(li, level);
        changed();
    }
}

void Editor::pointer_release(double x, double y, int32_t button, uint32_t modifiers) {
    if (button != 1 || drag_band_ < 0) return;
    // The release point still counts as a movement, and it must be applied before the changes are
    // closed and drag_band_ is cleared.
    pointer_motion(x, y, modifiers);
    host_.end_edit(index_of(drag_band_, nym_params::Frequency));
    host_.end_edit(index_of(drag_band_, nym_params::Level));
    hover_band_ = drag_band_;
    drag_band_ = -1;
    changed();
}

void Editor::pointer_leave() {
    pointer_inside_ = false;
    hide_tooltip();
    // A drag goes on outside the editor; only the hover mark is dropped.
    if (hover_band_ >= 0 && drag_band_ < 0) {
        hover_band_ = -1;
        changed();
    }
}

void Editor::scroll(double x, double y, double steps, uint32_t modifiers) {
    const double lx = x / layout_.scale, ly = y / layout_.scale;
    hide_tooltip();
    hint_allowed_ = false;
    if (menu_open_) {
        menu_scroll(steps);
        return;
    }
    if (analyser_menu_open_) return;
    const bool fine = (modifiers & ModShift) != 0;
    // During a drag the wheel sets the Q of the dragged band, even if the pointer has run off its
    // handle. Q is not among the values the drag holds open, so edit can open and close it by
    // itself.
    const Hit hit = drag_band_ >= 0 ? Hit{Target::Handle, drag_band_} : hit_test(lx, ly);
    switch (hit.target) {
    case Target::Handle: step_value(index_of(hit.index, nym_params::Quality), steps, fine); break;
    case Target::Field:
        // The wheel leaves the focused field alone, so text being typed is not overtaken by a new
        // value.
        if (hit.index != focused_field_) step_value(hit.index, steps, fine);
        break;
    case Target::Zoom: step_zoom(steps > 0 ? 1 : -1, false); break;
    case Target::LevelAxis: step_gain_scale(steps > 0 ? 1 : -1, false); break;
    case Target::Control: scroll_control(hit.index, steps, fine); break;
    case Target::Analyser: scroll_analyser(steps); break;
    default: break;
    }
}

void Editor::hide_tooltip() {
    if (tooltip_.empty()) return;
    tooltip_.clear();
    changed();
}

// Called repeatedly with the current time. The first call after a movement notes when the rest
// began; a later one, once the delay has passed, shows the hint.
void Editor::tick(uint64_t now_ms) {
    if (!pointer_inside_ || !hint_allowed_ || !tooltip_.empty() || menu_open_ ||
        analyser_menu_open_ || drag_band_ >= 0)
        return;
    if (rest_since_ == 0) {
        // Zero means that no rest has begun, so a time of 0 is stored as 1.
        rest_since_ = now_ms == 0 ? 1 : now_ms;
        return;
    }
    if (now_ms - rest_since_ < kTooltipDelayMs) return;
    const char* hint = hint_at(pointer_x_, pointer_y_);
    // Cleared even where there is no hint, so later calls do not search again until the pointer
    // moves.
    hint_allowed_ = false;  // once per rest
    if (hint == nullptr) return;
    tooltip_ = hint;
    tooltip_x_ = pointer_x_;
    tooltip_y_ = pointer_y_;
    changed();
}

const char* Editor::hint_at(double lx, double ly) const {
    const Hit hit = hit_test(lx, ly);
    switch (hit.target) {
    case Target::Handle:
        return "Drag: frequency and level (Shift: fine) - wheel or Page Up/Down: Q - "
               "arrows: nudge - double-click: band defaults";
    case Target::Field:
        return "Click to type a value (Enter takes it, Tab/Shift+Tab next/previous) - "
               "wheel or Up/Down: step (Shift: fine) - double-click: default";
    case Target::Bypass: return "Bypass: the audio passes unprocessed";
    case Target::Zoom: return "Zoom: click larger, right-click smaller, or the wheel";
    case Target::Tool: {
        // In the order of layout_.tool_buttons, whose index hit_test returns, and of the
        // ToolButton values that pointer_press casts it to; all three must change together.
        static constexpr const char* kTools[6] = {
            "Previous preset (Ctrl+[)", "Next preset (Ctrl+])", "Undo (Ctrl+Z)",
            "Compare: switch between setting A and B (Ctrl+B)",
            "Copy setting A into B (Ctrl+Shift+B)", "Redo (Ctrl+Shift+Z or Ctrl+Y)"};
        return kTools[hit.index];
    }
    case Target::Control: return control_hint(hit.index);
    case Target::PresetName: return "Presets: click or Ctrl+P for the menu (load, save as, rename, delete)";
    case Target::LevelAxis:
        return "Gain scale: click for the next (6, 12, 24, 48 dB, fit to the curve), "
               "right-click or the wheel to go back";
    case Target::Graph: return "Grab a handle to move its band; the dashed line is the analogue target";
    case Target::Analyser:
        return "Spectrum analyser: click for the next source (off, input, output, both), "
               "right-click or the wheel to go back - the triangle: speed, resolution, peak hold";
    case Target::Meter:
        // The light at the column's top has a hint of its own.
        if (layout_.clip_lights[hit.index].contains(lx, ly))
            return "Clip light: lit by a sample at full scale (0 dBFS) or over, kept until "
                   "clicked";
        return hit.index == 0
                   ? "Input level, left and right: peak, -60 to 0 dBFS; the mark holds the "
                     "highest 1.5 s - click: put out the clip light"
                   : "Output level (after Output Level), left and right: peak, -60 to 0 dBFS; "
                     "the mark holds the highest 1.5 s - click: put out the clip light";
    default: return nullptr;
    }
}

// Opens a parameter's field with its value as text. edit_replace_ marks that text as selected and
// untouched: the first character replaces it, and commit_field takes it as nothing typed. The name
// field cannot be opened here, as values_ is read by index.
void Editor::focus_field(int32_t index) {
    focused_field_ = index;
    nym_params::format_value(index, values_[index], true, edit_text_, sizeof edit_text_);
    edit_replace_ = true;
    edit_rejected_ = false;
    changed();
}

// Closes the field without taking its text, and ends any entry of a name as well.
void Editor::release_field() {
    focused_field_ = -1;
    name_mode_ = 0;
    confirm_name_.clear();
    edit_text_[0] = '\0';
    edit_rejected_ = false;
    changed();
}

// Returns true when the field was closed, false when it stays open with its text marked as
// rejected.
bool Editor::commit_field() {
    if (focused_field_ < 0) return true;
    if (focused_field_ == kNameField) return commit_name();
    // Nothing typed: the value stays exactly as it was, not as its text rounds it.
    if (edit_replace_) {
        release_field();
        return true;
    }
    double v = 0.0;
    if (!nym_params::parse_value(focused_field_, edit_text_, v)) {
        edit_rejected_ = true;
        changed();
        return false;
    }
    // Copied first, because release_field sets focused_field_ to -1.
    const int32_t index = focused_field_;
    release_field();
    edit(index, v);
    return true;
}

// An open menu takes the key first. Without a focused field it is tried as Tab, then as a nudge,
// then as a shortcut, which needs Control; with one it edits the text.
void Editor::key(Key key_, char character, uint32_t modifiers) {
    hide_tooltip();
    hint_allowed_ = false;
    if (menu_open_) {
        menu_key(key_);
        return;
    }
    const bool shift = (modifiers & ModShift) != 0;
    if (analyser_menu_open_) {
        analyser_menu_key(key_);
        return;
    }
    if (focused_field_ < 0) {
        if (key_ == Key::Tab) {
            focus_field(shift ? nym_params::kNumParams - 1 : 0);
            return;
        }
        if (nudge(key_, shift)) return;
        if (shortcuts_ == nullptr || key_ != Key::Character || (modifiers & ModControl) == 0)
            return;
        // Control+P (X gives it as the control character 16) opens the preset menu.
        if (character == 16 || character == 'p' || character == 'P') {
            open_menu();
            return;
        }
        if (shortcuts_->shortcut(character, modifiers)) changed();
        return;
    }
    const size_t length = std::strlen(edit_text_);
    switch (key_) {
    case Key::Character:
        // Only printable ASCII is taken, which also keeps out control characters.
        if (character < ' ' || character > '~') return;
        if (edit_replace_) {
            edit_text_[0] = character;
            edit_text_[1] = '\0';
        } else if (length + 1 < sizeof edit_text_) {
            edit_text_[length] = character;
            edit_text_[length + 1] = '\0';
        }
        break;
    case Key::Backspace:
        // With the whole text selected, Backspace empties it instead of taking off the last
        // character.
        if (edit_replace_) {
            edit_text_[0] = '\0';
        } else if (length > 0) {
            edit_text_[length - 1] = '\0';
        }
        break;
    case Key::Delete:
        if (edit_replace_) edit_text_[0] = '\0';
        break;
    case Key::Enter: commit_field(); return;
    case Key::Escape: release_field(); return;
    case Key::Tab: {
        if (focused_field_ == kNameField) return;
        const int32_t n = nym_params::kNumParams;
        // Adding n - 1 steps back without going negative: from field 0, Shift+Tab leads to the
        // last one. next is worked out before commit_field clears the focus, and a rejected text
        // keeps the focus where it is.
        const int32_t next = (focused_field_ + (shift ? n - 1 : 1)) % n;
        if (commit_field()) focus_field(next);
        return;
    }
    case Key::Up:
    case Key::Down:
        if (focused_field_ != kNameField) nudge(key_, shift);
        return;
    default: return;
    }
    // Reached by the editing keys only. The text now counts as typed, and a mark from an earlier
    // rejection no longer applies to it.
    edit_replace_ = false;
    edit_rejected_ = false;
    changed();
}

// A value that parses is taken and one that does not is dropped, so no field stays open without
// the focus. A name is always dropped, as only Enter may confirm it.
void Editor::focus_lost() {
    if (focused_field_ == kNameField) {
        release_field();
    } else if (focused_field_ >= 0 && !commit_field()) {
        release_field();
    }
}

}  // namespace nym_editor
