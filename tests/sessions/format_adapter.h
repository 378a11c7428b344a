// The formats the session host runs: each loads a module through that format's host in
// hosts/, which reaches it through the format's binary interface alone, as its hosts do.
// A parameter write by index is normalised (hosts/plugin_instance.h maps it onto the
// parameter's range as the format's hosts do) and is heard from the next process call on.
//
// A format joins the checks in three steps: its module is made with
// nym_add_plugin_module(... FORMAT <f> SESSIONS); hosts/<f>/ has its host; and the format
// is listed in format_adapters.cpp with the function that loads its module.
#pragma once

#include "hosts/plugin_instance.h"

#include <memory>
#include <span>
#include <string>

struct FormatAdapter {
    const char* format;  // as given to --format: "vst2", "vst3", "clap", ...
    // The module loaded, its entry initialised; throws HostError.
    std::unique_ptr<PluginModule> (*load)(const std::string& path);
};

// Every format the session host can run; one entry per format.
std::span<const FormatAdapter> format_adapters();
