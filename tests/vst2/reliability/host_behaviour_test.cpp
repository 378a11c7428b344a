// Host behaviours met in the field, each through the binary interface of the built module:
// requests in unusual orders, rates the filters must ignore, block sizes that change on
// every call, parameter reads from another thread while a block runs, close without open,
// and a host that answers nothing but its version.
#include "reliability_support.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace reliability;

const TestHost& host() {
    static TestHost loaded;
    return loaded;
}

// A parameter change made between two blocks, at an absolute sample position.
struct Change {
    int64_t at;
    int32_t index;
    float value;
};

// Settings that keep every band busy: a program restore, then single changes.
std::vector<Change> changes() {
    std::vector<Change> list;
    for (int p = 0; p < kParams; ++p) list.push_back({0, p, static_cast<float>(p % 7) / 6.0f});
    list.push_back({700, 4, 0.9f});
    list.push_back({700, 5, 1.0f});
    list.push_back({2300, 13, 0.0f});
    list.push_back({2300, 14, 0.05f});
    list.push_back({2301, 2, 0.75f});
    list.push_back({5000, 6, 1.0f});
    list.push_back({5000, 8, 0.0f});
    return list;
}
constexpr int64_t kLength = 8192;

// How a host drives the instance: what it sends before the first block, and how it
// splits a stretch of audio into calls and what it sends around each call.
struct HostScript {
    std::string name;
    std::function<void(Instance&)> start;
    // Splits `frames` into call lengths; may give 0-frame calls.
    std::function<std::vector<int32_t>(int32_t frames, std::mt19937&)> split;
    std::function<void(Instance&, int32_t frames, std::mt19937&)> before_call;
};

// Test names and failure messages show the script by its name.
void PrintTo(const HostScript& script, std::ostream* os) { *os << script.name; }

void plain_start(Instance& fx) {
    fx.dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, 44100.0f);
    fx.dispatch(vst2::op::SetBlockSize, 0, 1024);
    fx.dispatch(vst2::op::MainsChanged, 0, 1);
}
std::vector<int32_t> whole(int32_t frames, std::mt19937&) { return {frames}; }
void nothing(Instance&, int32_t, std::mt19937&) {}

std::vector<int32_t> random_split(int32_t frames, std::mt19937& rng) {
    std::vector<int32_t> sizes;
    while (frames > 0) {
        const uint32_t pick = rng() % 8;
        int32_t n = pick == 0 ? 0 : pick == 1 ? 1 : static_cast<int32_t>(rng() % 600) + 2;
        n = std::min(n, frames);
        sizes.push_back(n);
        if (rng() % 5 == 0) sizes.push_back(0);
        frames -= n;
    }
    return sizes;
}

// Runs the whole stretch of input through a fresh instance as the script says, with the
// parameter changes at their positions, and returns both output channels.
template <typename Sample>
std::vector<Sample> run(const HostScript& script, const std::vector<Sample>& in0,
                        const std::vector<Sample>& in1) {
    Instance fx(host());
    std::mt19937 rng(7);
    script.start(fx);
    std::vector<Sample> out(2 * kLength, Sample(-77));
    const std::vector<Change> list = changes();
    size_t next_change = 0;
    int64_t pos = 0;
    while (pos < kLength) {
        while (next_change < list.size() && list[next_change].at == pos) {
            fx.set(list[next_change].index, list[next_change].value);
            ++next_change;
        }
        const int64_t segment_end = next_change < list.size() ? list[next_change].at : kLength;
        for (int32_t n : script.split(static_cast<int32_t>(segment_end - pos), rng)) {
            script.before_call(fx, n, rng);
            Sample* ins[2] = {const_cast<Sample*>(in0.data()) + pos, const_cast<Sample*>(in1.data()) + pos};
            Sample* outs[2] = {out.data() + pos, out.data() + kLength + pos};
            if constexpr (sizeof(Sample) == sizeof(float)) {
                fx.effect()->processReplacing(fx.effect(), ins, outs, n);
            } else {
                fx.effect()->processDoubleReplacing(fx.effect(), ins, outs, n);
            }
            pos += n;
        }
    }
    return out;
}

std::vector<HostScript> scripts() {
    auto announce = [](float rate) {
        return [rate](Instance& fx) {
            fx.dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, rate);
            fx.dispatch(vst2::op::SetBlockSize, 0, 512);
            fx.dispatch(vst2::op::MainsChanged, 0, 1);
            fx.dispatch(vst2::op::StartProcess);
        };
    };
    return {
        {"ProcessBeforeAnyOpenResumeOrRate", [](Instance&) {}, whole, nothing},
        {"Rate48000", announce(48000.0f), whole, nothing},
        {"Rate96000", announce(96000.0f), whole, nothing},
        {"RateChangedAroundEveryCall", plain_start, random_split,
         [](Instance& fx, int32_t, std::mt19937& rng) {
             static const float rates[] = {22050.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 0.0f};
             fx.dispatch(vst2::op::MainsChanged, 0, 0);
             fx.dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, rates[rng() % 6]);
             fx.dispatch(vst2::op::MainsChanged, 0, 1);
         }},
        {"BlockSizeChangingEveryCallIncludingZeroAndOne", plain_start, random_split,
         [](Instance& fx, int32_t frames, std::mt19937&) {
             fx.dispatch(vst2::op::SetBlockSize, 0, frames);
         }},
        {"SuspendResumeAndProcessingNoticesInOddOrders", [](Instance& fx) {
             fx.dispatch(vst2::op::MainsChanged, 0, 0);
             fx.dispatch(vst2::op::StopProcess);
         },
         random_split,
         [](Instance& fx, int32_t, std::mt19937& rng) {
             const int32_t ops[] = {vst2::op::MainsChanged, vst2::op::StartProcess,
                                    vst2::op::StopProcess, vst2::op::SetProcessPrecision,
                                    vst2::op::Open};
             fx.dispatch(ops[rng() % 5], 0, static_cast<intptr_t>(rng() % 2));
         }},
    };
}

class HostBehaviour : public ::testing::TestWithParam<HostScript> {};

// Whatever the host announces or however it splits the audio, the filters run at their
// design rate, and the output is the same bits as a plain host's that sends one call per
// stretch between changes.
TEST_P(HostBehaviour, OutputIsThePlainHostsBitForBit) {
    const HostScript plain{"plain", plain_start, whole, nothing};
    std::mt19937 rng(11);
    const auto in0 = noise<double>(kLength, rng);
    const auto in1 = noise<double>(kLength, rng);
    const std::vector<float> in0f(in0.begin(), in0.end()), in1f(in1.begin(), in1.end());

    const auto expected_double = run(plain, in0, in1);
    const auto got_double = run(GetParam(), in0, in1);
    const auto expected_float = run(plain, in0f, in1f);
    const auto got_float = run(GetParam(), in0f, in1f);
    for (int64_t i = 0; i < 2 * kLength; ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(got_double[i]), std::bit_cast<uint64_t>(expected_double[i]))
            << "channel " << i / kLength << " sample " << i % kLength;
        ASSERT_EQ(std::bit_cast<uint32_t>(got_float[i]), std::bit_cast<uint32_t>(expected_float[i]))
            << "channel " << i / kLength << " sample " << i % kLength;
    }
    // The changes were heard: the plain output is not the input merely delayed.
    int64_t differing = 0;
    for (int64_t i = 45; i < kLength; ++i) differing += expected_double[i] != in0[i - 45];
    EXPECT_GT(differing, kLength / 2);
}

INSTANTIATE_TEST_SUITE_P(Field, HostBehaviour, ::testing::ValuesIn(scripts()),
                         [](const auto& test) { return test.param.name; });

// A host that never opens, resumes or names a rate still gets the documented behaviour
// of a fresh instance: each channel delayed by exactly 45 samples.
TEST(HostBehaviourAlone, ProcessBeforeAnythingElseDelaysBy45Samples) {
    Instance fx(host());
    std::mt19937 rng(5);
    const auto in0 = noise<float>(3000, rng), in1 = noise<float>(3000, rng);
    std::vector<float> out0, out1;
    fx.process(in0, in1, out0, out1);
    for (size_t i = 0; i < in0.size(); ++i) {
        ASSERT_EQ(out0[i], i < 45 ? 0.0f : in0[i - 45]) << i;
        ASSERT_EQ(out1[i], i < 45 ? 0.0f : in1[i - 45]) << i;
    }
}

// A host that passes no buffer arrays, or a missing channel, with frames to process:
// nothing is done, the buffers that are there are left as they were, and the bands do not
// move, so the instance goes on exactly as one that never had the call.
struct MissingBuffer {
    const char* label;
    bool inputs_array, outputs_array;
    int missing_input, missing_output;  // channel left null, or -1
};

void PrintTo(const MissingBuffer& c, std::ostream* os) { *os << c.label; }

class HostBehaviourMissingBuffer : public ::testing::TestWithParam<MissingBuffer> {};

template <typename Sample>
void expect_call_ignored(const MissingBuffer& c) {
    Instance fx(host()), untouched(host());
    for (Instance* i : {&fx, &untouched}) i->set(7, 0.9f);  // a band in its transition
    std::mt19937 rng(11);
    const auto in0 = noise<Sample>(600, rng), in1 = noise<Sample>(600, rng);
    std::vector<Sample> b0(in0), b1(in1), o0(600, Sample(5)), o1(600, Sample(5));
    Sample* in[2] = {b0.data(), b1.data()};
    Sample* out[2] = {o0.data(), o1.data()};
    if (c.missing_input >= 0) in[c.missing_input] = nullptr;
    if (c.missing_output >= 0) out[c.missing_output] = nullptr;
    AEffect* effect = fx.effect();
    Sample** inputs = c.inputs_array ? in : nullptr;
    Sample** outputs = c.outputs_array ? out : nullptr;
    if constexpr (std::is_same_v<Sample, float>)
        effect->processReplacing(effect, inputs, outputs, 600);
    else
        effect->processDoubleReplacing(effect, inputs, outputs, 600);
    EXPECT_EQ(b0, in0);
    EXPECT_EQ(b1, in1);
    EXPECT_EQ(o0, std::vector<Sample>(600, Sample(5)));
    EXPECT_EQ(o1, std::vector<Sample>(600, Sample(5)));

    std::vector<Sample> got0, got1, want0, want1;
    fx.process(in0, in1, got0, got1);
    untouched.process(in0, in1, want0, want1);
    EXPECT_EQ(got0, want0);
    EXPECT_EQ(got1, want1);
}

TEST_P(HostBehaviourMissingBuffer, DoesNothingAndTouchesNothing) {
    {
        SCOPED_TRACE("float");
        expect_call_ignored<float>(GetParam());
    }
    {
        SCOPED_TRACE("double");
        expect_call_ignored<double>(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HostBehaviourMissingBuffer,
    ::testing::Values(MissingBuffer{"no_input_array", false, true, -1, -1},
                      MissingBuffer{"no_output_array", true, false, -1, -1},
                      MissingBuffer{"no_arrays", false, false, -1, -1},
                      MissingBuffer{"input_0_missing", true, true, 0, -1},
                      MissingBuffer{"input_1_missing", true, true, 1, -1},
                      MissingBuffer{"output_0_missing", true, true, -1, 0},
                      MissingBuffer{"output_1_missing", true, true, -1, 1}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(HostBehaviourAlone, CloseWithoutOpenDeletesTheInstance) {
    // Under the address sanitizer a leaked or doubly freed instance fails the run.
    for (int i = 0; i < 50; ++i) {
        AEffect* effect = host().entry()(&TestHost::callback);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->dispatcher(effect, vst2::op::Close, 0, 0, nullptr, 0.0f), 1);
    }
}

// The host answers its version and nothing else; the instance must not depend on any
// other answer, and it asks nothing but the version.
std::atomic<int> calls_other_than_version{0};
std::atomic<int> version_calls{0};
intptr_t version_only_host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst2::host_op::Version) {
        version_calls.fetch_add(1);
        return 2400;
    }
    calls_other_than_version.fetch_add(1);
    return 0;
}

TEST(HostBehaviourAlone, AHostThatAnswersOnlyItsVersionGetsAWorkingEqualiser) {
    AEffect* effect = host().entry()(&version_only_host);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(version_calls.load(), 1);
    auto dispatch = [&](int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                        float opt = 0.0f) {
        return effect->dispatcher(effect, op, index, value, ptr, opt);
    };
    dispatch(vst2::op::Open);
    dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(vst2::op::SetBlockSize, 0, 256);
    dispatch(vst2::op::MainsChanged, 0, 1);
    char text[80] = {};
    EXPECT_EQ(dispatch(vst2::op::GetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Nym3BandEQ");
    EXPECT_EQ(dispatch(vst2::op::GetVendorVersion), 1100);

    // At the defaults a pure delay; after a level change, no longer.
    std::mt19937 rng(9);
    const auto in = noise<float>(2000, rng);
    std::vector<float> in0 = in, in1 = in, out0(in.size()), out1(in.size());
    float* ins[2] = {in0.data(), in1.data()};
    float* outs[2] = {out0.data(), out1.data()};
    effect->processReplacing(effect, ins, outs, 1000);
    for (int i = 45; i < 1000; ++i) ASSERT_EQ(out0[i], in[i - 45]) << i;
    effect->setParameter(effect, 8, 1.0f);
    EXPECT_EQ(effect->getParameter(effect, 8), 1.0f);
    float* ins2[2] = {in0.data() + 1000, in1.data() + 1000};
    float* outs2[2] = {out0.data() + 1000, out1.data() + 1000};
    effect->processReplacing(effect, ins2, outs2, 1000);
    int differing = 0;
    for (int i = 1200; i < 2000; ++i) differing += out0[i] != in[i - 45];
    EXPECT_GT(differing, 700);
    EXPECT_EQ(out0, out1);

    dispatch(vst2::op::MainsChanged, 0, 0);
    EXPECT_EQ(dispatch(vst2::op::Close), 1);
    EXPECT_EQ(calls_other_than_version.load(), 0);
    EXPECT_EQ(version_calls.load(), 1);
}

// While the audio thread is inside long blocks, another thread reads every parameter and
// its display text: each read gives the value set before, never a torn or passing one.
TEST(HostBehaviourConcurrency, ParameterReadsWhileABlockIsProcessed) {
    Instance fx(host());
    // Values that read back exactly: x·9.9 + 0.1, x·span + low and x·40 − 20 and back.
    const float values[] = {0.25f, 0.5f, 0.75f, 0.125f, 0.375f, 0.625f, 0.875f, 0.0f,
                            1.0f,  0.5f, 0.25f, 0.75f, 0.5f,   1.0f,   0.0f};
    for (int p = 0; p < kParams; ++p) fx.set(p, values[p]);
    std::string displays[kParams];
    for (int p = 0; p < kParams; ++p) {
        char text[16] = {};
        fx.dispatch(vst2::op::GetParameterDisplay, p, 0, text);
        displays[p] = text;
    }

    std::atomic<bool> reading{false}, done{false};
    std::thread audio([&] {
        while (!reading.load(std::memory_order_acquire)) std::this_thread::yield();
        std::mt19937 rng(3);
        std::vector<float> in0 = noise<float>(4096, rng), in1 = noise<float>(4096, rng), out0, out1;
        for (int block = 0; block < (NYM_UNDER_TSAN ? 8 : 64); ++block) fx.process(in0, in1, out0, out1);
        done.store(true, std::memory_order_release);
    });
    int64_t reads = 0, wrong = 0;
    reading.store(true, std::memory_order_release);
    while (!done.load(std::memory_order_acquire)) {
        for (int p = 0; p < kParams; ++p) {
            wrong += fx.get(p) != values[p];
            char text[16] = {};
            fx.dispatch(vst2::op::GetParameterDisplay, p, 0, text);
            wrong += displays[p] != text;
            reads += 2;
        }
    }
    audio.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
