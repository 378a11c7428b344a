/*
 * Sits between the editor and its host, forwarding edits while it keeps the undo history, the A
 * and B slots and the place in the preset menu. The live setting is held by the editor and read
 * through current(), so attach() has to come before anything that changes values. Undo and redo
 * send a stored setting directly; slots and presets go through apply(), which sends the
 * differences and records one step. preset_ is the place from which the menu is stepped and is
 * dropped on any recorded change, while the loaded_ fields remember what the label is compared
 * with.
 */
#include "editor/setting_tools.h"

#include "editor/editor.h"
#include "presets/factory_presets.h"
#include "presets/preset_file.h"

namespace nym_editor {

SettingTools::SettingTools(EditorHost& host)
    : host_(host),
      user_folder_(nym_presets::user_preset_folder()) {}

void SettingTools::attach(Editor& editor) {
    editor_ = &editor;
    // Needs editor_ set first, as current() reads zeros without it. Both slots start equal, so
    // switching before any edit changes nothing.
    slots_[0] = slots_[1] = current();
    editor.set_shortcuts(this);
    refresh_user_presets();
}

void SettingTools::tool_button(ToolButton button) {
    switch (button) {
    case ToolButton::PreviousPreset: previous_preset(); break;
    case ToolButton::NextPreset: next_preset(); break;
    case ToolButton::Undo: undo(); break;
    case ToolButton::Compare: switch_slot(); break;
    case ToolButton::CopyAToB: copy_a_to_b(); break;
    case ToolButton::Redo: redo(); break;
    }
}

bool SettingTools::shortcut(char character, uint32_t modifiers) {
    // With Control held, X gives the letters as control characters (Control+Z is 26).
    char c = character;
    if (c >= 1 && c <= 26) c = static_cast<char>('a' + c - 1);
    if (c == 27) c = '[';
    if (c == 29) c = ']';
    // Letters are folded to lower case, so Shift is judged from the modifiers alone and Caps Lock
    // makes no difference.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool shift = (modifiers & ModShift) != 0;
    switch (c) {
    // False when there is nothing to undo or redo, so the key then counts as not handled.
    case 'z': return shift ? redo() : undo();
    case 'y': return redo();
    case 'b':
        if (shift)
            copy_a_to_b();
        else
            switch_slot();
        return true;
    case ']': next_preset(); return true;
    case '[': previous_preset(); return true;
    default: return false;
    }
}

Setting SettingTools::current() const {
    Setting s{};
    for (int32_t i = 0; i < kNumValues; ++i)
        s[static_cast<size_t>(i)] = editor_ != nullptr ? editor_->value(i) : 0.0;
    return s;
}

void SettingTools::begin_edit(int32_t index) {
    // Gestures may overlap: only the first to open takes the snapshot, and only the last to close
    // records a step, so two values dragged together undo as one.
    if (!applying_ && open_gestures_++ == 0) gesture_start_ = current();
    host_.begin_edit(index);
}

void SettingTools::perform_edit(int32_t index, double value) { host_.perform_edit(index, value); }

void SettingTools::end_edit(int32_t index) {
    host_.end_edit(index);
    // The order of the tests matters: the count is lowered only for a gesture that was counted, so
    // it cannot fall below zero.
    if (applying_ || open_gestures_ == 0 || --open_gestures_ > 0) return;
    const Setting now = current();
    if (now != gesture_start_) {
        push_undo(gesture_start_, now);
        preset_ = -1;
    }
}

bool SettingTools::request_resize(int32_t width, int32_t height) {
    return host_.request_resize(width, height);
}

// The steps form a ring starting at first_. When it is full with first_ at 0, the step in slot 0
// is dropped, first_ becomes 1 and the new step wraps into slot 0. Steps that could be redone lie
// just past the undo steps, so a new one ends them.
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
    // While this is set, begin_edit() and end_edit() record nothing, so values sent from here
    // cannot become undo steps of their own.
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
    // Compared with the live setting, not with step.after, so values changed outside the history
    // are brought back too.
    send(current(), step.before);
    --undo_count_;
    ++redo_count_;
    preset_ = -1;
    return true;
}

bool SettingTools::redo() {
    if (redo_count_ == 0 || editor_ == nullptr) return false;
    // With first_ at 0 and three steps, undo reads slot 2 and leaves a count of 2, so redo finds
    // the same step at slot 2.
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
    // An equal setting leaves no empty undo step and keeps both the redo steps and preset_.
    if (before == setting) return;
    send(before, setting);
    push_undo(before, setting);
    preset_ = -1;
}

void SettingTools::switch_slot() {
    // A slot is brought up to date only on leaving it; until then its live values are in the
    // editor.
    slots_[static_cast<size_t>(active_)] = current();
    active_ = 1 - active_;
    apply(slots_[static_cast<size_t>(active_)]);
}

void SettingTools::copy_a_to_b() {
    // With A active its values are the live ones, as slots_[0] may be stale. With B active
    // slots_[0] is current, and applying it makes the copy audible and undoable.
    if (active_ == 0) {
        slots_[1] = current();
    } else {
        apply(slots_[0]);
        slots_[1] = current();
    }
}

namespace {

int32_t factory_count() { return static_cast<int32_t>(nym_presets::factory_presets().size()); }

Setting setting_of(const nym_presets::Values& values) {
    Setting s{};
    for (int32_t i = 0; i < kNumValues; ++i)
        s[static_cast<size_t>(i)] = values[static_cast<size_t>(i)];
    return s;
}

}  // namespace

void SettingTools::set_user_folder(std::string folder) {
    user_folder_ = std::move(folder);
    refresh_user_presets();
}

void SettingTools::refresh_user_presets() {
    user_presets_.clear();
    for (const auto& entry : nym_presets::list_user_presets(user_folder_))
        user_presets_.push_back({entry.name, entry.path});
    // The loaded user preset moves in the menu with the files around it, or is gone.
    if (!loaded_path_.empty()) loaded_ = menu_index_of_path(loaded_path_);
}

// Call after the preset has been applied: the setting kept here is read back from the editor, and
// the label compares against it.
void SettingTools::note_loaded(int32_t k, const std::string& path) {
    loaded_ = k;
    loaded_name_ = menu_name(k);
    loaded_path_ = path;
    loaded_setting_ = current();
}

std::string SettingTools::preset_label() const {
    if (loaded_name_.empty()) return "No preset";
    // The star marks values that differ from the loaded ones, and goes again if undo or a manual
    // edit restores them.
    return current() == loaded_setting_ ? loaded_name_ : loaded_name_ + " *";
}

// Returns an empty string for a usable name. An empty name fails the first test together with one
// of spaces only, and the length is counted in bytes, so an accented letter in UTF-8 counts more
// than once.
std::string SettingTools::name_problem(const std::string& name) {
    if (name.find_first_not_of(' ') == std::string::npos) return "A preset needs a name";
    if (name.find_first_not_of('.') == std::string::npos) return "\"" + name + "\" is no name";
    if (name.find_first_of("/\\") != std::string::npos)
        return "A name cannot hold / or \\";
    if (name.size() > kMaxPresetName)
        return "A name is at most " + std::to_string(kMaxPresetName) + " characters";
    return {};
}

bool SettingTools::user_preset_named(const std::string& name, bool besides_loaded) const {
    for (size_t u = 0; u < user_presets_.size(); ++u) {
        const int32_t k = factory_count() + static_cast<int32_t>(u);
        // Leaving out the loaded preset lets it be renamed to its own name without counting as a
        // clash.
        if (user_presets_[u].name == name && !(besides_loaded && k == loaded_)) return true;
    }
    return false;
}

// Menu indices run through the factory presets, then the user presets: with 10 and 3 of them, 0 to
// 9 and 10 to 12.
int32_t SettingTools::menu_size() const {
    return factory_count() + static_cast<int32_t>(user_presets_.size());
}

bool SettingTools::is_user_preset(int32_t k) const {
    return k >= factory_count() && k < menu_size();
}

std::string SettingTools::menu_name(int32_t k) const {
    if (k >= 0 && k < factory_count())
        return nym_presets::factory_presets()[static_cast<size_t>(k)].name;
    if (is_user_preset(k)) return user_presets_[static_cast<size_t>(k - factory_count())].name;
    return {};
}

int32_t SettingTools::menu_index_of_path(const std::string& path) const {
    for (size_t u = 0; u < user_presets_.size(); ++u)
        if (user_presets_[u].path == path) return factory_count() + static_cast<int32_t>(u);
    return -1;
}

bool SettingTools::load_preset(int32_t k, std::string& error) {
    if (k >= 0 && k < factory_count()) {
        apply(setting_of(
            nym_presets::values_of(nym_presets::factory_presets()[static_cast<size_t>(k)])));
        // Set after apply(), which resets preset_ to -1.
        preset_ = k;
        note_loaded(k, {});
        return true;
    }
    if (!is_user_preset(k)) {
        error = "no preset " + std::to_string(k);
        return false;
    }
    const auto read =
        nym_presets::read_preset_file(user_presets_[static_cast<size_t>(k - factory_count())].path);
    // A file that cannot be read leaves the setting and the menu position as they were.
    if (!read.preset) {
        error = read.error;
        return false;
    }
    apply(setting_of(read.preset->values));
    preset_ = k;
    note_loaded(k, user_presets_[static_cast<size_t>(k - factory_count())].path);
    return true;
}

void SettingTools::load_factory_preset(int32_t k) {
    std::string error;
    if (k >= 0 && k < factory_count()) load_preset(k, error);
}

// Round the menu, passing over user presets that no longer read.
void SettingTools::next_preset() {
    const int32_t n = menu_size();
    std::string error;
    // From -1 the first try is entry 0; from 11 of 12 it wraps to 0. An empty menu never enters
    // the loop.
    for (int32_t step = 1; step <= n; ++step)
        if (load_preset(((preset_ < 0 ? -1 : preset_) + step) % n, error)) return;
}

void SettingTools::previous_preset() {
    const int32_t n = menu_size();
    std::string error;
    // Adding n * 2 keeps the dividend positive: from 0 of 12, step 1 gives 23 % 12 = 11.
    for (int32_t step = 1; step <= n; ++step)
        if (load_preset(((preset_ < 0 ? 0 : preset_) - step + n * 2) % n, error)) return;
}

bool SettingTools::save_user_preset(const std::string& name, std::string& error) {
    error = name_problem(name);
    if (!error.empty()) return false;
    std::string path;
    const Setting now = current();
    nym_presets::UserPreset preset{name, {}, {}};
    for (int32_t i = 0; i < kNumValues; ++i)
        preset.values[static_cast<size_t>(i)] = now[static_cast<size_t>(i)];
    if (!nym_presets::save_user_preset(user_folder_, preset, path, error)) return false;
    // The list has to be read again before the new path can be found in it.
    refresh_user_presets();
    preset_ = menu_index_of_path(path);
    if (preset_ >= 0) note_loaded(preset_, path);
    return true;
}

bool SettingTools::rename_user_preset(int32_t k, const std::string& name, std::string& error) {
    if (!is_user_preset(k)) {
        error = "only user presets can be renamed";
        return false;
    }
    error = name_problem(name);
    if (!error.empty()) return false;
    std::string path;
    // Noted before the rename, because k may point at another preset once the list is refreshed.
    const bool current_one = preset_ == k;
    const bool loaded_one = loaded_ == k;
    if (!nym_presets::rename_user_preset(
            user_presets_[static_cast<size_t>(k - factory_count())].path, name, path, error))
        return false;
    // The refresh finds the loaded preset by its path, so the new path must be in place first.
    if (loaded_one) loaded_path_ = path;
    refresh_user_presets();
    if (current_one) preset_ = menu_index_of_path(path);
    if (loaded_one && loaded_ >= 0) loaded_name_ = menu_name(loaded_);
    return true;
}

bool SettingTools::delete_user_preset(int32_t k, std::string& error) {
    if (!is_user_preset(k)) {
        error = "only user presets can be deleted";
        return false;
    }
    if (!nym_presets::delete_user_preset(
            user_presets_[static_cast<size_t>(k - factory_count())].path, error))
        return false;
    if (preset_ == k) preset_ = -1;
    if (loaded_ == k) {
        // Clearing the path keeps the refresh from searching for the deleted file. The values in
        // the editor stay as they are.
        loaded_ = -1;
        loaded_name_.clear();
        loaded_path_.clear();
    }
    refresh_user_presets();
    return true;
}

}  // namespace nym_editor
