#include "vst3_host.h"

#include "hosts/host_error.h"
#include "hosts/text_util.h"
#include "hosts/vst3/host_objects.h"

#include <cstring>

namespace nym_hosts {

using vst3::Result;
namespace result = vst3::result;

class Vst3Context final : public vst3::Permanent<vst3::IHostApplication> {
public:
    Result getName(char16_t* name) override {
        if (name == nullptr) return result::InvalidArgument;
        vst3::utf8ToUtf16("nym3bandeq", name, vst3::kString128Units);
        return result::Ok;
    }
    Result createInstance(char*, char*, void** object) override {
        if (object != nullptr) *object = nullptr;
        return result::NotImplemented;
    }
};

// The one point a parameter gets in a block.
class ParameterQueue final : public vst3::Permanent<vst3::IParamValueQueue> {
public:
    vst3::ParamId id = 0;
    double value = 0.0;

    vst3::ParamId getParameterId() override { return id; }
    int32_t getPointCount() override { return 1; }
    Result getPoint(int32_t index, int32_t* offset, vst3::ParamValue* point) override {
        if (index != 0 || offset == nullptr || point == nullptr) return result::InvalidArgument;
        *offset = 0;
        *point = value;
        return result::Ok;
    }
    Result addPoint(int32_t, vst3::ParamValue, int32_t*) override { return result::False; }
};

// A queue for every parameter written since the last call, in the order first written; a
// parameter written twice keeps its last value, as a host's queue for one offset does.
class Vst3ParameterChanges final : public vst3::Permanent<vst3::IParameterChanges> {
public:
    explicit Vst3ParameterChanges(const std::vector<vst3::ParameterInfo>& params)
        : queues_(std::make_unique<ParameterQueue[]>(params.size())) {
        for (size_t i = 0; i < params.size(); ++i) queues_[i].id = params[i].id;
        written_.reserve(params.size());
    }
    void write(int32_t index, double normalised) {
        bool listed = false;
        for (int32_t w : written_) listed = listed || w == index;
        if (!listed) written_.push_back(index);
        queues_[static_cast<size_t>(index)].value = normalised;
    }
    void clear() { written_.clear(); }

    int32_t getParameterCount() override { return static_cast<int32_t>(written_.size()); }
    vst3::IParamValueQueue* getParameterData(int32_t index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        return &queues_[static_cast<size_t>(written_[static_cast<size_t>(index)])];
    }
    vst3::IParamValueQueue* addParameterData(const vst3::ParamId*, int32_t*) override {
        return nullptr;
    }

private:
    std::unique_ptr<ParameterQueue[]> queues_;
    std::vector<int32_t> written_;
};

}  // namespace nym_hosts

namespace {

using nym_hosts::Vst3Context;
using nym_hosts::Vst3ParameterChanges;
using vst3::Result;
namespace result = vst3::result;

using vst3_hosting::query;
using vst3_hosting::utf8;

std::string text_of(const char* field, size_t size) {
    return std::string(field, ::strnlen(field, size));
}

// The load hooks of this system.
#if defined(_WIN32)
bool enter_module(const ModuleLibrary& module) {
    const auto init = reinterpret_cast<bool (*)()>(module.symbol("InitDll"));
    return init == nullptr || init();  // optional on Windows
}
void exit_module(const ModuleLibrary& module) {
    if (const auto exit = reinterpret_cast<bool (*)()>(module.symbol("ExitDll"))) exit();
}
#else
bool enter_module(const ModuleLibrary& module) {
    const auto entry = reinterpret_cast<bool (*)(void*)>(module.symbol("ModuleEntry"));
    return entry != nullptr && module.symbol("ModuleExit") != nullptr &&
           entry(module.native_handle());
}
void exit_module(const ModuleLibrary& module) {
    reinterpret_cast<bool (*)()>(module.symbol("ModuleExit"))();
}
#endif

}  // namespace

// ---- the module ------------------------------------------------------------------------

Vst3Module::Vst3Module(const std::string& path) : PluginModule(path), library_(path) {
    require_loaded(library_);
    if (library_.symbol("GetPluginFactory") == nullptr)
        throw HostError("cannot load plug-in " + path + ": it exports no GetPluginFactory");
    if (!enter_module(library_))
        throw HostError("cannot load plug-in " + path +
                        ": its load hook failed or is missing");
    entered_ = true;
}

Vst3Module::~Vst3Module() {
    if (entered_) exit_module(library_);
}

vst3::IPluginFactory* Vst3Module::factory() const {
    const auto get_factory =
        reinterpret_cast<vst3::IPluginFactory* (*)()>(library_.symbol("GetPluginFactory"));
    return get_factory != nullptr ? get_factory() : nullptr;
}

std::unique_ptr<PluginInstance> Vst3Module::instantiate(double sample_rate,
                                                        int32_t max_block) const {
    return std::make_unique<Vst3Instance>(*this, sample_rate, max_block);
}

// ---- the instance ----------------------------------------------------------------------

Vst3Instance::Vst3Instance(const Vst3Module& module, double sample_rate, int32_t max_block)
    : PluginInstance(sample_rate, max_block),
      context_(std::make_unique<Vst3Context>()) {
    vst3::IPluginFactory* factory = module.factory();
    if (factory == nullptr)
        throw HostError("plug-in " + module.path() + " gave no factory");
    try {
        create(*factory);
    } catch (...) {
        factory->release();
        tear_down();
        throw;
    }
    factory->release();
}

Vst3Instance::~Vst3Instance() { tear_down(); }

// In the host's order; safe to call on a half-made instance.
void Vst3Instance::tear_down() {
    if (processing_) processor_->setProcessing(0);
    if (active_) component_->setActive(0);
    if (controller_initialised_) controller_->terminate();
    if (component_initialised_) component_->terminate();
    if (controller_ != nullptr) controller_->release();
    if (processor_ != nullptr) processor_->release();
    if (component_ != nullptr) component_->release();
    processing_ = active_ = controller_initialised_ = component_initialised_ = false;
    controller_ = nullptr;
    processor_ = nullptr;
    component_ = nullptr;
}

void Vst3Instance::create(vst3::IPluginFactory& factory) {
    vst3::FactoryInfo factory_info{};
    if (factory.getFactoryInfo(&factory_info) == result::Ok)
        vendor_ = text::trim(text_of(factory_info.vendor, sizeof factory_info.vendor));
    vst3::ClassInfo info{};
    bool found = false;
    for (int32_t i = 0; i < factory.countClasses() && !found; ++i)
        found = factory.getClassInfo(i, &info) == result::Ok &&
                std::strcmp(info.category, vst3::kAudioModuleClass) == 0;
    if (!found) throw HostError("the factory lists no audio module class");
    name_ = text::trim(text_of(info.name, sizeof info.name));
    void* object = nullptr;
    if (factory.createInstance(info.cid, vst3::IComponent::iid.bytes, &object) != result::Ok ||
        object == nullptr)
        throw HostError("the factory made no component");
    component_ = static_cast<vst3::IComponent*>(object);
    if (component_->initialize(context_.get()) != result::Ok)
        throw HostError("the component's initialize failed");
    component_initialised_ = true;
    processor_ = query<vst3::IAudioProcessor>(component_);
    if (processor_ == nullptr) throw HostError("the component is no IAudioProcessor");

    controller_ = query<vst3::IEditController>(component_);
    if (controller_ == nullptr) {
        char controller_id[16];
        object = nullptr;
        if (component_->getControllerClassId(controller_id) != result::Ok ||
            factory.createInstance(controller_id, vst3::IEditController::iid.bytes, &object) !=
                result::Ok ||
            object == nullptr)
            throw HostError("the component has no edit controller");
        controller_ = static_cast<vst3::IEditController*>(object);
    }
    // One object in both roles is initialised in each of them, as hosts do.
    if (controller_->initialize(context_.get()) != result::Ok)
        throw HostError("the controller's initialize failed");
    controller_initialised_ = true;

    set_up_buses();
    const int32_t count = controller_->getParameterCount();
    for (int32_t index = 0; index < count; ++index) {
        vst3::ParameterInfo param{};
        if (controller_->getParameterInfo(index, &param) != result::Ok)
            throw HostError("getParameterInfo failed for index " + std::to_string(index));
        params_.push_back(param);
        if ((param.flags & vst3::param_flag::IsBypass) != 0 && bypass_ < 0) bypass_ = index;
    }
    changes_ = std::make_unique<Vst3ParameterChanges>(params_);
}

void Vst3Instance::set_up_buses() {
    if (component_->getBusCount(vst3::media_type::Audio, vst3::bus_direction::Input) < 1 ||
        component_->getBusCount(vst3::media_type::Audio, vst3::bus_direction::Output) < 1)
        throw HostError("the component has no audio input or output bus");
    vst3::SpeakerArrangement in[1] = {vst3::arrangement::Stereo};
    vst3::SpeakerArrangement out[1] = {vst3::arrangement::Stereo};
    if (processor_->setBusArrangements(in, 1, out, 1) != result::Ok)
        throw HostError("the processor takes no stereo input and output");
    component_->activateBus(vst3::media_type::Audio, vst3::bus_direction::Input, 0, 1);
    component_->activateBus(vst3::media_type::Audio, vst3::bus_direction::Output, 0, 1);
    doubles_ = processor_->canProcessSampleSize(vst3::sample_size::Float64) == result::Ok;
}

std::string Vst3Instance::parameter_name(int32_t index) const {
    return text::trim(utf8(info(index).title));
}

double Vst3Instance::parameter_value(int32_t index) const {
    return controller_->getParamNormalized(info(index).id);
}

void Vst3Instance::set_parameter(int32_t index, double value) {
    if (index >= 0 && index < num_params()) changes_->write(index, value);
}

std::string Vst3Instance::shown_value(int32_t index) const {
    vst3::String128 text{};
    const double value = parameter_value(index);
    if (controller_->getParamStringByValue(info(index).id, value, text) != result::Ok)
        return text::format("%g", value);
    const std::string shown = text::trim(utf8(text));
    const std::string units = text::trim(utf8(info(index).units));
    return units.empty() ? shown : shown + " " + units;
}

std::optional<double> Vst3Instance::physical_value(int32_t index) const {
    return controller_->normalizedParamToPlain(info(index).id, parameter_value(index));
}

void Vst3Instance::start(Precision precision) {
    if (processing_) return;
    const int32_t sample_size = precision == Precision::Double ? vst3::sample_size::Float64
                                                               : vst3::sample_size::Float32;
    vst3::ProcessSetup setup{vst3::process_mode::Realtime, sample_size, max_block(),
                             sample_rate()};
    if (processor_->setupProcessing(&setup) != result::Ok)
        throw HostError(text::format("plug-in \"%s\" refused the set-up at %g Hz in %s precision",
                                     name_.c_str(), sample_rate(), precision_name(precision)));
    if (component_->setActive(1) != result::Ok)
        throw HostError("plug-in \"" + name_ + "\" refused to activate");
    active_ = true;
    // Hosts take "not implemented" from setProcessing as success.
    const Result started = processor_->setProcessing(1);
    if (started != result::Ok && started != result::NotImplemented)
        throw HostError("plug-in \"" + name_ + "\" refused to start processing");
    processing_ = true;
    sample_size_ = sample_size;
}

void Vst3Instance::stop() {
    if (processing_) processor_->setProcessing(0);
    if (active_) component_->setActive(0);
    processing_ = active_ = false;
}

int32_t Vst3Instance::reported_latency() const {
    return static_cast<int32_t>(processor_->getLatencySamples());
}

void Vst3Instance::run(int32_t sample_size, vst3::AudioBusBuffers& in,
                       vst3::AudioBusBuffers& out, int32_t frames) {
    if (!processing_)
        throw HostError("plug-in \"" + name_ + "\" was asked to process before it started");
    if (sample_size != sample_size_)
        throw HostError("plug-in \"" + name_ + "\" was started for another precision");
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
    changes_->clear();
    if (status != result::Ok)
        throw HostError("plug-in \"" + name_ + "\" reported an error while processing");
}

void Vst3Instance::process(float** inputs, float** outputs, int32_t frames) {
    vst3::AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = inputs;
    out.channelBuffers32 = outputs;
    run(vst3::sample_size::Float32, in, out, frames);
}

void Vst3Instance::process(double** inputs, double** outputs, int32_t frames) {
    vst3::AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers64 = inputs;
    out.channelBuffers64 = outputs;
    run(vst3::sample_size::Float64, in, out, frames);
}
