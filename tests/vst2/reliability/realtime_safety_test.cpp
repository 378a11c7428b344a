// Real-time safety: processing, parameter writes, the filter designs they set off on the
// audio path, and parameter reads never allocate and never take a lock, through the plug-in
// class linked in and through the module loaded as a host loads it. Creating an instance
// is its only allocation. And the module can be loaded, used and unloaded many times in
// one process without leaving anything behind.
#include "vst2/nym3bandeq_vst.h"
#include "realtime_probe.h"
#include "reliability_support.h"
#include "test_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace {

using namespace reliability;
using realtime_probe::Counts;
using realtime_probe::Window;

enum class Path { Class, Module };

std::string path_name(const ::testing::TestParamInfo<Path>& info) {
    return info.param == Path::Class ? "PluginClass" : "LoadedModule";
}
void PrintTo(Path path, std::ostream* os) {
    *os << (path == Path::Class ? "the plug-in class" : "the loaded module");
}

intptr_t host_callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

// Buffers made before any window opens, for every block the tests process.
template <typename Sample>
struct Buffers {
    static constexpr int32_t kFrames = 4096;
    std::vector<Sample> in0, in1, out0, out1;
    explicit Buffers(std::mt19937& rng)
        : in0(noise<Sample>(kFrames, rng)), in1(noise<Sample>(kFrames, rng)),
          out0(kFrames), out1(kFrames) {}
    bool finite(int32_t frames) const {
        for (int32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(out0[i]) || !std::isfinite(out1[i])) return false;
        }
        return true;
    }
};

template <typename Sample>
void process(AEffect* effect, Buffers<Sample>& b, int32_t frames, bool in_place) {
    Sample* ins[2] = {b.in0.data(), b.in1.data()};
    Sample* outs[2] = {b.out0.data(), b.out1.data()};
    if constexpr (sizeof(Sample) == sizeof(float)) {
        effect->processReplacing(effect, ins, in_place ? ins : outs, frames);
    } else {
        effect->processDoubleReplacing(effect, ins, in_place ? ins : outs, frames);
    }
}

class RealtimeSafety : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (GetParam() == Path::Module) module_ = std::make_unique<TestHost>();
    }
    AEffect* create() {
        if (GetParam() == Path::Module) return module_->entry()(&host_callback);
        AudioEffect* instance = createEffectInstance(&host_callback);
        return instance != nullptr ? instance->getAeffect() : nullptr;
    }
    std::unique_ptr<TestHost> module_;
};

TEST_P(RealtimeSafety, CreationIsOneAllocationAndCloseOneFree) {
    Window creating;
    AEffect* effect = create();
    const Counts created = creating.close();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(created.allocations, 1);
    EXPECT_EQ(created.frees, 0);

    Window closing;
    effect->dispatcher(effect, vst2::op::Close, 0, 0, nullptr, 0.0f);
    const Counts closed = closing.close();
    EXPECT_EQ(closed.allocations, 0);
    EXPECT_EQ(closed.frees, 1);
}

// Everything the audio thread and a parameter thread do, on one thread inside one window:
// blocks of every kind of length in both precisions, writes to every parameter (each sets
// off a design on the audio path), floods that run the change queues full, and reads.
TEST_P(RealtimeSafety, AudioAndParameterPathsNeitherAllocateNorLock) {
    AEffect* effect = create();
    ASSERT_NE(effect, nullptr);
    std::mt19937 rng(4);
    Buffers<float> fb(rng);
    Buffers<double> db(rng);
    const float writes[] = {0.0f, 1.0f, 0.3f, std::numeric_limits<float>::quiet_NaN(), 7.0f, -1.0f,
                            std::numeric_limits<float>::infinity(), 0.8f};
    const int32_t lengths[] = {1, 7, 128, 129, 4096, 0, -1, 333};
    float sink = 0.0f;

    Window window;
    for (int round = 0; round < 8; ++round) {
        for (int32_t p = 0; p < kParams; ++p) effect->setParameter(effect, p, writes[(p + round) % 8]);
        for (int i = 0; i < 250; ++i) effect->setParameter(effect, 4, static_cast<float>(i) / 250.0f);
        for (int32_t n : lengths) {
            process(effect, fb, n, (round & 1) != 0);
            process(effect, db, n, (round & 2) != 0);
        }
        for (int32_t p = -1; p <= kParams; ++p) sink += effect->getParameter(effect, p);
    }
    const Counts counts = window.close();

    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_TRUE(fb.finite(Buffers<float>::kFrames) && db.finite(Buffers<double>::kFrames));
    EXPECT_TRUE(std::isfinite(sink));
    effect->dispatcher(effect, vst2::op::Close, 0, 0, nullptr, 0.0f);
}

// The texts a host reads for its parameter list are fine on any thread, the audio one too.
TEST_P(RealtimeSafety, TextRequestsNeitherAllocateNorLock) {
    AEffect* effect = create();
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 7, 0.77f);
    char text[128];
    int64_t sum = 0;

    Window window;
    for (int32_t p = -1; p <= kParams; ++p) {
        for (int32_t op : {vst2::op::GetParameterDisplay, vst2::op::GetParameterName,
                           vst2::op::GetParameterLabel}) {
            sum += effect->dispatcher(effect, op, p, 0, text, 0.0f) + text[0];
        }
    }
    for (int32_t op : {vst2::op::GetEffectName, vst2::op::GetVendorString,
                       vst2::op::GetProductString, vst2::op::GetProgramName}) {
        sum += effect->dispatcher(effect, op, 0, 0, text, 0.0f) + text[0];
    }
    const Counts counts = window.close();

    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_NE(sum, 0);
    effect->dispatcher(effect, vst2::op::Close, 0, 0, nullptr, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Paths, RealtimeSafety, ::testing::Values(Path::Class, Path::Module),
                         path_name);

// The probe itself: it must see what it is meant to catch, also inside a library that was
// loaded with dlopen, or the tests above would pass whatever happened.
TEST(RealtimeProbe, SeesAllocationsAndLocksHereAndInALoadedLibrary) {
    void* library = dlopen(NYM_PROBE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto lock_once = reinterpret_cast<int (*)()>(dlsym(library, "probe_lock_once"));
    auto allocate = reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, "probe_allocate"));
    auto release = reinterpret_cast<void (*)(void*)>(dlsym(library, "probe_release"));
    ASSERT_TRUE(lock_once && allocate && release);

    std::mutex mutex;
    Window window;
    ::operator delete(::operator new(16));  // a call, unlike a new-expression, is never elided
    { std::lock_guard<std::mutex> guard(mutex); }
    const Counts here = window.close();
    EXPECT_GE(here.allocations, 1);
    EXPECT_GE(here.frees, 1);

    Window inside;
    release(allocate(24));
    lock_once();
    const Counts loaded = inside.close();
    if (realtime_probe::catches_malloc()) {
        EXPECT_GE(loaded.allocations, 1);
        EXPECT_GE(loaded.frees, 1);
    }
    if (realtime_probe::catches_locks()) {
        EXPECT_GE(here.locks, 1);
        EXPECT_GE(loaded.locks, 1);
    } else {
        GTEST_SKIP() << "locks are not probed under this sanitizer";
    }
    dlclose(library);
}

bool module_is_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const std::string path = NYM_MODULE_PATH;
    const std::string name = path.substr(path.rfind('/') + 1);
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

// A host's plug-in scanner loads, queries and unloads a module over and over. Each round
// here is a full session; the heap must not grow from round to round, and the module
// must really go away each time. (Under the address sanitizer LeakSanitizer checks the
// whole process at exit as well.)
TEST(ModuleLifetime, OpenUseCloseAndUnload200Times) {
    std::mt19937 rng(8);
    Buffers<float> fb(rng);
    Buffers<double> db(rng);
    int64_t outstanding_after_warm_up = 0;
    constexpr int kRounds = 200, kWarmUp = 5;
    for (int round = 0; round < kRounds; ++round) {
        {
            TestHost loaded;
            Instance fx(loaded);
            AEffect* effect = fx.effect();
            fx.dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, 48000.0f);
            fx.dispatch(vst2::op::MainsChanged, 0, 1);
            for (int32_t p = 0; p < kParams; ++p) fx.set(p, static_cast<float>((p + round) % 10) / 9.0f);
            process(effect, fb, 300, false);
            process(effect, db, 300, true);
            char text[128];
            for (int32_t p = 0; p < kParams; ++p) fx.dispatch(vst2::op::GetParameterDisplay, p, 0, text);
            fx.dispatch(vst2::op::SetProgramName, 0, 0, const_cast<char*>("round"));
            fx.dispatch(vst2::op::MainsChanged, 0, 0);
            ASSERT_TRUE(fb.finite(300) && db.finite(300));
        }
        ASSERT_FALSE(module_is_mapped()) << "round " << round << ": the module stayed loaded";
        const Counts totals = realtime_probe::process_totals();
        const int64_t outstanding = totals.allocations - totals.frees;
        if (round == kWarmUp) outstanding_after_warm_up = outstanding;
        if (round > kWarmUp && realtime_probe::catches_malloc()) {
            ASSERT_LE(outstanding, outstanding_after_warm_up) << "round " << round;
        }
    }
}

}  // namespace
