// The audio an open editor shows: each block's stereo input and output (after the output
// level: what the user hears), copied by the audio thread into a ring that the editor's
// timer drains on the UI thread. One writer, one reader; nothing locks, and the audio
// thread neither allocates nor waits.
//
// Only while an editor is open does the audio thread copy anything: closed, a block costs
// one relaxed load of the open flag. The ring's memory (kCapacityFrames frames of four
// floats, 256 KiB) is taken on the UI thread the first time an editor opens, and kept
// until the instance goes: an instance whose editor never opens costs nothing, and no
// buffer is ever freed while the audio thread might still write into it (instances are
// destroyed only once their audio has stopped). When the reader falls behind and the ring
// is full, the newest frames are dropped and counted; the frames kept stay in order.
//
// One reader at a time: a second editor on the same instance is refused the audio (and
// shows none) until the first closes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace nym_core {

class AudioTap {
public:
    // Input left and right, output left and right.
    static constexpr int32_t kTapChannels = 4;
    // A power of two, so the indexes may wrap: 341 ms at 48 kHz, 85 ms at 192 kHz, several
    // of any host's editor timer periods.
    static constexpr uint32_t kCapacityFrames = 16384;
    static_assert((kCapacityFrames & (kCapacityFrames - 1)) == 0);

    AudioTap() = default;
    ~AudioTap() { std::free(buffer_.load(std::memory_order_relaxed)); }
    AudioTap(const AudioTap&) = delete;
    AudioTap& operator=(const AudioTap&) = delete;

    // UI thread: an editor opens. Takes the ring the first time, drops whatever an earlier
    // editor left unread, and lets the audio thread copy. False (and nothing changes) when
    // another editor holds the audio or the memory cannot be had.
    bool open() {
        if (reader_.exchange(true, std::memory_order_acq_rel)) return false;
        Buffer* buffer = buffer_.load(std::memory_order_relaxed);
        if (buffer == nullptr) {
            buffer = static_cast<Buffer*>(std::calloc(1, sizeof(Buffer)));
            if (buffer == nullptr) {
                reader_.store(false, std::memory_order_release);
                return false;
            }
            buffer_.store(buffer, std::memory_order_release);
        }
        head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
        open_.store(true, std::memory_order_release);
        return true;
    }

    // UI thread, the editor that opened: the audio thread stops copying from its next block.
    void close() {
        open_.store(false, std::memory_order_relaxed);
        reader_.store(false, std::memory_order_release);
    }

    bool is_open() const { return open_.load(std::memory_order_relaxed); }

    // UI thread, the editor that opened: up to `capacity` of the oldest frames, each
    // channel into its own array (input left, right, output left, right); their count.
    int32_t read(float* const* channels, int32_t capacity) {
        const Buffer* buffer = buffer_.load(std::memory_order_acquire);
        if (buffer == nullptr || capacity <= 0) return 0;
        const uint32_t head = head_.load(std::memory_order_relaxed);
        const uint32_t available = tail_.load(std::memory_order_acquire) - head;
        const uint32_t n = std::min(available, static_cast<uint32_t>(capacity));
        for (int32_t c = 0; c < kTapChannels; ++c) copy_out(buffer->samples[c], head, n, channels[c]);
        head_.store(head + n, std::memory_order_release);
        return static_cast<int32_t>(n);
    }

    // Frames the audio thread could not keep, since the instance was made.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    // Audio thread: processes one block with `process()` between copying its input (before,
    // as the output may overwrite it) and its output (after). Closed: process() alone.
    template <typename In, typename Out, typename Process>
    void around(const In* const* input, const Out* const* output, uint32_t frames,
                Process&& process) {
        if (!open_.load(std::memory_order_relaxed)) {
            process();
            return;
        }
        Buffer* buffer = buffer_.load(std::memory_order_acquire);
        if (buffer == nullptr || input == nullptr || output == nullptr) {
            process();
            return;
        }
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        const uint32_t room = kCapacityFrames - (tail - head_.load(std::memory_order_acquire));
        const uint32_t n = std::min(frames, room);
        if (n < frames) dropped_.fetch_add(frames - n, std::memory_order_relaxed);
        for (int32_t c = 0; c < 2; ++c) copy_in(input[c], tail, n, buffer->samples[c]);
        process();
        for (int32_t c = 0; c < 2; ++c) copy_in(output[c], tail, n, buffer->samples[2 + c]);
        tail_.store(tail + n, std::memory_order_release);
    }

private:
    struct Buffer {
        float samples[kTapChannels][kCapacityFrames];
    };

    template <typename Sample>
    static void copy_in(const Sample* from, uint32_t at, uint32_t n, float* ring) {
        if (from == nullptr) return;
        const uint32_t start = at % kCapacityFrames;
        const uint32_t first = std::min(n, kCapacityFrames - start);
        for (uint32_t i = 0; i < first; ++i) ring[start + i] = static_cast<float>(from[i]);
        for (uint32_t i = first; i < n; ++i) ring[i - first] = static_cast<float>(from[i]);
    }

    static void copy_out(const float* ring, uint32_t at, uint32_t n, float* to) {
        const uint32_t start = at % kCapacityFrames;
        const uint32_t first = std::min(n, kCapacityFrames - start);
        std::copy(ring + start, ring + start + first, to);
        std::copy(ring, ring + (n - first), to + first);
    }

    std::atomic<bool> open_{false};
    std::atomic<bool> reader_{false};
    std::atomic<Buffer*> buffer_{nullptr};
    // Frames written and read since the instance was made (wrapping): the writer's, the
    // reader's. Not spread over cache lines: the instances live on the C heap, whose
    // alignment is 16, and they meet once per block.
    std::atomic<uint32_t> tail_{0};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace nym_core
