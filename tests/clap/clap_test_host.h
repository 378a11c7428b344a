// The CLAP host of the tests: loads the built module with dlopen and reaches it only
// through clap_entry, as a host does, with the hosts' event lists and byte streams
// (hosts/clap/host_objects.h) and a host record that counts what the plug-in asks of it.
#pragma once

#include "clap/interface/abi.h"
#include "clap/interface/events.h"
#include "clap/interface/extensions.h"
#include "hosts/clap/host_objects.h"
#include "hosts/module_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace clap_test {

using namespace clap;

inline constexpr char kPluginId[] = "com.kx.nym3bandeq";
inline constexpr Id kBypassId = 15;
inline constexpr uint32_t kParamCount = 16;
// With the later rows: each band's channels and switch, the shapes, output level, listen.
inline constexpr uint32_t kAllParamCount = 30;

// The module, loaded as the hosts load one (hosts/module_library.h) and initialised
// through its entry for the lifetime of this object.
class Module {
public:
    explicit Module(const char* path = NYM_CLAP_MODULE_PATH) : path_(path), library_(path) {
        entry_ = static_cast<const PluginEntry*>(library_.symbol(EntrySymbolName));
        if (entry_ != nullptr && entry_->init(path)) {
            initialised_ = true;
            factory_ = static_cast<const PluginFactory*>(entry_->getFactory(PluginFactoryId));
        }
    }
    ~Module() {
        if (initialised_) entry_->deinit();
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The factory is the last thing fetched, so testing it covers the whole chain. entry() may be
    // non-null even when this is false, for instance after a failed init.
    bool ok() const { return factory_ != nullptr; }
    const PluginEntry* entry() const { return entry_; }
    const PluginFactory* factory() const { return factory_; }
    const char* path() const { return path_; }

private:
    const char* path_;
    ModuleLibrary library_;
    const PluginEntry* entry_ = nullptr;
    const PluginFactory* factory_ = nullptr;
    bool initialised_ = false;
};

// The host record; it offers the params extension and counts what the plug-in asks of it.
class TestHost {
public:
    // The record carries `this` as hostData, which is how the static callbacks below get back to
    // the object.
    explicit TestHost(Version version = {1, 2, 10}) {
        record_ = {version,
                   this,
                   "nym test host",
                   "KX",
                   "",
                   "1.0",
                   get_extension,
                   request_restart,
                   request_process,
                   request_callback};
    }
    // A copied record would still hold the original's address, and the callbacks would count
    // there.
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const Host* record() const { return &record_; }

    // Atomic, so a callback on another thread may count while the test reads.
    std::atomic<int> rescans_of_values{0};
    std::atomic<int> flush_requests{0};
    std::atomic<int> host_calls_before_init{0};
    // When false, a query for the params extension is not refused outright: it goes on to
    // more_extensions, which may answer it with another table.
    bool offer_params = true;
    // Further host extensions a test offers (the editor's timer, fd and gui tables).
    std::function<const void*(const char* id)> more_extensions;

private:
    static TestHost& self(const Host* host) { return *static_cast<TestHost*>(host->hostData); }
    static const void* get_extension(const Host* host, const char* id) {
        if (std::strcmp(id, extension::Params) == 0 && self(host).offer_params) return &kParams;
        // Calling an empty std::function throws, so it is tested before the call.
        if (self(host).more_extensions) return self(host).more_extensions(id);
        return nullptr;
    }
    static void request_restart(const Host*) {}
    static void request_process(const Host*) {}
    static void request_callback(const Host*) {}
    static void rescan(const Host* host, uint32_t flags) {
        // The flags are a bit set: a rescan that combines Values with other bits counts once, one
        // without Values not at all.
        if ((flags & params_rescan::Values) != 0) ++self(host).rescans_of_values;
    }
    static void clear(const Host*, Id, uint32_t) {}
    static void request_flush(const Host* host) { ++self(host).flush_requests; }

    // Static, so the pointer handed out by get_extension does not depend on any one TestHost.
    static constexpr HostParams kParams = {rescan, clear, request_flush};
    Host record_;
};

// The host's event lists and streams are the hosts' own (hosts/clap/host_objects.h).
using clap_hosting::InputList;
using clap_hosting::OutputList;
using clap_hosting::ReadStream;
using clap_hosting::WriteStream;

// One instance through its plugin record and extension tables.
class Instance {
public:
    // Needs a module whose ok() is true, as the factory is used unchecked. The extension tables
    // are asked for after init has succeeded; until then they stay null.
    Instance(const Module& module, const TestHost& host, const char* id = kPluginId) {
        plugin_ = module.factory()->createPlugin(module.factory(), host.record(), id);
        if (plugin_ == nullptr || !plugin_->init(plugin_)) return;
        ports_ = static_cast<const PluginAudioPorts*>(
            plugin_->getExtension(plugin_, extension::AudioPorts));
        params_ =
            static_cast<const PluginParams*>(plugin_->getExtension(plugin_, extension::Params));
        state_ = static_cast<const PluginState*>(plugin_->getExtension(plugin_, extension::State));
        latency_ =
            static_cast<const PluginLatency*>(plugin_->getExtension(plugin_, extension::Latency));
        initialised_ = true;
    }
    // Unwinds in the reverse order of activate. A plug-in whose init failed is still destroyed,
    // because plugin_ is set before init runs.
    ~Instance() {
        if (plugin_ == nullptr) return;
        if (processing_) plugin_->stopProcessing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Check this before ports(), params(), state() or latency(), which dereference their tables
    // without a test.
    bool ok() const { return initialised_ && ports_ && params_ && state_ && latency_; }
    const Plugin* plugin() const { return plugin_; }
    const PluginAudioPorts& ports() const { return *ports_; }
    const PluginParams& params() const { return *params_; }
    const PluginState& state() const { return *state_; }
    const PluginLatency& latency() const { return *latency_; }

    // If startProcessing refuses, the result is false but active_ stays true, so that deactivate()
    // or the destructor still undoes the activation.
    bool activate(double rate, uint32_t min_frames = 1, uint32_t max_frames = 4096) {
        active_ = plugin_->activate(plugin_, rate, min_frames, max_frames);
        if (active_) processing_ = plugin_->startProcessing(plugin_);
        return active_ && processing_;
    }
    // Clearing both flags keeps a second call, or the destructor, from stopping and deactivating
    // again.
    void deactivate() {
        if (processing_) plugin_->stopProcessing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        processing_ = active_ = false;
    }

    // EXPECT does not leave the function, so after a failed read that wrote nothing the caller
    // gets the preset -12345.
    double value(Id id) const {
        double v = -12345.0;
        EXPECT_TRUE(params_->getValue(plugin_, id, &v)) << "id " << id;
        return v;
    }

    // One block, float or double, separate or shared buffers.
    template <typename Sample>
    ProcessStatus process(const Sample* const* in, Sample* const* out, uint32_t frames,
                          const InputList* events, const OutputList* out_events = nullptr) {
        Sample* in_channels[2] = {const_cast<Sample*>(in[0]), const_cast<Sample*>(in[1])};
        clap_hosting::StereoCall<Sample> call(in_channels, out, frames);
        InputList none;
        Process& process = call.process();
        process.steadyTime = steady_time_;
        process.inEvents = events != nullptr ? events->list() : none.list();
        process.outEvents = out_events != nullptr ? out_events->list() : discard_.list();
        steady_time_ += frames;
        const ProcessStatus status = plugin_->process(plugin_, &process);
        last_constant_mask = call.output().constantMask;
        return status;
    }

    uint64_t last_constant_mask = 0;

private:
    const Plugin* plugin_ = nullptr;
    const PluginAudioPorts* ports_ = nullptr;
    const PluginParams* params_ = nullptr;
    const PluginState* state_ = nullptr;
    const PluginLatency* latency_ = nullptr;
    bool initialised_ = false;
    bool active_ = false;
    bool processing_ = false;
    int64_t steady_time_ = 0;
    // Takes the events of blocks run without an output list. It is not emptied between blocks.
    OutputList discard_;
};

}  // namespace clap_test
