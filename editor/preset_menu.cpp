// The preset menu of the editor: a list dropped from the preset's name over the graph, with
// the presets, "Save as...", and for a loaded user preset "Rename..." and "Delete". A list
// taller than the window shows rows that page up and down; the wheel scrolls it. The name
// for save as and rename is typed into the name box with the same editing as a value field.
#include "editor/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace nym_editor {

void Editor::say(std::string text, bool error) {
    message_ = std::move(text);
    message_error_ = error;
    changed();
}

std::string Editor::preset_label() const {
    return shortcuts_ != nullptr ? shortcuts_->preset_label() : std::string();
}

int32_t Editor::menu_entries() const {
    if (shortcuts_ == nullptr) return 0;
    return shortcuts_->preset_count() + (shortcuts_->loaded_is_user_preset() ? 3 : 1);
}

Editor::MenuEntry Editor::menu_entry(int32_t entry) const {
    const int32_t presets = shortcuts_ != nullptr ? shortcuts_->preset_count() : 0;
    if (entry < presets) return MenuEntry::Preset;
    if (entry == presets) return MenuEntry::SaveAs;
    return entry == presets + 1 ? MenuEntry::Rename : MenuEntry::Delete;
}

std::string Editor::menu_entry_label(int32_t entry) const {
    switch (menu_entry(entry)) {
    case MenuEntry::Preset: return shortcuts_->preset_name(entry);
    case MenuEntry::SaveAs: return "Save as...";
    case MenuEntry::Rename: return "Rename...";
    case MenuEntry::Delete:
        if (delete_armed_)
            return "Delete \"" + shortcuts_->preset_name(shortcuts_->loaded_preset()) +
                   "\"? Again to delete";
        return "Delete";
    }
    return {};
}

// From menu_first_: a paging row on top when entries lie above, one at the bottom when
// entries lie below, the entries in between.
int32_t Editor::menu_rows(int32_t (&rows)[kMaxMenuRows]) const {
    const int32_t n = menu_entries();
    const int32_t capacity = std::clamp(
        static_cast<int32_t>(std::floor(layout_.menu.height / layout_.menu_row_height)), 3,
        kMaxMenuRows);
    int32_t count = 0;
    if (n <= capacity) {
        for (int32_t e = 0; e < n; ++e) rows[count++] = e;
        return count;
    }
    if (menu_first_ > 0) rows[count++] = kPageUpRow;
    int32_t e = menu_first_;
    const int32_t room = capacity - count;
    const bool more_below = menu_first_ + room < n;
    const int32_t shown = more_below ? room - 1 : n - menu_first_;
    for (int32_t i = 0; i < shown; ++i) rows[count++] = e++;
    if (more_below) rows[count++] = kPageDownRow;
    return count;
}

Rect Editor::menu_row_rect(int32_t row) const {
    return {layout_.menu.x, layout_.menu.y + row * layout_.menu_row_height, layout_.menu.width,
            layout_.menu_row_height};
}

void Editor::open_menu() {
    if (shortcuts_ == nullptr) return;
    if (focused_field_ >= 0 && !commit_field()) release_field();
    shortcuts_->refresh_presets();
    analyser_menu_open_ = false;
    menu_open_ = true;
    delete_armed_ = false;
    message_.clear();
    menu_first_ = 0;
    select_entry(std::max(0, shortcuts_->loaded_preset()));
    changed();
}

void Editor::close_menu() {
    menu_open_ = false;
    delete_armed_ = false;
    changed();
}

// The entry chosen, scrolled into view.
void Editor::select_entry(int32_t entry) {
    const int32_t n = menu_entries();
    if (n == 0) return;
    entry = std::clamp(entry, 0, n - 1);
    if (entry != menu_selected_) delete_armed_ = false;
    menu_selected_ = entry;
    menu_first_ = std::clamp(menu_first_, 0, n - 1);
    if (entry < menu_first_) menu_first_ = entry;
    for (;;) {
        int32_t rows[kMaxMenuRows];
        const int32_t count = menu_rows(rows);
        if (std::find(rows, rows + count, entry) != rows + count) break;
        ++menu_first_;
    }
    changed();
}

void Editor::menu_scroll(double steps) {
    const int32_t n = menu_entries();
    const int32_t by = steps > 0 ? -3 : 3;  // the wheel turned up shows the entries above
    menu_first_ = std::clamp(menu_first_ + by, 0, std::max(0, n - 1));
    changed();
}

void Editor::menu_hover(double lx, double ly) {
    int32_t rows[kMaxMenuRows];
    const int32_t count = menu_rows(rows);
    for (int32_t r = 0; r < count; ++r)
        if (rows[r] >= 0 && menu_row_rect(r).contains(lx, ly) && rows[r] != menu_selected_) {
            select_entry(rows[r]);
            return;
        }
}

void Editor::menu_press(double lx, double ly) {
    int32_t rows[kMaxMenuRows];
    const int32_t count = menu_rows(rows);
    for (int32_t r = 0; r < count; ++r) {
        if (!menu_row_rect(r).contains(lx, ly)) continue;
        const int32_t page = count - 2;
        if (rows[r] == kPageUpRow) {
            menu_first_ = std::max(0, menu_first_ - page);
            changed();
        } else if (rows[r] == kPageDownRow) {
            menu_first_ = std::min(menu_entries() - 1, menu_first_ + page);
            changed();
        } else {
            select_entry(rows[r]);
            activate_entry(rows[r]);
        }
        return;
    }
    close_menu();  // a click beside the list only closes it
}

void Editor::menu_key(Key key_) {
    int32_t rows[kMaxMenuRows];
    const int32_t page = std::max(1, menu_rows(rows) - 2);
    switch (key_) {
    case Key::Up: select_entry(menu_selected_ - 1); break;
    case Key::Down: select_entry(menu_selected_ + 1); break;
    case Key::PageUp: select_entry(menu_selected_ - page); break;
    case Key::PageDown: select_entry(menu_selected_ + page); break;
    case Key::Enter: activate_entry(menu_selected_); break;
    case Key::Escape: close_menu(); break;
    default: break;
    }
}

void Editor::activate_entry(int32_t entry) {
    if (shortcuts_ == nullptr || entry < 0 || entry >= menu_entries()) return;
    std::string error;
    switch (menu_entry(entry)) {
    case MenuEntry::Preset:
        close_menu();
        if (shortcuts_->choose_preset(entry, error)) {
            message_.clear();
        } else {
            say(error, true);
        }
        break;
    case MenuEntry::SaveAs: {
        close_menu();
        const int32_t loaded = shortcuts_->loaded_preset();
        start_name_entry(1, loaded >= 0 ? shortcuts_->preset_name(loaded) : std::string());
        break;
    }
    case MenuEntry::Rename:
        close_menu();
        start_name_entry(2, shortcuts_->preset_name(shortcuts_->loaded_preset()));
        break;
    case MenuEntry::Delete: {
        // Deleting a file cannot be taken back by undo: it takes a second click (or Enter).
        if (!delete_armed_) {
            delete_armed_ = true;
            changed();
            break;
        }
        const std::string name = shortcuts_->preset_name(shortcuts_->loaded_preset());
        close_menu();
        if (shortcuts_->delete_loaded_preset(error)) {
            say("Deleted \"" + name + "\"", false);
        } else {
            say(error, true);
        }
        break;
    }
    }
}

void Editor::start_name_entry(int32_t mode, const std::string& text) {
    focused_field_ = kNameField;
    name_mode_ = mode;
    confirm_name_.clear();
    std::snprintf(edit_text_, sizeof edit_text_, "%s", text.c_str());
    edit_replace_ = true;
    edit_rejected_ = false;
    say(mode == 1 ? "Save as: type a name, Enter saves, Escape cancels"
                  : "Rename: type a name, Enter renames, Escape cancels",
        false);
}

// Enter in the name box. A name another user preset has is replaced only on a second Enter.
bool Editor::commit_name() {
    const std::string name = edit_text_;
    const bool renaming = name_mode_ == 2;
    if (name != confirm_name_ && shortcuts_->user_preset_named(name, renaming)) {
        confirm_name_ = name;
        edit_rejected_ = true;
        say("\"" + name + "\" exists: Enter again replaces it", true);
        return false;
    }
    std::string error;
    const bool done = renaming ? shortcuts_->rename_loaded_preset(name, error)
                               : shortcuts_->save_preset_as(name, error);
    if (!done) {
        confirm_name_.clear();
        edit_rejected_ = true;
        say(error, true);
        return false;
    }
    release_field();
    say((renaming ? "Renamed to \"" : "Saved \"") + shortcuts_->preset_name(shortcuts_->loaded_preset()) +
            "\"",
        false);
    return true;
}

}  // namespace nym_editor
