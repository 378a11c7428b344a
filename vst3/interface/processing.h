// The audio thread's side: setup, the per-block record and the host's parameter queues.
#pragma once

#include "vst3/interface/base.h"

namespace vst3 {

namespace sample_size {
inline constexpr int32_t Float32 = 0;
inline constexpr int32_t Float64 = 1;
}  // namespace sample_size

namespace process_mode {
inline constexpr int32_t Realtime = 0;
inline constexpr int32_t Prefetch = 1;
inline constexpr int32_t Offline = 2;
}  // namespace process_mode

// Speaker bits, and the arrangements (sets of them) a bus can have. Mono is the centre
// speaker alone, not the left one.
namespace speaker {
inline constexpr SpeakerArrangement Left = 1 << 0;
inline constexpr SpeakerArrangement Right = 1 << 1;
inline constexpr SpeakerArrangement Centre = 1 << 19;
}  // namespace speaker
namespace arrangement {
inline constexpr SpeakerArrangement Empty = 0;
inline constexpr SpeakerArrangement Mono = speaker::Centre;
inline constexpr SpeakerArrangement Stereo = speaker::Left | speaker::Right;
}  // namespace arrangement
static_assert(arrangement::Mono == 0x80000 && arrangement::Stereo == 3);

// Values of IAudioProcessor::getTailSamples.
inline constexpr uint32_t kNoTail = 0;
inline constexpr uint32_t kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;  // upper bound of ProcessData::numSamples
    double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, processMode) == 0);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

// One bus's channels. Input and output channel pointers may be the same (in place).
struct AudioBusBuffers {
    int32_t numChannels;
    uint64_t silenceFlags;  // bit n: channel n is all zeros
    union {                 // selected by ProcessData::symbolicSampleSize
        float** channelBuffers32;
        double** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, numChannels) == 0);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

// Bits of ProcessContext::state: what the transport is doing and which fields are valid.
namespace context_state {
inline constexpr uint32_t Playing = 1 << 1;
inline constexpr uint32_t CycleActive = 1 << 2;
inline constexpr uint32_t Recording = 1 << 3;
inline constexpr uint32_t SystemTimeValid = 1 << 8;
inline constexpr uint32_t ProjectTimeMusicValid = 1 << 9;
inline constexpr uint32_t TempoValid = 1 << 10;
inline constexpr uint32_t BarPositionValid = 1 << 11;
inline constexpr uint32_t CycleValid = 1 << 12;
inline constexpr uint32_t TimeSigValid = 1 << 13;
inline constexpr uint32_t SmpteValid = 1 << 14;
inline constexpr uint32_t ClockValid = 1 << 15;
inline constexpr uint32_t ContinuousTimeValid = 1 << 17;
inline constexpr uint32_t ChordValid = 1 << 18;
}  // namespace context_state

struct Chord {
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(offsetof(Chord, keyNote) == 0);
static_assert(offsetof(Chord, rootNote) == 1);
static_assert(offsetof(Chord, chordMask) == 2);

struct FrameRate {
    uint32_t framesPerSecond;
    uint32_t flags;  // 1 pull-down, 2 drop frame
};
static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);
static_assert(offsetof(FrameRate, framesPerSecond) == 0);
static_assert(offsetof(FrameRate, flags) == 4);

// The transport, when the host gives it; the pointer in ProcessData may be null.
struct ProcessContext {
    uint32_t state;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;            // nanoseconds
    int64_t continousTimeSamples;  // (sic) the binary interface's spelling
    double projectTimeMusic;       // quarter notes
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;  // beats per minute
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, state) == 0);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// The points of one parameter within a block: offsets ascending inside the block, values
// normalised to 0..1. Implemented by the host.
class IParamValueQueue : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    virtual ParamId getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual Result getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) = 0;
    virtual Result addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) = 0;
};

// One queue per changed parameter. Implemented by the host.
class IParameterChanges : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    // The identifier is passed by pointer.
    virtual IParamValueQueue* addParameterData(const ParamId* id, int32_t* index) = 0;
};

// Note and other events. An effect without event buses never reads them, so the event
// record stays opaque.
struct Event;
class IEventList : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32_t getEventCount() = 0;
    virtual Result getEvent(int32_t index, Event* event) = 0;
    virtual Result addEvent(Event* event) = 0;
};

// One block. Any pointer may be null and numSamples may be 0 (a call that only delivers
// parameter changes).
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;   // entries of `inputs`, indexed like the audio input buses
    int32_t numOutputs;  // entries of `outputs`
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, processMode) == 0);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

class IAudioProcessor : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    virtual Result setBusArrangements(SpeakerArrangement* inputs, int32_t inputCount,
                                      SpeakerArrangement* outputs, int32_t outputCount) = 0;
    virtual Result getBusArrangement(int32_t direction, int32_t index,
                                     SpeakerArrangement* arrangement) = 0;
    virtual Result canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual Result setupProcessing(ProcessSetup* setup) = 0;
    virtual Result setProcessing(Bool8 state) = 0;
    virtual Result process(ProcessData* data) = 0;
    virtual uint32_t getTailSamples() = 0;
};

// Bits of IProcessContextRequirements::getProcessContextRequirements.
namespace context_need {
inline constexpr uint32_t SystemTime = 1 << 0;
inline constexpr uint32_t ContinuousTimeSamples = 1 << 1;
inline constexpr uint32_t ProjectTimeMusic = 1 << 2;
inline constexpr uint32_t BarPositionMusic = 1 << 3;
inline constexpr uint32_t CycleMusic = 1 << 4;
inline constexpr uint32_t SamplesToNextClock = 1 << 5;
inline constexpr uint32_t Tempo = 1 << 6;
inline constexpr uint32_t TimeSignature = 1 << 7;
inline constexpr uint32_t ChordInfo = 1 << 8;
inline constexpr uint32_t FrameRateInfo = 1 << 9;
inline constexpr uint32_t TransportState = 1 << 10;
}  // namespace context_need

// Which ProcessContext fields the processor wants filled.
class IProcessContextRequirements : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    virtual uint32_t getProcessContextRequirements() = 0;
};

// Hosts may ask for this one; its methods are not part of this layer, so a processor
// answers result::NoInterface.
inline constexpr Uid kAudioPresentationLatencyIid =
    uidFromWords(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);

}  // namespace vst3
