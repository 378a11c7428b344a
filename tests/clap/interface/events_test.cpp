// Reading a host's event list packed back to back (so records holding doubles sit at
// addresses only 4-aligned), with events of other spaces, unknown types and short sizes
// mixed in; and pushing our own events into a host's list.
#include "clap/interface/events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace clap;

// Builds a host's event list in one byte buffer and checks what the reading helpers make of it,
// then does the reverse with a list that accepts pushed events. Appended records go into the
// buffer with their offsets beside them, and two callbacks reach that state through the list's ctx
// pointer. The same list is read by a set of handlers, by a single handler, and entry by entry. On
// the way out, the fake host keeps the bytes of each accepted event, so the tests can compare
// sizes and fields. Both fakes must outlive the list structs that point at them.
struct FakeInputList {
    std::vector<unsigned char> bytes;
    std::vector<long> offsets;  // -1: the host hands a null entry
};

// Counts offsets, not stored records, so a null entry still takes up an index.
uint32_t fakeSize(const InputEvents* list) {
    return static_cast<uint32_t>(static_cast<const FakeInputList*>(list->ctx)->offsets.size());
}

// The address is worked out on each call from the buffer's current start, since an append may move
// the buffer. An index past the end throws from at() instead of reading a stray offset.
const EventHeader* fakeGet(const InputEvents* list, uint32_t index) {
    const auto& fake = *static_cast<const FakeInputList*>(list->ctx);
    const long offset = fake.offsets.at(index);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const EventHeader*>(fake.bytes.data() + offset);
}

// Appends an event record whose header claims `size` bytes, of which that many are stored.
template <class E> void append(FakeInputList& list, E event, uint32_t size = sizeof(E)) {
    // The event was taken by value, so the claimed size goes into this copy. It must be set before
    // the memcpy, which stores the header along with the rest.
    event.header.size = size;
    const std::size_t offset = list.bytes.size();
    // Sizes must stay multiples of 4, or the next record would start at an address its header
    // cannot use. A failure here leaves this helper alone, not the test that called it.
    ASSERT_EQ(offset % 4, 0u);
    list.offsets.push_back(static_cast<long>(offset));
    list.bytes.resize(offset + size, 0);
    // A claimed size below the record cuts its tail off. One above it, such as 64 for a 56-byte
    // value event, leaves the last 8 bytes at the zeros from resize.
    std::memcpy(list.bytes.data() + offset, &event, std::min<std::size_t>(size, sizeof(E)));
}

// The size stays 0 until append fills it in, and the flags are 0 too.
EventHeader header(uint16_t type, uint32_t time, uint16_t space = CoreEventSpaceId) {
    return {0, time, space, type, 0};
}

// An event of no record of ours: a header alone.
struct BareEvent {
    EventHeader header;
};

// Merges several lambdas into one callable, so that overload resolution picks the handler by the
// event's record type.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

TEST(ClapEvents, HandsOverKnownCoreEventsAndSkipsTheRest) {
    FakeInputList fake;
    append(fake, ParamGestureEvent{header(event_type::ParamGestureBegin, 0), 3});
    // At offset 20: the double inside is not 8-aligned in the host's memory.
    append(fake,
           ParamValueEvent{header(event_type::ParamValue, 0), 3, nullptr, -1, -1, -1, -1, 2.5});
    // Same type number as a parameter value but in space 7, so the type alone must not be enough
    // to accept it. Its 9.0 must not turn up anywhere below.
    append(fake,
           ParamValueEvent{header(event_type::ParamValue, 1, 7), 3, nullptr, -1, -1, -1, -1, 9.0});
    append(fake, BareEvent{header(200, 2)});
    // Claims 40 of the record's 56 bytes. The value is the last 8 bytes, so it lies outside what
    // was stored, and the event has to be dropped.
    append(fake,
           ParamValueEvent{header(event_type::ParamValue, 3), 3, nullptr, -1, -1, -1, -1, 7.0}, 40);
    append(fake, ParamModEvent{header(event_type::ParamMod, 5), 4, nullptr, -1, -1, -1, -1, -0.25});
    TransportEvent transport{};
    transport.header = header(event_type::Transport, 0);
    transport.flags = transport_flag::HasTempo | transport_flag::IsPlaying;
    transport.tempo = 120.0;
    append(fake, transport);
    append(fake, NoteEvent{header(event_type::NoteOn, 9), 12, 0, 1, 60, 0.75});
    append(fake, ParamGestureEvent{header(event_type::ParamGestureEnd, 10), 3});
    append(fake, MidiEvent{header(event_type::Midi, 11), 0, {0x90, 60, 100}});
    // Only 8 bytes are stored, so even the type cannot be read from it. The next record must still
    // be found, because entries are reached by index and not by adding up sizes.
    append(fake, BareEvent{header(event_type::ParamValue, 12)}, 8);  // shorter than a header
    fake.offsets.push_back(-1);
    // A later revision's longer event is read as far as our record goes.
    append(fake,
           ParamValueEvent{header(event_type::ParamValue, 14), 5, nullptr, -1, -1, -1, -1, 1.0},
           64);
    // Last, so that reading it whole would run off the host's buffer.
    append(fake, ParamModEvent{header(event_type::ParamMod, 15), 5, nullptr, -1, -1, -1, -1, 1.0},
           24);
    const InputEvents list{&fake, fakeSize, fakeGet};

    std::vector<std::string> seen;
    // Joins its arguments into one line of text, so a single comparison checks the order, the
    // choice of handler and the fields together. Streams print 120.0 as 120 and 1.0 as 1, which is
    // why the expected text has no decimals there.
    const auto note = [&](auto&&... parts) {
        std::ostringstream line;
        (line << ... << parts);
        seen.push_back(line.str());
    };
    forEachEvent(
        &list,
        Overloaded{
            [&](const ParamValueEvent& e) {
                note("value ", e.paramId, '=', e.value, " @", e.header.time);
            },
            [&](const ParamModEvent& e) {
                note("mod ", e.paramId, '+', e.amount, " @", e.header.time);
            },
            [&](const ParamGestureEvent& e) {
                // Begin and end share one record, so only the header's type tells them apart.
                note(e.header.type == event_type::ParamGestureBegin ? "begin " : "end ", e.paramId,
                     " @", e.header.time);
            },
            [&](const TransportEvent& e) { note("transport ", e.flags, ' ', e.tempo); },
            [&](const NoteEvent& e) { note("note ", e.header.type, ' ', e.key, ' ', e.velocity); },
            [&](const MidiEvent& e) {
                // The bytes are widened to int because a stream would print an unsigned char as a
                // character; 0x90 comes out as 144.
                note("midi ", int{e.data[0]}, ' ', int{e.data[1]}, ' ', int{e.data[2]});
            },
        });
    const std::vector<std::string> expected = {
        "begin 3 @0",     "value 3=2.5 @0", "mod 4+-0.25 @5",  "transport 17 120",
        "note 0 60 0.75", "end 3 @10",      "midi 144 60 100", "value 5=1 @14",
    };
    // Of the 14 entries, 8 are heard. Indexes 2, 3, 4, 10, 11 and 13 are the foreign space, the
    // unknown type, the two short records, the null entry and the cut modulation at the end.
    EXPECT_EQ(seen, expected);

    // A handler that takes parameter values alone gets just those.
    std::vector<double> values;
    forEachEvent(&list, [&](const ParamValueEvent& e) { values.push_back(e.value); });
    EXPECT_EQ(values, (std::vector<double>{2.5, 1.0}));

    // Walking by index, as sample-accurate processing does: the time comes from the header.
    EventHeader next{};
    // Indexes count the skipped entries as well, so the gesture end appended ninth is at 8.
    EXPECT_TRUE(readEventHeader(inputEventAt(&list, 8), next));
    EXPECT_EQ(next.time, 10u);
    EXPECT_FALSE(readEventHeader(inputEventAt(&list, 10), next)) << "shorter than a header";
    EXPECT_FALSE(readEventHeader(inputEventAt(&list, 11), next)) << "a null entry";
    ParamValueEvent value{};
    // Index 1 is the record at offset 20. Its double starts 48 bytes in, at offset 68, which is a
    // multiple of 4 but not of 8.
    EXPECT_TRUE(readCoreEvent(inputEventAt(&list, 1), value));
    EXPECT_EQ(value.value, 2.5);
    EXPECT_FALSE(readCoreEvent(inputEventAt(&list, 0), value)) << "a gesture is not a value";
    ParamGestureEvent gesture{};
    EXPECT_FALSE(readCoreEvent(inputEventAt(&list, 11), gesture)) << "a null entry";
}

TEST(ClapEvents, MissingListHasNoEvents) {
    EXPECT_EQ(inputEventCount(nullptr), 0u);
    // The context and both callbacks are null, so the helpers must answer without calling through
    // the list.
    const InputEvents empty{nullptr, nullptr, nullptr};
    EXPECT_EQ(inputEventCount(&empty), 0u);
    EXPECT_EQ(inputEventAt(&empty, 0), nullptr);
    int calls = 0;
    forEachEvent(nullptr, [&](const ParamValueEvent&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

struct FakeOutputList {
    std::vector<std::vector<unsigned char>> events;
    std::size_t capacity;
};

// Refuses once capacity is reached. Otherwise it copies as many bytes as the header claims, so a
// wrong size in a pushed event shows up as a wrong length in the stored copy.
bool fakeTryPush(const OutputEvents* list, const EventHeader* event) {
    auto& fake = *static_cast<FakeOutputList*>(list->ctx);
    if (fake.events.size() == fake.capacity) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(event);
    fake.events.emplace_back(bytes, bytes + event->size);
    return true;
}

TEST(ClapEvents, PushedEventsCarryTheirWholeRecord) {
    // Room for two events, so the third push below is the one refused.
    FakeOutputList fake{{}, 2};
    const OutputEvents list{&fake, fakeTryPush};

    EXPECT_TRUE(pushEvent(&list, paramGestureEvent(event_type::ParamGestureBegin, 4, 9)));
    EXPECT_TRUE(pushEvent(&list, paramValueEvent(4, 9, -6.5, event_flag::IsLive)));
    EXPECT_FALSE(pushEvent(&list, paramGestureEvent(event_type::ParamGestureEnd, 4, 9)))
        << "the host's list is full";
    EXPECT_FALSE(pushEvent(nullptr, paramValueEvent(0, 9, 0.0)));

    // Stops the test here if a push was lost, since the lines below index into the stored events.
    ASSERT_EQ(fake.events.size(), 2u);
    // A 16-byte header and a 4-byte parameter id.
    ASSERT_EQ(fake.events[0].size(), 20u);
    ParamGestureEvent gesture;
    // Copied out into a real record, because the stored bytes are a plain byte vector and not an
    // event object.
    std::memcpy(&gesture, fake.events[0].data(), sizeof gesture);
    EXPECT_EQ(gesture.header.size, 20u);
    EXPECT_EQ(gesture.header.spaceId, 0);
    EXPECT_EQ(gesture.header.type, 7);
    EXPECT_EQ(gesture.header.time, 4u);
    EXPECT_EQ(gesture.paramId, 9u);

    ASSERT_EQ(fake.events[1].size(), 56u);
    ParamValueEvent value;
    std::memcpy(&value, fake.events[1].data(), sizeof value);
    EXPECT_EQ(value.header.type, 5);
    EXPECT_EQ(value.header.flags, 1u);
    EXPECT_EQ(value.paramId, 9u);
    EXPECT_EQ(value.cookie, nullptr);
    // In CLAP, -1 in the note id, port, channel and key is a wildcard, so the change is for the
    // parameter as a whole and not for one note.
    EXPECT_EQ(value.noteId, -1);
    EXPECT_EQ(value.portIndex, -1);
    EXPECT_EQ(value.channel, -1);
    EXPECT_EQ(value.key, -1);
    EXPECT_EQ(value.value, -6.5);
}

}  // namespace
