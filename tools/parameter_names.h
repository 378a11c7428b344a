// Our modules' parameters under every name a format shows them by: the full name (CLAP,
// VST3), the eight-character one (VST2), the LV2 name and the LV2 symbol, all from the one
// description (dsp/description.h). --set takes any of them with any of our modules.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct OurParameterName {
    std::string module_name;  // the name the loaded module shows
    bool inverted;            // the typed name is of the inverse switch (LV2 "enabled" for bypass)
};

// The module's own name for the parameter that `typed` (any case) names in another
// format, or nothing when no row of the description has that name or the module shows
// none of the row's names.
std::optional<OurParameterName> our_parameter_name(const std::vector<std::string>& module_names,
                                                   const std::string& typed);

// A switch's value as typed for the inverse switch, turned around: "On" <-> "Off", 1 <-> 0.
std::string inverted_switch_value(const std::string& value);
