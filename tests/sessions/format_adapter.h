// What the session host needs from a plug-in format: one stereo instance, its parameters
// written by index as normalised values, and its audio entries. Each format's adapter
// reaches the module through that format's binary interface alone, as its hosts do.
//
// A format joins the checks in three steps: its module is made with
// nym_add_plugin_module(... FORMAT <f> SESSIONS); <f>_adapter.cpp here defines
// instantiate_<f>() on that format's records (writes queued by set_parameter go to the
// plug-in with the next process call, as a host's automation does); and the function is
// declared below and listed in format_adapters.cpp, the file added to CMakeLists.txt.
#pragma once

#include "module_library.h"

#include <memory>
#include <span>
#include <string>

class PluginInstance {
public:
    virtual ~PluginInstance() = default;

    virtual int parameter_count() const = 0;
    // The parameter that bypasses the plug-in, or -1 for none: the sessions that try
    // settings keep it off, so that the settings are heard.
    virtual int bypass_parameter() const { return -1; }
    // Heard from the next process call on, as a host's write between two calls is.
    virtual void set_parameter(int index, double normalised) = 0;
    virtual bool processes_double() const = 0;
    // Two input and two output channels of frames samples each; false when the plug-in
    // reports that it could not process the call.
    virtual bool process(float* const* inputs, float* const* outputs, int frames) = 0;
    virtual bool process(double* const* inputs, double* const* outputs, int frames) = 0;
};

struct FormatAdapter {
    const char* format;  // as given to --format: "vst2", "vst3", "clap", ...
    // A new instance running at sample_rate with calls of at most max_block frames;
    // null, with the reason in error, when the module does not give one.
    std::unique_ptr<PluginInstance> (*instantiate)(const ModuleLibrary& module, double sample_rate,
                                                   int max_block, std::string& error);
};

// Every format the session host can run; one entry per adapter.
std::span<const FormatAdapter> format_adapters();

std::unique_ptr<PluginInstance> instantiate_vst2(const ModuleLibrary& module, double sample_rate,
                                                 int max_block, std::string& error);
std::unique_ptr<PluginInstance> instantiate_clap(const ModuleLibrary& module, double sample_rate,
                                                 int max_block, std::string& error);
std::unique_ptr<PluginInstance> instantiate_vst3(const ModuleLibrary& module, double sample_rate,
                                                 int max_block, std::string& error);
