/*
 * Loads a VST 3 module, builds one plug-in instance from its factory and drives it as a host
 * would. Vst3Module runs the module's load and unload hooks and hands out the factory;
 * Vst3Instance makes the component, processor and controller, then needs start before process and
 * can be stopped and started again. Parameter writes collect in changes_ and reach the processor
 * with the next block, while values the processor reports back go to the controller. shadow_ holds
 * the host's idea of each value, so that a re-read sends on just the ones that moved. Failures the
 * instance can't go on from are thrown as HostError.
 */
#include "vst3_host.h"

#include "hosts/host_error.h"
#include "hosts/text_util.h"
#include "hosts/vst3/host_objects.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace nym_hosts {

using vst3::Result;
namespace result = vst3::result;

// The host object given to initialize of both the component and the controller. The instance owns
// it through context_, so it outlives the terminate calls in tear_down.
class Vst3Context final : public vst3::Permanent<vst3::IHostApplication> {
public:
    Result getName(char16_t* name) override {
        if (name == nullptr) return result::InvalidArgument;
        vst3::utf8ToUtf16("nym3bandeq", name, vst3::kString128Units);
        return result::Ok;
    }
    // The host makes no objects for the plug-in. The out pointer is nulled first, so a caller that
    // ignores the result doesn't go on with a stale pointer.
    Result createInstance(char*, char*, void** object) override {
        if (object != nullptr) *object = nullptr;
        return result::NotImplemented;
    }
};

// The one point a parameter gets in a block.
class ParameterQueue final : public vst3::Permanent<vst3::IParamValueQueue> {
public:
    // Set once, when Vst3ParameterChanges is built; afterwards just the value changes.
    vst3::ParamId id = 0;
    double value = 0.0;

    vst3::ParamId getParameterId() override { return id; }
    int32_t getPointCount() override { return 1; }
    Result getPoint(int32_t index, int32_t* offset, vst3::ParamValue* point) override {
        // Point 0 is the sole point, so any other index is refused, as are null out pointers. Its
        // offset is 0, which makes a write take effect from the first frame of the block.
        if (index != 0 || offset == nullptr || point == nullptr) return result::InvalidArgument;
        *offset = 0;
        *point = value;
        return result::Ok;
    }
    // These queues carry input to the processor, which may read them but not add to them.
    Result addPoint(int32_t, vst3::ParamValue, int32_t*) override { return result::False; }
};

// A queue for every parameter written since the last call, in the order first written; a
// parameter written twice keeps its last value, as a host's queue for one offset does.
class Vst3ParameterChanges final : public vst3::Permanent<vst3::IParameterChanges> {
public:
    // Makes one queue per parameter up front, at the same position as in params, so a queue's
    // address holds for the life of this object. written_ lists a parameter at most once, so the
    // reserved room is enough and write doesn't allocate.
    explicit Vst3ParameterChanges(const std::vector<vst3::ParameterInfo>& params)
        : queues_(std::make_unique<ParameterQueue[]>(params.size())) {
        for (size_t i = 0; i < params.size(); ++i) queues_[i].id = params[i].id;
        written_.reserve(params.size());
    }
    // The index is a position in the constructor's list, not a parameter id, and is not checked
    // here: set_parameter checks it, and reread_values counts through the same list. Writing 0.1
    // to index 2, 0.5 to index 0 and then 0.9 to index 2 leaves written_ as {2, 0}, with 0.9 in
    // queue 2.
    void write(int32_t index, double normalised) {
        bool listed = false;
        for (int32_t w : written_) listed = listed || w == index;
        if (!listed) written_.push_back(index);
        queues_[static_cast<size_t>(index)].value = normalised;
    }
    // Forgets which parameters were written, at no cost per queue. Old values stay in queues_ but
    // can't be reached until write lists them again with a new value.
    void clear() { written_.clear(); }

    int32_t getParameterCount() override { return static_cast<int32_t>(written_.size()); }
    // Here the index is a position in written_. With written_ as {2, 0}, index 0 gives the queue
    // of parameter 2.
    vst3::IParamValueQueue* getParameterData(int32_t index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        return &queues_[static_cast<size_t>(written_[static_cast<size_t>(index)])];
    }
    // The processor can't add to its input changes; what it wants to report goes to the output
    // list that run passes beside this one.
    vst3::IParamValueQueue* addParameterData(const vst3::ParamId*, int32_t*) override {
        return nullptr;
    }

private:
    std::unique_ptr<ParameterQueue[]> queues_;
    // Positions in queues_ with a value waiting, without duplicates, in the order first written.
    std::vector<int32_t> written_;
};

// The host's component handler: edits are taken as they come, and a request to re-read the
// values is answered as Ardour answers it, by sending on every value that moved.
class Vst3Handler final : public vst3::Permanent<vst3::IComponentHandler, vst3::IUnitHandler> {
public:
    explicit Vst3Handler(Vst3Instance& instance) : instance_(instance) {}
    Result beginEdit(vst3::ParamId) override { return result::Ok; }
    Result performEdit(vst3::ParamId, vst3::ParamValue) override { return result::Ok; }
    Result endEdit(vst3::ParamId) override { return result::Ok; }
    // Runs inside the plug-in's own call. A values-changed flag makes the instance compare the
    // controller's values with shadow_ at once and queue the differences for the next block; other
    // flags are just recorded.
    Result restartComponent(int32_t flags) override {
        restarts.push_back(flags);
        if (choosing_program) ++restarts_while_choosing;
        if ((flags & vst3::restart_flag::ParamValuesChanged) != 0) instance_.reread_values();
        return result::Ok;
    }
    Result notifyUnitSelection(int32_t) override { return result::False; }
    Result notifyProgramListChange(int32_t, int32_t) override {
        ++program_list_changes;
        return result::Ok;
    }
    // The flags of each restart request in order of arrival, kept so that a caller can check what
    // the plug-in asked for.
    std::vector<int32_t> restarts;
    int32_t program_list_changes = 0;
    // Ardour 7 chooses a program holding the lock that its restartComponent takes: a
    // restart asked from inside that call would never return there.
    bool choosing_program = false;
    int32_t restarts_while_choosing = 0;

private:
    // The instance owns this handler, and tear_down takes it away from the controller before
    // either is destroyed.
    Vst3Instance& instance_;
};

}  // namespace nym_hosts

namespace {

using nym_hosts::Vst3Context;
using nym_hosts::Vst3ParameterChanges;
using nym_hosts::Vst3Handler;
using vst3::Result;
namespace result = vst3::result;

using vst3_hosting::query;
using vst3_hosting::utf8;

// Takes a fixed-size char field that may fill its whole array with no closing zero; strnlen stops
// at the field's size where strlen would run past it.
std::string text_of(const char* field, size_t size) {
    return std::string(field, ::strnlen(field, size));
}

// The load hooks of this system.
#if defined(_WIN32)
bool enter_module(const ModuleLibrary& module) {
    const auto init = reinterpret_cast<bool (*)()>(module.symbol("InitDll"));
    return init == nullptr || init();  // optional on Windows
}
// ExitDll is as optional as InitDll, so its absence is passed over.
void exit_module(const ModuleLibrary& module) {
    if (const auto exit = reinterpret_cast<bool (*)()>(module.symbol("ExitDll"))) exit();
}
#else
// Both hooks must be exported before the entry hook is called. Checking ModuleExit here is what
// lets exit_module call it without a null check.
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
    // The order matters: symbols can be looked up only in a library that loaded, and the factory
    // export is checked before the load hook runs, so a module without one is turned away with no
    // hook to undo.
    require_loaded(library_);
    if (library_.symbol("GetPluginFactory") == nullptr)
        throw HostError("cannot load plug-in " + path + ": it exports no GetPluginFactory");
    if (!enter_module(library_))
        throw HostError("cannot load plug-in " + path +
                        ": its load hook failed or is missing");
    // Set after the hook succeeded, so the unload hook is paired with a load hook that returned
    // true.
    entered_ = true;
}

// The unload hook runs in the destructor's body, while library_ is still alive; members are
// destroyed after it. Instances call into this module's code, so they must be gone by then.
Vst3Module::~Vst3Module() {
    if (entered_) exit_module(library_);
}

// The caller receives a reference and must release it, as the Vst3Instance constructor does. The
// result may be null.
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
        // A constructor that throws gets no destructor call, so the half-made objects have to be
        // taken down here. The factory reference is given back on both paths.
        factory->release();
        tear_down();
        throw;
    }
    factory->release();
}

Vst3Instance::~Vst3Instance() { tear_down(); }

// In the host's order; safe to call on a half-made instance.
void Vst3Instance::tear_down() {
    // Each step is guarded by the flag or pointer that shows its counterpart happened. Processing
    // stops before deactivation, the handler goes before the controller terminates, and terminate
    // comes before release, since a released object may no longer exist.
    if (processing_) processor_->setProcessing(0);
    if (active_) component_->setActive(0);
    if (controller_initialised_ && handler_ != nullptr) controller_->setComponentHandler(nullptr);
    if (controller_initialised_) controller_->terminate();
    if (component_initialised_) component_->terminate();
    if (controller_ != nullptr) controller_->release();
    if (processor_ != nullptr) processor_->release();
    if (component_ != nullptr) component_->release();
    // Clearing the flags and pointers makes a second call do nothing.
    processing_ = active_ = controller_initialised_ = component_initialised_ = false;
    controller_ = nullptr;
    processor_ = nullptr;
    component_ = nullptr;
}

// Each pointer and flag is set as soon as its step succeeds, because tear_down reads them to know
// how far this got when a later step throws.
void Vst3Instance::create(vst3::IPluginFactory& factory) {
    vst3::FactoryInfo factory_info{};
    if (factory.getFactoryInfo(&factory_info) == result::Ok)
        vendor_ = text::trim(text_of(factory_info.vendor, sizeof factory_info.vendor));
    vst3::ClassInfo info{};
    bool found = false;
    // Stops at the first audio class. The test on found ends the loop before another getClassInfo
    // could overwrite info, which is used below for the name and class id.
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
    // Set only after initialize succeeded, so tear_down doesn't terminate a component that never
    // came up.
    component_initialised_ = true;
    // query takes a reference of its own, so processor_ and component_ are released separately
    // even when they are one object.
    processor_ = query<vst3::IAudioProcessor>(component_);
    if (processor_ == nullptr) throw HostError("the component is no IAudioProcessor");

    // The component is first asked whether it is the controller as well. If not, it names the
    // controller's class and the factory makes a second object from that.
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
        // The program-change parameter is kept out of params_, so set_parameter, reread_values and
        // the shadow values don't touch it; select_program handles it instead. If there are
        // several, the last is kept.
        if ((param.flags & vst3::param_flag::IsProgramChange) != 0) {
            program_param_ = param;
            continue;
        }
        params_.push_back(param);
        if ((param.flags & vst3::param_flag::IsBypass) != 0 && bypass_ < 0) bypass_ = index;
    }
    // Has to wait until params_ is complete, since one queue is made for each entry.
    changes_ = std::make_unique<Vst3ParameterChanges>(params_);
    reported_ = std::make_unique<vst3_hosting::ParamChanges>();
    // Kept for load_vstpreset, which refuses a preset saved for another class.
    std::memcpy(class_id_, info.cid, sizeof class_id_);
    // The starting point for reread_values. shadow_, params_ and the queues in changes_ share one
    // numbering, so an entry missing from one would shift the others.
    for (const vst3::ParameterInfo& param : params_) shadow_.push_back(controller_->getParamNormalized(param.id));
    // The handler comes last: from the moment the controller has it, a restart request can call
    // reread_values, which uses params_, shadow_ and changes_.
    handler_ = std::make_unique<Vst3Handler>(*this);
    controller_->setComponentHandler(handler_.get());
}

void Vst3Instance::set_up_buses() {
    if (component_->getBusCount(vst3::media_type::Audio, vst3::bus_direction::Input) < 1 ||
        component_->getBusCount(vst3::media_type::Audio, vst3::bus_direction::Output) < 1)
        throw HostError("the component has no audio input or output bus");
    vst3::SpeakerArrangement in[1] = {vst3::arrangement::Stereo};
    vst3::SpeakerArrangement out[1] = {vst3::arrangement::Stereo};
    // Runs from create, before start, because bus arrangements are settled while the component is
    // inactive. Stereo both ways is required, as process passes two channels on each side.
    if (processor_->setBusArrangements(in, 1, out, 1) != result::Ok)
        throw HostError("the processor takes no stereo input and output");
    component_->activateBus(vst3::media_type::Audio, vst3::bus_direction::Input, 0, 1);
    component_->activateBus(vst3::media_type::Audio, vst3::bus_direction::Output, 0, 1);
    // Just noted here; a refusal of 64-bit samples doesn't stop the plug-in from loading.
    doubles_ = processor_->canProcessSampleSize(vst3::sample_size::Float64) == result::Ok;
}

std::string Vst3Instance::parameter_name(int32_t index) const {
    return text::trim(utf8(info(index).title));
}

// Asks the controller, not shadow_. A value given to set_parameter goes to the processor and is
// not sent to the controller from there.
double Vst3Instance::parameter_value(int32_t index) const {
    return controller_->getParamNormalized(info(index).id);
}

// The value is normalised and waits in changes_ until the next run. Updating shadow_ as well keeps
// reread_values from taking the host's own write for a move by the plug-in. An index out of range
// is ignored.
void Vst3Instance::set_parameter(int32_t index, double value) {
    if (index >= 0 && index < num_params()) {
        changes_->write(index, value);
        shadow_[static_cast<size_t>(index)] = value;
    }
}

// Joins the plug-in's text and its units, so "-6.0" with "dB" reads "-6.0 dB". If the controller
// gives no text, the bare normalised number is shown without units.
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

// The set-up must come before activation, and activation before processing. When already
// processing, this returns without looking at the precision, so changing it takes a stop first.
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
    // Set before setProcessing is tried, so that if it is refused, stop or tear_down still
    // deactivates the component.
    active_ = true;
    // Hosts take "not implemented" from setProcessing as success.
    const Result started = processor_->setProcessing(1);
    if (started != result::Ok && started != result::NotImplemented)
        throw HostError("plug-in \"" + name_ + "\" refused to start processing");
    processing_ = true;
    sample_size_ = sample_size;
}

// Undoes start in reverse order. The flags make a repeated call harmless, and sample_size_ is left
// as it was, which load_vstpreset relies on to restart.
void Vst3Instance::stop() {
    if (processing_) processor_->setProcessing(0);
    if (active_) component_->setActive(0);
    processing_ = active_ = false;
}

int32_t Vst3Instance::reported_latency() const {
    return static_cast<int32_t>(processor_->getLatencySamples());
}

// Shared by both process overloads. The sample size must be the one start set up, because it
// decides which buffer pointers the plug-in reads; frames should stay within the max_block()
// announced there.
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
    // Emptied before the call and not after it, since take_reported_values reads the list once
    // process has returned.
    if (reported_->getParameterCount() != 0) reported_->clear();
    data.outputParameterChanges = reported_.get();
    const Result status = processor_->process(&data);
    // Cleared even when the block failed, so a write is handed over once. It also comes before
    // take_reported_values: a restart request made from there can queue new values, which must
    // survive until the next block.
    changes_->clear();
    if (status != result::Ok)
        throw HostError("plug-in \"" + name_ + "\" reported an error while processing");
    take_reported_values();
}

// As Ardour takes them: the last point of each queue becomes the host's value of that
// parameter, and the controller is told it.
void Vst3Instance::take_reported_values() {
    for (int32_t q = 0; q < reported_->getParameterCount(); ++q) {
        vst3::IParamValueQueue* queue = reported_->getParameterData(q);
        const int32_t points = queue->getPointCount();
        int32_t offset = 0;
        double value = 0.0;
        // With three points the one at index 2 is read; an empty or unreadable queue is skipped.
        // Offsets don't matter, as just the value at the end of the block is kept.
        if (points == 0 || queue->getPoint(points - 1, &offset, &value) != result::Ok) continue;
        const vst3::ParamId id = queue->getParameterId();
        for (size_t i = 0; i < params_.size(); ++i) {
            if (params_[i].id != id) continue;
            // shadow_ is updated before the controller is told. If the controller answers with a
            // restart request, reread_values then finds the value already known and doesn't send
            // it back to the processor. Ids not in params_ match nothing and are dropped.
            shadow_[i] = value;
            ++reported_values_;
            controller_->setParamNormalized(id, value);
        }
    }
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

// ---- programs and preset files ---------------------------------------------------------

const std::vector<int32_t>& Vst3Instance::restarts() const { return handler_->restarts; }
int32_t Vst3Instance::restarts_while_choosing_program() const {
    return handler_->restarts_while_choosing;
}
int32_t Vst3Instance::program_list_changes() const { return handler_->program_list_changes; }

// Compares exactly, so the smallest difference counts as a move. A moved value goes into shadow_
// and is queued for the processor's next block.
void Vst3Instance::reread_values() {
    for (size_t i = 0; i < params_.size(); ++i) {
        const double now = controller_->getParamNormalized(params_[i].id);
        if (now == shadow_[i]) continue;
        shadow_[i] = now;
        changes_->write(static_cast<int32_t>(i), now);
    }
}

// Goes from the program parameter's unit to that unit's program list, then reads the list's names.
// The result is empty if there is no program parameter, no IUnitInfo or no matching list.
std::vector<std::string> Vst3Instance::program_names() const {
    std::vector<std::string> names;
    if (!program_param_) return names;
    vst3::IUnitInfo* units = query<vst3::IUnitInfo>(controller_);
    if (units == nullptr) return names;
    int32_t list_id = vst3::kNoProgramListId;
    for (int32_t u = 0; u < units->getUnitCount(); ++u) {
        vst3::UnitInfo unit{};
        if (units->getUnitInfo(u, &unit) == result::Ok && unit.id == program_param_->unitId) list_id = unit.programListId;
    }
    for (int32_t l = 0; l < units->getProgramListCount() && list_id != vst3::kNoProgramListId; ++l) {
        vst3::ProgramListInfo list{};
        if (units->getProgramListInfo(l, &list) != result::Ok || list.id != list_id) continue;
        // A name that can't be read becomes an empty string instead of being left out, so a
        // position in the result remains the program number.
        for (int32_t k = 0; k < list.programCount; ++k) {
            vst3::String128 name{};
            names.push_back(units->getProgramName(list_id, k, name) == result::Ok ? text::trim(utf8(name)) : "");
        }
        break;
    }
    // Gives back the reference that query took; the loops above have no early return that would
    // skip it.
    units->release();
    return names;
}

void Vst3Instance::select_program(int32_t program) {
    if (!program_param_) throw HostError("the plug-in has no program-change parameter");
    // stepCount is one less than the number of programs, so program equal to steps is still valid.
    // With a stepCount of 4, program 3 is sent as 3 / 4 = 0.75; with 0, the only program is 0 and
    // the division is avoided.
    const int32_t steps = program_param_->stepCount;
    if (program < 0 || program > steps) throw HostError("there is no program " + std::to_string(program));
    // Raised just around the controller call, so the handler can count restart requests made from
    // inside it.
    handler_->choosing_program = true;
    controller_->setParamNormalized(program_param_->id, steps > 0 ? static_cast<double>(program) / steps : 0.0);
    handler_->choosing_program = false;
}

// Gives the controller back the values it already holds, the program parameter last. shadow_ and
// changes_ are not written here.
void Vst3Instance::echo_every_value() {
    for (const vst3::ParameterInfo& param : params_)
        controller_->setParamNormalized(param.id, controller_->getParamNormalized(param.id));
    if (program_param_)
        controller_->setParamNormalized(program_param_->id,
                                        controller_->getParamNormalized(program_param_->id));
}

// The controller turns the normalised value into a plain number, and rounding absorbs
// floating-point error, so 2.9999 counts as program 3. Returns -1 when there is no program
// parameter.
int32_t Vst3Instance::chosen_program() const {
    if (!program_param_) return -1;
    return static_cast<int32_t>(std::lround(
        controller_->normalizedParamToPlain(program_param_->id,
                                            controller_->getParamNormalized(program_param_->id))));
}

namespace {

// Reads a little-endian number from its last byte down: bytes 34 12 (hex) give 0x1234. The caller
// must have checked that count bytes exist at that position, and count may be at most 8.
uint64_t read_le(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

// The class id's text in a .vstpreset: its four words as 8 hex digits each, on any system.
std::string class_id_text(const char* cid) {
    const auto* b = reinterpret_cast<const uint8_t*>(cid);
    uint32_t words[4];
    for (int w = 0; w < 4; ++w)
        words[w] = static_cast<uint32_t>(b[4 * w]) << 24 | static_cast<uint32_t>(b[4 * w + 1]) << 16 |
                   static_cast<uint32_t>(b[4 * w + 2]) << 8 | b[4 * w + 3];
    // Under the COM layout the first four bytes are stored reversed and the next two pairs are
    // swapped, so they are put back in order here. Bytes 00 to 77 in steps of 11 (hex) read
    // 00112233 44556677 in the plain layout and 33221100 55447766 in this one. The last eight
    // bytes are the same in both.
    if (vst3::kPlatformUidLayout == vst3::UidLayout::ComGuid) {
        words[0] = static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[2]) << 16 |
                   static_cast<uint32_t>(b[1]) << 8 | b[0];
        words[1] = static_cast<uint32_t>(b[5]) << 24 | static_cast<uint32_t>(b[4]) << 16 |
                   static_cast<uint32_t>(b[7]) << 8 | b[6];
    }
    return text::format("%08X%08X%08X%08X", words[0], words[1], words[2], words[3]);
}

}  // namespace

// Reads and checks the whole file before touching the plug-in, so a damaged or foreign preset
// throws with its state and processing unchanged.
void Vst3Instance::load_vstpreset(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw HostError("cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    // The header is 48 bytes: the class id's 32 characters start at byte 8 and the chunk list's
    // position fills bytes 40 to 47. This check covers those reads.
    if (bytes.size() < 48 || std::memcmp(bytes.data(), "VST3", 4) != 0) throw HostError(path + " is not a .vstpreset file");
    std::string text_id(reinterpret_cast<const char*>(bytes.data() + 8), 32);
    // class_id_text writes capital hex digits, so a preset with small ones must be raised to
    // match.
    for (char& c : text_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text_id != class_id_text(class_id_)) throw HostError(path + " is for another plug-in (class ID mismatch)");
    const uint64_t list_at = read_le(bytes, 40, 8);
    if (list_at == 0 || list_at + 8 > bytes.size() || std::memcmp(bytes.data() + list_at, "List", 4) != 0)
        throw HostError(path + " has no chunk list");
    const uint64_t entries = read_le(bytes, list_at + 4, 4);
    std::optional<std::vector<uint8_t>> comp, cont;
    for (uint64_t e = 0; e < entries; ++e) {
        // Entries of 20 bytes follow the list's 8-byte head: a 4-byte id, an 8-byte offset and an
        // 8-byte size. Entry 2 thus starts 48 bytes after the list does.
        const size_t at = list_at + 8 + 20 * e;
        if (at + 20 > bytes.size()) throw HostError(path + " has a damaged chunk list");
        const uint64_t offset = read_le(bytes, at + 4, 8), size = read_le(bytes, at + 12, 8);
        // Subtracting avoids the overflow that offset + size could have. In a 100-byte file,
        // offset 90 with size 20 is refused because 20 is more than the 10 bytes left.
        if (offset > bytes.size() || size > bytes.size() - offset) throw HostError(path + " has a chunk beyond its end");
        std::vector<uint8_t> chunk(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                   bytes.begin() + static_cast<ptrdiff_t>(offset + size));
        // If an id appears twice, the later chunk wins. Other ids are skipped, though their ranges
        // are checked too.
        if (std::memcmp(bytes.data() + at, "Comp", 4) == 0) comp = std::move(chunk);
        if (std::memcmp(bytes.data() + at, "Cont", 4) == 0) cont = std::move(chunk);
    }
    if (!comp) throw HostError(path + " holds no component state");
    // As Ardour does: not processing while the state changes, then every value re-read.
    const bool was_running = processing_;
    // stop clears processing_, and start needs a precision, so both are worked out before
    // stopping.
    const Precision precision = sample_size_ == vst3::sample_size::Float64 ? Precision::Double : Precision::Single;
    if (was_running) stop();
    vst3_hosting::MemoryStream component_stream(*comp);
    const Result taken = component_->setState(&component_stream);
    if (taken != result::Ok) throw HostError("the component refused the state in " + path);
    // The controller gets a stream of its own: the component has moved the first one's position,
    // and MemoryStream refuses to seek back.
    vst3_hosting::MemoryStream controller_stream(*comp);
    controller_->setComponentState(&controller_stream);
    if (cont) {
        // The controller's own state goes in after the component's, so it is applied on top of it.
        vst3_hosting::MemoryStream own(*cont);
        controller_->setState(&own);
    }
    if (was_running) start(precision);
    // Brings shadow_ up to the loaded state and queues what moved for the next block.
    reread_values();
}

namespace {
// The state of either role: both have getState(IBStream*).
template <typename Role> std::vector<uint8_t> saved_state(Role& role, const char* what) {
    vst3_hosting::MemoryStream stream;
    if (role.getState(&stream) != result::Ok) throw HostError(std::string("the ") + what + " did not save its state");
    return stream.bytes();
}
}  // namespace

std::vector<uint8_t> Vst3Instance::controller_state() const { return saved_state(*controller_, "controller"); }

bool Vst3Instance::set_controller_state(const std::vector<uint8_t>& bytes) {
    vst3_hosting::MemoryStream stream(bytes);
    return controller_->setState(&stream) == result::Ok;
}

std::vector<uint8_t> Vst3Instance::component_state() const { return saved_state(*component_, "component"); }

// The controller is told the state only once the component has taken it, so a refusal leaves the
// two in step. Unlike load_vstpreset, this neither stops processing nor re-reads the values.
bool Vst3Instance::set_component_state(const std::vector<uint8_t>& bytes) {
    vst3_hosting::MemoryStream component_stream(bytes);
    if (component_->setState(&component_stream) != result::Ok) return false;
    vst3_hosting::MemoryStream controller_stream(bytes);
    controller_->setComponentState(&controller_stream);
    return true;
}
