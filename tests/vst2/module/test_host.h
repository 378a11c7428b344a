// A minimal host for tests: loads a built module as the hosts load one
// (hosts/module_library.h) and talks to it only through VSTPluginMain and the AEffect
// record, as a real host does.
#pragma once

#include "hosts/module_library.h"
#include "vst2/interface/aeffect.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

class TestHost {
public:
    explicit TestHost(const std::string& module_path = NYM_MODULE_PATH) : library_(module_path) {
        if (!library_.loaded()) throw std::runtime_error("cannot load: " + library_.error());
        entry_ = reinterpret_cast<PluginEntryProc>(library_.symbol("VSTPluginMain"));
        if (entry_ == nullptr) throw std::runtime_error("no VSTPluginMain");
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    PluginEntryProc entry() const { return entry_; }

    // Answers the version request and nothing else.
    static intptr_t callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        return opcode == vst2::host_op::Version ? 2400 : 0;
    }

private:
    ModuleLibrary library_;
    PluginEntryProc entry_ = nullptr;
};

// One instance, opened on construction and closed on destruction.
class Instance {
public:
    // Open is sent once the entry point has returned a record; on null the constructor throws, and
    // the destructor, with its Close, does not run.
    explicit Instance(const TestHost& host) : effect_(host.entry()(&TestHost::callback)) {
        if (effect_ == nullptr) throw std::runtime_error("VSTPluginMain gave no effect");
        dispatch(vst2::op::Open);
    }
    ~Instance() {
        // Close makes the effect delete itself, so nothing is freed here and pointers obtained
        // from effect() end with the Instance.
        if (effect_ != nullptr) dispatch(vst2::op::Close);
    }
    // A copy would send Close a second time to an effect already deleted.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const { return effect_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        // The record is passed back as the first argument because a plain function pointer carries
        // no object.
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void set(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
    float get(int32_t index) { return effect_->getParameter(effect_, index); }

    // Processes a stereo block held as two channel vectors; outputs resized to match.
    void process(const std::vector<float>& in0, const std::vector<float>& in1,
                 std::vector<float>& out0, std::vector<float>& out1) {
        // Resizing comes before data() is taken below, since assign may reallocate. It also zeroes
        // the vector, so an output must not be the same object as an input.
        out0.assign(in0.size(), 0.0f);
        out1.assign(in1.size(), 0.0f);
        float* in[2] = {const_cast<float*>(in0.data()), const_cast<float*>(in1.data())};
        float* out[2] = {out0.data(), out1.data()};
        // The frame count comes from in0 alone, so in1 must have the same length: out1 is sized
        // from in1, yet in0.size() frames are requested for both channels.
        effect_->processReplacing(effect_, in, out, static_cast<int32_t>(in0.size()));
    }
    void process(const std::vector<double>& in0, const std::vector<double>& in1,
                 std::vector<double>& out0, std::vector<double>& out1) {
        out0.assign(in0.size(), 0.0);
        out1.assign(in1.size(), 0.0);
        double* in[2] = {const_cast<double*>(in0.data()), const_cast<double*>(in1.data())};
        double* out[2] = {out0.data(), out1.data()};
        effect_->processDoubleReplacing(effect_, in, out, static_cast<int32_t>(in0.size()));
    }

private:
    AEffect* effect_;
};
