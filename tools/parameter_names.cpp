/*
 * Translates between naming schemes: a typed name is looked up in the description's rows, and the
 * matching row is then sought among the names the loaded module shows.
 */
#include "parameter_names.h"

#include "dsp/description.h"
#include "hosts/text_util.h"

#include <cstdlib>

std::optional<OurParameterName> our_parameter_name(const std::vector<std::string>& module_names,
                                                   const std::string& typed) {
    for (const nym_params::Parameter& row : nym_params::kParameters) {
        const bool lv2_name = text::iequals(typed, row.lv2_name) || text::iequals(typed, row.lv2_symbol);
        if (!lv2_name && !text::iequals(typed, row.name) && !text::iequals(typed, row.short_name)) continue;
        // A row the module does not show is passed over, and the search goes on with later rows.
        for (const std::string& shown : module_names)
            if (shown == row.name || shown == row.short_name) return OurParameterName{shown, lv2_name && row.lv2_inverted};
    }
    return std::nullopt;
}

std::string inverted_switch_value(const std::string& value) {
    const std::string v = text::lower(text::trim(value));
    if (v == "on" || v == "yes" || v == "true") return "Off";
    if (v == "off" || v == "no" || v == "false") return "On";
    // "0.25" becomes "0.75"; 17 significant digits let a double survive being parsed again.
    if (const auto number = text::parse_number(v)) return text::format("%.17g", 1.0 - *number);
    return value;
}
