// A VST 3 module through GetPluginFactory and the hooks each system's hosts call around
// loading (ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on Windows): the factory's
// first audio module class, its IAudioProcessor, and its IEditController (the component
// itself, or the controller class it names). A write by index goes to the parameter the
// controller lists at that index, normalised as VST 3 hosts send values, as a point at
// offset 0 of that parameter's queue in the next process call's IParameterChanges. The
// processor is set up, activated and started at the first call, for that call's sample
// size, which VST 3 fixes before processing starts.
#include "format_adapter.h"

#include "vst3/interface/vst3.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using vst3::Result;
namespace result = vst3::result;

// Passed to the component and the controller as their host context in initialize. It is a plain
// member of the instance, so its address must stay valid until both have been terminated.
class HostApplication final : public vst3::Permanent<vst3::IHostApplication> {
public:
    Result getName(char16_t* name) override {
        if (name == nullptr) return result::InvalidArgument;
        const char ascii[] = "nym session host";
        // The bound is sizeof, which counts the closing zero: 16 characters and the terminator
        // make 17 units, so the name arrives terminated. The caller's buffer must hold at least
        // that many.
        for (size_t i = 0; i < sizeof ascii; ++i) name[i] = static_cast<char16_t>(ascii[i]);
        return result::Ok;
    }
    Result createInstance(char*, char*, void** object) override {
        // The out pointer is nulled before the refusal, so a caller that ignores the result does
        // not go on with a stale pointer.
        if (object != nullptr) *object = nullptr;
        return result::NotImplemented;
    }
};

// The one point a parameter gets in a block.
class ParameterQueue final : public vst3::Permanent<vst3::IParamValueQueue> {
public:
    // Set once by the ParameterChanges constructor and left alone afterwards; only the value
    // changes between blocks.
    vst3::ParamId id = 0;
    double value = 0.0;

    vst3::ParamId getParameterId() override { return id; }
    int32_t getPointCount() override { return 1; }
    Result getPoint(int32_t index, int32_t* offset, vst3::ParamValue* point) override {
        // Index 0 is the only valid point, in line with the count of 1 above.
        if (index != 0 || offset == nullptr || point == nullptr) return result::InvalidArgument;
        *offset = 0;
        *point = value;
        return result::Ok;
    }
    // The queue is input for the processor, which may read it but not add to it.
    Result addPoint(int32_t, vst3::ParamValue, int32_t*) override { return result::False; }
};

// A queue for every parameter written since the last call, in the order first written; a
// parameter written twice keeps its last value, as a host's queue for one offset does.
class ParameterChanges final : public vst3::Permanent<vst3::IParameterChanges> {
public:
    // Builds one queue for each id up front, at the same position as in the controller's list. The
    // reserve covers the worst case, every parameter written once, so write() never has to grow
    // the vector.
    explicit ParameterChanges(const std::vector<vst3::ParamId>& ids)
        : queues_(std::make_unique<ParameterQueue[]>(ids.size())) {
        for (size_t i = 0; i < ids.size(); ++i) queues_[i].id = ids[i];
        written_.reserve(ids.size());
    }
    // The index is the controller's and must lie within the ids given to the constructor;
    // set_parameter checks that before calling. Writes to 2, 0 and 2 again leave written_ as {2,
    // 0}, with queue 2 holding the last value.
    void write(int index, double normalised) {
        bool listed = false;
        for (int w : written_) listed = listed || w == index;
        if (!listed) written_.push_back(index);
        queues_[static_cast<size_t>(index)].value = normalised;
    }
    // Forgets which parameters were written but keeps the queues and their old values. Those
    // values are not seen again until the next write, because getParameterData goes through
    // written_.
    void clear() { written_.clear(); }

    int32_t getParameterCount() override { return static_cast<int32_t>(written_.size()); }
    // The index here counts written parameters, not the controller's list. After writes to 2 and
    // 0, index 0 gives queue 2 and index 1 gives queue 0.
    vst3::IParamValueQueue* getParameterData(int32_t index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        return &queues_[static_cast<size_t>(written_[static_cast<size_t>(index)])];
    }
    vst3::IParamValueQueue* addParameterData(const vst3::ParamId*, int32_t*) override {
        return nullptr;
    }

private:
    std::unique_ptr<ParameterQueue[]> queues_;
    std::vector<int> written_;
};

// Asks an object for another of its interfaces; null when the object is null or refuses. A
// successful queryInterface adds a reference, which the caller then owns and must release.
template <class I> I* query(vst3::FUnknown* object) {
    void* out = nullptr;
    if (object == nullptr || object->queryInterface(I::iid.bytes, &out) != result::Ok) {
        return nullptr;
    }
    return static_cast<I*>(out);
}

// The load hooks of this system: called once per instance, and given back after it.
#if defined(_WIN32)
bool enter_module(const ModuleLibrary& module) {
    const auto init = reinterpret_cast<bool (*)()>(module.symbol("InitDll"));
    return init == nullptr || init();  // optional on Windows
}
void exit_module(const ModuleLibrary& module) {
    // A module without ExitDll is simply skipped, matching the optional InitDll. The hook's answer
    // is not used.
    if (const auto exit = reinterpret_cast<bool (*)()>(module.symbol("ExitDll"))) exit();
}
#else
bool enter_module(const ModuleLibrary& module) {
    const auto entry = reinterpret_cast<bool (*)(void*)>(module.symbol("ModuleEntry"));
    // ModuleExit is looked up before the entry hook runs, so a module that could not be closed
    // again is never entered. exit_module relies on this and calls the symbol without a null
    // check.
    return entry != nullptr && module.symbol("ModuleExit") != nullptr &&
           entry(module.native_handle());
}
void exit_module(const ModuleLibrary& module) {
    reinterpret_cast<bool (*)()>(module.symbol("ModuleExit"))();
}
#endif

// Each stage of the plug-in's life that must be undone is recorded in a flag or a pointer as soon
// as it succeeds. The destructor reads only those records, so it can also clean up after a start()
// that stopped halfway.
class Vst3Instance final : public PluginInstance {
public:
    Vst3Instance(const ModuleLibrary& module, double sample_rate, int max_block)
        : module_(module),
          sample_rate_(sample_rate),
          max_block_(max_block) {}
    // Undoes the stages in reverse: stop processing, deactivate, terminate, release, and the
    // module's exit hook last, because every call before it runs code inside the module. The three
    // pointers are released separately even when they lead to one object, since each holds its own
    // reference.
    ~Vst3Instance() override {
        if (processing_) processor_->setProcessing(0);
        if (active_) component_->setActive(0);
        if (controller_initialised_) controller_->terminate();
        if (component_initialised_) component_->terminate();
        if (controller_ != nullptr) controller_->release();
        if (processor_ != nullptr) processor_->release();
        if (component_ != nullptr) component_->release();
        if (entered_) exit_module(module_);
    }
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    // Empty when the instance is a stereo effect, initialised and ready to be set up.
    std::string start() {
        if (!enter_module(module_)) return "the module's load hook failed or is missing";
        // Set only once the load hook has succeeded, so the exit hook is not called for a module
        // that refused to load.
        entered_ = true;
        const auto get_factory =
            reinterpret_cast<vst3::IPluginFactory* (*)()>(module_.symbol("GetPluginFactory"));
        vst3::IPluginFactory* factory = get_factory != nullptr ? get_factory() : nullptr;
        if (factory == nullptr) return "the module exports no GetPluginFactory, or it gave none";
        std::string error = create(*factory);
        // Released before the error is looked at, so the factory is given back on both paths. The
        // objects it made carry references of their own.
        factory->release();
        if (!error.empty()) return error;

        // Only the first bus in each direction is used later, so one of each is enough; further
        // buses are left inactive.
        if (component_->getBusCount(vst3::media_type::Audio, vst3::bus_direction::Input) < 1 ||
            component_->getBusCount(vst3::media_type::Audio, vst3::bus_direction::Output) < 1)
            return "the component has no audio input or output bus";
        vst3::SpeakerArrangement in[1] = {vst3::arrangement::Stereo};
        vst3::SpeakerArrangement out[1] = {vst3::arrangement::Stereo};
        // Anything but Ok ends the start here, because both process calls hand over exactly two
        // channels each way.
        if (processor_->setBusArrangements(in, 1, out, 1) != result::Ok)
            return "the processor takes no stereo input and output";
        // Buses are switched on here, while the component is still inactive; setActive follows
        // only in set_up().
        component_->activateBus(vst3::media_type::Audio, vst3::bus_direction::Input, 0, 1);
        component_->activateBus(vst3::media_type::Audio, vst3::bus_direction::Output, 0, 1);
        doubles_ = processor_->canProcessSampleSize(vst3::sample_size::Float64) == result::Ok;

        // The position in ids_ is the controller's index, the same number that set_parameter and
        // bypass_parameter use. One failed query therefore ends the start instead of being
        // skipped, which would shift all later indexes.
        const int32_t count = controller_->getParameterCount();
        for (int32_t index = 0; index < count; ++index) {
            vst3::ParameterInfo info{};
            if (controller_->getParameterInfo(index, &info) != result::Ok)
                return "getParameterInfo failed for index " + std::to_string(index);
            ids_.push_back(info.id);
            // The first parameter flagged as bypass wins; later ones are ignored because bypass_
            // is no longer negative.
            if ((info.flags & vst3::param_flag::IsBypass) != 0 && bypass_ < 0) bypass_ = index;
        }
        // Made only after the loop, since its queues are sized and labelled from the complete id
        // list.
        changes_ = std::make_unique<ParameterChanges>(ids_);
        return {};
    }

    int parameter_count() const override { return static_cast<int>(ids_.size()); }
    int bypass_parameter() const override { return bypass_; }
    // Only queues the value; the processor sees it in the next process call. An index outside the
    // list is dropped silently.
    void set_parameter(int index, double normalised) override {
        if (index >= 0 && index < parameter_count()) changes_->write(index, normalised);
    }
    bool processes_double() const override { return doubles_; }
    bool process(float* const* inputs, float* const* outputs, int frames) override {
        vst3::AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        // The VST 3 struct wants a non-const pointer array for inputs and outputs alike; the cast
        // only bridges the types.
        in.channelBuffers32 = const_cast<float**>(inputs);
        out.channelBuffers32 = const_cast<float**>(outputs);
        return run(vst3::sample_size::Float32, in, out, frames);
    }
    bool process(double* const* inputs, double* const* outputs, int frames) override {
        vst3::AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers64 = const_cast<double**>(inputs);
        out.channelBuffers64 = const_cast<double**>(outputs);
        return run(vst3::sample_size::Float64, in, out, frames);
    }

private:
    // Fills component_, processor_ and controller_ in turn. On failure it returns at once without
    // cleaning up, and whatever is already stored is left for the destructor.
    std::string create(vst3::IPluginFactory& factory) {
        vst3::ClassInfo info{};
        bool found = false;
        // The loop ends as soon as found is set, before another getClassInfo could overwrite info,
        // so info.cid below belongs to the class that matched.
        for (int32_t i = 0; i < factory.countClasses() && !found; ++i) {
            found = factory.getClassInfo(i, &info) == result::Ok &&
                    std::strcmp(info.category, vst3::kAudioModuleClass) == 0;
        }
        if (!found) return "the factory lists no audio module class";
        void* object = nullptr;
        if (factory.createInstance(info.cid, vst3::IComponent::iid.bytes, &object) != result::Ok ||
            object == nullptr)
            return "the factory made no component";
        component_ = static_cast<vst3::IComponent*>(object);
        if (component_->initialize(&host_) != result::Ok)
            return "the component's initialize failed";
        // Recorded only after initialize succeeded, so terminate is never sent to a component that
        // refused it.
        component_initialised_ = true;
        processor_ = query<vst3::IAudioProcessor>(component_);
        if (processor_ == nullptr) return "the component is no IAudioProcessor";

        // A component that also answers as controller is used directly. Otherwise the class it
        // names is created from the same factory, giving a second object.
        controller_ = query<vst3::IEditController>(component_);
        if (controller_ == nullptr) {
            char controller_id[16];
            // The variable still holds the component from above. Without the reset, a factory that
            // returned Ok but wrote nothing would pass the null check with the wrong object.
            object = nullptr;
            if (component_->getControllerClassId(controller_id) != result::Ok ||
                factory.createInstance(controller_id, vst3::IEditController::iid.bytes, &object) !=
                    result::Ok ||
                object == nullptr)
                return "the component has no edit controller";
            controller_ = static_cast<vst3::IEditController*>(object);
        }
        // One object in both roles is initialised in each of them, as hosts do.
        if (controller_->initialize(&host_) != result::Ok)
            return "the controller's initialize failed";
        controller_initialised_ = true;
        return {};
    }

    // Shared by both sample widths. The first call fixes the width: if that was 32-bit, a later
    // 64-bit call returns false without reaching the processor.
    bool run(int32_t sample_size, vst3::AudioBusBuffers& in, vst3::AudioBusBuffers& out,
             int frames) {
        if (!processing_ && !set_up(sample_size)) return false;
        if (sample_size != sample_size_) return false;
        // Value-initialised, so the fields not set below, such as the output parameter changes, go
        // to the processor as zero or null.
        vst3::ProcessData data{};
        data.processMode = vst3::process_mode::Realtime;
        data.symbolicSampleSize = sample_size;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes_.get();
        const Result status = processor_->process(&data);
        // Cleared whatever the status, since the processor has been handed the points by now;
        // leaving them would send the same changes again in the next block.
        changes_->clear();
        return status == result::Ok;
    }

    // Runs setupProcessing, setActive and setProcessing in the order VST 3 requires, as the sample
    // size and the largest block must be known before activation. processing_ becomes true only at
    // the end, which is what keeps run() from coming here again.
    bool set_up(int32_t sample_size) {
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, sample_size, max_block_,
                                 sample_rate_};
        if (processor_->setupProcessing(&setup) != result::Ok) return false;
        if (component_->setActive(1) != result::Ok) return false;
        // Noted before setProcessing is tried, so the destructor still deactivates the component
        // if that step fails.
        active_ = true;
        // Hosts take "not implemented" from setProcessing as success.
        const Result started = processor_->setProcessing(1);
        if (started != result::Ok && started != result::NotImplemented) return false;
        processing_ = true;
        sample_size_ = sample_size;
        return true;
    }

    // Held by reference: the library must outlive the instance, whose destructor still calls into
    // it.
    const ModuleLibrary& module_;
    double sample_rate_;
    int32_t max_block_;
    HostApplication host_;
    bool entered_ = false;
    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    bool component_initialised_ = false;
    bool controller_initialised_ = false;
    bool active_ = false;
    bool processing_ = false;
    // Means something only once processing_ is true; until then it is a placeholder.
    int32_t sample_size_ = vst3::sample_size::Float32;
    bool doubles_ = false;
    std::vector<vst3::ParamId> ids_;
    // An index into ids_, or -1 when no parameter carries the bypass flag.
    int bypass_ = -1;
    std::unique_ptr<ParameterChanges> changes_;
};

}  // namespace

// On failure returns null with the reason in error, and destroying the half-started instance
// undoes what had been done. On success error is overwritten with an empty string.
std::unique_ptr<PluginInstance> instantiate_vst3(const ModuleLibrary& module, double sample_rate,
                                                 int max_block, std::string& error) {
    auto instance = std::make_unique<Vst3Instance>(module, sample_rate, max_block);
    error = instance->start();
    if (!error.empty()) return nullptr;
    return instance;
}
