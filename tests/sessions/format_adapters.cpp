/*
 * Maps each format name to a function that opens a module through that format's host class and
 * returns it as a PluginModule the caller owns.
 */
#include "format_adapter.h"

#include "hosts/clap/clap_host.h"
#include "hosts/vst2/vst2_host.h"
#include "hosts/vst3/vst3_host.h"

#include <array>

namespace {

std::unique_ptr<PluginModule> load_vst2(const std::string& path) {
    return std::make_unique<Vst2Module>(path);
}
std::unique_ptr<PluginModule> load_vst3(const std::string& path) {
    return std::make_unique<Vst3Module>(path);
}
// The factory's first plug-in.
std::unique_ptr<PluginModule> load_clap(const std::string& path) {
    return std::make_unique<ClapModule>(path, std::string());
}

}  // namespace

std::span<const FormatAdapter> format_adapters() {
    // Static storage keeps the array alive after the return, since the span only refers to it.
    static constexpr std::array adapters{
        FormatAdapter{"vst2", &load_vst2},
        FormatAdapter{"vst3", &load_vst3},
        FormatAdapter{"clap", &load_clap},
    };
    return adapters;
}
