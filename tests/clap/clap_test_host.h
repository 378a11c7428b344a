// A small CLAP host for the tests: loads the built module with dlopen and reaches it only
// through clap_entry, as a host does; event lists, byte streams and a host record of its
// own, each able to misbehave in the ways a real host may.
#pragma once

#include "clap/interface/abi.h"
#include "clap/interface/events.h"
#include "clap/interface/extensions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace clap_test {

using namespace nymclap;

// Plays the host's side of CLAP so that tests can drive the built module as a loaded plug-in. A
// Module comes first and yields the factory; an Instance is made from it together with a TestHost,
// then processes blocks with events from an InputList and an OutputList to take what comes back.
// WriteStream and ReadStream stand for the streams a host passes when it saves and loads state.
// The static callbacks find their C++ object through the context pointer in each record, so those
// objects must stay at one address while the plug-in can reach them. Module and TestHost must
// outlive the Instance.
inline constexpr char kPluginId[] = "com.kx.nym3bandeq";
inline constexpr Id kBypassId = 15;
inline constexpr uint32_t kParamCount = 16;

// The module, initialised through its entry for the lifetime of this object.
class Module {
public:
    explicit Module(const char* path = NYM_CLAP_MODULE_PATH) : path_(path) {
        // RTLD_NOW resolves the module's function symbols at load, so a missing one gives a null
        // handle here instead of a crash at a later call. RTLD_LOCAL keeps its symbols out of the
        // global scope.
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        entry_ = static_cast<const PluginEntry*>(dlsym(handle_, EntrySymbolName));
        // A successful init is what sets initialised_, so the destructor pairs deinit with it.
        // After a failure at any step factory_ stays null.
        if (entry_ != nullptr && entry_->init(path)) {
            initialised_ = true;
            factory_ = static_cast<const PluginFactory*>(entry_->getFactory(PluginFactoryId));
        }
    }
    ~Module() {
        // entry_ points into the loaded module, so deinit has to run before dlclose unmaps it.
        if (initialised_) entry_->deinit();
        if (handle_ != nullptr) dlclose(handle_);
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
    void* handle_ = nullptr;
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

// The host's input list: any bytes as events, in the order added.
class InputList {
public:
    InputList() { list_ = {this, size, get}; }
    InputList(const InputList&) = delete;
    InputList& operator=(const InputList&) = delete;

    // The size is rounded up to whole 8-byte words, with zeros behind the event: 20 bytes take (20
    // + 7) / 8 = 3 words, 56 take 7. The header is not checked or corrected, so a test can add
    // malformed events.
    void add_raw(const void* event, size_t bytes) {
        // Kept 8-byte aligned, as a host's queue would hold them.
        std::vector<uint64_t> storage((bytes + 7) / 8);
        std::memcpy(storage.data(), event, bytes);
        events_.push_back(std::move(storage));
    }
    void add_value(uint32_t time, Id id, double value) {
        const ParamValueEvent event = paramValueEvent(time, id, value);
        add_raw(&event, sizeof event);
    }
    // Ends the life of the pointers that get handed out. Adding events does not, since growing the
    // outer vector moves the inner ones without moving their storage.
    void clear() { events_.clear(); }
    size_t count() const { return events_.size(); }
    const InputEvents* list() const { return &list_; }

private:
    static uint32_t size(const InputEvents* list) {
        return static_cast<uint32_t>(static_cast<const InputList*>(list->ctx)->events_.size());
    }
    static const EventHeader* get(const InputEvents* list, uint32_t index) {
        const auto& events = static_cast<const InputList*>(list->ctx)->events_;
        return index < events.size() ? reinterpret_cast<const EventHeader*>(events[index].data())
                                     : nullptr;
    }
    InputEvents list_;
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

    // A flat copy of one event. param_id and value stay 0 for events that are neither a parameter
    // value nor a gesture, and value stays 0 for a gesture.
    struct Received {
        EventHeader header;
        Id param_id;
        double value;
    };
    const std::vector<Received>& received() const { return received_; }
    const OutputEvents* list() const { return &list_; }
    // Counts against the events already received: lowering it to that number or below makes each
    // further push fail, but drops nothing.
    void set_capacity(size_t capacity) { capacity_ = capacity; }

private:
    static bool try_push(const OutputEvents* list, const EventHeader* event) {
        auto& self = *static_cast<OutputList*>(list->ctx);
        if (self.received_.size() >= self.capacity_) return false;
        Received r{};
        std::memcpy(&r.header, event, sizeof r.header);
        ParamValueEvent value;
        ParamGestureEvent gesture;
        // Each read succeeds just for its own kind of event, so the order of the two does not
        // matter.
        if (readCoreEvent(event, value)) {
            r.param_id = value.paramId;
            r.value = value.value;
        } else if (readCoreEvent(event, gesture)) {
            r.param_id = gesture.paramId;
        }
        self.received_.push_back(r);
        return true;
    }
    OutputEvents list_;
    size_t capacity_;
    std::vector<Received> received_;
};

// A stream that moves at most `chunk` bytes per call and may fail after `fail_after` bytes.
class WriteStream {
public:
    // With chunk 8 and fail_after 10, writes of 16 bytes are answered 8, then 2, then -1. The
    // defaults never fail.
    explicit WriteStream(uint64_t chunk = 1 << 20, uint64_t fail_after = UINT64_MAX)
        : chunk_(chunk),
          fail_after_(fail_after) {
        stream_ = {this, write};
    }
    const OStream* stream() const { return &stream_; }
    std::vector<uint8_t> bytes;

private:
    static int64_t write(const OStream* stream, const void* buffer, uint64_t size) {
        auto& self = *static_cast<WriteStream*>(stream->ctx);
        // Tested first, so that the subtraction in the next step cannot wrap around.
        if (self.bytes.size() >= self.fail_after_) return -1;
        const uint64_t n = std::min({size, self.chunk_, self.fail_after_ - self.bytes.size()});
        const auto* p = static_cast<const uint8_t*>(buffer);
        self.bytes.insert(self.bytes.end(), p, p + n);
        return static_cast<int64_t>(n);
    }
    OStream stream_;
    uint64_t chunk_;
    uint64_t fail_after_;
};

// The reading counterpart: data in pieces of at most `chunk` bytes, then 0 at the end, or -1 once
// `fail_at` bytes are gone. Ten bytes in chunks of 4 come as 4, 4, 2, 0; with fail_at 6 they come
// as 4, 2, -1.
class ReadStream {
public:
    explicit ReadStream(std::vector<uint8_t> data, uint64_t chunk = 1 << 20,
                        uint64_t fail_at = UINT64_MAX)
        : data_(std::move(data)),
          chunk_(chunk),
          fail_at_(fail_at) {
        stream_ = {this, read};
    }
    const IStream* stream() const { return &stream_; }
    uint64_t consumed() const { return position_; }

private:
    static int64_t read(const IStream* stream, void* buffer, uint64_t size) {
        auto& self = *static_cast<ReadStream*>(stream->ctx);
        // Comes before the end-of-data case, so a fail_at equal to the data size gives -1 there
        // and not 0.
        if (self.position_ >= self.fail_at_) return -1;
        const uint64_t left = self.data_.size() - self.position_;
        const uint64_t n = std::min({size, self.chunk_, left, self.fail_at_ - self.position_});
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n > 0) std::memcpy(buffer, self.data_.data() + self.position_, n);
        self.position_ += n;
        return static_cast<int64_t>(n);
    }
    IStream stream_;
    std::vector<uint8_t> data_;
    uint64_t chunk_;
    uint64_t fail_at_;
    uint64_t position_ = 0;
};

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
        // The buffer record takes non-const channel pointers for input too, hence the cast.
        // Passing the same pointers as in and out gives in-place processing.
        Sample* in_channels[2] = {const_cast<Sample*>(in[0]), const_cast<Sample*>(in[1])};
        Sample* out_channels[2] = {out[0], out[1]};
        AudioBuffer input{};
        AudioBuffer output{};
        input.channelCount = output.channelCount = 2;
        // Preset to all ones, so a plug-in that leaves the mask alone is seen to claim constant
        // output on every channel.
        output.constantMask = ~uint64_t{0};
        // Must be decided at compile time: float and double pointers do not convert to each other,
        // so the other branch would not compile. The unused pointer stays as the initialiser left
        // it.
        if constexpr (sizeof(Sample) == 4) {
            input.data32 = in_channels;
            output.data32 = out_channels;
        } else {
            input.data64 = in_channels;
            output.data64 = out_channels;
        }
        // Stands in for a null `events`; declared here so that it lives through the process call.
        InputList none;
        Process process{};
        process.steadyTime = steady_time_;
        process.framesCount = frames;
        process.audioInputs = &input;
        process.audioOutputs = &output;
        process.audioInputsCount = 1;
        process.audioOutputsCount = 1;
        process.inEvents = events != nullptr ? events->list() : none.list();
        process.outEvents = out_events != nullptr ? out_events->list() : discard_.list();
        // Advanced after the block has taken its start time: blocks of 512 frames start at 0, 512,
        // 1024. deactivate() does not reset it.
        steady_time_ += frames;
        const ProcessStatus status = plugin_->process(plugin_, &process);
        last_constant_mask = output.constantMask;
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
