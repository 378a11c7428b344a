// Hands the newest of a series of values from one thread to another without locks: the
// writer never waits, the reader takes only the latest value written since it last looked,
// and neither sees a value half written. Three slots: one the writer fills, one the reader
// holds, one in between.
#pragma once

#include <atomic>
#include <cstdint>

namespace nym_core {

template <typename Value> class Handover {
public:
    // Writer side.
    void publish(const Value& value) {
        slots_[back_] = value;
        back_ = middle_.exchange(static_cast<uint8_t>(back_ | kFresh), std::memory_order_acq_rel) &
                kIndex;
    }

    // Reader side: whether something was published since the last take, for a reader that
    // would rather not make room for a value when there is none.
    bool waiting() const { return (middle_.load(std::memory_order_relaxed) & kFresh) != 0; }

    // Reader side: true, with `value` set, when something was published since the last take.
    bool take(Value& value) {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        value = slots_[front_];
        return true;
    }

private:
    static constexpr uint8_t kIndex = 3;
    static constexpr uint8_t kFresh = 4;
    static_assert(std::atomic<uint8_t>::is_always_lock_free);

    Value slots_[3] = {};
    uint8_t back_ = 0;   // the writer's
    uint8_t front_ = 1;  // the reader's
    std::atomic<uint8_t> middle_{2};
};

}  // namespace nym_core
