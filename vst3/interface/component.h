// The processor's side that every host touches first: initialisation, buses, activation and
// state. IBStream, the host's byte stream for state, lives here too.
#pragma once

#include "vst3/interface/base.h"

namespace vst3 {

namespace media_type {
inline constexpr int32_t Audio = 0;
inline constexpr int32_t Event = 1;
}  // namespace media_type

namespace bus_direction {
inline constexpr int32_t Input = 0;
inline constexpr int32_t Output = 1;
}  // namespace bus_direction

namespace bus_type {
inline constexpr int32_t Main = 0;
inline constexpr int32_t Aux = 1;
}  // namespace bus_type

// Bits of BusInfo::flags.
namespace bus_flag {
inline constexpr uint32_t DefaultActive = 1 << 0;
inline constexpr uint32_t ControlVoltage = 1 << 1;
}  // namespace bus_flag

// Arguments of IComponent::setIoMode.
namespace io_mode {
inline constexpr int32_t Simple = 0;
inline constexpr int32_t Advanced = 1;
inline constexpr int32_t OfflineProcessing = 2;
}  // namespace io_mode

// Modes of IBStream::seek.
namespace seek_mode {
inline constexpr int32_t FromStart = 0;
inline constexpr int32_t FromCurrent = 1;
inline constexpr int32_t FromEnd = 2;
}  // namespace seek_mode

struct BusInfo {
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, mediaType) == 0);
static_assert(offsetof(BusInfo, direction) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    int32_t mediaType;
    int32_t busIndex;
    int32_t channel;
};
static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4);
static_assert(offsetof(RoutingInfo, mediaType) == 0);
static_assert(offsetof(RoutingInfo, busIndex) == 4);
static_assert(offsetof(RoutingInfo, channel) == 8);

// The host's stream. A state chunk may sit in the middle of a larger stream, so a plug-in
// reads and writes forward only (see stream_io.h).
class IBStream : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    // The count pointers may be null.
    virtual Result read(void* buffer, int32_t byteCount, int32_t* bytesRead) = 0;
    virtual Result write(void* buffer, int32_t byteCount, int32_t* bytesWritten) = 0;
    virtual Result seek(int64_t position, int32_t mode, int64_t* newPosition) = 0;
    virtual Result tell(int64_t* position) = 0;
};

class IPluginBase : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    // `context` is the host's (an IHostApplication for a component or controller).
    virtual Result initialize(FUnknown* context) = 0;
    virtual Result terminate() = 0;
};

class IComponent : public IPluginBase {
public:
    using Base = IPluginBase;
    static constexpr Uid iid = uidFromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    // Fills 16 bytes.
    virtual Result getControllerClassId(char* classId) = 0;
    virtual Result setIoMode(int32_t mode) = 0;
    virtual int32_t getBusCount(int32_t mediaType, int32_t direction) = 0;
    virtual Result getBusInfo(int32_t mediaType, int32_t direction, int32_t index,
                              BusInfo* info) = 0;
    virtual Result getRoutingInfo(RoutingInfo* input, RoutingInfo* output) = 0;
    virtual Result activateBus(int32_t mediaType, int32_t direction, int32_t index,
                               Bool8 state) = 0;
    virtual Result setActive(Bool8 state) = 0;
    // Same signatures as IEditController::setState/getState: one object implementing both
    // fills both pairs of slots with one pair of overrides.
    virtual Result setState(IBStream* stream) = 0;
    virtual Result getState(IBStream* stream) = 0;
};

}  // namespace vst3
