// The module's factory: one audio-effect class, the equaliser.
#pragma once

#include "vst3/interface/factory.h"

#include <cstddef>
#include <cstdint>

namespace nym_vst3 {

// The factory, which lives as long as the module; its references never free it.
vst3::IPluginFactory* module_factory();

// The class's version text: "1.1.0" for 1100, from its thousands, hundreds and tens.
void version_text(int32_t vendor_version, char* text, size_t size);

}  // namespace nym_vst3
