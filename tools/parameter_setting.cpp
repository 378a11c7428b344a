#include "parameter_setting.h"

#include "text_util.h"
#include "tool_error.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

struct Pair {
    std::string name;
    std::string value;
};

Pair split_pair(const std::string& text) {
    // Names never contain "=", values may not either: the last one separates them.
    const size_t equals = text.rfind('=');
    if (equals == std::string::npos)
        throw UsageError("--set \"" + text + "\" is not NAME=VALUE (for example --set \"MF Level=+6\")");
    Pair pair{text::trim(text.substr(0, equals)), text::trim(text.substr(equals + 1))};
    if (pair.name.empty() || pair.value.empty())
        throw UsageError("--set \"" + text + "\" is not NAME=VALUE (for example --set \"MF Level=+6\")");
    return pair;
}

// The smallest step a display text can show: 0.001 for "2500.000", 1 for "2500".
double display_resolution(const std::string& display) {
    const size_t point = display.find('.');
    if (point == std::string::npos) return 1.0;
    size_t digits = 0;
    for (size_t i = point + 1; i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i)
        ++digits;
    return std::pow(10.0, -static_cast<double>(digits));
}

class Prober {
public:
    Prober(const PluginInstance& instance, int32_t index) : instance_(instance), index_(index) {}

    std::string display_at(float x) const {
        instance_.set_parameter(index_, x);
        return instance_.parameter_display(index_);
    }
    std::optional<double> number_at(float x) const { return displayed_number(display_at(x)); }

private:
    const PluginInstance& instance_;
    int32_t index_;
};

std::string range_text(double low, double high, const std::string& label) {
    std::string out = text::format("%g to %g", low, high);
    if (!label.empty()) out += " " + label;
    return out;
}

// The value the user typed, with an optional "k" multiplier and the parameter's unit:
// "2500", "2.5k", "2.5 kHz", "+6", "+6 dB".
std::optional<double> requested_number(const std::string& value, const std::string& label) {
    const auto leading = text::parse_leading_number(value);
    if (!leading) return std::nullopt;
    std::string unit = leading->rest;
    double scale = 1.0;
    if (!unit.empty() && (unit[0] == 'k' || unit[0] == 'K') &&
        (unit.size() == 1 || text::iequals(unit.substr(1), label))) {
        scale = 1000.0;
        unit = unit.substr(1);
    }
    if (!unit.empty() && !text::iequals(text::trim(unit), label)) return std::nullopt;
    return leading->value * scale;
}

float normalised_for_text(const Prober& probe, const std::string& name, const std::string& value) {
    // Enumerations and switches: scan the displays and take the middle of the run of
    // normalised values that shows the text asked for.
    constexpr int kSteps = 400;
    std::vector<std::string> seen;
    int first = -1;
    int last = -1;
    for (int k = 0; k <= kSteps; ++k) {
        const float x = static_cast<float>(k) / kSteps;
        const std::string shown = probe.display_at(x);
        if (std::find(seen.begin(), seen.end(), shown) == seen.end()) seen.push_back(shown);
        if (text::iequals(shown, value)) {
            if (first < 0) first = k;
            last = k;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0) {
        if (seen.size() > 12) {
            seen.resize(12);
            seen.push_back("...");
        }
        throw UsageError("\"" + name + "\" cannot be set to \"" + value + "\"; it shows " +
                         text::quoted_list(seen));
    }
    return static_cast<float>(first + last) / (2.0f * kSteps);
}

float normalised_for_number(const Prober& probe, const std::string& name, const std::string& label,
                            const std::string& request, double target) {
    const std::string display_low = probe.display_at(0.0f);
    const std::string display_high = probe.display_at(1.0f);
    const auto low = displayed_number(display_low);
    const auto high = displayed_number(display_high);
    if (!low || !high) throw UsageError("\"" + name + "\" does not show numbers; set it by index");
    const double minimum = std::min(*low, *high);
    const double maximum = std::max(*low, *high);
    // The ends themselves are shown with truncated digits, so allow one display step.
    const double slack = std::max(display_resolution(display_low), display_resolution(display_high));
    if (!(target >= minimum - slack && target <= maximum + slack))
        throw UsageError("\"" + name + "=" + request + "\" is outside the range " +
                         range_text(*low, *high, label));
    if (*high == *low) return 0.0f;

    auto close_enough = [&](float x) {
        const std::string shown = probe.display_at(x);
        const auto number = displayed_number(shown);
        return number && std::fabs(*number - target) <=
                             display_resolution(shown) * 1.000001 + 1e-9 * std::fabs(target);
    };

    const double linear = std::clamp((target - *low) / (*high - *low), 0.0, 1.0);
    if (close_enough(static_cast<float>(linear))) return static_cast<float>(linear);

    // A curved mapping: bisect on the shown number, which must move monotonically.
    const double direction = *high > *low ? 1.0 : -1.0;
    double a = 0.0;
    double b = 1.0;
    for (int i = 0; i < 60 && b - a > 1e-9; ++i) {
        const double middle = 0.5 * (a + b);
        const auto number = probe.number_at(static_cast<float>(middle));
        if (!number)
            throw UsageError("\"" + name + "\" shows no number at some settings; set it by index");
        if ((*number - target) * direction < 0.0) a = middle; else b = middle;
    }
    float best = static_cast<float>(a);
    double best_error = INFINITY;
    for (float x : {static_cast<float>(a), static_cast<float>(b)}) {
        const auto number = probe.number_at(x);
        if (number && std::fabs(*number - target) < best_error) {
            best = x;
            best_error = std::fabs(*number - target);
        }
    }
    return best;
}

}  // namespace

std::optional<double> displayed_number(const std::string& display) {
    const auto leading = text::parse_leading_number(display);
    if (!leading) return std::nullopt;
    if (!leading->rest.empty() && (leading->rest[0] == 'k' || leading->rest[0] == 'K'))
        return leading->value * 1000.0;
    return leading->value;
}

std::vector<ParameterChange> resolve_parameter_changes(const PluginModule& module,
                                                       double sample_rate,
                                                       const std::vector<std::string>& pairs) {
    std::vector<ParameterChange> changes;
    if (pairs.empty()) return changes;
    PluginInstance scratch(module, sample_rate, 512);
    const int32_t count = scratch.num_params();
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(scratch.parameter_name(i));

    for (const std::string& text_pair : pairs) {
        const Pair pair = split_pair(text_pair);
        ParameterChange change{-1, 0.0f, text_pair};
        if (const auto index = text::parse_integer(pair.name)) {
            if (*index < 0 || *index >= count)
                throw UsageError(text::format("parameter index %s is out of range: this plug-in has "
                                              "parameters 0 to %d", pair.name.c_str(), count - 1));
            const auto x = text::parse_number(pair.value);
            if (!x || *x < 0.0 || *x > 1.0)
                throw UsageError("--set \"" + text_pair + "\": by index the value is the normalised "
                                 "one, from 0 to 1");
            change.index = static_cast<int32_t>(*index);
            change.normalised = static_cast<float>(*x);
        } else {
            std::vector<int32_t> matches;
            for (int32_t i = 0; i < count; ++i)
                if (text::iequals(names[static_cast<size_t>(i)], pair.name)) matches.push_back(i);
            if (matches.empty())
                throw UsageError("unknown parameter \"" + pair.name + "\"; the parameters are " +
                                 text::quoted_list(names));
            if (matches.size() > 1)
                throw UsageError(text::format("parameter name \"%s\" is shared by %zu parameters "
                                              "(indexes %d and %d ...); set it by index",
                                              pair.name.c_str(), matches.size(), matches[0],
                                              matches[1]));
            change.index = matches[0];
            const std::string& name = names[static_cast<size_t>(change.index)];
            const std::string label = scratch.parameter_label(change.index);
            const Prober probe(scratch, change.index);
            const bool shows_numbers = displayed_number(probe.display_at(0.0f)).has_value() &&
                                       displayed_number(probe.display_at(1.0f)).has_value();
            const auto number = requested_number(pair.value, label);
            if (shows_numbers && !number)
                throw UsageError("--set \"" + text_pair + "\": \"" + pair.value + "\" is not a number" +
                                 (label.empty() ? std::string() : " (in " + label + ")"));
            change.normalised = shows_numbers
                                    ? normalised_for_number(probe, name, label, pair.value, *number)
                                    : normalised_for_text(probe, name, pair.value);
        }
        const auto same = std::find_if(changes.begin(), changes.end(),
                                       [&](const ParameterChange& c) { return c.index == change.index; });
        if (same != changes.end()) changes.erase(same);
        changes.push_back(change);
    }
    return changes;
}

void apply_parameter_changes(const PluginInstance& instance,
                             const std::vector<ParameterChange>& changes) {
    for (const ParameterChange& change : changes) instance.set_parameter(change.index, change.normalised);
}

std::string shown_value(const PluginInstance& instance, int32_t index) {
    const std::string display = instance.parameter_display(index);
    const std::string label = instance.parameter_label(index);
    return label.empty() ? display : display + " " + label;
}
