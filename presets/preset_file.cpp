#include "preset_file.h"

#include "dsp/description.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace nym_presets {
namespace {

namespace fs = std::filesystem;
using nym_params::kParameters;
using nym_params::kNumValues;

constexpr std::string_view kMagic = "Nym3BandEQ preset";

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int32_t row_named(std::string_view name) {
    for (int32_t i = 0; i < kNumValues; ++i)
        if (iequal(name, kParameters[i].name)) return i;
    return -1;
}

std::string value_text(int32_t row, double value) {
    const nym_params::Parameter& p = kParameters[row];
    if (p.text == nym_params::TextForm::OnOff) return value >= 0.5 ? "On" : "Off";
    std::string text = exact_number(value);
    if (p.unit == nym_params::Unit::Decibel && value > 0.0) text = "+" + text;
    const char* unit = nym_params::unit_label(p.unit);
    if (*unit != '\0') text += std::string(" ") + unit;
    return text;
}

// A value as the file gives it: On/Off for a switch, else a number and its unit if any.
bool parse_value_text(int32_t row, std::string_view text, double& value, std::string& why) {
    const nym_params::Parameter& p = kParameters[row];
    if (p.text == nym_params::TextForm::OnOff) {
        if (iequal(text, "on") || text == "1") { value = 1.0; return true; }
        if (iequal(text, "off") || text == "0") { value = 0.0; return true; }
        why = "is On or Off";
        return false;
    }
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double number = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end == text.data()) {
        why = "needs a number";
        return false;
    }
    const std::string_view unit = trim(std::string_view(end, static_cast<size_t>(text.data() + text.size() - end)));
    if (!unit.empty() && !iequal(unit, nym_params::unit_label(p.unit))) {
        why = std::string("is in ") + (*nym_params::unit_label(p.unit) ? nym_params::unit_label(p.unit) : "no unit");
        return false;
    }
    if (!(number >= p.minimum && number <= p.maximum)) {
        why = "is outside " + exact_number(p.minimum) + " to " + exact_number(p.maximum);
        return false;
    }
    value = number;
    return true;
}

ReadResult refuse(std::string message) { return ReadResult{std::nullopt, std::move(message)}; }

}  // namespace

std::string exact_number(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "nan";
    return std::string(buffer, end);
}

std::string write_preset_text(const UserPreset& preset) {
    std::string out = std::string(kMagic) + " " + std::to_string(kFileVersion) + "\n";
    if (!preset.name.empty()) out += "Name: " + preset.name + "\n";
    if (!preset.description.empty()) out += "Description: " + preset.description + "\n";
    for (int32_t i = 0; i < kNumValues; ++i)
        out += std::string(kParameters[i].name) + " = " + value_text(i, preset.values[static_cast<size_t>(i)]) + "\n";
    return out;
}

ReadResult read_preset_text(std::string_view text) {
    UserPreset preset{{}, {}, default_values()};
    std::array<bool, kNumValues> seen{};
    size_t line_number = 0;
    bool header = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++line_number;
        const std::string where = "line " + std::to_string(line_number) + ": ";
        if (line.find('\0') != std::string_view::npos) return refuse(where + "the file is not text");
        line = trim(line);
        if (!header) {
            // A UTF-8 byte-order mark some editors add is no part of the text.
            if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
            if (line.substr(0, kMagic.size()) != kMagic)
                return refuse("not a Nym3BandEQ preset (the first line must read \"Nym3BandEQ preset 1\")");
            const std::string_view version_text = trim(line.substr(kMagic.size()));
            int version = 0;
            const auto [vend, ec] = std::from_chars(version_text.data(), version_text.data() + version_text.size(), version);
            if (ec != std::errc() || vend != version_text.data() + version_text.size() || version < 1)
                return refuse(where + "the version \"" + std::string(version_text) + "\" is not a whole number");
            if (version > kFileVersion)
                return refuse("the preset was written by a newer Nym3BandEQ (file version " +
                              std::to_string(version) + "; this one reads version " +
                              std::to_string(kFileVersion) + "): update the plug-in to load it");
            header = true;
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        const size_t colon = line.find(':');
        if (equals == std::string_view::npos && colon != std::string_view::npos) {
            const std::string_view key = trim(line.substr(0, colon));
            const std::string_view value = trim(line.substr(colon + 1));
            if (iequal(key, "name")) { preset.name = std::string(value); continue; }
            if (iequal(key, "description")) { preset.description = std::string(value); continue; }
            return refuse(where + "unknown field \"" + std::string(key) + "\" (a value reads NAME = VALUE)");
        }
        if (equals == std::string_view::npos)
            return refuse(where + "\"" + std::string(line) + "\" is not NAME = VALUE");
        const std::string_view name = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        const int32_t row = row_named(name);
        if (row < 0) return refuse(where + "no parameter is named \"" + std::string(name) + "\"");
        if (seen[static_cast<size_t>(row)])
            return refuse(where + "\"" + std::string(kParameters[row].name) + "\" is given twice");
        std::string why;
        double number = 0.0;
        if (!parse_value_text(row, value, number, why))
            return refuse(where + "\"" + std::string(value) + "\" for \"" + kParameters[row].name + "\": the value " + why);
        preset.values[static_cast<size_t>(row)] = number;
        seen[static_cast<size_t>(row)] = true;
    }
    if (!header) return refuse("the file is empty");
    return ReadResult{std::move(preset), {}};
}

ReadResult read_preset_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return refuse("cannot open \"" + path + "\"");
    std::ostringstream content;
    content << in.rdbuf();
    constexpr size_t kLargest = 64 * 1024;  // a preset is a few hundred bytes
    if (content.str().size() > kLargest) return refuse("\"" + path + "\" is too large for a preset");
    ReadResult result = read_preset_text(content.str());
    if (!result.preset) result.error = path + ": " + result.error;
    return result;
}

bool write_preset_file(const std::string& path, const UserPreset& preset, std::string& error) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) { error = "cannot write \"" + temporary + "\""; return false; }
        out << write_preset_text(preset);
        out.flush();
        if (!out) { error = "cannot write \"" + temporary + "\""; return false; }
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
#ifdef _WIN32
    const char* appdata = std::getenv("APPDATA");
    if (appdata == nullptr || *appdata == '\0') return {};
    return (fs::path(appdata) / "Nym3BandEQ" / "Presets").string();
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/') return (fs::path(config) / "nym3bandeq" / "presets").string();
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return (fs::path(home) / ".config" / "nym3bandeq" / "presets").string();
#endif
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
        const std::string name = read.preset->name.empty() ? entry.path().stem().string() : read.preset->name;
        list.push_back({name, entry.path().string()});
    }
    std::sort(list.begin(), list.end(), [](const UserPresetEntry& a, const UserPresetEntry& b) {
        return a.name < b.name;
    });
    return list;
}

std::string preset_file_name(std::string_view name) {
    std::string file;
    for (char c : trim(name)) {
        const bool bad = std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos ||
                         static_cast<unsigned char>(c) < 0x20;
        file += bad ? '_' : c;
    }
    if (file.empty() || file.front() == '.') file = "_" + file;
    return file + kFileExtension;
}

bool save_user_preset(const std::string& folder, const UserPreset& preset, std::string& path,
                      std::string& error) {
    if (folder.empty()) { error = "there is no user folder (neither HOME nor XDG_CONFIG_HOME is set)"; return false; }
    if (trim(preset.name).empty()) { error = "a preset needs a name"; return false; }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) { error = "cannot make the folder \"" + folder + "\""; return false; }
    path = (fs::path(folder) / preset_file_name(preset.name)).string();
    return write_preset_file(path, preset, error);
}

bool rename_user_preset(const std::string& path, const std::string& new_name, std::string& new_path,
                        std::string& error) {
    ReadResult read = read_preset_file(path);
    if (!read.preset) { error = read.error; return false; }
    read.preset->name = new_name;
    const std::string folder = fs::path(path).parent_path().string();
    if (!save_user_preset(folder, *read.preset, new_path, error)) return false;
    std::error_code ec;
    if (!fs::equivalent(path, new_path, ec)) fs::remove(path, ec);
    return true;
}

bool delete_user_preset(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!fs::remove(path, ec)) { error = "cannot delete \"" + path + "\""; return false; }
    return true;
}

}  // namespace nym_presets
