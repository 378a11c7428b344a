// nym3bandeq presets: the factory and user presets, and one of them as --set arguments.
#include "commands.h"
#include "options.h"
#include "plugin_host.h"
#include "preset_options.h"
#include "tool_error.h"

#include "dsp/description.h"
#include "presets/factory_presets.h"
#include "presets/preset_file.h"

#include <cstdio>
#include <filesystem>

namespace {

using nym_params::kNumValues;
using nym_params::kParameters;

// What find_preset returns. The name and origin serve only the heading that --show prints;
// settings_with_preset uses the values alone.
struct FoundPreset {
    std::string name;
    std::string origin;  // "factory" or the file's path
    nym_presets::Values values;
};

// Judges the text alone, without touching the disk, so a mistyped path is reported as a file that
// cannot be read and not as an unknown preset name.
bool looks_like_file(const std::string& text) {
    return text.find('/') != std::string::npos || text.find('\\') != std::string::npos ||
           std::filesystem::path(text).extension() == nym_presets::kFileExtension;
}

FoundPreset from_file(const std::string& path) {
    const nym_presets::ReadResult read = nym_presets::read_preset_file(path);
    if (!read.preset) throw ToolError("preset refused: " + read.error);
    // A preset that carries no name goes by its file name without folder and extension.
    const std::string name =
        read.preset->name.empty() ? std::filesystem::path(path).stem().string() : read.preset->name;
    return {name, path, read.preset->values};
}

FoundPreset find_preset(const std::string& name) {
    // The order decides which preset wins when names clash: a file in the current folder hides a
    // factory preset, and a factory preset hides a user preset of the same name.
    if (looks_like_file(name) || is_regular_file(name)) return from_file(name);
    if (const auto* factory = nym_presets::find_factory_preset(name))
        return {factory->name, "factory", nym_presets::values_of(*factory)};
    const std::string folder = nym_presets::user_preset_folder();
    for (const auto& user : nym_presets::list_user_presets(folder))
        if (user.name == name) return from_file(user.path);
    throw UsageError("no preset is named \"" + name +
                     "\" (nym3bandeq presets lists them; a file needs a path "
                     "or the extension " +
                     nym_presets::kFileExtension + ")");
}

std::string value_argument(int32_t row, double value) {
    // Switches are written as words and everything else as a number; 0.5 and above is "On".
    if (kParameters[row].text == nym_params::TextForm::OnOff) return value >= 0.5 ? "On" : "Off";
    return nym_presets::exact_number(value);
}

// Only the values that differ from the defaults: an instance starts at them, and a module
// without some value (the VST2 one has no bypass) still takes the preset when it is off.
std::vector<std::string> set_pairs(const nym_presets::Values& values) {
    std::vector<std::string> pairs;
    // The comparison is exact, so a value that differs from its default in the last digit is still
    // set. A preset equal to the defaults gives no pairs at all.
    for (int32_t i = 0; i < kNumValues; ++i)
        if (values[static_cast<size_t>(i)] != kParameters[i].default_value)
            pairs.push_back(std::string(kParameters[i].name) + "=" +
                            value_argument(i, values[static_cast<size_t>(i)]));
    return pairs;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<std::string> settings_with_preset(const std::optional<std::string>& preset,
                                              const std::vector<std::string>& settings) {
    if (!preset) return settings;
    std::vector<std::string> all = set_pairs(find_preset(*preset).values);
    // The command line's pairs must come last, because resolve_parameter_changes keeps the later
    // of two settings of one parameter.
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
}

void save_effective_preset(const PluginInstance& instance, const std::string& path) {
    if (!is_nym3bandeq(instance)) throw ToolError("--save-preset writes Nym3BandEQ presets only");
    // Starts from the defaults, so a value for which the instance has no parameter is written as
    // its default. The preset takes its name from the file's stem.
    nym_presets::UserPreset preset{
        std::filesystem::path(path).stem().string(), {}, nym_presets::default_values()};
    for (int32_t p = 0; p < instance.num_params(); ++p) {
        const std::string name = instance.parameter_name(p);
        for (int32_t row = 0; row < kNumValues; ++row) {
            // The short name is accepted as well as the full one, as a VST 2.x module shows names
            // cut to eight characters. A parameter that matches no row is left out of the file.
            if (name != kParameters[row].name && name != kParameters[row].short_name) continue;
            double value = 0.0;
            if (kParameters[row].text == nym_params::TextForm::OnOff) {
                // Switches are read from their display text, which works for plain and normalised
                // formats alike; anything but "On" is stored as 0.
                value = instance.shown_value(p) == "On" ? 1.0 : 0.0;
            } else if (instance.format() == PluginFormat::Clap ||
                       instance.format() == PluginFormat::Lv2) {
                value = instance.parameter_value(p);  // plain: exactly what was set
            } else if (const auto physical = instance.physical_value(p)) {
                // The remaining formats do not hold plain values, so the number comes from
                // physical_value, in the parameter's own unit.
                value = *physical;
            }
            preset.values[static_cast<size_t>(row)] = value;
        }
    }
    // write_preset_file reports failure through its result and this text, which becomes the
    // exception's message here.
    std::string error;
    if (!nym_presets::write_preset_file(path, preset, error)) throw ToolError(error);
}

int run_presets(const std::vector<std::string>& args) {
    const Options options(args, {}, {"show"});
    if (!options.positional().empty())
        throw UsageError("presets takes no file arguments (--show NAME|FILE prints one)");
    if (const auto name = options.last("show")) {
        const FoundPreset found = find_preset(*name);
        // The heading starts with "#", so a shell takes it for a comment when the whole output is
        // pasted or saved as a script.
        std::printf("# %s (%s)\n", found.name.c_str(), found.origin.c_str());
        const std::vector<std::string> pairs = set_pairs(found.values);
        // All pairs go on one line, ready to be added to a command. Quoting is needed because
        // parameter names contain spaces.
        for (size_t i = 0; i < pairs.size(); ++i)
            std::printf("--set %s%s", shell_quoted(pairs[i]).c_str(),
                        i + 1 < pairs.size() ? " " : "");
        std::printf("\n");
        return 0;
    }
    std::printf("factory presets\n");
    for (const auto& preset : nym_presets::factory_presets())
        std::printf("  %-18s %s\n", preset.name, preset.description);
    const std::string folder = nym_presets::user_preset_folder();
    const auto users = nym_presets::list_user_presets(folder);
    // An empty folder name stands for a missing HOME, and the heading then says so in place of a
    // path.
    std::printf("user presets in %s\n",
                folder.empty() ? "(no user folder: HOME is not set)" : folder.c_str());
    if (users.empty()) std::printf("  (none)\n");
    for (const auto& user : users)
        std::printf("  %-18s %s\n", user.name.c_str(), user.path.c_str());
    return 0;
}
