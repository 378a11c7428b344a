// Parameter settings from the command line: "NAME=VALUE" in the unit the plug-in
// shows, or "INDEX=NORMALISED".
//
// A CLAP parameter has a plain value in a range its info gives, so a number typed in its
// unit is its value; a text that is not a number (a choice, "On"/"Off") is read by the
// plug-in's own text_to_value.
//
// A VST 2.x parameter is normalised, and the host knows nothing of a module's mappings,
// so a physical value is turned into the normalised one by asking the module: the display
// texts at 0 and 1 give the range, a straight line between them gives a first guess,
// and the display at that guess confirms it; where it does not (a curved mapping), a
// bisection on the display text finds the value. Texts that are not numbers (a filter
// type, "On"/"Off") are matched against the displays of a scan over 0 to 1.
//
// Names are matched in any case. A name of eight characters that is no parameter's whole
// name also matches the one parameter whose name begins with it: VST 2.x names are cut
// to eight, so the names scripts use with our VST2 module ("MF Frequ") name the CLAP
// plug-in's parameters ("MF Frequency") too.
#pragma once

#include "plugin_host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ParameterChange {
    int32_t index;
    double value;         // the format's own: normalised for VST 2.x, plain for CLAP
    std::string request;  // as typed, for messages
};

// Resolves every pair against a scratch instance of the module, which the probing
// leaves in an arbitrary state and which is closed afterwards. A later setting of the
// same parameter replaces an earlier one. Throws UsageError naming the valid names or
// the valid range.
std::vector<ParameterChange> resolve_parameter_changes(const PluginModule& module,
                                                       double sample_rate,
                                                       const std::vector<std::string>& pairs);

void apply_parameter_changes(PluginInstance& instance, const std::vector<ParameterChange>& changes);

// The parameter a typed name stands for among `names`, by the rules above; throws
// UsageError naming the parameters when there is none or more than one.
int32_t match_parameter_name(const std::vector<std::string>& names, const std::string& typed);

class ClapInstance;
// The unit a CLAP parameter's texts show, as typed without a multiplier: "Hz" for
// "2.50 kHz", "dB" for "+6.0 dB", nothing for "0.70" or a word.
std::string clap_unit(const ClapInstance& instance, int32_t index);
