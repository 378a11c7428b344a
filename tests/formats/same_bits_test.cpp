// One test over the formats: each built module is reached through its own binary interface,
// as its hosts reach it, and given the same rate, the same settings and the same changes at
// the same samples. The CLAP, VST3 and LV2 twins then give the same output bits at every
// rate; at 44.1 kHz and the defaults the VST2 module gives them too.
#include "clap/clap_test_host.h"
#include "hosts/module_library.h"
#include "hosts/vst2/vst2_host.h"
#include "lv2/lv2_host.h"
#include "tests/reference/documented_parameters.h"
#include "vst3/module/vst3_host.h"

#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kParams = 15;

// The parameter ranges as the formats document them (tests/reference/): Q 0.1 to 10, the
// band's frequency range, -20 to +20 dB.
struct Range {
    double minimum, maximum;
};
Range range_of(int index) {
    const nym_reference::DocumentedRange& r = nym_reference::documented_range(index);
    return {r.low, r.high()};
}

struct Change {
    int frame;
    int index;
    double value;       // physical: what CLAP is given, and the LV2 port (a float)
    double normalised;  // what VST3 is given; maps back to exactly `value`
};

// A VST3 host sends normalised values, mapped on a straight line; a value is usable for all
// three formats when it is a float (an LV2 port) and some normalised double lands on it.
bool normalised_for(int index, double value, double& normalised) {
    const Range r = range_of(index);
    const double first = (value - r.minimum) / (r.maximum - r.minimum);
    double x = first;
    for (int step = 0; step < 8; ++step) {
        if (x * (r.maximum - r.minimum) + r.minimum == value) {
            normalised = x;
            return true;
        }
        x = std::nextafter(x, step % 2 == 0 ? 2.0 : -1.0);
        if (step % 2 == 1) x = std::nextafter(first, -1.0);
    }
    return false;
}

struct Session {
    double rate;
    int frames;
    std::vector<int> blocks;  // lengths, summing to frames
    std::vector<Change> changes;  // at block starts, in order
    std::vector<float> in[2];
};

Session make_session(double rate, uint32_t seed, int change_count) {
    std::mt19937 rng(seed);
    Session s{rate, 0, {}, {}, {}};
    std::uniform_int_distribution<int> block(1, 700);
    for (int total = 0; total < 20000;) {
        const int n = block(rng);
        s.blocks.push_back(n);
        total += n;
        s.frames = total;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<size_t> which_block(0, s.blocks.size() - 1);
    std::uniform_int_distribution<int> which_param(0, kParams - 1);
    std::vector<int> starts{0};
    for (int n : s.blocks) starts.push_back(starts.back() + n);
    while (static_cast<int>(s.changes.size()) < change_count) {
        const int index = which_param(rng);
        const Range r = range_of(index);
        const double value =
            static_cast<double>(static_cast<float>(r.minimum + unit(rng) * (r.maximum - r.minimum)));
        double normalised = 0.0;
        if (value < r.minimum || value > r.maximum || !normalised_for(index, value, normalised)) {
            continue;
        }
        s.changes.push_back({starts[which_block(rng)], index, value, normalised});
    }
    std::stable_sort(s.changes.begin(), s.changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (auto& channel : s.in) {
        channel.resize(static_cast<size_t>(s.frames));
        for (float& x : channel) x = sample(rng);
        channel[100] = 1.0f;
    }
    return s;
}

using Output = std::vector<float>;  // left, then right

// Runs the session block by block; before each block, `apply` gets the changes due there.
template <typename Apply, typename Process>
Output play(const Session& s, Apply apply, Process process) {
    Output out(2 * static_cast<size_t>(s.frames));
    size_t next = 0;
    int at = 0;
    for (int n : s.blocks) {
        std::vector<const Change*> due;
        while (next < s.changes.size() && s.changes[next].frame == at) due.push_back(&s.changes[next++]);
        apply(due);
        process(s.in[0].data() + at, s.in[1].data() + at, out.data() + at,
                out.data() + s.frames + at, n);
        at += n;
    }
    return out;
}

Output run_clap(const Session& s) {
    clap_test::Module module;
    clap_test::TestHost host;
    clap_test::Instance eq(module, host);
    EXPECT_TRUE(eq.ok() && eq.activate(s.rate)) << "CLAP instance";
    std::vector<const Change*> pending;
    return play(
        s, [&](const std::vector<const Change*>& due) { pending = due; },
        [&](const float* l, const float* r, float* ol, float* orr, int n) {
            clap_test::InputList events;
            for (const Change* c : pending) {
                events.add_value(0, static_cast<uint32_t>(c->index), c->value);
            }
            pending.clear();
            const float* in[2] = {l, r};
            float* out[2] = {ol, orr};
            eq.process(in, out, static_cast<uint32_t>(n), &events);
        });
}

Output run_vst3(const Session& s) {
    vst3_test::Instance eq(s.rate);
    EXPECT_TRUE(eq.ok()) << "VST3 instance";
    std::vector<const Change*> pending;
    return play(
        s, [&](const std::vector<const Change*>& due) { pending = due; },
        [&](const float* l, const float* r, float* ol, float* orr, int n) {
            vst3_test::ParamChanges changes;
            for (const Change* c : pending) {
                changes.add(static_cast<vst3::ParamId>(c->index), {{0, c->normalised}});
            }
            pending.clear();
            eq.process(l, r, ol, orr, n, &changes);
        });
}

// The descriptor of the built module, driven as the LV2 tests' host drives it
// (tests/lv2/lv2_host.h): every control at its documented default, the plug-in enabled.
Output run_lv2(const Session& s) {
    const ModuleLibrary module(NYM_LV2_MODULE_PATH);
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(module.symbol("lv2_descriptor"));
    EXPECT_NE(entry, nullptr) << module.error();
    if (entry == nullptr) return {};
    lv2_test::Host host(entry(0), s.rate);
    EXPECT_TRUE(host.ok()) << "LV2 instance";
    float enabled = 1.0f;
    host.connect(lv2_test::kEnabledPort, &enabled);
    return play(
        s,
        [&](const std::vector<const Change*>& due) {
            for (const Change* c : due)
                host.set(static_cast<uint32_t>(c->index), static_cast<float>(c->value));
        },
        [&](const float* l, const float* r, float* ol, float* orr, int n) {
            host.run(l, r, ol, orr, static_cast<uint32_t>(n));
        });
}

// Through the VST 2.x host (hosts/vst2/), at the defaults.
Output run_vst2_defaults(const Session& s) {
    const Vst2Module module(NYM_VST2_MODULE_PATH);
    const std::unique_ptr<PluginInstance> eq = module.instantiate(s.rate, 700);
    eq->start(Precision::Single);
    return play(
        s, [](const std::vector<const Change*>&) {},
        [&](const float* l, const float* r, float* ol, float* orr, int n) {
            float* in[2] = {const_cast<float*>(l), const_cast<float*>(r)};
            float* o[2] = {ol, orr};
            eq->process(in, o, n);
        });
}

// -1 when equal bit for bit, else the first index that differs.
long first_difference(const Output& a, const Output& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return static_cast<long>(i);
    }
    return -1;
}

TEST(SameBitsAcrossFormats, TwinsAgreeForTheSameChangesAtTheSameSamples) {
    struct Case {
        double rate;
        uint32_t seed;
    };
    for (const Case c : {Case{44100.0, 1}, Case{48000.0, 2}, Case{96000.0, 3}, Case{22050.0, 4}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        const Session s = make_session(c.rate, c.seed, 60);
        const Output clap = run_clap(s);
        const Output vst3 = run_vst3(s);
        const Output lv2 = run_lv2(s);
        EXPECT_EQ(first_difference(clap, vst3), -1) << "CLAP and VST3";
        EXPECT_EQ(first_difference(clap, lv2), -1) << "CLAP and LV2";
        // Not a trivial agreement: the changes are heard.
        const Session quiet = make_session(c.rate, c.seed, 0);
        EXPECT_NE(first_difference(clap, run_clap(quiet)), -1);
    }
}

TEST(SameBitsAcrossFormats, AllFourAgreeAtTheDefaultsAt44100) {
    const Session s = make_session(44100.0, 9, 0);
    const Output vst2 = run_vst2_defaults(s);
    EXPECT_EQ(first_difference(vst2, run_clap(s)), -1) << "VST2 and CLAP";
    EXPECT_EQ(first_difference(vst2, run_vst3(s)), -1) << "VST2 and VST3";
    EXPECT_EQ(first_difference(vst2, run_lv2(s)), -1) << "VST2 and LV2";
    // The 45-sample delay is there: the impulse at 100 comes out at 145.
    EXPECT_NE(vst2[145], 0.0f);
}

// Bad audio from upstream, as a host passes it on: values that are not finite, subnormal
// numbers and values far beyond full scale, alone and in bursts (one longer than any
// block), during the changes' transitions too. Every format must give a finite output
// throughout; a value that is not finite must be heard exactly as a 0 in its place; and
// the twins still agree with each other.
struct BadAudioCase {
    const char* label;
    float value;
    bool heard_as_zero;
};

void PrintTo(const BadAudioCase& c, std::ostream* os) { *os << c.label; }

Session with_bad_audio(Session s, float value) {
    for (int start = 900; start < s.frames; start += 4100) {
        s.in[0][static_cast<size_t>(start)] = value;
        for (int i = start + 1000; i < std::min(s.frames, start + 1040); ++i)
            s.in[0][static_cast<size_t>(i)] = s.in[1][static_cast<size_t>(i)] = value;
        for (int i = start + 2000; i < std::min(s.frames, start + 2900); ++i)
            s.in[1][static_cast<size_t>(i)] = value;
    }
    return s;
}

Session with_zeros_where_not_finite(Session s) {
    for (auto& channel : s.in)
        for (float& x : channel)
            if (!std::isfinite(x)) x = 0.0f;
    return s;
}

class BadAudioAcrossFormats : public ::testing::TestWithParam<BadAudioCase> {};

TEST_P(BadAudioAcrossFormats, EveryFormatStaysFiniteAndHearsBadSamplesAsSilence) {
    const BadAudioCase& c = GetParam();
    const Session clean = make_session(48000.0, 21, 60);
    const Session bad = with_bad_audio(clean, c.value);
    const Session zeroed = with_zeros_where_not_finite(bad);
    struct Format {
        const char* name;
        Output (*run)(const Session&);
    };
    const Format formats[] = {{"VST2", &run_vst2_defaults}, {"CLAP", &run_clap}, {"VST3", &run_vst3},
                              {"LV2", &run_lv2}};
    Output twin;
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        const Output out = f.run(bad);
        ASSERT_EQ(out.size(), 2 * static_cast<size_t>(bad.frames));
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << "channel " << i / static_cast<size_t>(bad.frames)
                                               << " frame " << i % static_cast<size_t>(bad.frames);
        if (c.heard_as_zero) {
            EXPECT_EQ(first_difference(out, f.run(zeroed)), -1);
        }
        if (f.run == &run_vst2_defaults) continue;
        if (twin.empty()) {
            twin = out;
        } else {
            EXPECT_EQ(first_difference(out, twin), -1) << "against CLAP";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadAudioAcrossFormats,
    ::testing::Values(BadAudioCase{"nan", std::nanf(""), true},
                      BadAudioCase{"plus_infinity", INFINITY, true},
                      BadAudioCase{"minus_infinity", -INFINITY, true},
                      BadAudioCase{"subnormal", 1.0e-40f, false},
                      BadAudioCase{"far_beyond_full_scale", 1.0e30f, false}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
