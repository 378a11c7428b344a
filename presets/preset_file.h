// User presets as files, for the tools, the editor and the tests (std::string and
// std::filesystem; the plug-in modules use preset_text.h alone). User presets are small text files
// a person can read and edit, the same for every format and the command-line host:
//
//     Nym3BandEQ preset 1
//     Name: Vocal take 3
//     Description: brighter, for the second verse
//     LF Quality = 1
//     LF Frequency = 100 Hz
//     MF Level = +2.5 dB
//     Bypass = Off
//
// The first line names the format and its version. Then an optional name and description,
// then one value a line: the parameter's name as hosts show it, "=", the value in its unit
// (the unit may be left out; a switch reads On or Off). Blank lines and lines starting with
// "#" are ignored. Values a file does not list take their defaults, so files written before
// a parameter was added keep loading. Numbers are written with as many digits as it takes to
// read back the same double, so a preset gives the same bits in every format.
//
// A file of a later version, a damaged line, an unknown name, a value given twice or out of
// range refuse the whole file with a message saying which line and why: nothing is applied.
#pragma once

#include "factory_presets.h"
#include "preset_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nym_presets {

struct UserPreset {
    std::string name;
    std::string description;
    Values values;
};

std::string write_preset_text(const UserPreset& preset);

struct ReadResult {
    std::optional<UserPreset> preset;  // empty: refused
    std::string error;                 // why, for people
};
ReadResult read_preset_text(std::string_view text);

// Whole files. Writing goes through a temporary file renamed into place, so a preset is
// never left half-written. False with `error` set on failure.
ReadResult read_preset_file(const std::string& path);
bool write_preset_file(const std::string& path, const UserPreset& preset, std::string& error);

// The folder user presets live in: $XDG_CONFIG_HOME/nym3bandeq/presets (else
// ~/.config/nym3bandeq/presets) on Linux, %APPDATA%\Nym3BandEQ\Presets on Windows. Empty
// when the environment names no home.
std::string user_preset_folder();

// The user presets in the folder, by name; files that do not read are left out of the list
// (and reported by reading them).
struct UserPresetEntry {
    std::string name;
    std::string path;
};
std::vector<UserPresetEntry> list_user_presets(const std::string& folder);

// A file name for a preset name: characters that are not allowed in file names become "_".
std::string preset_file_name(std::string_view name);

// Writes the preset into the folder (made if missing) under its name; `path` gets where. A
// file there that holds a preset of the same name is replaced; one that holds another
// preset (two names can give one file name: "a:b" and "a_b"), or is no preset this version
// reads, is kept and the save refused, `error` saying so. Rename likewise.
bool save_user_preset(const std::string& folder, const UserPreset& preset, std::string& path,
                      std::string& error);
bool rename_user_preset(const std::string& path, const std::string& new_name, std::string& new_path,
                        std::string& error);
bool delete_user_preset(const std::string& path, std::string& error);

// The shortest text that reads back as exactly `value` ("100", "0.7", "-2.5").
std::string exact_number(double value);

}  // namespace nym_presets
