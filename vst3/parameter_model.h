// The parameters as VST 3 hosts see them: the rows of dsp/description.h in its order, under
// their VST3 ids there, with normalised values on the straight line between each range's
// ends (the VST2 module's ranges and mapping, so automation lanes look the same in every
// format).
#pragma once

#include "dsp/description.h"
#include "vst3/interface/controller.h"

#include <cstdint>

namespace nym_vst3 {

constexpr int32_t kParameterCount = nym_params::kNumValues;

// The position in the parameter list of identifier `id`, or -1 for an identifier that is
// not ours.
constexpr int32_t index_of(vst3::ParamId id) {
    for (int32_t i = 0; i < kParameterCount; ++i) {
        if (nym_params::kParameters[i].vst3_id == id) return i;
    }
    return -1;
}

constexpr vst3::ParamId id_of(int32_t index) { return nym_params::kParameters[index].vst3_id; }

// The record hosts list; false for an index outside 0 .. kParameterCount - 1.
bool describe(int32_t index, vst3::ParameterInfo& info);

// A normalised host value (clamped into 0..1; not-a-number reads as 0) in the parameter's
// physical unit: Q, Hz or dB, and 0 or 1 for the bypass.
double plain_from_normalised(int32_t index, double normalised);
// The inverse, clamped into 0..1.
double normalised_from_plain(int32_t index, double plain);

// Text for a plain value, as a user reads it ("2.50 kHz", "+6.0 dB", "On").
void format_plain(int32_t index, double plain, char16_t* text128);
// A typed value ("2.5k", "+6", "-3 dB", "off") in plain units; false when it does not read.
bool parse_plain(int32_t index, const char16_t* text, double& plain);

}  // namespace nym_vst3
