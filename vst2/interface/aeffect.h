// The binary record through which a VST 2.x host and an effect module talk.
//
// Only the layout and the numbers matter to a host; every name here is ours. The
// layout is the 64-bit Linux one (LP64, natural alignment), guarded below, so that
// a change that shifts a field fails to compile instead of crashing a host.
#pragma once

#include <cstddef>
#include <cstdint>

struct AEffect;

// The host's callback, and the record's entries that a host calls.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

// Four characters packed as a big-endian integer, as identifiers are in this interface.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

namespace vst2 {

// Bits of AEffect::flags.
namespace flag {
constexpr int32_t HasEditor = 1 << 0;
constexpr int32_t CanReplacing = 1 << 4;
constexpr int32_t ProgramChunks = 1 << 5;
constexpr int32_t IsSynth = 1 << 8;
constexpr int32_t NoSoundInStop = 1 << 9;
constexpr int32_t CanDoubleReplacing = 1 << 12;
}  // namespace flag

// Requests a host sends through the dispatcher.
namespace op {
constexpr int32_t Open = 0;
constexpr int32_t Close = 1;
constexpr int32_t SetProgram = 2;
constexpr int32_t GetProgram = 3;
constexpr int32_t SetProgramName = 4;
constexpr int32_t GetProgramName = 5;
constexpr int32_t GetParameterLabel = 6;
constexpr int32_t GetParameterDisplay = 7;
constexpr int32_t GetParameterName = 8;
constexpr int32_t SetSampleRate = 10;
constexpr int32_t SetBlockSize = 11;
constexpr int32_t MainsChanged = 12;
constexpr int32_t EditorGetRect = 13;
constexpr int32_t EditorOpen = 14;
constexpr int32_t EditorClose = 15;
constexpr int32_t EditorIdle = 19;
constexpr int32_t GetChunk = 23;
constexpr int32_t SetChunk = 24;
constexpr int32_t ProcessEvents = 25;
constexpr int32_t CanBeAutomated = 26;
constexpr int32_t StringToParameter = 27;
constexpr int32_t GetProgramNameIndexed = 29;
constexpr int32_t GetInputProperties = 33;
constexpr int32_t GetOutputProperties = 34;
constexpr int32_t GetCategory = 35;
constexpr int32_t SetSpeakerArrangement = 42;
constexpr int32_t SetBypass = 44;
constexpr int32_t GetEffectName = 45;
constexpr int32_t GetVendorString = 47;
constexpr int32_t GetProductString = 48;
constexpr int32_t GetVendorVersion = 49;
constexpr int32_t VendorSpecific = 50;
constexpr int32_t CanDo = 51;
constexpr int32_t GetTailSize = 52;
constexpr int32_t GetParameterProperties = 56;
constexpr int32_t GetVstVersion = 58;
constexpr int32_t StartProcess = 71;
constexpr int32_t StopProcess = 72;
constexpr int32_t SetProcessPrecision = 77;
}  // namespace op

// Requests an effect may send to the host through its callback.
namespace host_op {
constexpr int32_t Automate = 0;
constexpr int32_t Version = 1;
constexpr int32_t CurrentId = 2;
constexpr int32_t Idle = 3;
constexpr int32_t GetSampleRate = 16;
constexpr int32_t GetBlockSize = 17;
constexpr int32_t BeginEdit = 43;
constexpr int32_t EndEdit = 44;
}  // namespace host_op

// Text sizes the host provides, not counting the terminating zero.
constexpr int ProgramNameLength = 24;
constexpr int ParameterTextLength = 8;
constexpr int EffectNameLength = 32;
constexpr int VendorStringLength = 64;
constexpr int ProductStringLength = 64;

constexpr int32_t EffectMagic = fourCharCode('V', 's', 't', 'P');

}  // namespace vst2

struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // the old accumulating entry
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;  // the module's own instance
    void* user;    // the host's; never touched by the module
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

static_assert(sizeof(void*) == 8, "this layout is the 64-bit one");
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, reserved2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);

// The module's entry, as a host looks it up with dlsym.
using PluginEntryProc = AEffect* (*)(HostCallback host);
