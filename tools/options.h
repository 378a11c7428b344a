// The command line of one subcommand: positional arguments and long options, each
// option given as "--name value" or "--name=value".
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Options {
public:
    // `flags` take no value; `valued` take one and may repeat. Anything else that
    // starts with "--" is refused. "--" ends the options.
    Options(const std::vector<std::string>& args, const std::set<std::string>& flags,
            const std::set<std::string>& valued);

    const std::vector<std::string>& positional() const { return positional_; }
    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    std::optional<std::string> last(const std::string& name) const;
    std::vector<std::string> all(const std::string& name) const;

    // The last value of an integer option, within [low, high].
    long long integer(const std::string& name, long long fallback, long long low,
                      long long high) const;

private:
    std::vector<std::string> positional_;
    std::set<std::string> flags_;
    std::map<std::string, std::vector<std::string>> values_;
};
