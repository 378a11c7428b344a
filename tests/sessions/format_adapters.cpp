/*
 * The table of formats, static because the returned span refers to it without owning it.
 */
#include "format_adapter.h"

#include <array>

std::span<const FormatAdapter> format_adapters() {
    static constexpr std::array adapters{
        FormatAdapter{"vst2", &instantiate_vst2},
        FormatAdapter{"vst3", &instantiate_vst3},
        FormatAdapter{"clap", &instantiate_clap},
    };
    return adapters;
}
