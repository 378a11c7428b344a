/*
 * Ties the factory presets to program indices, normalised parameter values and a small saved
 * state. The preset table is the one source of the count, so the step count, both conversions and
 * the decoder's range check follow its size. A saved state holds a position in that table, so
 * reordering the presets changes what an old state selects.
 */
#include "vst3/program_list.h"

#include "dsp/little_endian.h"
#include "vst3/interface/text.h"

#include <cmath>

namespace nym_vst3 {

int32_t program_count() { return static_cast<int32_t>(nym_presets::factory_presets().size()); }

// There is no range check: k must lie in 0 .. program_count() - 1.
const nym_presets::FactoryPreset& program(int32_t k) {
    return nym_presets::factory_presets()[static_cast<size_t>(k)];
}

void describe_program_parameter(vst3::ParameterInfo& info) {
    info = {};
    info.id = kProgramParamId;
    vst3::copyToUtf16(info.title, "Factory Preset");
    vst3::copyToUtf16(info.shortTitle, "Preset");
    info.stepCount = program_count() - 1;
    info.defaultNormalizedValue = 0.0;
    // On the root unit, which owns the list; shown by name, never automated.
    info.unitId = vst3::kRootUnitId;
    info.flags = vst3::param_flag::IsProgramChange | vst3::param_flag::IsList;
}

int32_t program_from_normalised(double normalised) {
    if (!(normalised > 0.0)) return 0;
    if (normalised >= 1.0) return program_count() - 1;
    // Rounds to the nearest program: with 5 programs, 0.3 gives 1.2 and so 1, and 0.4 gives 1.6
    // and so 2.
    return static_cast<int32_t>(std::lround(normalised * (program_count() - 1)));
}

double normalised_from_program(int32_t k) {
    // A list of one program would otherwise divide by zero.
    return program_count() > 1 ? static_cast<double>(k) / (program_count() - 1) : 0.0;
}

// Compares with no tolerance, so a value off by one rounding step matches nothing. If two presets
// hold equal values the lower index wins, and a count other than the preset's size gives -1.
int32_t program_with_values(const double* values, int32_t count) {
    for (int32_t k = 0; k < program_count(); ++k) {
        const nym_presets::Values preset = nym_presets::values_of(program(k));
        bool same = count == static_cast<int32_t>(preset.size());
        for (int32_t i = 0; same && i < count; ++i) same = values[i] == preset[static_cast<size_t>(i)];
        if (same) return k;
    }
    return -1;
}

namespace {
constexpr uint8_t kProgramMagic[4] = {'N', '3', 'P', 'G'};
constexpr uint32_t kProgramStateVersion = 1;

using nym_dsp::get_u32;
using nym_dsp::put_u32;
}  // namespace

std::array<uint8_t, kProgramStateBytes> encode_program_state(int32_t k) {
    std::array<uint8_t, kProgramStateBytes> bytes{};
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = kProgramMagic[i];
    put_u32(bytes.data() + 4, kProgramStateVersion);
    put_u32(bytes.data() + 8, static_cast<uint32_t>(k));
    return bytes;
}

bool decode_program_state(const uint8_t* bytes, size_t size, int32_t& k) {
    if (bytes == nullptr || size < kProgramStateBytes) return false;
    for (int i = 0; i < 4; ++i)
        if (bytes[i] != kProgramMagic[i]) return false;
    if (get_u32(bytes + 4) != kProgramStateVersion) return false;
    const uint32_t index = get_u32(bytes + 8);
    // The unsigned comparison also refuses a negative index: -1 would have been stored as
    // 0xFFFFFFFF.
    if (index >= static_cast<uint32_t>(program_count())) return false;
    k = static_cast<int32_t>(index);
    return true;
}

}  // namespace nym_vst3
