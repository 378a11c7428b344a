// The change queue with the parameter side and the audio side on two threads: every
// setting taken is one that was pushed whole, settings come out in the order they went
// in, and the last one pushed is always taken in the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "dsp/section.h"
#include "thread_sanitizer.h"

namespace {

constexpr int64_t kPushes = test_support::kUnderThreadSanitizer ? 200000 : 2000000;

struct Outcome {
    int64_t taken = 0;
    int64_t torn = 0;
    int64_t out_of_order = 0;
    int64_t last = 0;
};

void spin(int count) {
    volatile int sink = 0;
    for (int i = 0; i < count; ++i) sink = sink + i;
}

// The writer pushes n = 1 .. kPushes as (n, n + 0.5, -n), spinning writer_work between
// pushes; the reader takes in a loop, spinning reader_work after each take. A slow
// reader keeps the ring full and the overflow slot busy; a slow writer keeps the ring
// mostly short, so that entries pass through it one by one.
Outcome run(int reader_work, int writer_work) {
    DepoppedNym2ndSection band(Peak, 44100.0, 1.0, 1000.0, 0.0);
    std::atomic<bool> writer_done{false};
    std::thread writer([&] {
        for (int64_t n = 1; n <= kPushes; ++n) {
            const double v = static_cast<double>(n);
            band.push(v, v + 0.5, -v);
            spin(writer_work);
        }
        writer_done.store(true, std::memory_order_release);
    });

    Outcome out;
    auto take_one = [&]() {
        double q, freq, gain;
        if (!band.take(q, freq, gain)) return false;
        ++out.taken;
        const int64_t n = static_cast<int64_t>(q);
        if (static_cast<double>(n) != q || freq != q + 0.5 || gain != -q) ++out.torn;
        if (n <= out.last) ++out.out_of_order;
        out.last = n;
        return true;
    };
    while (!writer_done.load(std::memory_order_acquire)) {
        take_one();
        spin(reader_work);
    }
    while (take_one()) {
    }
    writer.join();
    return out;
}

TEST(ChangeQueueConcurrency, PushAndTakeUnderLoad) {
    for (const auto& [reader_work, writer_work] : {std::pair{0, 0}, {200, 0}, {0, 40}}) {
        SCOPED_TRACE(::testing::Message() << "reader " << reader_work << " writer " << writer_work);
        const Outcome out = run(reader_work, writer_work);
        EXPECT_GT(out.taken, 0);
        EXPECT_EQ(out.torn, 0);
        EXPECT_EQ(out.out_of_order, 0);
        EXPECT_EQ(out.last, kPushes);
    }
}

}  // namespace
