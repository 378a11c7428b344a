// State streams as hosts hand them over: reads answered in pieces, records that end early,
// and a record followed by data that is not ours.
#include "vst3/interface/object.h"
#include "vst3/interface/stream_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A host stream over a byte buffer that answers at most `piece` bytes per call and refuses
// to be written past `capacity`.
class FakeStream : public vst3::Permanent<vst3::IBStream> {
public:
    std::vector<unsigned char> bytes;
    // Must not pass the size of `bytes`, or the subtraction in read() wraps round. Writes append
    // at the end and leave it alone.
    size_t position = 0;
    size_t piece = 1 << 20;
    // Must not be less than the size of `bytes`, or the room computed in write() wraps in the same
    // way.
    size_t capacity = 1 << 20;
    int calls = 0;
    int positionCalls = 0;   // seek and tell, which the helpers must never need
    bool failNext = false;   // answer the next call with an error after moving `piece` bytes
    bool overclaim = false;  // report one byte more than was moved

    // With no fault set, a call after the data has run out moves nothing and still answers Ok with
    // a count of 0, so a caller must take a zero count as the end.
    vst3::Result read(void* buffer, int32_t byteCount, int32_t* bytesRead) override {
        ++calls;
        const size_t available = bytes.size() - position;
        const size_t n = std::min({static_cast<size_t>(byteCount), available, piece});
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return answer(n, bytesRead);
    }
    vst3::Result write(void* buffer, int32_t byteCount, int32_t* bytesWritten) override {
        ++calls;
        const size_t room = capacity - bytes.size();
        const size_t n = std::min({static_cast<size_t>(byteCount), room, piece});
        const auto* data = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), data, data + n);
        return answer(n, bytesWritten);
    }
    vst3::Result seek(int64_t, int32_t, int64_t*) override {
        ++positionCalls;
        return vst3::result::NotImplemented;
    }
    vst3::Result tell(int64_t*) override {
        ++positionCalls;
        return vst3::result::NotImplemented;
    }

private:
    // Reads and writes both end here. The count is stored before the error is returned, which lets
    // a failed call report bytes that really moved. failNext clears itself after one call, while
    // overclaim stays on.
    vst3::Result answer(size_t moved, int32_t* count) {
        if (count != nullptr) *count = static_cast<int32_t>(moved + (overclaim ? 1 : 0));
        if (failNext) {
            failNext = false;
            return vst3::result::InternalError;
        }
        return vst3::result::Ok;
    }
};

// Little-endian by hand: 0x04030201, -2, 0x0807060504030201, 1.0, then another chunk's data.
const std::vector<unsigned char> kRecordAndTrailer = {
    0x01, 0x02, 0x03, 0x04,                          //
    0xFE, 0xFF, 0xFF, 0xFF,                          //
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  //
    'T',  'A',  'I',  'L'};
// The fields take 4 + 4 + 8 + 8 bytes; the four bytes of TAIL bring the whole buffer to 28.
constexpr size_t kRecordSize = 24;

TEST(Vst3StreamIo, ReadsTheRecordThroughPiecesAndStopsAtItsEnd) {
    // Pieces of 3 and 7 bytes do not line up with the fields: at 3, a 4-byte value needs a second
    // call for its last byte. At 1000 the whole buffer would fit in one answer.
    for (size_t piece : {1u, 3u, 7u, 1000u}) {
        SCOPED_TRACE(piece);
        FakeStream stream;
        stream.bytes = kRecordAndTrailer;
        stream.piece = piece;
        vst3::StreamReader reader(&stream);
        uint32_t u32 = 0;
        int32_t i32 = 0;
        uint64_t u64 = 0;
        double f64 = 0.0;
        EXPECT_TRUE(reader.readU32(u32));
        EXPECT_TRUE(reader.readI32(i32));
        EXPECT_TRUE(reader.readU64(u64));
        EXPECT_TRUE(reader.readF64(f64));
        EXPECT_TRUE(reader.ok());
        EXPECT_EQ(u32, 0x04030201u);
        EXPECT_EQ(i32, -2);
        EXPECT_EQ(u64, 0x0807060504030201u);
        EXPECT_EQ(f64, 1.0);
        // The data after the record is left for whoever owns it.
        EXPECT_EQ(reader.consumed(), kRecordSize);
        // consumed() is the reader's own tally and position is what the stream really gave out.
        // Both must stop at 24, or the next owner would start at the wrong byte.
        EXPECT_EQ(stream.position, kRecordSize);
        EXPECT_EQ(stream.positionCalls, 0);
    }
}

TEST(Vst3StreamIo, ReportsAShortRecordAndStaysFailed) {
    FakeStream stream;
    stream.bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    stream.piece = 4;
    vst3::StreamReader reader(&stream);
    uint64_t value = 0;
    // Eight bytes are wanted and six exist: the stream can give 4, then 2, then nothing. The six
    // still count as consumed although the value is refused.
    EXPECT_FALSE(reader.readU64(value));
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.consumed(), 6u);
    // More data arriving later does not revive the reader: a record is whole or refused.
    stream.bytes.insert(stream.bytes.end(), {0x07, 0x08, 0x09, 0x0A});
    // Four unread bytes now lie in the stream, enough for a 32-bit value, so the refusal comes
    // from the earlier failure. The unchanged call count shows that the stream is not even asked.
    const int callsBefore = stream.calls;
    uint32_t more = 0;
    EXPECT_FALSE(reader.readU32(more));
    EXPECT_EQ(stream.calls, callsBefore);
    EXPECT_EQ(stream.positionCalls, 0);
}

TEST(Vst3StreamIo, DoesNotBelieveAStreamThatFailsOrClaimsTooMuch) {
    struct Case {
        const char* name;
        bool failNext;
        bool overclaim;
        vst3::IBStream* stream;
    };
    FakeStream failing;
    failing.failNext = true;
    FakeStream overclaiming;
    overclaiming.overclaim = true;
    const Case cases[] = {
        {"error with bytes moved", true, false, &failing},
        {"more bytes claimed than asked", false, true, &overclaiming},
        {"no stream", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stream in the table is either a FakeStream or null, which the downcast depends on;
        // a null pointer stays null and skips the setup.
        if (auto* fake = static_cast<FakeStream*>(c.stream)) fake->bytes = kRecordAndTrailer;
        vst3::StreamReader reader(c.stream);
        uint32_t value = 0;
        EXPECT_FALSE(reader.readU32(value));
        EXPECT_FALSE(reader.ok());
        vst3::StreamWriter writer(c.stream);
        if (auto* fake = static_cast<FakeStream*>(c.stream)) {
            fake->bytes.clear();
            // The read has used up the one-shot error, so it is armed again for the write.
            // overclaim needs no such step.
            fake->failNext = c.failNext;
        }
        EXPECT_FALSE(writer.writeU32(value));
        EXPECT_FALSE(writer.ok());
    }
}

TEST(Vst3StreamIo, WritesLittleEndianThroughPiecesAndReportsAFullStream) {
    for (size_t piece : {1u, 5u, 1000u}) {
        SCOPED_TRACE(piece);
        FakeStream stream;
        stream.piece = piece;
        vst3::StreamWriter writer(&stream);
        EXPECT_TRUE(writer.writeU32(0x04030201u));
        EXPECT_TRUE(writer.writeI32(-2));
        EXPECT_TRUE(writer.writeU64(0x0807060504030201u));
        EXPECT_TRUE(writer.writeF64(1.0));
        // The length of 4 leaves out the literal's terminating NUL.
        EXPECT_TRUE(writer.writeBytes("TAIL", 4));
        EXPECT_TRUE(writer.ok());
        EXPECT_EQ(writer.written(), kRecordAndTrailer.size());
        EXPECT_EQ(stream.bytes, kRecordAndTrailer);
        EXPECT_EQ(stream.positionCalls, 0);
    }

    FakeStream full;
    full.capacity = 6;
    full.piece = 4;
    vst3::StreamWriter writer(&full);
    // Six of the eight bytes find room, taken as 4 and then 2. A further call would move none, and
    // the writer must report that as a failure.
    EXPECT_FALSE(writer.writeU64(0x0807060504030201u));
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.written(), 6u);
    EXPECT_FALSE(writer.writeU32(1));
    EXPECT_EQ(full.bytes.size(), 6u);
}

}  // namespace
