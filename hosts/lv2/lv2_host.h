// The LV2 host: it finds a plug-in as most LV2 hosts do, through lilv (the bundles on
// LV2_PATH, or one bundle named), reads its ports from the bundle's description, and runs
// an instance through the descriptor lilv hands out: every control port connected to a
// value the host owns, the audio ports connected for each call. A parameter is a control
// input port, in port order, its value the plain value in the port's range; it is heard
// from the next run on. The latency is the latency port's value after a run. LV2 audio is
// single precision only.
#pragma once

#include "hosts/plugin_instance.h"

#include <lilv/lilv.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Lv2Module final : public PluginModule {
public:
    // The plug-in `uri` of the bundle folder `bundle`, or of every bundle on LV2_PATH when
    // it is empty; throws HostError.
    explicit Lv2Module(const std::string& uri, const std::string& bundle = {});
    ~Lv2Module() override;

    PluginFormat format() const override { return PluginFormat::Lv2; }
    std::unique_ptr<PluginInstance> instantiate(double sample_rate,
                                                int32_t max_block) const override;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
};

class Lv2Instance final : public PluginInstance {
public:
    // Throws HostError when the plug-in refuses the rate.
    Lv2Instance(const Lv2Module& module, double sample_rate, int32_t max_block);
    ~Lv2Instance() override;

    PluginFormat format() const override { return PluginFormat::Lv2; }
    std::string name() const override { return name_; }
    std::string vendor() const override { return vendor_; }
    int32_t num_inputs() const override { return static_cast<int32_t>(audio_in_.size()); }
    int32_t num_outputs() const override { return static_cast<int32_t>(audio_out_.size()); }
    bool can_double() const override { return false; }

    int32_t num_params() const override { return static_cast<int32_t>(params_.size()); }
    std::string parameter_name(int32_t index) const override { return param(index).name; }
    double parameter_value(int32_t index) const override;
    void set_parameter(int32_t index, double value) override;
    // The port's minimum to maximum, in whole steps for an integer or toggled port.
    void set_normalised_parameter(int32_t index, double normalised) override;
    std::string shown_value(int32_t index) const override;
    std::optional<double> physical_value(int32_t index) const override {
        return parameter_value(index);
    }
    const char* value_kind() const override { return "value"; }

    void start(Precision precision) override;
    void stop() override;
    bool running() const override { return active_; }
    // The latency port's value after the last run; 0 for a plug-in without one.
    int32_t reported_latency() const override;

    void process(float** inputs, float** outputs, int32_t frames) override;
    void process(double** inputs, double** outputs, int32_t frames) override;

private:
    struct Parameter {
        uint32_t port;
        std::string name;
        std::string unit;  // the unit's symbol, when the port names a known unit
        float minimum, maximum;
        bool whole;  // integer or toggled
    };
    const Parameter& param(int32_t index) const { return params_[static_cast<size_t>(index)]; }

    // What the host offers a plug-in at instantiation (URIDs, block lengths) and the
    // buffers of its atom ports; see lv2_host.cpp.
    struct Features;
    std::unique_ptr<Features> features_;
    LilvInstance* instance_ = nullptr;
    std::string name_, vendor_;
    std::vector<uint32_t> audio_in_, audio_out_;
    std::vector<Parameter> params_;
    std::vector<float> controls_;  // a value for every port; control ports are connected to theirs
    std::optional<uint32_t> latency_port_;
    bool active_ = false;
};
