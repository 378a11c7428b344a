// A CLAP module through clap_entry, its plug-in factory and the instance's params and
// audio-ports extensions. A write by index is mapped from normalised onto the parameter's
// own range (params get_info's minimum and maximum, whole steps for a stepped one) and
// reaches the plug-in as a parameter value event at frame 0 of the next process call, as
// a host's automation point between two blocks does.
#include "format_adapter.h"

#include "clap/interface/abi.h"
#include "clap/interface/events.h"
#include "clap/interface/extensions.h"

#include <cmath>
#include <vector>

namespace {

using namespace nymclap;

// The host offers no extensions; what the plug-in asks of it is ignored.
const void* no_extension(const Host*, const char*) { return nullptr; }
void ignore_request(const Host*) {}

// Has static lifetime because the plug-in is handed its address at creation and may call back
// through it for as long as it lives.
constexpr Host kHost = {
    InterfaceVersion, nullptr,         "nym session host", "KX", "", "1.0", &no_extension,
    &ignore_request,  &ignore_request, &ignore_request,
};

// What start copies from the plug-in's own description. The position in parameters_ is the index
// callers use, while id and cookie are what an event carries back.
struct Parameter {
    Id id;
    void* cookie;
    double minimum;
    double maximum;
    bool stepped;
    bool bypass;
};

// Owns one plug-in and one init of its entry. start must succeed before process is called; after
// that set_parameter queues events, and the next process call delivers and clears them. The event
// lists hold a pointer to this object, so it can be neither copied nor moved.
class ClapInstance final : public PluginInstance {
public:
    ClapInstance(const PluginEntry* entry, const Plugin* plugin) : entry_(entry), plugin_(plugin) {
        in_events_ = {this, &event_count, &event_at};
        out_events_ = {this, &discard_event};
    }
    // Undoes start in reverse. The two flags record how far start got, so an instance whose start
    // failed halfway is taken down correctly too. The plug-in must be destroyed before the entry
    // is given back.
    ~ClapInstance() override {
        if (processing_) plugin_->stopProcessing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
        entry_->deinit();
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // Empty when the instance is a stereo effect ready to process.
    std::string start(double sample_rate, int max_block) {
        // CLAP allows extensions to be queried from init onwards, so this comes before the
        // getExtension calls.
        if (!plugin_->init(plugin_)) return "the plug-in's init failed";
        const auto* ports = static_cast<const PluginAudioPorts*>(
            plugin_->getExtension(plugin_, extension::AudioPorts));
        const auto* params =
            static_cast<const PluginParams*>(plugin_->getExtension(plugin_, extension::Params));
        if (ports == nullptr || ports->count == nullptr || ports->get == nullptr)
            return "the plug-in has no audio ports";
        if (params == nullptr || params->count == nullptr || params->getInfo == nullptr)
            return "the plug-in has no parameters extension";

        bool doubles = true;
        for (bool is_input : {true, false}) {
            AudioPortInfo info{};
            if (ports->count(plugin_, is_input) != 1 || !ports->get(plugin_, 0, is_input, &info) ||
                info.channelCount != 2)
                return "the plug-in is not an effect with one stereo input and output";
            // Double processing counts as available when both the input and the output port offer
            // it.
            doubles = doubles && (info.flags & audio_port_flag::Supports64Bits) != 0;
        }
        doubles_ = doubles;

        const uint32_t count = params->count(plugin_);
        for (uint32_t index = 0; index < count; ++index) {
            ParamInfo info{};
            if (!params->getInfo(plugin_, index, &info))
                return "params get_info failed for index " + std::to_string(index);
            parameters_.push_back({info.id, info.cookie, info.minValue, info.maxValue,
                                   (info.flags & param_flag::IsStepped) != 0,
                                   (info.flags & param_flag::IsBypass) != 0});
        }
        // Room for four writes per parameter between two blocks. More still work, but the vector
        // may then allocate.
        pending_.reserve(4 * parameters_.size());

        // The plug-in is told to expect blocks of 1 to max_block frames, so process must not be
        // given a longer one.
        if (!plugin_->activate(plugin_, sample_rate, 1, static_cast<uint32_t>(max_block)))
            return "activate failed at " + std::to_string(sample_rate) + " Hz";
        // Set before startProcessing is tried, so that a failure there still leads to deactivate
        // in the destructor.
        active_ = true;
        if (!plugin_->startProcessing(plugin_)) return "start_processing failed";
        processing_ = true;
        return {};
    }

    int parameter_count() const override { return static_cast<int>(parameters_.size()); }
    int bypass_parameter() const override {
        for (size_t i = 0; i < parameters_.size(); ++i) {
            if (parameters_[i].bypass) return static_cast<int>(i);
        }
        return -1;
    }
    // An index out of range is ignored. The value is not clamped, so callers must keep it within 0
    // to 1 to stay inside the parameter's range.
    void set_parameter(int index, double normalised) override {
        if (index < 0 || index >= parameter_count()) return;
        const Parameter& p = parameters_[static_cast<size_t>(index)];
        const double span = normalised * (p.maximum - p.minimum);
        // A stepped parameter is rounded to the nearest whole step above its minimum: with a range
        // of 0 to 3, 0.5 gives a span of 1.5 and a value of 2.
        ParamValueEvent event =
            paramValueEvent(0, p.id, p.minimum + (p.stepped ? std::floor(span + 0.5) : span));
        event.cookie = p.cookie;
        // Writes add up until the next block; two to the same parameter are both delivered, in the
        // order they were made.
        pending_.push_back(event);
    }
    bool processes_double() const override { return doubles_; }
    bool process(float* const* inputs, float* const* outputs, int frames) override {
        // One of the two data pointers is set and the other is null, which tells the plug-in the
        // sample format. The 2 is the channel count that start has checked.
        AudioBuffer in{const_cast<float**>(inputs), nullptr, 2, 0, 0};
        AudioBuffer out{const_cast<float**>(outputs), nullptr, 2, 0, 0};
        return run(in, out, frames);
    }
    bool process(double* const* inputs, double* const* outputs, int frames) override {
        AudioBuffer in{nullptr, const_cast<double**>(inputs), 2, 0, 0};
        AudioBuffer out{nullptr, const_cast<double**>(outputs), 2, 0, 0};
        return run(in, out, frames);
    }

private:
    // The null argument is the transport, so the plug-in runs without host tempo or position.
    // Whatever the status, the queue is emptied and the clock advances, so an event is not sent
    // twice.
    bool run(const AudioBuffer& in, AudioBuffer& out, int frames) {
        const Process call{
            steady_time_, static_cast<uint32_t>(frames), nullptr, &in, &out, 1, 1, &in_events_,
            &out_events_};
        const ProcessStatus status = plugin_->process(plugin_, &call);
        pending_.clear();
        steady_time_ += frames;
        return status != process_status::Error;
    }

    // ctx is the instance pointer stored by the constructor; the callbacks below are static and
    // reach the queue through it.
    static const ClapInstance& self(const InputEvents* list) {
        return *static_cast<const ClapInstance*>(list->ctx);
    }
    static uint32_t event_count(const InputEvents* list) {
        return static_cast<uint32_t>(self(list).pending_.size());
    }
    // The pointer refers into pending_, so the queue must not change while the plug-in is
    // processing. An index past the end gives null.
    static const EventHeader* event_at(const InputEvents* list, uint32_t index) {
        const auto& pending = self(list).pending_;
        return index < pending.size() ? &pending[index].header : nullptr;
    }
    // What the plug-in tells the host (its own edits) is of no interest here.
    static bool discard_event(const OutputEvents*, const EventHeader*) { return true; }

    const PluginEntry* entry_;
    const Plugin* plugin_;
    bool active_ = false;
    bool processing_ = false;
    bool doubles_ = false;
    int64_t steady_time_ = 0;
    std::vector<Parameter> parameters_;
    std::vector<ParamValueEvent> pending_;
    // Filled in by the constructor and passed by address with each process call.
    InputEvents in_events_;
    OutputEvents out_events_;
};

}  // namespace

// Returns a running instance with error left empty, or null with the reason in error. Each failure
// after the entry's init gives that init back.
std::unique_ptr<PluginInstance> instantiate_clap(const ModuleLibrary& module, double sample_rate,
                                                 int max_block, std::string& error) {
    // The symbol is the entry structure itself, not a function to call, so its address is used
    // directly.
    const auto* entry = static_cast<const PluginEntry*>(module.symbol(EntrySymbolName));
    if (entry == nullptr) {
        error = "the module exports no clap_entry";
        return nullptr;
    }
    // The version is checked before the other members are looked at, since their layout depends on
    // it.
    if (!isCompatibleVersion(entry->clapVersion) || entry->init == nullptr ||
        entry->deinit == nullptr || entry->getFactory == nullptr) {
        error = "clap_entry is not an entry this host can use";
        return nullptr;
    }
    // Every instance holds one init of the entry, given back after its destroy.
    if (!entry->init(module.path().c_str())) {
        error = "the entry's init failed";
        return nullptr;
    }
    const auto* factory = static_cast<const PluginFactory*>(entry->getFactory(PluginFactoryId));
    // Takes the first plug-in the factory lists; any others in the module are not used.
    const PluginDescriptor* descriptor = factory != nullptr && factory->getPluginCount(factory) > 0
                                             ? factory->getPluginDescriptor(factory, 0)
                                             : nullptr;
    const Plugin* plugin = descriptor != nullptr && descriptor->id != nullptr
                               ? factory->createPlugin(factory, &kHost, descriptor->id)
                               : nullptr;
    if (plugin == nullptr) {
        // No instance exists yet to give the init back, so it is done here.
        entry->deinit();
        error = "the module's factory made no plug-in";
        return nullptr;
    }
    auto instance = std::make_unique<ClapInstance>(entry, plugin);
    error = instance->start(sample_rate, max_block);
    // The instance now owns the plug-in and the init, so dropping it here runs the destructor,
    // which undoes whatever start had completed.
    if (!error.empty()) return nullptr;
    return instance;
}
