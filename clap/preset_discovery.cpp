/*
 * Lets a host list this plug-in's presets without loading one. The factory hands out a single
 * provider, allocated per request and tied to the indexer the host passed in. The host then calls
 * init, which declares where presets lie, and asks for metadata by location, which is streamed
 * into its receiver one preset at a time. Nothing is cached between calls: the indexer pointer is
 * the provider's only state, and destroy releases the whole block.
 */
#include "clap/preset_discovery.h"

#include "dsp/description.h"
#include "presets/factory_presets.h"
#include "presets/preset_text.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace nym_clap {
namespace {

using namespace clap;

constexpr PresetDiscoveryProviderDescriptor kProvider = {
    InterfaceVersion, "com.kx.nym3bandeq.presets", "Nym3BandEQ presets", "KX"};

// What a provider keeps: the host's indexer.
struct Provider {
    // Its providerData points back at the enclosing Provider, which is how each callback finds its
    // own state.
    PresetDiscoveryProvider record;
    const PresetDiscoveryIndexer* indexer;
};

Provider* provider_of(const PresetDiscoveryProvider* p) {
    return p != nullptr ? static_cast<Provider*>(p->providerData) : nullptr;
}

// The factory presets live in the plug-in. User preset files are loaded by path (a host's
// "load preset file"), and described when a host asks for one.
bool provider_init(const PresetDiscoveryProvider* p) {
    Provider* self = provider_of(p);
    // Declaring a location is essential, so an indexer that cannot do it fails init; the file type
    // below is optional, and a refusal of it is ignored.
    if (self == nullptr || self->indexer == nullptr || self->indexer->declareLocation == nullptr)
        return false;
    const PresetDiscoveryLocation factory = {preset_flag::IsFactoryContent,
                                             "Nym3BandEQ factory presets", preset_location::Plugin,
                                             nullptr};
    if (!self->indexer->declareLocation(self->indexer, &factory)) return false;
    if (self->indexer->declareFiletype != nullptr) {
        // The + 1 skips the first character of the extension constant, since CLAP takes extensions
        // without the leading dot.
        const PresetDiscoveryFiletype filetype = {
            "Nym3BandEQ preset", "a user preset of Nym3BandEQ", nym_presets::kFileExtension + 1};
        self->indexer->declareFiletype(self->indexer, &filetype);
    }
    return true;
}

void provider_destroy(const PresetDiscoveryProvider* p) {
    Provider* self = provider_of(p);
    if (self == nullptr) return;
    // Mirrors factory_create, which pairs malloc with placement new. The record lies inside this
    // block, so p dangles once it is freed.
    self->~Provider();
    std::free(self);
}

// Every call the receiver offers is optional but begin_preset.
void describe(const PresetDiscoveryMetadataReceiver* r, const char* description, uint32_t flags) {
    static const UniversalPluginId id = {"clap", nym_params::kIdentity.clap_id};
    if (r->addPluginId != nullptr) r->addPluginId(r, &id);
    if (r->setFlags != nullptr) r->setFlags(r, flags);
    if (r->addCreator != nullptr) r->addCreator(r, nym_params::kIdentity.vendor);
    if (description != nullptr && *description != '\0' && r->setDescription != nullptr)
        r->setDescription(r, description);
    if (r->addFeature != nullptr) r->addFeature(r, "equalizer");
}

bool provider_get_metadata(const PresetDiscoveryProvider* p, uint32_t kind, const char* location,
                           const PresetDiscoveryMetadataReceiver* r) {
    if (provider_of(p) == nullptr || r == nullptr || r->beginPreset == nullptr) return false;
    if (kind == preset_location::Plugin) {
        // Matches the null location declared in provider_init for presets inside the plug-in.
        if (location != nullptr) return false;
        for (const nym_presets::FactoryPreset& preset : nym_presets::factory_presets()) {
            // The name serves as the load key too. A receiver that returns false ends the listing
            // early, which still counts as success.
            if (!r->beginPreset(r, preset.name, preset.name)) break;
            describe(r, preset.description, preset_flag::IsFactoryContent);
        }
        return true;
    }
    if (kind != preset_location::File || location == nullptr) return false;
    // One file: a preset of its own, named by its Name line (else its file name).
    nym_presets::PresetText read{};
    char error[512];
    if (!nym_presets::read_preset_path(location, read, error, sizeof error)) {
        if (r->onError != nullptr) r->onError(r, 0, error);
        return false;
    }
    const char* name = read.name;
    if (*name == '\0') {
        name = location;
        // Each separator moves the start on, so the last one wins: "/eq/warm.txt" gives
        // "warm.txt", extension included.
        for (const char* c = location; *c != '\0'; ++c)
            if (*c == '/' || *c == '\\') name = c + 1;
    }
    // A key even for a single file: some hosts drop a preset without one.
    if (r->beginPreset(r, name, "")) describe(r, read.description, preset_flag::IsUserContent);
    return true;
}

const void* provider_get_extension(const PresetDiscoveryProvider*, const char*) { return nullptr; }

uint32_t factory_count(const PresetDiscoveryFactory*) { return 1; }

const PresetDiscoveryProviderDescriptor* factory_descriptor(const PresetDiscoveryFactory*,
                                                            uint32_t index) {
    // Index 0 alone is valid, in step with the count of 1 above.
    return index == 0 ? &kProvider : nullptr;
}

const PresetDiscoveryProvider* factory_create(const PresetDiscoveryFactory*,
                                              const PresetDiscoveryIndexer* indexer,
                                              const char* provider_id) {
    if (indexer == nullptr || provider_id == nullptr || std::strcmp(provider_id, kProvider.id) != 0)
        return nullptr;
    // With malloc, running out of memory becomes a null return instead of an exception crossing
    // the C interface.
    void* memory = std::malloc(sizeof(Provider));
    if (memory == nullptr) return nullptr;
    auto* self = new (memory) Provider{{&kProvider, nullptr, provider_init, provider_destroy,
                                        provider_get_metadata, provider_get_extension},
                                       indexer};
    // Must be set before the record is handed out: with a null providerData, init and metadata
    // calls fail and destroy would free nothing.
    self->record.providerData = self;
    return &self->record;
}

constexpr PresetDiscoveryFactory kFactory = {factory_count, factory_descriptor, factory_create};

}  // namespace

const PresetDiscoveryFactory& preset_discovery_factory() { return kFactory; }

}  // namespace nym_clap
