/*
 * Maps the precision and format enumerations to string literals.
 */
#include "plugin_instance.h"

const char* precision_name(Precision precision) {
    return precision == Precision::Double ? "double" : "single";
}

const char* format_name(PluginFormat format) {
    switch (format) {
    case PluginFormat::Clap: return "CLAP";
    case PluginFormat::Vst3: return "VST 3";
    case PluginFormat::Lv2: return "LV2";
    // Shares the return below, which also answers values outside the enumeration.
    case PluginFormat::Vst2: break;
    }
    return "VST 2.x";
}
