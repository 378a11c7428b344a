// Presets: the preset-discovery factory a module offers beside its plug-in factory (its
// providers tell a host's indexer where presets live and what each is), and the
// preset-load extensions of plug-in and host. Layouts are the same on Linux and Windows x64.
#pragma once

#include "clap/interface/abi.h"

#include <cstddef>
#include <cstdint>

namespace clap {

// The current id first; hosts of the draft years ask for the compat one with the same table.
inline constexpr char PresetDiscoveryFactoryId[] = "clap.preset-discovery-factory/2";
inline constexpr char PresetDiscoveryFactoryIdCompat[] = "clap.preset-discovery-factory/draft-2";

namespace extension {
inline constexpr char PresetLoad[] = "clap.preset-load/2";
// The draft id is not the current one with an ending added: after "clap.preset-load" comes
// ".draft/2" instead of "/2". Compare each in full.
inline constexpr char PresetLoadCompat[] = "clap.preset-load.draft/2";
}  // namespace extension

namespace preset_location {
// File is 0, so a zeroed record means a file, and its location then has to be a path.
inline constexpr uint32_t File = 0;
// The presets sit inside the plug-in itself, so the load key is what tells them apart.
inline constexpr uint32_t Plugin = 1;  // the location string is null
}  // namespace preset_location

namespace preset_flag {
// Flags on a location hold for the presets found there, unless the provider calls setFlags for one
// of them.
inline constexpr uint32_t IsFactoryContent = 1u << 0;
inline constexpr uint32_t IsUserContent = 1u << 1;
inline constexpr uint32_t IsDemoContent = 1u << 2;
inline constexpr uint32_t IsFavorite = 1u << 3;
}  // namespace preset_flag

// abi names the plug-in format and so says how id is to be read; compare both strings, as an id
// has meaning within its format.
struct UniversalPluginId {
    const char* abi;  // "clap"
    const char* id;   // the plug-in descriptor's id
};

struct PresetDiscoveryProviderDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
};

struct PresetDiscoveryFiletype {
    const char* name;
    const char* description;
    // Null or empty matches every file.
    const char* fileExtension;  // without the dot
};

// kind decides what location holds. For File it is a path to a file or to a directory, which is
// searched with its subdirectories.
struct PresetDiscoveryLocation {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;
};

struct PresetDiscoverySoundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepageUrl;
    const char* vendor;
    const char* imagePath;
    // Seconds since the Unix epoch, with 0 for unknown.
    uint64_t releaseTimestamp;
};

// The host's side of getMetadata. The calls carry no preset argument, so their order gives them
// meaning: what follows a beginPreset describes that preset until the next beginPreset.
struct PresetDiscoveryMetadataReceiver {
    void* receiverData;
    void (*onError)(const PresetDiscoveryMetadataReceiver* receiver, int32_t osError,
                    const char* message);
    // Called once for each preset, before its details. A file holding several needs a name and
    // loadKey for each, since loadKey later picks one out. After false the provider has to stop
    // calling the receiver.
    bool (*beginPreset)(const PresetDiscoveryMetadataReceiver* receiver, const char* name,
                        const char* loadKey);
    // May be called repeatedly for one preset, when several plug-ins can load it; addCreator and
    // addFeature add up in the same way.
    void (*addPluginId)(const PresetDiscoveryMetadataReceiver* receiver,
                        const UniversalPluginId* pluginId);
    // Refers to the id of a PresetDiscoverySoundpack declared to the indexer.
    void (*setSoundpackId)(const PresetDiscoveryMetadataReceiver* receiver,
                           const char* soundpackId);
    void (*setFlags)(const PresetDiscoveryMetadataReceiver* receiver, uint32_t flags);
    void (*addCreator)(const PresetDiscoveryMetadataReceiver* receiver, const char* creator);
    void (*setDescription)(const PresetDiscoveryMetadataReceiver* receiver,
                           const char* description);
    void (*setTimestamps)(const PresetDiscoveryMetadataReceiver* receiver, uint64_t creation,
                          uint64_t modification);
    void (*addFeature)(const PresetDiscoveryMetadataReceiver* receiver, const char* feature);
    void (*addExtraInfo)(const PresetDiscoveryMetadataReceiver* receiver, const char* key,
                         const char* value);
};

// Made by the host and handed to the factory's create. The provider keeps the pointer and makes
// its declarations from inside init, not from create.
struct PresetDiscoveryIndexer {
    Version clapVersion;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexerData;
    bool (*declareFiletype)(const PresetDiscoveryIndexer* indexer,
                            const PresetDiscoveryFiletype* filetype);
    bool (*declareLocation)(const PresetDiscoveryIndexer* indexer,
                            const PresetDiscoveryLocation* location);
    bool (*declareSoundpack)(const PresetDiscoveryIndexer* indexer,
                             const PresetDiscoverySoundpack* soundpack);
    const void* (*getExtension)(const PresetDiscoveryIndexer* indexer, const char* id);
};

// Life runs from create through init to destroy. init declares file types, locations and sound
// packs; the host then calls getMetadata for the places it finds.
struct PresetDiscoveryProvider {
    const PresetDiscoveryProviderDescriptor* desc;
    void* providerData;
    bool (*init)(const PresetDiscoveryProvider* provider);
    void (*destroy)(const PresetDiscoveryProvider* provider);
    bool (*getMetadata)(const PresetDiscoveryProvider* provider, uint32_t locationKind,
                        const char* location, const PresetDiscoveryMetadataReceiver* receiver);
    const void* (*getExtension)(const PresetDiscoveryProvider* provider, const char* extensionId);
};

struct PresetDiscoveryFactory {
    uint32_t (*count)(const PresetDiscoveryFactory* factory);
    const PresetDiscoveryProviderDescriptor* (*getDescriptor)(const PresetDiscoveryFactory* factory,
                                                              uint32_t index);
    // providerId is the id of a descriptor from getDescriptor; an unknown one gives null. The
    // provider returned is released through its own destroy.
    const PresetDiscoveryProvider* (*create)(const PresetDiscoveryFactory* factory,
                                             const PresetDiscoveryIndexer* indexer,
                                             const char* providerId);
};

// Kind, location and loadKey are the same three values that discovery reported, so a preset found
// by the indexer can be loaded without translating them.
struct PluginPresetLoad {
    bool (*fromLocation)(const Plugin* plugin, uint32_t locationKind, const char* location,
                         const char* loadKey);
};

// The plug-in passes back the three values it was given, so the host can tell which preset
// succeeded or failed. osError is the system's error code where there is one.
struct HostPresetLoad {
    void (*onError)(const Host* host, uint32_t locationKind, const char* location,
                    const char* loadKey, int32_t osError, const char* message);
    void (*loaded)(const Host* host, uint32_t locationKind, const char* location,
                   const char* loadKey);
};

static_assert(sizeof(UniversalPluginId) == 16);
// The version's three 4-byte numbers end at 12, and padding moves the first pointer to 16; three
// pointers end at 40.
static_assert(sizeof(PresetDiscoveryProviderDescriptor) == 40 &&
              offsetof(PresetDiscoveryProviderDescriptor, id) == 16);
static_assert(sizeof(PresetDiscoveryFiletype) == 24);
// Each 4-byte number stands before a pointer and so takes 8 bytes with its padding: 4 x 8 = 32.
static_assert(sizeof(PresetDiscoveryLocation) == 32 &&
              offsetof(PresetDiscoveryLocation, name) == 8 &&
              offsetof(PresetDiscoveryLocation, kind) == 16 &&
              offsetof(PresetDiscoveryLocation, location) == 24);
// The padded flags and six pointers fill 56 bytes, and the timestamp makes 64.
static_assert(sizeof(PresetDiscoverySoundpack) == 64 &&
              offsetof(PresetDiscoverySoundpack, id) == 8 &&
              offsetof(PresetDiscoverySoundpack, releaseTimestamp) == 56);
// One data pointer and ten functions, 11 x 8 = 88. The first and last offsets shown would shift if
// a member were added between them.
static_assert(sizeof(PresetDiscoveryMetadataReceiver) == 88 &&
              offsetof(PresetDiscoveryMetadataReceiver, beginPreset) == 16 &&
              offsetof(PresetDiscoveryMetadataReceiver, addExtraInfo) == 80);
// Four strings follow the padded version, 16 + 4 x 8 = 48, then the data pointer and four
// functions up to 88.
static_assert(sizeof(PresetDiscoveryIndexer) == 88 &&
              offsetof(PresetDiscoveryIndexer, name) == 16 &&
              offsetof(PresetDiscoveryIndexer, indexerData) == 48 &&
              offsetof(PresetDiscoveryIndexer, declareFiletype) == 56 &&
              offsetof(PresetDiscoveryIndexer, getExtension) == 80);
static_assert(sizeof(PresetDiscoveryProvider) == 48 &&
              offsetof(PresetDiscoveryProvider, init) == 16 &&
              offsetof(PresetDiscoveryProvider, getMetadata) == 32);
static_assert(sizeof(PresetDiscoveryFactory) == 24);
static_assert(sizeof(PluginPresetLoad) == 8);
static_assert(sizeof(HostPresetLoad) == 16);

}  // namespace clap
