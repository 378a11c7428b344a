// A CLAP module for the host's tests, whose every output is known in advance: a stereo
// gain that delays by rate / 4000 samples (11 at 44.1 kHz, 12 at 48 kHz, 24 at 96 kHz)
// and reports that delay. A second plug-in of the same file reports three samples more
// than it delays by and offers 32-bit audio only.
//
//   out[c][n] = polarity * 10^(gain / 20) * 10^(trim[c] / 20) * in[c][n - delay]
//
// It also checks the host's side of the interface as it goes (the order of calls, the
// threads the host says it is on, block sizes, buffer widths, the steady time) and says
// so on stderr, "test gain plug-in: host error: ...", so that a test which expects
// nothing on stderr fails when the host breaks a rule. A process call the host got wrong
// returns an error.
#include "clap/interface/abi.h"
#include "clap/interface/events.h"
#include "clap/interface/extensions.h"
#include "clap/interface/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace clap;

void host_error(const char* what) {
    std::fprintf(stderr, "test gain plug-in: host error: %s\n", what);
}

// Counts calls of entry_init not yet matched by entry_deinit. The factory functions read it to
// report a host that uses the module before initialising it.
int entry_inits = 0;
// Raised in factory_create and lowered in plugin_destroy, so that entry_deinit can tell when a
// plug-in was never destroyed.
int live_instances = 0;

// ---- parameters ---------------------------------------------------------------------

enum ParamIndex : uint32_t { OutputGain, Polarity, TrimLeft, TrimRight, ParamCount };

struct ParamSpec {
    Id id;
    const char* name;
    double min, max, def;
    bool choice;
};

// The rows follow the order of ParamIndex, because this table and Instance::values are indexed by
// the enum. Ids are not indices: index 3 is Trimming Right with id 21, while id 3 is Polarity, so
// a host that confuses the two reaches another parameter or none. Both trim names share their
// first eight characters, which the refusal tests use as an ambiguous short name.
constexpr ParamSpec kParams[ParamCount] = {
    {7, "Output Gain", -30.0, 12.0, 0.0, false},
    {3, "Polarity", 0.0, 1.0, 0.0, true},
    {20, "Trimming Left", -12.0, 12.0, 0.0, false},
    {21, "Trimming Right", -12.0, 12.0, 0.0, false},
};

int index_of(Id id) {
    for (uint32_t i = 0; i < ParamCount; ++i)
        if (kParams[i].id == id) return static_cast<int>(i);
    return -1;
}

// Setting bit 0x20 folds the case of ASCII letters. The loop ends at the shorter string, and the
// last comparison then holds only if both ended there, so "Norm" does not equal "Normal".
bool iequal(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == *b;
}

// ---- the two plug-ins -----------------------------------------------------------------

struct Variant {
    PluginDescriptor descriptor;
    // Added to the reported latency only. The ring keeps the true delay, so at 44.1 kHz the second
    // variant delays by 11 samples and reports 14.
    uint32_t extra_reported_latency;
    bool supports_64;
};

// The null pointer ends the list, as no length goes with it into the descriptor.
const char* const kFeatures[] = {feature::AudioEffect, feature::Utility, feature::Stereo, nullptr};

const Variant kVariants[] = {
    {{InterfaceVersion, "org.nym3bandeq.test.gain", "Test Gain", "Nym3BandEQ tests", "", "", "",
      "1.0.0", "a delayed stereo gain with known outputs", kFeatures},
     0,
     true},
    {{InterfaceVersion, "org.nym3bandeq.test.gain-misreported", "Test Gain, misreported latency",
      "Nym3BandEQ tests", "", "", "", "1.0.0", "reports three samples more latency than it has",
      kFeatures},
     3,
     false},
};

struct Instance {
    // The record the host holds. Its pluginData points back to this Instance, which is how self()
    // gets from the host's pointer to the state; the two share one allocation.
    Plugin plugin;
    const Host* host;
    const Variant* variant;
    const HostThreadCheck* threads = nullptr;
    bool initialised = false;
    bool active = false;
    bool being_activated = false;
    bool processing = false;
    double values[ParamCount];
    uint32_t min_frames = 0, max_frames = 0;
    uint32_t delay = 0;
    double* ring = nullptr;  // two channels of `delay` samples
    // Position within one channel's half of the ring. Both channels move in step, so one position
    // serves both.
    uint32_t ring_pos = 0;
    // Lowest steady time the next process call may carry, or -1 when there is nothing to compare
    // with: after activation, or after a block that gave no time.
    int64_t next_steady_time = -1;
};

Instance* self(const Plugin* plugin) { return static_cast<Instance*>(plugin->pluginData); }

void expect_main(const Instance* s, const char* call) {
    // The host's thread check is fetched in init. Until then, or if the host offers none, there is
    // nothing to ask and the call passes unremarked.
    if (s->threads == nullptr) return;
    if (!s->threads->isMainThread(s->host) || s->threads->isAudioThread(s->host)) {
        char what[128];
        std::snprintf(what, sizeof what, "%s called off the main thread", call);
        host_error(what);
    }
}

// Unlike expect_main this returns its verdict, so that plugin_process can refuse the block. The
// host must say yes to the audio thread and no to the main thread; claiming both counts as an
// error.
bool expect_audio(const Instance* s, const char* call) {
    if (s->threads == nullptr) return true;
    if (!s->threads->isAudioThread(s->host) || s->threads->isMainThread(s->host)) {
        char what[128];
        std::snprintf(what, sizeof what, "%s called off the audio thread", call);
        host_error(what);
        return false;
    }
    return true;
}

void apply_event(Instance* s, const EventHeader* event) {
    ParamValueEvent value{};
    if (!readCoreEvent(event, value)) return;
    const int i = index_of(value.paramId);
    if (i < 0) {
        host_error("a value for an unknown parameter id");
        return;
    }
    const ParamSpec& spec = kParams[i];
    // Written as a negated "inside the range" so that NaN, for which both comparisons are false,
    // is refused as well. A refused value leaves the earlier one in force: 13 dB for Output Gain
    // is reported and not stored.
    if (!(value.value >= spec.min && value.value <= spec.max)) {
        host_error("a parameter value outside its range");
        return;
    }
    s->values[i] = value.value;
}

double channel_gain(const Instance* s, int channel) {
    // The stored polarity is a plain number from 0 to 1 and counts as inverted from 0.5 up.
    // Inverted with the left trim at -12 dB gives about -0.251 on the left channel.
    const double polarity = s->values[Polarity] >= 0.5 ? -1.0 : 1.0;
    return polarity * std::pow(10.0, s->values[OutputGain] / 20.0) *
           std::pow(10.0, s->values[channel == 0 ? TrimLeft : TrimRight] / 20.0);
}

// ---- extensions ---------------------------------------------------------------------------

uint32_t ports_count(const Plugin* plugin, bool) {
    expect_main(self(plugin), "audio-ports count");
    return 1;
}

bool ports_get(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info) {
    const Instance* s = self(plugin);
    expect_main(s, "audio-ports get");
    if (s->active) host_error("audio ports asked for while active");
    if (index != 0 || info == nullptr) return false;
    *info = AudioPortInfo{};
    info->id = is_input ? 1 : 2;
    copyText(info->name, is_input ? "Input" : "Output");
    info->flags =
        audio_port_flag::IsMain | (s->variant->supports_64 ? audio_port_flag::Supports64Bits : 0u);
    info->channelCount = 2;
    info->portType = port_type::Stereo;
    info->inPlacePair = InvalidId;
    return true;
}

const PluginAudioPorts kPorts = {&ports_count, &ports_get};

uint32_t params_count(const Plugin* plugin) {
    expect_main(self(plugin), "params count");
    return ParamCount;
}

bool params_info(const Plugin* plugin, uint32_t index, ParamInfo* info) {
    expect_main(self(plugin), "params get_info");
    if (index >= ParamCount || info == nullptr) return false;
    const ParamSpec& spec = kParams[index];
    *info = ParamInfo{};
    info->id = spec.id;
    info->flags =
        param_flag::IsAutomatable | (spec.choice ? param_flag::IsStepped | param_flag::IsEnum : 0u);
    copyText(info->name, spec.name);
    copyText(info->module, "");
    info->minValue = spec.min;
    info->maxValue = spec.max;
    info->defaultValue = spec.def;
    return true;
}

bool params_value(const Plugin* plugin, Id id, double* value) {
    const Instance* s = self(plugin);
    expect_main(s, "params get_value");
    const int i = index_of(id);
    if (i < 0 || value == nullptr) return false;
    *value = s->values[i];
    return true;
}

bool params_to_text(const Plugin* plugin, Id id, double value, char* text, uint32_t capacity) {
    expect_main(self(plugin), "params value_to_text");
    const int i = index_of(id);
    // A capacity of at least two leaves room for one character and the terminator. Longer texts
    // are cut to fit by snprintf, which still terminates them.
    if (i < 0 || text == nullptr || capacity < 2) return false;
    if (kParams[i].choice)
        std::snprintf(text, capacity, "%s", value >= 0.5 ? "Inverted" : "Normal");
    else
        std::snprintf(text, capacity, "%+.2f dB", value);
    return true;
}

bool params_from_text(const Plugin* plugin, Id id, const char* text, double* value) {
    expect_main(self(plugin), "params text_to_value");
    const int i = index_of(id);
    if (i < 0 || text == nullptr || value == nullptr) return false;
    if (kParams[i].choice) {
        if (iequal(text, "Normal"))
            *value = 0.0;
        else if (iequal(text, "Inverted"))
            *value = 1.0;
        else
            return false;
        return true;
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // When strtod reads no number it leaves end at the start of the text, which tells "loud" from
    // a real zero. After the number only spaces and then "dB" in any case may follow, so "+3 dB"
    // gives 3 and "3 Hz" is refused. The range is not checked here; apply_event does that when the
    // value arrives as an event.
    if (end == text) return false;
    while (*end == ' ') ++end;
    if (*end != '\0' && !iequal(end, "dB")) return false;
    *value = number;
    return true;
}

void params_flush(const Plugin* plugin, const InputEvents* in, const OutputEvents* out) {
    Instance* s = self(plugin);
    if (s->processing) host_error("flush while processing");
    // The thread a flush belongs on depends on the state: the audio thread while active, the main
    // thread otherwise. Events take effect at once, in list order, as there is no block to place
    // them in.
    if (s->active)
        expect_audio(s, "flush while active");
    else
        expect_main(s, "flush while inactive");
    if (in == nullptr || out == nullptr) host_error("flush without event lists");
    const uint32_t count = inputEventCount(in);
    for (uint32_t i = 0; i < count; ++i) apply_event(s, inputEventAt(in, i));
}

const PluginParams kParamsTable = {&params_count,   &params_info,      &params_value,
                                   &params_to_text, &params_from_text, &params_flush};

uint32_t latency_get(const Plugin* plugin) {
    const Instance* s = self(plugin);
    expect_main(s, "latency get");
    if (!s->active && !s->being_activated) host_error("latency asked for before activation");
    return s->delay + s->variant->extra_reported_latency;
}

const PluginLatency kLatency = {&latency_get};

// ---- the instance ---------------------------------------------------------------------------

bool plugin_init(const Plugin* plugin) {
    Instance* s = self(plugin);
    if (s->initialised) host_error("init called twice");
    s->initialised = true;
    // Fetched before expect_main below, so that the thread of init itself is checked too.
    s->threads =
        static_cast<const HostThreadCheck*>(s->host->getExtension(s->host, extension::ThreadCheck));
    if (s->threads == nullptr) host_error("no thread check offered");
    expect_main(s, "init");
    return true;
}

void plugin_destroy(const Plugin* plugin) {
    Instance* s = self(plugin);
    expect_main(s, "destroy");
    if (s->active) host_error("destroy while active");
    // The ring goes first, since its pointer lives in the instance; deleting a null ring after
    // deactivation does nothing. The host's plugin pointer is dead once the instance is freed.
    delete[] s->ring;
    delete s;
    --live_instances;
}

bool plugin_activate(const Plugin* plugin, double rate, uint32_t min_frames, uint32_t max_frames) {
    Instance* s = self(plugin);
    expect_main(s, "activate");
    if (!s->initialised) host_error("activate before init");
    if (s->active) host_error("activate twice");
    // The negated comparison also turns away a NaN rate. The upper limit on the block size keeps
    // the sum of ring position and frame count in run() within 32 bits.
    if (!(rate > 0.0) || min_frames < 1 || max_frames < min_frames || max_frames > 0x7FFFFFFFu) {
        host_error("activate with a bad rate or block range");
        return false;
    }
    s->being_activated = true;
    // Whole-number division drops the remainder: 44100 / 4000 is 11 and 22050 / 4000 is 5. Rates
    // below 4000 would give 0, and run() needs a ring of at least one sample, hence the minimum of
    // 1.
    s->delay = static_cast<uint32_t>(rate) / 4000u;
    if (s->delay == 0) s->delay = 1;
    // The empty parentheses zero the ring, which makes the first `delay` output frames silence.
    s->ring = new double[2 * static_cast<size_t>(s->delay)]();
    s->ring_pos = 0;
    s->min_frames = min_frames;
    s->max_frames = max_frames;
    s->being_activated = false;
    s->active = true;
    s->next_steady_time = -1;
    return true;
}

void plugin_deactivate(const Plugin* plugin) {
    Instance* s = self(plugin);
    expect_main(s, "deactivate");
    if (!s->active) host_error("deactivate while inactive");
    if (s->processing) host_error("deactivate while processing");
    delete[] s->ring;
    s->ring = nullptr;
    s->active = false;
}

bool plugin_start(const Plugin* plugin) {
    Instance* s = self(plugin);
    expect_audio(s, "start_processing");
    if (!s->active) host_error("start_processing while inactive");
    if (s->processing) host_error("start_processing twice");
    s->processing = true;
    return true;
}

void plugin_stop(const Plugin* plugin) {
    Instance* s = self(plugin);
    expect_audio(s, "stop_processing");
    if (!s->processing) host_error("stop_processing while not processing");
    s->processing = false;
}

void plugin_reset(const Plugin* plugin) {
    Instance* s = self(plugin);
    // The position can stay where it is, because in a ring of zeros every start gives the same
    // silence. Without a ring the plug-in is inactive and has nothing to clear.
    if (s->ring != nullptr) std::memset(s->ring, 0, 2 * s->delay * sizeof(double));
}

// Renders frames [begin, end) with the parameter values of the moment. The gain is applied as
// samples leave the ring, so a change acts on the output from its frame on, including input that
// arrived before it.
template <typename Sample>
void run(Instance* s, Sample* const* in, Sample* const* out, uint32_t begin, uint32_t end) {
    for (int c = 0; c < 2; ++c) {
        const double gain = channel_gain(s, c);
        double* ring = s->ring + static_cast<size_t>(c) * s->delay;
        uint32_t pos = s->ring_pos;
        for (uint32_t n = begin; n < end; ++n) {
            // The old sample is read before the new one takes its slot, which makes the delay
            // exactly the ring's length. The input is also read before the output is written, so a
            // channel may be processed in its own buffer.
            const double delayed = ring[pos];
            ring[pos] = static_cast<double>(in[c][n]);
            out[c][n] = static_cast<Sample>(gain * delayed);
            pos = pos + 1 == s->delay ? 0 : pos + 1;
        }
    }
    // Moved once, after both channels have started from the same position. With a delay of 11,
    // position 8 and 5 frames the slots used are 8, 9, 10, 0, 1, and the next is (8 + 5) % 11 = 2.
    s->ring_pos = static_cast<uint32_t>((s->ring_pos + (end - begin)) % s->delay);
}

ProcessStatus plugin_process(const Plugin* plugin, const Process* process) {
    Instance* s = self(plugin);
    if (!expect_audio(s, "process")) return process_status::Error;
    // Holds the first broken rule found. A refused block returns before the steady time, the
    // parameters or the ring change.
    const char* wrong = nullptr;
    if (!s->active || !s->processing)
        wrong = "process before start_processing";
    else if (process->framesCount < s->min_frames || process->framesCount > s->max_frames)
        wrong = "a block size outside the activated range";
    else if (process->audioInputsCount != 1 || process->audioOutputsCount != 1)
        wrong = "a port count other than the plug-in's";
    else if (s->next_steady_time >= 0 && process->steadyTime < s->next_steady_time)
        wrong = "a steady time that did not grow by the frames processed";
    // The buffers are looked at only once the port counts are known to be one each, because
    // element 0 of both arrays is read here.
    if (wrong == nullptr) {
        const AudioBuffer& in = process->audioInputs[0];
        const AudioBuffer& out = process->audioOutputs[0];
        const bool wide = in.data64 != nullptr;
        if (in.channelCount != 2 || out.channelCount != 2)
            wrong = "a channel count other than the port's";
        else if ((in.data32 == nullptr) == (in.data64 == nullptr) ||
                 (out.data32 == nullptr) == (out.data64 == nullptr))
            wrong = "buffers with both or neither sample widths set";
        else if (wide != (out.data64 != nullptr))
            wrong = "inputs and outputs of different widths";
        else if (wide && !s->variant->supports_64)
            wrong = "64-bit buffers to a port without the 64-bit flag";
    }
    if (wrong != nullptr) {
        host_error(wrong);
        return process_status::Error;
    }
    // A block of 512 frames at time 0 asks for at least 512 next time. A negative time switches
    // the comparison off for the following block.
    s->next_steady_time = process->steadyTime < 0 ? -1 : process->steadyTime + process->framesCount;

    const AudioBuffer& in = process->audioInputs[0];
    AudioBuffer& out = process->audioOutputs[0];
    out.constantMask = 0;
    // Sample-accurate: each event takes effect at its frame.
    const uint32_t frames = process->framesCount;
    const uint32_t count = inputEventCount(process->inEvents);
    uint32_t done = 0;
    // One pass more than there are events: the last has no event and renders what remains of the
    // block. With 512 frames and one event at frame 100, the first pass renders 0 to 99 and
    // applies it, the second renders 100 to 511.
    for (uint32_t e = 0; e <= count; ++e) {
        uint32_t until = frames;
        EventHeader header{};
        const EventHeader* event = e < count ? inputEventAt(process->inEvents, e) : nullptr;
        if (event != nullptr && readEventHeader(event, header))
            until = header.time < frames ? header.time : frames;
        // Nothing is rendered for a second event on the same frame; it is only applied. An event
        // timed at or past the end is held to the block's length and so acts from the next block.
        if (until > done) {
            if (in.data64 != nullptr)
                run(s, in.data64, out.data64, done, until);
            else
                run(s, in.data32, out.data32, done, until);
            done = until;
        }
        if (event != nullptr) apply_event(s, event);
    }
    return process_status::Continue;
}

const void* plugin_extension(const Plugin*, const char* id) {
    if (std::strcmp(id, extension::AudioPorts) == 0) return &kPorts;
    if (std::strcmp(id, extension::Params) == 0) return &kParamsTable;
    if (std::strcmp(id, extension::Latency) == 0) return &kLatency;
    return nullptr;
}

void plugin_on_main_thread(const Plugin*) {}

// ---- factory and entry ------------------------------------------------------------------------

uint32_t factory_count(const PluginFactory*) { return 2; }

// The limit of 2 here and the count above must both match the entries of kVariants.
const PluginDescriptor* factory_descriptor(const PluginFactory*, uint32_t index) {
    return index < 2 ? &kVariants[index].descriptor : nullptr;
}

const Plugin* factory_create(const PluginFactory*, const Host* host, const char* id) {
    if (entry_inits == 0) host_error("create_plugin before the entry's init");
    if (host == nullptr || host->name == nullptr || host->version == nullptr ||
        !isCompatibleVersion(host->clapVersion) || host->getExtension == nullptr) {
        host_error("an incomplete host record");
        return nullptr;
    }
    // The instance keeps pointers to the variant and to the host record, not copies. The variants
    // are static; the host record has to outlive the plug-in. An unknown id falls through the loop
    // and gives null.
    for (const Variant& variant : kVariants) {
        if (std::strcmp(id, variant.descriptor.id) != 0) continue;
        auto* s = new Instance{};
        s->host = host;
        s->variant = &variant;
        for (uint32_t i = 0; i < ParamCount; ++i) s->values[i] = kParams[i].def;
        s->plugin = Plugin{&variant.descriptor, s,
                           &plugin_init,        &plugin_destroy,
                           &plugin_activate,    &plugin_deactivate,
                           &plugin_start,       &plugin_stop,
                           &plugin_reset,       &plugin_process,
                           &plugin_extension,   &plugin_on_main_thread};
        ++live_instances;
        return &s->plugin;
    }
    return nullptr;
}

const PluginFactory kFactory = {&factory_count, &factory_descriptor, &factory_create};

bool entry_init(const char* path) {
    if (path == nullptr || std::strstr(path, ".clap") == nullptr)
        host_error("init without the module's path");
    ++entry_inits;
    return true;
}

void entry_deinit() {
    if (entry_inits == 0) host_error("deinit without init");
    if (live_instances != 0) host_error("deinit with instances alive");
    --entry_inits;
}

const void* entry_factory(const char* id) {
    if (entry_inits == 0) host_error("get_factory before init");
    return std::strcmp(id, PluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

// Defined outside the unnamed namespace and with C linkage, so that the symbol has external
// linkage and the plain name clap_entry by which a host finds it.
extern "C" __attribute__((visibility("default"))) const clap::PluginEntry clap_entry = {
    clap::InterfaceVersion, &entry_init, &entry_deinit, &entry_factory};
