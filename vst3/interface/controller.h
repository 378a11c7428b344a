// The edit controller's side: parameters, the host's component handler, and messages
// between a separate processor and controller.
#pragma once

#include "vst3/interface/base.h"
#include "vst3/interface/component.h"

namespace vst3 {

class IPlugView;

// Bits of ParameterInfo::flags. A host shows only parameters that can be automated or are
// read only; the bypass one becomes the host's own bypass switch.
namespace param_flag {
inline constexpr int32_t CanAutomate = 1 << 0;
inline constexpr int32_t IsReadOnly = 1 << 1;
inline constexpr int32_t IsWrapAround = 1 << 2;
inline constexpr int32_t IsList = 1 << 3;
inline constexpr int32_t IsHidden = 1 << 4;
inline constexpr int32_t IsProgramChange = 1 << 15;
inline constexpr int32_t IsBypass = 1 << 16;
}  // namespace param_flag

inline constexpr ParamId kNoParamId = 0xFFFFFFFF;
inline constexpr ParamId kMaxParamId = 0x7FFFFFFF;

inline constexpr int32_t kRootUnitId = 0;
inline constexpr int32_t kNoParentUnitId = -1;
inline constexpr int32_t kNoProgramListId = -1;

// Arguments of IComponentHandler::restartComponent.
namespace restart_flag {
inline constexpr int32_t ReloadComponent = 1 << 0;
inline constexpr int32_t IoChanged = 1 << 1;
inline constexpr int32_t ParamValuesChanged = 1 << 2;
inline constexpr int32_t LatencyChanged = 1 << 3;
inline constexpr int32_t ParamTitlesChanged = 1 << 4;
inline constexpr int32_t MidiCcAssignmentChanged = 1 << 5;
inline constexpr int32_t IoTitlesChanged = 1 << 7;
inline constexpr int32_t RoutingInfoChanged = 1 << 9;
inline constexpr int32_t ParamIdMappingChanged = 1 << 11;
}  // namespace restart_flag

// Arguments of IEditController2::setKnobMode.
namespace knob_mode {
inline constexpr int32_t Circular = 0;
inline constexpr int32_t RelativeCircular = 1;
inline constexpr int32_t Linear = 2;
}  // namespace knob_mode

struct ParameterInfo {
    ParamId id;  // stable across versions; index and identifier are different things
    String128 title;
    String128 shortTitle;
    String128 units;
    int32_t stepCount;  // 0 continuous, 1 on/off, N: N + 1 values
    ParamValue defaultNormalizedValue;
    int32_t unitId;
    int32_t flags;
};
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

// The records of the unit interface, whose methods this layer leaves out (see kUnitInfoIid).
struct UnitInfo {
    int32_t id;
    int32_t parentUnitId;
    String128 name;
    int32_t programListId;
};
static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4);
static_assert(offsetof(UnitInfo, id) == 0);
static_assert(offsetof(UnitInfo, parentUnitId) == 4);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

struct ProgramListInfo {
    int32_t id;
    String128 name;
    int32_t programCount;
};
static_assert(sizeof(ProgramListInfo) == 264 && alignof(ProgramListInfo) == 4);
static_assert(offsetof(ProgramListInfo, id) == 0);
static_assert(offsetof(ProgramListInfo, name) == 4);
static_assert(offsetof(ProgramListInfo, programCount) == 260);

// Implemented by the host: edits made in the plug-in's editor, and requests to re-read it.
// Called from the UI thread.
class IComponentHandler : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    virtual Result beginEdit(ParamId id) = 0;
    virtual Result performEdit(ParamId id, ParamValue normalized) = 0;
    virtual Result endEdit(ParamId id) = 0;
    virtual Result restartComponent(int32_t flags) = 0;
};

class IComponentHandler2 : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

    virtual Result setDirty(Bool8 state) = 0;
    virtual Result requestOpenEditor(const char* name) = 0;
    virtual Result startGroupEdit() = 0;
    virtual Result finishGroupEdit() = 0;
};

class IEditController : public IPluginBase {
public:
    using Base = IPluginBase;
    static constexpr Uid iid = uidFromWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

    // The processor's state, handed over by the host.
    virtual Result setComponentState(IBStream* stream) = 0;
    // The controller's own state; see IComponent::setState for the shared slots.
    virtual Result setState(IBStream* stream) = 0;
    virtual Result getState(IBStream* stream) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual Result getParameterInfo(int32_t index, ParameterInfo* info) = 0;
    // `text` is a String128 buffer; the text is for `normalized`, not the current value.
    virtual Result getParamStringByValue(ParamId id, ParamValue normalized, char16_t* text) = 0;
    virtual Result getParamValueByString(ParamId id, char16_t* text, ParamValue* normalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamId id, ParamValue normalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamId id, ParamValue plain) = 0;
    virtual ParamValue getParamNormalized(ParamId id) = 0;
    virtual Result setParamNormalized(ParamId id, ParamValue normalized) = 0;
    // `handler` may be null (at teardown).
    virtual Result setComponentHandler(IComponentHandler* handler) = 0;
    // Null when there is no view of that name (e.g. "editor").
    virtual IPlugView* createView(const char* name) = 0;
};

class IEditController2 : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

    virtual Result setKnobMode(int32_t mode) = 0;
    virtual Result openHelp(Bool8 onlyCheck) = 0;
    virtual Result openAboutBox(Bool8 onlyCheck) = 0;
};

// Implemented by the host: typed values under 8-bit keys, carried by an IMessage.
class IAttributeList : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

    virtual Result setInt(const char* key, int64_t value) = 0;
    virtual Result getInt(const char* key, int64_t* value) = 0;
    virtual Result setFloat(const char* key, double value) = 0;
    virtual Result getFloat(const char* key, double* value) = 0;
    virtual Result setString(const char* key, const char16_t* text) = 0;
    virtual Result getString(const char* key, char16_t* buffer, uint32_t bufferBytes) = 0;
    virtual Result setBinary(const char* key, const void* data, uint32_t byteCount) = 0;
    virtual Result getBinary(const char* key, const void** data, uint32_t* byteCount) = 0;
};

// Implemented by the host; allocated through IHostApplication::createInstance.
class IMessage : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

    virtual const char* getMessageID() = 0;
    virtual void setMessageID(const char* id) = 0;
    virtual IAttributeList* getAttributes() = 0;
};

// Between a separate processor and controller. The host may connect each side to a proxy
// of its own rather than to the other side.
class IConnectionPoint : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

    virtual Result connect(IConnectionPoint* other) = 0;
    virtual Result disconnect(IConnectionPoint* other) = 0;
    virtual Result notify(IMessage* message) = 0;
};

// The context a host passes to initialize and to IPluginFactory3::setHostContext.
class IHostApplication : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    // `name` is a String128 buffer.
    virtual Result getName(char16_t* name) = 0;
    // For a message, pass IMessage::iid as both identifiers.
    virtual Result createInstance(char* classId, char* interfaceId, void** object) = 0;
};

// Hosts ask for these; their methods are not part of this layer, so a plug-in answers
// result::NoInterface.
inline constexpr Uid kUnitInfoIid = uidFromWords(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kMidiMappingIid = uidFromWords(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

}  // namespace vst3
