// The module as a host sees it: loaded with dlopen, reached only through AEffect.
#include "reference_channel.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// The library is loaded once, on the first call, and shared by the tests after that. Parameter and
// audio state belongs to the Instance each test creates, so tests don't see each other's settings.
const TestHost& host() {
    static TestHost loaded;
    return loaded;
}

// The same seed gives the same signal within a build, so a failure repeats. Tests that need two
// different channels pass two seeds.
std::vector<float> random_signal(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// Every float has an exact double, so widening adds no rounding and bitwise comparisons between
// the two paths stay meaningful.
std::vector<double> widen(const std::vector<float>& v) { return {v.begin(), v.end()}; }

// Neither zero nor an ASCII character, so an untouched byte can't be mistaken for text or for zero
// fill.
constexpr unsigned char kMarker = 0xA5;

// Calls a text request on a buffer full of markers and returns the buffer.
std::vector<unsigned char> text_of(Instance& fx, int32_t opcode, int32_t index) {
    // 128 bytes is well above the largest limit tested, 64, so a write somewhat past the limit
    // lands inside the buffer and shows up as a lost marker.
    std::vector<unsigned char> buffer(128, kMarker);
    fx.dispatch(opcode, index, 0, buffer.data());
    return buffer;
}

// The text, zero bytes up to and including index max_chars, markers after it.
void expect_text(const std::vector<unsigned char>& buffer, const std::string& text,
                 int max_chars) {
    // Checks the whole buffer in three zones. For "Default" with a limit of 24, bytes 0 to 6 hold
    // the text, 7 to 24 are zero and 25 to 127 still hold the marker. A text as long as its limit,
    // such as eight characters with 8, leaves just byte 8 as zero.
    for (int i = 0; i < static_cast<int>(buffer.size()); ++i) {
        SCOPED_TRACE("byte " + std::to_string(i));
        if (i < static_cast<int>(text.size())) {
            EXPECT_EQ(buffer[i], static_cast<unsigned char>(text[i]));
        } else if (i <= max_chars) {
            EXPECT_EQ(buffer[i], 0);
        } else {
            EXPECT_EQ(buffer[i], kMarker);
        }
    }
}

}  // namespace

// The entry point calls back into the host before it creates anything. A callback that answers 0
// to every request and a null callback both have to yield a null effect rather than a crash.
TEST(ModuleEntry, RefusesAHostThatAnswersNoVersion) {
    auto silent = [](AEffect*, int32_t, int32_t, intptr_t, void*, float) -> intptr_t { return 0; };
    EXPECT_EQ(host().entry()(silent), nullptr);
    EXPECT_EQ(host().entry()(nullptr), nullptr);
}

TEST(ModuleRecord, AnnouncesTheEqualiser) {
    Instance fx(host());
    const AEffect& e = *fx.effect();
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.uniqueID, 0x4E334551);
    EXPECT_EQ(e.numPrograms, 1);
    EXPECT_EQ(e.numParams, 15);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.initialDelay, 0);
    // Flags are tested bit by bit, so a further flag may be set without failing here; the four
    // bits checked against 0 must stay clear.
    EXPECT_NE(e.flags & vst2::flag::CanReplacing, 0);
    EXPECT_NE(e.flags & vst2::flag::CanDoubleReplacing, 0);
    EXPECT_EQ(e.flags & vst2::flag::IsSynth, 0);
    EXPECT_EQ(e.flags & vst2::flag::HasEditor, 0);
    EXPECT_EQ(e.flags & vst2::flag::ProgramChunks, 0);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);
}

TEST(ModuleRecord, DispatcherAnswers) {
    Instance fx(host());
    char can_do[] = "receiveVstMidiEvent";
    EXPECT_EQ(fx.dispatch(vst2::op::GetVendorVersion), 1100);
    EXPECT_EQ(fx.dispatch(vst2::op::GetVstVersion), 2400);
    EXPECT_EQ(fx.dispatch(vst2::op::GetCategory), 0);
    EXPECT_EQ(fx.dispatch(vst2::op::CanDo, 0, 0, can_do), 0);
    EXPECT_EQ(fx.dispatch(vst2::op::GetChunk), 0);
    EXPECT_EQ(fx.dispatch(9999), 0);
    EXPECT_EQ(fx.dispatch(vst2::op::GetEffectName, 0, 0, nullptr), 0);  // null text ignored
}

// One text request and its expected answer. `max_chars` is the last index that must be
// zero-filled, not the buffer size. `what` becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct TextCase {
    const char* what;
    int32_t opcode;
    int32_t index;
    const char* text;
    int max_chars;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class ModuleTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ModuleTexts, WritesTheTextZeroFilledAndNothingBeyond) {
    const TextCase& c = GetParam();
    Instance fx(host());
    expect_text(text_of(fx, c.opcode, c.index), c.text, c.max_chars);
}

// Names longer than eight characters are expected cut, as in "LF Quali". Indices 15 and -1 lie
// just outside the fifteen parameters: name and label requests for them still write, giving an
// empty text with zeros through byte 8.
INSTANTIATE_TEST_SUITE_P(
    AllTexts, ModuleTexts,
    testing::Values(TextCase{"effect", vst2::op::GetEffectName, 0, "Nym3BandEQ", 32},
                    TextCase{"vendor", vst2::op::GetVendorString, 0, "KX", 64},
                    TextCase{"product", vst2::op::GetProductString, 0, "Nym3BandEQ", 64},
                    TextCase{"program", vst2::op::GetProgramName, 0, "Default", 24},
                    TextCase{"name0", vst2::op::GetParameterName, 0, "LF Quali", 8},
                    TextCase{"name5", vst2::op::GetParameterName, 5, "LMF Leve", 8},
                    TextCase{"name10", vst2::op::GetParameterName, 10, "HMF Freq", 8},
                    TextCase{"name14", vst2::op::GetParameterName, 14, "HF Level", 8},
                    TextCase{"name15", vst2::op::GetParameterName, 15, "", 8},
                    TextCase{"nameNeg", vst2::op::GetParameterName, -1, "", 8},
                    TextCase{"labelQ", vst2::op::GetParameterLabel, 3, "", 8},
                    TextCase{"labelHz", vst2::op::GetParameterLabel, 13, "Hz", 8},
                    TextCase{"labelDb", vst2::op::GetParameterLabel, 2, "dB", 8},
                    TextCase{"label15", vst2::op::GetParameterLabel, 15, "", 8},
                    TextCase{"displayQ", vst2::op::GetParameterDisplay, 0, "1.000000", 8},
                    TextCase{"displayHz", vst2::op::GetParameterDisplay, 10, "2000.000", 8},
                    TextCase{"displayDb", vst2::op::GetParameterDisplay, 14, "0.000000", 8}),
    [](const testing::TestParamInfo<TextCase>& param) { return std::string(param.param.what); });

// Unlike names and labels, a display request for an index outside 0 to 14 must leave the buffer
// alone, without even a terminating zero.
TEST(ModuleTexts, DisplayOfAnUnknownIndexWritesNothing) {
    for (int32_t index : {15, -1, 1000}) {
        Instance fx(host());
        const auto buffer = text_of(fx, vst2::op::GetParameterDisplay, index);
        for (unsigned char byte : buffer) EXPECT_EQ(byte, kMarker);
    }
}

TEST(ModuleTexts, ProgramNameIsCutAt24Characters) {
    Instance fx(host());
    char long_name[] = "abcdefghijklmnopqrstuvwxyz1234";  // 30 characters
    fx.dispatch(vst2::op::SetProgramName, 0, 0, long_name);
    // The letters a to x are exactly 24 characters, so the text fills bytes 0 to 23 and the
    // terminating zero lands on byte 24.
    expect_text(text_of(fx, vst2::op::GetProgramName, 0), "abcdefghijklmnopqrstuvwx", 24);
    char empty[] = "";
    fx.dispatch(vst2::op::SetProgramName, 0, 0, empty);
    // An empty name is stored as such and replaces the previous one; it doesn't bring "Default"
    // back.
    expect_text(text_of(fx, vst2::op::GetProgramName, 0), "", 24);
}

TEST(ModuleParameters, DefaultsReadBackAsTheirNormalisedForms) {
    Instance fx(host());
    // Parameters come in threes per band: quality, frequency, level. Each fraction is the
    // default's position in its range. Quality runs from 0.1 to 10, so 1/11 gives 0.1 + 9.9/11 =
    // 1.0; level runs from -20 to 20 dB, so 0.5 gives 0 dB.
    const double fractions[15] = {1.0 / 11, 1.0 / 6, 0.5, 1.0 / 11, 1.0 / 6, 0.5, 1.0 / 11, 1.0 / 9,
                                  0.5, 1.0 / 11, 9.0 / 89, 0.5, 1.0 / 11, 3.0 / 13, 0.5};
    for (int32_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fx.get(i), static_cast<float>(fractions[i]));
    }
    // This is the float nearest to 1/11, written out as a double. It pins the value to single
    // precision, independently of the cast used in the loop above.
    EXPECT_EQ(static_cast<double>(fx.get(0)), 0.09090909361839294);
    EXPECT_EQ(fx.get(15), 0.0f);
    EXPECT_EQ(fx.get(-1), 0.0f);
}

// `value` is what the host writes and `read_back` what it gets in return, compared exactly. They
// can differ, because the value returned is derived from the physical one.
struct WriteCase {
    int32_t index;
    float value;
    float read_back;
    const char* display;
};

TEST(ModuleParameters, WritesMapToPhysicalValues) {
    const WriteCase cases[] = {
        {2, 0.5f, 0.5f, "0.000000"},       {0, 1.0f, 1.0f, "10.00000"},
        {0, 0.0f, 0.0f, "0.100000"},       {13, 1.0f, 1.0f, "20000.00"},
        {2, 0.1f, 0.1f, "-16.0000"},       {5, 0.3f, 0.3f, "-8.00000"},
        {8, 0.001f, 0.0010000228649005294f, "-19.9599"},
        {7, 0.0f, 0.0f, "125.0000"},       {4, 1.0f, 1.0f, "1000.000"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " <- " + std::to_string(c.value));
        Instance fx(host());
        fx.set(c.index, c.value);
        EXPECT_EQ(fx.get(c.index), c.read_back);
        expect_text(text_of(fx, vst2::op::GetParameterDisplay, c.index), c.display, 8);
    }
}

// Finite values are held to 0..1, so 7 reads back as 1 and -3 as 0. NaN and the infinities are
// expected to leave the parameter as it was.
TEST(ModuleParameters, HostValuesOutsideTheRangeAreClampedAndNonFiniteOnesIgnored) {
    Instance fx(host());
    fx.set(2, 7.0f);
    EXPECT_EQ(fx.get(2), 1.0f);
    fx.set(2, -3.0f);
    EXPECT_EQ(fx.get(2), 0.0f);
    fx.set(2, std::nanf(""));
    fx.set(2, INFINITY);
    fx.set(2, -INFINITY);
    EXPECT_EQ(fx.get(2), 0.0f);
    fx.set(0, -1.0f);
    // The display confirms that the clamp reaches the physical value too: -1 for quality ends at
    // the bottom of its range, 0.1.
    expect_text(text_of(fx, vst2::op::GetParameterDisplay, 0), "0.100000", 8);
}

// At the defaults every band is a pure 9-sample delay: 45 samples per channel.
TEST(ModuleAudio, DefaultsDelayEachChannelBy45SamplesInAnySplit) {
    const auto in0 = random_signal(2000, 1);
    const auto in1 = random_signal(2000, 2);
    for (bool use_double : {false, true}) {
        SCOPED_TRACE(use_double ? "double" : "float");
        Instance fx(host());
        // Seeded inside the loop so that the float and double runs get the same block lengths.
        std::mt19937 rng(3);
        std::vector<float> out0(in0.size()), out1(in1.size());
        size_t pos = 0;
        while (pos < in0.size()) {
            // Lengths run from 0 to 97, so empty calls occur as well as blocks shorter and longer
            // than the 45-sample delay. The minimum keeps the last block within the signal.
            const size_t n = std::min<size_t>(std::uniform_int_distribution<size_t>(0, 97)(rng),
                                              in0.size() - pos);
            if (use_double) {
                std::vector<double> o0, o1;
                fx.process(widen({in0.begin() + pos, in0.begin() + pos + n}),
                           widen({in1.begin() + pos, in1.begin() + pos + n}), o0, o1);
                // Narrowing loses nothing here, because a pure delay returns the widened input
                // samples themselves.
                std::copy(o0.begin(), o0.end(), out0.begin() + pos);
                std::copy(o1.begin(), o1.end(), out1.begin() + pos);
            } else {
                std::vector<float> o0, o1;
                fx.process({in0.begin() + pos, in0.begin() + pos + n},
                           {in1.begin() + pos, in1.begin() + pos + n}, o0, o1);
                std::copy(o0.begin(), o0.end(), out0.begin() + pos);
                std::copy(o1.begin(), o1.end(), out1.begin() + pos);
            }
            pos += n;
        }
        for (size_t i = 0; i < in0.size(); ++i) {
            // The first 45 outputs are the silence the delay starts with; output 45 is input 0.
            // Exact equality holds because no arithmetic may alter the samples at the defaults.
            ASSERT_EQ(out0[i], i < 45 ? 0.0f : in0[i - 45]) << "sample " << i;
            ASSERT_EQ(out1[i], i < 45 ? 0.0f : in1[i - 45]) << "sample " << i;
        }
    }
}

TEST(ModuleAudio, NonPositiveFrameCountsTouchNothing) {
    Instance fx(host());
    float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 9, 9, 9}, d[4] = {9, 9, 9, 9};
    float* in[2] = {a, b};
    float* out[2] = {c, d};
    for (int32_t frames : {0, -1, -4096}) {
        fx.effect()->processReplacing(fx.effect(), in, out, frames);
        // Both output buffers start at 9, so each pair still sums to 18 if nothing was written.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i] + d[i], 18.0f);
    }
    // Had any band advanced on those inputs, they would come out of this silence.
    std::vector<float> o0, o1;
    // 50 frames outlast the 45-sample delay, so any input taken in by the calls above would
    // surface before the end.
    fx.process(std::vector<float>(50, 0.0f), std::vector<float>(50, 0.0f), o0, o1);
    for (size_t i = 0; i < o0.size(); ++i) EXPECT_EQ(o0[i] + o1[i], 0.0f) << i;
}

// A session of calls in which parameters change between calls.
struct Session {
    std::vector<float> in0 = random_signal(3000, 11);
    std::vector<float> in1 = random_signal(3000, 12);
    // The lengths add up to 3000, the length of the signals, so a session covers every sample.
    // Keep the sums equal when editing: a shorter list would leave the tail unchecked.
    std::vector<size_t> blocks = {1, 64, 17, 300, 5, 512, 100, 1, 1000, 1000};

    // Before each block, one parameter is set in every instance; then `block` is called
    // with the block's inputs. ASSERTs inside it end the test.
    template <typename Block>
    void play(std::initializer_list<Instance*> instances, Block&& block) const {
        size_t pos = 0;
        for (size_t b = 0; b < blocks.size() && pos < in0.size(); ++b) {
            // The step of 7 spreads the changes over the bands: indices 0, 7, 14, 6, 13, 5, 12, 4,
            // 11, 3. Values climb from 0 to 1 in ninths, so block 0 sets parameter 0 to 0 and
            // block 9 sets parameter 3 to 1.
            const int32_t index = static_cast<int32_t>((b * 7) % 15);
            // Every instance gets the same write at the same sample, which is what lets the tests
            // compare their outputs directly.
            for (Instance* fx : instances) fx->set(index, static_cast<float>(b % 10) / 9.0f);
            const size_t n = std::min(blocks[b], in0.size() - pos);
            const std::vector<float> i0(in0.begin() + pos, in0.begin() + pos + n);
            const std::vector<float> i1(in1.begin() + pos, in1.begin() + pos + n);
            block(i0, i1, pos);
            // A failed ASSERT inside `block` returns only from the lambda, so the loop has to look
            // for the failure itself to stop.
            if (testing::Test::HasFatalFailure()) return;
            pos += n;
        }
    }
};

TEST(ModuleAudio, FloatPathEqualsDoublePathNarrowed) {
    Instance single(host()), twin(host());
    Session().play({&single, &twin}, [&](const auto& i0, const auto& i1, size_t) {
        std::vector<float> f0, f1;
        std::vector<double> d0, d1;
        single.process(i0, i1, f0, f1);
        twin.process(widen(i0), widen(i1), d0, d1);
        for (size_t i = 0; i < i0.size(); ++i) {
            // Comparing bits is stricter than ==: it tells -0 from +0 and would accept a NaN only
            // with the same pattern.
            ASSERT_EQ(std::bit_cast<uint32_t>(f0[i]), std::bit_cast<uint32_t>(static_cast<float>(d0[i])));
            ASSERT_EQ(std::bit_cast<uint32_t>(f1[i]), std::bit_cast<uint32_t>(static_cast<float>(d1[i])));
        }
    });
}

TEST(ModuleAudio, InPlaceEqualsSeparateBuffers) {
    Instance separate(host()), in_place(host());
    Session().play({&separate, &in_place}, [&](const auto& f0, const auto& f1, size_t) {
        std::vector<double> i0 = widen(f0), i1 = widen(f1), o0, o1;
        // Must run before the in-place call, which overwrites `i0` and `i1` with its output.
        separate.process(i0, i1, o0, o1);
        double* channels[2] = {i0.data(), i1.data()};
        // The same pointer array serves as input and output, so each channel's output lands on its
        // own input. A sample written before its input had been read would change the result.
        in_place.effect()->processDoubleReplacing(in_place.effect(), channels, channels,
                                                  static_cast<int32_t>(i0.size()));
        for (size_t i = 0; i < i0.size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint64_t>(i0[i]), std::bit_cast<uint64_t>(o0[i]));
            ASSERT_EQ(std::bit_cast<uint64_t>(i1[i]), std::bit_cast<uint64_t>(o1[i]));
        }
    });
}

// Both channels get the same input, so any difference means that a parameter change reached them
// at different samples or that they share signal state.
TEST(ModuleAudio, ChannelsStayInStepThroughTransitions) {
    Instance fx(host());
    Session().play({&fx}, [&](const auto& i0, const auto&, size_t pos) {
        std::vector<float> o0, o1;
        fx.process(i0, i0, o0, o1);
        for (size_t i = 0; i < i0.size(); ++i) ASSERT_EQ(o0[i], o1[i]) << "sample " << pos + i;
    });
}

TEST(ModuleAudio, OneCallEqualsManyWhenNothingIsSetBetween) {
    Session s;
    Instance whole(host()), split(host());
    // Both instances get the same two settings before any audio. The resulting transitions then
    // run across block borders in `split` but inside a single call in `whole`.
    whole.set(8, 0.9f);
    split.set(8, 0.9f);
    whole.set(13, 0.2f);
    split.set(13, 0.2f);
    std::vector<float> w0, w1;
    whole.process(s.in0, s.in1, w0, w1);
    size_t pos = 0;
    for (size_t n : s.blocks) {
        // `n` is a copy, so trimming it leaves the session's list unchanged.
        n = std::min(n, s.in0.size() - pos);
        std::vector<float> o0, o1;
        split.process({s.in0.begin() + pos, s.in0.begin() + pos + n},
                      {s.in1.begin() + pos, s.in1.begin() + pos + n}, o0, o1);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(o0[i]), std::bit_cast<uint32_t>(w0[pos + i]));
            ASSERT_EQ(std::bit_cast<uint32_t>(o1[i]), std::bit_cast<uint32_t>(w1[pos + i]));
        }
        pos += n;
    }
}

TEST(ModuleAudio, AnnouncedSampleRateChangesNothing) {
    const auto in = random_signal(1500, 21);
    Instance plain(host()), told(host());
    // Only `told` hears about the rate, block size and switch-on. It is then given 1500 frames in
    // one call despite the announced 32, and must still match `plain` sample for sample.
    told.dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, 48000.0f);
    told.dispatch(vst2::op::SetBlockSize, 0, 32);
    told.dispatch(vst2::op::MainsChanged, 0, 1);
    for (Instance* fx : {&plain, &told}) fx->set(7, 0.3f), fx->set(8, 0.9f);
    std::vector<float> p0, p1, t0, t1;
    plain.process(in, in, p0, p1);
    told.process(in, in, t0, t1);
    EXPECT_EQ(p0, t0);
}

// As a host hears it: a change set between two calls, in single precision.
TEST(ModuleAudio, AChangeBetweenCallsIsHeardAloneFrom121) {
    const auto in = random_signal(800, 31);
    const size_t start = 203;
    const auto expected = reference::lf_boost_between_calls(widen(in), start);
    for (size_t block : {1, 32, 300}) {
        SCOPED_TRACE(block);
        Instance fx(host());
        std::vector<float> out;
        auto play = [&](size_t from, size_t to) {
            // Each range is cut separately, so the change falls on sample 203 for every block
            // size. With 32, the first range is six full blocks and one of 11; with 300, it is a
            // single call of 203.
            for (size_t pos = from; pos < to; pos += block) {
                const size_t n = std::min(block, to - pos);
                std::vector<float> chunk(in.begin() + pos, in.begin() + pos + n), o0, o1;
                fx.process(chunk, chunk, o0, o1);
                out.insert(out.end(), o0.begin(), o0.end());
            }
        };
        play(0, start);
        // 0.8 * 40 - 20 = 12.
        fx.set(2, 0.8f);  // LF level +12 dB
        play(start, in.size());
        for (size_t n = 0; n < in.size(); ++n) {
            // NaN marks samples for which the reference makes no prediction.
            if (std::isnan(expected[n])) continue;
            ASSERT_EQ(out[n], static_cast<float>(expected[n])) << "sample " << n;
        }
    }
}

// A host restoring a program: all fifteen written before the first call, heard in both
// channels exactly as the bands take the three settings each, the last alone from 363.
TEST(ModuleAudio, AProgramOfFifteenSettingsIsTakenByEveryBandInTurn) {
    const auto in0 = random_signal(900, 41);
    const auto in1 = random_signal(900, 42);
    Instance fx(host());
    for (int32_t i = 0; i < 15; ++i) fx.set(i, reference::kProgramValues[i]);
    // One reference per channel, because each carries its own signal history from one `process`
    // call to the next and must be fed every sample in order.
    reference::Program left(reference::kProgramValues), right(reference::kProgramValues);
    std::vector<double> o0, o1;
    fx.process(widen(in0), widen(in1), o0, o1);
    for (size_t n = 0; n < in0.size(); ++n) {
        // The double path is used so that the comparison covers all 64 bits, without narrowing
        // that could hide a small difference.
        ASSERT_EQ(std::bit_cast<uint64_t>(o0[n]), std::bit_cast<uint64_t>(left.process(in0[n]))) << n;
        ASSERT_EQ(std::bit_cast<uint64_t>(o1[n]), std::bit_cast<uint64_t>(right.process(in1[n]))) << n;
    }
}
