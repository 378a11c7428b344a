// What the editor offers over whole settings: undo and redo of the user's edits, an A/B
// compare of two complete settings with a copy of A into B, and the factory presets with
// previous and next. It sits between the editor and the plug-in's host: the editor's edits
// pass through it on their way (each finished gesture is one undo step), and whatever it
// changes itself reaches the host as the same gestures a user's edit makes (begin, value,
// end per value that moves), so host automation and state follow; the editor is then shown
// the values. Undo and A/B allocate nothing after construction; the user presets' menu reads
// the folder when asked. One thread, as the editor.
#pragma once

#include "editor/editor.h"
#include "editor/editor_host.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nym_editor {

using Setting = std::array<double, kNumValues>;

class SettingTools final : public EditorHost, public Shortcuts {
public:
    explicit SettingTools(EditorHost& host);
    // The editor whose values it reads and shows; set once both exist.
    void attach(Editor& editor);

    // EditorHost, for the editor.
    void begin_edit(int32_t index) override;
    void perform_edit(int32_t index, double value) override;
    void end_edit(int32_t index) override;
    bool request_resize(int32_t width, int32_t height) override;

    // Control+Z undo, Control+Shift+Z and Control+Y redo, Control+B switch A/B,
    // Control+Shift+B copy A to B, Control+] and Control+[ the next and previous preset.
    bool shortcut(char character, uint32_t modifiers) override;
    void tool_button(ToolButton button) override;
    int32_t shown_slot() const override { return active_; }

    // The preset menu's side (Shortcuts); the loaded preset stays named, marked " *" while
    // the setting differs from what it loaded, until another preset is loaded.
    void refresh_presets() override { refresh_user_presets(); }
    int32_t preset_count() const override { return menu_size(); }
    std::string preset_name(int32_t k) const override { return menu_name(k); }
    int32_t loaded_preset() const override { return loaded_; }
    bool loaded_is_user_preset() const override { return is_user_preset(loaded_); }
    std::string preset_label() const override;
    bool choose_preset(int32_t k, std::string& error) override { return load_preset(k, error); }
    bool user_preset_named(const std::string& name, bool besides_loaded) const override;
    bool save_preset_as(const std::string& name, std::string& error) override {
        return save_user_preset(name, error);
    }
    bool rename_loaded_preset(const std::string& name, std::string& error) override {
        return rename_user_preset(loaded_, name, error);
    }
    bool delete_loaded_preset(std::string& error) override {
        return delete_user_preset(loaded_, error);
    }

    // Why a name cannot be a user preset's, empty when it can: empty, only dots, holding a
    // path separator, or longer than kMaxPresetName characters.
    static constexpr size_t kMaxPresetName = 40;
    static std::string name_problem(const std::string& name);

    // Undo and redo, step by step; false when there is nothing to go back or forward to.
    bool undo();
    bool redo();
    bool can_undo() const { return undo_count_ > 0; }
    bool can_redo() const { return redo_count_ > 0; }

    // A/B: the setting shown is the active slot's; switching keeps it there and brings the
    // other one in. Both start as the setting the editor opened with.
    int32_t active_slot() const { return active_; }  // 0 A, 1 B
    void switch_slot();
    // A's setting into B (the one shown becomes A's where B is active).
    void copy_a_to_b();

    // The preset menu: the factory presets (presets/factory_presets.h), then the user's
    // presets in `folder` (presets/preset_file.h; the platform's user folder unless set),
    // read again by refresh_user_presets. Entry k of the menu; the one loaded, -1 after any
    // other change. Previous and next go round the whole menu.
    void set_user_folder(std::string folder);
    void refresh_user_presets();
    int32_t menu_size() const;
    std::string menu_name(int32_t k) const;
    bool is_user_preset(int32_t k) const;
    // False with `error` set for a user preset that no longer reads (nothing changes then).
    bool load_preset(int32_t k, std::string& error);
    void load_factory_preset(int32_t k);
    void next_preset();
    void previous_preset();
    int32_t current_preset() const { return preset_; }
    // Save as, rename and delete of user presets, the current setting saved under `name`
    // (a name taken is replaced); the menu is read again after each. False with `error`.
    bool save_user_preset(const std::string& name, std::string& error);
    bool rename_user_preset(int32_t k, const std::string& name, std::string& error);
    bool delete_user_preset(int32_t k, std::string& error);

    // A whole setting, as a preset or a compare brings it: one undo step.
    void apply(const Setting& setting);
    Setting current() const;

private:
    void send(const Setting& from, const Setting& to);
    void push_undo(const Setting& before, const Setting& after);

    static constexpr int32_t kSteps = 64;
    struct Step {
        Setting before, after;
    };

    EditorHost& host_;
    Editor* editor_ = nullptr;
    // Gestures may overlap (a handle drags frequency and level at once): the step is taken
    // when the last one open ends.
    int32_t open_gestures_ = 0;
    Setting gesture_start_{};
    // Undo steps in a ring: the newest at (first_ + undo_count_ - 1) % kSteps; redo steps
    // follow it.
    std::array<Step, kSteps> steps_{};
    int32_t first_ = 0, undo_count_ = 0, redo_count_ = 0;
    std::array<Setting, 2> slots_{};
    int32_t active_ = 0;
    int32_t preset_ = -1;
    bool applying_ = false;
    std::string user_folder_;
    struct UserEntry {
        std::string name, path;
    };
    std::vector<UserEntry> user_presets_;
    int32_t menu_index_of_path(const std::string& path) const;
    void note_loaded(int32_t k, const std::string& path);
    // The preset loaded last (menu entry, -1 once gone), its name, file (user presets) and
    // the setting it gave.
    int32_t loaded_ = -1;
    std::string loaded_name_, loaded_path_;
    Setting loaded_setting_{};
};

}  // namespace nym_editor
