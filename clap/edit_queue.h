// Edits made on the main thread (by an editor) on their way to the host: a fixed ring with
// one writer, the main thread, and one reader, the thread that runs process or flush. The
// host must hear a drag as gesture begin, values, gesture end in that order, so the records
// keep their order; nothing allocates and nothing locks.
#pragma once

#include "clap/interface/abi.h"

#include <atomic>
#include <cstdint>

namespace nym_clap {

struct EditRecord {
    uint16_t type;  // nymclap::event_type::ParamGestureBegin, ParamValue or ParamGestureEnd
    nymclap::Id param_id;
    double value;  // for ParamValue
};

template <uint32_t Capacity> class EditQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two, so the indexes may wrap");

public:
    // Main thread. False when the reader has fallen Capacity records behind.
    bool push(const EditRecord& record) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[tail % Capacity] = record;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The reader's side. False when empty.
    bool pop(EditRecord& record) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        record = slots_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // The reader's side: the oldest record, left in place.
    bool peek(EditRecord& record) const {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        record = slots_[head % Capacity];
        return true;
    }

private:
    EditRecord slots_[Capacity] = {};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

}  // namespace nym_clap
