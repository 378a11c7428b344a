// The binary records through which a CLAP host and a module talk: entry, factory,
// descriptor, instance, host, processing and events.
//
// Only the layout, the numbers and the identifier strings matter to the other side; every
// C++ name here is ours. The layout is the natural-alignment one shared by 64-bit Linux
// and 64-bit Windows, guarded below, so that a change that shifts a field fails to
// compile instead of crashing a host. The records are plain C structs: no constructors,
// no virtual functions, nothing a C compiler would lay out differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace clap {

// Identifiers of parameters, ports and timers; the value that means "none".
using Id = uint32_t;
inline constexpr Id InvalidId = 0xFFFFFFFFu;

// Fixed text fields, terminating zero included.
inline constexpr std::size_t NameSize = 256;
inline constexpr std::size_t PathSize = 1024;

// Beat and second positions in transport data are fixed point with 31 fraction bits.
inline constexpr int64_t BeatTimeFactor = int64_t{1} << 31;
inline constexpr int64_t SecondsTimeFactor = int64_t{1} << 31;

// ---------------------------------------------------------------------------------------------
// Version

struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The version whose layout this file reproduces; a module writes it into its entry
// record and into every descriptor.
inline constexpr Version InterfaceVersion = {1, 2, 10};

// Versions 0.x were pre-release and laid out differently; every 1.x and later keeps the
// records above. A lower minor only means fewer extensions, which the other side's
// get_extension simply does not offer, so it is no reason to refuse.
constexpr bool isCompatibleVersion(const Version& v) { return v.major >= 1; }

// ---------------------------------------------------------------------------------------------
// Entry and factory

// The one exported data symbol of a module is a `const PluginEntry` named this.
inline constexpr char EntrySymbolName[] = "clap_entry";

struct PluginEntry {
    Version clapVersion;
    bool (*init)(const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory)(const char* factoryId);
};

inline constexpr char PluginFactoryId[] = "clap.plugin-factory";

struct PluginDescriptor;
struct Plugin;
struct Host;

struct PluginFactory {
    uint32_t (*getPluginCount)(const PluginFactory* factory);
    const PluginDescriptor* (*getPluginDescriptor)(const PluginFactory* factory, uint32_t index);
    const Plugin* (*createPlugin)(const PluginFactory* factory, const Host* host,
                                  const char* pluginId);
};

// ---------------------------------------------------------------------------------------------
// Descriptor

struct PluginDescriptor {
    Version clapVersion;
    const char* id;    // non-empty, stable forever
    const char* name;  // non-empty
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features;  // ends with a null pointer
};

// Feature strings a descriptor lists.
namespace feature {
// main categories
inline constexpr char Instrument[] = "instrument";
inline constexpr char AudioEffect[] = "audio-effect";
inline constexpr char NoteEffect[] = "note-effect";
inline constexpr char NoteDetector[] = "note-detector";
inline constexpr char Analyzer[] = "analyzer";
// effect sub-categories
inline constexpr char Filter[] = "filter";
inline constexpr char Phaser[] = "phaser";
inline constexpr char Equalizer[] = "equalizer";
inline constexpr char DeEsser[] = "de-esser";
inline constexpr char PhaseVocoder[] = "phase-vocoder";
inline constexpr char Granular[] = "granular";
inline constexpr char FrequencyShifter[] = "frequency-shifter";
inline constexpr char PitchShifter[] = "pitch-shifter";
inline constexpr char Distortion[] = "distortion";
inline constexpr char TransientShaper[] = "transient-shaper";
inline constexpr char Compressor[] = "compressor";
inline constexpr char Expander[] = "expander";
inline constexpr char Gate[] = "gate";
inline constexpr char Limiter[] = "limiter";
inline constexpr char Flanger[] = "flanger";
inline constexpr char Chorus[] = "chorus";
inline constexpr char Delay[] = "delay";
inline constexpr char Reverb[] = "reverb";
inline constexpr char Tremolo[] = "tremolo";
inline constexpr char Glitch[] = "glitch";
inline constexpr char Utility[] = "utility";
inline constexpr char PitchCorrection[] = "pitch-correction";
inline constexpr char Restoration[] = "restoration";
inline constexpr char MultiEffects[] = "multi-effects";
inline constexpr char Mixing[] = "mixing";
inline constexpr char Mastering[] = "mastering";
// instrument sub-categories
inline constexpr char Synthesizer[] = "synthesizer";
inline constexpr char Sampler[] = "sampler";
inline constexpr char Drum[] = "drum";
inline constexpr char DrumMachine[] = "drum-machine";
// channel capability
inline constexpr char Mono[] = "mono";
inline constexpr char Stereo[] = "stereo";
inline constexpr char Surround[] = "surround";
inline constexpr char Ambisonic[] = "ambisonic";
}  // namespace feature

// ---------------------------------------------------------------------------------------------
// Events

struct EventHeader {
    uint32_t size;  // of the whole event, header included
    uint32_t time;  // frame offset inside the current block
    uint16_t spaceId;
    uint16_t type;  // meaningful only together with spaceId
    uint32_t flags;
};

inline constexpr uint16_t CoreEventSpaceId = 0;

// EventHeader::flags
namespace event_flag {
inline constexpr uint32_t IsLive = 1u << 0;      // a live user action
inline constexpr uint32_t DontRecord = 1u << 1;  // e.g. driven by a MIDI controller mapping
}  // namespace event_flag

// EventHeader::type in the core space.
namespace event_type {
inline constexpr uint16_t NoteOn = 0;
inline constexpr uint16_t NoteOff = 1;
inline constexpr uint16_t NoteChoke = 2;
inline constexpr uint16_t NoteEnd = 3;
inline constexpr uint16_t NoteExpression = 4;
inline constexpr uint16_t ParamValue = 5;
inline constexpr uint16_t ParamMod = 6;
inline constexpr uint16_t ParamGestureBegin = 7;
inline constexpr uint16_t ParamGestureEnd = 8;
inline constexpr uint16_t Transport = 9;
inline constexpr uint16_t Midi = 10;
inline constexpr uint16_t MidiSysex = 11;
inline constexpr uint16_t Midi2 = 12;
}  // namespace event_type

// NoteOn, NoteOff, NoteChoke, NoteEnd.
struct NoteEvent {
    EventHeader header;
    int32_t noteId;  // -1 = any
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double velocity;
};

// Both parameter events carry the plain value (in the parameter's own range, not
// normalised); -1 in an address field means "any", as a global effect reads them all.
struct ParamValueEvent {
    EventHeader header;
    Id paramId;
    void* cookie;  // what the module gave in its parameter info, or null
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double value;
};

struct ParamModEvent {
    EventHeader header;
    Id paramId;
    void* cookie;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double amount;  // added to the value
};

// ParamGestureBegin, ParamGestureEnd.
struct ParamGestureEvent {
    EventHeader header;
    Id paramId;
};

// TransportEvent::flags
namespace transport_flag {
inline constexpr uint32_t HasTempo = 1u << 0;
inline constexpr uint32_t HasBeatsTimeline = 1u << 1;
inline constexpr uint32_t HasSecondsTimeline = 1u << 2;
inline constexpr uint32_t HasTimeSignature = 1u << 3;
inline constexpr uint32_t IsPlaying = 1u << 4;
inline constexpr uint32_t IsRecording = 1u << 5;
inline constexpr uint32_t IsLoopActive = 1u << 6;
inline constexpr uint32_t IsWithinPreRoll = 1u << 7;
}  // namespace transport_flag

struct TransportEvent {
    EventHeader header;
    uint32_t flags;
    int64_t songPosBeats;    // BeatTimeFactor fixed point
    int64_t songPosSeconds;  // SecondsTimeFactor fixed point
    double tempo;            // beats per minute
    double tempoIncrement;   // per sample
    int64_t loopStartBeats;
    int64_t loopEndBeats;
    int64_t loopStartSeconds;
    int64_t loopEndSeconds;
    int64_t barStart;  // beats
    int32_t barNumber;
    uint16_t timeSignatureNumerator;
    uint16_t timeSignatureDenominator;
};

struct MidiEvent {
    EventHeader header;
    uint16_t portIndex;
    uint8_t data[3];
};

// The host's list of events for one block, sorted by time; entries are not to be freed.
struct InputEvents {
    void* ctx;
    uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

// The host's sink: tryPush copies the event and returns false when it could not take it.
// Events go in time order.
struct OutputEvents {
    void* ctx;
    bool (*tryPush)(const OutputEvents* list, const EventHeader* event);
};

// ---------------------------------------------------------------------------------------------
// Instance, host and processing

using ProcessStatus = int32_t;
namespace process_status {
inline constexpr ProcessStatus Error = 0;  // the host discards the output
inline constexpr ProcessStatus Continue = 1;
inline constexpr ProcessStatus ContinueIfNotQuiet = 2;
inline constexpr ProcessStatus Tail = 3;
inline constexpr ProcessStatus Sleep = 4;
}  // namespace process_status

struct AudioBuffer {
    float** data32;   // one pointer per channel, or null
    double** data64;  // one pointer per channel, or null; exactly one of the two is set
    uint32_t channelCount;
    uint32_t latency;       // to or from the audio interface; information only
    uint64_t constantMask;  // bit i: every sample of channel i equals its first (a hint)
};

struct Process {
    int64_t steadyTime;  // running frame counter, or -1
    uint32_t framesCount;
    const TransportEvent* transport;  // null when the host runs free
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    uint32_t audioInputsCount;
    uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

struct Plugin {
    const PluginDescriptor* desc;
    void* pluginData;  // the module's own; the host leaves it alone
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    bool (*activate)(const Plugin* plugin, double sampleRate, uint32_t minFramesCount,
                     uint32_t maxFramesCount);
    void (*deactivate)(const Plugin* plugin);
    bool (*startProcessing)(const Plugin* plugin);
    void (*stopProcessing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    ProcessStatus (*process)(const Plugin* plugin, const Process* process);
    const void* (*getExtension)(const Plugin* plugin, const char* id);
    void (*onMainThread)(const Plugin* plugin);
};

struct Host {
    Version clapVersion;
    void* hostData;  // the host's own; the module leaves it alone
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*getExtension)(const Host* host, const char* extensionId);
    void (*requestRestart)(const Host* host);
    void (*requestProcess)(const Host* host);
    void (*requestCallback)(const Host* host);
};

// ---------------------------------------------------------------------------------------------
// Layout guards

static_assert(sizeof(void*) == 8, "this layout is the 64-bit one");
static_assert(sizeof(bool) == 1);

template <class T>
inline constexpr bool isPlainRecord =
    std::is_standard_layout_v<T>&& std::is_trivially_copyable_v<T>&& std::is_trivial_v<T>;

static_assert(isPlainRecord<Version>);
static_assert(sizeof(Version) == 12 && alignof(Version) == 4);
static_assert(offsetof(Version, major) == 0);
static_assert(offsetof(Version, minor) == 4);
static_assert(offsetof(Version, revision) == 8);

static_assert(isPlainRecord<PluginEntry>);
static_assert(sizeof(PluginEntry) == 40 && alignof(PluginEntry) == 8);
static_assert(offsetof(PluginEntry, clapVersion) == 0);
static_assert(offsetof(PluginEntry, init) == 16);
static_assert(offsetof(PluginEntry, deinit) == 24);
static_assert(offsetof(PluginEntry, getFactory) == 32);

static_assert(isPlainRecord<PluginFactory>);
static_assert(sizeof(PluginFactory) == 24 && alignof(PluginFactory) == 8);
static_assert(offsetof(PluginFactory, getPluginCount) == 0);
static_assert(offsetof(PluginFactory, getPluginDescriptor) == 8);
static_assert(offsetof(PluginFactory, createPlugin) == 16);

static_assert(isPlainRecord<PluginDescriptor>);
static_assert(sizeof(PluginDescriptor) == 88 && alignof(PluginDescriptor) == 8);
static_assert(offsetof(PluginDescriptor, clapVersion) == 0);
static_assert(offsetof(PluginDescriptor, id) == 16);
static_assert(offsetof(PluginDescriptor, name) == 24);
static_assert(offsetof(PluginDescriptor, vendor) == 32);
static_assert(offsetof(PluginDescriptor, url) == 40);
static_assert(offsetof(PluginDescriptor, manualUrl) == 48);
static_assert(offsetof(PluginDescriptor, supportUrl) == 56);
static_assert(offsetof(PluginDescriptor, version) == 64);
static_assert(offsetof(PluginDescriptor, description) == 72);
static_assert(offsetof(PluginDescriptor, features) == 80);

static_assert(isPlainRecord<Plugin>);
static_assert(sizeof(Plugin) == 96 && alignof(Plugin) == 8);
static_assert(offsetof(Plugin, desc) == 0);
static_assert(offsetof(Plugin, pluginData) == 8);
static_assert(offsetof(Plugin, init) == 16);
static_assert(offsetof(Plugin, destroy) == 24);
static_assert(offsetof(Plugin, activate) == 32);
static_assert(offsetof(Plugin, deactivate) == 40);
static_assert(offsetof(Plugin, startProcessing) == 48);
static_assert(offsetof(Plugin, stopProcessing) == 56);
static_assert(offsetof(Plugin, reset) == 64);
static_assert(offsetof(Plugin, process) == 72);
static_assert(offsetof(Plugin, getExtension) == 80);
static_assert(offsetof(Plugin, onMainThread) == 88);

static_assert(isPlainRecord<Host>);
static_assert(sizeof(Host) == 88 && alignof(Host) == 8);
static_assert(offsetof(Host, clapVersion) == 0);
static_assert(offsetof(Host, hostData) == 16);
static_assert(offsetof(Host, name) == 24);
static_assert(offsetof(Host, vendor) == 32);
static_assert(offsetof(Host, url) == 40);
static_assert(offsetof(Host, version) == 48);
static_assert(offsetof(Host, getExtension) == 56);
static_assert(offsetof(Host, requestRestart) == 64);
static_assert(offsetof(Host, requestProcess) == 72);
static_assert(offsetof(Host, requestCallback) == 80);

static_assert(isPlainRecord<Process>);
static_assert(sizeof(Process) == 64 && alignof(Process) == 8);
static_assert(offsetof(Process, steadyTime) == 0);
static_assert(offsetof(Process, framesCount) == 8);
static_assert(offsetof(Process, transport) == 16);
static_assert(offsetof(Process, audioInputs) == 24);
static_assert(offsetof(Process, audioOutputs) == 32);
static_assert(offsetof(Process, audioInputsCount) == 40);
static_assert(offsetof(Process, audioOutputsCount) == 44);
static_assert(offsetof(Process, inEvents) == 48);
static_assert(offsetof(Process, outEvents) == 56);

static_assert(isPlainRecord<AudioBuffer>);
static_assert(sizeof(AudioBuffer) == 32 && alignof(AudioBuffer) == 8);
static_assert(offsetof(AudioBuffer, data32) == 0);
static_assert(offsetof(AudioBuffer, data64) == 8);
static_assert(offsetof(AudioBuffer, channelCount) == 16);
static_assert(offsetof(AudioBuffer, latency) == 20);
static_assert(offsetof(AudioBuffer, constantMask) == 24);

static_assert(isPlainRecord<EventHeader>);
static_assert(sizeof(EventHeader) == 16 && alignof(EventHeader) == 4);
static_assert(offsetof(EventHeader, size) == 0);
static_assert(offsetof(EventHeader, time) == 4);
static_assert(offsetof(EventHeader, spaceId) == 8);
static_assert(offsetof(EventHeader, type) == 10);
static_assert(offsetof(EventHeader, flags) == 12);

static_assert(isPlainRecord<NoteEvent>);
static_assert(sizeof(NoteEvent) == 40 && alignof(NoteEvent) == 8);
static_assert(offsetof(NoteEvent, header) == 0);
static_assert(offsetof(NoteEvent, noteId) == 16);
static_assert(offsetof(NoteEvent, portIndex) == 20);
static_assert(offsetof(NoteEvent, channel) == 22);
static_assert(offsetof(NoteEvent, key) == 24);
static_assert(offsetof(NoteEvent, velocity) == 32);

static_assert(isPlainRecord<ParamValueEvent>);
static_assert(sizeof(ParamValueEvent) == 56 && alignof(ParamValueEvent) == 8);
static_assert(offsetof(ParamValueEvent, header) == 0);
static_assert(offsetof(ParamValueEvent, paramId) == 16);
static_assert(offsetof(ParamValueEvent, cookie) == 24);
static_assert(offsetof(ParamValueEvent, noteId) == 32);
static_assert(offsetof(ParamValueEvent, portIndex) == 36);
static_assert(offsetof(ParamValueEvent, channel) == 38);
static_assert(offsetof(ParamValueEvent, key) == 40);
static_assert(offsetof(ParamValueEvent, value) == 48);

static_assert(isPlainRecord<ParamModEvent>);
static_assert(sizeof(ParamModEvent) == 56 && alignof(ParamModEvent) == 8);
static_assert(offsetof(ParamModEvent, header) == 0);
static_assert(offsetof(ParamModEvent, paramId) == 16);
static_assert(offsetof(ParamModEvent, cookie) == 24);
static_assert(offsetof(ParamModEvent, noteId) == 32);
static_assert(offsetof(ParamModEvent, portIndex) == 36);
static_assert(offsetof(ParamModEvent, channel) == 38);
static_assert(offsetof(ParamModEvent, key) == 40);
static_assert(offsetof(ParamModEvent, amount) == 48);

static_assert(isPlainRecord<ParamGestureEvent>);
static_assert(sizeof(ParamGestureEvent) == 20 && alignof(ParamGestureEvent) == 4);
static_assert(offsetof(ParamGestureEvent, header) == 0);
static_assert(offsetof(ParamGestureEvent, paramId) == 16);

static_assert(isPlainRecord<TransportEvent>);
static_assert(sizeof(TransportEvent) == 104 && alignof(TransportEvent) == 8);
static_assert(offsetof(TransportEvent, header) == 0);
static_assert(offsetof(TransportEvent, flags) == 16);
static_assert(offsetof(TransportEvent, songPosBeats) == 24);
static_assert(offsetof(TransportEvent, songPosSeconds) == 32);
static_assert(offsetof(TransportEvent, tempo) == 40);
static_assert(offsetof(TransportEvent, tempoIncrement) == 48);
static_assert(offsetof(TransportEvent, loopStartBeats) == 56);
static_assert(offsetof(TransportEvent, loopEndBeats) == 64);
static_assert(offsetof(TransportEvent, loopStartSeconds) == 72);
static_assert(offsetof(TransportEvent, loopEndSeconds) == 80);
static_assert(offsetof(TransportEvent, barStart) == 88);
static_assert(offsetof(TransportEvent, barNumber) == 96);
static_assert(offsetof(TransportEvent, timeSignatureNumerator) == 100);
static_assert(offsetof(TransportEvent, timeSignatureDenominator) == 102);

static_assert(isPlainRecord<MidiEvent>);
static_assert(sizeof(MidiEvent) == 24 && alignof(MidiEvent) == 4);
static_assert(offsetof(MidiEvent, header) == 0);
static_assert(offsetof(MidiEvent, portIndex) == 16);
static_assert(offsetof(MidiEvent, data) == 18);

// Events are flat blocks that travel by memcpy of header.size bytes, so each record must
// start with its header and need no more alignment than a pointer to be packed back to
// back in a host's queue.
template <class E>
inline constexpr bool isPackableEvent = offsetof(E, header) == 0 && sizeof(E) % alignof(E) == 0 &&
                                        alignof(E) <= alignof(void*) &&
                                        alignof(E) >= alignof(EventHeader);
static_assert(isPackableEvent<NoteEvent>);
static_assert(isPackableEvent<ParamValueEvent>);
static_assert(isPackableEvent<ParamModEvent>);
static_assert(isPackableEvent<ParamGestureEvent>);
static_assert(isPackableEvent<TransportEvent>);
static_assert(isPackableEvent<MidiEvent>);

static_assert(isPlainRecord<InputEvents>);
static_assert(sizeof(InputEvents) == 24 && alignof(InputEvents) == 8);
static_assert(offsetof(InputEvents, ctx) == 0);
static_assert(offsetof(InputEvents, size) == 8);
static_assert(offsetof(InputEvents, get) == 16);

static_assert(isPlainRecord<OutputEvents>);
static_assert(sizeof(OutputEvents) == 16 && alignof(OutputEvents) == 8);
static_assert(offsetof(OutputEvents, ctx) == 0);
static_assert(offsetof(OutputEvents, tryPush) == 8);

}  // namespace clap
