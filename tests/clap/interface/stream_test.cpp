// Whole records through streams that move a few bytes at a time, end early, fail, or
// answer more than they were asked.
#include "clap/interface/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using clap::StreamStatus;

// Moves one 37-byte record through fake streams and checks the status, the byte count and the
// bytes that arrived. A table row describes how its stream behaves; the read and write callbacks
// find that description through ctx, count their calls and ask one shared function how much to
// move. The fakes move data only when the answer is a believable count, so their own state shows
// what was really transferred. Comparing that state with the reported result catches lost,
// repeated and extra bytes, as well as calls made after a failure.
constexpr uint64_t RecordSize = 37;

// Neighbouring bytes differ by 7 modulo 256, so no value repeats within the 64 bytes used here,
// and a chunk put in the wrong place shows up as a mismatch.
std::vector<unsigned char> pattern(std::size_t length) {
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

// How a fake stream answers call number n (counted from 1): it moves at most
// chunks[(n-1) % chunks.size()] bytes, except that on call `oddCall` it answers `oddAnswer`
// instead (-1 for an error, 0 for no progress, or a count larger than asked when
// `oddAnswer` is Overreport).
constexpr int64_t Overreport = INT64_MAX;
struct Behaviour {
    // Must not be empty, because its size is used as a divisor when a chunk is picked.
    std::vector<uint64_t> chunks;
    int oddCall = 0;  // 0: never
    int64_t oddAnswer = 0;
};

struct FakeSource {
    std::vector<unsigned char> data;
    Behaviour behaviour;
    // Moves on only by bytes handed over, so after a read it tells where the next record would
    // begin.
    std::size_t position = 0;
    int calls = 0;
};

struct FakeSink {
    std::vector<unsigned char> data;
    Behaviour behaviour;
    int calls = 0;
};

// The odd call takes precedence over the chunks. Calls are counted from 1, so an oddCall of 0
// never matches.
int64_t answer(const Behaviour& b, int call, uint64_t asked, uint64_t available) {
    if (call == b.oddCall)
        return b.oddAnswer == Overreport ? static_cast<int64_t>(asked + 1) : b.oddAnswer;
    // With chunks 5, 1, 13 and 37 bytes wanted, the calls move 5, 1, 13, 5, 1 and then 12, the
    // last one limited by what is still asked for.
    const uint64_t chunk = b.chunks[static_cast<std::size_t>(call - 1) % b.chunks.size()];
    // With nothing left this gives 0, which is how the source reports the end of its data.
    return static_cast<int64_t>(std::min({chunk, asked, available}));
}

int64_t fakeRead(const clap::IStream* stream, void* buffer, uint64_t size) {
    auto& source = *static_cast<FakeSource*>(stream->ctx);
    ++source.calls;
    const uint64_t available = source.data.size() - source.position;
    const int64_t n = answer(source.behaviour, source.calls, size, available);
    // An error or an overlarge count is passed back without touching the buffer or the position.
    // The expected byte counts rely on this: they cover only the calls before the odd one.
    if (n > 0 && static_cast<uint64_t>(n) <= size) {
        std::copy_n(source.data.begin() + static_cast<std::ptrdiff_t>(source.position), n,
                    static_cast<unsigned char*>(buffer));
        source.position += static_cast<std::size_t>(n);
    }
    return n;
}

int64_t fakeWrite(const clap::OStream* stream, const void* buffer, uint64_t size) {
    auto& sink = *static_cast<FakeSink*>(stream->ctx);
    ++sink.calls;
    // The sink has no limit of its own, so only the chunk and the size asked for bound the answer.
    const int64_t n = answer(sink.behaviour, sink.calls, size, UINT64_MAX);
    if (n > 0 && static_cast<uint64_t>(n) <= size) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        sink.data.insert(sink.data.end(), bytes, bytes + n);
    }
    return n;
}

// Lets a failed comparison print a word in place of an enum value.
const char* statusName(StreamStatus s) {
    switch (s) {
    case StreamStatus::Complete: return "complete";
    case StreamStatus::EndOfData: return "end of data";
    case StreamStatus::Failed: return "failed";
    }
    return "?";
}

// An answer of 0 means the data ended, while a negative or overlarge answer is a failure. In both
// cases the bytes already read are still counted: 20 available bytes in chunks of 6 arrive as 6,
// 6, 6 and 2, then 0 gives end of data with 20.
TEST(ClapStream, ReadsWholeRecordsFromShortChunks) {
    const struct {
        const char* name;
        std::size_t available;
        Behaviour behaviour;
        StreamStatus status;
        uint64_t bytes;
    } cases[] = {
        {"one byte per call", 37, {{1}}, StreamStatus::Complete, 37},
        {"uneven chunks", 37, {{5, 1, 13}}, StreamStatus::Complete, 37},
        {"all at once", 37, {{1000}}, StreamStatus::Complete, 37},
        {"more data follows the record", 50, {{8}}, StreamStatus::Complete, 37},
        {"ends inside the record", 20, {{6}}, StreamStatus::EndOfData, 20},
        {"ends before the record", 0, {{6}}, StreamStatus::EndOfData, 0},
        {"error on the third call", 37, {{5}, 3, -1}, StreamStatus::Failed, 10},
        {"error on the first call", 37, {{5}, 1, -1}, StreamStatus::Failed, 0},
        {"more than asked", 37, {{4}, 2, Overreport}, StreamStatus::Failed, 4},
        {"negative nonsense", 37, {{4}, 2, -7}, StreamStatus::Failed, 4},
    };
    // Longer than the largest available count in the table, 50, so each row can take its data from
    // the front.
    const auto source_bytes = pattern(64);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source{
            {source_bytes.begin(), source_bytes.begin() + static_cast<std::ptrdiff_t>(c.available)},
            c.behaviour};
        const clap::IStream stream{&source, fakeRead};
        // One byte beyond the record holds a marker. Where more data follows the record, the
        // source's next byte is 6 (37 * 7 + 3 modulo 256), so reading too far would change the
        // marker.
        std::vector<unsigned char> record(RecordSize + 1, 0xEE);

        const auto got = clap::readRecord(&stream, record.data(), RecordSize);

        EXPECT_STREQ(statusName(got.status), statusName(c.status));
        EXPECT_EQ(got.bytes, c.bytes);
        // The record reads nothing of what follows it, so the next one starts in place.
        EXPECT_EQ(source.position, c.bytes);
        for (uint64_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(record[i], source_bytes[i]) << "byte " << i;
        EXPECT_EQ(record[RecordSize], 0xEE) << "written past the record";
        // Rows without an odd call are left out, as their number of calls depends on the chunks.
        // In the others, the odd answer has to be the last one asked for.
        if (c.behaviour.oddCall != 0) {
            EXPECT_EQ(source.calls, c.behaviour.oddCall) << "called again after a failure";
        }
    }
}

// Here an answer of 0 counts as a failure, unlike in reading, where it marks the end of the data.
// In that row the sink takes 4 and 9 bytes before refusing, so 13 are reported.
TEST(ClapStream, WritesWholeRecordsThroughShortChunks) {
    const struct {
        const char* name;
        Behaviour behaviour;
        StreamStatus status;
        uint64_t bytes;
    } cases[] = {
        {"one byte per call", {{1}}, StreamStatus::Complete, 37},
        {"uneven chunks", {{4, 9}}, StreamStatus::Complete, 37},
        {"all at once", {{1000}}, StreamStatus::Complete, 37},
        {"takes nothing on the third call", {{4, 9}, 3, 0}, StreamStatus::Failed, 13},
        {"error on the second call", {{6}, 2, -1}, StreamStatus::Failed, 6},
        {"error on the first call", {{6}, 1, -1}, StreamStatus::Failed, 0},
        {"more than asked", {{6}, 2, Overreport}, StreamStatus::Failed, 6},
    };
    const auto record = pattern(RecordSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSink sink{{}, c.behaviour};
        const clap::OStream stream{&sink, fakeWrite};

        const auto put = clap::writeRecord(&stream, record.data(), RecordSize);

        EXPECT_STREQ(statusName(put.status), statusName(c.status));
        EXPECT_EQ(put.bytes, c.bytes);
        if (c.behaviour.oddCall != 0) {
            // Calling again after a refusal could append the rest of the record behind a gap, or
            // loop for as long as the sink takes nothing.
            EXPECT_EQ(sink.calls, c.behaviour.oddCall) << "called again after a refusal";
        }
        // Exactly the bytes the stream took, in order.
        EXPECT_EQ(sink.data,
                  std::vector<unsigned char>(
                      record.begin(), record.begin() + static_cast<std::ptrdiff_t>(c.bytes)));
    }
}

// Covers both a null stream and a stream whose callback is null; each must give false without a
// call being made. The length is 1, so there is a byte to move and success cannot come from an
// empty request.
TEST(ClapStream, MissingStreamFails) {
    unsigned char byte = 0;
    const clap::IStream noRead{nullptr, nullptr};
    const clap::OStream noWrite{nullptr, nullptr};
    EXPECT_FALSE(clap::readWholeRecord(nullptr, &byte, 1));
    EXPECT_FALSE(clap::readWholeRecord(&noRead, &byte, 1));
    EXPECT_FALSE(clap::writeWholeRecord(nullptr, &byte, 1));
    EXPECT_FALSE(clap::writeWholeRecord(&noWrite, &byte, 1));
}

}  // namespace
