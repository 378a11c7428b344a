#include "vst3/program_list.h"

#include "vst3/interface/text.h"

#include <cmath>

namespace nym_vst3 {

int32_t program_count() { return static_cast<int32_t>(nym_presets::factory_presets().size()); }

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
    return static_cast<int32_t>(std::lround(normalised * (program_count() - 1)));
}

double normalised_from_program(int32_t k) {
    return program_count() > 1 ? static_cast<double>(k) / (program_count() - 1) : 0.0;
}

}  // namespace nym_vst3
