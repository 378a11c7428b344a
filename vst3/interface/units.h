// Units and program lists: how a plug-in offers named programs (its factory presets) to
// hosts that show program lists, through a program-change parameter on the unit that owns
// the list. Slots after FUnknown's, in this order.
#pragma once

#include "vst3/interface/base.h"
#include "vst3/interface/controller.h"

namespace vst3 {

inline constexpr int32_t kAllProgramInvalid = -1;

class IUnitInfo : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = kUnitInfoIid;

    virtual int32_t getUnitCount() = 0;
    virtual Result getUnitInfo(int32_t unitIndex, UnitInfo* info) = 0;
    virtual int32_t getProgramListCount() = 0;
    // By the list's index; the three calls below take its id.
    virtual Result getProgramListInfo(int32_t listIndex, ProgramListInfo* info) = 0;
    virtual Result getProgramName(int32_t listId, int32_t programIndex, char16_t* name128) = 0;
    virtual Result getProgramInfo(int32_t listId, int32_t programIndex, const char* attributeId,
                                  char16_t* value128) = 0;
    virtual Result hasProgramPitchNames(int32_t listId, int32_t programIndex) = 0;
    virtual Result getProgramPitchName(int32_t listId, int32_t programIndex, int16_t midiPitch,
                                       char16_t* name128) = 0;
    virtual int32_t getSelectedUnit() = 0;
    virtual Result selectUnit(int32_t unitId) = 0;
    virtual Result getUnitByBus(int32_t mediaType, int32_t direction, int32_t busIndex,
                                int32_t channel, int32_t* unitId) = 0;
    virtual Result setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                      IBStream* data) = 0;
};

// Implemented by the host: a plug-in whose program list itself changed (names, count) says so.
class IUnitHandler : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);

    virtual Result notifyUnitSelection(int32_t unitId) = 0;
    virtual Result notifyProgramListChange(int32_t listId, int32_t programIndex) = 0;
};

}  // namespace vst3
