// Records from one thread to another in the order they were written: a fixed ring with one
// writer and one reader, for an editor's edits on their way to the host (a drag must reach
// it as gesture begin, values, gesture end). Nothing allocates and nothing locks; the
// writer learns when the reader has fallen a whole ring behind.
#pragma once

#include <atomic>
#include <cstdint>

namespace nym_core {

template <typename Record, uint32_t Capacity> class Ring {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two, so the indexes may wrap");

public:
    // Writer side. False when the reader has fallen Capacity records behind.
    bool push(const Record& record) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[tail % Capacity] = record;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The reader's side. False when empty.
    bool pop(Record& record) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        record = slots_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // The reader's side: nothing to read (a record being written may come just after).
    bool empty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
    }

    // The reader's side: the oldest record, left in place.
    bool peek(Record& record) const {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        record = slots_[head % Capacity];
        return true;
    }

private:
    Record slots_[Capacity] = {};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

}  // namespace nym_core
