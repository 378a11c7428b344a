// Parameter settings from the command line: "NAME=VALUE" in the unit the plug-in
// shows, or "INDEX=NORMALISED". The host knows nothing of a plug-in's mappings, so a
// physical value is turned into the normalised one by asking the plug-in: the display
// texts at 0 and 1 give the range, a straight line between them gives a first guess,
// and the display at that guess confirms it; where it does not (a curved mapping), a
// bisection on the display text finds the value. Texts that are not numbers (a filter
// type, "On"/"Off") are matched against the displays of a scan over 0 to 1.
#pragma once

#include "vst_host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ParameterChange {
    int32_t index;
    float normalised;
    std::string request;  // as typed, for messages
};

// Resolves every pair against a scratch instance of the module, which the probing
// leaves in an arbitrary state and which is closed afterwards. A later setting of the
// same parameter replaces an earlier one. Throws UsageError naming the valid names or
// the valid range.
std::vector<ParameterChange> resolve_parameter_changes(const PluginModule& module,
                                                       double sample_rate,
                                                       const std::vector<std::string>& pairs);

void apply_parameter_changes(const PluginInstance& instance,
                             const std::vector<ParameterChange>& changes);

// "2500.000 Hz": the display text with its label.
std::string shown_value(const PluginInstance& instance, int32_t index);

// The physical value a display text stands for: its leading number, scaled by 1000 when
// the unit that follows starts with "k" (as in "2.5 kHz"). Empty for texts that are not
// numbers.
std::optional<double> displayed_number(const std::string& display);
