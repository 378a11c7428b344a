// A VST 2.x host that knows a module only as a host does: dlopen, the exported
// VSTPluginMain, and the AEffect record it returns. Nothing of the plug-in's own code
// is linked in.
#pragma once

#include "vst2/interface/aeffect.h"

#include <cstdint>
#include <string>
#include <vector>

// Where a module given by name alone is looked for, in this order.
std::vector<std::string> plugin_search_dirs();

// The module named on the command line (a path, or a file name found on the search
// path, with or without ".so"), or the default one when the name is empty.
std::string resolve_plugin_path(const std::string& name);

class PluginModule {
public:
    explicit PluginModule(const std::string& path);  // throws ToolError
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const std::string& path() const { return path_; }
    PluginEntryProc entry() const { return entry_; }

private:
    std::string path_;
    void* library_ = nullptr;
    PluginEntryProc entry_ = nullptr;
};

enum class Precision { Single, Double };
const char* precision_name(Precision precision);

// One effect instance, opened with the host's sampling rate and largest block, and
// closed (suspended first if it was running) when it goes.
class PluginInstance {
public:
    PluginInstance(const PluginModule& module, double sample_rate, int32_t max_block);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    AEffect& effect() const { return *effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;

    std::string effect_name() const;
    std::string vendor() const;
    std::string product() const;
    intptr_t vendor_version() const;
    int32_t num_params() const { return effect_->numParams; }
    int32_t num_inputs() const { return effect_->numInputs; }
    int32_t num_outputs() const { return effect_->numOutputs; }
    bool can_replacing() const { return (effect_->flags & vst2::flag::CanReplacing) != 0; }
    bool can_double() const { return (effect_->flags & vst2::flag::CanDoubleReplacing) != 0; }

    // Parameter texts with trailing blanks removed. Modules often write more than the
    // nominal eight characters, so the buffers are generous.
    std::string parameter_name(int32_t index) const;
    std::string parameter_label(int32_t index) const;
    std::string parameter_display(int32_t index) const;
    float parameter(int32_t index) const;
    void set_parameter(int32_t index, float value) const;

    // Resumes the instance for processing in the given precision, and suspends it.
    void start(Precision precision);
    void stop();
    bool running() const { return running_; }

    // Channel pointer arrays of num_inputs() and num_outputs() entries; the outputs are
    // overwritten. A module without the replacing entry gets zeroed outputs and its
    // accumulating entry.
    void process(float** inputs, float** outputs, int32_t frames) const;
    void process(double** inputs, double** outputs, int32_t frames) const;

    double sample_rate() const { return sample_rate_; }
    int32_t max_block() const { return max_block_; }

private:
    static intptr_t host_callback(AEffect* effect, int32_t opcode, int32_t index,
                                  intptr_t value, void* ptr, float opt);

    AEffect* effect_ = nullptr;
    double sample_rate_;
    int32_t max_block_;
    bool running_ = false;
};

// Whether the loaded module is this project's equaliser, whose band layout the
// analogue model and the sampling-rate warning are written for.
bool is_nym3bandeq(const PluginInstance& instance);
