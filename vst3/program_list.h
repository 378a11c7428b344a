// The factory presets as the root unit's program list, chosen through one program-change
// parameter (outside the description's rows, at the end of the parameter list): program k
// is factory preset k, its normalised value k / (count - 1).
#pragma once

#include "presets/factory_presets.h"
#include "vst3/interface/controller.h"

#include <array>
#include <cstddef>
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

// The program whose values are exactly `values` (the description's rows), or -1. A state
// that a host loads names no program of its own; one that holds a factory preset's values
// shows that preset as the chosen program.
int32_t program_with_values(const double* values, int32_t count);

// The controller's own state: the program last chosen, which the component's record does
// not hold (it is the same record in every format). Layout, 12 bytes, little-endian:
//   0 "N3PG"   magic
//   4 uint32   version 1
//   8 uint32   program index
// Sessions saved before it have an empty controller state; they keep the program that the
// component's values give (program_with_values).
constexpr size_t kProgramStateBytes = 12;
std::array<uint8_t, kProgramStateBytes> encode_program_state(int32_t k);
// False, with `k` untouched, for anything else: another magic or version, or an index
// outside the list.
bool decode_program_state(const uint8_t* bytes, size_t size, int32_t& k);

}  // namespace nym_vst3
