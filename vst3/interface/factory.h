// The module's factory: what a host reads to list the classes, and how it creates them.
#pragma once

#include "vst3/interface/base.h"

namespace vst3 {

// Bits of FactoryInfo::flags.
namespace factory_flag {
inline constexpr int32_t ClassesDiscardable = 1 << 0;
inline constexpr int32_t ComponentNonDiscardable = 1 << 3;
// Class names and strings are UTF-16 where the records allow it; always set for VST 3.
inline constexpr int32_t Unicode = 1 << 4;
}  // namespace factory_flag

// Bits of ClassInfo2::classFlags for an audio module.
namespace class_flag {
// Processor and controller may run in different processes; only for two separate objects.
inline constexpr uint32_t Distributable = 1 << 0;
inline constexpr uint32_t SimpleModeSupported = 1 << 1;
}  // namespace class_flag

inline constexpr int32_t kManyInstances = 0x7FFFFFFF;

// ClassInfo*::category. A host treats only the first as a plug-in.
inline constexpr const char* kAudioModuleClass = "Audio Module Class";
inline constexpr const char* kComponentControllerClass = "Component Controller Class";

// The 8-bit text fields below hold at most size - 1 characters and a terminating NUL.
struct FactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};
static_assert(sizeof(FactoryInfo) == 452 && alignof(FactoryInfo) == 4);
static_assert(offsetof(FactoryInfo, vendor) == 0);
static_assert(offsetof(FactoryInfo, url) == 64);
static_assert(offsetof(FactoryInfo, email) == 320);
static_assert(offsetof(FactoryInfo, flags) == 448);

struct ClassInfo {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};
static_assert(sizeof(ClassInfo) == 116 && alignof(ClassInfo) == 4);
static_assert(offsetof(ClassInfo, cid) == 0);
static_assert(offsetof(ClassInfo, cardinality) == 16);
static_assert(offsetof(ClassInfo, category) == 20);
static_assert(offsetof(ClassInfo, name) == 52);

struct ClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];  // '|'-separated, e.g. "Fx|EQ"
    char vendor[64];          // empty: the factory's vendor
    char version[64];
    char sdkVersion[64];  // free text, only displayed
};
static_assert(sizeof(ClassInfo2) == 440 && alignof(ClassInfo2) == 4);
static_assert(offsetof(ClassInfo2, cid) == 0);
static_assert(offsetof(ClassInfo2, cardinality) == 16);
static_assert(offsetof(ClassInfo2, category) == 20);
static_assert(offsetof(ClassInfo2, name) == 52);
static_assert(offsetof(ClassInfo2, classFlags) == 116);
static_assert(offsetof(ClassInfo2, subCategories) == 120);
static_assert(offsetof(ClassInfo2, vendor) == 248);
static_assert(offsetof(ClassInfo2, version) == 312);
static_assert(offsetof(ClassInfo2, sdkVersion) == 376);

// ClassInfo2 with the name, vendor and versions in UTF-16.
struct ClassInfoUnicode {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char16_t name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};
static_assert(sizeof(ClassInfoUnicode) == 696 && alignof(ClassInfoUnicode) == 4);
static_assert(offsetof(ClassInfoUnicode, cid) == 0);
static_assert(offsetof(ClassInfoUnicode, cardinality) == 16);
static_assert(offsetof(ClassInfoUnicode, category) == 20);
static_assert(offsetof(ClassInfoUnicode, name) == 52);
static_assert(offsetof(ClassInfoUnicode, classFlags) == 180);
static_assert(offsetof(ClassInfoUnicode, subCategories) == 184);
static_assert(offsetof(ClassInfoUnicode, vendor) == 312);
static_assert(offsetof(ClassInfoUnicode, version) == 440);
static_assert(offsetof(ClassInfoUnicode, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual Result getFactoryInfo(FactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual Result getClassInfo(int32_t index, ClassInfo* info) = 0;
    // The new object comes with one reference, owned by the caller.
    virtual Result createInstance(const char* classId, const char* interfaceId, void** object) = 0;
};

// Hosts read subcategories, vendor and version only through this one.
class IPluginFactory2 : public IPluginFactory {
public:
    using Base = IPluginFactory;
    static constexpr Uid iid = uidFromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual Result getClassInfo2(int32_t index, ClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    using Base = IPluginFactory2;
    static constexpr Uid iid = uidFromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    virtual Result getClassInfoUnicode(int32_t index, ClassInfoUnicode* info) = 0;
    // `context` is the host's IHostApplication; borrowed unless the factory adds a reference.
    virtual Result setHostContext(FUnknown* context) = 0;
};

}  // namespace vst3
