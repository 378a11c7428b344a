/*
 * Keeps user presets as files in a folder, on top of the fixed-buffer text code of preset_text.h.
 * Reading takes a file's bytes through parse_preset into a UserPreset; writing goes through a
 * PresetText record and a temporary file. Saving and renaming share save_into, which settles
 * whether the target file may be replaced before anything is written to it. Nothing is cached
 * between calls, so the folder on disk is the only state.
 */
#include "preset_file.h"

#include "dsp/description.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace nym_presets {
namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

ReadResult refuse(std::string message) { return ReadResult{std::nullopt, std::move(message)}; }

// Cuts to size - 1 bytes to leave room for the zero: a 200-byte name keeps 127 bytes in the
// 128-byte field. `size` must be at least 1, or size - 1 wraps.
void copy_text(const std::string& from, char* to, size_t size) {
    const size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

std::string exact_number(double value) {
    char text[64];
    format_exact(value, text, sizeof text);
    return text;
}

std::string write_preset_text(const UserPreset& preset) {
    PresetText record{preset.values, {}, {}};
    copy_text(preset.name, record.name, sizeof record.name);
    copy_text(preset.description, record.description, sizeof record.description);
    // The first call, without a buffer, only measures; the second writes. Its size counts the
    // string's own terminator, which is overwritten with the same zero; with text.size() alone the
    // last character would be lost.
    std::string text(format_preset(record, nullptr, 0), '\0');
    format_preset(record, text.data(), text.size() + 1);
    return text;
}

ReadResult read_preset_text(std::string_view text) {
    PresetText record{};
    char error[512];
    if (!parse_preset(text, record, error, sizeof error)) return refuse(error);
    return ReadResult{UserPreset{record.name, record.description, record.values}, {}};
}

ReadResult read_preset_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return refuse("cannot open \"" + path + "\"");
    std::ostringstream content;
    content << in.rdbuf();
    if (content.str().size() > kLargestFile)
        return refuse("\"" + path + "\" is too large for a preset");
    ReadResult result = read_preset_text(content.str());
    if (!result.preset) result.error = path + ": " + result.error;
    return result;
}

bool write_preset_file(const std::string& path, const UserPreset& preset, std::string& error) {
    // Lies beside the target so that the rename stays within one file system. Its extension is
    // \".part\", so list_user_presets passes over it.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write \"" + temporary + "\"";
            return false;
        }
        out << write_preset_text(preset);
        // Flushing brings write errors to light while the target is still untouched. The inner
        // scope then closes the file before the rename, which Windows needs.
        out.flush();
        if (!out) {
            error = "cannot write \"" + temporary + "\"";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}

std::string user_preset_folder() {
    char path[4096];
    return user_folder_path(path, sizeof path) ? std::string(path) : std::string();
}

std::vector<UserPresetEntry> list_user_presets(const std::string& folder) {
    std::vector<UserPresetEntry> list;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return list;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        if (!entry.is_regular_file(ec) || entry.path().extension() != kFileExtension) continue;
        const ReadResult read = read_preset_file(entry.path().string());
        if (!read.preset) continue;
        const std::string name =
            read.preset->name.empty() ? entry.path().stem().string() : read.preset->name;
        list.push_back({name, entry.path().string()});
    }
    // Compares bytes, so capitals come first: "Zeta" is listed before "alpha".
    std::sort(list.begin(), list.end(),
              [](const UserPresetEntry& a, const UserPresetEntry& b) { return a.name < b.name; });
    return list;
}

std::string preset_file_name(std::string_view name) {
    std::string file;
    for (char c : trim(name)) {
        // "a:b" becomes "a_b". The cast keeps the bytes of UTF-8 letters, 0x80 and above, from
        // counting as control characters where char is signed.
        const bool bad = std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos ||
                         static_cast<unsigned char>(c) < 0x20;
        file += bad ? '_' : c;
    }
    // An empty name becomes "_" and ".x" becomes "_.x". A leading dot would hide the file on Unix,
    // and an empty name would leave a file without an extension, which the list skips.
    if (file.empty() || file.front() == '.') file = "_" + file;
    return file + kFileExtension;
}

namespace {

// The name of the preset a file holds, as the list shows it; empty when it is no preset this
// version reads.
std::string held_name(const std::string& path) {
    const ReadResult read = read_preset_file(path);
    if (!read.preset) return {};
    return read.preset->name.empty() ? fs::path(path).stem().string() : read.preset->name;
}

// Saves into the folder; the file the name maps to may already hold a preset of that name
// (replaced: callers ask first), or be `own` (a rename that changes only what maps to the
// same file). Two names can map to one file ("a:b" and "a_b"; "Kick" and "kick" where the
// file system ignores case): the other preset's file is then never written over.
bool save_into(const std::string& folder, const UserPreset& preset, const std::string& own,
               std::string& path, std::string& error) {
    if (folder.empty()) {
        error = "there is no user folder (neither HOME nor XDG_CONFIG_HOME is set)";
        return false;
    }
    if (trim(preset.name).empty()) {
        error = "a preset needs a name";
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the folder \"" + folder + "\"";
        return false;
    }
    const std::string file = preset_file_name(preset.name);
    const std::string target = (fs::path(folder) / file).string();
    // Compares the files themselves, not the spelling of the paths, and is false while the target
    // does not exist. Renaming "a:b" to "a_b" gives true here, which skips the name check below
    // that would refuse it.
    const bool mine = !own.empty() && fs::equivalent(own, target, ec);
    if (!mine && fs::exists(target, ec)) {
        const std::string held = held_name(target);
        if (held.empty()) {
            error = "the file \"" + file + "\" is there already and is no preset this version reads: "
                    "it is kept; choose another name or remove the file";
            return false;
        }
        // Both sides are trimmed because parse_preset trims the name it reads: " Kick" is held as
        // "Kick" and must still match itself. Case counts, so "kick" does not replace "Kick".
        if (trim(held) != trim(preset.name)) {
            error = "\"" + std::string(trim(preset.name)) + "\" would be kept in the file \"" + file +
                    "\", which holds the preset \"" + held + "\": choose another name";
            return false;
        }
    }
    path = target;
    return write_preset_file(path, preset, error);
}

}  // namespace

bool save_user_preset(const std::string& folder, const UserPreset& preset, std::string& path,
                      std::string& error) {
    return save_into(folder, preset, {}, path, error);
}

bool rename_user_preset(const std::string& path, const std::string& new_name, std::string& new_path,
                        std::string& error) {
    // The name is stored inside the file, so a rename reads the preset and writes it anew instead
    // of moving the file; comment lines a person added are not carried over.
    ReadResult read = read_preset_file(path);
    if (!read.preset) {
        error = read.error;
        return false;
    }
    read.preset->name = new_name;
    const std::string folder = fs::path(path).parent_path().string();
    if (!save_into(folder, *read.preset, path, new_path, error)) return false;
    std::error_code ec;
    // The old file goes only after the new one is in place, so a refused or failed save leaves it
    // as it was. When both paths are one file, removing it would delete the preset just written.
    if (!fs::equivalent(path, new_path, ec)) fs::remove(path, ec);
    return true;
}

bool delete_user_preset(const std::string& path, std::string& error) {
    std::error_code ec;
    // remove also returns false, without an error, when there was no such file, so that is
    // reported as a failure too.
    if (!fs::remove(path, ec)) {
        error = "cannot delete \"" + path + "\"";
        return false;
    }
    return true;
}

}  // namespace nym_presets
