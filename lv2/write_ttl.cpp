// Writes the bundle's data files from their templates: the plug-in's identity in place of
// @URI@, @UI_URI@, @CLASS@, @NAME@, @VENDOR@, @LATENCY@, @MINOR_VERSION@ and
// @MICRO_VERSION@, and in nym3bandeq.ttl.in a port
// for every row of dsp/description.h that has one, so the ports hosts read are the ones
// the plug-in's code numbers. Run by the build:
//
//   nym_lv2_write_ttl TEMPLATE OUTPUT
#include "dsp/description.h"
#include "dsp/engine.h"
#include "lv2/nym3bandeq_lv2.h"

#include <algorithm>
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

std::string port(const Parameter& p) {
    std::ostringstream out;
    out << "[\n\t\ta lv2:ControlPort ,\n\t\t\tlv2:InputPort ;\n";
    out << "\t\tlv2:index " << p.lv2_port << " ;\n";
    out << "\t\tlv2:symbol \"" << p.lv2_symbol << "\" ;\n";
    out << "\t\tlv2:name \"" << p.lv2_name << "\" ;\n";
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
