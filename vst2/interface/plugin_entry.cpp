// The module's only exported function. A host looks it up by name after dlopen or
// LoadLibrary.
#include "vst2/interface/aeffect.h"
#include "vst2/interface/audioeffect.h"

#if defined(_WIN32)
#define NYM_VST2_ENTRY extern "C" __declspec(dllexport)
#else
#define NYM_VST2_ENTRY extern "C" __attribute__((visibility("default")))
#endif

// Defined by the plug-in that this entry is linked into; null when no instance was made.
AudioEffect* createEffectInstance(HostCallback host);

NYM_VST2_ENTRY AEffect* VSTPluginMain(HostCallback host) {
    if (host == nullptr) return nullptr;
    if (host(nullptr, vst2::host_op::Version, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* effect = createEffectInstance(host);
    return effect != nullptr ? effect->getAeffect() : nullptr;
}
