// A small VST 3 host for the tests: it loads a module with dlopen and reaches it only
// through its exported functions and the interfaces, as a host does, and provides the host
// objects a plug-in calls (streams, parameter queues, a component handler).
#pragma once

#include "vst3/interface/vst3.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace vst3_test {

using vst3::Result;
namespace result = vst3::result;

// The class every test expects to find; its identity is fixed for good.
constexpr vst3::Uid kExpectedClassId =
    vst3::uidFromWords(0x4E335633, 0x9A2C4B71, 0xB85E1D04, 0x6F3A27C9);
constexpr vst3::ParamId kBypassId = 1000;
constexpr int32_t kLatency = 45;

// A loaded module: ModuleEntry on load, ModuleExit and dlclose when done.
class Module {
public:
    explicit Module(const char* path) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        entry_ = reinterpret_cast<bool (*)(void*)>(dlsym(handle_, "ModuleEntry"));
        exit_ = reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit"));
        get_factory_ =
            reinterpret_cast<vst3::IPluginFactory* (*)()>(dlsym(handle_, "GetPluginFactory"));
        entered_ = entry_ != nullptr && entry_(handle_);
    }
    ~Module() {
        if (handle_ == nullptr) return;
        if (entered_ && exit_ != nullptr) exit_();
        dlclose(handle_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return handle_ != nullptr && entered_ && exit_ && get_factory_; }
    // A reference of the caller's own.
    vst3::IPluginFactory* factory() const { return get_factory_ ? get_factory_() : nullptr; }

private:
    void* handle_ = nullptr;
    bool (*entry_)(void*) = nullptr;
    bool (*exit_)() = nullptr;
    vst3::IPluginFactory* (*get_factory_)() = nullptr;
    bool entered_ = false;
};

// The module under test, loaded once per test program.
inline Module& module() {
    static Module m(NYM_VST3_MODULE_PATH);
    return m;
}

// Host objects live on the test's stack; they count references so that a test can see the
// plug-in give back every one it took, and are never freed through release.
template <class Interface> class HostObject : public vst3::Implements<Interface> {
public:
    Result queryInterface(const char* interfaceId, void** object) override {
        return this->answerQuery(interfaceId, object);
    }
    uint32_t addRef() override { return ++references_; }
    uint32_t release() override { return --references_; }
    int32_t references() const { return static_cast<int32_t>(references_.load()) - 1; }

private:
    std::atomic<uint32_t> references_{1};
};

// A byte stream over memory. It may start with bytes that are not the plug-in's and go on
// after them; it can hand out reads in small pieces; it counts seeks and reads past its end.
class MemoryStream final : public HostObject<vst3::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes, size_t position = 0)
        : bytes_(std::move(bytes)),
          position_(position) {}

    Result read(void* buffer, int32_t count, int32_t* done) override {
        if (count < 0) return result::InvalidArgument;
        size_t n = std::min(static_cast<size_t>(count), bytes_.size() - position_);
        if (piece_ > 0) n = std::min(n, piece_);
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (done != nullptr) *done = static_cast<int32_t>(n);
        return result::Ok;
    }
    Result write(void* buffer, int32_t count, int32_t* done) override {
        if (count < 0) return result::InvalidArgument;
        const auto* in = static_cast<const uint8_t*>(buffer);
        if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
        std::copy(in, in + count, bytes_.begin() + static_cast<ptrdiff_t>(position_));
        position_ += static_cast<size_t>(count);
        if (done != nullptr) *done = count;
        return result::Ok;
    }
    Result seek(int64_t, int32_t, int64_t*) override {
        ++seeks_;
        return result::False;
    }
    Result tell(int64_t* position) override {
        if (position != nullptr) *position = static_cast<int64_t>(position_);
        return result::Ok;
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
    Result getPoint(int32_t index, int32_t* offset, double* value) override {
        if (index < 0 || index >= getPointCount()) return result::InvalidArgument;
        *offset = points_[index].offset;
        *value = points_[index].value;
        return result::Ok;
    }
    Result addPoint(int32_t, double, int32_t*) override { return result::False; }

private:
    vst3::ParamId id_;
    std::vector<Point> points_;
};

class ParamChanges final : public HostObject<vst3::IParameterChanges> {
public:
    void add(vst3::ParamId id, std::vector<Point> points) {
        queues_.emplace_back(id, std::move(points));
    }
    bool empty() const { return queues_.empty(); }
    int32_t getParameterCount() override { return static_cast<int32_t>(queues_.size()); }
    vst3::IParamValueQueue* getParameterData(int32_t index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        return &queues_[index];
    }
    vst3::IParamValueQueue* addParameterData(const vst3::ParamId*, int32_t*) override {
        return nullptr;
    }

private:
    std::deque<ParamQueue> queues_;  // queues stay where they are made
};

class ComponentHandler final : public HostObject<vst3::IComponentHandler> {
public:
    struct Call {
        char what;  // 'b' begin, 'p' perform, 'e' end, 'r' restart
        vst3::ParamId id;
        double value;
    };
    Result beginEdit(vst3::ParamId id) override { return record({'b', id, 0.0}); }
    Result performEdit(vst3::ParamId id, double value) override { return record({'p', id, value}); }
    Result endEdit(vst3::ParamId id) override { return record({'e', id, 0.0}); }
    Result restartComponent(int32_t flags) override { return record({'r', 0, double(flags)}); }
    std::vector<Call> calls;

private:
    Result record(const Call& call) {
        calls.push_back(call);
        return result::Ok;
    }
};

// Interface `I` of any object, or null; the caller owns the reference.
template <class I> I* query(vst3::FUnknown* object) {
    void* out = nullptr;
    if (object == nullptr || object->queryInterface(I::iid.bytes, &out) != result::Ok) {
        return nullptr;
    }
    return static_cast<I*>(out);
}

template <typename Sample> struct Stereo {
    std::vector<Sample> l, r;
    size_t size() const { return l.size(); }
};

// An instance of the equaliser as a host sets one up: created from the factory, initialized,
// set up for a rate and sample size, activated and processing. Torn down in the host's order.
class Instance {
public:
    explicit Instance(double rate = 44100.0, int32_t sample_size = vst3::sample_size::Float32,
                      int32_t max_block = 4096)
        : sample_size_(sample_size) {
        vst3::IPluginFactory* factory = module().factory();
        if (factory == nullptr) return;
        void* object = nullptr;
        factory->createInstance(kExpectedClassId.bytes, vst3::IComponent::iid.bytes, &object);
        factory->release();
        component = static_cast<vst3::IComponent*>(object);
        if (component == nullptr) return;
        processor = query<vst3::IAudioProcessor>(component);
        controller = query<vst3::IEditController>(component);
        if (processor == nullptr || controller == nullptr) return;
        initialized_ = component->initialize(&context_) == result::Ok &&
                       controller->initialize(&context_) == result::Ok;
        if (!initialized_) return;
        controller->setComponentHandler(&handler);
        vst3::SpeakerArrangement stereo[1] = {vst3::arrangement::Stereo};
        vst3::SpeakerArrangement stereo_out[1] = {vst3::arrangement::Stereo};
        processor->setBusArrangements(stereo, 1, stereo_out, 1);
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, sample_size, max_block, rate};
        ok_ = processor->setupProcessing(&setup) == result::Ok &&
              component->setActive(1) == result::Ok && processor->setProcessing(1) == result::Ok;
    }
    ~Instance() {
        if (processor != nullptr && ok_) {
            processor->setProcessing(0);
            component->setActive(0);
        }
        if (controller != nullptr && initialized_) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
            component->terminate();
        }
        if (controller != nullptr) controller->release();
        if (processor != nullptr) processor->release();
        if (component != nullptr) component->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return ok_; }

    // One block through the main buses, with the given parameter changes.
    template <typename Sample>
    Result process(const Sample* in_l, const Sample* in_r, Sample* out_l, Sample* out_r,
                   int32_t frames, ParamChanges* changes = nullptr) {
        Sample* ins[2] = {const_cast<Sample*>(in_l), const_cast<Sample*>(in_r)};
        Sample* outs[2] = {out_l, out_r};
        vst3::AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        if constexpr (sizeof(Sample) == 8) {
            in.channelBuffers64 = ins;
            out.channelBuffers64 = outs;
        } else {
            in.channelBuffers32 = ins;
            out.channelBuffers32 = outs;
        }
        vst3::ProcessData data{};
        data.processMode = vst3::process_mode::Realtime;
        data.symbolicSampleSize = sample_size_;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes;
        return processor->process(&data);
    }

    // A whole signal in blocks of `block` frames, without parameter changes.
    template <typename Sample> Stereo<Sample> run(const Stereo<Sample>& in, int32_t block = 512) {
        Stereo<Sample> out{std::vector<Sample>(in.size()), std::vector<Sample>(in.size())};
        for (size_t at = 0; at < in.size(); at += static_cast<size_t>(block)) {
            const auto n = static_cast<int32_t>(std::min<size_t>(block, in.size() - at));
            process(in.l.data() + at, in.r.data() + at, out.l.data() + at, out.r.data() + at, n);
        }
        return out;
    }

    // A parameter change at the start of an empty block, as hosts flush them.
    void set(vst3::ParamId id, double normalised) {
        ParamChanges changes;
        changes.add(id, {{0, normalised}});
        vst3::ProcessData data{};
        data.symbolicSampleSize = sample_size_;
        data.inputParameterChanges = &changes;
        processor->process(&data);
    }

    std::vector<uint8_t> state() {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), result::Ok);
        return stream.bytes();
    }

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    ComponentHandler handler;

private:
    class Context final : public HostObject<vst3::IHostApplication> {
    public:
        Result getName(char16_t* name) override {
            vst3::utf8ToUtf16("test host", name, vst3::kString128Units);
            return result::Ok;
        }
        Result createInstance(char*, char*, void** object) override {
            *object = nullptr;
            return result::NotImplemented;
        }
    };
    Context context_;
    int32_t sample_size_;
    bool initialized_ = false;
    bool ok_ = false;
};

template <typename Sample>
Stereo<Sample> noise(size_t frames, uint32_t seed, double amplitude = 0.25) {
    Stereo<Sample> s{std::vector<Sample>(frames), std::vector<Sample>(frames)};
    uint32_t x = seed * 2654435761u + 1u;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<double>(x) / 4294967296.0 * 2.0 - 1.0;
    };
    for (size_t i = 0; i < frames; ++i) {
        s.l[i] = static_cast<Sample>(amplitude * next());
        s.r[i] = static_cast<Sample>(amplitude * next());
    }
    return s;
}

constexpr double kPi = 3.14159265358979323846;

template <typename Sample>
std::vector<Sample> tone(size_t frames, double hz, double rate, double amplitude) {
    std::vector<Sample> x(frames);
    for (size_t n = 0; n < frames; ++n) {
        x[n] = static_cast<Sample>(amplitude * std::sin(2.0 * kPi * hz * double(n) / rate));
    }
    return x;
}

// The complex amplitude of the tone at `hz` in x[first, first + count), by least squares on
// a whole number of periods.
template <typename Sample>
std::complex<double> fit_tone(const std::vector<Sample>& x, size_t first, size_t count, double hz,
                              double rate) {
    std::complex<double> sum = 0.0;
    for (size_t n = first; n < first + count; ++n) {
        const double w = 2.0 * kPi * hz * double(n) / rate;
        sum += static_cast<double>(x[n]) * std::complex<double>(std::sin(w), std::cos(w));
    }
    return sum * (2.0 / double(count));
}

inline std::string utf8(const char16_t* text) {
    char out[512];
    vst3::utf16ToUtf8(text, 128, out, sizeof out);
    return out;
}

}  // namespace vst3_test
