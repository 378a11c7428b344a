// Audio and parameter events through the module's process and flush, against the engine
// driven by hand with the same values on the same frames.
#include "clap_reference.h"
#include "clap_test_host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace clap_test {
namespace {

// Sends audio and events through the plug-in's process and flush. The automation, flush,
// mixed-size and reset tests ask for the same bits from a ReferenceEq given the same samples and
// values; the others check against the delayed input or the returned status. The plug-in gets
// events with offsets inside a block, while the reference has its values set by hand and is run
// from one event's frame to the next. Values set once the reference is active are followed by a
// request before the next run.
struct TimedValue {
    uint32_t frame;
    Id id;
    double value;
};

// Automation as dense as a host may send it: single values, whole bands at one frame, values
// beyond the range and values that are not numbers.
std::vector<TimedValue> random_automation(std::mt19937& rng, uint32_t frames, int count) {
    std::vector<TimedValue> events;
    std::uniform_int_distribution<uint32_t> frame(0, frames - 1);
    std::uniform_int_distribution<uint32_t> id(0, 15);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto value_for = [&](Id p) {
        const Range r = range_of(p);
        const double pick = unit(rng);
        // The limits are cumulative: 5 % NaN, 3 % minus infinity, 7 % above the range by up to
        // three times its width, 5 % below it by up to one width, and the other 80 % inside.
        if (pick < 0.05) return std::numeric_limits<double>::quiet_NaN();
        if (pick < 0.08) return -std::numeric_limits<double>::infinity();
        if (pick < 0.15) return r.maximum + (r.maximum - r.minimum) * 3.0 * unit(rng);
        if (pick < 0.20) return r.minimum - (r.maximum - r.minimum) * unit(rng);
        return r.minimum + (r.maximum - r.minimum) * unit(rng);
    };
    for (int i = 0; i < count; ++i) {
        const uint32_t t = frame(rng);
        const Id p = id(rng);
        if (p < 15 && unit(rng) < 0.3) {
            // Rounds down to the band's first parameter: for p = 7, 3 * (7 / 3) is 6, so 6, 7 and
            // 8 get values at the same frame. The bypass, 15, belongs to no band and is kept out
            // by the condition.
            const Id first = 3 * (p / 3);
            for (Id k = first; k < first + 3; ++k) events.push_back({t, k, value_for(k)});
        } else {
            events.push_back({t, p, value_for(p)});
        }
    }
    // Both runs walk the list forward by frame, so it must be in time order. The stable sort keeps
    // events of one frame in the order they were made, so which of two values for a parameter
    // comes last depends on the random draws alone.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedValue& a, const TimedValue& b) { return a.frame < b.frame; });
    return events;
}

// Events a host may mix in, which an equaliser must pass over.
void add_foreign_events(InputList& list, uint32_t time) {
    NoteEvent note{};
    note.header = {sizeof note, time, CoreEventSpaceId, event_type::NoteOn, 0};
    list.add_raw(&note, sizeof note);
    // The type and the parameter, LF Level, are real, but the event space is foreign, so a
    // receiver that looks at the type alone would wrongly take the 15.0.
    ParamValueEvent other_space = paramValueEvent(time, 2, 15.0);
    other_space.header.spaceId = 7;
    list.add_raw(&other_space, sizeof other_space);
    ParamValueEvent unknown = paramValueEvent(time, 99, 1.0);
    list.add_raw(&unknown, sizeof unknown);
    // A modulation is an offset and not a new value, so the value of MF Level must stay where it
    // is.
    ParamModEvent mod{};
    mod.header = {sizeof mod, time, CoreEventSpaceId, event_type::ParamMod, 0};
    mod.paramId = 8;
    mod.amount = 12.0;
    list.add_raw(&mod, sizeof mod);
    ParamValueEvent short_one = paramValueEvent(time, 8, 12.0);
    short_one.header.size = 40;  // too short to hold a value
    list.add_raw(&short_one, sizeof short_one);
}

enum class Buffers { Separate, InPlace };

// The seed drives the automation, the noise and the block lengths, so a failing case can be
// repeated exactly.
struct Case {
    double rate;
    bool double_precision;
    Buffers buffers;
    uint32_t seed;
};

// Runs the plug-in in blocks of random length, then the reference in segments cut at the events,
// over the same list and input. Equal bits at the end show that events take effect at their exact
// frame and that block borders leave no trace in the sound.
template <typename Sample> void expect_automation_matches(const Case& c) {
    std::mt19937 rng(c.seed);
    const uint32_t frames = 24000;
    const std::vector<TimedValue> automation = random_automation(rng, frames, 160);
    const std::vector<Sample> in[2] = {noise<Sample>(rng, frames), noise<Sample>(rng, frames)};

    Module module;
    ASSERT_TRUE(module.ok());
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    ASSERT_TRUE(eq.activate(c.rate, 1, 4096));

    std::vector<Sample> out[2] = {std::vector<Sample>(frames), std::vector<Sample>(frames)};
    std::uniform_int_distribution<uint32_t> block(1, 700);
    size_t next = 0;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(block(rng), frames - done);
        InputList events;
        // The comparison is strict, so an event on the next block's first frame waits for that
        // block. With done = 700 and n = 300, frames 700 to 999 belong here and get offsets 0 to
        // 299.
        while (next < automation.size() && automation[next].frame < done + n) {
            const TimedValue& e = automation[next++];
            // The foreign events share the offset of the true value that follows, so the list
            // stays in time order.
            if (e.frame % 5 == 0) add_foreign_events(events, e.frame - done);
            events.add_value(e.frame - done, e.id, e.value);
        }
        // In place, the output memory is loaded with the input and passed as both, while in stays
        // intact for the reference.
        if (c.buffers == Buffers::InPlace) {
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(in[ch].begin() + done, n, out[ch].begin() + done);
            Sample* io[2] = {out[0].data() + done, out[1].data() + done};
            ASSERT_EQ(eq.process(io, io, n, &events), process_status::Continue);
        } else {
            const Sample* ip[2] = {in[0].data() + done, in[1].data() + done};
            Sample* op[2] = {out[0].data() + done, out[1].data() + done};
            ASSERT_EQ(eq.process(ip, op, n, &events), process_status::Continue);
        }
        EXPECT_EQ(eq.last_constant_mask, 0u);
        done += n;
    }

    ReferenceEq ref(c.rate);
    ref.activate(c.rate);
    std::vector<Sample> expected[2] = {std::vector<Sample>(frames), std::vector<Sample>(frames)};
    next = 0;
    for (uint32_t t = 0; t < frames;) {
        // Takes all events of frame t, which leaves the next one later than t and the segment at
        // least one frame long. Events at 100 and 250 give runs from 0 to 100, 100 to 250 and 250
        // to the end.
        while (next < automation.size() && automation[next].frame == t) {
            ref.set(automation[next].id, automation[next].value);
            ++next;
        }
        // One request after all the sets of a frame, so a whole band changes together.
        ref.request();
        const uint32_t until = next < automation.size() ? automation[next].frame : frames;
        const Sample* ip[2] = {in[0].data() + t, in[1].data() + t};
        Sample* op[2] = {expected[0].data() + t, expected[1].data() + t};
        ref.run(ip, op, static_cast<int32_t>(until - t));
        t = until;
    }

    EXPECT_TRUE(same_stereo_bits(out, expected));
    for (Id id = 0; id < kParamCount; ++id) EXPECT_EQ(eq.value(id), ref.value(id)) << "id " << id;
}

TEST(ClapProcess, AutomationAtItsFramesMatchesTheEngineDrivenByHand) {
    const Case cases[] = {
        {44100.0, false, Buffers::Separate, 1}, {48000.0, true, Buffers::Separate, 2},
        {96000.0, false, Buffers::InPlace, 3},  {44100.0, true, Buffers::InPlace, 4},
        {22050.0, false, Buffers::Separate, 5}, {192000.0, true, Buffers::Separate, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rate " << c.rate << (c.double_precision ? " double" : " float")
                     << (c.buffers == Buffers::InPlace ? " in place" : ""));
        if (c.double_precision)
            expect_automation_matches<double>(c);
        else
            expect_automation_matches<float>(c);
    }
}

// At the defaults every band is flat: the output is the input, 45 frames late. Bypassed,
// once the 100-frame fade is over, likewise, whatever the bands are set to.
TEST(ClapProcess, DefaultsAndBypassDelayTheInputByTheLatency) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    ASSERT_TRUE(eq.activate(48000.0));
    EXPECT_EQ(eq.latency().get(eq.plugin()), 45u);

    std::mt19937 rng(9);
    const uint32_t frames = 2000;
    const std::vector<float> in[2] = {noise<float>(rng, frames), noise<float>(rng, frames)};
    std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    ASSERT_EQ(eq.process(ip, op, 1000, nullptr), process_status::Continue);
    for (int ch = 0; ch < 2; ++ch) {
        for (uint32_t t = 0; t < 1000; ++t) {
            // Exact equality, because flat bands may not alter a sample at all. out[45] is in[0],
            // and the 45 frames before it are the silence the delay starts with.
            ASSERT_EQ(out[ch][t], t < 45 ? 0.0f : in[ch][t - 45]) << ch << " " << t;
        }
    }

    InputList events;
    // Lifts MF Level from its default of 0, so the bands are no longer flat and the check below
    // can pass through the bypass alone.
    events.add_value(0, 8, 12.0);
    events.add_value(0, 1, 300.0);
    events.add_value(0, kBypassId, 1.0);
    const float* ip2[2] = {in[0].data() + 1000, in[1].data() + 1000};
    float* op2[2] = {out[0].data() + 1000, out[1].data() + 1000};
    ASSERT_EQ(eq.process(ip2, op2, 1000, &events), process_status::Continue);
    for (int ch = 0; ch < 2; ++ch) {
        // The events fall on frame 0 of the second block, which is frame 1000 overall, so the
        // 100-frame fade is over at 1100.
        for (uint32_t t = 1100; t < frames; ++t) {
            ASSERT_EQ(out[ch][t], in[ch][t - 45]) << ch << " " << t;
        }
    }
    EXPECT_EQ(eq.value(kBypassId), 1.0);
}

// Flushed while inactive, values are what get_value answers and what activation starts
// from; flushed while active, they take effect from the next frame processed.
TEST(ClapProcess, FlushWhileInactiveAndWhileActive) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());

    InputList first;
    first.add_value(0, 2, 9.5);
    first.add_value(0, 6, 4.0);
    first.add_value(0, 7, 1e9);                                        // clamped to 8 kHz
    first.add_value(0, 13, std::numeric_limits<double>::quiet_NaN());  // ignored
    // These come after the true value for LF Level, so a foreign 15.0 that was accepted would
    // replace the 9.5 checked below.
    add_foreign_events(first, 0);
    // The temporary OutputList lives until the end of the full statement, so its list stays valid
    // during the call.
    eq.params().flush(eq.plugin(), first.list(), OutputList().list());
    EXPECT_EQ(eq.value(2), 9.5);
    EXPECT_EQ(eq.value(6), 4.0);
    EXPECT_EQ(eq.value(7), 8000.0);
    EXPECT_EQ(eq.value(13), 6000.0);
    EXPECT_EQ(eq.value(8), 0.0);  // the foreign events changed nothing

    // The reference gets the raw 1e9 and NaN as well, so its handling of them is compared with the
    // module's. The values are set before activate, from which both sides then start.
    ReferenceEq ref(96000.0);
    ref.set(2, 9.5);
    ref.set(6, 4.0);
    ref.set(7, 1e9);
    ref.set(13, std::numeric_limits<double>::quiet_NaN());

    ASSERT_TRUE(eq.activate(96000.0));
    ref.activate(96000.0);

    std::mt19937 rng(4);
    SideBySide<double> signals(rng, 3000);
    // A failed ASSERT leaves just the lambda, so the reference misses that stretch while the test
    // itself goes on.
    const auto run_both = [&](uint32_t from, uint32_t n) {
        ASSERT_EQ(eq.process(signals.in_at(from).data(), signals.out_at(from).data(), n, nullptr),
                  process_status::Continue);
        signals.run_reference(ref, from, n);
    };
    run_both(0, 1500);

    InputList second;
    second.add_value(0, 8, -7.0);
    second.add_value(0, kBypassId, 0.7);  // nearer to on
    eq.params().flush(eq.plugin(), second.list(), OutputList().list());
    ref.set(8, -7.0);
    ref.set(kBypassId, 0.7);
    ref.request();
    // The new values must be readable straight after the flush, before a block is processed. The
    // 0.7 has become 1, the nearer of the bypass's two steps.
    EXPECT_EQ(eq.value(8), -7.0);
    EXPECT_EQ(eq.value(kBypassId), 1.0);
    run_both(1500, 1500);
    EXPECT_TRUE(signals.same_bits());
}

// A host that hands 32-bit input and 64-bit output (or the reverse) gets the same numbers as
// the engine given the input in the output's precision.
TEST(ClapProcess, MixedSampleSizesAreConverted) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    ASSERT_TRUE(eq.activate(44100.0));
    InputList events;
    events.add_value(0, 5, 8.0);

    std::mt19937 rng(5);
    const uint32_t frames = 700;
    std::vector<float> in[2] = {noise<float>(rng, frames), noise<float>(rng, frames)};
    std::vector<double> out[2] = {std::vector<double>(frames), std::vector<double>(frames)};
    float* in_channels[2] = {in[0].data(), in[1].data()};
    double* out_channels[2] = {out[0].data(), out[1].data()};
    AudioBuffer input{};
    // The input is given in data32 and the output in data64, so the module has to convert between
    // them.
    input.data32 = in_channels;
    input.channelCount = 2;
    AudioBuffer output{};
    output.data64 = out_channels;
    output.channelCount = 2;
    OutputList sink;
    Process process{};
    // In CLAP, -1 says that the host has no steady time to offer.
    process.steadyTime = -1;
    process.framesCount = frames;
    process.audioInputs = &input;
    process.audioOutputs = &output;
    process.audioInputsCount = process.audioOutputsCount = 1;
    process.inEvents = events.list();
    process.outEvents = sink.list();
    ASSERT_EQ(eq.plugin()->process(eq.plugin(), &process), process_status::Continue);

    ReferenceEq ref(44100.0);
    ref.activate(44100.0);
    ref.set(5, 8.0);
    ref.request();
    // Widening a float to a double is exact, so the bits can be compared although the reference
    // gets its input converted beforehand.
    std::vector<double> wide[2] = {std::vector<double>(in[0].begin(), in[0].end()),
                                   std::vector<double>(in[1].begin(), in[1].end())};
    std::vector<double> expected[2] = {std::vector<double>(frames), std::vector<double>(frames)};
    const double* wp[2] = {wide[0].data(), wide[1].data()};
    double* ep[2] = {expected[0].data(), expected[1].data()};
    ref.run(wp, ep, static_cast<int32_t>(frames));
    EXPECT_TRUE(same_stereo_bits(out, expected));
}

// Without usable buffers the block fails, but its events still count.
TEST(ClapProcess, MissingBuffersFailTheBlockButKeepItsEvents) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    ASSERT_TRUE(eq.activate(44100.0));
    InputList events;
    events.add_value(10, 8, 5.0);
    // Value initialisation leaves the buffer pointers null and the port counts at zero.
    Process process{};
    process.framesCount = 64;
    process.inEvents = events.list();
    OutputList sink;
    process.outEvents = sink.list();
    EXPECT_EQ(eq.plugin()->process(eq.plugin(), &process), process_status::Error);
    // The event must count although no sample was processed, or host and plug-in would disagree on
    // the value from here on.
    EXPECT_EQ(eq.value(8), 5.0);

    float silence[64] = {};
    float* one_channel[1] = {silence};
    AudioBuffer mono{};
    // The port counts are right this time, but one channel is too few for a stereo port.
    mono.data32 = one_channel;
    mono.channelCount = 1;
    process.audioInputs = &mono;
    process.audioOutputs = &mono;
    process.audioInputsCount = process.audioOutputsCount = 1;
    EXPECT_EQ(eq.plugin()->process(eq.plugin(), &process), process_status::Error);
}

// A reset silences the history and keeps the values: the same as a new activation.
TEST(ClapProcess, ResetKeepsTheValues) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    ASSERT_TRUE(eq.activate(48000.0));
    std::mt19937 rng(6);
    const uint32_t frames = 800;
    SideBySide<float> signals(rng, frames);
    InputList events;
    events.add_value(0, 11, -12.0);
    events.add_value(0, 10, 5000.0);
    // This pass brings in the two values and fills the history that the reset must clear. Its
    // output is not compared, as the second pass writes over it from frame 0.
    ASSERT_EQ(eq.process(signals.in_at(0).data(), signals.out_at(0).data(), frames, &events),
              process_status::Continue);
    eq.plugin()->reset(eq.plugin());
    // No events come with this pass, so the level and frequency have to survive from before the
    // reset.
    ASSERT_EQ(eq.process(signals.in_at(0).data(), signals.out_at(0).data(), frames, nullptr),
              process_status::Continue);

    ReferenceEq ref(48000.0);
    // Set before activate, so the reference starts with the values in place, as the plug-in must
    // after its reset.
    ref.set(11, -12.0);
    ref.set(10, 5000.0);
    ref.activate(48000.0);
    signals.run_reference(ref, 0, frames);
    EXPECT_TRUE(signals.same_bits());
}

}  // namespace
}  // namespace clap_test
