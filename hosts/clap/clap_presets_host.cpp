// The CLAP host's side of presets: the preset-discovery factory as a host's indexer walks
// it, preset-load, and the state extension over whole buffers.
#include "clap_host.h"

#include "clap/interface/presets.h"
#include "hosts/clap/host_objects.h"
#include "hosts/host_error.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

using namespace clap;

namespace {

// The two location vectors grow together, so entry l of one belongs to entry l of the other, and
// the walk over the locations relies on it.
struct Declared {
    std::vector<PresetDiscoveryLocation> locations;
    std::vector<std::string> location_paths;  // the strings are the provider's: copied
    std::vector<std::string> extensions;
    // The callbacks run inside the plug-in's own init, so they only raise this flag and refuse the
    // record. discover_presets throws once init has returned, even if the provider ignored the
    // refusal.
    bool misbehaved = false;
};

// The state of one getMetadata call, which the receiver's callbacks reach through receiverData.
// The presets pointer leads to the one result list that all providers and locations append to.
struct Collected {
    std::vector<ClapModule::DiscoveredPreset>* presets;
    uint32_t kind;
    // The file asked about, which for a declared directory is the file found in it and not the
    // directory. Empty for presets inside the plug-in.
    std::string location;
    uint32_t location_flags;
    bool open = false;  // a preset begun: metadata may follow
    // A non-empty text fails the target even when getMetadata returns true.
    std::string error;
};

Collected& collected(const PresetDiscoveryMetadataReceiver* r) {
    return *static_cast<Collected*>(r->receiverData);
}
// Metadata belongs to the preset begun last, which is the back of the shared list. The pointer
// holds only until the next push_back, which may move the list, so callers use it at once. A call
// that comes too early gets null and leaves an error behind.
ClapModule::DiscoveredPreset* current(const PresetDiscoveryMetadataReceiver* r) {
    Collected& c = collected(r);
    if (!c.open) {
        c.error = "metadata before begin_preset";
        return nullptr;
    }
    return &c.presets->back();
}

}  // namespace

// Works down from the factory to its providers, their locations and the files in them, asking for
// metadata on each. It is all or nothing: one bad provider or file throws, and the presets
// gathered so far go with it.
std::vector<ClapModule::DiscoveredPreset> ClapModule::discover_presets() const {
    std::vector<DiscoveredPreset> presets;
    const auto* factory =
        static_cast<const PresetDiscoveryFactory*>(entry().getFactory(PresetDiscoveryFactoryId));
    // The compat id is tried only when the current one yields nothing. A module with neither has
    // no presets to offer, which gives an empty list and not an error.
    if (factory == nullptr)
        factory = static_cast<const PresetDiscoveryFactory*>(
            entry().getFactory(PresetDiscoveryFactoryIdCompat));
    if (factory == nullptr) return presets;
    if (factory->count == nullptr || factory->getDescriptor == nullptr ||
        factory->create == nullptr)
        throw HostError("the preset-discovery factory of " + path() + " lacks a function");

    for (uint32_t index = 0; index < factory->count(factory); ++index) {
        const PresetDiscoveryProviderDescriptor* desc = factory->getDescriptor(factory, index);
        // The id goes to create and into every message below, so a null one has to be refused
        // here.
        if (desc == nullptr || desc->id == nullptr || !isCompatibleVersion(desc->clapVersion))
            throw HostError("preset provider " + std::to_string(index) + " of " + path() +
                            " has no usable descriptor");
        Declared declared;
        PresetDiscoveryIndexer indexer{};
        indexer.clapVersion = InterfaceVersion;
        indexer.name = "nym3bandeq";
        indexer.vendor = "KX";
        indexer.url = "";
        indexer.version = "";
        indexer.indexerData = &declared;
        indexer.declareFiletype = [](const PresetDiscoveryIndexer* i,
                                     const PresetDiscoveryFiletype* f) {
            auto& d = *static_cast<Declared*>(i->indexerData);
            // The comma expression raises the flag and then returns false to the provider.
            if (f == nullptr || f->name == nullptr) return d.misbehaved = true, false;
            // A missing extension is kept as an empty string, which later matches every file.
            d.extensions.push_back(f->fileExtension != nullptr ? f->fileExtension : "");
            return true;
        };
        indexer.declareLocation = [](const PresetDiscoveryIndexer* i,
                                     const PresetDiscoveryLocation* l) {
            auto& d = *static_cast<Declared*>(i->indexerData);
            // A plug-in location has no path, a file location must have one.
            if (l == nullptr || l->name == nullptr ||
                (l->kind == preset_location::Plugin) != (l->location == nullptr))
                return d.misbehaved = true, false;
            // The copied record still points at the provider's strings, so only its kind and flags
            // are read later. The path comes from location_paths.
            d.locations.push_back(*l);
            d.location_paths.push_back(l->location != nullptr ? l->location : "");
            return true;
        };
        // Sound packs are accepted but not kept, so that a provider which declares them can go on.
        indexer.declareSoundpack = [](const PresetDiscoveryIndexer*,
                                      const PresetDiscoverySoundpack*) { return true; };
        indexer.getExtension = [](const PresetDiscoveryIndexer*, const char*) -> const void* {
            return nullptr;
        };

        const PresetDiscoveryProvider* provider = factory->create(factory, &indexer, desc->id);
        // These are checked before the guard below exists, because its destructor calls destroy
        // without a test.
        if (provider == nullptr || provider->init == nullptr || provider->destroy == nullptr ||
            provider->getMetadata == nullptr)
            throw HostError(std::string("preset provider ") + desc->id + " of " + path() +
                            " cannot be made");
        // Locals go in reverse order, so the provider is destroyed before the indexer and the
        // declarations it was given, also when one of the throws below leaves the loop.
        struct Destroy {
            const PresetDiscoveryProvider* p;
            ~Destroy() { p->destroy(p); }
        } destroy{provider};
        // The provider makes its declarations during this call, so declared has nothing to read
        // before it returns.
        if (!provider->init(provider))
            throw HostError(std::string("preset provider ") + desc->id + " failed to start");
        if (declared.misbehaved)
            throw HostError(std::string("preset provider ") + desc->id + " declared a bad record");

        for (size_t l = 0; l < declared.locations.size(); ++l) {
            const PresetDiscoveryLocation& location = declared.locations[l];
            std::vector<std::string> targets;  // the locations asked for
            if (location.kind == preset_location::Plugin) {
                // The empty target stands for the plug-in itself: getMetadata then gets a null
                // location, and an error message says "its own presets".
                targets.push_back({});
            } else {
                const std::string& where = declared.location_paths[l];
                std::error_code ec;
                // A directory becomes the matching files directly inside it, without its
                // subfolders. Anything else, a path that does not exist included, goes to the
                // provider as it is, which can then report on it.
                if (std::filesystem::is_directory(where, ec)) {
                    for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end;
                         it.increment(ec)) {
                        // The extension comes with its dot and the declared one without, so "fxp"
                        // matches "lead.fxp". Case counts. With no file type declared, any_of over
                        // nothing is false and the directory yields no targets.
                        const std::string ext = it->path().extension().string();
                        const bool matches = std::any_of(
                            declared.extensions.begin(), declared.extensions.end(),
                            [&](const std::string& e) { return e.empty() || "." + e == ext; });
                        // An error here skips this entry only, since increment sets ec anew before
                        // the loop tests it.
                        if (it->is_regular_file(ec) && matches)
                            targets.push_back(it->path().string());
                    }
                    // Directory order is unspecified; sorting makes the list the same from run to
                    // run.
                    std::sort(targets.begin(), targets.end());
                } else {
                    targets.push_back(where);
                }
            }
            for (const std::string& target : targets) {
                // A fresh record for each target starts with no preset open, so metadata sent too
                // early cannot land on the last preset of the file before.
                Collected c{&presets, location.kind, target, location.flags, false, {}};
                PresetDiscoveryMetadataReceiver receiver{};
                receiver.receiverData = &c;
                receiver.onError = [](const PresetDiscoveryMetadataReceiver* r, int32_t,
                                      const char* message) {
                    collected(r).error = message != nullptr ? message : "an error";
                };
                receiver.beginPreset = [](const PresetDiscoveryMetadataReceiver* r,
                                          const char* name, const char* key) {
                    Collected& cc = collected(r);
                    if (name == nullptr || key == nullptr) {
                        cc.error = "a preset without a name or load key";
                        return false;
                    }
                    // The preset starts with the flags of its location, and setFlags replaces them
                    // instead of adding to them.
                    cc.presets->push_back(
                        {name, key, {}, cc.kind, cc.location, cc.location_flags, {}});
                    cc.open = true;
                    return true;
                };
                receiver.addPluginId = [](const PresetDiscoveryMetadataReceiver* r,
                                          const UniversalPluginId* id) {
                    // Stored as one string, so abi "clap" and id "org.example.eq" give
                    // "clap:org.example.eq". An incomplete id is dropped without an error, but a
                    // call before beginPreset still counts as one.
                    if (auto* p = current(r);
                        p != nullptr && id != nullptr && id->abi != nullptr && id->id != nullptr)
                        p->plugin_ids.push_back(std::string(id->abi) + ":" + id->id);
                };
                // The value is not kept. Calling current still catches metadata that arrives
                // before a preset, and the other callbacks that drop their values do the same.
                receiver.setSoundpackId = [](const PresetDiscoveryMetadataReceiver* r,
                                             const char*) { current(r); };
                receiver.setFlags = [](const PresetDiscoveryMetadataReceiver* r, uint32_t flags) {
                    if (auto* p = current(r)) p->flags = flags;
                };
                receiver.addCreator = [](const PresetDiscoveryMetadataReceiver* r, const char*) {
                    current(r);
                };
                receiver.setDescription = [](const PresetDiscoveryMetadataReceiver* r,
                                             const char* d) {
                    if (auto* p = current(r); p != nullptr && d != nullptr) p->description = d;
                };
                receiver.setTimestamps = [](const PresetDiscoveryMetadataReceiver* r, uint64_t,
                                            uint64_t) { current(r); };
                receiver.addFeature = [](const PresetDiscoveryMetadataReceiver* r, const char*) {
                    current(r);
                };
                receiver.addExtraInfo = [](const PresetDiscoveryMetadataReceiver* r, const char*,
                                           const char*) { current(r); };
                // The callbacks above run during this call and fill c, so c is complete once it
                // returns.
                const bool ok = provider->getMetadata(
                    provider, location.kind,
                    location.kind == preset_location::Plugin ? nullptr : target.c_str(), &receiver);
                if (!ok || !c.error.empty())
                    throw HostError(std::string("preset provider ") + desc->id +
                                    " could not describe " +
                                    (target.empty() ? "its own presets" : target) +
                                    (c.error.empty() ? std::string() : ": " + c.error));
            }
        }
    }
    return presets;
}

// False covers both a plug-in without the extension and one that refused the preset. What the
// plug-in reports on the way reaches requests_ through preset_loaded and preset_error.
bool ClapInstance::load_preset(uint32_t kind, const char* location, const char* load_key) {
    const auto* table =
        static_cast<const PluginPresetLoad*>(plugin_->getExtension(plugin_, extension::PresetLoad));
    if (table == nullptr)
        table = static_cast<const PluginPresetLoad*>(
            plugin_->getExtension(plugin_, extension::PresetLoadCompat));
    return table != nullptr && table->fromLocation != nullptr &&
           table->fromLocation(plugin_, kind, location, load_key);
}

std::vector<uint8_t> ClapInstance::save_state() {
    const auto* state =
        static_cast<const PluginState*>(plugin_->getExtension(plugin_, extension::State));
    if (state == nullptr || state->save == nullptr)
        throw HostError("the plug-in has no state extension");
    // With its default chunk the stream takes at most 1048576 bytes per call, so a plug-in writing
    // 3 MiB at once is told of the first 1 MiB and has to go on from there.
    clap_hosting::WriteStream stream;
    if (!state->save(plugin_, stream.stream()))
        throw HostError("the plug-in did not save its state");
    return stream.bytes;
}

// A missing extension throws, while a plug-in that rejects the bytes makes this return false. The
// stream reads from its own copy and returns 0 at the end.
bool ClapInstance::load_state(const std::vector<uint8_t>& bytes) {
    const auto* state =
        static_cast<const PluginState*>(plugin_->getExtension(plugin_, extension::State));
    if (state == nullptr || state->load == nullptr)
        throw HostError("the plug-in has no state extension");
    clap_hosting::ReadStream stream(bytes);
    return state->load(plugin_, stream.stream());
}

void ClapInstance::host_rescan(const Host* host, uint32_t flags) {
    // This compares for equality and does not test a bit: Values together with another flag counts
    // as rescan_other.
    if (ClapInstance* s = self(host))
        ++(flags == params_rescan::Values ? s->requests_.rescan_values : s->requests_.rescan_other);
}
void ClapInstance::host_clear(const Host*, Id, uint32_t) {}
void ClapInstance::host_request_flush(const Host* host) {
    if (ClapInstance* s = self(host)) ++s->requests_.flush;
}
void ClapInstance::state_mark_dirty(const Host* host) {
    if (ClapInstance* s = self(host)) ++s->requests_.mark_dirty;
}
void ClapInstance::preset_error(const Host* host, uint32_t, const char*, const char*, int32_t,
                                const char* message) {
    // A null message is still recorded, as an empty string, so the number of entries equals the
    // number of reports.
    if (ClapInstance* s = self(host))
        s->requests_.preset_errors.push_back(message != nullptr ? message : "");
}
void ClapInstance::preset_loaded(const Host* host, uint32_t, const char* location,
                                 const char* key) {
    // The load key names the preset best, so it wins over the location: key "7" in "/a.bank" is
    // recorded as "7". An empty key counts as none, and with neither the entry is empty.
    if (ClapInstance* s = self(host))
        s->requests_.presets_loaded.push_back(key != nullptr && *key != '\0' ? key
                                              : location != nullptr          ? location
                                                                             : "");
}
