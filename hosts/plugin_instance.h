// What a host program needs of a loaded plug-in, whatever its format: a module file that
// makes instances, and an instance with channels, parameters, a latency and a process
// call. hosts/<format>/ implements it on each format's binary interface alone; nothing
// here knows a format's records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class Precision { Single, Double };
const char* precision_name(Precision precision);  // "single", "double"

enum class PluginFormat { Vst2, Vst3, Clap, Lv2 };
const char* format_name(PluginFormat format);  // "VST 2.x", "VST 3", "CLAP", "LV2"

// One instance, made at the host's sampling rate and largest block, and closed (stopped
// first if it was running) when it goes. Failures throw HostError.
class PluginInstance {
public:
    virtual ~PluginInstance() = default;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    virtual PluginFormat format() const = 0;
    virtual std::string name() const = 0;
    virtual std::string vendor() const = 0;
    // Audio channels, all ports together, in port order.
    virtual int32_t num_inputs() const = 0;
    virtual int32_t num_outputs() const = 0;
    virtual bool can_double() const = 0;

    // Parameters by position 0 to num_params() - 1. A value is the format's own: VST 2.x
    // and VST 3 normalised 0 to 1, CLAP and LV2 the plain value in the parameter's range.
    virtual int32_t num_params() const = 0;
    virtual std::string parameter_name(int32_t index) const = 0;
    virtual double parameter_value(int32_t index) const = 0;
    // Heard from the next process call on, as a host's write between two calls is.
    virtual void set_parameter(int32_t index, double value) = 0;
    // The same from a normalised value, 0 to 1, mapped onto the parameter's range as the
    // format's hosts map an automation lane.
    virtual void set_normalised_parameter(int32_t index, double normalised) = 0;
    // The position of the parameter that bypasses the plug-in, or -1 for none.
    virtual int32_t bypass_parameter() const { return -1; }
    // "2500.000 Hz": the value as the plug-in shows it, unit included.
    virtual std::string shown_value(int32_t index) const = 0;
    // The value in the parameter's own unit (Hz, dB), when it is a number.
    virtual std::optional<double> physical_value(int32_t index) const = 0;
    // What parameter_value() is, for messages: "normalised" or "value".
    virtual const char* value_kind() const = 0;

    // Starts the instance for processing in the given precision, and stops it.
    virtual void start(Precision precision) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;

    // The delay the plug-in reports: a VST 2.x initial delay, or the CLAP latency, which
    // is only known while started.
    virtual int32_t reported_latency() const = 0;

    // Channel pointer arrays of num_inputs() and num_outputs() entries, at most
    // max_block() frames; the outputs are overwritten.
    virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void process(double** inputs, double** outputs, int32_t frames) = 0;

    double sample_rate() const { return sample_rate_; }
    int32_t max_block() const { return max_block_; }

protected:
    PluginInstance(double sample_rate, int32_t max_block)
        : sample_rate_(sample_rate),
          max_block_(max_block) {}

private:
    double sample_rate_;
    int32_t max_block_;
};

// A loaded module file; it stays loaded while it lives.
class PluginModule {
public:
    virtual ~PluginModule() = default;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const std::string& path() const { return path_; }
    virtual PluginFormat format() const = 0;
    virtual std::unique_ptr<PluginInstance> instantiate(double sample_rate,
                                                        int32_t max_block) const = 0;

protected:
    explicit PluginModule(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};
