// The records a CLAP host hands a plug-in, as plain objects: the input event list, the
// output event list, the state streams and the process call over stereo buffers. Each can
// misbehave the ways a real host may (events of any bytes and order, a full output queue,
// streams that move a few bytes at a time or fail), so that tests and fuzzers drive a
// plug-in through the same objects the hosts use. Header-only, on clap/interface/ alone.
#pragma once

#include "clap/interface/abi.h"
#include "clap/interface/events.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace clap_hosting {

// The host's input list: any bytes as events, in the order added.
class InputList {
public:
    InputList() { list_ = {this, size, get}; }
    InputList(const InputList&) = delete;
    InputList& operator=(const InputList&) = delete;

    // Kept 8-byte aligned, as a host's queue would hold them, with a zeroed word after
    // each, so that an event whose header claims a few bytes more stays inside memory.
    void add_raw(const void* event, size_t bytes) {
        std::vector<uint64_t> storage((bytes + 7) / 8 + 1, 0);
        std::memcpy(storage.data(), event, bytes);
        events_.push_back(std::move(storage));
    }
    void add_value(uint32_t time, clap::Id id, double value) {
        const clap::ParamValueEvent event = clap::paramValueEvent(time, id, value);
        add_raw(&event, sizeof event);
    }
    void clear() { events_.clear(); }
    size_t count() const { return events_.size(); }
    const clap::InputEvents* list() const { return &list_; }

private:
    static uint32_t size(const clap::InputEvents* list) {
        return static_cast<uint32_t>(static_cast<const InputList*>(list->ctx)->events_.size());
    }
    static const clap::EventHeader* get(const clap::InputEvents* list, uint32_t index) {
        const auto& events = static_cast<const InputList*>(list->ctx)->events_;
        return index < events.size()
                   ? reinterpret_cast<const clap::EventHeader*>(events[index].data())
                   : nullptr;
    }
    clap::InputEvents list_;
    std::vector<std::vector<uint64_t>> events_;
};

// What the plug-in pushes out; takes at most `capacity` events.
class OutputList {
public:
    explicit OutputList(size_t capacity = 1 << 20) : capacity_(capacity) {
        list_ = {this, try_push};
    }
    OutputList(const OutputList&) = delete;
    OutputList& operator=(const OutputList&) = delete;

    struct Received {
        clap::EventHeader header;
        clap::Id param_id;
        double value;
    };
    const std::vector<Received>& received() const { return received_; }
    const clap::OutputEvents* list() const { return &list_; }
    void set_capacity(size_t capacity) { capacity_ = capacity; }

private:
    static bool try_push(const clap::OutputEvents* list, const clap::EventHeader* event) {
        auto& self = *static_cast<OutputList*>(list->ctx);
        if (self.received_.size() >= self.capacity_) return false;
        Received r{};
        std::memcpy(&r.header, event, sizeof r.header);
        clap::ParamValueEvent value;
        clap::ParamGestureEvent gesture;
        if (clap::readCoreEvent(event, value)) {
            r.param_id = value.paramId;
            r.value = value.value;
        } else if (clap::readCoreEvent(event, gesture)) {
            r.param_id = gesture.paramId;
        }
        self.received_.push_back(r);
        return true;
    }
    clap::OutputEvents list_;
    size_t capacity_;
    std::vector<Received> received_;
};

// A stream that moves at most `chunk` bytes per call and may fail after `fail_after` bytes.
class WriteStream {
public:
    explicit WriteStream(uint64_t chunk = 1 << 20, uint64_t fail_after = UINT64_MAX)
        : chunk_(chunk),
          fail_after_(fail_after) {
        stream_ = {this, write};
    }
    WriteStream(const WriteStream&) = delete;
    WriteStream& operator=(const WriteStream&) = delete;
    const clap::OStream* stream() const { return &stream_; }
    std::vector<uint8_t> bytes;

private:
    static int64_t write(const clap::OStream* stream, const void* buffer, uint64_t size) {
        auto& self = *static_cast<WriteStream*>(stream->ctx);
        if (self.bytes.size() >= self.fail_after_) return -1;
        const uint64_t n = std::min({size, self.chunk_, self.fail_after_ - self.bytes.size()});
        const auto* p = static_cast<const uint8_t*>(buffer);
        self.bytes.insert(self.bytes.end(), p, p + n);
        return static_cast<int64_t>(n);
    }
    clap::OStream stream_;
    uint64_t chunk_;
    uint64_t fail_after_;
};

// A stream over `data` that moves at most `chunk` bytes per call and fails from byte
// `fail_at` on.
class ReadStream {
public:
    explicit ReadStream(std::vector<uint8_t> data, uint64_t chunk = 1 << 20,
                        uint64_t fail_at = UINT64_MAX)
        : data_(std::move(data)),
          chunk_(chunk),
          fail_at_(fail_at) {
        stream_ = {this, read};
    }
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;
    const clap::IStream* stream() const { return &stream_; }
    uint64_t consumed() const { return position_; }

private:
    static int64_t read(const clap::IStream* stream, void* buffer, uint64_t size) {
        auto& self = *static_cast<ReadStream*>(stream->ctx);
        if (self.position_ >= self.fail_at_) return -1;
        const uint64_t left = self.data_.size() - self.position_;
        const uint64_t n = std::min({size, self.chunk_, left, self.fail_at_ - self.position_});
        if (n > 0) std::memcpy(buffer, self.data_.data() + self.position_, n);
        self.position_ += n;
        return static_cast<int64_t>(n);
    }
    clap::IStream stream_;
    std::vector<uint8_t> data_;
    uint64_t chunk_;
    uint64_t fail_at_;
    uint64_t position_ = 0;
};

// One process call on one input and one output port of `channels` channels each (the
// output's constant mask set, so that a plug-in that does not clear it shows).
template <typename Sample> class StereoCall {
public:
    StereoCall(Sample* const* in, Sample* const* out, uint32_t frames, uint32_t channels = 2) {
        for (uint32_t c = 0; c < 2; ++c) {
            in_[c] = in[c];
            out_[c] = out[c];
        }
        input_.channelCount = output_.channelCount = channels;
        output_.constantMask = ~uint64_t{0};
        if constexpr (sizeof(Sample) == 4) {
            input_.data32 = in_;
            output_.data32 = out_;
        } else {
            input_.data64 = in_;
            output_.data64 = out_;
        }
        process_.framesCount = frames;
        process_.audioInputs = &input_;
        process_.audioOutputs = &output_;
        process_.audioInputsCount = 1;
        process_.audioOutputsCount = 1;
    }
    StereoCall(const StereoCall&) = delete;
    StereoCall& operator=(const StereoCall&) = delete;

    clap::Process& process() { return process_; }
    const clap::AudioBuffer& output() const { return output_; }

private:
    Sample* in_[2] = {};
    Sample* out_[2] = {};
    clap::AudioBuffer input_{};
    clap::AudioBuffer output_{};
    clap::Process process_{};
};

}  // namespace clap_hosting
