// The path an editor takes to the host: edits made on the main thread move the value at
// once and reach the host as gesture begin, values, gesture end, in order, through the next
// process or flush.
#include "clap/nym3bandeq_clap.h"

#include "clap_reference.h"
#include "clap_test_host.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>
#include <vector>

namespace clap_test {
namespace {

using nym_clap::Nym3BandEQ_CLAP;
using Received = OutputList::Received;

// One row of the wanted event list. The value counts only for ParamValue rows; gesture rows put 0
// there as filler, and it is not compared.
struct Expected {
    uint16_t type;
    Id id;
    double value;
};

// Compares the host's list with the wanted one row by row, values with exact equality. The size
// check comes first because a shorter want would be indexed past its end; a failed ASSERT leaves
// only this helper, and the calling test runs on.
void expect_sequence(const std::vector<Received>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << i);
        EXPECT_EQ(got[i].header.spaceId, CoreEventSpaceId);
        EXPECT_EQ(got[i].header.type, want[i].type);
        EXPECT_EQ(got[i].header.time, 0u);
        EXPECT_EQ(got[i].param_id, want[i].id);
        if (want[i].type == event_type::ParamValue) {
            EXPECT_EQ(got[i].value, want[i].value);
        }
    }
}

TEST(ClapEditorHook, EditsWhileInactiveGoOutThroughFlush) {
    TestHost host;
    Nym3BandEQ_CLAP eq(host.record());
    ASSERT_TRUE(eq.init());
    EXPECT_TRUE(eq.begin_edit(8));
    EXPECT_TRUE(eq.edit(8, 3.0));
    EXPECT_TRUE(eq.edit(8, 45.0));  // clamped
    EXPECT_TRUE(eq.end_edit(8));
    // A refused call must leave no trace: neither the NaN nor the unknown id 30 may add an event,
    // a flush request or a change of value.
    EXPECT_FALSE(eq.edit(8, std::nan("")));
    EXPECT_FALSE(eq.begin_edit(30));
    double value = 0.0;
    // Read before any flush, so the value has to move in the edit call itself: 45.0 is already
    // held at 20.0.
    ASSERT_TRUE(eq.param_value(8, value));
    EXPECT_EQ(value, 20.0);
    // One request for each accepted call: begin, two edits, end. The two refused calls add none.
    EXPECT_EQ(host.flush_requests.load(), 4);

    OutputList out;
    eq.flush(nullptr, out.list());
    expect_sequence(out.received(), {{event_type::ParamGestureBegin, 8, 0},
                                     {event_type::ParamValue, 8, 3.0},
                                     {event_type::ParamValue, 8, 20.0},
                                     {event_type::ParamGestureEnd, 8, 0}});
    // A fresh list, so anything the first flush left queued or sent twice would show here.
    OutputList again;
    eq.flush(nullptr, again.list());
    EXPECT_TRUE(again.received().empty());
}

// What a host cannot take now is offered again next time, still in order.
TEST(ClapEditorHook, EventsTheHostRefusesAreKeptForLater) {
    TestHost host;
    Nym3BandEQ_CLAP eq(host.record());
    ASSERT_TRUE(eq.init());
    eq.begin_edit(1);
    eq.edit(1, 250.0);
    eq.end_edit(1);
    // Room for one event: the gesture begin gets in, and the value and gesture end are refused.
    OutputList out(1);
    eq.flush(nullptr, out.list());
    ASSERT_EQ(out.received().size(), 1u);
    // The same list goes on collecting, so the three rows below also show that the begin was not
    // sent a second time.
    out.set_capacity(10);
    eq.flush(nullptr, out.list());
    expect_sequence(out.received(), {{event_type::ParamGestureBegin, 1, 0},
                                     {event_type::ParamValue, 1, 250.0},
                                     {event_type::ParamGestureEnd, 1, 0}});
}

// While active, an edit reaches the engine at the start of the next block, as an event at
// frame 0 would.
TEST(ClapEditorHook, EditsWhileActiveReachTheAudioAtTheNextBlock) {
    TestHost host;
    Nym3BandEQ_CLAP eq(host.record());
    ASSERT_TRUE(eq.init());
    ASSERT_TRUE(eq.activate(44100.0, 1, 1024));
    ASSERT_TRUE(eq.start_processing());
    std::mt19937 rng(12);
    SideBySide<float> signals(rng, 1000);
    ReferenceEq ref(44100.0);
    ref.activate(44100.0);

    OutputList events_out;
    InputList none;
    // Runs the same n frames, starting at the same offset, through the plug-in and the reference,
    // so the two outputs can be compared bit for bit at the end.
    const auto run_both = [&](uint32_t from, uint32_t n) {
        float* in_channels[2] = {const_cast<float*>(signals.in_at(from)[0]),
                                 const_cast<float*>(signals.in_at(from)[1])};
        clap_hosting::StereoCall<float> call(in_channels, signals.out_at(from).data(), n);
        Process& process = call.process();
        process.steadyTime = -1;
        process.inEvents = none.list();
        process.outEvents = events_out.list();
        ASSERT_EQ(eq.process(process), process_status::Continue);
        signals.run_reference(ref, from, n);
    };
    // No edits yet: this block must put nothing in events_out, which is shared by both calls.
    run_both(0, 300);
    eq.begin_edit(13);
    eq.edit(13, 3000.0);
    // Parameter 14 is edited with no gesture open, and its value still goes out, on its own and
    // after 13's. The gesture on 13 is never ended, so no end is expected.
    eq.edit(14, -9.0);
    // The reference changes between the blocks, at frame 300, which is frame 0 of the next one.
    ref.set(13, 3000.0);
    ref.set(14, -9.0);
    ref.request();
    run_both(300, 700);
    EXPECT_TRUE(signals.same_bits());
    expect_sequence(events_out.received(), {{event_type::ParamGestureBegin, 13, 0},
                                            {event_type::ParamValue, 13, 3000.0},
                                            {event_type::ParamValue, 14, -9.0}});
}

// Drags on the main thread while the audio thread processes: every record reaches the host
// once, in the order made.
TEST(ClapEditorHookThreads, DragsDuringProcessingArriveInOrder) {
    TestHost host;
    Nym3BandEQ_CLAP eq(host.record());
    ASSERT_TRUE(eq.init());
    ASSERT_TRUE(eq.activate(48000.0, 64, 64));
    ASSERT_TRUE(eq.start_processing());

    std::atomic<bool> done{false};
    OutputList events_out;
    std::atomic<bool> audio_ok{true};
    std::thread audio([&] {
        float buffer[2][64] = {};
        float* io[2] = {buffer[0], buffer[1]};
        InputList none;
        // Input and output share the same two channels, so each block is processed in place.
        AudioBuffer input{io, nullptr, 2, 0, 0};
        AudioBuffer output{io, nullptr, 2, 0, 0};
        Process process{-1, 64, nullptr, &input, &output, 1, 1, none.list(), events_out.list()};
        while (!done.load()) {
            if (eq.process(process) != process_status::Continue) audio_ok = false;
        }
        // The last edits may be queued after the loop's final block. They all come before done is
        // set, so one more block collects what is left.
        if (eq.process(process) != process_status::Continue) audio_ok = false;
    });

    std::vector<Expected> made;
    for (int drag = 0; drag < 300; ++drag) {
        const Id id = static_cast<Id>(drag % 15);
        const Range r = range_of(id);
        while (!eq.begin_edit(id)) std::this_thread::yield();
        // Noted only after the call returned true; a refused call is repeated and must not be
        // counted twice.
        made.push_back({event_type::ParamGestureBegin, id, 0});
        for (int step = 0; step < 6; ++step) {
            // Six steps from one end of the range to the other: for 0 to 10 they would be 0, 2, 4,
            // 6, 8, 10.
            const double v = r.minimum + (r.maximum - r.minimum) * step / 5.0;
            while (!eq.edit(id, v)) std::this_thread::yield();
            made.push_back({event_type::ParamValue, id, v});
        }
        while (!eq.end_edit(id)) std::this_thread::yield();
        made.push_back({event_type::ParamGestureEnd, id, 0});
    }
    done = true;
    // The audio thread writes events_out without a lock here, so it must have ended before the
    // list is read.
    audio.join();
    EXPECT_TRUE(audio_ok.load());
    expect_sequence(events_out.received(), made);
}

}  // namespace
}  // namespace clap_test
