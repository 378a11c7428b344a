// The preset menu as a user reaches it: the preset's name above the graph (marked once
// edited), a click or Control+P opening the list, presets chosen by mouse and keys and sent
// to the host as edits, save as and rename through the name typed into the name box, delete
// on a second click, names that cannot be files refused with a message, the copy of A into
// B on its button, and the frames drawn part by part equal to whole ones.
#include <gtest/gtest.h>

#include <cairo.h>

#include "editor/editor.h"
#include "editor/setting_tools.h"
#include "editor_test_support.h"
#include "presets/factory_presets.h"
#include "presets/preset_file.h"

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using editor_test::Event;
using editor_test::RecordingHost;
using editor_test::pixels;
using nym_editor::Editor;
using nym_editor::Key;
using nym_editor::ModControl;
using nym_editor::SettingTools;
using nym_params::kNumValues;

constexpr int32_t kMfLevel = 8;

const int32_t kFactory = static_cast<int32_t>(nym_presets::factory_presets().size());

struct Fixture {
    std::filesystem::path folder;
    RecordingHost host;
    SettingTools tools{host};
    Editor e{tools, 48000.0};
    uint64_t clock = 10000;

    explicit Fixture(const std::string& tag = "", int32_t width = 820, int32_t height = 500) {
        folder = std::filesystem::temp_directory_path() /
                 ("nym-preset-menu-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + tag);
        std::filesystem::remove_all(folder);
        e.set_size(width, height);
        tools.set_user_folder(folder.string());
        tools.attach(e);
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    void click(const nym_editor::Rect& r) {
        const double s = e.scale();
        clock += 1000;
        e.pointer_press((r.x + 0.5 * r.width) * s, (r.y + 0.5 * r.height) * s, 1, 0, clock);
        e.pointer_release((r.x + 0.5 * r.width) * s, (r.y + 0.5 * r.height) * s, 1, 0);
    }
    void click_name() { click(e.layout().preset_name); }
    // The row of the open menu that shows `entry`; fails the test when none does.
    int32_t row_of(int32_t entry) const {
        int32_t rows[Editor::kMaxMenuRows];
        const int32_t count = e.menu_rows(rows);
        for (int32_t r = 0; r < count; ++r)
            if (rows[r] == entry) return r;
        ADD_FAILURE() << "entry " << entry << " not shown";
        return 0;
    }
    void click_entry(int32_t entry) { click(e.menu_row_rect(row_of(entry))); }
    int32_t entry_of(Editor::MenuEntry kind) const {
        for (int32_t k = 0; k < e.menu_entries(); ++k)
            if (e.menu_entry(k) == kind) return k;
        return -1;
    }
    void type(const std::string& text) {
        for (int i = 0; i < 50; ++i) e.key(Key::Backspace, 0, 0);
        for (char c : text) e.key(Key::Character, c, 0);
    }
    void type_value(int32_t index, const char* text) {
        click(e.layout().fields[index]);
        type(text);
        e.key(Key::Enter, 0, 0);
    }
    // By the keys, which reach Save as however long the list.
    void save_as(const std::string& name) {
        e.key(Key::Character, 16, ModControl);
        const int32_t save = entry_of(Editor::MenuEntry::SaveAs);
        for (int i = 0; i < 100 && e.menu_selected() < save; ++i) e.key(Key::Down, 0, 0);
        e.key(Key::Enter, 0, 0);
        type(name);
        e.key(Key::Enter, 0, 0);
    }
    std::filesystem::path file(const std::string& name) const {
        return folder / (name + ".n3eqpreset");
    }
};

TEST(PresetMenu, OpensByClickOrKeyAndLoadsTheChosenPresetAsHostEdits) {
    Fixture f;
    EXPECT_EQ(f.e.preset_label(), "No preset");
    f.click_name();
    ASSERT_TRUE(f.e.menu_open());
    EXPECT_TRUE(f.e.wants_keyboard()) << "the window must give the menu the keys";
    ASSERT_EQ(f.e.menu_entries(), kFactory + 1) << "the presets and Save as";
    for (int32_t k = 0; k < kFactory; ++k)
        EXPECT_EQ(f.e.menu_entry_label(k), nym_presets::factory_presets()[k].name);

    // By the mouse: the values the preset gives reach the host as edits, begin to end.
    const int32_t k = 1;
    const nym_presets::Values want = nym_presets::values_of(nym_presets::factory_presets()[k]);
    f.host.events.clear();
    f.click_entry(k);
    EXPECT_FALSE(f.e.menu_open());
    for (int32_t i = 0; i < kNumValues; ++i) {
        EXPECT_EQ(f.e.value(i), want[i]) << i;
        if (want[i] != nym_params::kParameters[i].default_value) {
            EXPECT_EQ(f.host.last(i), want[i]) << i;
        }
    }
    int32_t open = 0;
    for (const Event& ev : f.host.events) {
        if (ev.kind == Event::Begin) ++open;
        if (ev.kind == Event::End) --open;
        EXPECT_TRUE(ev.kind == Event::Begin || ev.kind == Event::End || open == 1);
    }
    EXPECT_EQ(open, 0);
    const std::string name = nym_presets::factory_presets()[k].name;
    EXPECT_EQ(f.e.preset_label(), name);

    // An edit since marks it; undoing the edit takes the mark away.
    f.type_value(kMfLevel, "+3");
    EXPECT_EQ(f.e.preset_label(), name + " *");
    f.tools.undo();
    EXPECT_EQ(f.e.preset_label(), name);

    // By the keys: Control+P opens at the loaded preset, Down and Enter take the next;
    // Escape closes without a change.
    f.e.key(Key::Character, 16, ModControl);
    ASSERT_TRUE(f.e.menu_open());
    EXPECT_EQ(f.e.menu_selected(), k);
    f.e.key(Key::Down, 0, 0);
    f.e.key(Key::Enter, 0, 0);
    EXPECT_FALSE(f.e.menu_open());
    EXPECT_EQ(f.e.preset_label(), nym_presets::factory_presets()[k + 1].name);
    f.e.key(Key::Character, 'p', ModControl);
    f.e.key(Key::Up, 0, 0);
    f.host.events.clear();
    f.e.key(Key::Escape, 0, 0);
    EXPECT_FALSE(f.e.menu_open());
    EXPECT_FALSE(f.e.wants_keyboard());
    EXPECT_TRUE(f.host.events.empty());
    // A click beside the list closes it and does nothing else.
    f.click_name();
    f.click(f.e.layout().bypass);
    EXPECT_FALSE(f.e.menu_open());
    EXPECT_EQ(f.e.value(nym_params::kBypassIndex), 0.0);
}

TEST(PresetMenu, SaveAsRenameAndDeleteWorkOnTheUsersFilesThroughTheNameBox) {
    Fixture f;
    f.type_value(kMfLevel, "+4.5");
    f.save_as("Bright vocal");
    ASSERT_FALSE(f.e.wants_keyboard()) << f.e.message();
    ASSERT_TRUE(std::filesystem::exists(f.file("Bright vocal")));
    const auto read = nym_presets::read_preset_file(f.file("Bright vocal").string());
    ASSERT_TRUE(read.preset) << read.error;
    EXPECT_EQ(read.preset->values[kMfLevel], 4.5);
    EXPECT_EQ(f.e.preset_label(), "Bright vocal");
    EXPECT_FALSE(f.e.message_is_error());

    // Escape in the name box cancels: no file.
    f.click_name();
    f.click_entry(f.entry_of(Editor::MenuEntry::SaveAs));
    ASSERT_EQ(f.e.focused_field(), Editor::kNameField);
    f.type("Never");
    f.e.key(Key::Escape, 0, 0);
    EXPECT_FALSE(f.e.wants_keyboard());
    EXPECT_FALSE(std::filesystem::exists(f.file("Never")));

    // Rename, offered for the loaded user preset, moves the file.
    f.click_name();
    ASSERT_EQ(f.e.menu_entries(), kFactory + 1 + 3);
    f.click_entry(f.entry_of(Editor::MenuEntry::Rename));
    EXPECT_STREQ(f.e.edit_text(), "Bright vocal") << "the box starts with the old name";
    f.type("Bright voice");
    f.e.key(Key::Enter, 0, 0);
    EXPECT_FALSE(std::filesystem::exists(f.file("Bright vocal")));
    EXPECT_TRUE(std::filesystem::exists(f.file("Bright voice")));
    EXPECT_EQ(f.e.preset_label(), "Bright voice");

    // Delete takes a second click; the first only asks.
    f.click_name();
    const int32_t del = f.entry_of(Editor::MenuEntry::Delete);
    f.click_entry(del);
    EXPECT_TRUE(f.e.menu_open());
    EXPECT_TRUE(f.e.delete_armed());
    EXPECT_TRUE(std::filesystem::exists(f.file("Bright voice")));
    // Moving off the entry takes the question back.
    f.e.key(Key::Up, 0, 0);
    f.e.key(Key::Down, 0, 0);
    EXPECT_FALSE(f.e.delete_armed());
    f.click_entry(del);
    f.click_entry(del);
    EXPECT_FALSE(f.e.menu_open());
    EXPECT_FALSE(std::filesystem::exists(f.file("Bright voice")));
    f.click_name();
    EXPECT_EQ(f.e.menu_entries(), kFactory + 1) << "no user preset, no rename or delete";
    f.e.key(Key::Escape, 0, 0);

    // A factory preset has no rename or delete either.
    f.click_name();
    f.click_entry(0);
    f.click_name();
    EXPECT_EQ(f.entry_of(Editor::MenuEntry::Rename), -1);
}

TEST(PresetMenu, NamesThatCannotBeFilesAreRefusedWithAMessageAndTheBoxKept) {
    struct Case {
        const char* why;
        std::string name;
    };
    const Case cases[] = {
        {"empty", ""},
        {"only spaces", "   "},
        {"a path", "sub/dir"},
        {"a Windows path", "sub\\dir"},
        {"dots", ".."},
        {"too long", std::string(SettingTools::kMaxPresetName + 1, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f(c.why);
        f.save_as(c.name);
        EXPECT_EQ(f.e.focused_field(), Editor::kNameField) << "the box stays for a better name";
        EXPECT_TRUE(f.e.edit_rejected());
        EXPECT_TRUE(f.e.message_is_error());
        EXPECT_FALSE(f.e.message().empty());
        EXPECT_FALSE(std::filesystem::exists(f.folder) &&
                     !std::filesystem::is_empty(f.folder))
            << "nothing written";
        // A good name then goes through.
        f.type("Fine");
        f.e.key(Key::Enter, 0, 0);
        EXPECT_TRUE(std::filesystem::exists(f.file("Fine")));
        EXPECT_FALSE(f.e.message_is_error());
    }
    // The longest name allowed is taken.
    Fixture f("longest");
    const std::string longest(SettingTools::kMaxPresetName, 'y');
    f.save_as(longest);
    EXPECT_TRUE(std::filesystem::exists(f.file(longest))) << f.e.message();
}

TEST(PresetMenu, ANameTakenIsReplacedOnlyOnASecondEnter) {
    Fixture f;
    f.save_as("Mine");
    f.type_value(kMfLevel, "-2");
    f.click_name();
    f.click_entry(0);  // a factory preset is loaded now
    f.type_value(kMfLevel, "-7");
    f.save_as("Mine");
    EXPECT_EQ(f.e.focused_field(), Editor::kNameField);
    EXPECT_TRUE(f.e.message_is_error());
    auto read = nym_presets::read_preset_file(f.file("Mine").string());
    ASSERT_TRUE(read.preset);
    EXPECT_EQ(read.preset->values[kMfLevel], 0.0) << "not yet replaced";
    f.e.key(Key::Enter, 0, 0);
    EXPECT_FALSE(f.e.wants_keyboard());
    read = nym_presets::read_preset_file(f.file("Mine").string());
    ASSERT_TRUE(read.preset);
    EXPECT_EQ(read.preset->values[kMfLevel], -7.0);
}

TEST(PresetMenu, AListTallerThanTheWindowPagesAndScrollsToEveryEntry) {
    Fixture f("", nym_editor::kMinimumWidth, nym_editor::kMinimumHeight);
    for (int i = 0; i < 12; ++i) f.save_as("User " + std::to_string(10 + i));
    f.click_name();
    const int32_t n = f.e.menu_entries();
    int32_t rows[Editor::kMaxMenuRows];
    const int32_t count = f.e.menu_rows(rows);
    ASSERT_LT(count, n) << "the case needs a list taller than the window";
    EXPECT_LE(f.e.menu_row_rect(count - 1).bottom(), f.e.layout().height);
    // Paging down by the mouse reaches the last entry; paging up comes back to the first.
    const int32_t last = n - 1;
    for (int guard = 0; guard < 10; ++guard) {
        const int32_t c = f.e.menu_rows(rows);
        if (std::find(rows, rows + c, last) != rows + c) break;
        ASSERT_EQ(rows[c - 1], Editor::kPageDownRow);
        f.click(f.e.menu_row_rect(c - 1));
    }
    EXPECT_EQ(f.e.menu_entry(last), Editor::MenuEntry::Delete);
    for (int guard = 0; guard < 10 && f.e.menu_rows(rows) > 0 && rows[0] != 0; ++guard)
        f.click(f.e.menu_row_rect(0));
    EXPECT_EQ(rows[0], 0);
    // The wheel and the keys too: Page Down until the end keeps the chosen entry shown.
    f.e.scroll(0, 0, -1.0, 0);
    EXPECT_NE(f.e.menu_rows(rows) > 0 ? rows[0] : 0, 0);
    for (int i = 0; i < 10; ++i) f.e.key(Key::PageDown, 0, 0);
    EXPECT_EQ(f.e.menu_selected(), last);
    const int32_t c = f.e.menu_rows(rows);
    EXPECT_NE(std::find(rows, rows + c, last), rows + c);
    EXPECT_TRUE(f.e.menu_open());
}

TEST(PresetMenu, TheCopyButtonCopiesAIntoB) {
    Fixture f;
    f.type_value(kMfLevel, "+5");
    f.click(f.e.layout().tool_buttons[static_cast<int32_t>(nym_editor::ToolButton::CopyAToB)]);
    f.click(f.e.layout().tool_buttons[static_cast<int32_t>(nym_editor::ToolButton::Compare)]);
    EXPECT_EQ(f.tools.active_slot(), 1);
    EXPECT_EQ(f.e.value(kMfLevel), 5.0) << "B holds A's setting";
    f.type_value(kMfLevel, "-1");
    f.click(f.e.layout().tool_buttons[static_cast<int32_t>(nym_editor::ToolButton::Compare)]);
    EXPECT_EQ(f.e.value(kMfLevel), 5.0);
}

// The parts of the editor's window lie apart, inside it, at the smallest size and at scales.
TEST(PresetMenu, TheBarAndButtonsLieApartFromEveryPartAtTheSmallestSize) {
    for (double scale : {1.0, 1.5, 2.0}) {
        const nym_editor::Layout l = nym_editor::Layout::make(
            static_cast<int32_t>(nym_editor::kMinimumWidth * scale),
            static_cast<int32_t>(nym_editor::kMinimumHeight * scale), scale, 48000.0);
        std::vector<nym_editor::Rect> parts = {l.graph, l.preset_name, l.bypass, l.zoom,
                                                l.analyser, l.message, l.controls[12],
                                                l.controls[13]};
        for (const auto& r : l.fields) parts.push_back(r);
        for (const auto& r : l.band_headers) parts.push_back(r);
        for (const auto& r : l.tool_buttons) parts.push_back(r);
        for (size_t a = 0; a < parts.size(); ++a) {
            const auto& p = parts[a];
            EXPECT_GE(p.x, 0.0) << a;
            EXPECT_GE(p.y, 0.0) << a;
            EXPECT_LE(p.right(), l.width) << a;
            EXPECT_LE(p.bottom(), l.height) << a;
            for (size_t b = a + 1; b < parts.size(); ++b) {
                const auto& q = parts[b];
                const bool apart = p.right() <= q.x || q.right() <= p.x || p.bottom() <= q.y ||
                                   q.bottom() <= p.y;
                EXPECT_TRUE(apart) << "parts " << a << " and " << b << " at " << scale;
            }
        }
        // Room for a name like "Acoustic Guitar *" and the message beside it.
        EXPECT_GE(l.preset_name.width, 200.0);
        EXPECT_GT(l.message.width, 100.0);
        EXPECT_GE(l.message.x, l.preset_name.right());
    }
}

std::vector<uint32_t> draw(Editor& e, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    e.draw(cr);
    cairo_destroy(cr);
    return pixels(surface);
}

// Two editors take the same input; one keeps its frame and paints only what changed, the
// other is drawn whole each step: the frames are the same at every step.
TEST(PresetMenu, FramesPaintedPartByPartEqualWholeOnes) {
    Fixture kept_editor("kept"), whole_editor("whole");
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> steps = {
        {"open", [](Fixture& f) { f.click_name(); }},
        {"down", [](Fixture& f) { f.e.key(Key::Down, 0, 0); }},
        {"choose", [](Fixture& f) { f.e.key(Key::Enter, 0, 0); }},
        {"edit", [](Fixture& f) { f.type_value(kMfLevel, "+2"); }},
        {"save as", [](Fixture& f) {
             f.click_name();
             f.click_entry(f.entry_of(Editor::MenuEntry::SaveAs));
         }},
        {"type", [](Fixture& f) { f.type("A/B"); }},
        {"refused", [](Fixture& f) { f.e.key(Key::Enter, 0, 0); }},
        {"retype", [](Fixture& f) { f.type("Mine"); }},
        {"saved", [](Fixture& f) { f.e.key(Key::Enter, 0, 0); }},
        {"delete asked", [](Fixture& f) {
             f.click_name();
             f.click_entry(f.entry_of(Editor::MenuEntry::Delete));
         }},
        {"closed", [](Fixture& f) { f.e.key(Key::Escape, 0, 0); }},
        {"copy", [](Fixture& f) {
             f.click(f.e.layout().tool_buttons[static_cast<int32_t>(
                 nym_editor::ToolButton::CopyAToB)]);
         }},
    };
    cairo_surface_t* kept = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 820, 500);
    draw(kept_editor.e, kept);
    std::vector<uint32_t> previous = pixels(kept);
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step(kept_editor);
        step(whole_editor);
        const std::vector<uint32_t> part = draw(kept_editor.e, kept);
        cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 820, 500);
        const std::vector<uint32_t> whole = draw(whole_editor.e, fresh);
        cairo_surface_destroy(fresh);
        EXPECT_TRUE(part == whole);
        EXPECT_TRUE(part != previous) << "each step shows something new";
        previous = part;
    }
    cairo_surface_destroy(kept);
}

}  // namespace
