/*
 * Sorts the arguments in one pass into positional ones, flags seen and lists of values by option
 * name, which the query methods then read. Wrong usage throws UsageError from the constructor,
 * except for a bad number, which shows when integer() is called.
 */
#include "options.h"

#include "hosts/text_util.h"
#include "tool_error.h"

Options::Options(const std::vector<std::string>& args, const std::set<std::string>& flags,
                 const std::set<std::string>& valued) {
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A single dash does not make an option, so "-" and "-6" are positional, as is everything
        // after a bare "--".
        if (options_ended || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const size_t equals = arg.find('=');
        // For "--rate=48000" the "=" is at 6, so four characters from position 2 give "rate".
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos
                                                                           : equals - 2);
        if (flags.count(name) != 0) {
            if (equals != std::string::npos)
                throw UsageError("option --" + name + " takes no value");
            flags_.insert(name);
        } else if (valued.count(name) != 0) {
            if (equals != std::string::npos) {
                // Splits at the first "=", so "--set=MF Level=+6" keeps "MF Level=+6" whole as the
                // value.
                values_[name].push_back(arg.substr(equals + 1));
            } else if (i + 1 < args.size()) {
                // Takes the next argument even if it starts with dashes, and the increment keeps
                // the loop from reading it again.
                values_[name].push_back(args[++i]);
            } else {
                throw UsageError("option --" + name + " needs a value");
            }
        } else {
            std::vector<std::string> known;
            for (const std::string& f : flags) known.push_back("--" + f);
            for (const std::string& v : valued) known.push_back("--" + v);
            std::string list;
            for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
            throw UsageError("unknown option --" + name + " (this command takes " + list + ")");
        }
    }
}

std::optional<std::string> Options::last(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::vector<std::string> Options::all(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::vector<std::string>{} : found->second;
}

// The last occurrence wins and is the one checked; the fallback is returned without a range check.
long long Options::integer(const std::string& name, long long fallback, long long low,
                           long long high) const {
    const auto value = last(name);
    if (!value) return fallback;
    const auto number = text::parse_integer(*value);
    if (!number || *number < low || *number > high)
        throw UsageError(text::format("--%s must be a whole number from %lld to %lld, not \"%s\"",
                                      name.c_str(), low, high, value->c_str()));
    return *number;
}
