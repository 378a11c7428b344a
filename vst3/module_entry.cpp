// The module's exported functions; the only names it exports.
#include "vst3/factory.h"
#include "vst3/interface/entry.h"

VST3_MODULE_ENTRY_POINTS(nym_vst3::module_factory)

// A call through a slot that is still pure (only possible while an object is being built
// or torn down) ends the process, as the runtime's own handler would. Defined here because
// the runtime's one brings its whole exception machinery into the module, with an
// emergency buffer that is never given back when the host unloads it; builds that keep
// the interfaces' abstract vtables (unoptimised, sanitised) would otherwise pull it in.
extern "C" void __cxa_pure_virtual() { __builtin_trap(); }
