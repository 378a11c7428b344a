// Writes the bundle's data files from their templates: the plug-in's identity in place of
// @URI@, @UI_URI@, @CLASS@, @NAME@, @VENDOR@, @LATENCY@, @MINOR_VERSION@ and
// @MICRO_VERSION@, in nym3bandeq.ttl.in a port
// for every row of dsp/description.h that has one, so the ports hosts read are the ones
// the plug-in's code numbers, and the factory presets: their manifest entries in place of
// @PRESET_MANIFEST@ and their port values in place of @PRESETS@. Run by the build:
//
//   nym_lv2_write_ttl TEMPLATE OUTPUT
#include "dsp/description.h"
#include "dsp/engine.h"
#include "lv2/nym3bandeq_lv2.h"
#include "presets/factory_presets.h"

#include <cctype>
#include <iterator>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nym_params::Parameter;

// The shortest fixed-point text that reads back as `value`, with one decimal at least
// ("0.1", "10.0", "-20.0"), as the bundle has always written its ranges.
std::string decimal(double value) {
    char text[64];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*f", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string integer(double value) { return std::to_string(static_cast<long long>(value)); }

const char* unit_of(nym_params::Unit unit) {
    switch (unit) {
    case nym_params::Unit::Hertz: return "units:hz";
    case nym_params::Unit::Decibel: return "units:db";
    default: return nullptr;
    }
}

// A band's port group: hosts show its three controls together under the band's name.
std::string group_symbol(int32_t band) {
    std::string symbol = nym_params::kBandNames[band];
    for (char& c : symbol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return symbol;
}

std::string group_uri(int32_t band) {
    return std::string(nym_params::kIdentity.lv2_uri) + "#" + group_symbol(band);
}

// The groups themselves, one statement each, after the plug-in's.
std::string groups() {
    std::ostringstream out;
    for (int32_t band = 0; band < static_cast<int32_t>(std::size(nym_params::kBandNames)); ++band) {
        out << "\n<" << group_uri(band) << ">\n\ta pg:Group ;\n\tlv2:symbol \"" << group_symbol(band)
            << "\" ;\n\trdfs:label \"" << nym_params::kBandNames[band] << "\" .\n";
    }
    return out.str();
}

std::string port(const Parameter& p) {
    std::ostringstream out;
    out << "[\n\t\ta lv2:ControlPort ,\n\t\t\tlv2:InputPort ;\n";
    out << "\t\tlv2:index " << p.lv2_port << " ;\n";
    out << "\t\tlv2:symbol \"" << p.lv2_symbol << "\" ;\n";
    out << "\t\tlv2:name \"" << p.lv2_name << "\" ;\n";
    if (p.band != nym_params::kNone) out << "\t\tpg:group <" << group_uri(p.band) << "> ;\n";
    const bool toggled = p.kind == nym_params::Switch || p.kind == nym_params::BandOn;
    if (toggled) {
        // An inverted bypass is what LV2 calls "enabled".
        if ((p.flags & nym_params::flag::Bypass) != 0 && p.lv2_inverted)
            out << "\t\tlv2:designation lv2:enabled ;\n";
        const double shown =
            p.lv2_inverted ? p.maximum + p.minimum - p.default_value : p.default_value;
        out << "\t\tlv2:default " << integer(shown) << " ;\n";
        out << "\t\tlv2:minimum " << integer(p.minimum) << " ;\n";
        out << "\t\tlv2:maximum " << integer(p.maximum) << " ;\n";
        out << "\t\tlv2:portProperty lv2:toggled";
    } else if (p.text == nym_params::TextForm::Choice) {
        out << "\t\tlv2:default " << integer(p.default_value) << " ;\n";
        out << "\t\tlv2:minimum " << integer(p.minimum) << " ;\n";
        out << "\t\tlv2:maximum " << integer(p.maximum) << " ;\n";
        out << "\t\tlv2:portProperty lv2:integer , lv2:enumeration";
        if ((p.flags & nym_params::flag::Automatable) == 0)
            out << " , pprops:notAutomatic";
        for (int32_t i = 0; i <= p.steps; ++i) {
            out << " ;\n\t\tlv2:scalePoint [ rdfs:label \"" << p.choices[i] << "\" ; rdf:value "
                << i << " ]";
        }
    } else {
        out << "\t\tlv2:default " << decimal(p.default_value) << " ;\n";
        out << "\t\tlv2:minimum " << decimal(p.minimum) << " ;\n";
        out << "\t\tlv2:maximum " << decimal(p.maximum);
        if (const char* unit = unit_of(p.unit)) out << " ;\n\t\tunits:unit " << unit;
        if ((p.flags & nym_params::flag::Logarithmic) != 0)
            out << " ;\n\t\tlv2:portProperty pprops:logarithmic";
    }
    out << "\n\t]";
    return out.str();
}

// Every row with a port, in the order of the ports, on either side of the latency output.
void write_ports(std::string& before, std::string& after) {
    std::vector<const Parameter*> rows;
    for (const Parameter& p : nym_params::kParameters) {
        if (p.lv2_port != nym_params::kNone) rows.push_back(&p);
    }
    std::sort(rows.begin(), rows.end(),
              [](const Parameter* a, const Parameter* b) { return a->lv2_port < b->lv2_port; });
    for (const Parameter* p : rows) {
        if (p->lv2_port < static_cast<int32_t>(nym_lv2::LatencyOutput)) {
            before += port(*p) + " , ";
        } else {
            if (!after.empty()) after += " , ";
            after += port(*p);
        }
    }
}

// A preset's URI: the plug-in's with "#preset-" and the name in lower case, words joined by
// "-" ("Hi-Hat Tame" is ...#preset-hi-hat-tame). Hosts store it in sessions: names never change.
std::string preset_uri(const char* name) {
    std::string slug;
    for (const char* c = name; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u)) slug += static_cast<char>(std::tolower(u));
        else if (!slug.empty() && slug.back() != '-') slug += '-';
    }
    return std::string(nym_params::kIdentity.lv2_uri) + "#preset-" + slug;
}

std::string turtle_string(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + "\"";
}

void write_presets(std::string& manifest, std::string& presets) {
    for (const nym_presets::FactoryPreset& preset : nym_presets::factory_presets()) {
        const std::string uri = "<" + preset_uri(preset.name) + ">";
        manifest += "\n" + uri + "\n\ta pset:Preset ;\n\tlv2:appliesTo <" + nym_params::kIdentity.lv2_uri +
                    "> ;\n\trdfs:seeAlso <presets.ttl> .\n";
        presets += "\n" + uri + "\n\ta pset:Preset ;\n\tlv2:appliesTo <" + nym_params::kIdentity.lv2_uri +
                   "> ;\n\trdfs:label " + turtle_string(preset.name) + " ;\n\trdfs:comment " +
                   turtle_string(preset.description) + " ;\n\tlv2:port";
        const nym_presets::Values values = nym_presets::values_of(preset);
        bool first = true;
        for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
            const Parameter& p = nym_params::kParameters[i];
            if (p.lv2_port == nym_params::kNone) continue;
            const double value = p.lv2_inverted ? p.maximum + p.minimum - values[static_cast<size_t>(i)]
                                                : values[static_cast<size_t>(i)];
            presets += std::string(first ? " " : " ,\n\t\t") + "[ lv2:symbol \"" + p.lv2_symbol +
                       "\" ; pset:value " + decimal(value) + " ]";
            first = false;
        }
        presets += " .\n";
    }
}

// Replaces every `key`.
void replace(std::string& text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
}

// A placeholder left over: "@" and a capital letter ("@prefix" is Turtle's own).
bool has_placeholder(const std::string& text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] >= 'A' && text[at + 1] <= 'Z') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nym_lv2_write_ttl TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    if (!in || text.empty()) {
        std::fprintf(stderr, "nym_lv2_write_ttl: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string before, after;
    write_ports(before, after);
    const nym_params::Identity& id = nym_params::kIdentity;
    replace(text, "@GROUPS@", groups());
    replace(text, "@URI@", id.lv2_uri);
    replace(text, "@UI_URI@", id.lv2_ui_uri);
    replace(text, "@CLASS@", id.lv2_class);
    replace(text, "@NAME@", id.name);
    replace(text, "@VENDOR@", id.vendor);
    replace(text, "@LATENCY@", std::to_string(nym_dsp::kLatencyFrames));
    // The release's minor and micro numbers: LV2 counts no major version (a new one would
    // need a new URI). The build passes its own version so that the two cannot part.
    const std::string version = id.version;
    if (version != NYM_PROJECT_VERSION) {
        std::fprintf(stderr, "nym_lv2_write_ttl: the description says version %s, the build %s\n",
                     id.version, NYM_PROJECT_VERSION);
        return 1;
    }
    const size_t minor_at = version.find('.') + 1;
    const size_t micro_at = version.find('.', minor_at) + 1;
    replace(text, "@MINOR_VERSION@", version.substr(minor_at, micro_at - 1 - minor_at));
    replace(text, "@MICRO_VERSION@", version.substr(micro_at));
    replace(text, "@PORTS_BEFORE_LATENCY@", before);
    replace(text, "@PORTS_AFTER_LATENCY@", after);
    std::string preset_manifest, presets;
    write_presets(preset_manifest, presets);
    replace(text, "@PRESET_MANIFEST@", preset_manifest);
    replace(text, "@PRESETS@", presets);
    if (has_placeholder(text)) {
        std::fprintf(stderr, "nym_lv2_write_ttl: %s has a placeholder this program does not know\n",
                     argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "nym_lv2_write_ttl: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
