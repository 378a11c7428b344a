// nym3bandeq info: what a host learns of a module through its binary interface: the
// effect record of a VST 2.x module, the factory, descriptor, ports and parameters of a
// CLAP plug-in.
#include "hosts/clap/clap_host.h"
#include "hosts/host_error.h"
#include "commands.h"
#include "options.h"
#include "parameter_setting.h"
#include "stream_processor.h"
#include "hosts/text_util.h"
#include "tool_error.h"
#include "hosts/vst2/vst2_host.h"

#include <array>
#include <cstdio>

namespace {

// Gives the flags in hexadecimal, then the names of the known bits, then whatever bits are left
// over. With no bit set the result is the number alone.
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
        // One side of the + has to be a std::string, since two C strings can't be added.
        names += (names.empty() ? "" : ", ") + std::string(n.name);
        // Clearing each named bit leaves in `rest` just those the table doesn't know, so an
        // unfamiliar flag still shows up in the printout.
        rest &= ~n.bit;
    }
    if (rest != 0) names += (names.empty() ? "" : ", ") + text::format("other bits 0x%X", static_cast<unsigned>(rest));
    return names.empty() ? out : out + ": " + names;
}

// A category outside the table is printed as its bare number.
std::string category_text(intptr_t category) {
    switch (category) {
    case 0: return "0 (unknown)";
    case 1: return "1 (effect)";
    case 2: return "2 (synth)";
    default: return text::format("%ld", static_cast<long>(category));
    }
}

}  // namespace

namespace {

// Describes the latency as the plug-in states it and as it was found. A ToolError or HostError
// becomes part of the text, so a plug-in that can't be measured still gets the rest of its report.
// `reported` is used for VST 2.x and in the failure texts; otherwise the CLAP figure comes from
// find_latency().
std::string latency_text(const PluginModule& module, double rate, int32_t reported) {
    try {
        const Latency found = find_latency(module, rate, 512, Precision::Single);
        if (module.format() == PluginFormat::Vst2) {
            // When the figure found came from elsewhere than the plug-in's report, both are shown,
            // so a wrong or missing report is visible.
            if (found.source == Latency::Source::Reported)
                return text::format("%d samples, reported by the plug-in", found.frames);
            return text::format("%d samples reported; %d samples %s", reported, found.frames,
                                latency_source_text(found.source));
        }
        std::string out = text::format("%d samples, reported by the plug-in after activation at %g Hz",
                                       found.frames, rate);
        // `measured` is empty when the impulse produced no output, so it must be tested before it
        // is dereferenced below. With 64 frames reported, a measured 64 reads as agreement and a
        // measured 70 as "peaks 70 samples late".
        if (!found.measured) return out + "; an impulse at the defaults gives no output";
        if (*found.measured == found.frames) return out + "; an impulse at the defaults agrees";
        return out + text::format("; but an impulse at the defaults peaks %d samples late", *found.measured);
    } catch (const ToolError& e) {
        return text::format("%d samples reported (not measurable: %s)", reported, e.what());
    } catch (const HostError& e) {
        return text::format("%d samples reported (not measurable: %s)", reported, e.what());
    }
}

// Prints the effect record's fields directly and asks the plug-in for the rest through the
// dispatcher.
void print_vst2(const Vst2Module& module, const Vst2Instance& instance, double rate) {
    const AEffect& effect = instance.effect();
    // Zero-filled, so the name reads as empty if the plug-in writes nothing.
    std::array<char, 256> program{};
    instance.dispatch(vst2::op::GetProgramName, 0, 0, program.data());
    const intptr_t current_program = instance.dispatch(vst2::op::GetProgram);
    // Worked out before the first line is printed, so an exception that latency_text() doesn't
    // catch leaves no half report behind.
    const std::string latency = latency_text(module, rate, effect.initialDelay);

    std::printf("plug-in         %s\n", module.path().c_str());
    std::printf("format          VST 2.x\n");
    std::printf("effect          %s\n", instance.effect_name().c_str());
    std::printf("vendor          %s\n", instance.vendor().c_str());
    std::printf("product         %s\n", instance.product().c_str());
    std::printf("vendor version  %ld\n", static_cast<long>(instance.vendor_version()));
    // The same 32 bits three ways: as four characters, as a signed decimal and as hexadecimal.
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
}

// Lists the ports on one line. A single main port named Main, of type stereo with two channels,
// reads: 1 port: "Main" stereo, 2 channels, main.
std::string ports_text(const std::vector<clap::AudioPortInfo>& ports) {
    if (ports.empty()) return "none";
    std::string out = text::format("%zu port%s", ports.size(), ports.size() == 1 ? "" : "s");
    for (size_t i = 0; i < ports.size(); ++i) {
        const clap::AudioPortInfo& port = ports[i];
        // The type is optional and may be null or empty. The temporary string behind c_str() lives
        // until the whole statement ends, so the pointer is still valid while format() reads it.
        out += text::format("%s \"%s\" %s%u channel%s", i == 0 ? ":" : ";", port.name,
                            port.portType != nullptr && *port.portType != '\0'
                                ? (std::string(port.portType) + ", ").c_str()
                                : "",
                            port.channelCount, port.channelCount == 1 ? "" : "s");
        if ((port.flags & clap::audio_port_flag::IsMain) != 0) out += ", main";
        if ((port.flags & clap::audio_port_flag::Supports64Bits) != 0) out += ", 64-bit";
    }
    return out;
}

// Unlike flag_text(), this shows neither the number nor unnamed bits; a parameter with none of the
// named flags gets an empty column.
std::string param_flags_text(uint32_t flags) {
    namespace pf = clap::param_flag;
    struct Named {
        uint32_t bit;
        const char* name;
    };
    constexpr Named kNamed[] = {{pf::IsStepped, "stepped"}, {pf::IsEnum, "choice"},
                                {pf::IsPeriodic, "periodic"}, {pf::IsHidden, "hidden"},
                                {pf::IsReadonly, "read-only"}, {pf::IsBypass, "bypass"},
                                {pf::IsAutomatable, "automatable"}, {pf::IsModulatable, "modulatable"}};
    std::string out;
    for (const Named& n : kNamed)
        if ((flags & n.bit) != 0) out += (out.empty() ? "" : ", ") + std::string(n.name);
    return out;
}

// Prints the descriptor's texts, the ports and the parameters. What concerns the whole module, the
// CLAP version and the list of plug-ins, comes from the module and not from this instance.
void print_clap(const ClapModule& module, const ClapInstance& instance, double rate) {
    const clap::PluginDescriptor& d = instance.descriptor();
    // Turns a null text into an empty one, since printf's %s must not be given a null pointer.
    auto field = [](const char* value) { return value != nullptr ? value : ""; };
    const std::string latency = latency_text(module, rate, 0);

    // An entry without an id stays in the list as an empty text, so the count printed below equals
    // the number of descriptors.
    std::vector<std::string> ids;
    for (const clap::PluginDescriptor* each : module.descriptors())
        ids.push_back(each->id != nullptr ? each->id : "");
    std::string features;
    // The feature list ends with a null pointer and may itself be null, so both are tested, the
    // list first.
    for (const char* const* f = d.features; f != nullptr && *f != nullptr; ++f)
        features += (features.empty() ? "" : ", ") + std::string(*f);
    const clap::Version& v = module.entry().clapVersion;

    std::printf("plug-in         %s\n", module.path().c_str());
    std::printf("format          CLAP %u.%u.%u\n", v.major, v.minor, v.revision);
    std::printf("factory         %zu plug-in%s: %s\n", ids.size(), ids.size() == 1 ? "" : "s",
                text::quoted_list(ids).c_str());
    std::printf("id              %s\n", field(d.id));
    std::printf("name            %s\n", field(d.name));
    std::printf("vendor          %s\n", field(d.vendor));
    std::printf("version         %s\n", field(d.version));
    std::printf("description     %s\n", field(d.description));
    std::printf("features        %s\n", features.c_str());
    std::printf("audio inputs    %s\n", ports_text(instance.input_ports()).c_str());
    std::printf("audio outputs   %s\n", ports_text(instance.output_ports()).c_str());
    std::printf("channels        %d in, %d out\n", instance.num_inputs(), instance.num_outputs());
    std::printf("64-bit audio    %s\n", instance.can_double() ? "yes" : "no");
    // The latency found is shown either way; the prefix tells that the plug-in itself offers no
    // figure. As above, the joined temporary string outlives the printf call.
    std::printf("latency         %s\n",
                instance.offers_latency() ? latency.c_str() : ("none reported; " + latency).c_str());
    // Read here, after the calls above, so requests this instance has made up to now are included.
    // The line is left out when all three counts are zero.
    const ClapHostRequests& asked = instance.requests();
    if (asked.restart + asked.process + asked.callback > 0)
        std::printf("host requests   restart %d, process %d, callback %d\n", asked.restart,
                    asked.process, asked.callback);

    std::printf("\nparameters      %d\n", instance.num_params());
    std::printf("%5s  %-10s %-16s %-22s %-10s %-12s %s\n", "index", "id", "name", "range", "default",
                "value", "flags");
    for (int32_t i = 0; i < instance.num_params(); ++i) {
        const clap::ParamInfo& info = instance.param_info(i);
        // The bounds are the plug-in's own values, not normalised ones: 20 and 20000 with the unit
        // Hz give "20 to 20000 Hz". Without a unit the numbers stand alone.
        std::string range = text::format("%g to %g", info.minValue, info.maxValue);
        if (const std::string unit = clap_unit(instance, i); !unit.empty()) range += " " + unit;
        std::printf("%5d  %-10u %-16s %-22s %-10g %-12s %s\n", i, info.id,
                    instance.parameter_name(i).c_str(), range.c_str(), info.defaultValue,
                    instance.shown_value(i).c_str(), param_flags_text(info.flags).c_str());
    }
}

}  // namespace

// Loads the module, makes one instance at the chosen rate with blocks of 512 frames, and prints
// the report for its format. The rate matters because the latency is looked up at it.
int run_info(const std::vector<std::string>& args) {
    const Options options(args, {}, {"plugin", "rate"});
    if (!options.positional().empty())
        throw UsageError("info takes no file arguments: \"" + options.positional()[0] + "\"");
    const auto rate = static_cast<double>(options.integer("rate", 44100, 8000, 768000));
    const std::unique_ptr<PluginModule> module = load_plugin(options.last("plugin").value_or(""));
    // Declared after the module, so it is destroyed first, while the module it came from is still
    // loaded.
    const std::unique_ptr<PluginInstance> instance = module->instantiate(rate, 512);
    // The pointer cast gives null for a module that isn't CLAP, which selects the other branch.
    // The reference casts throw std::bad_cast on a mismatch, so a module of a third format would
    // end in an exception, not a misread object.
    if (const auto* clap = dynamic_cast<const ClapModule*>(module.get()))
        print_clap(*clap, dynamic_cast<const ClapInstance&>(*instance), rate);
    else
        print_vst2(dynamic_cast<const Vst2Module&>(*module), dynamic_cast<const Vst2Instance&>(*instance), rate);
    return 0;
}
