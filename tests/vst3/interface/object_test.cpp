// queryInterface and reference counting as a host exercises them: through every interface
// pointer the object hands out, from several threads, down to the last release.
#include "vst3/interface/controller.h"
#include "vst3/interface/entry.h"
#include "vst3/interface/object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using vst3::Uid;
using vst3::uidFromWords;

// Interfaces of our own, shaped like IComponent and IEditController: two interfaces that
// extend the same base, so the object holds that base (and FUnknown) twice.
class IShared : public vst3::FUnknown {
public:
    using Base = vst3::FUnknown;
    // The four test ids differ only in their first word, so a lookup that ignored that word would
    // mix the interfaces up and hand out a wrong subobject.
    static constexpr Uid iid = uidFromWords(0x5E000001, 0x11111111, 0x22222222, 0x33333333);
    virtual int sharedTag() = 0;
};
class IFirst : public IShared {
public:
    using Base = IShared;
    static constexpr Uid iid = uidFromWords(0x5E000002, 0x11111111, 0x22222222, 0x33333333);
    virtual int firstTag() = 0;
};
class ISecond : public IShared {
public:
    using Base = IShared;
    static constexpr Uid iid = uidFromWords(0x5E000003, 0x11111111, 0x22222222, 0x33333333);
    virtual int secondTag() = 0;
};
class IThird : public vst3::FUnknown {
public:
    using Base = vst3::FUnknown;
    static constexpr Uid iid = uidFromWords(0x5E000004, 0x11111111, 0x22222222, 0x33333333);
    virtual int thirdTag() = 0;
};

// One object with three FUnknown subobjects, the first two under separate IShared copies. A single
// sharedTag() serves both copies, and the distinct return values show which method a call really
// reached.
class Probe : public vst3::RefCounted<IFirst, ISecond, IThird> {
public:
    explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
    ~Probe() override { *destroyed_ = true; }

    int sharedTag() override { return 10; }
    int firstTag() override { return 1; }
    int secondTag() override { return 2; }
    int thirdTag() override { return 3; }

    // A direct conversion from Probe to FUnknown would be ambiguous, so each helper first names
    // the interface whose copy of the base it wants.
    vst3::FUnknown* asFirst() { return static_cast<IFirst*>(this); }
    vst3::FUnknown* asSecond() { return static_cast<ISecond*>(this); }
    vst3::FUnknown* asThird() { return static_cast<IThird*>(this); }

private:
    bool* destroyed_;
};

TEST(Vst3Object, AnswersEachInterfaceAndBaseWithItsOwnSubobjectThroughEveryPointer) {
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    IFirst* first = probe;
    struct Case {
        const char* name;
        const Uid& iid;
        // Answers come back as raw addresses, and a void pointer is not adjusted between bases.
        // Each expected value therefore has the exact interface type before it is stored here.
        void* expected;
    };
    const Case cases[] = {
        {"IFirst", IFirst::iid, first},
        {"ISecond", ISecond::iid, static_cast<ISecond*>(probe)},
        {"IThird", IThird::iid, static_cast<IThird*>(probe)},
        // A base held twice is answered with the first listed interface's copy.
        {"IShared", IShared::iid, static_cast<IShared*>(first)},
        {"FUnknown", vst3::FUnknown::iid, static_cast<vst3::FUnknown*>(first)},
    };
    // Three entry pointers times five ids makes 15 queries. With the reference from `new` the
    // count stands at 16 after the loops, and the two queries below bring it to 18.
    vst3::FUnknown* const entries[] = {probe->asFirst(), probe->asSecond(), probe->asThird()};
    uint32_t references = 1;
    for (vst3::FUnknown* entry : entries) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            void* object = nullptr;
            ASSERT_EQ(entry->queryInterface(c.iid.bytes, &object), vst3::result::Ok);
            EXPECT_EQ(object, c.expected);
            // A successful query leaves the caller owing one release, so the expected count goes
            // up with every answer.
            ++references;
        }
    }
    // Calls through the answers reach the object's methods.
    void* object = nullptr;
    ASSERT_EQ(probe->asThird()->queryInterface(ISecond::iid.bytes, &object), vst3::result::Ok);
    EXPECT_EQ(static_cast<ISecond*>(object)->secondTag(), 2);
    ASSERT_EQ(probe->asSecond()->queryInterface(IShared::iid.bytes, &object), vst3::result::Ok);
    EXPECT_EQ(static_cast<IShared*>(object)->sharedTag(), 10);
    references += 2;

    // addRef returns the new count, here 19. The loop then makes 18 releases that return 18 down
    // to 1, which leaves one reference for the final release to drop.
    EXPECT_EQ(probe->asFirst()->addRef(), references + 1);
    for (uint32_t left = references; left > 0; --left) {
        EXPECT_FALSE(destroyed);
        // Released through the second interface's pointer: the delete must still find the
        // whole object.
        EXPECT_EQ(probe->asSecond()->release(), left);
    }
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(probe->asSecond()->release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(Vst3Object, RefusesUnknownInterfacesAndBadArgumentsWithoutAddingReferences) {
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    // A copy of a supported id with one bit flipped in the byte at index 15, so a comparison that
    // stops early would wrongly accept it.
    Uid almostFirst = IFirst::iid;
    almostFirst.bytes[15] = static_cast<char>(almostFirst.bytes[15] ^ 0x80);
    const Uid* unknown[] = {&almostFirst, &vst3::IComponent::iid, &vst3::kUnitInfoIid};
    for (const Uid* iid : unknown) {
        SCOPED_TRACE(iid - unknown[0]);
        // Starts non-null so the check below proves that a refusal clears the output; a host that
        // tests the pointer instead of the result must not find a stale one.
        void* object = probe;
        EXPECT_EQ(probe->asSecond()->queryInterface(iid->bytes, &object),
                  vst3::result::NoInterface);
        EXPECT_EQ(object, nullptr);
    }
    void* object = probe;
    // A null id counts as an interface the object lacks, and the output is still cleared. A null
    // output pointer is a different error, since even a supported id has nowhere to put its
    // answer.
    EXPECT_EQ(probe->asFirst()->queryInterface(nullptr, &object), vst3::result::NoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(probe->asFirst()->queryInterface(IFirst::iid.bytes, nullptr),
              vst3::result::InvalidArgument);
    // Nothing above added a reference: the one from `new` is the last.
    EXPECT_EQ(probe->asFirst()->release(), 0u);
    EXPECT_TRUE(destroyed);
}

// Each round adds two references and drops two, so the count must be back at 1 after 3,200,000
// calls. A lost update would show as an early delete or as a last release that does not return 0.
TEST(Vst3Object, CountsReferencesTakenAndDroppedOnSeveralThreadsAtOnce) {
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    constexpr int kThreads = 4;
    constexpr int kRounds = 200000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Even threads use the first interface and odd ones the third, so different subobjects
        // have to share one counter. The lambda copies the pointer because this variable ends with
        // the loop pass.
        vst3::FUnknown* entry = t % 2 == 0 ? probe->asFirst() : probe->asThird();
        threads.emplace_back([entry] {
            for (int i = 0; i < kRounds; ++i) {
                entry->addRef();
                entry->addRef();
                entry->release();
                entry->release();
            }
        });
    }
    // Joining orders the threads' work before the checks, so the plain bool can be read without a
    // lock.
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(probe->asFirst()->release(), 0u);
    EXPECT_TRUE(destroyed);
}

// A factory with a visible count, so the entry point's references can be told apart.
class CountedFactory : public vst3::RefCounted<vst3::IPluginFactory> {
public:
    vst3::Result getFactoryInfo(vst3::FactoryInfo*) override { return vst3::result::Ok; }
    int32_t countClasses() override { return 0; }
    vst3::Result getClassInfo(int32_t, vst3::ClassInfo*) override {
        return vst3::result::InvalidArgument;
    }
    vst3::Result createInstance(const char*, const char*, void** object) override {
        *object = nullptr;
        return vst3::result::NoInterface;
    }
};

CountedFactory* moduleFactory() {
    static CountedFactory* factory = new CountedFactory;  // the module's own reference
    return factory;
}

}  // namespace

// Placed between the two unnamed namespaces, because functions defined inside one have internal
// linkage and could not be seen from outside the module.
VST3_MODULE_ENTRY_POINTS(moduleFactory)

namespace {

TEST(Vst3Object, EveryFactoryFetchHandsTheHostAReferenceOfItsOwn) {
#if !defined(_WIN32)
    EXPECT_TRUE(ModuleEntry(nullptr));
#endif
    // The count goes from 1 to 3 here, so the two releases return 2 and then 1. `first` stays
    // usable afterwards because the module's reference remains.
    vst3::IPluginFactory* first = GetPluginFactory();
    vst3::IPluginFactory* second = GetPluginFactory();
    ASSERT_EQ(first, moduleFactory());
    ASSERT_EQ(second, first);
    // The host releases each fetch once; the module's reference is the one left.
    EXPECT_EQ(first->release(), 2u);
    EXPECT_EQ(second->release(), 1u);
    void* object = nullptr;
    ASSERT_EQ(first->queryInterface(vst3::FUnknown::iid.bytes, &object), vst3::result::Ok);
    EXPECT_EQ(object, static_cast<vst3::FUnknown*>(first));
    EXPECT_EQ(first->release(), 1u);
#if !defined(_WIN32)
    EXPECT_TRUE(ModuleExit());
#endif
}

class PermanentFactory : public vst3::Permanent<vst3::IPluginFactory3> {
public:
    vst3::Result getFactoryInfo(vst3::FactoryInfo*) override { return vst3::result::Ok; }
    int32_t countClasses() override { return 7; }
    vst3::Result getClassInfo(int32_t, vst3::ClassInfo*) override { return vst3::result::Ok; }
    vst3::Result createInstance(const char*, const char*, void**) override {
        return vst3::result::NoInterface;
    }
    vst3::Result getClassInfo2(int32_t, vst3::ClassInfo2*) override { return vst3::result::Ok; }
    vst3::Result getClassInfoUnicode(int32_t, vst3::ClassInfoUnicode*) override {
        return vst3::result::Ok;
    }
    vst3::Result setHostContext(vst3::FUnknown*) override { return vst3::result::Ok; }
};

TEST(Vst3Object, PermanentObjectSurvivesAnyNumberOfReleasesAndAnswersItsWholeChain) {
    static PermanentFactory factory;
    // None of these releases matches an addRef; with a counted object the first would already drop
    // the last reference and delete it.
    for (int i = 0; i < 5; ++i) factory.release();
    vst3::IPluginFactory3* const whole = &factory;
    struct Case {
        const Uid& iid;
        void* expected;
    };
    const Case chain[] = {
        {vst3::FUnknown::iid, static_cast<vst3::FUnknown*>(whole)},
        {vst3::IPluginFactory::iid, static_cast<vst3::IPluginFactory*>(whole)},
        {vst3::IPluginFactory2::iid, static_cast<vst3::IPluginFactory2*>(whole)},
        {vst3::IPluginFactory3::iid, whole},
    };
    for (const Case& c : chain) {
        SCOPED_TRACE(&c - chain);
        void* object = nullptr;
        ASSERT_EQ(factory.queryInterface(c.iid.bytes, &object), vst3::result::Ok);
        EXPECT_EQ(object, c.expected);
        static_cast<vst3::FUnknown*>(object)->release();
    }
    EXPECT_EQ(whole->countClasses(), 7);
}

}  // namespace
