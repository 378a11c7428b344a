// The base extended with the requests of interface version 2.x: identity texts,
// category, abilities and tail.
#pragma once

#include "vst2/interface/audioeffect.h"

#include <cstdint>

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams);
    ~AudioEffectX() override;

    // Identity. Each returns true once it has written its text: effect name
    // vst2::EffectNameLength, vendor and product vst2::VendorStringLength /
    // vst2::ProductStringLength characters, plus a terminating zero.
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual int32_t getVendorVersion();

    // properties points at the host's parameter-properties record; the base fills none.
    virtual bool getParameterProperties(int32_t index, void* properties);
    virtual int32_t getPlugCategory();     // 0 unknown, 1 effect, 2 synth
    virtual int32_t canDo(char* feature);  // 1 yes, -1 no, 0 don't know
    virtual int32_t getVstVersion();
    virtual int32_t getTailSize();

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;

    void isSynth(bool state);
};
