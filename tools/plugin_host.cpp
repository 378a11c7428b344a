/*
 * Turns the name given for a plug-in into a module path and loads it with the class for its
 * format. load_plugin resolves first and picks the format from the resolved path, so defaults and
 * typed names take the same route. is_nym3bandeq then tells whether an instance is the equaliser.
 */
#include "plugin_host.h"

#include "clap_host.h"
#include "tool_error.h"
#include "vst2_host.h"

#include <sys/stat.h>

#include <cstdlib>

const char* precision_name(Precision precision) {
    return precision == Precision::Double ? "double" : "single";
}

const char* format_name(PluginFormat format) {
    return format == PluginFormat::Clap ? "CLAP" : "VST 2.x";
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string resolve_plugin_path(const std::string& name) {
    if (name.empty()) {
        // The variable's value is returned as it stands, without a search, and comes before the
        // built-in default.
        if (const char* from_env = std::getenv("NYM3BANDEQ_PLUGIN"); from_env && *from_env)
            return from_env;
#ifdef NYM_DEFAULT_PLUGIN
        if (is_regular_file(NYM_DEFAULT_PLUGIN)) return NYM_DEFAULT_PLUGIN;
#endif
        // An installed copy: the CLAP plug-in first, as the build's default is.
        try {
            return resolve_clap_path("nym3bandeq.clap");
        } catch (const ToolError&) {
            return resolve_vst2_path("nym3bandeq.so");
        }
    }
    if (is_clap_name(name)) {
        const ClapName split = split_clap_name(name);
        const std::string file = resolve_clap_path(split.file);
        // The plug-in ID is put back after the path because load_plugin splits the result again to
        // pass it to ClapModule.
        return split.plugin_id.empty() ? file : file + "#" + split.plugin_id;
    }
    return resolve_vst2_path(name);
}

std::unique_ptr<PluginModule> load_plugin(const std::string& name) {
    const std::string path = resolve_plugin_path(name);
    if (is_clap_name(path)) {
        const ClapName split = split_clap_name(path);
        return std::make_unique<ClapModule>(split.file, split.plugin_id);
    }
    return std::make_unique<Vst2Module>(path);
}

bool is_nym3bandeq(const PluginInstance& instance) {
    // The cast gives null for any other format, which then goes on to the checks by name.
    if (const auto* vst2 = dynamic_cast<const Vst2Instance*>(&instance))
        return is_nym3bandeq_vst2(*vst2);
    // A CLAP plug-in has no numeric identity to check; ours is known by its name, its
    // stereo pair of channels and its fifteen band parameters.
    if (instance.name() != "Nym3BandEQ" || instance.num_inputs() != 2 ||
        instance.num_outputs() != 2 || instance.num_params() < 15)
        return false;
    for (const char* band : {"LF", "LMF", "MF", "HMF", "HF"})
        for (const char* kind : {"Quality", "Frequency", "Level"}) {
            bool found = false;
            const std::string wanted = std::string(band) + " " + kind;
            // Parameters are looked up by exact name, such as "LMF Quality", so their order and
            // any extra ones do not matter.
            for (int32_t i = 0; i < instance.num_params() && !found; ++i)
                found = instance.parameter_name(i) == wanted;
            if (!found) return false;
        }
    return true;
}
