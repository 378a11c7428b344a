// Undo and redo, the A/B compare and the factory presets in the editor: the user's edits
// (a drag, typed values, the bypass) become undo steps, and whatever the tools change goes
// to the host as the same gestures a user's edit sends, with the editor showing the values.
#include <gtest/gtest.h>

#include <cairo.h>

#include "editor/editor.h"
#include "editor/setting_tools.h"
#include "editor_test_support.h"
#include "presets/factory_presets.h"
#include "presets/preset_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using editor_test::Event;
using editor_test::RecordingHost;
using editor_test::pixels;
using nym_editor::Editor;
using nym_editor::Key;
using nym_editor::Setting;
using nym_editor::SettingTools;
using nym_params::kNumValues;

// These index the values and also the layout's fields, as type_into() passes them straight on to
// the layout.
constexpr int32_t kLfLevel = 2, kMfFreq = 7, kMfLevel = 8, kHfLevel = 14;

// A user folder of its own, so that the menu holds only what a test puts there.
struct ScratchFolder {
    // The process id and the test's name keep tests that run side by side in separate processes
    // out of each other's folder.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("nym-editor-presets-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared at the start as well, in case a run that broke off left files under the same name.
    // The folder is not created here.
    ScratchFolder() { std::filesystem::remove_all(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

// The order of the members matters. The tools hold the host and the editor is given the tools in
// the place of its host, so each is built after what it refers to and destroyed before it. An edit
// goes from the editor through the tools, which can record it, and on to the host.
struct Fixture {
    ScratchFolder folder;
    RecordingHost host;
    SettingTools tools{host};
    Editor e{tools, 48000.0};
    // The time sent with pointer presses. The helpers move it on by 1000 before each press, so
    // that two clicks in one place are well apart.
    uint64_t clock = 10000;
    Fixture() {
        // The helpers below hand layout coordinates to the pointer calls without multiplying by
        // the scale, so they count on a scale of 1 at this size.
        e.set_size(820, 500);
        tools.set_user_folder(folder.path.string());
        tools.attach(e);
    }
    // The handle's place is read once, before the press, since it moves during the drag. The way
    // is split into five equal motions: a dx of 60 gives 12, 24, 36, 48 and 60, and the release
    // comes at the last of them.
    void drag_mf(double dx, double dy) {
        double x, y;
        e.handle_position(2, x, y);
        clock += 1000;
        e.pointer_press(x, y, 1, 0, clock);
        for (int i = 1; i <= 5; ++i) e.pointer_motion(x + dx * i / 5.0, y + dy * i / 5.0, 0);
        e.pointer_release(x + dx, y + dy, 1, 0);
    }
    void type_into(int32_t index, const char* text) {
        const nym_editor::Rect& r = e.layout().fields[index];
        clock += 1000;
        e.pointer_press(r.x + 0.5 * r.width, r.y + 0.5 * r.height, 1, 0, clock);
        e.pointer_release(r.x + 0.5 * r.width, r.y + 0.5 * r.height, 1, 0);
        // Empties the field before typing. Twelve is more than the values here need, but a longer
        // text would leave some characters in front of the new ones.
        for (int i = 0; i < 12; ++i) e.key(Key::Backspace, 0, 0);
        for (const char* c = text; *c != '\0'; ++c) e.key(Key::Character, *c, 0);
        e.key(Key::Enter, 0, 0);
    }
    // Read from the editor and not from the tools, so a comparison also proves that a change made
    // by the tools reached the display.
    Setting shown() const {
        Setting s{};
        for (int32_t i = 0; i < kNumValues; ++i) s[static_cast<size_t>(i)] = e.value(i);
        return s;
    }
};

// The host heard every value of `to` that differs from `from`, each as begin, value, end.
void expect_gestures_to(const std::vector<Event>& events, const Setting& from, const Setting& to) {
    // The expected list runs in rising index order and is empty when the two settings are equal.
    // The caller clears the host's events first, or those of earlier edits would be counted too.
    std::vector<Event> expected;
    for (int32_t i = 0; i < kNumValues; ++i) {
        if (from[static_cast<size_t>(i)] == to[static_cast<size_t>(i)]) continue;
        expected.push_back({Event::Begin, i, 0.0});
        expected.push_back({Event::Perform, i, to[static_cast<size_t>(i)]});
        expected.push_back({Event::End, i, 0.0});
    }
    // The sizes must agree before the loop indexes both lists. A failure here leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(events[k].kind, expected[k].kind) << k;
        EXPECT_EQ(events[k].index, expected[k].index) << k;
        // Compared exactly, since a value restored by a tool must be the very one that was stored.
        EXPECT_EQ(events[k].value, expected[k].value) << k;
    }
}

TEST(EditorUndo, StepsBackAndForwardThroughTheUsersEditsAsHostEdits) {
    Fixture f;
    // states[k] is the setting after k edits. Three edits make four entries, so the loop below
    // undoes from 3 to 2, 2 to 1 and 1 to 0, and a further undo must report that there is none.
    std::vector<Setting> states = {f.shown()};
    f.drag_mf(60.0, -40.0);  // one gesture on two values: one step
    states.push_back(f.shown());
    f.type_into(kLfLevel, "-7.5");
    states.push_back(f.shown());
    f.type_into(kHfLevel, "+3");
    states.push_back(f.shown());
    // Makes sure the drag really moved both values; otherwise its single undo step would prove
    // nothing about joining them.
    ASSERT_NE(states[1][kMfFreq], states[0][kMfFreq]);
    ASSERT_NE(states[1][kMfLevel], states[0][kMfLevel]);
    EXPECT_EQ(states[2][kLfLevel], -7.5);

    for (size_t k = states.size() - 1; k > 0; --k) {
        SCOPED_TRACE(k);
        f.host.events.clear();
        ASSERT_TRUE(f.tools.undo());
        expect_gestures_to(f.host.events, states[k], states[k - 1]);
        EXPECT_EQ(f.shown(), states[k - 1]);
    }
    EXPECT_FALSE(f.tools.undo());
    for (size_t k = 1; k < states.size(); ++k) {
        f.host.events.clear();
        ASSERT_TRUE(f.tools.redo());
        expect_gestures_to(f.host.events, states[k - 1], states[k]);
        EXPECT_EQ(f.shown(), states[k]);
    }
    EXPECT_FALSE(f.tools.redo());

    // A new edit after undoing drops what could have been redone.
    ASSERT_TRUE(f.tools.undo());
    // The undo just before went back to states[2], so this edit starts from there, and undoing it
    // must show states[2] again.
    f.type_into(kMfLevel, "+1");
    EXPECT_FALSE(f.tools.can_redo());
    ASSERT_TRUE(f.tools.undo());
    EXPECT_EQ(f.shown(), states[2]);
}

TEST(EditorUndo, ValuesTheHostMovesAreNoUndoSteps) {
    Fixture f;
    f.e.set_value(kMfLevel, 5.0);  // automation, or the host's own control
    EXPECT_FALSE(f.tools.can_undo());
    // The typed edit is the only step. Undoing it goes back to the 5.0 the host had set, not to
    // the opening value, so the host's change is kept though it is no step itself.
    f.type_into(kMfLevel, "-2");
    ASSERT_TRUE(f.tools.undo());
    EXPECT_EQ(f.e.value(kMfLevel), 5.0);
}

TEST(EditorCompare, SwitchesBetweenTwoWholeSettingsAndCopiesAIntoB) {
    Fixture f;
    f.type_into(kMfLevel, "+6");
    f.type_into(kLfLevel, "-3");
    const Setting a = f.shown();
    f.tools.switch_slot();  // B still holds the opening setting
    EXPECT_EQ(f.tools.active_slot(), 1);
    // Built from A by putting the two typed levels back to their opening 0.0; all other values
    // were never touched.
    Setting opening = a;
    opening[kMfLevel] = 0.0;
    opening[kLfLevel] = 0.0;
    EXPECT_EQ(f.shown(), opening);
    // B gets an edit of its own, so switching back and forth shows that each slot keeps its own
    // changes.
    f.type_into(kHfLevel, "+4");
    const Setting b = f.shown();

    f.host.events.clear();
    f.tools.switch_slot();
    expect_gestures_to(f.host.events, b, a);
    EXPECT_EQ(f.shown(), a);
    f.tools.switch_slot();
    EXPECT_EQ(f.shown(), b);

    f.tools.copy_a_to_b();  // from B: B becomes A
    EXPECT_EQ(f.shown(), a);
    // Both slots now hold the same setting, so the switch must leave the values as they are.
    f.tools.switch_slot();
    EXPECT_EQ(f.shown(), a);
    // The compare is undoable like any change.
    ASSERT_TRUE(f.tools.undo());
}

TEST(EditorPresets, PreviousAndNextWalkTheFactoryPresetsAsHostEdits) {
    Fixture f;
    const auto presets = nym_presets::factory_presets();
    Setting before = f.shown();
    // Goes one step past the last preset to reach the wrap: with five presets, k = 5 gives place 0
    // again. This needs the empty user folder, as user presets would follow the factory ones
    // before the wrap.
    for (size_t k = 0; k < presets.size() + 1; ++k) {
        f.host.events.clear();
        f.tools.next_preset();
        const size_t at = k % presets.size();
        EXPECT_EQ(f.tools.current_preset(), static_cast<int32_t>(at));
        const nym_presets::Values values = nym_presets::values_of(presets[at]);
        Setting want{};
        for (int32_t i = 0; i < kNumValues; ++i)
            want[static_cast<size_t>(i)] = values[static_cast<size_t>(i)];
        // Only values in which the two neighbouring presets differ may reach the host; an equal
        // value sent again would fail the count.
        expect_gestures_to(f.host.events, before, want);
        EXPECT_EQ(f.shown(), want);
        before = want;
    }
    f.tools.previous_preset();  // from the first back round to the last
    EXPECT_EQ(f.tools.current_preset(), static_cast<int32_t>(presets.size() - 1));
    f.tools.previous_preset();
    EXPECT_EQ(f.tools.current_preset(), static_cast<int32_t>(presets.size() - 2));
    f.type_into(kMfLevel, "+1");
    EXPECT_EQ(f.tools.current_preset(), -1) << "an edit leaves the preset";
    ASSERT_TRUE(f.tools.undo());
}

}  // namespace

namespace {

TEST(EditorShortcuts, ControlKeysUndoRedoCompareAndStepPresetsUnlessTyping) {
    struct Case {
        const char* what;
        char character;  // as X gives it with Control held
        uint32_t modifiers;
    };
    const uint32_t ctrl = nym_editor::ModControl,
                   ctrl_shift = nym_editor::ModControl | nym_editor::ModShift;
    Fixture f;
    f.type_into(kMfLevel, "+6");
    const Setting edited = f.shown();
    // With Control held a letter arrives as its place in the alphabet: Z is 26, Y is 25, B is 2.
    // The bracket ] follows the same rule, its code 93 keeping the low five bits, 29. Shift does
    // not change the character, so undo and redo on Z are told apart by the modifiers alone.
    const Case undo{"Control+Z", 26, ctrl}, redo{"Control+Shift+Z", 26, ctrl_shift},
        redo_y{"Control+Y", 25, ctrl};
    f.e.key(Key::Character, undo.character, undo.modifiers);
    EXPECT_EQ(f.e.value(kMfLevel), 0.0) << undo.what;
    f.e.key(Key::Character, redo.character, redo.modifiers);
    EXPECT_EQ(f.shown(), edited) << redo.what;
    f.e.key(Key::Character, undo.character, undo.modifiers);
    f.e.key(Key::Character, redo_y.character, redo_y.modifiers);
    EXPECT_EQ(f.shown(), edited) << redo_y.what;
    f.e.key(Key::Character, 2, ctrl);  // Control+B
    EXPECT_EQ(f.tools.active_slot(), 1);
    EXPECT_EQ(f.e.value(kMfLevel), 0.0) << "B holds the opening setting";
    // B is the active slot here, so the copy has to show at once, without another switch.
    f.e.key(Key::Character, 2, ctrl_shift);  // Control+Shift+B: A into B, shown
    EXPECT_EQ(f.shown(), edited);
    f.e.key(Key::Character, 29, ctrl);  // Control+]
    EXPECT_EQ(f.tools.current_preset(), 0);
    // Without Control, or while a field takes the text, letters are no shortcuts.
    f.e.key(Key::Character, 'z', 0);
    EXPECT_EQ(f.tools.current_preset(), 0);
    const nym_editor::Rect& r = f.e.layout().fields[kHfLevel];
    f.e.pointer_press(r.x + 0.5 * r.width, r.y + 0.5 * r.height, 1, 0, 99999);
    f.e.pointer_release(r.x + 0.5 * r.width, r.y + 0.5 * r.height, 1, 0);
    // Checked first, because the key below says something about typing only if the click really
    // opened the field.
    ASSERT_TRUE(f.e.wants_keyboard());
    f.e.key(Key::Character, 26, ctrl);
    EXPECT_EQ(f.tools.current_preset(), 0) << "no undo while typing";
}

}  // namespace

namespace {

TEST(EditorPresets, UserPresetsAreSavedRenamedDeletedAndInTheMenu) {
    Fixture f;
    // The menu lists the factory presets first, so this count is also the index of the first user
    // preset, here the only one.
    const int32_t factory = static_cast<int32_t>(nym_presets::factory_presets().size());
    std::string error;
    f.type_into(kMfLevel, "+2.5");
    f.type_into(kHfLevel, "-4");
    const Setting mine = f.shown();
    ASSERT_TRUE(f.tools.save_user_preset("Mine", error)) << error;
    EXPECT_EQ(f.tools.menu_size(), factory + 1);
    EXPECT_EQ(f.tools.menu_name(factory), "Mine");
    // Saving makes the new preset the current one, though no value changed.
    EXPECT_EQ(f.tools.current_preset(), factory);
    // A file of the shared format, which the other formats and the command line read.
    const auto read = nym_presets::read_preset_file((f.folder.path / "Mine.n3eqpreset").string());
    // The result is tested before it is dereferenced; when the file could not be read it holds an
    // error instead.
    ASSERT_TRUE(read.preset) << read.error;
    EXPECT_EQ(read.preset->values[kMfLevel], 2.5);

    // Loaded from the menu as a normal change, after another preset.
    f.tools.load_factory_preset(1);
    f.host.events.clear();
    const Setting before = f.shown();
    ASSERT_TRUE(f.tools.load_preset(factory, error)) << error;
    expect_gestures_to(f.host.events, before, mine);
    // Next from the last user preset goes round to the first factory one.
    f.tools.next_preset();
    EXPECT_EQ(f.tools.current_preset(), 0);
    f.tools.previous_preset();
    EXPECT_EQ(f.tools.current_preset(), factory);

    // The only user preset keeps its index under the new name and stays current, while the file
    // under the old name must be gone.
    ASSERT_TRUE(f.tools.rename_user_preset(factory, "Ours", error)) << error;
    EXPECT_EQ(f.tools.menu_name(factory), "Ours");
    EXPECT_EQ(f.tools.current_preset(), factory);
    EXPECT_FALSE(std::filesystem::exists(f.folder.path / "Mine.n3eqpreset"));
    // Index 0 is a factory preset, which can be neither renamed nor deleted.
    EXPECT_FALSE(f.tools.rename_user_preset(0, "Not a factory one", error));
    EXPECT_FALSE(f.tools.delete_user_preset(0, error));

    // A file damaged since it was listed is refused and changes nothing.
    std::ofstream(f.folder.path / "Ours.n3eqpreset") << "Nym3BandEQ preset 1\nMF Level = 99\n";
    const Setting shown = f.shown();
    // The preset is still listed, so this shows that loading reads the file again. The stream was
    // a temporary and closed at the end of its statement, so the new text is on disk by now. The
    // level of 99 is out of range, and the message has to say so.
    EXPECT_FALSE(f.tools.load_preset(factory, error));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
    EXPECT_EQ(f.shown(), shown);

    ASSERT_TRUE(f.tools.delete_user_preset(factory, error)) << error;
    EXPECT_EQ(f.tools.menu_size(), factory);
    // The deleted preset was the current one, so none is current afterwards.
    EXPECT_EQ(f.tools.current_preset(), -1);
}

}  // namespace

namespace {

// Looks the button up in the layout at each click and moves the fixture's time on, as the
// fixture's own helpers do.
void click_tool(Fixture& f, nym_editor::ToolButton button) {
    const nym_editor::Rect& r = f.e.layout().tool_buttons[static_cast<int32_t>(button)];
    f.clock += 1000;
    f.e.pointer_press(r.x + 0.5 * r.width, r.y + 0.5 * r.height, 1, 0, f.clock);
    f.e.pointer_release(r.x + 0.5 * r.width, r.y + 0.5 * r.height, 1, 0);
}

// The context is made anew for each frame and the surface stays the caller's to destroy, so one
// surface can take many frames.
void draw_into(Editor& e, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    e.draw(cr);
    cairo_destroy(cr);
}

TEST(EditorToolButtons, ActAsTheirShortcutsAndRepaintAsAWholeFrame) {
    using nym_editor::ToolButton;
    Fixture f;
    cairo_surface_t* kept =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.e.pixel_width(), f.e.pixel_height());
    draw_into(f.e, kept);
    const std::vector<uint32_t> at_a = pixels(kept);

    f.type_into(kMfLevel, "+6");
    draw_into(f.e, kept);
    click_tool(f, ToolButton::Compare);
    EXPECT_EQ(f.tools.active_slot(), 1);
    EXPECT_EQ(f.e.value(kMfLevel), 0.0);
    draw_into(f.e, kept);
    // B holds the opening values, the same as in the first frame, so the difference has to come
    // from the tools' own part of the picture.
    EXPECT_NE(pixels(kept), at_a) << "the button shows B";
    click_tool(f, ToolButton::Undo);
    // The switch to B was itself an undo step, so undoing it brings back A's 6.0 rather than
    // undoing the typing.
    EXPECT_EQ(f.e.value(kMfLevel), 6.0);
    click_tool(f, ToolButton::Redo);
    EXPECT_EQ(f.e.value(kMfLevel), 0.0);
    click_tool(f, ToolButton::NextPreset);
    EXPECT_EQ(f.tools.current_preset(), 0);
    click_tool(f, ToolButton::NextPreset);
    click_tool(f, ToolButton::PreviousPreset);
    EXPECT_EQ(f.tools.current_preset(), 0);
    // Several clicks went by since the last frame, so this one must repaint all that they changed
    // together.
    draw_into(f.e, kept);

    // The frame kept and drawn again part by part shows what one whole frame shows.
    Fixture whole;
    // Reaches the same end state by calling the tools directly, leaving out the undo, the redo and
    // the visit to the second preset. This editor has not been drawn before, so its first frame is
    // a whole one.
    whole.type_into(kMfLevel, "+6");
    whole.tools.switch_slot();
    whole.tools.load_factory_preset(0);
    cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, whole.e.pixel_width(),
                                                        whole.e.pixel_height());
    draw_into(whole.e, fresh);
    EXPECT_EQ(pixels(kept), pixels(fresh));
    cairo_surface_destroy(fresh);
    cairo_surface_destroy(kept);
}

}  // namespace
