/*
 * Turns the NAME=VALUE texts of --set into parameter indexes and values that an instance accepts.
 * resolve_parameter_changes makes a scratch instance, splits each pair, finds the parameter by
 * index or name, and converts the value by the plug-in's format. For VST 2.x the conversion
 * searches for a normalised value by setting the scratch parameter and reading its display; for
 * CLAP it reads a plain value and checks it against the declared range. Wrong input throws
 * UsageError during this step, before apply_parameter_changes touches the instance it is given.
 */
#include "parameter_setting.h"

#include "parameter_names.h"

#include "hosts/clap/clap_host.h"
#include "hosts/text_util.h"
#include "hosts/vst2/vst2_host.h"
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
    // The error shows the text as typed, before trimming. The same message serves for an empty
    // name or value, so both fields of a returned Pair hold something.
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
    // Counting stops at the first character that is no digit, so "2.50 kHz" has two decimals and a
    // step of 0.01.
    for (size_t i = point + 1; i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i)
        ++digits;
    return std::pow(10.0, -static_cast<double>(digits));
}

// Reads what a parameter would show at a given position by really setting it there. The methods
// are const, yet each probe leaves the instance changed, so it must be a scratch one and not the
// one that renders. The instance is held by reference and has to outlive the prober.
class Prober {
public:
    Prober(const Vst2Instance& instance, int32_t index) : instance_(instance), index_(index) {}

    std::string display_at(float x) const {
        instance_.set_normalised(index_, x);
        return instance_.parameter_display(index_);
    }
    std::optional<double> number_at(float x) const { return text::displayed_number(display_at(x)); }

private:
    const Vst2Instance& instance_;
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
    // With the label "Hz", a rest of "kHz" is a k plus the label, so 2.5 becomes 2500. With the
    // label "kHz" this test fails, the number stays unscaled, and the whole unit matches below.
    if (!unit.empty() && (unit[0] == 'k' || unit[0] == 'K') &&
        (unit.size() == 1 || text::iequals(unit.substr(1), label))) {
        scale = 1000.0;
        unit = unit.substr(1);
    }
    // A missing unit is accepted, but a foreign one gives no number rather than being dropped
    // silently.
    if (!unit.empty() && !text::iequals(text::trim(unit), label)) return std::nullopt;
    return leading->value * scale;
}

float normalised_for_text(const Prober& probe, const std::string& name, const std::string& value) {
    // Enumerations and switches: scan the displays and take the middle of the run of
    // normalised values that shows the text asked for.
    constexpr int kSteps = 400;
    // Distinct texts in the order they appear, kept for the error message.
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
            // The run has ended. Stopping here keeps the result inside one unbroken stretch, even
            // if the same text shows again further up.
            break;
        }
    }
    // Without a match the scan went through all its steps, so seen holds each text met on the way;
    // the message lists at most twelve of them.
    if (first < 0) {
        if (seen.size() > 12) {
            seen.resize(12);
            seen.push_back("...");
        }
        throw UsageError("\"" + name + "\" cannot be set to \"" + value + "\"; it shows " +
                         text::quoted_list(seen));
    }
    // The middle lies as far as possible from the points where the text changes. If "On" shows
    // from step 200 to step 400, the result is 600 / 800 = 0.75.
    return static_cast<float>(first + last) / (2.0f * kSteps);
}

// Tries the cheap way first: if the display runs straight between its ends, one interpolated guess
// is enough. Otherwise it bisects on the displayed number.
float normalised_for_number(const Prober& probe, const std::string& name, const std::string& label,
                            const std::string& request, double target) {
    const std::string display_low = probe.display_at(0.0f);
    const std::string display_high = probe.display_at(1.0f);
    const auto low = text::displayed_number(display_low);
    const auto high = text::displayed_number(display_high);
    if (!low || !high) throw UsageError("\"" + name + "\" does not show numbers; set it by index");
    // The display may fall as the normalised value rises, so the ends are sorted for the range
    // check, while low and high keep their places for the interpolation.
    const double minimum = std::min(*low, *high);
    const double maximum = std::max(*low, *high);
    // The ends themselves are shown with truncated digits, so allow one display step.
    const double slack = std::max(display_resolution(display_low), display_resolution(display_high));
    // Written as a negated "inside" test so that a NaN target, for which both comparisons are
    // false, is refused as well.
    if (!(target >= minimum - slack && target <= maximum + slack))
        throw UsageError("\"" + name + "=" + request + "\" is outside the range " +
                         range_text(*low, *high, label));
    // Every position would do for a display with equal ends, and the division below would be by
    // zero.
    if (*high == *low) return 0.0f;

    // Accepts an error of one display step, since the text cannot tell finer differences apart: a
    // target of 1000.04 is met by "1000.0", whose step is 0.1. The small extra terms absorb
    // floating-point rounding.
    auto close_enough = [&](float x) {
        const std::string shown = probe.display_at(x);
        const auto number = text::displayed_number(shown);
        return number && std::fabs(*number - target) <=
                             display_resolution(shown) * 1.000001 + 1e-9 * std::fabs(target);
    };

    // From -18 to 18, a target of 6 gives 24 / 36, about 0.667. The clamp is needed because the
    // slack above admits targets slightly beyond the ends.
    const double linear = std::clamp((target - *low) / (*high - *low), 0.0, 1.0);
    if (close_enough(static_cast<float>(linear))) return static_cast<float>(linear);

    // A curved mapping: bisect on the shown number, which must move monotonically.
    const double direction = *high > *low ? 1.0 : -1.0;
    double a = 0.0;
    double b = 1.0;
    // The interval starts at 1 and halves each time, so it drops below 1e-9 after 30 rounds; the
    // count of 60 is just an upper bound.
    for (int i = 0; i < 60 && b - a > 1e-9; ++i) {
        const double middle = 0.5 * (a + b);
        const auto number = probe.number_at(static_cast<float>(middle));
        if (!number)
            throw UsageError("\"" + name + "\" shows no number at some settings; set it by index");
        // Keeps the target between a and b: a moves up while the display has not reached the
        // target, and b moves down once it has.
        if ((*number - target) * direction < 0.0) a = middle; else b = middle;
    }
    // The target lies between two neighbouring positions that may show different numbers, so both
    // are read again as floats and the nearer one wins; on a tie it is a.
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

// Finds the index in two passes, whole names first and then eight-character beginnings, so a full
// match is never made ambiguous by a longer name that starts the same way. More than one hit in a
// pass is an error rather than a silent choice of the first.
int32_t match_parameter_name(const std::vector<std::string>& names, const std::string& typed) {
    std::vector<int32_t> matches;
    for (size_t i = 0; i < names.size(); ++i)
        if (text::iequals(names[i], typed)) matches.push_back(static_cast<int32_t>(i));
    if (matches.size() > 1)
        throw UsageError(text::format("parameter name \"%s\" is shared by %zu parameters "
                                      "(indexes %d and %d ...); set it by index",
                                      typed.c_str(), matches.size(), matches[0], matches[1]));
    if (matches.size() == 1) return matches[0];
    constexpr size_t kShortName = 8;
    // The typed text must have exactly eight characters: "MF Frequ" can stand for "MF Frequency",
    // while "MF Fre" is reported as unknown.
    if (typed.size() == kShortName) {
        std::vector<std::string> begun;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].size() > kShortName && text::iequals(names[i].substr(0, kShortName), typed)) {
                matches.push_back(static_cast<int32_t>(i));
                begun.push_back(names[i]);
            }
        if (matches.size() == 1) return matches[0];
        if (matches.size() > 1)
            throw UsageError("parameter name \"" + typed + "\" begins " + text::quoted_list(begun) +
                             "; give the whole name");
    }
    throw UsageError("unknown parameter \"" + typed + "\"; the parameters are " + text::quoted_list(names));
}

namespace {

// The normalised value of a VST 2.x parameter for what was typed.
float vst2_normalised(const Vst2Instance& scratch, int32_t index, const std::string& name,
                      const Pair& pair, const std::string& text_pair) {
    const std::string label = scratch.parameter_label(index);
    const Prober probe(scratch, index);
    // Both ends must show a number for the numeric search; a parameter with a word at either end
    // is matched by its text instead.
    const bool shows_numbers = text::displayed_number(probe.display_at(0.0f)).has_value() &&
                               text::displayed_number(probe.display_at(1.0f)).has_value();
    const auto number = requested_number(pair.value, label);
    if (shows_numbers && !number)
        throw UsageError("--set \"" + text_pair + "\": \"" + pair.value + "\" is not a number" +
                         (label.empty() ? std::string() : " (in " + label + ")"));
    // The number is dereferenced in the numeric branch alone, where the check above has made sure
    // that it exists.
    return shows_numbers ? normalised_for_number(probe, name, label, pair.value, *number)
                         : normalised_for_text(probe, name, pair.value);
}

}  // namespace

// Takes the unit from the text shown for the default value, namely what follows its number. A
// leading k is cut off when more follows, so "kHz" yields "Hz" and requested_number can apply the
// k itself. The result is empty when there is no text or no leading number.
std::string clap_unit(const ClapInstance& scratch, int32_t index) {
    const auto shown = scratch.value_text(index, scratch.param_info(index).defaultValue);
    if (!shown) return {};
    const auto leading = text::parse_leading_number(*shown);
    if (!leading) return {};
    const std::string& rest = leading->rest;
    if (rest.size() > 1 && (rest[0] == 'k' || rest[0] == 'K')) return rest.substr(1);
    return rest;
}

namespace {

// The plain value of a CLAP parameter for what was typed.
double clap_value(const ClapInstance& scratch, int32_t index, const std::string& name,
                  const Pair& pair, const std::string& text_pair) {
    const clap::ParamInfo& info = scratch.param_info(index);
    const double low = info.minValue;
    const double high = info.maxValue;
    const std::string unit = clap_unit(scratch, index);
    const auto shown_low = scratch.value_text(index, low);
    const auto shown_high = scratch.value_text(index, high);
    // Unlike in vst2_normalised, this does not choose how the value is read; it just decides which
    // error message fits.
    const bool shows_numbers = shown_low && shown_high && text::displayed_number(*shown_low) &&
                               text::displayed_number(*shown_high);
    // What the host reads itself is checked against the range; the plug-in's own reading
    // is the fallback for texts the host does not understand.
    std::optional<double> value = requested_number(pair.value, unit);
    if (!value) value = scratch.text_value(index, pair.value);
    if (!value) {
        if (shows_numbers)
            throw UsageError("--set \"" + text_pair + "\": \"" + pair.value + "\" is not a number" +
                             (unit.empty() ? std::string() : " (in " + unit + ")"));
        std::vector<std::string> texts;
        const bool stepped = (info.flags & clap::param_flag::IsStepped) != 0;
        // Short stepped ranges are listed in full, at most 13 texts for a span of 12; for others
        // the two ends have to do.
        if (stepped && high - low <= 12) {
            for (double v = std::ceil(low); v <= high; v += 1.0)
                texts.push_back(scratch.value_text(index, v).value_or(text::format("%g", v)));
        } else {
            texts = {shown_low.value_or(text::format("%g", low)), shown_high.value_or(text::format("%g", high))};
        }
        throw UsageError("\"" + name + "\" cannot be set to \"" + pair.value + "\"; it shows " +
                         text::quoted_list(texts));
    }
    // Absorbs rounding in the conversion and grows with the range: from 0 to 20000 it is about
    // 0.00002. The clamp at the end brings values let through by it back inside the limits.
    const double slack = 1e-9 * std::max(1.0, high - low);
    if (!(*value >= low - slack && *value <= high + slack))
        throw UsageError("\"" + name + "=" + pair.value + "\" is outside the range " +
                         range_text(low, high, unit));
    return std::clamp(*value, low, high);
}

}  // namespace

namespace {

// The module's own names first; for our modules, then the names of every other format.
int32_t match_our_or_module_name(const PluginInstance& scratch, const std::vector<std::string>& names,
                                 Pair& pair) {
    // The exception serves as the "not found" answer. If the second lookup yields nothing either,
    // it is rethrown unchanged, so the user sees the message about the module's own names.
    try {
        return match_parameter_name(names, pair.name);
    } catch (const UsageError&) {
        const auto ours = is_nym3bandeq(scratch) ? our_parameter_name(names, pair.name) : std::nullopt;
        if (!ours) throw;
        // Changes the caller's pair, which works because the value is converted after the name has
        // been matched.
        if (ours->inverted) pair.value = inverted_switch_value(pair.value);
        return match_parameter_name(names, ours->module_name);
    }
}

}  // namespace

// Returns at most one change per parameter, with values in the scale of the module's format: plain
// for CLAP, normalised for VST 2.x. No instance is created when there is nothing to set.
std::vector<ParameterChange> resolve_parameter_changes(const PluginModule& module,
                                                       double sample_rate,
                                                       const std::vector<std::string>& pairs) {
    std::vector<ParameterChange> changes;
    if (pairs.empty()) return changes;
    const std::unique_ptr<PluginInstance> scratch = module.instantiate(sample_rate, 512);
    const int32_t count = scratch->num_params();
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(scratch->parameter_name(i));
    // An instance that is not a ClapInstance is treated below as a Vst2Instance and dereferenced
    // without a test, so another kind of PluginInstance would need a branch of its own.
    const auto* vst2 = dynamic_cast<const Vst2Instance*>(scratch.get());
    const auto* clap = dynamic_cast<const ClapInstance*>(scratch.get());

    for (const std::string& text_pair : pairs) {
        Pair pair = split_pair(text_pair);
        ParameterChange change{-1, 0.0, text_pair};
        // A name that parses as a whole number is taken as an index, ahead of any lookup by name.
        if (const auto index = text::parse_integer(pair.name)) {
            if (*index < 0 || *index >= count)
                throw UsageError(text::format("parameter index %s is out of range: this plug-in has "
                                              "parameters 0 to %d", pair.name.c_str(), count - 1));
            const auto x = text::parse_number(pair.value);
            if (!x || *x < 0.0 || *x > 1.0)
                throw UsageError("--set \"" + text_pair + "\": by index the value is the normalised "
                                 "one, from 0 to 1");
            change.index = static_cast<int32_t>(*index);
            change.value = *x;
            // A CLAP value is plain; normalised runs straight across its range.
            if (clap != nullptr) {
                const clap::ParamInfo& info = clap->param_info(change.index);
                // In a range from 20 to 20000, 0.5 gives 20 + 0.5 * 19980 = 10010.
                change.value = info.minValue + *x * (info.maxValue - info.minValue);
            }
        } else {
            change.index = match_our_or_module_name(*scratch, names, pair);
            const std::string& name = names[static_cast<size_t>(change.index)];
            if (clap != nullptr)
                change.value = clap_value(*clap, change.index, name, pair, text_pair);
            else
                change.value = vst2_normalised(*vst2, change.index, name, pair, text_pair);
        }
        // Compares indexes, not typed names, so two spellings of one parameter count as the same.
        // The later one replaces the earlier and moves to the end: A=1, B=2, A=3 leaves B=2, A=3.
        const auto same = std::find_if(changes.begin(), changes.end(),
                                       [&](const ParameterChange& c) { return c.index == change.index; });
        if (same != changes.end()) changes.erase(same);
        changes.push_back(change);
    }
    return changes;
}

// The changes must have been resolved for the same module, because both the index and the scale of
// the value belong to it.
void apply_parameter_changes(PluginInstance& instance, const std::vector<ParameterChange>& changes) {
    for (const ParameterChange& change : changes) instance.set_parameter(change.index, change.value);
}
