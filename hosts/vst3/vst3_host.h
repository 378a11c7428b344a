// The VST 3 host: it knows a module only as a host does: the loaded file, the hooks each
// system's hosts call around loading (ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on
// Windows), GetPluginFactory and the interfaces of vst3/interface/. The factory's first
// audio module class is the instance, with its IAudioProcessor and its IEditController
// (the component itself, or the controller class it names). Nothing of the plug-in's own
// code is linked in.
//
// A parameter write goes to the parameter the controller lists at that index, normalised
// as VST 3 hosts send values, as a point at offset 0 of that parameter's queue in the next
// process call's IParameterChanges. start() sets the processor up for the precision,
// which VST 3 fixes before processing starts, activates it and starts processing.
#pragma once

#include "hosts/module_library.h"
#include "hosts/plugin_instance.h"
#include "vst3/interface/vst3.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vst3_hosting {
class ParamChanges;
}
namespace nym_hosts {
class Vst3Context;
class Vst3ParameterChanges;
class Vst3Handler;
}  // namespace nym_hosts

class Vst3Module final : public PluginModule {
public:
    // Loads the file and calls its load hook; throws HostError.
    explicit Vst3Module(const std::string& path);
    ~Vst3Module() override;

    PluginFormat format() const override { return PluginFormat::Vst3; }
    std::unique_ptr<PluginInstance> instantiate(double sample_rate,
                                                int32_t max_block) const override;

    // A reference of the caller's own, or null.
    vst3::IPluginFactory* factory() const;

private:
    ModuleLibrary library_;
    bool entered_ = false;
};

class Vst3Instance final : public PluginInstance {
public:
    Vst3Instance(const Vst3Module& module, double sample_rate, int32_t max_block);
    ~Vst3Instance() override;

    PluginFormat format() const override { return PluginFormat::Vst3; }
    std::string name() const override { return name_; }
    std::string vendor() const override { return vendor_; }
    int32_t num_inputs() const override { return 2; }
    int32_t num_outputs() const override { return 2; }
    bool can_double() const override { return doubles_; }

    int32_t num_params() const override { return static_cast<int32_t>(params_.size()); }
    std::string parameter_name(int32_t index) const override;
    double parameter_value(int32_t index) const override;
    void set_parameter(int32_t index, double value) override;
    void set_normalised_parameter(int32_t index, double normalised) override {
        set_parameter(index, normalised);
    }
    int32_t bypass_parameter() const override { return bypass_; }
    std::string shown_value(int32_t index) const override;
    std::optional<double> physical_value(int32_t index) const override;
    const char* value_kind() const override { return "normalised"; }

    void start(Precision precision) override;
    void stop() override;
    bool running() const override { return processing_; }
    int32_t reported_latency() const override;

    void process(float** inputs, float** outputs, int32_t frames) override;
    void process(double** inputs, double** outputs, int32_t frames) override;

    vst3::IComponent& component() const { return *component_; }
    vst3::IAudioProcessor& processor() const { return *processor_; }
    vst3::IEditController& controller() const { return *controller_; }

    // Programs, as Ardour and Qtractor reach them: the program-change parameter (kept off
    // the parameter list above, as those hosts keep it off their automation lanes), the
    // names of the program list of its unit through IUnitInfo, and a choice of program as
    // setParamNormalized on it. When the controller then asks for the values to be re-read
    // (restartComponent), every value that moved goes to the processor at the next block.
    // Values the processor reports in a block (output parameter changes) become the host's
    // and are told to the controller, as Ardour does.
    bool has_program_parameter() const { return program_param_.has_value(); }
    std::vector<std::string> program_names() const;  // empty without a program list
    void select_program(int32_t program);
    // The program the controller says is chosen (the program-change parameter's value).
    int32_t chosen_program() const;
    // What the controller asked of the host: restartComponent flags in order, how many of
    // them came from inside select_program (a lock-up in Ardour 7), and how often it said
    // its program list changed.
    const std::vector<int32_t>& restarts() const;
    int32_t restarts_while_choosing_program() const;
    int32_t program_list_changes() const;
    // Values the processor has reported so far, one per parameter and block.
    int32_t reported_values() const { return reported_values_; }
    // The host's value of a parameter: the last it sent, re-read or was told.
    double host_value(int32_t index) const { return shadow_[static_cast<size_t>(index)]; }
    // What some hosts do after any change: every parameter, the program-change one too,
    // set to the value the controller gives for it.
    void echo_every_value();

    // A .vstpreset file as the SDK's loader and Ardour load one: the class id must be the
    // component's; "Comp" goes to the component's setState and the controller's
    // setComponentState, "Cont" to the controller's setState. Throws HostError saying why a
    // file is refused.
    void load_vstpreset(const std::string& path);
    // The component's and the controller's state, as a host saves them with a session.
    std::vector<uint8_t> component_state() const;
    bool set_component_state(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> controller_state() const;
    bool set_controller_state(const std::vector<uint8_t>& bytes);

private:
    void create(vst3::IPluginFactory& factory);
    void tear_down();
    void set_up_buses();
    void run(int32_t sample_size, vst3::AudioBusBuffers& in, vst3::AudioBusBuffers& out,
             int32_t frames);
    const vst3::ParameterInfo& info(int32_t index) const {
        return params_[static_cast<size_t>(index)];
    }

    std::unique_ptr<nym_hosts::Vst3Context> context_;
    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    bool component_initialised_ = false;
    bool controller_initialised_ = false;
    bool active_ = false;
    bool processing_ = false;
    int32_t sample_size_ = vst3::sample_size::Float32;
    bool doubles_ = false;
    std::string name_, vendor_;
    std::vector<vst3::ParameterInfo> params_;
    int32_t bypass_ = -1;
    std::unique_ptr<nym_hosts::Vst3ParameterChanges> changes_;
    std::unique_ptr<vst3_hosting::ParamChanges> reported_;
    int32_t reported_values_ = 0;
    void take_reported_values();
    std::optional<vst3::ParameterInfo> program_param_;
    char class_id_[16] = {};
    // The values last read or written, to send on only those a re-read finds moved.
    std::vector<double> shadow_;
    std::unique_ptr<nym_hosts::Vst3Handler> handler_;
    friend class nym_hosts::Vst3Handler;
    void reread_values();
};
