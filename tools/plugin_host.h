// Which module the command line names, and in which format: the file name decides (".clap"
// is CLAP, anything else VST 2.x), and a name alone is looked for on the format's search
// path. The module is then loaded by the format's host in hosts/, over the format-free
// instance of hosts/plugin_instance.h that the subcommands use.
#pragma once

#include "hosts/plugin_instance.h"

#include <memory>
#include <string>
#include <vector>

// Where a CLAP file given by name alone is looked for, in this order (each searched
// with its subfolders).
std::vector<std::string> clap_search_dirs();

// A CLAP file's path from a path or a file name on the search path; throws ToolError.
std::string resolve_clap_path(const std::string& name);

// "x.clap#org.example.id" into the file and the plug-in ID (empty: the first).
struct ClapName {
    std::string file;
    std::string plugin_id;
};
ClapName split_clap_name(const std::string& name);
bool is_clap_name(const std::string& name);

// Where a VST module given by name alone is looked for, in this order.
std::vector<std::string> vst2_search_dirs();

// A VST module's path from a path or a file name (with or without ".so") on the search
// path; throws ToolError when there is none.
std::string resolve_vst2_path(const std::string& name);

// The module named on the command line: a path, or a file name found on the format's
// search path ("x.clap" on the CLAP one, anything else with or without ".so" on the VST
// one), or the default module when the name is empty. A CLAP name may end in "#ID" to
// choose a plug-in of the file other than its first.
std::string resolve_plugin_path(const std::string& name);

// Loads the module that resolve_plugin_path names; throws ToolError or HostError.
std::unique_ptr<PluginModule> load_plugin(const std::string& name);

bool is_regular_file(const std::string& path);

// Whether the instance is this project's equaliser, whose bands the analogue model is
// written for.
bool is_nym3bandeq(const PluginInstance& instance);
