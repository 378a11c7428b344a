// The CLAP host: it knows a module only as a host does: the loaded file, the exported
// clap_entry record, its plug-in factory and the records and extension tables of
// clap/interface/. Nothing of the plug-in's own code is linked in.
//
// The host is single-threaded, so its main thread is also the thread that processes.
// The thread check a plug-in may ask for tells the two roles apart by what the host is
// doing: inside start_processing, process, stop_processing and a flush while active the
// host is on the audio thread and not on the main thread; everywhere else the reverse.
#pragma once

#include "clap/interface/abi.h"
#include "clap/interface/extensions.h"
#include "clap/interface/presets.h"
#include "hosts/module_library.h"
#include "hosts/plugin_instance.h"

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ClapModule final : public PluginModule {
public:
    // Loads the file, initialises its entry and picks the plug-in `plugin_id` of its
    // factory, or the first one. Throws HostError.
    ClapModule(const std::string& path, const std::string& plugin_id);
    ~ClapModule() override;

    PluginFormat format() const override { return PluginFormat::Clap; }
    std::unique_ptr<PluginInstance> instantiate(double sample_rate,
                                                int32_t max_block) const override;

    const clap::PluginEntry& entry() const { return *entry_; }
    const clap::PluginFactory& factory() const { return *factory_; }
    const clap::PluginDescriptor& descriptor() const { return *descriptor_; }
    // Every descriptor of the factory, in its order.
    std::vector<const clap::PluginDescriptor*> descriptors() const;

    // What a host's preset browser learns from the preset-discovery factory (the current
    // id, else the compat one): every provider initialised with an indexer, every declared
    // location asked for its presets (a FILE folder file by file with the declared
    // extensions). Empty when the module has no such factory; throws HostError for a
    // provider that misbehaves.
    struct DiscoveredPreset {
        std::string name;
        std::string load_key;
        std::string description;
        uint32_t kind = 0;
        std::string location;  // empty for kind "plugin"
        uint32_t flags = 0;
        std::vector<std::string> plugin_ids;  // "clap:<id>"
    };
    std::vector<DiscoveredPreset> discover_presets() const;

private:
    ModuleLibrary library_;
    const clap::PluginEntry* entry_ = nullptr;
    const clap::PluginFactory* factory_ = nullptr;
    const clap::PluginDescriptor* descriptor_ = nullptr;
};

// What a plug-in asked of the host record; a batch host has nothing to do for any of it,
// but the command-line host's info shows it.
struct ClapHostRequests {
    int restart = 0;
    int process = 0;
    int callback = 0;
    int latency_changed = 0;
    int rescan_values = 0;  // params.rescan with the values flag
    int rescan_other = 0;   // with any other flag
    int flush = 0;
    int mark_dirty = 0;
    std::vector<std::string> presets_loaded;  // preset-load's loaded: the key, else the location
    std::vector<std::string> preset_errors;   // its on_error messages
};

class ClapInstance final : public PluginInstance {
public:
    ClapInstance(const ClapModule& module, double sample_rate, int32_t max_block);
    ~ClapInstance() override;

    PluginFormat format() const override { return PluginFormat::Clap; }
    std::string name() const override;
    std::string vendor() const override;
    int32_t num_inputs() const override { return channels(inputs_); }
    int32_t num_outputs() const override { return channels(outputs_); }
    bool can_double() const override;

    int32_t num_params() const override { return static_cast<int32_t>(params_.size()); }
    std::string parameter_name(int32_t index) const override;
    double parameter_value(int32_t index) const override;
    void set_parameter(int32_t index, double value) override;
    // The parameter's minimum to maximum, in whole steps for a stepped one.
    void set_normalised_parameter(int32_t index, double normalised) override;
    int32_t bypass_parameter() const override;
    std::string shown_value(int32_t index) const override;
    std::optional<double> physical_value(int32_t index) const override {
        return parameter_value(index);
    }
    const char* value_kind() const override { return "value"; }

    // activate(rate, 1, max block) and start_processing; stop_processing and deactivate.
    void start(Precision precision) override;
    void stop() override;
    bool running() const override { return active_; }
    int32_t reported_latency() const override { return latency_; }

    void process(float** inputs, float** outputs, int32_t frames) override;
    void process(double** inputs, double** outputs, int32_t frames) override;

    const clap::PluginDescriptor& descriptor() const { return *descriptor_; }
    const std::vector<clap::AudioPortInfo>& input_ports() const { return inputs_; }
    const std::vector<clap::AudioPortInfo>& output_ports() const { return outputs_; }
    const clap::ParamInfo& param_info(int32_t index) const {
        return params_[static_cast<size_t>(index)];
    }
    bool offers_latency() const { return latency_table_ != nullptr; }
    const ClapHostRequests& requests() const { return requests_; }

    // preset-load's from_location; false when the plug-in has no such extension or refuses.
    bool load_preset(uint32_t kind, const char* location, const char* load_key);
    // The state extension's save and load, over whole buffers; throws HostError when the
    // plug-in has no state extension.
    std::vector<uint8_t> save_state();
    bool load_state(const std::vector<uint8_t>& bytes);

    // The plug-in's own text for a value of parameter `index`, and its reading of a text.
    std::optional<std::string> value_text(int32_t index, double value) const;
    std::optional<double> text_value(int32_t index, const std::string& text) const;

private:
    static int32_t channels(const std::vector<clap::AudioPortInfo>& ports);
    template <typename Sample> void run(Sample** inputs, Sample** outputs, int32_t frames);

    static ClapInstance* self(const clap::Host* host);
    static const void* host_extension(const clap::Host* host, const char* id);
    static void request_restart(const clap::Host* host);
    static void request_process(const clap::Host* host);
    static void request_callback(const clap::Host* host);
    static bool is_main_thread(const clap::Host* host);
    static bool is_audio_thread(const clap::Host* host);
    static void latency_changed(const clap::Host* host);
    static void host_rescan(const clap::Host* host, uint32_t flags);
    static void host_clear(const clap::Host* host, clap::Id id, uint32_t flags);
    static void host_request_flush(const clap::Host* host);
    static void state_mark_dirty(const clap::Host* host);
    static void preset_error(const clap::Host* host, uint32_t kind, const char* location, const char* key,
                             int32_t os_error, const char* message);
    static void preset_loaded(const clap::Host* host, uint32_t kind, const char* location, const char* key);

    clap::Host host_{};
    std::thread::id main_thread_;
    bool in_audio_call_ = false;
    ClapHostRequests requests_;

    const clap::Plugin* plugin_ = nullptr;
    const clap::PluginDescriptor* descriptor_ = nullptr;  // the instance's, or the factory's
    const clap::PluginAudioPorts* ports_table_ = nullptr;
    const clap::PluginParams* params_table_ = nullptr;
    const clap::PluginLatency* latency_table_ = nullptr;
    std::vector<clap::AudioPortInfo> inputs_, outputs_;
    std::vector<clap::ParamInfo> params_;

    bool active_ = false;
    Precision precision_ = Precision::Single;
    int32_t latency_ = 0;
    int64_t steady_time_ = 0;
    // Values set while active, handed over at frame 0 of the next block.
    std::vector<clap::ParamValueEvent> pending_;
    std::vector<clap::AudioBuffer> in_buffers_, out_buffers_;
};
