// The module's exported functions; the only names it exports.
#include "vst3/factory.h"
#include "vst3/interface/entry.h"

VST3_MODULE_ENTRY_POINTS(nym_vst3::module_factory)
