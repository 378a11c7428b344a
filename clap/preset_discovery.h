// The preset-discovery factory: one provider, whose presets are the factory presets inside
// the plug-in (location kind "plugin", each preset's name its load key) and the user
// presets, files in the user folder.
#pragma once

#include "clap/interface/presets.h"

namespace nym_clap {

const clap::PresetDiscoveryFactory& preset_discovery_factory();

}  // namespace nym_clap
