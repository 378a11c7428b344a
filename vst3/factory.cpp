/*
 * Describes the module's one plug-in class to the host and creates instances of it. The three
 * class-info calls report the same identity from nym_params::kIdentity in different record
 * formats, and createInstance accepts the class id they hand out. A single static factory serves
 * every caller and keeps no state between calls.
 */
#include "vst3/factory.h"

#include "vst3/interface/object.h"
#include "vst3/interface/text.h"
#include "vst3/nym3bandeq_vst3.h"

#include <cstring>
#include <new>

namespace nym_vst3 {

namespace {

using vst3::Result;
namespace result = vst3::result;

constexpr const char* kSdkVersionText = "VST 3.7.14";
constexpr const nym_params::Identity& kId = nym_params::kIdentity;

// The info methods clear the whole record before filling it, so a field they do not set reads as
// zero.
class Factory final : public vst3::Permanent<vst3::IPluginFactory3> {
public:
    Result getFactoryInfo(vst3::FactoryInfo* info) override {
        if (info == nullptr) return result::InvalidArgument;
        *info = {};
        vst3::copyToString8(info->vendor, kId.vendor);
        info->flags = vst3::factory_flag::Unicode;
        return result::Ok;
    }

    // Index 0 is therefore the only valid one. A further class would need this count, the index
    // checks and the id test in createInstance changed together.
    int32_t countClasses() override { return 1; }

    Result getClassInfo(int32_t index, vst3::ClassInfo* info) override {
        if (index != 0 || info == nullptr) return result::InvalidArgument;
        *info = {};
        kClassId.copyTo(info->cid);
        info->cardinality = vst3::kManyInstances;
        vst3::copyToString8(info->category, vst3::kAudioModuleClass);
        vst3::copyToString8(info->name, kId.name);
        return result::Ok;
    }

    Result getClassInfo2(int32_t index, vst3::ClassInfo2* info) override {
        if (index != 0 || info == nullptr) return result::InvalidArgument;
        *info = {};
        kClassId.copyTo(info->cid);
        info->cardinality = vst3::kManyInstances;
        vst3::copyToString8(info->category, vst3::kAudioModuleClass);
        vst3::copyToString8(info->name, kId.name);
        // Not distributable: processor and controller are one object.
        info->classFlags = 0;
        vst3::copyToString8(info->subCategories, kId.vst3_categories);
        vst3::copyToString8(info->vendor, kId.vendor);
        vst3::copyToString8(info->version, kId.version);
        vst3::copyToString8(info->sdkVersion, kSdkVersionText);
        return result::Ok;
    }

    // Must tell the host the same as getClassInfo2. Name, vendor and versions become UTF-16 here,
    // while the category fields stay 8-bit.
    Result getClassInfoUnicode(int32_t index, vst3::ClassInfoUnicode* info) override {
        if (index != 0 || info == nullptr) return result::InvalidArgument;
        *info = {};
        kClassId.copyTo(info->cid);
        info->cardinality = vst3::kManyInstances;
        vst3::copyToString8(info->category, vst3::kAudioModuleClass);
        vst3::copyToUtf16(info->name, kId.name);
        info->classFlags = 0;
        vst3::copyToString8(info->subCategories, kId.vst3_categories);
        vst3::copyToUtf16(info->vendor, kId.vendor);
        vst3::copyToUtf16(info->version, kId.version);
        vst3::copyToUtf16(info->sdkVersion, kSdkVersionText);
        return result::Ok;
    }

    // Nothing here needs the host's context.
    Result setHostContext(vst3::FUnknown*) override { return result::Ok; }

    Result createInstance(const char* classId, const char* interfaceId, void** object) override {
        if (object == nullptr) return result::InvalidArgument;
        *object = nullptr;
        // A null class id does not match either and gets the same answer.
        if (!kClassId.matches(classId)) return result::NoInterface;
        // The nothrow form turns a failed allocation into a result code, as an exception must not
        // cross the binary interface.
        auto* plugin = new (std::nothrow) Nym3BandEQ_VST3();
        if (plugin == nullptr) return result::OutOfMemory;
        // The host's reference comes from the query; the creation reference is given up, so
        // an interface the object does not have frees it again.
        vst3::IComponent* component = plugin;
        // The count is 1 after creation and 2 after a successful query, so the release leaves the
        // host's 1. After a failed query the release takes it from 1 to 0. Releasing before the
        // query would destroy the object too early.
        const Result answer = component->queryInterface(interfaceId, object);
        component->release();
        return answer;
    }
};

Factory the_factory;

}  // namespace

// Repeated calls return the same object, and no reference is added for the caller.
vst3::IPluginFactory* module_factory() { return &the_factory; }

}  // namespace nym_vst3
