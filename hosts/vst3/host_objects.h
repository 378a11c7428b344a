// The objects a VST 3 host hands a plug-in, as plain objects: a byte stream over memory,
// parameter queues and their list, and the process data over a stereo pair of buses. They
// count references, so that a caller can see the plug-in give back every one it took, and
// are never freed through release: they live where their owner made them. Each can
// misbehave the ways a real host may (a stream that starts with foreign bytes, hands out
// reads in pieces and refuses to seek; queues with any ids, offsets and values), so that
// tests and fuzzers drive a plug-in through the same objects the hosts use. Header-only,
// on vst3/interface/ alone.
#pragma once

#include "vst3/interface/vst3.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace vst3_hosting {

template <class Interface> class HostObject : public vst3::Implements<Interface> {
public:
    vst3::Result queryInterface(const char* interfaceId, void** object) override {
        return this->answerQuery(interfaceId, object);
    }
    uint32_t addRef() override { return ++references_; }
    uint32_t release() override { return --references_; }
    // The references the plug-in holds now.
    int32_t references() const { return static_cast<int32_t>(references_.load()) - 1; }

private:
    std::atomic<uint32_t> references_{1};
};

// A byte stream over memory. It may start with bytes that are not the plug-in's and go on
// after them; it can hand out reads in small pieces; it refuses to seek and counts the
// attempts.
class MemoryStream final : public HostObject<vst3::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes, size_t position = 0)
        : bytes_(std::move(bytes)),
          position_(position) {}

    vst3::Result read(void* buffer, int32_t count, int32_t* done) override {
        if (count < 0) return vst3::result::InvalidArgument;
        size_t n = std::min(static_cast<size_t>(count), bytes_.size() - position_);
        if (piece_ > 0) n = std::min(n, piece_);
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (done != nullptr) *done = static_cast<int32_t>(n);
        return vst3::result::Ok;
    }
    vst3::Result write(void* buffer, int32_t count, int32_t* done) override {
        if (count < 0) return vst3::result::InvalidArgument;
        const auto* in = static_cast<const uint8_t*>(buffer);
        if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
        std::copy(in, in + count, bytes_.begin() + static_cast<ptrdiff_t>(position_));
        position_ += static_cast<size_t>(count);
        if (done != nullptr) *done = count;
        return vst3::result::Ok;
    }
    vst3::Result seek(int64_t, int32_t, int64_t*) override {
        ++seeks_;
        return vst3::result::False;
    }
    vst3::Result tell(int64_t* position) override {
        if (position != nullptr) *position = static_cast<int64_t>(position_);
        return vst3::result::Ok;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t position() const { return position_; }
    int32_t seeks() const { return seeks_; }
    void hand_out_pieces_of(size_t bytes) { piece_ = bytes; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    size_t piece_ = 0;
    int32_t seeks_ = 0;
};

struct Point {
    int32_t offset;
    double value;
};

class ParamQueue final : public HostObject<vst3::IParamValueQueue> {
public:
    ParamQueue(vst3::ParamId id, std::vector<Point> points) : id_(id), points_(std::move(points)) {}
    vst3::ParamId getParameterId() override { return id_; }
    int32_t getPointCount() override { return static_cast<int32_t>(points_.size()); }
    vst3::Result getPoint(int32_t index, int32_t* offset, double* value) override {
        if (index < 0 || index >= getPointCount()) return vst3::result::InvalidArgument;
        *offset = points_[static_cast<size_t>(index)].offset;
        *value = points_[static_cast<size_t>(index)].value;
        return vst3::result::Ok;
    }
    // As an output queue: the processor's points, in the order given.
    vst3::Result addPoint(int32_t offset, double value, int32_t* index) override {
        if (index != nullptr) *index = getPointCount();
        points_.push_back({offset, value});
        return vst3::result::Ok;
    }
    // A new value for a point, as automation moves between calls.
    void set_value(size_t index, double value) { points_[index].value = value; }

private:
    vst3::ParamId id_;
    std::vector<Point> points_;
};

// The queues of one process call, in the order added; as the output changes of a call, the
// queues the processor adds (one per parameter).
class ParamChanges final : public HostObject<vst3::IParameterChanges> {
public:
    void add(vst3::ParamId id, std::vector<Point> points) {
        queues_.emplace_back(id, std::move(points));
    }
    bool empty() const { return queues_.empty(); }
    ParamQueue& queue(size_t index) { return queues_[index]; }
    int32_t getParameterCount() override { return static_cast<int32_t>(queues_.size()); }
    vst3::IParamValueQueue* getParameterData(int32_t index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        return &queues_[static_cast<size_t>(index)];
    }
    vst3::IParamValueQueue* addParameterData(const vst3::ParamId* id, int32_t* index) override {
        if (id == nullptr) return nullptr;
        for (size_t q = 0; q < queues_.size(); ++q) {
            if (queues_[q].getParameterId() != *id) continue;
            if (index != nullptr) *index = static_cast<int32_t>(q);
            return &queues_[q];
        }
        if (index != nullptr) *index = getParameterCount();
        return &queues_.emplace_back(*id, std::vector<Point>{});
    }
    void clear() { queues_.clear(); }

private:
    std::deque<ParamQueue> queues_;  // queues stay where they are made
};

// Interface `I` of any object, or null; the caller owns the reference.
template <class I> I* query(vst3::FUnknown* object) {
    void* out = nullptr;
    if (object == nullptr || object->queryInterface(I::iid.bytes, &out) != vst3::result::Ok)
        return nullptr;
    return static_cast<I*>(out);
}

inline std::string utf8(const char16_t* text) {
    char out[4 * vst3::kString128Units + 1];
    vst3::utf16ToUtf8(text, vst3::kString128Units, out, sizeof out);
    return out;
}

// One process call on the main input and output buses, `channels` channels each, in the
// sample size of Sample, with no parameter changes until some are given.
template <typename Sample> class StereoData {
public:
    StereoData(Sample* const* in, Sample* const* out, int32_t frames, int32_t channels = 2) {
        for (int c = 0; c < 2; ++c) {
            in_[c] = in[c];
            out_[c] = out[c];
        }
        input_.numChannels = output_.numChannels = channels;
        if constexpr (sizeof(Sample) == 8) {
            input_.channelBuffers64 = in_;
            output_.channelBuffers64 = out_;
            data_.symbolicSampleSize = vst3::sample_size::Float64;
        } else {
            input_.channelBuffers32 = in_;
            output_.channelBuffers32 = out_;
            data_.symbolicSampleSize = vst3::sample_size::Float32;
        }
        data_.processMode = vst3::process_mode::Realtime;
        data_.numSamples = frames;
        data_.numInputs = data_.numOutputs = 1;
        data_.inputs = &input_;
        data_.outputs = &output_;
    }
    StereoData(const StereoData&) = delete;
    StereoData& operator=(const StereoData&) = delete;

    vst3::ProcessData& data() { return data_; }

private:
    Sample* in_[2] = {};
    Sample* out_[2] = {};
    vst3::AudioBusBuffers input_{};
    vst3::AudioBusBuffers output_{};
    vst3::ProcessData data_{};
};

}  // namespace vst3_hosting
