/*
 * Converts between the host's normalised values, plain values and text, using the rows of
 * kParameters and keeping no state of its own. On the way to plain, a switch splits at 0.5, a
 * stepped parameter counts whole steps up from its minimum, and the rest go through
 * physical_from_unit. Only describe checks its index here, so callers of the other functions must
 * bring one that is in range.
 */
#include "vst3/parameter_model.h"

#include "dsp/parameter_text.h"
#include "dsp/parameters.h"
#include "vst3/interface/text.h"

#include <algorithm>
#include <cmath>

namespace nym_vst3 {

namespace {

double clamp_unit(double x) {
    if (!(x > 0.0)) return 0.0;  // also not-a-number
    return std::min(x, 1.0);
}

bool is_switch(int32_t index) { return nym_params::kParameters[index].kind == nym_params::Switch; }

// A stepped value other than the bypass: step k of n at normalised k / n, and each step
// owns an equal share of the normalised range.
int32_t steps_of(int32_t index) {
    // A result of 0 means no step mapping applies, which sends plain_from_normalised on to the
    // continuous one.
    const nym_params::Parameter& p = nym_params::kParameters[index];
    return (p.flags & nym_params::flag::Stepped) != 0 && p.kind != nym_params::Switch ? p.steps : 0;
}

}  // namespace

bool describe(int32_t index, vst3::ParameterInfo& info) {
    if (index < 0 || index >= kParameterCount) return false;
    const nym_params::Parameter& p = nym_params::kParameters[index];
    // Clearing first means that nothing the caller left in the struct survives in a field not set
    // below.
    info = {};
    info.id = p.vst3_id;
    info.unitId = vst3::kRootUnitId;
    vst3::copyToUtf16(info.title, p.name);
    vst3::copyToUtf16(info.shortTitle, p.short_name);
    vst3::copyToUtf16(info.units, nym_params::unit_label(p.unit));
    info.stepCount = p.steps;
    info.defaultNormalizedValue = normalised_from_plain(index, p.default_value);
    info.flags = 0;
    if ((p.flags & nym_params::flag::Automatable) != 0) info.flags |= vst3::param_flag::CanAutomate;
    if ((p.flags & nym_params::flag::Bypass) != 0) info.flags |= vst3::param_flag::IsBypass;
    if (p.text == nym_params::TextForm::Choice) info.flags |= vst3::param_flag::IsList;
    return true;
}

double plain_from_normalised(int32_t index, double normalised) {
    const double x = clamp_unit(normalised);
    if (is_switch(index)) return x >= 0.5 ? 1.0 : 0.0;
    if (const int32_t n = steps_of(index)) {
        // With n = 3, 0.5 gives floor(2.0), step 2, while 1.0 gives 4, which the min brings back
        // to 3. A step's own position k / n becomes k + k / n here, so it floors back to k.
        const double step = std::min(std::floor(x * (n + 1)), static_cast<double>(n));
        return nym_params::kParameters[index].minimum + step;
    }
    return nym_params::physical_from_unit(index, x);
}

double normalised_from_plain(int32_t index, double plain) {
    if (is_switch(index)) return plain >= 0.5 ? 1.0 : 0.0;
    return clamp_unit(nym_params::unit_from_physical(index, plain));
}

// The buffer must have room for kString128Units UTF-16 units.
void format_plain(int32_t index, double plain, char16_t* text128) {
    char text[vst3::kString128Units];
    nym_params::format_value(index, plain, true, text, sizeof text);
    vst3::utf8ToUtf16(text, text128, vst3::kString128Units);
}

bool parse_plain(int32_t index, const char16_t* text, double& plain) {
    char typed[vst3::kString128Units];
    vst3::utf16ToUtf8(text, vst3::kString128Units, typed, sizeof typed);
    return nym_params::parse_value(index, typed, plain);
}

}  // namespace nym_vst3
