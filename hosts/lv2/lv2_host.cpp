/*
 * Runs LV2 plug-ins through lilv, from finding one in its bundles to processing blocks of audio.
 * The module holds the lilv world and looks the plug-in up in it; the instance sorts the ports by
 * type, starts the plug-in with a fixed set of features and connects its ports to memory of the
 * host. Control values pass both ways through controls_, one float per port, which the setters
 * write and the plug-in reads or writes during a run. Control and atom ports are connected once,
 * audio ports for each block. start has to come before process, and the destructor stops a plug-in
 * that is still active.
 */
#include "lv2_host.h"

#include "hosts/host_error.h"
#include "hosts/text_util.h"

#include <cmath>
#include <cstring>

namespace {

const char kLv2[] = "http://lv2plug.in/ns/lv2core#";
const char kUnits[] = "http://lv2plug.in/ns/extensions/units#";

// Takes over the node and frees it after copying its text, so pass only nodes the caller owns. A
// null node gives an empty string.
std::string text_of(LilvNode* node) {
    std::string out = node != nullptr && lilv_node_as_string(node) != nullptr
                          ? lilv_node_as_string(node)
                          : "";
    lilv_node_free(node);
    return out;
}

// A node of the world, freed when it goes.
class Uri {
public:
    Uri(LilvWorld* world, const std::string& uri) : node_(lilv_new_uri(world, uri.c_str())) {}
    ~Uri() { lilv_node_free(node_); }
    // A copy would free the same node twice.
    Uri(const Uri&) = delete;
    Uri& operator=(const Uri&) = delete;
    const LilvNode* get() const { return node_; }

private:
    LilvNode* node_;
};

const char kAtom[] = "http://lv2plug.in/ns/ext/atom#";

// The records of the URID, options and atom extensions, as their ABI lays them out.
struct UridMap {
    // Handed back as the first argument of each call, which is how the static functions of
    // Features find their object.
    void* handle;
    uint32_t (*map)(void* handle, const char* uri);
};
struct UridUnmap {
    void* handle;
    const char* (*unmap)(void* handle, uint32_t urid);
};
struct Option {
    uint32_t context;  // 0: the instance
    uint32_t subject;
    uint32_t key;
    uint32_t size;
    uint32_t type;
    const void* value;
};
struct AtomHeader {
    uint32_t size;  // of what follows the header
    uint32_t type;
};

// The symbol of the unit a port names ("Hz", "dB"), or nothing.
std::string unit_of(LilvWorld* world, const LilvPlugin* plugin, const LilvPort* port) {
    const Uri unit(world, std::string(kUnits) + "unit");
    LilvNodes* units = lilv_port_get_value(plugin, port, unit.get());
    std::string out;
    // Only the first unit counts, and only if it is a URI; a unit described in place by a blank
    // node yields nothing.
    if (units != nullptr && lilv_nodes_size(units) > 0 &&
        lilv_node_is_uri(lilv_nodes_get_first(units))) {
        const std::string uri = lilv_node_as_uri(lilv_nodes_get_first(units));
        const std::string prefix = kUnits;
        // The URI must begin with the units prefix, and what follows is the name: "hz" and "db"
        // get their usual spelling, while "ms" stays "ms". A unit from another vocabulary gives an
        // empty string.
        if (uri.rfind(prefix, 0) == 0) {
            const std::string name = uri.substr(prefix.size());
            out = name == "hz" ? "Hz" : name == "db" ? "dB" : name;
        }
    }
    // The first node belongs to this collection, so its text had to be copied before this point.
    lilv_nodes_free(units);
    return out;
}

}  // namespace

// ---- the module ------------------------------------------------------------------------

Lv2Module::Lv2Module(const std::string& uri, const std::string& bundle)
    : PluginModule(bundle.empty() ? uri : bundle),
      world_(lilv_world_new()) {
    // Without a bundle every bundle lilv can find is loaded, and with one only that bundle.
    if (bundle.empty()) {
        lilv_world_load_all(world_);
    } else {
        // lilv wants a bundle's URI to end in a slash, so "/x/eq.lv2" becomes "/x/eq.lv2/".
        LilvNode* folder = lilv_new_file_uri(world_, nullptr,
                                             (bundle.back() == '/' ? bundle : bundle + "/").c_str());
        lilv_world_load_bundle(world_, folder);
        lilv_node_free(folder);
    }
    {
        // The enclosing braces free this node before the failure path below frees the world it
        // came from.
        const Uri wanted(world_, uri);
        // The plug-in belongs to the world and is not freed on its own.
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), wanted.get());
    }
    // A constructor that throws gets no destructor call, so the world has to be freed here.
    if (plugin_ == nullptr) {
        lilv_world_free(world_);
        throw HostError("no LV2 plug-in <" + uri + "> in " +
                        (bundle.empty() ? std::string("the bundles on LV2_PATH") : bundle));
    }
}

Lv2Module::~Lv2Module() { lilv_world_free(world_); }

std::unique_ptr<PluginInstance> Lv2Module::instantiate(double sample_rate,
                                                       int32_t max_block) const {
    return std::make_unique<Lv2Instance>(*this, sample_rate, max_block);
}

// ---- the instance ----------------------------------------------------------------------

// Many plug-ins refuse to start without a URID map, or without being told the block
// lengths, and some have atom ports for messages to and from their own interface, which
// must be connected to a buffer: an empty sequence in, room for a sequence out.
struct Lv2Instance::Features {
    // Entries are only ever appended, so a URID keeps its meaning for the life of the instance. 0
    // is left free, as LV2 reserves it for no URI.
    std::vector<std::string> uris;  // URID n is uris[n - 1]
    // This record, the options and the feature list point into this very object, so it must stay
    // at one address. The instance keeps it on the heap for that.
    UridMap map{this, &Features::map_uri};
    UridUnmap unmap{this, &Features::unmap_urid};
    // The plug-in is told to expect blocks of 1 to max_block frames, so callers of process have to
    // stay within that range. The options point at these members and do not copy them.
    int32_t min_block = 1, max_block = 0;
    float rate = 0;
    // Four entries are filled; the fifth stays zeroed and ends the array for the plug-in.
    Option options[5]{};
    LV2_Feature map_feature{"http://lv2plug.in/ns/ext/urid#map", &map};
    LV2_Feature unmap_feature{"http://lv2plug.in/ns/ext/urid#unmap", &unmap};
    LV2_Feature options_feature{"http://lv2plug.in/ns/ext/options#options", options};
    LV2_Feature bounded_feature{"http://lv2plug.in/ns/ext/buf-size#boundedBlockLength", nullptr};
    const LV2_Feature* list[5]{&map_feature, &unmap_feature, &options_feature, &bounded_feature,
                               nullptr};

    struct AtomPort {
        uint32_t port;
        bool input;
        std::vector<uint64_t> buffer;  // 8-byte aligned, as atoms are
    };
    std::vector<AtomPort> atom_ports;
    uint32_t sequence = 0, chunk = 0;

    // A URI seen before returns its old number, and a new one goes to the end. The constructor's
    // first calls thus give Int 1, Float 2 and minBlockLength 3.
    static uint32_t map_uri(void* handle, const char* uri) {
        auto& uris = static_cast<Features*>(handle)->uris;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<uint32_t>(i + 1);
        uris.emplace_back(uri);
        return static_cast<uint32_t>(uris.size());
    }
    static const char* unmap_urid(void* handle, uint32_t urid) {
        const auto& uris = static_cast<Features*>(handle)->uris;
        // 0 and numbers not handed out yet give null.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    Features(double sample_rate, int32_t block) : max_block(block), rate(static_cast<float>(sample_rate)) {
        const uint32_t int_type = map_uri(this, "http://lv2plug.in/ns/ext/atom#Int");
        const uint32_t float_type = map_uri(this, "http://lv2plug.in/ns/ext/atom#Float");
        options[0] = {0, 0, map_uri(this, "http://lv2plug.in/ns/ext/buf-size#minBlockLength"),
                      sizeof(int32_t), int_type, &min_block};
        options[1] = {0, 0, map_uri(this, "http://lv2plug.in/ns/ext/buf-size#maxBlockLength"),
                      sizeof(int32_t), int_type, &max_block};
        // The nominal length is given as the largest block, so both options point at the same
        // member.
        options[2] = {0, 0, map_uri(this, "http://lv2plug.in/ns/ext/buf-size#nominalBlockLength"),
                      sizeof(int32_t), int_type, &max_block};
        options[3] = {0, 0, map_uri(this, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
                      sizeof(float), float_type, &rate};
        sequence = map_uri(this, (std::string(kAtom) + "Sequence").c_str());
        chunk = map_uri(this, (std::string(kAtom) + "Chunk").c_str());
    }

    // Before each run: nothing for the plug-in, and the whole buffer for its replies.
    void reset_atoms() {
        // The plug-in writes its replies over the output header, so the room it may use has to be
        // stated again before each run.
        for (AtomPort& a : atom_ports) {
            auto* header = reinterpret_cast<AtomHeader*>(a.buffer.data());
            if (a.input) {
                header->size = 8;  // the sequence's body: its time unit and padding
                header->type = sequence;
                std::memset(header + 1, 0, 8);
            } else {
                // The size leaves out the 8 bytes of the header: 8192 words are 65536 bytes, which
                // gives 65528. The Chunk type marks this as free space and not as a sequence.
                header->size = static_cast<uint32_t>(a.buffer.size() * 8 - sizeof(AtomHeader));
                header->type = chunk;
            }
        }
    }
};

Lv2Instance::Lv2Instance(const Lv2Module& module, double sample_rate, int32_t max_block)
    : PluginInstance(sample_rate, max_block),
      features_(std::make_unique<Features>(sample_rate, max_block)) {
    LilvWorld* world = module.world();
    const LilvPlugin* plugin = module.plugin();
    name_ = text_of(lilv_plugin_get_name(plugin));
    vendor_ = text_of(lilv_plugin_get_author_name(plugin));

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Indexed by port and not by parameter. The plug-in gets pointers to these elements further
    // down, so the vector must not be resized afterwards.
    controls_.assign(ports, 0.0f);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    const Uri audio(world, std::string(kLv2) + "AudioPort");
    const Uri control(world, std::string(kLv2) + "ControlPort");
    const Uri input(world, std::string(kLv2) + "InputPort");
    const Uri integer(world, std::string(kLv2) + "integer");
    const Uri toggled(world, std::string(kLv2) + "toggled");
    const Uri reports_latency(world, std::string(kLv2) + "reportsLatency");
    const Uri atom_port(world, std::string(kAtom) + "AtomPort");
    std::vector<uint32_t> control_ports;
    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool is_input = lilv_port_is_a(plugin, port, input.get());
        if (lilv_port_is_a(plugin, port, audio.get())) {
            (is_input ? audio_in_ : audio_out_).push_back(p);
        } else if (lilv_port_is_a(plugin, port, atom_port.get())) {
            features_->atom_ports.push_back({p, is_input, std::vector<uint64_t>(8192)});  // 64 KiB
        } else if (lilv_port_is_a(plugin, port, control.get())) {
            // Only noted here, since connecting needs the instance, which is made after this loop.
            control_ports.push_back(p);
            if (is_input) {
                // lilv gives NaN for a port without a default, and such a port starts at 0.
                controls_[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
                // The last field marks values that move in whole steps, which holds for integer
                // ports and for toggles.
                params_.push_back({p, text_of(lilv_port_get_name(plugin, port)),
                                   unit_of(world, plugin, port), minimum[p], maximum[p],
                                   lilv_port_has_property(plugin, port, integer.get()) ||
                                       lilv_port_has_property(plugin, port, toggled.get())});
            } else if (lilv_port_has_property(plugin, port, reports_latency.get())) {
                // The plug-in writes its latency to this port during a run, and reported_latency
                // reads it from controls_.
                latency_port_ = p;
            }
        }
    }

    // The features are passed by pointer, and a plug-in may go on calling the URID functions
    // later, so features_ has to live as long as the instance.
    instance_ = lilv_plugin_instantiate(plugin, sample_rate, features_->list);
    if (instance_ == nullptr)
        throw HostError(text::format("plug-in \"%s\" refused to run at %g Hz", name_.c_str(),
                                     sample_rate));
    // Every control port to a value the host owns, output ones included; the audio ports
    // are connected for each call.
    for (uint32_t p : control_ports) lilv_instance_connect_port(instance_, p, &controls_[p]);
    // The atom port list is complete by now and the buffers keep their size, so these pointers
    // stay good for later runs.
    for (Features::AtomPort& a : features_->atom_ports)
        lilv_instance_connect_port(instance_, a.port, a.buffer.data());
}

Lv2Instance::~Lv2Instance() {
    // LV2 requires an active plug-in to be deactivated before it is cleaned up.
    if (active_) stop();
    lilv_instance_free(instance_);
}

double Lv2Instance::parameter_value(int32_t index) const {
    return controls_[param(index).port];
}

void Lv2Instance::set_parameter(int32_t index, double value) {
    // An index out of range is ignored. The value is narrowed to float but not clamped to the
    // port's range, and the plug-in sees it at its next run.
    if (index >= 0 && index < num_params()) controls_[param(index).port] = static_cast<float>(value);
}

void Lv2Instance::set_normalised_parameter(int32_t index, double normalised) {
    const Parameter& p = param(index);
    // For a range of 20 to 20000, 0.5 gives a span of 9990 and so the value 10010. For a whole
    // parameter from 0 to 4, 0.6 gives 2.4, which rounds to 2.
    const double span = normalised * (static_cast<double>(p.maximum) - p.minimum);
    set_parameter(index, p.minimum + (p.whole ? std::floor(span + 0.5) : span));
}

std::string Lv2Instance::shown_value(int32_t index) const {
    // The %g format keeps six significant digits, so 0.5 on a port in dB reads "0.5 dB".
    const std::string number = text::format("%g", parameter_value(index));
    return param(index).unit.empty() ? number : number + " " + param(index).unit;
}

void Lv2Instance::start(Precision precision) {
    if (precision == Precision::Double)
        throw HostError("plug-in \"" + name_ + "\" processes single precision only, as LV2 does");
    // A second start does nothing, so activate and deactivate stay paired.
    if (active_) return;
    lilv_instance_activate(instance_);
    active_ = true;
}

void Lv2Instance::stop() {
    if (!active_) return;
    lilv_instance_deactivate(instance_);
    active_ = false;
}

int32_t Lv2Instance::reported_latency() const {
    // Rounded to the nearest frame, so 63.6 reports 64. The port's value starts at 0 and means
    // something only once the plug-in has run.
    return latency_port_ ? static_cast<int32_t>(std::lround(controls_[*latency_port_])) : 0;
}

void Lv2Instance::process(float** inputs, float** outputs, int32_t frames) {
    if (!active_)
        throw HostError("plug-in \"" + name_ + "\" was asked to process before it started");
    // The buffers may differ from call to call, hence the new connections each time. inputs and
    // outputs need one pointer for each audio port, in port order, as no channel count comes with
    // them.
    for (size_t c = 0; c < audio_in_.size(); ++c)
        lilv_instance_connect_port(instance_, audio_in_[c], inputs[c]);
    for (size_t c = 0; c < audio_out_.size(); ++c)
        lilv_instance_connect_port(instance_, audio_out_[c], outputs[c]);
    if (!features_->atom_ports.empty()) features_->reset_atoms();
    // The run reads the control inputs from controls_ and writes the control outputs, latency
    // included, back there.
    lilv_instance_run(instance_, static_cast<uint32_t>(frames));
}

void Lv2Instance::process(double**, double**, int32_t) {
    // LV2 audio ports carry 32-bit floats, so this overload refuses whether or not the plug-in has
    // started.
    throw HostError("plug-in \"" + name_ + "\" processes single precision only, as LV2 does");
}
