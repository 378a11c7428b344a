/*
 * Loads a CLAP module, picks one plug-in of its factory and runs instances of it on a single
 * thread. The module resolves and initialises the entry, then hands its factory and chosen
 * descriptor to each instance, which builds the host record the plug-in calls back through, reads
 * ports and parameters once, and keeps them as its own tables. Between start and stop, parameter
 * settings wait in a list that the next block delivers as events; outside that span they are
 * flushed at once. A flag raised around the processing calls decides how the thread check answers.
 */
#include "clap_host.h"

#include "clap/interface/events.h"
#include "hosts/host_error.h"
#include "hosts/text_util.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

using namespace clap;

std::string text_of(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

// The host's event list for one call: the events are ours, the list is what the plug-in
// reads them through.
struct EventList {
    // The plug-in gets only the address of this member; its ctx leads back to the enclosing
    // object. A copy would still point at the original, so build the list in place and keep it,
    // and the vector behind it, alive for the whole call.
    InputEvents list;
    const std::vector<ParamValueEvent>* events;

    explicit EventList(const std::vector<ParamValueEvent>& all)
        : list{this, &EventList::size, &EventList::get},
          events(&all) {}

    static uint32_t size(const InputEvents* l) {
        return static_cast<uint32_t>(static_cast<const EventList*>(l->ctx)->events->size());
    }
    // The pointer goes straight into the vector, so the vector must not change while the plug-in
    // reads. An index at or past the end yields null.
    static const EventHeader* get(const InputEvents* l, uint32_t index) {
        const auto* self = static_cast<const EventList*>(l->ctx);
        return index < self->events->size() ? &(*self->events)[index].header : nullptr;
    }
};

// The plug-in's own events (its editor's changes) have nowhere to go in a batch host.
bool discard_event(const OutputEvents*, const EventHeader*) { return true; }
const OutputEvents kEventSink{nullptr, &discard_event};

// Marks the calls that are on the audio thread, for the thread check.
class AudioCall {
public:
    explicit AudioCall(bool& flag) : flag_(flag) { flag_ = true; }
    // Clears the flag rather than restoring its former value, so these guards must not be nested.
    // Being a destructor, it also runs when the scope is left by an exception.
    ~AudioCall() { flag_ = false; }
    AudioCall(const AudioCall&) = delete;
    AudioCall& operator=(const AudioCall&) = delete;

private:
    bool& flag_;
};

}  // namespace

// ---- the module ------------------------------------------------------------------------

ClapModule::ClapModule(const std::string& path, const std::string& plugin_id)
    : PluginModule(path),
      library_(path) {
    require_loaded(library_);
    // A throwing constructor never reaches the destructor, so an entry that has been initialised
    // must be closed here. The flag says whether init has already succeeded; deinit must not be
    // called without it.
    auto fail = [&](const std::string& why, bool initialised) {
        if (initialised) entry_->deinit();
        throw HostError("cannot load plug-in " + path + ": " + why);
    };
    entry_ = static_cast<const PluginEntry*>(library_.symbol(EntrySymbolName));
    if (entry_ == nullptr) fail("it exports no clap_entry", false);
    // The version is checked before any function of the record is used, since the layout of the
    // rest depends on it.
    if (!isCompatibleVersion(entry_->clapVersion))
        fail(text::format("its CLAP version %u.%u.%u is a pre-release one",
                          entry_->clapVersion.major, entry_->clapVersion.minor,
                          entry_->clapVersion.revision),
             false);
    if (entry_->init == nullptr || entry_->deinit == nullptr || entry_->getFactory == nullptr)
        fail("its clap_entry lacks a function", false);
    // The plug-in is told where it lives by the full path, as a scanning host would.
    std::error_code error;
    const std::filesystem::path full = std::filesystem::canonical(path, error);
    // If the path cannot be resolved, the plug-in is given the path as the caller wrote it.
    const std::string where = error ? path : full.string();
    if (!entry_->init(where.c_str()))
        throw HostError("cannot load plug-in " + path + ": its entry refused to initialise");
    factory_ = static_cast<const PluginFactory*>(entry_->getFactory(PluginFactoryId));
    if (factory_ == nullptr || factory_->getPluginCount == nullptr ||
        factory_->getPluginDescriptor == nullptr || factory_->createPlugin == nullptr)
        fail("it offers no plug-in factory", true);
    std::vector<std::string> ids;
    // Records without an id or a name are passed over, so the chosen descriptor has both. An empty
    // plugin_id takes the first usable record, and if two share an id the earlier one wins. The
    // ids gathered here also serve the error message below.
    for (const PluginDescriptor* d : descriptors()) {
        if (d->id == nullptr || d->name == nullptr) continue;
        ids.push_back(d->id);
        if (descriptor_ == nullptr && (plugin_id.empty() || plugin_id == d->id)) descriptor_ = d;
    }
    if (ids.empty()) fail("its factory has no plug-ins", true);
    if (descriptor_ == nullptr)
        fail("it has no plug-in \"" + plugin_id + "\"; it has " + text::quoted_list(ids), true);
}

// The destructor body runs before library_ is destroyed, so deinit is called while the module's
// code is still loaded. Instances must be gone by then, because they call into that code and do
// not keep the module alive themselves.
ClapModule::~ClapModule() { entry_->deinit(); }

// Null answers are dropped, so a position in the result can differ from the factory's index.
// Records lacking an id or a name stay in; the constructor filters those itself.
std::vector<const PluginDescriptor*> ClapModule::descriptors() const {
    std::vector<const PluginDescriptor*> out;
    const uint32_t count = factory_->getPluginCount(factory_);
    for (uint32_t i = 0; i < count; ++i)
        if (const PluginDescriptor* d = factory_->getPluginDescriptor(factory_, i))
            out.push_back(d);
    return out;
}

std::unique_ptr<PluginInstance> ClapModule::instantiate(double sample_rate,
                                                        int32_t max_block) const {
    return std::make_unique<ClapInstance>(*this, sample_rate, max_block);
}

// ---- the host record -------------------------------------------------------------------

ClapInstance* ClapInstance::self(const Host* host) {
    return host != nullptr ? static_cast<ClapInstance*>(host->hostData) : nullptr;
}

// Both thread checks compare against the thread that built the instance and differ only in the
// flag. A call from another thread, or with a null host, gets false from both.
bool ClapInstance::is_main_thread(const Host* host) {
    const ClapInstance* s = self(host);
    return s != nullptr && std::this_thread::get_id() == s->main_thread_ && !s->in_audio_call_;
}

bool ClapInstance::is_audio_thread(const Host* host) {
    const ClapInstance* s = self(host);
    return s != nullptr && std::this_thread::get_id() == s->main_thread_ && s->in_audio_call_;
}

// The request callbacks only count. Nothing is called back into the plug-in from here, so a
// request made in the middle of a plug-in call cannot re-enter it.
void ClapInstance::request_restart(const Host* host) {
    if (ClapInstance* s = self(host)) ++s->requests_.restart;
}
void ClapInstance::request_process(const Host* host) {
    if (ClapInstance* s = self(host)) ++s->requests_.process;
}
void ClapInstance::request_callback(const Host* host) {
    if (ClapInstance* s = self(host)) ++s->requests_.callback;
}
void ClapInstance::latency_changed(const Host* host) {
    if (ClapInstance* s = self(host)) ++s->requests_.latency_changed;
}

// The tables are static because the plug-in may hold the pointers after this call returns. All
// instances share them; each callback finds its own instance through hostData. An unknown id gets
// null, the CLAP way of saying the extension is not offered.
const void* ClapInstance::host_extension(const Host*, const char* id) {
    static const HostThreadCheck thread_check{&ClapInstance::is_main_thread,
                                              &ClapInstance::is_audio_thread};
    static const HostLatency latency{&ClapInstance::latency_changed};
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, extension::ThreadCheck) == 0) return &thread_check;
    if (std::strcmp(id, extension::Latency) == 0) return &latency;
    static const HostParams params{&ClapInstance::host_rescan, &ClapInstance::host_clear,
                                   &ClapInstance::host_request_flush};
    static const HostState state{&ClapInstance::state_mark_dirty};
    static const HostPresetLoad preset_load{&ClapInstance::preset_error, &ClapInstance::preset_loaded};
    if (std::strcmp(id, extension::Params) == 0) return &params;
    if (std::strcmp(id, extension::State) == 0) return &state;
    if (std::strcmp(id, extension::PresetLoad) == 0 || std::strcmp(id, extension::PresetLoadCompat) == 0)
        return &preset_load;
    return nullptr;
}

// ---- the instance ----------------------------------------------------------------------

ClapInstance::ClapInstance(const ClapModule& module, double sample_rate, int32_t max_block)
    : PluginInstance(sample_rate, max_block),
      main_thread_(std::this_thread::get_id()) {
    // The record must be complete before createPlugin, which receives its address. It is a member
    // so that the address stays valid until the destructor has destroyed the plug-in.
    host_.clapVersion = InterfaceVersion;
    host_.hostData = this;
    host_.name = "nym3bandeq";
    host_.vendor = "KX";
    host_.url = "";
    host_.version = NYM_VERSION;
    host_.getExtension = &ClapInstance::host_extension;
    host_.requestRestart = &ClapInstance::request_restart;
    host_.requestProcess = &ClapInstance::request_process;
    host_.requestCallback = &ClapInstance::request_callback;

    const PluginFactory& factory = module.factory();
    const std::string id = module.descriptor().id;
    plugin_ = factory.createPlugin(&factory, &host_, id.c_str());
    if (plugin_ == nullptr)
        throw HostError("plug-in " + module.path() + " made no instance of " + id);
    // Without a descriptor of its own, the instance borrows the module's, one more reason why the
    // module must outlive it.
    descriptor_ = plugin_->desc != nullptr ? plugin_->desc : &module.descriptor();
    if (!plugin_->init(plugin_)) {
        // The destructor does not run when the constructor throws, so the plug-in that failed init
        // is destroyed here.
        plugin_->destroy(plugin_);
        throw HostError("plug-in \"" + id + "\" of " + module.path() + " failed to initialise");
    }
    // Extensions are asked for only after init has succeeded, as CLAP requires.
    ports_table_ =
        static_cast<const PluginAudioPorts*>(plugin_->getExtension(plugin_, extension::AudioPorts));
    params_table_ =
        static_cast<const PluginParams*>(plugin_->getExtension(plugin_, extension::Params));
    latency_table_ =
        static_cast<const PluginLatency*>(plugin_->getExtension(plugin_, extension::Latency));
    // A table with a missing function is not to be used at all.
    if (ports_table_ != nullptr && (ports_table_->count == nullptr || ports_table_->get == nullptr))
        ports_table_ = nullptr;
    if (params_table_ != nullptr &&
        (params_table_->count == nullptr || params_table_->getInfo == nullptr ||
         params_table_->getValue == nullptr || params_table_->valueToText == nullptr ||
         params_table_->textToValue == nullptr || params_table_->flush == nullptr))
        params_table_ = nullptr;
    if (latency_table_ != nullptr && latency_table_->get == nullptr) latency_table_ = nullptr;

    if (ports_table_ != nullptr) {
        for (bool is_input : {true, false}) {
            auto& ports = is_input ? inputs_ : outputs_;
            const uint32_t count = ports_table_->count(plugin_, is_input);
            for (uint32_t i = 0; i < count; ++i) {
                AudioPortInfo info{};
                if (ports_table_->get(plugin_, i, is_input, &info)) ports.push_back(info);
            }
        }
    }
    if (params_table_ != nullptr) {
        const uint32_t count = params_table_->count(plugin_);
        for (uint32_t i = 0; i < count; ++i) {
            ParamInfo info{};
            // A parameter whose info is refused is left out, so indices here may differ from the
            // plug-in's: if the second of three is refused, index 1 here is its index 2. Later
            // calls therefore pass the parameter's id, never the index.
            if (!params_table_->getInfo(plugin_, i, &info)) continue;
            // The texts are fixed-size arrays filled by the plug-in; ending them here keeps later
            // reads inside the array even if it filled them to the last byte.
            info.name[NameSize - 1] = '\0';
            info.module[PathSize - 1] = '\0';
            params_.push_back(info);
        }
    }
    // One buffer record per port, sized once, so that run can fill them by port index without
    // resizing.
    in_buffers_.resize(inputs_.size());
    out_buffers_.resize(outputs_.size());
}

ClapInstance::~ClapInstance() {
    // A plug-in must be stopped and deactivated before it is destroyed.
    if (active_) stop();
    plugin_->destroy(plugin_);
}

int32_t ClapInstance::channels(const std::vector<AudioPortInfo>& ports) {
    int32_t total = 0;
    for (const AudioPortInfo& port : ports) total += static_cast<int32_t>(port.channelCount);
    return total;
}

std::string ClapInstance::name() const { return text_of(descriptor_->name); }
std::string ClapInstance::vendor() const { return text_of(descriptor_->vendor); }

bool ClapInstance::can_double() const {
    // Without this line an instance with no ports would pass the loop below and claim double
    // precision. Otherwise a single port lacking the flag, input or output, is enough to refuse
    // it.
    if (inputs_.empty() && outputs_.empty()) return false;
    for (const auto* ports : {&inputs_, &outputs_})
        for (const AudioPortInfo& port : *ports)
            if ((port.flags & audio_port_flag::Supports64Bits) == 0) return false;
    return true;
}

std::string ClapInstance::parameter_name(int32_t index) const {
    return text::trim(param_info(index).name);
}

double ClapInstance::parameter_value(int32_t index) const {
    double value = param_info(index).defaultValue;
    // The default also stands in when the plug-in declines to give a value.
    if (!params_table_->getValue(plugin_, param_info(index).id, &value))
        return param_info(index).defaultValue;
    return value;
}

std::optional<std::string> ClapInstance::value_text(int32_t index, double value) const {
    std::array<char, NameSize> buffer{};
    if (!params_table_->valueToText(plugin_, param_info(index).id, value, buffer.data(),
                                    static_cast<uint32_t>(buffer.size())))
        return std::nullopt;
    buffer.back() = '\0';
    return text::trim(buffer.data());
}

std::optional<double> ClapInstance::text_value(int32_t index, const std::string& text) const {
    double value = 0.0;
    // A text read as infinity or not a number counts as unreadable, so callers receive only finite
    // values.
    if (!params_table_->textToValue(plugin_, param_info(index).id, text.c_str(), &value) ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string ClapInstance::shown_value(int32_t index) const {
    const double value = parameter_value(index);
    // When the plug-in has no text for the value, the plain number is shown.
    return value_text(index, value).value_or(text::format("%g", value));
}

void ClapInstance::set_parameter(int32_t index, double value) {
    ParamValueEvent event = paramValueEvent(0, param_info(index).id, value);
    // The cookie is the plug-in's own handle from the parameter's info, returned unchanged so that
    // it can find the parameter without a search.
    event.cookie = param_info(index).cookie;
    if (active_) {
        // The next block takes it at its first frame; an event for the same parameter
        // already waiting is replaced, as the later setting wins.
        const auto same =
            std::find_if(pending_.begin(), pending_.end(),
                         [&](const ParamValueEvent& e) { return e.paramId == event.paramId; });
        // Erasing and appending keeps one event per parameter, in order of the latest setting:
        // A=1, B=2, then A=3 leaves B=2, A=3. All are stamped time 0, so the list stays sorted by
        // time as CLAP demands.
        if (same != pending_.end()) pending_.erase(same);
        pending_.push_back(event);
        return;
    }
    // Inactive: a flush on the main thread hands it over, times meaning nothing.
    const std::vector<ParamValueEvent> events = {event};
    const EventList list(events);
    params_table_->flush(plugin_, &list.list, &kEventSink);
}

void ClapInstance::set_normalised_parameter(int32_t index, double normalised) {
    const ParamInfo& info = param_info(index);
    const double span = normalised * (info.maxValue - info.minValue);
    const bool stepped = (info.flags & param_flag::IsStepped) != 0;
    // Adding a half before floor rounds to the nearest step, halves upwards: with a range of 1 to
    // 4 and 0.5 given, the span is 1.5, the step 2 and the value 3. A continuous range of -12 to
    // 12 at 0.75 gives 6. The input is not clamped, so it should lie within 0..1.
    set_parameter(index, info.minValue + (stepped ? std::floor(span + 0.5) : span));
}

int32_t ClapInstance::bypass_parameter() const {
    for (int32_t i = 0; i < num_params(); ++i)
        if ((param_info(i).flags & param_flag::IsBypass) != 0) return i;
    // -1 means that no parameter carries the bypass flag; check for it before using the result as
    // an index.
    return -1;
}

void ClapInstance::start(Precision precision) {
    // A second start is ignored along with its precision; changing precision takes a stop first.
    if (active_) return;
    if (!plugin_->activate(plugin_, sample_rate(), 1, static_cast<uint32_t>(max_block())))
        throw HostError(text::format("plug-in \"%s\" refused to activate at %g Hz with blocks of "
                                     "up to %d frames",
                                     name().c_str(), sample_rate(), max_block()));
    // The latency is fixed from activation on, and asking for it earlier is an error.
    latency_ = 0;
    if (latency_table_ != nullptr)
        latency_ =
            static_cast<int32_t>(std::min<uint32_t>(latency_table_->get(plugin_), INT32_MAX));
    bool started = false;
    {
        const AudioCall audio(in_audio_call_);
        started = plugin_->startProcessing(plugin_);
    }
    if (!started) {
        // Activation is undone by hand, since active_ is still false and neither stop nor the
        // destructor would do it.
        plugin_->deactivate(plugin_);
        throw HostError("plug-in \"" + name() + "\" refused to start processing");
    }
    active_ = true;
    precision_ = precision;
    steady_time_ = 0;
}

void ClapInstance::stop() {
    if (!active_) return;
    {
        // The guard covers stopProcessing alone; deactivate belongs to the main thread and must
        // come after the flag is cleared.
        const AudioCall audio(in_audio_call_);
        plugin_->stopProcessing(plugin_);
    }
    plugin_->deactivate(plugin_);
    active_ = false;
    // Values still waiting go in by flush, so that the instance keeps every setting.
    if (!pending_.empty()) {
        const EventList list(pending_);
        // The table cannot be null here: a waiting value comes from an entry of params_, which is
        // filled only when the table exists. The plug-in is already inactive, so this flush counts
        // as a main-thread call.
        params_table_->flush(plugin_, &list.list, &kEventSink);
        pending_.clear();
    }
}

template <typename Sample>
void ClapInstance::run(Sample** inputs, Sample** outputs, int32_t frames) {
    if (!active_)
        throw HostError("plug-in \"" + name() + "\" was asked to process before it started");
    // Cuts the caller's flat array of channel pointers into ports, in order, without copying
    // samples. With ports of 2 and 1 channels, the first starts at pointer 0 and the second at
    // pointer 2, so the array needs as many pointers as the ports have channels in total.
    auto fill = [](std::vector<AudioBuffer>& buffers, const std::vector<AudioPortInfo>& ports,
                   Sample** channels) {
        size_t next = 0;
        for (size_t p = 0; p < ports.size(); ++p) {
            AudioBuffer& buffer = buffers[p];
            // Resets the record first, so the pointer of the other precision is null and nothing
            // from the previous block remains.
            buffer = AudioBuffer{};
            if constexpr (std::is_same_v<Sample, double>)
                buffer.data64 = channels + next;
            else
                buffer.data32 = channels + next;
            buffer.channelCount = ports[p].channelCount;
            next += ports[p].channelCount;
        }
    };
    fill(in_buffers_, inputs_, inputs);
    fill(out_buffers_, outputs_, outputs);
    // Points at pending_ itself, which must therefore stay untouched until process returns.
    const EventList events(pending_);
    Process process{};
    process.steadyTime = steady_time_;
    process.framesCount = static_cast<uint32_t>(frames);
    process.transport = nullptr;
    process.audioInputs = in_buffers_.data();
    process.audioOutputs = out_buffers_.data();
    process.audioInputsCount = static_cast<uint32_t>(in_buffers_.size());
    process.audioOutputsCount = static_cast<uint32_t>(out_buffers_.size());
    process.inEvents = &events.list;
    process.outEvents = &kEventSink;
    ProcessStatus status = process_status::Error;
    {
        const AudioCall audio(in_audio_call_);
        status = plugin_->process(plugin_, &process);
    }
    // Cleared before the status is looked at, so values handed over with a failed block are not
    // sent again. The clock moves on in that case too.
    pending_.clear();
    steady_time_ += frames;
    // Only an error throws; the other statuses, such as a wish to sleep, are ignored and the next
    // block is processed as usual.
    if (status == process_status::Error)
        throw HostError("plug-in \"" + name() + "\" reported an error while processing");
}

void ClapInstance::process(float** inputs, float** outputs, int32_t frames) {
    // The precision is fixed at start, and each overload refuses a block of the other sample type
    // before it reaches the plug-in.
    if (precision_ != Precision::Single)
        throw HostError("plug-in \"" + name() + "\" was started for double precision");
    run(inputs, outputs, frames);
}

void ClapInstance::process(double** inputs, double** outputs, int32_t frames) {
    if (precision_ != Precision::Double)
        throw HostError("plug-in \"" + name() + "\" was started for single precision");
    run(inputs, outputs, frames);
}
