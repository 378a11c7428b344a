/*
 * Answers the host's identity, category, ability and tail requests and hands the remaining opcodes
 * to the base dispatcher. A request enters through the record's dispatcher entry, which calls the
 * virtual dispatcher here, and that calls a virtual getter which an effect can override. The
 * default getters write no text and, apart from the interface version, answer false or 0.
 */
#include "vst2/interface/audioeffectx.h"

AudioEffectX::AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams)
    : AudioEffect(host, numPrograms, numParams) {}

AudioEffectX::~AudioEffectX() = default;

bool AudioEffectX::getEffectName(char*) { return false; }
bool AudioEffectX::getVendorString(char*) { return false; }
bool AudioEffectX::getProductString(char*) { return false; }
int32_t AudioEffectX::getVendorVersion() { return 0; }

bool AudioEffectX::getParameterProperties(int32_t, void*) { return false; }
int32_t AudioEffectX::getPlugCategory() { return 0; }
int32_t AudioEffectX::canDo(char*) { return 0; }
int32_t AudioEffectX::getVstVersion() { return 2400; }
int32_t AudioEffectX::getTailSize() { return 0; }

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    // The null test runs first, so a getter called from here has a buffer; a missing buffer and a
    // false answer both reach the host as 0.
    case vst2::op::GetEffectName: return text != nullptr && getEffectName(text) ? 1 : 0;
    case vst2::op::GetVendorString: return text != nullptr && getVendorString(text) ? 1 : 0;
    case vst2::op::GetProductString: return text != nullptr && getProductString(text) ? 1 : 0;
    case vst2::op::GetVendorVersion: return getVendorVersion();
    case vst2::op::GetCategory: return getPlugCategory();
    case vst2::op::CanDo: return text != nullptr ? canDo(text) : 0;
    case vst2::op::GetTailSize: return getTailSize();
    case vst2::op::GetParameterProperties:
        return ptr != nullptr && getParameterProperties(index, ptr) ? 1 : 0;
    case vst2::op::GetVstVersion: return getVstVersion();
    // Close included: the base deletes the instance and this returns its answer untouched.
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// Sets or clears this one bit in the record's flags and leaves the others, such as CanReplacing,
// as they were.
void AudioEffectX::isSynth(bool state) { setFlag(vst2::flag::IsSynth, state); }
