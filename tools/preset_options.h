// Presets on the command line: `nym3bandeq presets`, `--preset NAME|FILE` for render,
// response and bench, and `render --save-preset FILE`. A preset is the same as typing its
// values with --set before any --set of the command line, so a later --set overrides it.
#pragma once

#include "hosts/plugin_instance.h"

#include <optional>
#include <string>
#include <vector>

// The --set pairs a preset stands for, followed by the command line's own; `preset` is a
// factory preset's name, a user preset's name, or a preset file. Throws UsageError/ToolError.
std::vector<std::string> settings_with_preset(const std::optional<std::string>& preset,
                                              const std::vector<std::string>& settings);

// Writes the instance's values (it must be Nym3BandEQ) as a user preset file.
void save_effective_preset(const PluginInstance& instance, const std::string& path);
