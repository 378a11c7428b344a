// The user presets' code as it runs on Windows (under wine in the checks of the Linux build,
// tests/presets/CMakeLists.txt): the user folder under %APPDATA%, numbers read back to the
// bit by both readers (the modules' one rests on the C runtime's strtod, which on Windows
// is not glibc's) and written shortest, and a preset saved, listed, renamed and deleted in
// the folder. No test framework is built for Windows: each check prints a line, and any
// failure makes the exit status 1.
//
// usage: nym_preset_windows_check FOLDER   (an empty folder it may write into)
#include "presets/preset_file.h"
#include "presets/preset_text.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// Each text with the double a correctly rounding reader gives for it (bits worked out
// apart from this code, by Python's float()), and the shortest text of that double.
struct NumberCase {
    const char* parameter;
    const char* text;
    uint64_t bits;
    const char* shortest;
};
constexpr NumberCase kNumbers[] = {
    {"LF Quality", "0.7", 0x3fe6666666666666, "0.7"},
    {"LF Quality", "0.1", 0x3fb999999999999a, "0.1"},
    {"LF Quality", "0.30000000000000004", 0x3fd3333333333334, "0.30000000000000004"},
    {"LF Quality", "1.0000000000000002", 0x3ff0000000000001, "1.0000000000000002"},
    // Exactly half way between 1 and the next double: ties go to the even one, 1.
    {"LF Quality", "1.00000000000000011102230246251565404236316680908203125", 0x3ff0000000000000, "1"},
    // A hair above half way: the next double.
    {"LF Quality", "1.000000000000000111022302462515654042363166809082031251", 0x3ff0000000000001, "1.0000000000000002"},
    // The exact values of the doubles either side of 0.7.
    {"LF Quality", "0.6999999999999999555910790149937383830547332763671875", 0x3fe6666666666666, "0.7"},
    {"LF Quality", "0.70000000000000006661338147750939242541790008544921875", 0x3fe6666666666667, "0.7000000000000001"},
    {"LF Quality", "9.999999999999998", 0x4023ffffffffffff, "9.999999999999998"},
    {"LF Quality", "0.7071067811865476", 0x3fe6a09e667f3bcd, "0.7071067811865476"},
    {"LF Quality", "3.3333333333333335", 0x400aaaaaaaaaaaab, "3.3333333333333335"},
    {"MF Frequency", "1600", 0x4099000000000000, "1600"},
    {"HF Frequency", "19999.999999999996", 0x40d387ffffffffff, "19999.999999999996"},
    {"LF Frequency", "20.000000000000004", 0x4034000000000001, "20.000000000000004"},
    {"MF Frequency", "1234.5678901234567", 0x40934a4584fd0fdf, "1234.5678901234567"},
    {"MF Frequency", "2e3", 0x409f400000000000, "2000"},
    {"LF Level", "-19.999999999999996", 0xc033ffffffffffff, "-19.999999999999996"},
    {"LF Level", "-0.000001", 0xbeb0c6f7a0b5ed8d, "-1e-06"},
    {"LF Level", "7.25", 0x401d000000000000, "7.25"},
};

int32_t row_named(const char* name) {
    for (int32_t row = 0; row < nym_params::kNumValues; ++row)
        if (std::strcmp(nym_params::kParameters[row].name, name) == 0) return row;
    return -1;
}

std::string hex(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return text;
}

void check_numbers() {
    for (const NumberCase& c : kNumbers) {
        const int32_t row = row_named(c.parameter);
        const std::string text =
            std::string("Nym3BandEQ preset 1\n") + c.parameter + " = " + c.text + "\n";
        nym_presets::PresetText module_side{};
        char error[256] = "";
        const bool read = nym_presets::parse_preset(text, module_side, error, sizeof error);
        // (Each message is made after the call it reports on.)
        const double got = read ? module_side.values[static_cast<size_t>(row)] : 0.0;
        check(read && std::bit_cast<uint64_t>(got) == c.bits,
              std::string("the modules' reader: ") + c.parameter + " = " + c.text + " gives " +
                  (read ? hex(got) : std::string(error)));
        const nym_presets::ReadResult files_side = nym_presets::read_preset_text(text);
        check(files_side.preset &&
                  std::bit_cast<uint64_t>(files_side.preset->values[static_cast<size_t>(row)]) ==
                      c.bits,
              std::string("the files' reader: ") + c.parameter + " = " + c.text +
                  (files_side.preset ? "" : ": " + files_side.error));
        const double exact = std::bit_cast<double>(c.bits);
        char shortest[48];
        nym_presets::format_exact(exact, shortest, sizeof shortest);
        check(nym_presets::exact_number(exact) == c.shortest && std::string(shortest) == c.shortest,
              "written shortest: " + hex(exact) + " as " + nym_presets::exact_number(exact) +
                  " and " + shortest + ", expected " + c.shortest);
    }
}

void check_user_folder(const std::string& folder) {
    const std::string appdata = folder + "\\AppData\\Roaming";
    _putenv_s("APPDATA", appdata.c_str());
    const std::string expected = appdata + "\\Nym3BandEQ\\Presets";
    check(nym_presets::user_preset_folder() == expected,
          "the user folder is " + nym_presets::user_preset_folder() + ", expected " + expected);
    char module_side[512] = "";
    const bool found = nym_presets::user_folder_path(module_side, sizeof module_side);
    check(found && expected == module_side,
          std::string("the modules see the user folder as ") + module_side);

    nym_presets::UserPreset preset{"Vocal: take 3", "from Windows", nym_presets::default_values()};
    // Values whose shortest texts are long: -1e-06 and 19999.999999999996.
    preset.values[static_cast<size_t>(row_named("MF Level"))] = std::bit_cast<double>(0xbeb0c6f7a0b5ed8dull);
    preset.values[static_cast<size_t>(row_named("HF Frequency"))] = std::bit_cast<double>(0x40d387ffffffffffull);
    std::string path, error;
    const bool saved = nym_presets::save_user_preset(expected, preset, path, error);
    check(saved, "saved into the user folder, made for it: " + path + " " + error);
    check(std::filesystem::path(path).filename() == "Vocal_ take 3.n3eqpreset",
          "the file is named " + std::filesystem::path(path).filename().string());
    const auto listed = nym_presets::list_user_presets(expected);
    check(listed.size() == 1 && listed[0].name == preset.name,
          "listed by its name: " + (listed.empty() ? std::string("nothing") : listed[0].name));
    const nym_presets::ReadResult back = nym_presets::read_preset_file(path);
    check(back.preset && back.preset->values == preset.values,
          "read back with the same bits " + back.error);
    char module_error[256] = "";
    nym_presets::PresetText module_back{};
    check(nym_presets::read_preset_path(path.c_str(), module_back, module_error, sizeof module_error) &&
              module_back.values == preset.values,
          std::string("the modules read it with the same bits ") + module_error);
    std::string renamed;
    const bool moved = nym_presets::rename_user_preset(path, "Take 4", renamed, error);
    check(moved && !std::filesystem::exists(path) && std::filesystem::exists(renamed),
          "renamed to " + renamed + " " + error);
    const bool deleted = nym_presets::delete_user_preset(renamed, error);
    check(deleted && nym_presets::list_user_presets(expected).empty(), "deleted " + error);

    // Windows ignores case in file names: "kick" would be written over "Kick".
    std::string kick, other;
    const bool first = nym_presets::save_user_preset(expected, {"Kick", "", preset.values}, kick, error);
    const bool second = nym_presets::save_user_preset(expected, {"kick", "", preset.values}, other, error);
    check(first && !second && error.find("\"Kick\"") != std::string::npos,
          "\"kick\" refused beside \"Kick\": " + error);
    const auto kept = nym_presets::list_user_presets(expected);
    check(kept.size() == 1 && kept[0].name == "Kick",
          "\"Kick\" kept: " + (kept.empty() ? std::string("nothing") : kept[0].name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nym_preset_windows_check FOLDER\n");
        return 2;
    }
    check_numbers();
    check_user_folder(argv[1]);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
