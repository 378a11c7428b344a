// The preset-discovery factory: one provider, whose presets are the factory presets inside
// the plug-in (location kind "plugin", each preset's name its load key); a user preset file
// is described when a host asks for it by path.
#pragma once

#include "clap/interface/presets.h"

namespace nym_clap {

const clap::PresetDiscoveryFactory& preset_discovery_factory();

}  // namespace nym_clap
