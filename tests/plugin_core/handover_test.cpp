// The hand-over of the newest value between two threads: nothing before the first
// publish, only the newest of several, each once, and never a value half written.
#include "plugin_core/handover.h"
#include "thread_sanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// Large enough that a torn copy would show: every field holds the same number.
struct Value {
    int64_t fields[16];
};

Value value_of(int64_t n) {
    Value v{};
    for (int64_t& f : v.fields) f = n;
    return v;
}

bool whole(const Value& v) {
    for (const int64_t f : v.fields) {
        if (f != v.fields[0]) return false;
    }
    return true;
}

TEST(Handover, GivesTheNewestValueOnce) {
    nym_core::Handover<Value> handover;
    Value v = value_of(-1);
    EXPECT_FALSE(handover.take(v));
    EXPECT_EQ(v.fields[0], -1);

    for (int64_t round = 0; round < 6; ++round) {
        for (int64_t n = 1; n <= round + 1; ++n) handover.publish(value_of(10 * round + n));
        ASSERT_TRUE(handover.take(v));
        EXPECT_EQ(v.fields[0], 10 * round + round + 1) << "round " << round;
        EXPECT_FALSE(handover.take(v));
    }
}

constexpr int64_t kPublishes = test_support::kUnderThreadSanitizer ? 200000 : 2000000;

TEST(HandoverThreads, TakesWholeValuesInOrderAndTheLastInTheEnd) {
    nym_core::Handover<Value> handover;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int64_t n = 1; n <= kPublishes; ++n) handover.publish(value_of(n));
        done.store(true, std::memory_order_release);
    });
    int64_t last = 0, torn = 0, backwards = 0;
    Value v{};
    auto take = [&] {
        if (!handover.take(v)) return;
        if (!whole(v)) ++torn;
        if (v.fields[0] <= last) ++backwards;
        last = v.fields[0];
    };
    while (!done.load(std::memory_order_acquire)) take();
    writer.join();
    take();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(last, kPublishes);
}

}  // namespace
