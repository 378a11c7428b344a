/*
 * Checks that presets survive the text form to the last bit, that faulty text is refused whole
 * with a telling message, and that the folder functions keep one preset from overwriting another.
 * Seeded random values go through write_preset_text and read_preset_text and are compared with
 * what went in; hand-made texts go to the reader alone. The folder tests pass on the path that a
 * save or rename returns, since the file name can differ from the preset's name. The last test
 * changes the process environment and puts it back.
 */
#include "presets/factory_presets.h"
#include "presets/preset_file.h"

#include "split_mix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using nym_params::kNumValues;
using nym_params::kParameters;
using nym_presets::UserPreset;
using nym_presets::Values;

// Stricter than ==, which takes 0.0 and -0.0 as equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Values anywhere in each range, with every bit of the mantissa in use: a writer that rounds
// to a few digits loses them.
Values random_values(uint64_t seed) {
    nym_test::SplitMix random(seed);
    Values values{};
    for (int32_t i = 0; i < kNumValues; ++i) {
        const nym_params::Parameter& p = kParameters[i];
        // A row with steps takes one of its two ends, so it gets a value it allows. The others
        // spread over the range: with 0.1 to 10, a draw of 0.25 gives 0.1 + 0.25 * 9.9 = 2.575.
        values[static_cast<size_t>(i)] = p.steps != 0
                                             ? (random.unit() < 0.5 ? p.minimum : p.maximum)
                                             : p.minimum + random.unit() * (p.maximum - p.minimum);
    }
    return values;
}

TEST(PresetFile, EveryValueReadsBackWithTheSameBits) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        const UserPreset written{"Take " + std::to_string(seed), "a line: with a colon",
                                 random_values(seed)};
        const auto read = nym_presets::read_preset_text(nym_presets::write_preset_text(written));
        ASSERT_TRUE(read.preset) << read.error;
        EXPECT_EQ(read.preset->name, written.name);
        EXPECT_EQ(read.preset->description, written.description);
        for (int32_t i = 0; i < kNumValues; ++i)
            ASSERT_TRUE(same_bits(read.preset->values[static_cast<size_t>(i)],
                                  written.values[static_cast<size_t>(i)]))
                << kParameters[i].name << " seed " << seed;
    }
}

TEST(PresetFile, AHandWrittenFileReadsInUnitsAndLeavesTheRestAtDefaults) {
    // The reader must cope with a byte order mark, both kinds of line end, names in another letter
    // case, and a sign, unit or spaces that may be there or not. In the literal, the N ends the
    // last hex escape because it is no hex digit; a letter from A to F would be swallowed.
    const auto read = nym_presets::read_preset_text("\xEF\xBB\xBFNym3BandEQ preset 1\r\n"
                                                    "# written by hand\n"
                                                    "\n"
                                                    "name: Mine\n"
                                                    "mf level = +2.5 dB\r\n"
                                                    "HF Frequency=12000\n"
                                                    "LF Quality = 0.5\n"
                                                    "Bypass = On\n");
    ASSERT_TRUE(read.preset) << read.error;
    EXPECT_EQ(read.preset->name, "Mine");
    // Rows are 3 * band + kind: 8 is 3 * 2 + 2, the level of band 2, and 13 is 3 * 4 + 1, the
    // frequency of band 4.
    Values expected = nym_presets::default_values();
    expected[8] = 2.5;
    expected[13] = 12000.0;
    expected[0] = 0.5;
    expected[15] = 1.0;
    for (int32_t i = 0; i < kNumValues; ++i)
        EXPECT_EQ(read.preset->values[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
            << kParameters[i].name;
}

TEST(PresetFile, RefusesWholeFilesThatAreNotRightAndSaysWhy) {
    struct Case {
        const char* what;
        std::string_view text;
        const char* message;  // a part of the error
    };
    const Case cases[] = {
        {"empty", "", "empty"},
        {"other file", "[preset]\nMF Level = 1\n", "not a Nym3BandEQ preset"},
        {"future version", "Nym3BandEQ preset 2\nMF Level = 1\n", "newer Nym3BandEQ"},
        {"version not a number", "Nym3BandEQ preset one\n", "not a whole number"},
        {"unknown name", "Nym3BandEQ preset 1\nMF Level = 1\nMF Drive = 3\n",
         "line 3: no parameter is named \"MF Drive\""},
        {"no number", "Nym3BandEQ preset 1\nMF Level = loud\n", "needs a number"},
        {"number then junk", "Nym3BandEQ preset 1\nMF Level = 3 dBx\n", "is in dB"},
        {"wrong unit", "Nym3BandEQ preset 1\nMF Frequency = 3 dB\n", "is in Hz"},
        {"above range", "Nym3BandEQ preset 1\nMF Level = 21\n", "outside -20 to 20"},
        {"below range", "Nym3BandEQ preset 1\nLF Quality = 0.05\n", "outside 0.1 to 10"},
        {"not a number", "Nym3BandEQ preset 1\nLF Quality = nan\n", "needs a number"},
        {"switch word", "Nym3BandEQ preset 1\nBypass = maybe\n", "On or Off"},
        {"twice", "Nym3BandEQ preset 1\nMF Level = 1\nmf level = 2\n", "given twice"},
        {"no equals", "Nym3BandEQ preset 1\nMF Level 1\n", "not NAME = VALUE"},
        {"unknown field", "Nym3BandEQ preset 1\nAuthor: me\n", "unknown field"},
        {"binary", std::string_view("Nym3BandEQ preset 1\nMF Level = 1\0\n", 34), "not text"},
    };
    for (const Case& c : cases) {
        const auto read = nym_presets::read_preset_text(c.text);
        EXPECT_FALSE(read.preset) << c.what;
        EXPECT_NE(read.error.find(c.message), std::string::npos) << c.what << ": " << read.error;
    }
}

TEST(FactoryPresets, AreNamedOnceDescribedAndInsideEveryRange) {
    std::set<std::string> names;
    for (const auto& preset : nym_presets::factory_presets()) {
        EXPECT_TRUE(names.insert(preset.name).second) << preset.name;
        EXPECT_GT(std::strlen(preset.description), 10u) << preset.name;
        std::set<int32_t> rows;
        for (const auto& s : preset.settings) {
            EXPECT_TRUE(rows.insert(s.row).second)
                << preset.name << " sets " << kParameters[s.row].name << " twice";
            EXPECT_GE(s.value, kParameters[s.row].minimum) << preset.name;
            EXPECT_LE(s.value, kParameters[s.row].maximum) << preset.name;
        }
        // What the text file holds is what the preset means.
        const UserPreset as_file{preset.name, preset.description, nym_presets::values_of(preset)};
        const auto read = nym_presets::read_preset_text(nym_presets::write_preset_text(as_file));
        ASSERT_TRUE(read.preset) << read.error;
        EXPECT_EQ(read.preset->values, as_file.values);
        // Compares addresses, so the lookup and factory_presets() must hand out entries of the
        // same lasting table, not copies.
        EXPECT_EQ(nym_presets::find_factory_preset(preset.name), &preset);
    }
    EXPECT_EQ(nym_presets::find_factory_preset("no such preset"), nullptr);
}

class UserFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs side by side out of each other's folder. Only the
        // path is made here: the first save has to create the folder itself.
        folder_ = std::filesystem::temp_directory_path() /
                  ("nym-presets-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(UserFolder, SavesListsRenamesAndDeletes) {
    std::string path, error;
    const UserPreset preset{"Lead: take/2", "", random_values(7)};
    ASSERT_TRUE(nym_presets::save_user_preset(folder_.string(), preset, path, error)) << error;
    // The colon and the slash each become an underscore, since a slash would lead into a
    // subfolder. The real name is kept in the file, and the list below gives that one.
    EXPECT_EQ(std::filesystem::path(path).filename(), "Lead_ take_2.n3eqpreset");
    // A damaged file beside it is left out of the list, not fatal.
    std::ofstream(folder_ / "broken.n3eqpreset") << "Nym3BandEQ preset 1\nMF Level = 99\n";
    // The stream above was a temporary, so the file is already written and closed when the folder
    // is read. Its level of 99 is over the limit of 20.
    auto list = nym_presets::list_user_presets(folder_.string());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Lead: take/2");

    std::string renamed;
    // Renaming changes the name inside the file as well as the file name. From here on path is
    // stale and renamed is the one to use.
    ASSERT_TRUE(nym_presets::rename_user_preset(path, "Lead", renamed, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto read = nym_presets::read_preset_file(renamed);
    ASSERT_TRUE(read.preset) << read.error;
    EXPECT_EQ(read.preset->name, "Lead");
    EXPECT_EQ(read.preset->values, preset.values);

    ASSERT_TRUE(nym_presets::delete_user_preset(renamed, error)) << error;
    // The damaged file is still in the folder; the list is empty because that file is skipped.
    EXPECT_TRUE(nym_presets::list_user_presets(folder_.string()).empty());
    EXPECT_FALSE(nym_presets::delete_user_preset(renamed, error));
}

// Names that give one file name never write over each other's file; the same name replaces.
TEST_F(UserFolder, ANameWhoseFileHoldsAnotherPresetIsRefused) {
    enum class Do { Save, Rename };
    // renamed_from picks the file to rename: if equal to first, it is the first preset's own file;
    // otherwise a further preset of that name is saved and then renamed. taken is whether the save
    // or rename should succeed.
    const struct {
        const char* what;
        const char* first;   // saved first
        Do then;
        const char* second;  // saved, or the name `first` is renamed to ("" none)
        const char* renamed_from;
        bool taken;
        const char* error_names;  // in the message
    } cases[] = {
        {"\"a_b\" after \"a:b\"", "a:b", Do::Save, "a_b", "", false, "a:b"},
        {"\"a:b\" after \"a_b\"", "a_b", Do::Save, "a:b", "", false, "a_b"},
        {"the same name again", "Kick", Do::Save, "Kick", "", true, ""},
        {"renamed onto another's file", "a_b", Do::Rename, "a:b", "Other", false, "a_b"},
        {"renamed within its own file", "a:b", Do::Rename, "a_b", "a:b", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder_);
        std::string first_path, path, error;
        const UserPreset first{c.first, "", random_values(11)};
        ASSERT_TRUE(nym_presets::save_user_preset(folder_.string(), first, first_path, error)) << error;
        bool done = false;
        if (c.then == Do::Save) {
            // Each preset gets its own seed, so a file written over would show in its values.
            done = nym_presets::save_user_preset(folder_.string(), {c.second, "", random_values(12)},
                                                 path, error);
        } else {
            std::string from = first_path;
            if (std::strcmp(c.renamed_from, c.first) != 0) {
                ASSERT_TRUE(nym_presets::save_user_preset(
                    folder_.string(), {c.renamed_from, "", random_values(13)}, from, error))
                    << error;
            }
            done = nym_presets::rename_user_preset(from, c.second, path, error);
            // After a refusal the old file stays. After a rename it is gone, unless both names
            // give one file, as "a:b" and "a_b" both give a_b.n3eqpreset. The || keeps
            // equivalent() from running on a refusal, when path need not name a file.
            EXPECT_EQ(std::filesystem::exists(from), !done || std::filesystem::equivalent(from, path));
        }
        EXPECT_EQ(done, c.taken) << error;
        if (!c.taken) {
            // The message must name the preset already in the file, not the one asked for: saving
            // "a_b" over "a:b" reports "a:b".
            EXPECT_NE(error.find(std::string("\"") + c.error_names + "\""), std::string::npos) << error;
            EXPECT_NE(error.find("choose another name"), std::string::npos) << error;
            // The first preset's file is as it was.
            const auto read = nym_presets::read_preset_file(first_path);
            ASSERT_TRUE(read.preset) << read.error;
            EXPECT_EQ(read.preset->name, c.first);
            EXPECT_EQ(read.preset->values, first.values);
        } else {
            const auto list = nym_presets::list_user_presets(folder_.string());
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].name, c.second);
        }
    }
    // A file that is no preset this version reads is kept too.
    std::filesystem::remove_all(folder_);
    // Made by hand, because no save has run since the folder was removed and a file stream creates
    // no folders.
    std::filesystem::create_directories(folder_);
    const std::string future = "Nym3BandEQ preset 9\nMF Level = 3\n";
    std::ofstream(folder_ / "Later.n3eqpreset") << future;
    std::string path, error;
    EXPECT_FALSE(nym_presets::save_user_preset(folder_.string(), {"Later", "", random_values(14)},
                                               path, error));
    EXPECT_NE(error.find("is kept"), std::string::npos) << error;
    std::ifstream kept(folder_ / "Later.n3eqpreset");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), future);
}

TEST(UserPresetFolder, FollowsXdgConfigHomeElseHome) {
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    // A copy, because setenv may invalidate the pointer getenv gave. After this, saved_xdg only
    // tells whether the variable was set.
    const std::string xdg = saved_xdg ? saved_xdg : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/conf", 1);
    EXPECT_EQ(nym_presets::user_preset_folder(), "/tmp/conf/nym3bandeq/presets");
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        EXPECT_EQ(nym_presets::user_preset_folder(),
                  std::string(home) + "/.config/nym3bandeq/presets");
    }
    // If it was not set before, the unsetenv above has already restored that.
    if (saved_xdg) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
}

}  // namespace
