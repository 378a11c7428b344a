// The plug-in's parameters as VST 3 hosts see them: identifiers, the records hosts list,
// normalised and plain values, and value texts. The fifteen band parameters keep the VST2
// module's ranges, defaults and straight-line mapping, so automation lanes look the same in
// every format.
//
// Parameter identifiers are stored in hosts' sessions and never change:
//   0 .. 14  the band parameters, in the table order of dsp/parameters.h (3 * band + kind)
//   1000     Bypass, the host's bypass switch
#pragma once

#include "dsp/parameters.h"
#include "vst3/interface/controller.h"

#include <cstdint>

namespace nym_vst3 {

constexpr vst3::ParamId kBypassId = 1000;
// Fifteen band parameters and the bypass.
constexpr int32_t kParameterCount = nym_params::kNumParams + 1;
// Where the bypass sits in arrays indexed like the parameter list.
constexpr int32_t kBypassIndex = nym_params::kNumParams;

// The position in the parameter list of identifier `id`, or -1 for an identifier that is
// not ours.
constexpr int32_t index_of(vst3::ParamId id) {
    if (id < static_cast<vst3::ParamId>(nym_params::kNumParams)) return static_cast<int32_t>(id);
    return id == kBypassId ? kBypassIndex : -1;
}

constexpr vst3::ParamId id_of(int32_t index) {
    return index == kBypassIndex ? kBypassId : static_cast<vst3::ParamId>(index);
}

// The record hosts list; false for an index outside 0 .. kParameterCount - 1.
bool describe(int32_t index, vst3::ParameterInfo& info);

// A normalised host value (clamped into 0..1; not-a-number reads as 0) in the parameter's
// physical unit: Q, Hz or dB, and 0 or 1 for the bypass.
double plain_from_normalised(int32_t index, double normalised);
// The inverse, clamped into 0..1.
double normalised_from_plain(int32_t index, double plain);
double default_plain(int32_t index);

// Text for a plain value, as a user reads it ("2.50 kHz", "+6.0 dB", "On").
void format_plain(int32_t index, double plain, char16_t* text128);
// A typed value ("2.5k", "+6", "-3 dB", "off") in plain units; false when it does not read.
bool parse_plain(int32_t index, const char16_t* text, double& plain);

}  // namespace nym_vst3
