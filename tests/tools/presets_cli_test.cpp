// Presets on the command line: a factory preset is the values it shows as --set arguments,
// later --set options override it, and a setting saved with --save-preset renders the same
// bits again, from a path or by name from the user folder. Damaged files are refused whole.
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fills interleaved stereo from a 32-bit generator that wraps on overflow. The fixed seed gives
// the same input on every run. The top 24 bits of the state become a value in [0, 1), which the
// offset and scale move to [-0.15, 0.15).
Audio noise(size_t frames) {
    Audio audio{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    uint32_t state = 777;
    for (size_t i = 0; i < frames * 2; ++i) {
        state = state * 1664525u + 1013904223u;
        audio.samples.push_back((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.3);
    }
    return audio;
}

std::string status_text(const RunResult& r) {
    return "status " + std::to_string(r.status) + ", stderr: " + r.err + ", stdout: " + r.out;
}

// The words of `--set 'A=1' --set 'B=2'` as a shell would pass them.
std::vector<std::string> shell_words(const std::string& line) {
    // Quotes are dropped but keep the spaces inside them, so `--set 'MF Level=-3'` gives two
    // words, `--set` and `MF Level=-3`. Double quotes and backslashes are treated as ordinary
    // characters.
    std::vector<std::string> words;
    std::string word;
    // `any` records that a word has begun, even an empty one: `''` yields an empty word, while a
    // run of spaces yields none.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\n')) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
            continue;
        }
        word += c;
        any = true;
    }
    if (any) words.push_back(word);
    return words;
}

// Points XDG_CONFIG_HOME into the scratch folder for the length of each test, so presets in the
// real user folder can neither be found nor changed.
class PresetCli : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv, which may invalidate the pointer getenv returned. An unset
        // variable is kept apart from an empty one so that TearDown can restore either state
        // exactly.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", dir_.path("config").c_str(), 1);
        write_audio(dir_.path("in.wav"), noise(6000));
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    Audio render(const std::string& out, std::vector<std::string> options) {
        std::vector<std::string> args = {"render", dir_.path("in.wav"), dir_.path(out), "--quiet"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = run_tool(args);
        // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions
        // returning void.
        EXPECT_EQ(r.status, 0) << status_text(r);
        return read_audio(dir_.path(out));
    }
    ScratchDir dir_;
    std::optional<std::string> saved_;
};

// Compares bits, not values, so 0.0 and -0.0 count as different. The size check must come first,
// or memcmp could read past the end of the shorter buffer.
void expect_same_samples(const Audio& a, const Audio& b) {
    ASSERT_EQ(a.samples.size(), b.samples.size());
    ASSERT_EQ(std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(double)),
              0);
}

void expect_different_samples(const Audio& a, const Audio& b) {
    // Equal length is still required, so a truncated render can't pass as a different one.
    ASSERT_EQ(a.samples.size(), b.samples.size());
    EXPECT_NE(std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(double)),
              0);
}

TEST_F(PresetCli, AFactoryPresetIsTheSetArgumentsItShowsAndLaterSetsOverrideIt) {
    const RunResult list = run_tool({"presets"});
    ASSERT_EQ(list.status, 0) << status_text(list);
    for (const char* name : {"Flat", "Telephone", "Vocal Presence", "Hi-Hat Tame"})
        EXPECT_NE(list.out.find(name), std::string::npos) << name;

    const RunResult shown = run_tool({"presets", "--show", "telephone"});
    ASSERT_EQ(shown.status, 0) << status_text(shown);
    // Drops the first line of the output and keeps the rest as arguments. With no newline, npos +
    // 1 wraps to 0 and the whole text is kept.
    const std::string sets = shown.out.substr(shown.out.find('\n') + 1);
    const std::vector<std::string> words = shell_words(sets);
    ASSERT_FALSE(words.empty());

    const Audio by_preset = render("preset.wav", {"--preset", "Telephone"});
    expect_same_samples(by_preset, render("sets.wav", words));
    // Without this check, the comparison above would also pass if both the preset and the --set
    // options had no effect.
    expect_different_samples(by_preset, render("flat.wav", {}));

    std::vector<std::string> overridden = words;
    overridden.insert(overridden.end(), {"--set", "MF Level=-3"});
    expect_same_samples(render("override.wav", {"--preset", "Telephone", "--set", "MF Level=-3"}),
                        render("override-sets.wav", overridden));
}

TEST_F(PresetCli, ASavedSettingRendersTheSameBitsFromItsFileAndByName) {
    const std::vector<std::string> sets = {
        "--set", "LF Level=-7.25",  "--set", "MF Frequency=1234.5678",
        "--set", "HMF Quality=3.3", "--set", "HF Level=4"};
    std::vector<std::string> save = sets;
    save.insert(save.end(), {"--save-preset", dir_.path("mine.n3eqpreset")});
    const Audio original = render("original.wav", save);
    const std::string text = read_text(dir_.path("mine.n3eqpreset"));
    // Searching backwards from position 0 can only match at the very start, so the header has to
    // be the first line.
    EXPECT_EQ(text.rfind("Nym3BandEQ preset 1\n", 0), 0u) << text;
    EXPECT_NE(text.find("MF Frequency = 1234.5678 Hz\n"), std::string::npos) << text;

    expect_same_samples(original,
                        render("from-file.wav", {"--preset", dir_.path("mine.n3eqpreset")}));

    // In the user folder it is listed and found by its name.
    const std::string folder = dir_.path("config") + "/nym3bandeq/presets";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    std::string renamed = text;
    ASSERT_NE(renamed.find("Name: mine\n"), std::string::npos) << text;
    // 11 is the length of "Name: mine\n", newline included.
    renamed.replace(renamed.find("Name: mine\n"), 11, "Name: Take Two\n");
    // The file is called Take but the name inside it is Take Two, so the lookup below has to go by
    // the Name line, not the file name.
    write_text(folder + "/Take.n3eqpreset", renamed);
    const RunResult list = run_tool({"presets"});
    EXPECT_NE(list.out.find("Take Two"), std::string::npos) << list.out;
    expect_same_samples(original, render("by-name.wav", {"--preset", "Take Two"}));
}

TEST_F(PresetCli, RefusesDamagedPresetsWithOneLineAndWritesNothing) {
    struct Case {
        const char* file_text;
        const char* message;
    };
    const Case cases[] = {
        {"Nym3BandEQ preset 9\nMF Level = 1\n", "newer Nym3BandEQ"},
        {"Nym3BandEQ preset 1\nMF Level = 1\nMF Drive = 2\n",
         "line 3: no parameter is named \"MF Drive\""},
        {"Nym3BandEQ preset 1\nMF Level = 1\nHF Level = 40\n", "outside -20 to 20"},
        {"garbage", "not a Nym3BandEQ preset"},
    };
    for (const Case& c : cases) {
        write_text(dir_.path("bad.n3eqpreset"), c.file_text);
        const RunResult r = run_tool({"render", dir_.path("in.wav"), dir_.path("out.wav"),
                                      "--preset", dir_.path("bad.n3eqpreset")});
        EXPECT_EQ(r.status, 1) << status_text(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One newline in total means that a single line is reported, with no further errors after
        // it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(exists(dir_.path("out.wav")));
    }
    const RunResult unknown = run_tool({"response", "--preset", "No Such Preset"});
    // An unknown name exits with 2, whereas a preset file that is found but refused exits with 1.
    EXPECT_EQ(unknown.status, 2) << status_text(unknown);
    EXPECT_NE(unknown.err.find("no preset is named \"No Such Preset\""), std::string::npos)
        << unknown.err;
}

}  // namespace
