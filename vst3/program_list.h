// The factory presets as the root unit's program list, chosen through one program-change
// parameter (outside the description's rows, at the end of the parameter list): program k
// is factory preset k, its normalised value k / (count - 1).
#pragma once

#include "presets/factory_presets.h"
#include "vst3/interface/controller.h"

#include <cstdint>

namespace nym_vst3 {

// Clear of the description's ids, present and to come (they are counted from 0 and 1000).
inline constexpr vst3::ParamId kProgramParamId = 0x4E500000;
inline constexpr int32_t kProgramListId = 1;

int32_t program_count();
const nym_presets::FactoryPreset& program(int32_t k);

void describe_program_parameter(vst3::ParameterInfo& info);
// The nearest program to a normalised value (clamped; not-a-number reads as 0), and back.
int32_t program_from_normalised(double normalised);
double normalised_from_program(int32_t k);

}  // namespace nym_vst3
