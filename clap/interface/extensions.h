// The extension tables an effect module offers or asks for, by the id string both sides
// use with get_extension. A table handed out must have every function pointer set: a
// host ignores a table with a null member as only partly implemented.
#pragma once

#include "clap/interface/abi.h"

#include <cstddef>
#include <cstdint>

namespace clap {

// ---------------------------------------------------------------------------------------------
// Extension ids

namespace extension {
// Both sides match these ids by their characters, as strcmp does. The host's copy of a string
// lives in another binary, so comparing addresses would fail even for equal ids.
inline constexpr char AudioPorts[] = "clap.audio-ports";
inline constexpr char Params[] = "clap.params";
inline constexpr char State[] = "clap.state";
// The "/2" belongs to the id: a request for "clap.state-context" does not match this string, and a
// table with another layout would need another suffix.
inline constexpr char StateContext[] = "clap.state-context/2";
inline constexpr char Latency[] = "clap.latency";
inline constexpr char Tail[] = "clap.tail";
inline constexpr char Render[] = "clap.render";
inline constexpr char Gui[] = "clap.gui";
inline constexpr char PosixFdSupport[] = "clap.posix-fd-support";
inline constexpr char TimerSupport[] = "clap.timer-support";
inline constexpr char ThreadCheck[] = "clap.thread-check";
inline constexpr char Log[] = "clap.log";
// Asked for by hosts, not offered by a fixed stereo effect.
inline constexpr char AudioPortsConfig[] = "clap.audio-ports-config";
inline constexpr char NotePorts[] = "clap.note-ports";
// Optional niceties.
inline constexpr char ParamIndication[] = "clap.param-indication/4";
inline constexpr char RemoteControls[] = "clap.remote-controls/2";
inline constexpr char MiniCurveDisplay[] = "clap.mini-curve-display/3";  // draft: may change
}  // namespace extension

// ---------------------------------------------------------------------------------------------
// Audio ports

namespace port_type {
inline constexpr char Mono[] = "mono";
inline constexpr char Stereo[] = "stereo";
}  // namespace port_type

namespace audio_port_flag {
// These flags are single bits, so a port combines them with |: a main port that also takes doubles
// has 1 | 2 = 3.
inline constexpr uint32_t IsMain = 1u << 0;  // at most one per side, and at index 0
inline constexpr uint32_t Supports64Bits = 1u << 1;
inline constexpr uint32_t Prefers64Bits = 1u << 2;
// Ports carrying this flag have to run at one sample size together, all 32-bit or all 64-bit,
// never a mix.
inline constexpr uint32_t RequiresCommonSampleSize = 1u << 3;
}  // namespace audio_port_flag

// All but Names only while inactive.
namespace audio_ports_rescan {
// A mask needs the strictest state among its bits: Names | ChannelCount is 1 | 4 = 5, and bit 2
// makes the whole call one for the inactive state.
inline constexpr uint32_t Names = 1u << 0;
inline constexpr uint32_t Flags = 1u << 1;
inline constexpr uint32_t ChannelCount = 1u << 2;
inline constexpr uint32_t PortType = 1u << 3;
inline constexpr uint32_t InPlacePair = 1u << 4;
inline constexpr uint32_t List = 1u << 5;
}  // namespace audio_ports_rescan

// The plug-in fills this record in PluginAudioPorts::get, and the host reads it by offset, so the
// order and width of the fields are part of the binary interface.
struct AudioPortInfo {
    Id id;  // stable; input and output ids may overlap
    char name[NameSize];
    uint32_t flags;
    // Has to agree with portType: 1 for port_type::Mono, 2 for port_type::Stereo.
    uint32_t channelCount;
    const char* portType;  // must outlive the call, e.g. port_type::Stereo
    Id inPlacePair;        // the port on the other side that may share memory, or InvalidId
};

// The host asks for the count of one side, then calls get for the indices 0 to count - 1 of that
// same side. Inputs and outputs are numbered separately, so index 0 exists on both.
struct PluginAudioPorts {
    uint32_t (*count)(const Plugin* plugin, bool isInput);
    bool (*get)(const Plugin* plugin, uint32_t index, bool isInput, AudioPortInfo* info);
};

// isRescanFlagSupported is asked about a single flag, while rescan takes several joined with |.
// Ask about each bit before announcing the change.
struct HostAudioPorts {
    bool (*isRescanFlagSupported)(const Host* host, uint32_t flag);
    void (*rescan)(const Host* host, uint32_t flags);
};

// ---------------------------------------------------------------------------------------------
// Parameters

namespace param_flag {
// The value still travels as a double and is truncated to an integer, not rounded: 2.9 stands for
// step 2.
inline constexpr uint32_t IsStepped = 1u << 0;
// The range wraps, so both ends mean the same setting, as 0 and 360 do for a phase in degrees.
inline constexpr uint32_t IsPeriodic = 1u << 1;
inline constexpr uint32_t IsHidden = 1u << 2;
inline constexpr uint32_t IsReadonly = 1u << 3;
// Lets the host join its own bypass button to this parameter. It implies a stepped range in which
// 0 is processing and 1 is bypassed.
inline constexpr uint32_t IsBypass = 1u << 4;
inline constexpr uint32_t IsAutomatable = 1u << 5;
// The four finer flags say which address fields of an event the plug-in honours: note id, key,
// channel and port. An event with -1 in such a field addresses all of them, which is what
// paramValueEvent in events.h builds.
inline constexpr uint32_t IsAutomatablePerNoteId = 1u << 6;
inline constexpr uint32_t IsAutomatablePerKey = 1u << 7;
inline constexpr uint32_t IsAutomatablePerChannel = 1u << 8;
inline constexpr uint32_t IsAutomatablePerPort = 1u << 9;
// Modulation comes as an offset beside the value and leaves the stored value alone, so it has its
// own set of flags, apart from automation.
inline constexpr uint32_t IsModulatable = 1u << 10;
inline constexpr uint32_t IsModulatablePerNoteId = 1u << 11;
inline constexpr uint32_t IsModulatablePerKey = 1u << 12;
inline constexpr uint32_t IsModulatablePerChannel = 1u << 13;
inline constexpr uint32_t IsModulatablePerPort = 1u << 14;
// A change alters the output signal, so while the plug-in is active it has to arrive through
// process rather than through flush.
inline constexpr uint32_t RequiresProcess = 1u << 15;
inline constexpr uint32_t IsEnum = 1u << 16;  // needs IsStepped and a text for every value
}  // namespace param_flag

namespace params_rescan {
// Tells the host to read the values again through getValue.
inline constexpr uint32_t Values = 1u << 0;  // e.g. after loading state; not recorded
// The display text changed while the values stayed as they were, so the host has to call
// valueToText again for what it shows.
inline constexpr uint32_t Text = 1u << 1;
inline constexpr uint32_t Info = 1u << 2;  // name, module, periodic, hidden
// A bit of its own, not the union of the others: All is 8 and All & Values is 0. Code that tests
// single bits has to test this one too.
inline constexpr uint32_t All = 1u << 3;   // anything else; only while inactive
}  // namespace params_rescan

namespace params_clear {
// As in params_rescan, this is a separate bit and not a mask: All is 1, while Automations |
// Modulations is 6.
inline constexpr uint32_t All = 1u << 0;
inline constexpr uint32_t Automations = 1u << 1;
inline constexpr uint32_t Modulations = 1u << 2;
}  // namespace params_clear

// Filled by PluginParams::getInfo. The id names the parameter in every later call and event,
// whereas the index serves getInfo alone and may change when the list does.
struct ParamInfo {
    Id id;  // stable forever: projects and automation keep it
    uint32_t flags;
    // A shortcut for finding the parameter without a search by id. Events may carry null here, as
    // those from paramValueEvent do, so the lookup by id has to remain as the fallback. A rescan
    // with params_rescan::All ends the life of cookies handed out earlier.
    void* cookie;  // echoed in events; may be null
    char name[NameSize];
    char module[PathSize];  // '/'-separated group path, may be empty
    // The limits are plain values in the parameter's own unit, not scaled to 0..1, and
    // defaultValue has to lie between them. Events and getValue use the same scale.
    double minValue;
    double maxValue;
    double defaultValue;
};

// getInfo takes an index from 0 to count - 1; the three functions after it take the id found
// there. Both are plain integers, so the compiler does not notice when one is passed for the
// other.
struct PluginParams {
    uint32_t (*count)(const Plugin* plugin);
    bool (*getInfo)(const Plugin* plugin, uint32_t paramIndex, ParamInfo* info);
    bool (*getValue)(const Plugin* plugin, Id paramId, double* value);
    // capacity counts the terminating zero as well: 16 leaves room for 15 characters. The text has
    // to be cut to fit and still be terminated.
    bool (*valueToText)(const Plugin* plugin, Id paramId, double value, char* text,
                        uint32_t capacity);
    // The reverse of valueToText. It should accept the text that function produces, since a host
    // may offer that text for editing and hand it back.
    bool (*textToValue)(const Plugin* plugin, Id paramId, const char* text, double* value);
    // On the audio thread while active, on the main thread otherwise; never during process.
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

// rescan and clear belong to the main thread. requestFlush does not deliver anything itself: the
// host later calls flush or process, and that is where the plug-in pushes its waiting events.
struct HostParams {
    void (*rescan)(const Host* host, uint32_t flags);
    void (*clear)(const Host* host, Id paramId, uint32_t flags);
    void (*requestFlush)(const Host* host);  // any thread but the audio thread
};

// ---------------------------------------------------------------------------------------------
// State and its byte streams

// Returns the bytes written, possibly fewer than asked, or -1 on error.
struct OStream {
    // Belongs to whoever made the stream. The callback gets the stream pointer and finds its own
    // data here; the plug-in passes the pointer along unchanged.
    void* ctx;
    // A short write is not an error, so the caller loops: if 1000 bytes are asked and 400 are
    // returned, the next call passes buffer + 400 and size 600.
    int64_t (*write)(const OStream* stream, const void* buffer, uint64_t size);
};

// Returns the bytes read, possibly fewer than asked; 0 at the end of the data, -1 on error.
struct IStream {
    void* ctx;
    // Loop as for write, until the wanted bytes are there or the result is 0 or less. Keep the
    // result signed: turned into uint64_t, -1 becomes a huge count.
    int64_t (*read)(const IStream* stream, void* buffer, uint64_t size);
};

// The bytes are the plug-in's own format and the host stores them unread, so load has to cope with
// what earlier releases saved as well as with data that ends early.
struct PluginState {
    bool (*save)(const Plugin* plugin, const OStream* stream);
    bool (*load)(const Plugin* plugin, const IStream* stream);
};

// For changes to the state that no parameter shows; a changed parameter value already implies that
// the state is dirty.
struct HostState {
    void (*markDirty)(const Host* host);
};

namespace state_context {
// Counting starts at 1, so a zeroed context type matches none of the three.
inline constexpr uint32_t ForPreset = 1;
inline constexpr uint32_t ForDuplicate = 2;
inline constexpr uint32_t ForProject = 3;
}  // namespace state_context

// The same pair as PluginState with the purpose added, so that a preset can leave out what a
// project keeps. A plug-in offering this table offers PluginState too, for hosts that do not ask
// for this one.
struct PluginStateContext {
    bool (*save)(const Plugin* plugin, const OStream* stream, uint32_t contextType);
    bool (*load)(const Plugin* plugin, const IStream* stream, uint32_t contextType);
};

// ---------------------------------------------------------------------------------------------
// Latency, tail, render

struct PluginLatency {
    uint32_t (*get)(const Plugin* plugin);  // samples; fixed between activate and deactivate
};

// A new latency that comes up while active has to wait: ask the host for a restart, then report it
// from the activate that follows.
struct HostLatency {
    void (*changed)(const Host* host);  // only from inside activate
};

// A tail at or above this many samples is infinite.
inline constexpr uint32_t InfiniteTail = 0x7FFFFFFFu;

// Counted in samples, so it depends on the sample rate: 2 seconds at 48000 Hz are 96000. A long
// but finite tail has to be capped at InfiniteTail - 1, or it reads as endless.
struct PluginTail {
    uint32_t (*get)(const Plugin* plugin);
};

struct HostTail {
    void (*changed)(const Host* host);  // audio thread
};

namespace render_mode {
inline constexpr int32_t Realtime = 0;
inline constexpr int32_t Offline = 1;
}  // namespace render_mode

// A plug-in bound to hardware that runs in real time answers true to the first function, as it
// cannot render faster. set returns false when the mode could not be applied.
struct PluginRender {
    bool (*hasHardRealtimeRequirement)(const Plugin* plugin);
    bool (*set)(const Plugin* plugin, int32_t mode);
};

// ---------------------------------------------------------------------------------------------
// Editor

namespace window_api {
// The api strings are compared by content, like the extension ids.
inline constexpr char X11[] = "x11";
inline constexpr char Win32[] = "win32";
// Cocoa sizes are logical pixels and the system does the scaling, so setScale has no part here;
// X11 and Win32 sizes are physical pixels.
inline constexpr char Cocoa[] = "cocoa";
inline constexpr char UiKit[] = "uikit";
inline constexpr char Wayland[] = "wayland";
}  // namespace window_api

// api says which union member holds the handle, so compare it before reading one. The x11 member
// is an integer id and the others are pointers. Where long has 4 bytes, storing x11 sets just half
// of the 8-byte union, so ptr is no substitute for reading it.
struct Window {
    const char* api;
    union {
        unsigned long x11;  // the X window id
        void* win32;
        void* cocoa;
        void* uikit;
        void* ptr;
    };
};

// The two ratio numbers count when preserveAspectRatio is set and both directions can be resized.
// They are a proportion, not a size: 16 and 9 allow 1600 x 900.
struct GuiResizeHints {
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    uint32_t aspectRatioWidth;
    uint32_t aspectRatioHeight;
};

// Every function on the main thread; sizes in pixels.
struct PluginGui {
    // isFloating true means a window the plug-in makes itself, false one embedded in the host's.
    // The answer may differ between the two for the same api.
    bool (*isApiSupported)(const Plugin* plugin, const char* api, bool isFloating);
    // *api is to be pointed at one of the window_api constants, not copied into: the host passes
    // the address of a pointer, with no buffer behind it.
    bool (*getPreferredApi)(const Plugin* plugin, const char** api, bool* isFloating);
    // Comes before the calls that work on an editor, and destroy ends what it began. The editor is
    // not visible yet: scale, size and parent are settled first, then show is called.
    bool (*create)(const Plugin* plugin, const char* api, bool isFloating);
    void (*destroy)(const Plugin* plugin);
    bool (*setScale)(const Plugin* plugin, double scale);
    bool (*getSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*canResize)(const Plugin* plugin);
    bool (*getResizeHints)(const Plugin* plugin, GuiResizeHints* hints);
    // Proposes without applying: it rewrites width and height to the nearest size the editor can
    // take. With a fixed ratio of 16 to 9, 800 x 500 could become 800 x 450, which the host then
    // passes to setSize.
    bool (*adjustSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*setSize)(const Plugin* plugin, uint32_t width, uint32_t height);
    // For an embedded editor; a floating one gets setTransient instead, which keeps it above the
    // given window.
    bool (*setParent)(const Plugin* plugin, const Window* window);
    bool (*setTransient)(const Plugin* plugin, const Window* window);
    void (*suggestTitle)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};

// Called from the main thread only.
struct HostGui {
    void (*resizeHintsChanged)(const Host* host);
    // After true the host need not call setSize, so the editor has to adopt the new size itself.
    bool (*requestResize)(const Host* host, uint32_t width, uint32_t height);
    bool (*requestShow)(const Host* host);
    bool (*requestHide)(const Host* host);
    // With wasDestroyed true the window is already gone, and the host answers by calling destroy,
    // where the remaining resources are released.
    void (*closed)(const Host* host, bool wasDestroyed);
};

// ---------------------------------------------------------------------------------------------
// Main-loop services of the host: file descriptors and timers

namespace posix_fd_flag {
inline constexpr uint32_t Read = 1u << 0;
inline constexpr uint32_t Write = 1u << 1;  // level-triggered: drop it when done writing
inline constexpr uint32_t Error = 1u << 2;
}  // namespace posix_fd_flag

struct PluginPosixFdSupport {
    // flags tells which of the registered conditions hold now, and more than one bit may be set,
    // so test each bit rather than comparing the whole value.
    void (*onFd)(const Plugin* plugin, int fd, uint32_t flags);
};

// modifyFd replaces the whole set of flags. Unregister a descriptor before closing it: the system
// reuses the numbers, and the host would go on watching whatever gets that number next.
struct HostPosixFdSupport {
    bool (*registerFd)(const Host* host, int fd, uint32_t flags);
    bool (*modifyFd)(const Host* host, int fd, uint32_t flags);
    bool (*unregisterFd)(const Host* host, int fd);
};

struct PluginTimerSupport {
    void (*onTimer)(const Plugin* plugin, Id timerId);
};

struct HostTimerSupport {
    // The id written to timerId is the one onTimer receives, which tells several timers apart. The
    // host may lengthen a very short period, so measure elapsed time instead of counting calls.
    bool (*registerTimer)(const Host* host, uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer)(const Host* host, Id timerId);
};

// ---------------------------------------------------------------------------------------------
// Thread check and log

struct HostThreadCheck {
    // The audio thread is a role that may move between system threads from one call to the next,
    // so ask each time instead of remembering a thread id.
    bool (*isMainThread)(const Host* host);
    bool (*isAudioThread)(const Host* host);
};

namespace log_severity {
inline constexpr int32_t Debug = 0;
inline constexpr int32_t Info = 1;
inline constexpr int32_t Warning = 2;
inline constexpr int32_t Error = 3;
inline constexpr int32_t Fatal = 4;
// The numbers rise in gravity up to Fatal. The last two name the side that broke the interface's
// rules, so a filter such as severity >= Error lets them through as well.
inline constexpr int32_t HostMisbehaving = 5;
inline constexpr int32_t PluginMisbehaving = 6;
}  // namespace log_severity

// Any thread, but not real-time safe: never from process.
struct HostLog {
    void (*log)(const Host* host, int32_t severity, const char* message);
};

// ---------------------------------------------------------------------------------------------
// Layout guards

static_assert(isPlainRecord<AudioPortInfo>);
// The numbers assume 8-byte pointers, so a 32-bit build stops here instead of exchanging records
// of another shape.
static_assert(sizeof(AudioPortInfo) == 288 && alignof(AudioPortInfo) == 8);
static_assert(offsetof(AudioPortInfo, id) == 0);
static_assert(offsetof(AudioPortInfo, name) == 4);
// id takes 4 bytes and name 256, which puts flags at 260. A change of NameSize fails here.
static_assert(offsetof(AudioPortInfo, flags) == 260);
static_assert(offsetof(AudioPortInfo, channelCount) == 264);
// channelCount ends at 268, and 4 bytes of padding bring the pointer to a multiple of 8. The
// record ends at 284 and is padded to 288.
static_assert(offsetof(AudioPortInfo, portType) == 272);
static_assert(offsetof(AudioPortInfo, inPlacePair) == 280);

static_assert(isPlainRecord<PluginAudioPorts>);
static_assert(sizeof(PluginAudioPorts) == 16 && alignof(PluginAudioPorts) == 8);
static_assert(offsetof(PluginAudioPorts, count) == 0);
// A table's size stays the same when two members trade places, so the offsets are what catches a
// wrong order.
static_assert(offsetof(PluginAudioPorts, get) == 8);

static_assert(isPlainRecord<HostAudioPorts>);
static_assert(sizeof(HostAudioPorts) == 16 && alignof(HostAudioPorts) == 8);
static_assert(offsetof(HostAudioPorts, isRescanFlagSupported) == 0);
static_assert(offsetof(HostAudioPorts, rescan) == 8);

static_assert(isPlainRecord<ParamInfo>);
static_assert(sizeof(ParamInfo) == 1320 && alignof(ParamInfo) == 8);
static_assert(offsetof(ParamInfo, id) == 0);
static_assert(offsetof(ParamInfo, flags) == 4);
static_assert(offsetof(ParamInfo, cookie) == 8);
static_assert(offsetof(ParamInfo, name) == 16);
static_assert(offsetof(ParamInfo, module) == 272);
// The name ends at 16 + 256 = 272 and the module path at 272 + 1024 = 1296, already a multiple of
// 8; three doubles then end at 1320.
static_assert(offsetof(ParamInfo, minValue) == 1296);
static_assert(offsetof(ParamInfo, maxValue) == 1304);
static_assert(offsetof(ParamInfo, defaultValue) == 1312);

static_assert(isPlainRecord<PluginParams>);
static_assert(sizeof(PluginParams) == 48 && alignof(PluginParams) == 8);
static_assert(offsetof(PluginParams, count) == 0);
static_assert(offsetof(PluginParams, getInfo) == 8);
static_assert(offsetof(PluginParams, getValue) == 16);
static_assert(offsetof(PluginParams, valueToText) == 24);
static_assert(offsetof(PluginParams, textToValue) == 32);
static_assert(offsetof(PluginParams, flush) == 40);

static_assert(isPlainRecord<HostParams>);
static_assert(sizeof(HostParams) == 24 && alignof(HostParams) == 8);
static_assert(offsetof(HostParams, rescan) == 0);
static_assert(offsetof(HostParams, clear) == 8);
static_assert(offsetof(HostParams, requestFlush) == 16);

static_assert(isPlainRecord<OStream>);
static_assert(sizeof(OStream) == 16 && alignof(OStream) == 8);
static_assert(offsetof(OStream, ctx) == 0);
static_assert(offsetof(OStream, write) == 8);

static_assert(isPlainRecord<IStream>);
static_assert(sizeof(IStream) == 16 && alignof(IStream) == 8);
static_assert(offsetof(IStream, ctx) == 0);
static_assert(offsetof(IStream, read) == 8);

static_assert(isPlainRecord<PluginState>);
static_assert(sizeof(PluginState) == 16 && alignof(PluginState) == 8);
static_assert(offsetof(PluginState, save) == 0);
static_assert(offsetof(PluginState, load) == 8);

static_assert(isPlainRecord<HostState>);
static_assert(sizeof(HostState) == 8 && alignof(HostState) == 8);
static_assert(offsetof(HostState, markDirty) == 0);

static_assert(isPlainRecord<PluginStateContext>);
static_assert(sizeof(PluginStateContext) == 16 && alignof(PluginStateContext) == 8);
static_assert(offsetof(PluginStateContext, save) == 0);
static_assert(offsetof(PluginStateContext, load) == 8);

static_assert(isPlainRecord<PluginLatency>);
static_assert(sizeof(PluginLatency) == 8 && alignof(PluginLatency) == 8);
static_assert(offsetof(PluginLatency, get) == 0);

static_assert(isPlainRecord<HostLatency>);
static_assert(sizeof(HostLatency) == 8 && alignof(HostLatency) == 8);
static_assert(offsetof(HostLatency, changed) == 0);

static_assert(isPlainRecord<PluginTail>);
static_assert(sizeof(PluginTail) == 8 && alignof(PluginTail) == 8);
static_assert(offsetof(PluginTail, get) == 0);

static_assert(isPlainRecord<HostTail>);
static_assert(sizeof(HostTail) == 8 && alignof(HostTail) == 8);
static_assert(offsetof(HostTail, changed) == 0);

static_assert(isPlainRecord<PluginRender>);
static_assert(sizeof(PluginRender) == 16 && alignof(PluginRender) == 8);
static_assert(offsetof(PluginRender, hasHardRealtimeRequirement) == 0);
static_assert(offsetof(PluginRender, set) == 8);

static_assert(isPlainRecord<Window>);
static_assert(sizeof(Window) == 16 && alignof(Window) == 8);
static_assert(offsetof(Window, api) == 0);
// All handles start at the same byte, right behind the api pointer.
static_assert(offsetof(Window, x11) == 8);
static_assert(offsetof(Window, win32) == 8);
static_assert(offsetof(Window, ptr) == 8);
// Only the Linux X window id depends on the width of long; the union keeps its size anyway.
static_assert(sizeof(unsigned long) <= sizeof(void*));

static_assert(isPlainRecord<GuiResizeHints>);
// Three one-byte bools and one byte of padding come before the two 4-byte numbers: 3 + 1 + 8 = 12.
static_assert(sizeof(GuiResizeHints) == 12 && alignof(GuiResizeHints) == 4);
static_assert(offsetof(GuiResizeHints, canResizeHorizontally) == 0);
static_assert(offsetof(GuiResizeHints, canResizeVertically) == 1);
static_assert(offsetof(GuiResizeHints, preserveAspectRatio) == 2);
static_assert(offsetof(GuiResizeHints, aspectRatioWidth) == 4);
static_assert(offsetof(GuiResizeHints, aspectRatioHeight) == 8);

static_assert(isPlainRecord<PluginGui>);
// Fifteen function pointers of 8 bytes each.
static_assert(sizeof(PluginGui) == 120 && alignof(PluginGui) == 8);
static_assert(offsetof(PluginGui, isApiSupported) == 0);
static_assert(offsetof(PluginGui, getPreferredApi) == 8);
static_assert(offsetof(PluginGui, create) == 16);
static_assert(offsetof(PluginGui, destroy) == 24);
static_assert(offsetof(PluginGui, setScale) == 32);
static_assert(offsetof(PluginGui, getSize) == 40);
static_assert(offsetof(PluginGui, canResize) == 48);
static_assert(offsetof(PluginGui, getResizeHints) == 56);
static_assert(offsetof(PluginGui, adjustSize) == 64);
static_assert(offsetof(PluginGui, setSize) == 72);
static_assert(offsetof(PluginGui, setParent) == 80);
static_assert(offsetof(PluginGui, setTransient) == 88);
static_assert(offsetof(PluginGui, suggestTitle) == 96);
// show and hide have the same type, so swapping them would compile and still call the wrong one;
// these two offsets prevent that.
static_assert(offsetof(PluginGui, show) == 104);
static_assert(offsetof(PluginGui, hide) == 112);

static_assert(isPlainRecord<HostGui>);
static_assert(sizeof(HostGui) == 40 && alignof(HostGui) == 8);
static_assert(offsetof(HostGui, resizeHintsChanged) == 0);
static_assert(offsetof(HostGui, requestResize) == 8);
static_assert(offsetof(HostGui, requestShow) == 16);
static_assert(offsetof(HostGui, requestHide) == 24);
static_assert(offsetof(HostGui, closed) == 32);

static_assert(isPlainRecord<PluginPosixFdSupport>);
static_assert(sizeof(PluginPosixFdSupport) == 8 && alignof(PluginPosixFdSupport) == 8);
static_assert(offsetof(PluginPosixFdSupport, onFd) == 0);

static_assert(isPlainRecord<HostPosixFdSupport>);
static_assert(sizeof(HostPosixFdSupport) == 24 && alignof(HostPosixFdSupport) == 8);
static_assert(offsetof(HostPosixFdSupport, registerFd) == 0);
// registerFd and modifyFd also share one signature, so their order is guarded by offset alone.
static_assert(offsetof(HostPosixFdSupport, modifyFd) == 8);
static_assert(offsetof(HostPosixFdSupport, unregisterFd) == 16);

static_assert(isPlainRecord<PluginTimerSupport>);
static_assert(sizeof(PluginTimerSupport) == 8 && alignof(PluginTimerSupport) == 8);
static_assert(offsetof(PluginTimerSupport, onTimer) == 0);

static_assert(isPlainRecord<HostTimerSupport>);
static_assert(sizeof(HostTimerSupport) == 16 && alignof(HostTimerSupport) == 8);
static_assert(offsetof(HostTimerSupport, registerTimer) == 0);
static_assert(offsetof(HostTimerSupport, unregisterTimer) == 8);

static_assert(isPlainRecord<HostThreadCheck>);
static_assert(sizeof(HostThreadCheck) == 16 && alignof(HostThreadCheck) == 8);
static_assert(offsetof(HostThreadCheck, isMainThread) == 0);
static_assert(offsetof(HostThreadCheck, isAudioThread) == 8);

static_assert(isPlainRecord<HostLog>);
static_assert(sizeof(HostLog) == 8 && alignof(HostLog) == 8);
static_assert(offsetof(HostLog, log) == 0);

}  // namespace clap
