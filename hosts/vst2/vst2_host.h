// The VST 2.x host: it knows a module only as a host does: the loaded file, the exported
// VSTPluginMain, and the AEffect record it returns. Nothing of the plug-in's own code
// is linked in.
#pragma once

#include "hosts/module_library.h"
#include "hosts/plugin_instance.h"
#include "vst2/interface/aeffect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Vst2Module final : public PluginModule {
public:
    explicit Vst2Module(const std::string& path);  // throws HostError
    ~Vst2Module() override;

    PluginFormat format() const override { return PluginFormat::Vst2; }
    std::unique_ptr<PluginInstance> instantiate(double sample_rate,
                                                int32_t max_block) const override;
    PluginEntryProc entry() const { return entry_; }

private:
    ModuleLibrary library_;
    PluginEntryProc entry_ = nullptr;
};

// One effect instance, opened with the host's sampling rate and largest block.
class Vst2Instance final : public PluginInstance {
public:
    Vst2Instance(const Vst2Module& module, double sample_rate, int32_t max_block);
    ~Vst2Instance() override;

    AEffect& effect() const { return *effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;

    PluginFormat format() const override { return PluginFormat::Vst2; }
    std::string name() const override { return effect_name(); }
    std::string vendor() const override;
    int32_t num_inputs() const override { return effect_->numInputs; }
    int32_t num_outputs() const override { return effect_->numOutputs; }
    bool can_double() const override {
        return (effect_->flags & vst2::flag::CanDoubleReplacing) != 0;
    }

    int32_t num_params() const override { return effect_->numParams; }
    std::string parameter_name(int32_t index) const override;
    double parameter_value(int32_t index) const override { return parameter(index); }
    void set_parameter(int32_t index, double value) override {
        set_normalised(index, static_cast<float>(value));
    }
    void set_normalised_parameter(int32_t index, double normalised) override {
        set_normalised(index, static_cast<float>(normalised));
    }
    std::string shown_value(int32_t index) const override;
    std::optional<double> physical_value(int32_t index) const override;
    const char* value_kind() const override { return "normalised"; }

    void start(Precision precision) override;
    void stop() override;
    bool running() const override { return running_; }
    int32_t reported_latency() const override { return effect_->initialDelay; }

    // A module without the replacing entry gets zeroed outputs and its accumulating entry.
    void process(float** inputs, float** outputs, int32_t frames) override;
    void process(double** inputs, double** outputs, int32_t frames) override;

    std::string effect_name() const;
    std::string product() const;
    intptr_t vendor_version() const;
    bool can_replacing() const { return (effect_->flags & vst2::flag::CanReplacing) != 0; }

    // Parameter texts with trailing blanks removed. Modules often write more than the
    // nominal eight characters, so the buffers are generous.
    std::string parameter_label(int32_t index) const;
    std::string parameter_display(int32_t index) const;
    float parameter(int32_t index) const;
    void set_normalised(int32_t index, float value) const;

private:
    static intptr_t host_callback(AEffect* effect, int32_t opcode, int32_t index,
                                  intptr_t value, void* ptr, float opt);

    AEffect* effect_ = nullptr;
    bool running_ = false;
};
