// The module's factory: one audio-effect class, the equaliser.
#pragma once

#include "vst3/interface/factory.h"

namespace nym_vst3 {

// The factory, which lives as long as the module; its references never free it.
vst3::IPluginFactory* module_factory();

}  // namespace nym_vst3
