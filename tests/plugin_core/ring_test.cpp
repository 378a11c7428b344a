// The ring that carries an editor's edits to the audio thread: order kept, the "full"
// edge, records left in place by peek, and two threads over millions of records.
#include "plugin_core/ring.h"
#include "thread_sanitizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

struct Record {
    uint32_t sequence;
    double value;  // sequence / 4, so a torn record shows
};

Record record_of(uint32_t n) { return {n, n / 4.0}; }

TEST(Ring, KeepsOrderAndRefusesWhenFull) {
    nym_core::Ring<Record, 4> ring;
    Record r{};
    EXPECT_FALSE(ring.peek(r));
    EXPECT_FALSE(ring.pop(r));
    uint32_t written = 0, read = 0;
    // Round after round, so the indexes wrap past the capacity many times.
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring.push(record_of(written++)));
        EXPECT_FALSE(ring.push(record_of(999)));
        ASSERT_TRUE(ring.peek(r));
        EXPECT_EQ(r.sequence, read);
        ASSERT_TRUE(ring.peek(r));  // still there
        EXPECT_EQ(r.sequence, read);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(ring.pop(r));
            EXPECT_EQ(r.sequence, read++);
        }
        // One left: room for three more, then full again.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring.push(record_of(written++)));
        EXPECT_FALSE(ring.push(record_of(999)));
        while (ring.pop(r)) EXPECT_EQ(r.sequence, read++);
        EXPECT_EQ(read, written);
    }
}

constexpr uint32_t kRecords = test_support::kUnderThreadSanitizer ? 200000 : 3000000;

TEST(RingThreads, EveryRecordArrivesWholeAndInOrder) {
    nym_core::Ring<Record, 256> ring;
    std::thread writer([&] {
        for (uint32_t n = 0; n < kRecords;) {
            if (ring.push(record_of(n))) ++n;
        }
    });
    uint32_t expected = 0;
    uint32_t wrong = 0;
    while (expected < kRecords) {
        Record r{};
        if (!ring.pop(r)) continue;
        if (r.sequence != expected || r.value != expected / 4.0) ++wrong;
        expected = r.sequence + 1;
    }
    writer.join();
    EXPECT_EQ(wrong, 0u);
    Record r{};
    EXPECT_FALSE(ring.pop(r));
}

}  // namespace
