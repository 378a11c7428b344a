#include "editor/setting_tools.h"

#include "editor/editor.h"
#include "presets/factory_presets.h"

namespace nym_editor {

SettingTools::SettingTools(EditorHost& host) : host_(host) {}

void SettingTools::attach(Editor& editor) {
    editor_ = &editor;
    slots_[0] = slots_[1] = current();
    editor.set_shortcuts(this);
}

bool SettingTools::shortcut(char character, uint32_t modifiers) {
    // With Control held, X gives the letters as control characters (Control+Z is 26).
    char c = character;
    if (c >= 1 && c <= 26) c = static_cast<char>('a' + c - 1);
    if (c == 27) c = '[';
    if (c == 29) c = ']';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool shift = (modifiers & ModShift) != 0;
    switch (c) {
    case 'z': return shift ? redo() : undo();
    case 'y': return redo();
    case 'b': switch_slot(); return true;
    case ']': next_preset(); return true;
    case '[': previous_preset(); return true;
    default: return false;
    }
}

Setting SettingTools::current() const {
    Setting s{};
    for (int32_t i = 0; i < kNumValues; ++i) s[static_cast<size_t>(i)] = editor_ != nullptr ? editor_->value(i) : 0.0;
    return s;
}

void SettingTools::begin_edit(int32_t index) {
    if (!applying_ && open_gestures_++ == 0) gesture_start_ = current();
    host_.begin_edit(index);
}

void SettingTools::perform_edit(int32_t index, double value) { host_.perform_edit(index, value); }

void SettingTools::end_edit(int32_t index) {
    host_.end_edit(index);
    if (applying_ || open_gestures_ == 0 || --open_gestures_ > 0) return;
    const Setting now = current();
    if (now != gesture_start_) {
        push_undo(gesture_start_, now);
        preset_ = -1;
    }
}

bool SettingTools::request_resize(int32_t width, int32_t height) { return host_.request_resize(width, height); }

void SettingTools::push_undo(const Setting& before, const Setting& after) {
    if (undo_count_ == kSteps) {  // the oldest step goes
        first_ = (first_ + 1) % kSteps;
        --undo_count_;
    }
    steps_[static_cast<size_t>((first_ + undo_count_) % kSteps)] = {before, after};
    ++undo_count_;
    redo_count_ = 0;
}

// Each value that differs, as its own gesture, exactly as a user's edit reaches the host.
void SettingTools::send(const Setting& from, const Setting& to) {
    applying_ = true;
    for (int32_t i = 0; i < kNumValues; ++i) {
        const double v = to[static_cast<size_t>(i)];
        if (v == from[static_cast<size_t>(i)]) continue;
        host_.begin_edit(i);
        host_.perform_edit(i, v);
        host_.end_edit(i);
        if (editor_ != nullptr) editor_->set_value(i, v);
    }
    applying_ = false;
}

bool SettingTools::undo() {
    if (undo_count_ == 0 || editor_ == nullptr) return false;
    const Step& step = steps_[static_cast<size_t>((first_ + undo_count_ - 1) % kSteps)];
    send(current(), step.before);
    --undo_count_;
    ++redo_count_;
    preset_ = -1;
    return true;
}

bool SettingTools::redo() {
    if (redo_count_ == 0 || editor_ == nullptr) return false;
    const Step& step = steps_[static_cast<size_t>((first_ + undo_count_) % kSteps)];
    send(current(), step.after);
    ++undo_count_;
    --redo_count_;
    preset_ = -1;
    return true;
}

void SettingTools::apply(const Setting& setting) {
    if (editor_ == nullptr) return;
    const Setting before = current();
    if (before == setting) return;
    send(before, setting);
    push_undo(before, setting);
    preset_ = -1;
}

void SettingTools::switch_slot() {
    slots_[static_cast<size_t>(active_)] = current();
    active_ = 1 - active_;
    apply(slots_[static_cast<size_t>(active_)]);
}

void SettingTools::copy_a_to_b() {
    if (active_ == 0) {
        slots_[1] = current();
    } else {
        apply(slots_[0]);
        slots_[1] = current();
    }
}

void SettingTools::load_factory_preset(int32_t k) {
    const auto presets = nym_presets::factory_presets();
    if (k < 0 || k >= static_cast<int32_t>(presets.size())) return;
    const nym_presets::Values values = nym_presets::values_of(presets[static_cast<size_t>(k)]);
    Setting s{};
    for (int32_t i = 0; i < kNumValues; ++i) s[static_cast<size_t>(i)] = values[static_cast<size_t>(i)];
    apply(s);
    preset_ = k;
}

void SettingTools::next_preset() {
    const auto n = static_cast<int32_t>(nym_presets::factory_presets().size());
    load_factory_preset(preset_ < 0 ? 0 : (preset_ + 1) % n);
}

void SettingTools::previous_preset() {
    const auto n = static_cast<int32_t>(nym_presets::factory_presets().size());
    load_factory_preset(preset_ < 0 ? n - 1 : (preset_ + n - 1) % n);
}

}  // namespace nym_editor
