// The factory presets: settings a user starts from, each a name, a line saying what it is
// for, and the values it sets. A preset lists only the values it changes; every other value
// of dsp/description.h, including any added later, keeps its default, so the presets stay
// valid as the table grows. Every format, the LV2 bundle, the .vstpreset files and the
// command-line host read them from here.
#pragma once

#include "dsp/description.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nym_presets {

// Reached only for a name the table does not have; not being constexpr, it stops the build.
int32_t no_parameter_of_that_name();

// The row of dsp/description.h a name stands for, at compile time: a preset naming a value
// the table does not have does not build.
consteval int32_t row(std::string_view name) {
    for (int32_t i = 0; i < nym_params::kNumValues; ++i)
        if (name == nym_params::kParameters[i].name) return i;
    return no_parameter_of_that_name();
}

struct Setting {
    int32_t row;
    double value;  // in the parameter's own unit
};

struct FactoryPreset {
    const char* name;
    const char* description;
    std::span<const Setting> settings;
};

std::span<const FactoryPreset> factory_presets();

// Every value of the table: the defaults with the preset's settings on top.
using Values = std::array<double, nym_params::kNumValues>;
Values default_values();
Values values_of(const FactoryPreset& preset);

// The factory preset of that name (case ignored), or nullptr.
const FactoryPreset* find_factory_preset(std::string_view name);

}  // namespace nym_presets
