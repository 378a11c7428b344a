// The VST 3 host of the tests: it loads a module with dlopen and reaches it only through
// its exported functions and the interfaces, as a host does, with the hosts' streams and
// parameter queues (hosts/vst3/host_objects.h) and a component handler that records calls.
#pragma once

#include "hosts/module_library.h"
#include "hosts/vst3/host_objects.h"
#include "vst3/interface/vst3.h"

#include <gtest/gtest.h>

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

// A loaded module (hosts/module_library.h): ModuleEntry on load, ModuleExit and the
// library closed when done.
class Module {
public:
    explicit Module(const char* path) : library_(path) {
        entry_ = reinterpret_cast<bool (*)(void*)>(library_.symbol("ModuleEntry"));
        exit_ = reinterpret_cast<bool (*)()>(library_.symbol("ModuleExit"));
        get_factory_ =
            reinterpret_cast<vst3::IPluginFactory* (*)()>(library_.symbol("GetPluginFactory"));
        entered_ = entry_ != nullptr && entry_(library_.native_handle());
    }
    ~Module() {
        if (entered_ && exit_ != nullptr) exit_();
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return library_.loaded() && entered_ && exit_ && get_factory_; }
    // The loader's words when the file did not load.
    const std::string& error() const { return library_.error(); }
    // A reference of the caller's own.
    vst3::IPluginFactory* factory() const { return get_factory_ ? get_factory_() : nullptr; }

private:
    ModuleLibrary library_;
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

// Host objects live on the test's stack (hosts/vst3/host_objects.h): they count
// references, so that a test can see the plug-in give back every one it took.
using vst3_hosting::HostObject;
using vst3_hosting::MemoryStream;
using vst3_hosting::ParamChanges;
using vst3_hosting::ParamQueue;
using vst3_hosting::Point;
using vst3_hosting::query;
using vst3_hosting::utf8;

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

template <typename Sample> struct Stereo {
    std::vector<Sample> l, r;
    size_t size() const { return l.size(); }
};

// An instance of the equaliser as a host sets one up: created from the factory, initialized,
// set up for a rate and sample size, activated and processing (unless `set_up` is false:
// then initialized alone, as a host has it before it sets processing up). Torn down in the
// host's order.
class Instance {
public:
    explicit Instance(double rate = 44100.0, int32_t sample_size = vst3::sample_size::Float32,
                      int32_t max_block = 4096, bool set_up = true)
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
        if (!set_up) {
            set_up_ = false;
            ok_ = true;
            return;
        }
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, sample_size, max_block, rate};
        ok_ = processor->setupProcessing(&setup) == result::Ok &&
              component->setActive(1) == result::Ok && processor->setProcessing(1) == result::Ok;
    }
    ~Instance() {
        if (processor != nullptr && ok_ && set_up_) {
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
                   int32_t frames, ParamChanges* changes = nullptr, ParamChanges* reported = nullptr) {
        Sample* ins[2] = {const_cast<Sample*>(in_l), const_cast<Sample*>(in_r)};
        Sample* outs[2] = {out_l, out_r};
        vst3_hosting::StereoData<Sample> call(ins, outs, frames);
        vst3::ProcessData& data = call.data();
        data.symbolicSampleSize = sample_size_;  // the set-up's, whatever the buffers hold
        data.inputParameterChanges = changes;
        data.outputParameterChanges = reported;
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
    bool set_up_ = true;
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


}  // namespace vst3_test
