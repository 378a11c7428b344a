#include "editor/editor.h"

#include "dsp/parameter_text.h"
#include "dsp/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace nym_editor {

namespace {

constexpr double kHandleGrab = 12.0;
// Per wheel step: Q by a factor, a frequency by a factor, a level in dB; a tenth of
// each with Shift.
constexpr double kQStep = 1.12;
constexpr double kFrequencyStep = 1.03;
constexpr double kLevelStep = 0.5;
constexpr double kFineFraction = 0.1;

double default_of(int32_t index) { return nym_params::kParameters[index].default_value; }

double clamp_to_range(int32_t index, double v) {
    if (index == kBypassIndex) return v >= 0.5 ? 1.0 : 0.0;
    const nym_params::Parameter& p = nym_params::kParameters[index];
    if ((p.flags & nym_params::flag::Stepped) != 0) return std::round(std::clamp(v, p.minimum, p.maximum));
    return std::clamp(v, p.minimum, p.maximum);
}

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

void Editor::set_value(int32_t index, double v) {
    if (index < 0 || index >= kNumValues || !std::isfinite(v)) return;
    v = clamp_to_range(index, v);
    if (values_[index] == v) return;
    values_[index] = v;
    changed();
}

void Editor::set_sample_rate(double sample_rate) {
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
    pixel_width_ = std::max(1, pixel_width);
    pixel_height_ = std::max(1, pixel_height);
    relayout();
}

void Editor::set_base_scale(double scale_) {
    if (!(scale_ > 0.0)) return;
    base_scale_ = std::clamp(scale_, 0.5, 8.0);
    relayout();
}

void Editor::set_zoom(int32_t percent) {
    const auto known = std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent);
    if (known == std::end(kZoomSteps) || percent == zoom_percent_) return;
    zoom_percent_ = percent;
    relayout();
    host_.request_resize(preferred_width(), preferred_height());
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
    spectrum_shown_ = 0;  // its columns lie elsewhere now
    changed();
}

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

void Editor::handle_position(int32_t band, double& x, double& y) const {
    x = layout_.x_of_hz(values_[index_of(band, nym_params::Frequency)]);
    y = layout_.y_of_db(values_[index_of(band, nym_params::Level)]);
}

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
    return {};
}

void Editor::edit(int32_t index, double v) {
    v = clamp_to_range(index, v);
    host_.begin_edit(index);
    values_[index] = v;
    host_.perform_edit(index, v);
    host_.end_edit(index);
    changed();
}

void Editor::reset_band(int32_t band) {
    for (int32_t kind = 0; kind < 3; ++kind) {
        const int32_t index = 3 * band + kind;
        edit(index, default_of(index));
    }
}

void Editor::step_value(int32_t index, double steps, bool fine) {
    const double f = fine ? kFineFraction : 1.0;
    const double v = values_[index];
    switch (nym_params::kind_of(index)) {
    case nym_params::Quality: edit(index, v * std::pow(kQStep, f * steps)); break;
    case nym_params::Frequency: edit(index, v * std::pow(kFrequencyStep, f * steps)); break;
    default: edit(index, v + kLevelStep * f * steps); break;
    }
}

void Editor::pointer_press(double x, double y, int32_t button, uint32_t modifiers,
                           uint64_t time_ms) {
    (void)modifiers;
    const double lx = x / layout_.scale, ly = y / layout_.scale;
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
        if (!commit_field()) release_field();
    }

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

    switch (hit.target) {
    case Target::Handle:
        if (button != 1) break;
        if (double_click) {
            reset_band(hit.index);
            break;
        }
        drag_band_ = hit.index;
        handle_position(hit.index, drag_x_, drag_y_);
        last_x_ = lx;
        last_y_ = ly;
        host_.begin_edit(index_of(drag_band_, nym_params::Frequency));
        host_.begin_edit(index_of(drag_band_, nym_params::Level));
        changed();
        break;
    case Target::Field:
        if (button != 1) break;
        if (double_click) {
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
    case Target::Zoom: {
        const int32_t n = static_cast<int32_t>(std::size(kZoomSteps));
        int32_t at = 0;
        while (at < n && kZoomSteps[at] != zoom_percent_) ++at;
        if (button == 1) set_zoom(kZoomSteps[(at + 1) % n]);
        if (button == 3) set_zoom(kZoomSteps[(at + n - 1) % n]);
        break;
    }
    case Target::Control: press_control(hit.index, button, double_click); break;
    case Target::Analyser: press_analyser(lx, button); break;
    default: break;
    }
}

void Editor::pointer_motion(double x, double y, uint32_t modifiers) {
    const double lx = x / layout_.scale, ly = y / layout_.scale;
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
    drag_x_ += (lx - last_x_) * f;
    drag_y_ += (ly - last_y_) * f;
    last_x_ = lx;
    last_y_ = ly;
    const int32_t fi = index_of(drag_band_, nym_params::Frequency);
    const int32_t li = index_of(drag_band_, nym_params::Level);
    const double freq = moved_x ? clamp_to_range(fi, layout_.hz_of_x(drag_x_)) : values_[fi];
    const double level = moved_y ? clamp_to_range(li, layout_.db_of_y(drag_y_)) : values_[li];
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
    pointer_motion(x, y, modifiers);
    host_.end_edit(index_of(drag_band_, nym_params::Frequency));
    host_.end_edit(index_of(drag_band_, nym_params::Level));
    hover_band_ = drag_band_;
    drag_band_ = -1;
    changed();
}

void Editor::pointer_leave() {
    if (hover_band_ >= 0 && drag_band_ < 0) {
        hover_band_ = -1;
        changed();
    }
}

void Editor::scroll(double x, double y, double steps, uint32_t modifiers) {
    const double lx = x / layout_.scale, ly = y / layout_.scale;
    if (menu_open_) {
        menu_scroll(steps);
        return;
    }
    if (analyser_menu_open_) return;
    const bool fine = (modifiers & ModShift) != 0;
    const Hit hit = drag_band_ >= 0 ? Hit{Target::Handle, drag_band_} : hit_test(lx, ly);
    switch (hit.target) {
    case Target::Handle: step_value(index_of(hit.index, nym_params::Quality), steps, fine); break;
    case Target::Field:
        if (hit.index != focused_field_) step_value(hit.index, steps, fine);
        break;
    case Target::Zoom: {
        const int32_t n = static_cast<int32_t>(std::size(kZoomSteps));
        int32_t at = 0;
        while (at < n && kZoomSteps[at] != zoom_percent_) ++at;
        set_zoom(kZoomSteps[std::clamp(at + (steps > 0 ? 1 : -1), 0, n - 1)]);
        break;
    }
    case Target::Control: scroll_control(hit.index, steps, fine); break;
    case Target::Analyser: scroll_analyser(steps); break;
    default: break;
    }
}

void Editor::focus_field(int32_t index) {
    focused_field_ = index;
    nym_params::format_value(index, values_[index], true, edit_text_, sizeof edit_text_);
    edit_replace_ = true;
    edit_rejected_ = false;
    changed();
}

void Editor::release_field() {
    focused_field_ = -1;
    name_mode_ = 0;
    confirm_name_.clear();
    edit_text_[0] = '\0';
    edit_rejected_ = false;
    changed();
}

bool Editor::commit_field() {
    if (focused_field_ < 0) return true;
    if (focused_field_ == kNameField) return commit_name();
    double v = 0.0;
    if (!nym_params::parse_value(focused_field_, edit_text_, v)) {
        edit_rejected_ = true;
        changed();
        return false;
    }
    const int32_t index = focused_field_;
    release_field();
    edit(index, v);
    return true;
}

void Editor::key(Key key_, char character, uint32_t modifiers) {
    if (menu_open_) {
        menu_key(key_);
        return;
    }
    if (analyser_menu_open_) {
        analyser_menu_key(key_);
        return;
    }
    if (focused_field_ < 0) {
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
        const int32_t next = (focused_field_ + 1) % nym_params::kNumParams;
        if (commit_field()) focus_field(next);
        return;
    }
    default: return;
    }
    edit_replace_ = false;
    edit_rejected_ = false;
    changed();
}

void Editor::focus_lost() {
    if (focused_field_ == kNameField) {
        release_field();
    } else if (focused_field_ >= 0 && !commit_field()) {
        release_field();
    }
}

}  // namespace nym_editor
