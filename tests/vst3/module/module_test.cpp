// The module as hosts meet it before any audio: the entry points, the factory and its class,
// every interface on every object, reference counts, buses, set-up and the parameter list.
#include "vst3_host.h"

#include "dsp/parameters.h"

#include <string>

namespace vst3_test {
namespace {

// The loader's own error text is streamed into the failure, so a module that does not load says
// why here.
TEST(Vst3Module, LoadsThroughItsThreeEntryPoints) { ASSERT_TRUE(module().loaded()) << module().error(); }

// Reads the one class through three generations of the factory interface and expects the same
// identifier and name from each, since a host may use whichever of them it knows.
TEST(Vst3Factory, DescribesOneEqualiserClass) {
    // The reference fetched here is given back at the end of the test. The two later queries add
    // references of their own, so factory2 and factory3 are released separately.
    vst3::IPluginFactory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    vst3::FactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), result::Ok);
    EXPECT_STREQ(info.vendor, "KX");
    EXPECT_NE(info.flags & vst3::factory_flag::Unicode, 0);
    ASSERT_EQ(factory->countClasses(), 1);

    vst3::ClassInfo c{};
    ASSERT_EQ(factory->getClassInfo(0, &c), result::Ok);
    EXPECT_TRUE(kExpectedClassId.matches(c.cid));
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.name, "Nym3BandEQ");
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    // With one class, index 0 is the whole range: 1 is the first index past the end, and -1 is
    // tried because the index is signed and a check of the upper bound alone would let it through.
    EXPECT_NE(factory->getClassInfo(1, &c), result::Ok);
    EXPECT_NE(factory->getClassInfo(-1, &c), result::Ok);

    auto* factory2 = query<vst3::IPluginFactory2>(factory);
    ASSERT_NE(factory2, nullptr);
    vst3::ClassInfo2 c2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &c2), result::Ok);
    EXPECT_TRUE(kExpectedClassId.matches(c2.cid));
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, "Nym3BandEQ");
    EXPECT_STREQ(c2.subCategories, "Fx|EQ");
    EXPECT_STREQ(c2.vendor, "KX");
    // Vendor version 1100: major 1, minor 1, patch 0.
    EXPECT_STREQ(c2.version, "1.1.0");
    // A single object is not distributable.
    EXPECT_EQ(c2.classFlags & vst3::class_flag::Distributable, 0u);
    factory2->release();

    auto* factory3 = query<vst3::IPluginFactory3>(factory);
    ASSERT_NE(factory3, nullptr);
    vst3::ClassInfoUnicode cw{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &cw), result::Ok);
    EXPECT_TRUE(kExpectedClassId.matches(cw.cid));
    // Name, vendor and version are UTF-16 in this structure and go through utf8() before
    // comparing, while subCategories is still a plain char string.
    EXPECT_EQ(utf8(cw.name), "Nym3BandEQ");
    EXPECT_EQ(utf8(cw.vendor), "KX");
    EXPECT_EQ(utf8(cw.version), "1.1.0");
    EXPECT_STREQ(cw.subCategories, "Fx|EQ");
    // A null host context has to be accepted, not treated as an error.
    EXPECT_EQ(factory3->setHostContext(nullptr), result::Ok);
    factory3->release();
    factory->release();
}

// The class identifier's text form, as hosts print it into sessions and caches.
TEST(Vst3Factory, ClassIdentifierIsTheOneWrittenDown) {
    // Sixteen bytes at two hex digits each, plus the terminator, make 33.
    char text[33];
    for (int i = 0; i < 16; ++i) {
        // Each write takes two digits and a terminator, and the next write starts on that
        // terminator; the last one covers text[30] to text[32]. The cast to unsigned char matters
        // for bytes from 0x80 up: where char is signed, 0x9A would widen to FFFFFF9A and be cut to
        // "FF".
        std::snprintf(text + 2 * i, 3, "%02X",
                      static_cast<unsigned char>(kExpectedClassId.bytes[i]));
    }
    EXPECT_STREQ(text, "4E3356339A2C4B71B85E1D046F3A27C9");
}

TEST(Vst3Factory, CreatesNothingForAnotherClassOrAnUnknownInterface) {
    vst3::IPluginFactory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    // Starts as its own address, simply a value that is not null, so the null check after the call
    // proves that createInstance cleared the pointer and did not just leave it alone.
    void* object = &object;
    const vst3::Uid other = vst3::uidFromWords(1, 2, 3, 4);
    EXPECT_NE(factory->createInstance(other.bytes, vst3::IComponent::iid.bytes, &object),
              result::Ok);
    EXPECT_EQ(object, nullptr);
    object = &object;
    // The right class this time, but with an interface the plug-in does not offer. The caller gets
    // no pointer, so it has nothing it could release.
    EXPECT_NE(factory->createInstance(kExpectedClassId.bytes, vst3::IPlugView::iid.bytes, &object),
              result::Ok);
    EXPECT_EQ(object, nullptr);
    // Asked for the controller or the processor interface, it answers with the same object.
    for (const vst3::Uid& iid : {vst3::IEditController::iid, vst3::IAudioProcessor::iid}) {
        object = nullptr;
        ASSERT_EQ(factory->createInstance(kExpectedClassId.bytes, iid.bytes, &object), result::Ok);
        // The pointer is really to the interface asked for. Treating it as FUnknown relies on the
        // COM-style layout, in which each interface begins with the FUnknown methods.
        auto* unknown = static_cast<vst3::FUnknown*>(object);
        auto* component = query<vst3::IComponent>(unknown);
        EXPECT_NE(component, nullptr);
        if (component) component->release();
        // Zero here shows that createInstance handed over exactly one reference and that the query
        // and release of the component above balanced out.
        EXPECT_EQ(unknown->release(), 0u);
    }
    factory->release();
}

// One row per interface, with a flag for each of the two objects under test. A row with both flags
// false must be refused by both objects.
struct InterfaceCase {
    const char* name;
    vst3::Uid iid;
    bool on_factory;
    bool on_plugin;
};

// The one list of what the factory and the plug-in answer. Adding an interface to either object
// means setting its flag here, because check_interfaces insists on NoInterface for a row whose
// flag is false.
const InterfaceCase kInterfaces[] = {
    {"FUnknown", vst3::FUnknown::iid, true, true},
    {"IPluginFactory", vst3::IPluginFactory::iid, true, false},
    {"IPluginFactory2", vst3::IPluginFactory2::iid, true, false},
    {"IPluginFactory3", vst3::IPluginFactory3::iid, true, false},
    {"IPluginBase", vst3::IPluginBase::iid, false, true},
    {"IComponent", vst3::IComponent::iid, false, true},
    {"IAudioProcessor", vst3::IAudioProcessor::iid, false, true},
    {"IEditController", vst3::IEditController::iid, false, true},
    {"IProcessContextRequirements", vst3::IProcessContextRequirements::iid, false, true},
    {"IEditController2", vst3::IEditController2::iid, false, false},
    {"IConnectionPoint", vst3::IConnectionPoint::iid, false, false},
    {"IUnitInfo", vst3::kUnitInfoIid, false, true},
    {"IMidiMapping", vst3::kMidiMappingIid, false, false},
    {"IAudioPresentationLatency", vst3::kAudioPresentationLatencyIid, false, false},
    {"IPlugView", vst3::IPlugView::iid, false, false},
    {"IBStream", vst3::IBStream::iid, false, false},
    {"IComponentHandler", vst3::IComponentHandler::iid, false, false},
    // One that Ardour asks for and nobody documents.
    {"unknown", vst3::uidFromWords(0x50553FD9, 0x1D2C4C24, 0xB410F484, 0xC5FB9F3F), false, false},
};

// Every interface the object has is answered from every interface it has, with one
// reference added, and the FUnknown answer is one fixed pointer whichever interface asks;
// every other is refused with a null pointer.
void check_interfaces(vst3::FUnknown* object, bool InterfaceCase::*expected) {
    // Holds one pointer, and one reference, for each interface the object should have, so that
    // each can take its turn as the one being asked. The references go back at the end of the
    // function.
    std::vector<vst3::FUnknown*> entries;
    for (const InterfaceCase& c : kInterfaces) {
        // The caller passes a pointer to on_factory or on_plugin, and this picks that flag out of
        // the row, so the same walk serves both objects.
        if (!(c.*expected)) continue;
        void* out = nullptr;
        // A failed ASSERT returns from this helper only; the calling test carries on after the
        // call.
        ASSERT_EQ(object->queryInterface(c.iid.bytes, &out), result::Ok) << c.name;
        entries.push_back(static_cast<vst3::FUnknown*>(out));
    }
    vst3::FUnknown* identity = nullptr;
    // Asks every row of the table through every entry. For the plug-in that is 7 entries by 18
    // rows, 126 queries; for the factory 4 by 18, 72. An interface whose own queryInterface
    // disagrees with the others is caught here even if the first pointer answers well.
    for (vst3::FUnknown* from : entries) {
        for (const InterfaceCase& c : kInterfaces) {
            SCOPED_TRACE(c.name);
            // Not null to begin with, so a refusal that forgets to clear the pointer is noticed.
            void* out = &out;
            const Result answer = from->queryInterface(c.iid.bytes, &out);
            if (c.*expected) {
                ASSERT_EQ(answer, result::Ok);
                ASSERT_NE(out, nullptr);
                if (std::string(c.name) == "FUnknown") {
                    // The first FUnknown answer sets the reference pointer, and answers through
                    // the later entries are held against it. Hosts compare FUnknown pointers to
                    // tell whether two interfaces belong to one object.
                    if (identity == nullptr) identity = static_cast<vst3::FUnknown*>(out);
                    EXPECT_EQ(out, identity);
                }
                static_cast<vst3::FUnknown*>(out)->release();
            } else {
                EXPECT_EQ(answer, result::NoInterface);
                EXPECT_EQ(out, nullptr);
            }
        }
    }
    void* out = &out;
    EXPECT_EQ(object->queryInterface(nullptr, &out), result::NoInterface);
    // With nowhere to write the pointer the call can only fail; any code other than Ok will do.
    EXPECT_NE(object->queryInterface(vst3::FUnknown::iid.bytes, nullptr), result::Ok);
    for (vst3::FUnknown* entry : entries) entry->release();
}

TEST(Vst3Interfaces, FactoryAnswersItsOwnAndNoOther) {
    vst3::IPluginFactory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    check_interfaces(factory, &InterfaceCase::on_factory);
    factory->release();
}

TEST(Vst3Interfaces, PluginAnswersItsOwnAndNoOther) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    // The helper gives back every reference it takes when it runs to its end, so Instance still
    // holds the count it expects when it is torn down.
    check_interfaces(instance.component, &InterfaceCase::on_plugin);
}

// A component straight from the factory, not yet initialised, holding the one reference the
// factory gives; null if the factory makes none.
vst3::IComponent* make_component() {
    vst3::IPluginFactory* factory = module().factory();
    if (factory == nullptr) return nullptr;
    void* object = nullptr;
    const Result made =
        factory->createInstance(kExpectedClassId.bytes, vst3::IComponent::iid.bytes, &object);
    // The factory reference is dropped before the component is returned, so callers have only the
    // component to release.
    factory->release();
    return made == result::Ok ? static_cast<vst3::IComponent*>(object) : nullptr;
}

// Counts go up and down by one and the object is gone at zero (AddressSanitizer's leak check
// fails the test program otherwise); a component handler is released as often as it was
// taken.
TEST(Vst3References, CountUpAndDownAndFreeAtZero) {
    vst3::IComponent* component = make_component();
    ASSERT_NE(component, nullptr);
    // The count starts at 1 from the factory: addRef makes 2, the query for the controller 3, and
    // addRef through the controller 4. Reading 4 there shows that both interfaces share one count.
    // Three releases bring it back to 1.
    EXPECT_EQ(component->addRef(), 2u);
    auto* controller = query<vst3::IEditController>(component);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->addRef(), 4u);
    EXPECT_EQ(controller->release(), 3u);
    EXPECT_EQ(controller->release(), 2u);
    EXPECT_EQ(component->release(), 1u);

    // Its count covers only references taken by the plug-in: it reads 1 after being set once and 0
    // after being replaced. Both handlers live on the stack, so the plug-in must let go of them
    // before the test ends.
    ComponentHandler handler;
    // One reference is left and it keeps both pointers usable from here on. Component and
    // controller are the same object, so initialize reaches it twice, once through each interface,
    // and both calls must succeed; terminate is paired the same way below.
    ASSERT_EQ(component->initialize(nullptr), result::Ok);
    ASSERT_EQ(controller->initialize(nullptr), result::Ok);
    ASSERT_EQ(controller->setComponentHandler(&handler), result::Ok);
    EXPECT_EQ(handler.references(), 1);
    ComponentHandler other;
    // Setting a second handler has to take the new one and release the old one.
    ASSERT_EQ(controller->setComponentHandler(&other), result::Ok);
    EXPECT_EQ(handler.references(), 0);
    EXPECT_EQ(other.references(), 1);
    // Terminating drops the handler without the host first setting a null one.
    EXPECT_EQ(controller->terminate(), result::Ok);
    EXPECT_EQ(other.references(), 0);
    EXPECT_EQ(component->terminate(), result::Ok);
    EXPECT_EQ(component->release(), 0u);
}

// The factory outlives every reference a host gives back.
TEST(Vst3References, FactorySurvivesEveryReleaseOfEveryFetch) {
    // The counts returned by release() are not checked; what matters is that the next fetch still
    // works after each balanced pair.
    for (int i = 0; i < 3; ++i) {
        vst3::IPluginFactory* factory = module().factory();
        ASSERT_NE(factory, nullptr);
        factory->release();
    }
    vst3::IPluginFactory* factory = module().factory();
    ASSERT_NE(factory, nullptr);
    // A call through the pointer, not just a null check, to show that the object behind it is
    // still alive.
    EXPECT_EQ(factory->countClasses(), 1);
    factory->release();
}

TEST(Vst3Buses, OneStereoMainInputAndOutputAndNoEvents) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    vst3::IComponent* c = instance.component;
    using namespace vst3;
    EXPECT_EQ(c->getBusCount(media_type::Audio, bus_direction::Input), 1);
    EXPECT_EQ(c->getBusCount(media_type::Audio, bus_direction::Output), 1);
    EXPECT_EQ(c->getBusCount(media_type::Event, bus_direction::Input), 0);
    EXPECT_EQ(c->getBusCount(media_type::Event, bus_direction::Output), 0);
    // Input and output must answer alike, so the same checks run for both directions.
    for (int32_t dir : {bus_direction::Input, bus_direction::Output}) {
        SCOPED_TRACE(dir);
        BusInfo info{};
        ASSERT_EQ(c->getBusInfo(media_type::Audio, dir, 0, &info), result::Ok);
        EXPECT_EQ(info.mediaType, media_type::Audio);
        EXPECT_EQ(info.direction, dir);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(info.busType, bus_type::Main);
        EXPECT_NE(info.flags & bus_flag::DefaultActive, 0u);
        // Only that there is a name; its wording is left free.
        EXPECT_FALSE(utf8(info.name).empty());
        // Index 1 is past the single audio bus, and with no event buses even index 0 is out of
        // range for events. activateBus has to keep to the same limit.
        EXPECT_NE(c->getBusInfo(media_type::Audio, dir, 1, &info), result::Ok);
        EXPECT_NE(c->getBusInfo(media_type::Event, dir, 0, &info), result::Ok);
        EXPECT_EQ(c->activateBus(media_type::Audio, dir, 0, 1), result::Ok);
        EXPECT_NE(c->activateBus(media_type::Audio, dir, 1, 1), result::Ok);
    }
}

// The vectors' lengths become the bus counts passed to the module, so a row can ask for two inputs
// or for none.
struct ArrangementCase {
    const char* name;
    std::vector<vst3::SpeakerArrangement> inputs, outputs;
    bool accepted;
};

TEST(Vst3Buses, AcceptStereoToStereoAndRefuseEveryOtherArrangement) {
    namespace arr = vst3::arrangement;
    // Some rows differ from stereo only in one respect: "mono in" and "mono out" change one side,
    // "two inputs" only the number of buses. "left only" is a single channel given by its speaker
    // bit instead of the Mono constant, and 0x3F has six speaker bits set.
    const ArrangementCase cases[] = {
        {"stereo", {arr::Stereo}, {arr::Stereo}, true},
        {"mono in", {arr::Mono}, {arr::Stereo}, false},
        {"mono out", {arr::Stereo}, {arr::Mono}, false},
        {"mono", {arr::Mono}, {arr::Mono}, false},
        {"left only", {vst3::speaker::Left}, {vst3::speaker::Left}, false},
        {"empty", {arr::Empty}, {arr::Empty}, false},
        {"two inputs", {arr::Stereo, arr::Stereo}, {arr::Stereo}, false},
        {"no buses", {}, {}, false},
        {"5.1", {0x3F}, {0x3F}, false},
    };
    // One instance goes through all the rows, so a refusal that altered the buses would show in
    // the readback of that row.
    Instance instance;
    ASSERT_TRUE(instance.ok());
    for (const ArrangementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const while setBusArrangements takes pointers to non-const data, so each
        // row is copied first.
        auto inputs = c.inputs, outputs = c.outputs;
        const Result answer = instance.processor->setBusArrangements(
            inputs.data(), static_cast<int32_t>(inputs.size()), outputs.data(),
            static_cast<int32_t>(outputs.size()));
        EXPECT_EQ(answer == result::Ok, c.accepted);
        // After a refusal the module still reports stereo on both sides, which is how a host
        // learns what it can have instead.
        for (int32_t dir : {vst3::bus_direction::Input, vst3::bus_direction::Output}) {
            vst3::SpeakerArrangement arrangement = 0;
            ASSERT_EQ(instance.processor->getBusArrangement(dir, 0, &arrangement), result::Ok);
            EXPECT_EQ(arrangement, arr::Stereo);
        }
    }
    vst3::SpeakerArrangement arrangement = 0;
    EXPECT_NE(instance.processor->getBusArrangement(vst3::bus_direction::Input, 1, &arrangement),
              result::Ok);
}

// One setup request and whether the module should take it.
struct SetupCase {
    double rate;
    int32_t sample_size;
    bool accepted;
};

TEST(Vst3Setup, AcceptsTheUsualRatesInBothSampleSizesAndReportsTheLatency) {
    // The rate limits are inclusive: 8000 and 768000 are taken, 7999 and 768001 are not. NaN needs
    // its own row because comparisons with it are false, so a test such as "below low or above
    // high" would let it pass. Size 2 is neither of the two sample sizes.
    const SetupCase cases[] = {
        {44100.0, vst3::sample_size::Float32, true},
        {48000.0, vst3::sample_size::Float32, true},
        {96000.0, vst3::sample_size::Float32, true},
        {44100.0, vst3::sample_size::Float64, true},
        {96000.0, vst3::sample_size::Float64, true},
        {192000.0, vst3::sample_size::Float32, true},
        {22050.0, vst3::sample_size::Float32, true},
        {8000.0, vst3::sample_size::Float32, true},
        {11025.0, vst3::sample_size::Float64, true},
        {768000.0, vst3::sample_size::Float32, true},
        {7999.0, vst3::sample_size::Float32, false},
        {768001.0, vst3::sample_size::Float32, false},
        {NAN, vst3::sample_size::Float32, false},
        {44100.0, 2, false},
    };
    Instance instance;
    ASSERT_TRUE(instance.ok());
    // A setup is refused while the instance is active, so processing is stopped and the instance
    // deactivated, in that order, before the first row.
    instance.processor->setProcessing(0);
    instance.component->setActive(0);
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, sample size " << c.sample_size);
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, c.sample_size, 512, c.rate};
        EXPECT_EQ(instance.processor->setupProcessing(&setup) == result::Ok, c.accepted);
        // The latency is a fixed number of samples, whatever the rate and even after a refused
        // setup. In time it therefore shrinks as the rate rises: 45 samples are about 1.02 ms at
        // 44.1 kHz and 0.47 ms at 96 kHz.
        EXPECT_EQ(instance.processor->getLatencySamples(), 45u);
    }
    EXPECT_EQ(instance.processor->canProcessSampleSize(vst3::sample_size::Float32), result::Ok);
    EXPECT_EQ(instance.processor->canProcessSampleSize(vst3::sample_size::Float64), result::Ok);
    EXPECT_NE(instance.processor->canProcessSampleSize(2), result::Ok);
}

// setActive(1) asks for processing as set up. After a setup that was refused, the instance
// would run at a rate the host does not use, so activation must be refused too until a
// setup is accepted; a setup asked for while active is refused and changes nothing.
struct ActivationStep {
    // Rate and sample size are read only for Setup steps; the zeros in the other steps are
    // fillers.
    enum Kind { Setup, Activate, Deactivate } kind;
    double rate;
    int32_t sample_size;
    bool accepted;
};

// Steps run in order on one instance, and each has its own expected answer.
struct ActivationCase {
    const char* label;
    std::vector<ActivationStep> steps;
};

TEST(Vst3Setup, ActivationFollowsTheLatestSetup) {
    using S = ActivationStep;
    constexpr int32_t f32 = vst3::sample_size::Float32;
    // The last case is the subtle one. A setup for 96 kHz during activity is refused, and though
    // deactivating then works, activating again is refused as well: the refusal counts as the
    // latest setup even though 48 kHz had been accepted before. Only once 96 kHz is accepted does
    // activation work.
    const ActivationCase cases[] = {
        {"refused rate", {{S::Setup, 7999.0, f32, false}, {S::Activate, 0, 0, false}}},
        {"rate not a number", {{S::Setup, NAN, f32, false}, {S::Activate, 0, 0, false}}},
        {"refused sample size", {{S::Setup, 48000.0, 2, false}, {S::Activate, 0, 0, false}}},
        {"refused, then accepted",
         {{S::Setup, 1.0e9, f32, false}, {S::Setup, 48000.0, f32, true}, {S::Activate, 0, 0, true}}},
        {"accepted, then refused",
         {{S::Setup, 48000.0, f32, true}, {S::Setup, -1.0, f32, false}, {S::Activate, 0, 0, false}}},
        {"setup while active",
         {{S::Setup, 48000.0, f32, true}, {S::Activate, 0, 0, true}, {S::Setup, 96000.0, f32, false},
          {S::Deactivate, 0, 0, true}, {S::Activate, 0, 0, false}, {S::Setup, 96000.0, f32, true},
          {S::Activate, 0, 0, true}}},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh instance for each case keeps the setups of one case from deciding the next.
        Instance instance;
        ASSERT_TRUE(instance.ok());
        instance.processor->setProcessing(0);
        ASSERT_EQ(instance.component->setActive(0), result::Ok);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const ActivationStep& step = c.steps[i];
            Result got = result::Ok;
            if (step.kind == S::Setup) {
                vst3::ProcessSetup setup{vst3::process_mode::Realtime, step.sample_size, 512, step.rate};
                got = instance.processor->setupProcessing(&setup);
            } else {
                // Both remaining kinds go through setActive, with 1 for Activate and 0 for
                // Deactivate.
                got = instance.component->setActive(step.kind == S::Activate ? 1 : 0);
            }
            EXPECT_EQ(got == result::Ok, step.accepted);
        }
        // Some cases end active and some do not. Deactivating comes first because the setup below
        // would be refused on an active instance; the result is not checked.
        instance.component->setActive(0);
        // The instance set up for 44.1 kHz again, for its own teardown.
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, f32, 512, 44100.0};
        EXPECT_EQ(instance.processor->setupProcessing(&setup), result::Ok);
        EXPECT_EQ(instance.component->setActive(1), result::Ok);
    }
}

// An instance never set up has no rate to run at.
TEST(Vst3Setup, ActivationBeforeAnySetupIsRefused) {
    // Built by hand because Instance comes already set up, which would hide the state tested here.
    vst3::IComponent* component = make_component();
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->initialize(nullptr), result::Ok);
    EXPECT_NE(component->setActive(1), result::Ok);
    // Deactivating is accepted even though the instance was never active.
    EXPECT_EQ(component->setActive(0), result::Ok);
    EXPECT_EQ(component->terminate(), result::Ok);
    EXPECT_EQ(component->release(), 0u);
}

// A host that has only scanned tears down an instance it never activated.
TEST(Vst3Setup, DeactivatesAndTerminatesAnInstanceNeverActivated) {
    vst3::IComponent* component = make_component();
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->initialize(nullptr), result::Ok);
    auto* processor = query<vst3::IAudioProcessor>(component);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->canProcessSampleSize(vst3::sample_size::Float32), result::Ok);
    // Stopping must succeed too, without any setup or start before it.
    EXPECT_EQ(processor->setProcessing(0), result::Ok);
    EXPECT_EQ(component->setActive(0), result::Ok);
    EXPECT_EQ(component->terminate(), result::Ok);
    // The queried processor holds a reference of its own. It has to go first, or the component's
    // release below would return 1 instead of 0.
    processor->release();
    EXPECT_EQ(component->release(), 0u);
}

// ---- parameters ------------------------------------------------------------------------

TEST(Vst3Parameters, ListTheFifteenBandParametersTheHostBypassAndTheProgramChange) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    vst3::IEditController* ec = instance.controller;
    // 15 band parameters at 0 to 14, the bypass at 15, 14 later rows at 16 to 29 and the program
    // change at 30 make 31.
    ASSERT_EQ(ec->getParameterCount(), 31);
    for (int32_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(nym_params::kFullNames[i]);
        vst3::ParameterInfo info{};
        ASSERT_EQ(ec->getParameterInfo(i, &info), result::Ok);
        // The id equals the index. Hosts store ids with sessions and automation, so moving a row
        // would point saved data at another parameter.
        EXPECT_EQ(info.id, static_cast<vst3::ParamId>(i));
        EXPECT_EQ(utf8(info.title), nym_params::kFullNames[i]);
        EXPECT_EQ(utf8(info.shortTitle), nym_params::kNames[i]);
        // Exactly eight characters, so a new entry in kNames has to keep that width.
        EXPECT_EQ(utf8(info.shortTitle).size(), 8u);
        EXPECT_EQ(utf8(info.units), nym_params::label_of(i));
        // Zero steps means a continuous parameter.
        EXPECT_EQ(info.stepCount, 0);
        EXPECT_EQ(info.flags, vst3::param_flag::CanAutomate);
        EXPECT_EQ(info.unitId, 0);
        // The default sits where the VST2 module puts it: (default - low) / (high - low).
        const nym_params::Range r = nym_params::range_of(i);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue,
                         (r.default_value - r.minimum) / (r.maximum - r.minimum));
        // Before the host sets anything, the current value is already the default.
        EXPECT_DOUBLE_EQ(ec->getParamNormalized(info.id), info.defaultNormalizedValue);
    }
    vst3::ParameterInfo bypass{};
    ASSERT_EQ(ec->getParameterInfo(15, &bypass), result::Ok);
    EXPECT_EQ(bypass.id, kBypassId);
    EXPECT_EQ(utf8(bypass.title), "Bypass");
    // One step means two states, off at 0 and on at 1.
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(bypass.defaultNormalizedValue, 0.0);
    // The whole flag word is compared, so a further flag would fail too. IsBypass is what lets a
    // host tie its own bypass control to this parameter.
    EXPECT_EQ(bypass.flags, vst3::param_flag::CanAutomate | vst3::param_flag::IsBypass);
    EXPECT_EQ(ec->getParamNormalized(kBypassId), 0.0);
    // The later rows, ids 16 .. 29 as sessions will know them.
    const struct {
        const char* title;
        // Steps are one fewer than the choices: 4 gives five channel choices, 5 gives six for
        // Listen, and 0 is continuous.
        int32_t steps;
        double default_normalised;
        int32_t flags;
    } later[14] = {
        {"LF Channels", 4, 0.0, vst3::param_flag::CanAutomate},
        {"LMF Channels", 4, 0.0, vst3::param_flag::CanAutomate},
        {"MF Channels", 4, 0.0, vst3::param_flag::CanAutomate},
        {"HMF Channels", 4, 0.0, vst3::param_flag::CanAutomate},
        {"HF Channels", 4, 0.0, vst3::param_flag::CanAutomate},
        {"LF On", 1, 1.0, vst3::param_flag::CanAutomate},
        {"LMF On", 1, 1.0, vst3::param_flag::CanAutomate},
        {"MF On", 1, 1.0, vst3::param_flag::CanAutomate},
        {"HMF On", 1, 1.0, vst3::param_flag::CanAutomate},
        {"HF On", 1, 1.0, vst3::param_flag::CanAutomate},
        {"LF Shape", 1, 0.0, vst3::param_flag::CanAutomate},
        {"HF Shape", 1, 0.0, vst3::param_flag::CanAutomate},
        {"Output Level", 0, 0.5, vst3::param_flag::CanAutomate},
        {"Listen", 5, 0.0, 0},
    };
    for (int32_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(later[i].title);
        vst3::ParameterInfo info{};
        // Row 0 is index 16 and row 13, Listen, is index 29.
        ASSERT_EQ(ec->getParameterInfo(16 + i, &info), result::Ok);
        EXPECT_EQ(info.id, static_cast<vst3::ParamId>(16 + i));
        EXPECT_EQ(utf8(info.title), later[i].title);
        EXPECT_EQ(info.stepCount, later[i].steps);
        EXPECT_EQ(info.defaultNormalizedValue, later[i].default_normalised);
        // IsList is masked out, so a row may carry it or not, while the other flags must match
        // exactly. Listen expects 0: it must not be offered for automation.
        EXPECT_EQ(info.flags & ~vst3::param_flag::IsList, later[i].flags);
    }
    // The root unit's program list is chosen by one parameter, which hosts keep off their
    // automation lanes.
    vst3::ParameterInfo program{};
    ASSERT_EQ(ec->getParameterInfo(30, &program), result::Ok);
    EXPECT_EQ(program.flags, vst3::param_flag::IsProgramChange | vst3::param_flag::IsList);
    EXPECT_EQ(program.unitId, 0);
    // The number of programs is left open; there must only be more than one to choose from.
    EXPECT_GT(program.stepCount, 0);
    EXPECT_NE(program.id, kBypassId);
    // The program parameter is found by its index, 30. Its id is not fixed here, only required to
    // differ from the ids 0 to 29.
    for (int32_t i = 0; i < 30; ++i) EXPECT_NE(program.id, static_cast<vst3::ParamId>(i));
    vst3::ParameterInfo none{};
    EXPECT_EQ(ec->getParameterInfo(31, &none), result::InvalidArgument);
    EXPECT_EQ(ec->getParameterInfo(-1, &none), result::InvalidArgument);
}

// The VST2 module's straight lines: Q 0.1 to 10, each band's own frequency span, -20 to
// +20 dB; values outside 0..1 act as the ends.
TEST(Vst3Parameters, NormalisedValuesMapOntoTheVst2RangesBothWays) {
    // One point on a parameter's line, checked in both directions.
    struct Case {
        vst3::ParamId id;
        double normalised, plain;
    };
    // Parameter 8 spans -20 to +20, so 0.8 gives -20 + 0.8 * 40 = 12 and 0.25 gives -10. Among the
    // stepped rows, 16 has 4 steps and 0.25 * 4 = 1, while 29 has 5 and 0.6 * 5 = 3.
    const Case cases[] = {
        {0, 0.0, 0.1},      {0, 1.0, 10.0},   {1, 0.0, 20.0},        {1, 1.0, 500.0},
        {4, 0.5, 520.0},    {7, 0.0, 125.0},  {7, 1.0, 8000.0},      {8, 0.5, 0.0},
        {8, 0.8, 12.0},     {8, 0.25, -10.0}, {10, 1.0, 18000.0},    {13, 0.0, 1800.0},
        {13, 1.0, 20000.0}, {14, 0.0, -20.0}, {kBypassId, 1.0, 1.0}, {kBypassId, 0.0, 0.0},
        // The later rows: a choice of n + 1 steps has step k at k / n; output level linear.
        {16, 0.25, 1.0},    {20, 1.0, 4.0},   {29, 0.6, 3.0},        {26, 1.0, 1.0},
        {21, 0.0, 0.0},     {28, 0.5, 0.0},   {28, 0.25, -12.0},
    };
    Instance instance;
    ASSERT_TRUE(instance.ok());
    vst3::IEditController* ec = instance.controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " at " << c.normalised);
        // The tolerance is wider for plain values because they run up to 20000, while normalised
        // ones stay within 0 to 1.
        EXPECT_NEAR(ec->normalizedParamToPlain(c.id, c.normalised), c.plain, 1e-9);
        EXPECT_NEAR(ec->plainParamToNormalized(c.id, c.plain), c.normalised, 1e-12);
    }
    EXPECT_NEAR(ec->normalizedParamToPlain(8, 1.5), 20.0, 1e-12);
    EXPECT_NEAR(ec->normalizedParamToPlain(8, -0.5), -20.0, 1e-12);
    EXPECT_NEAR(ec->plainParamToNormalized(7, 99999.0), 1.0, 1e-12);
    // The bypass snaps to one of its two states: 0.6 reads as on and 0.4 as off.
    EXPECT_EQ(ec->normalizedParamToPlain(kBypassId, 0.6), 1.0);
    EXPECT_EQ(ec->normalizedParamToPlain(kBypassId, 0.4), 0.0);
}

// Values in the units users type, back and forth; the text is for the value asked about,
// not the current one.
TEST(Vst3Parameters, TextInTheUnitsUsersTypeAndBack) {
    struct Case {
        vst3::ParamId id;
        const char* typed;
        double plain;  // what it reads as
    };
    // Besides plain numbers these cover a "k" suffix with or without the unit, a leading plus sign
    // and names in either letter case. "+30" lies above the range of parameter 8 and is taken as
    // its upper end, 20, not refused.
    const Case cases[] = {
        {7, "2.5k", 2500.0}, {7, "2500", 2500.0},    {7, "2.5 kHz", 2500.0},  {4, "300 Hz", 300.0},
        {8, "+6", 6.0},      {8, "-3 dB", -3.0},     {2, "0", 0.0},           {6, "0.7", 0.7},
        {8, "+30", 20.0},    {kBypassId, "On", 1.0}, {kBypassId, "off", 0.0},
    };
    Instance instance;
    ASSERT_TRUE(instance.ok());
    vst3::IEditController* ec = instance.controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        char16_t typed[128];
        vst3::copyToUtf16(typed, c.typed);
        double normalised = -1.0;
        // The interface returns a normalised value, so it is turned back into plain units before
        // it is compared with what was typed.
        ASSERT_EQ(ec->getParamValueByString(c.id, typed, &normalised), result::Ok);
        EXPECT_NEAR(ec->normalizedParamToPlain(c.id, normalised), c.plain, 1e-9);

        // What the plug-in writes for that value reads back as the same value, to the
        // precision it is written with.
        char16_t shown[128] = {};
        ASSERT_EQ(ec->getParamStringByValue(c.id, normalised, shown), result::Ok);
        double again = -1.0;
        ASSERT_EQ(ec->getParamValueByString(c.id, shown, &again), result::Ok) << utf8(shown);
        // Allows one percent plus 0.01, since the shown text is rounded: 2487.5 Hz is written as
        // 2.49 kHz and reads back as 2490. The fixed 0.01 gives values at zero some room as well.
        EXPECT_NEAR(ec->normalizedParamToPlain(c.id, again), c.plain,
                    0.01 * std::abs(c.plain) + 0.01)
            << utf8(shown);
    }
    char16_t shown[128] = {};
    ASSERT_EQ(ec->getParamStringByValue(7, 0.3, shown), result::Ok);
    EXPECT_EQ(utf8(shown), "2.49 kHz");  // 125 + 0.3 * 7875 = 2487.5 Hz
    ASSERT_EQ(ec->getParamStringByValue(8, 0.65, shown), result::Ok);
    // -20 + 0.65 * 40 = 6; positive gains are written with their sign.
    EXPECT_EQ(utf8(shown), "+6.0 dB");
    ASSERT_EQ(ec->getParamStringByValue(kBypassId, 1.0, shown), result::Ok);
    EXPECT_EQ(utf8(shown), "On");
    // Tried on parameter 8, which is in dB: empty text, a word, a number with a stray letter, a
    // suffix without a number, and a number with the wrong unit.
    for (const char* bad : {"", "loud", "2.5x", "k", "6 Hz"}) {
        SCOPED_TRACE(bad);
        char16_t typed[128];
        vst3::copyToUtf16(typed, bad);
        // A marker value that a failed parse must leave as it was. 0.25 is exact in binary, so the
        // comparison below can be exact.
        double normalised = 0.25;
        EXPECT_NE(ec->getParamValueByString(8, typed, &normalised), result::Ok);
        EXPECT_EQ(normalised, 0.25);
    }
    char16_t typed[128];
    // Text that reads well as a number, so the refusal below can only come from the unknown id 99.
    vst3::copyToUtf16(typed, "1");
    double normalised = 0.0;
    EXPECT_EQ(ec->getParamValueByString(99, typed, &normalised), result::InvalidArgument);
    EXPECT_EQ(ec->getParamStringByValue(99, 0.5, shown), result::InvalidArgument);
}

// The host passes values to the controller with setParamNormalized, and the controller must return
// them when asked.
TEST(Vst3Parameters, ControllerKeepsWhatTheHostMirrorsIntoIt) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    vst3::IEditController* ec = instance.controller;
    EXPECT_EQ(ec->setParamNormalized(8, 0.8), result::Ok);
    EXPECT_NEAR(ec->getParamNormalized(8), 0.8, 1e-15);
    EXPECT_EQ(ec->setParamNormalized(kBypassId, 1.0), result::Ok);
    EXPECT_EQ(ec->getParamNormalized(kBypassId), 1.0);
    EXPECT_NE(ec->setParamNormalized(99, 0.5), result::Ok);
    // NaN is refused for a valid id, and the check after it shows that the 0.8 set earlier
    // survived both refusals.
    EXPECT_NE(ec->setParamNormalized(8, NAN), result::Ok);
    EXPECT_NEAR(ec->getParamNormalized(8), 0.8, 1e-15);
    // A view only by its name (the editor's own tests: editor_view_test.cpp).
    EXPECT_EQ(ec->createView(nullptr), nullptr);
}

}  // namespace
}  // namespace vst3_test
