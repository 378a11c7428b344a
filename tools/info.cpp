// nym3bandeq info: what a host learns of a module through the effect record.
#include "commands.h"
#include "options.h"
#include "stream_processor.h"
#include "text_util.h"
#include "tool_error.h"
#include "vst_host.h"

#include <array>
#include <cstdio>

namespace {

std::string flag_text(int32_t flags) {
    struct Named {
        int32_t bit;
        const char* name;
    };
    constexpr Named kNamed[] = {
        {vst2::flag::HasEditor, "has an editor"},
        {vst2::flag::CanReplacing, "processes replacing"},
        {vst2::flag::ProgramChunks, "programs as chunks"},
        {vst2::flag::IsSynth, "is a synth"},
        {vst2::flag::NoSoundInStop, "no sound in stop"},
        {vst2::flag::CanDoubleReplacing, "processes double replacing"},
    };
    std::string out = text::format("0x%08X", static_cast<unsigned>(flags));
    std::string names;
    int32_t rest = flags;
    for (const Named& n : kNamed) {
        if ((flags & n.bit) == 0) continue;
        names += (names.empty() ? "" : ", ") + std::string(n.name);
        rest &= ~n.bit;
    }
    if (rest != 0) names += (names.empty() ? "" : ", ") + text::format("other bits 0x%X", static_cast<unsigned>(rest));
    return names.empty() ? out : out + ": " + names;
}

std::string category_text(intptr_t category) {
    switch (category) {
    case 0: return "0 (unknown)";
    case 1: return "1 (effect)";
    case 2: return "2 (synth)";
    default: return text::format("%ld", static_cast<long>(category));
    }
}

}  // namespace

int run_info(const std::vector<std::string>& args) {
    const Options options(args, {}, {"plugin"});
    if (!options.positional().empty())
        throw UsageError("info takes no file arguments: \"" + options.positional()[0] + "\"");
    const PluginModule module(resolve_plugin_path(options.last("plugin").value_or("")));
    constexpr double kRate = 44100.0;
    const PluginInstance instance(module, kRate, 512);
    const AEffect& effect = instance.effect();

    std::array<char, 256> program{};
    instance.dispatch(vst2::op::GetProgramName, 0, 0, program.data());
    const intptr_t current_program = instance.dispatch(vst2::op::GetProgram);

    std::string latency;
    try {
        const Latency found = find_latency(module, kRate, 512, Precision::Single);
        latency = text::format("%d samples reported; %d samples %s", effect.initialDelay,
                               found.frames, latency_source_text(found.source));
        if (found.source == Latency::Source::Reported)
            latency = text::format("%d samples, reported by the plug-in", found.frames);
    } catch (const ToolError& e) {
        latency = text::format("%d samples reported (not measurable: %s)", effect.initialDelay, e.what());
    }

    std::printf("plug-in         %s\n", module.path().c_str());
    std::printf("effect          %s\n", instance.effect_name().c_str());
    std::printf("vendor          %s\n", instance.vendor().c_str());
    std::printf("product         %s\n", instance.product().c_str());
    std::printf("vendor version  %ld\n", static_cast<long>(instance.vendor_version()));
    std::printf("unique ID       '%s' = %d (0x%08X)\n", text::four_char_text(effect.uniqueID).c_str(),
                effect.uniqueID, static_cast<unsigned>(effect.uniqueID));
    std::printf("plug-in version %d\n", effect.version);
    std::printf("VST version     %ld\n", static_cast<long>(instance.dispatch(vst2::op::GetVstVersion)));
    std::printf("category        %s\n", category_text(instance.dispatch(vst2::op::GetCategory)).c_str());
    std::printf("channels        %d in, %d out\n", effect.numInputs, effect.numOutputs);
    std::printf("flags           %s\n", flag_text(effect.flags).c_str());
    std::printf("programs        %d, current %ld \"%s\"\n", effect.numPrograms,
                static_cast<long>(current_program), text::trim(program.data()).c_str());
    std::printf("initial delay   %s\n", latency.c_str());
    std::printf("\nparameters      %d\n", effect.numParams);
    std::printf("%5s  %-16s %-6s %-14s %s\n", "index", "name", "label", "display", "normalised");
    for (int32_t i = 0; i < effect.numParams; ++i) {
        std::printf("%5d  %-16s %-6s %-14s %.7g\n", i, instance.parameter_name(i).c_str(),
                    instance.parameter_label(i).c_str(), instance.parameter_display(i).c_str(),
                    static_cast<double>(instance.parameter(i)));
    }
    return 0;
}
