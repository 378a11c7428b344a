// The equaliser as a CLAP plug-in: translates the host's calls, parameter events, buffers
// and state streams into the engine's requests. It knows nothing of filters.
//
// Threads. The engine belongs to the audio thread while the instance is active (activate
// prepares it on the main thread before any audio call, as the host orders them). The
// main thread answers for values from `values_`, a mirror of every parameter's current
// plain value: the audio thread stores there what events set, and the main thread stores
// there what it sets itself (flush while inactive, state load, an editor's edits) and
// marks those parameters in `main_changes_`, which the audio thread takes at the start of
// its next process or flush.
#pragma once

#include "clap/edit_queue.h"
#include "clap/interface/abi.h"
#include "clap/interface/extensions.h"
#include "dsp/engine.h"
#include "dsp/parameters.h"

#include <atomic>
#include <cstdint>

namespace nym_clap {

// Parameter ids. Sessions and automation store them: they never change.
//    0 .. 14  3 * band + kind, the index of dsp/parameters.h: band 0 LF, 1 LMF, 2 MF,
//             3 HMF, 4 HF; kind 0 Q, 1 frequency in Hz, 2 level in dB
//    15       bypass, 0 off or 1 on
inline constexpr nymclap::Id kBypassParamId = 15;
inline constexpr uint32_t kParamCount = 16;

// Written once, never changed: hosts key sessions and plug-in lists on it.
inline constexpr char kPluginId[] = "com.kx.nym3bandeq";

// The rates an instance can be activated at; activate refuses any other.
inline constexpr double kMinSampleRate = 22050.0;
inline constexpr double kMaxSampleRate = 192000.0;

struct ParamRange {
    double minimum;
    double maximum;
    double default_value;
};
// False for an unknown id.
bool param_range(nymclap::Id id, ParamRange& range);

class Nym3BandEQ_CLAP {
public:
    explicit Nym3BandEQ_CLAP(const nymclap::Host* host);

    // Main thread.
    bool init();
    bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void deactivate();
    bool is_active() const { return active_.load(std::memory_order_acquire); }
    // The rate of the last activation (48000 before the first), for an editor's curves.
    double sample_rate() const { return sample_rate_; }

    // Audio thread, while active.
    bool start_processing();
    void stop_processing();
    void reset();
    nymclap::ProcessStatus process(const nymclap::Process& process);

    // Audio ports, main thread.
    uint32_t audio_port_count(bool is_input) const;
    bool audio_port_info(uint32_t index, bool is_input, nymclap::AudioPortInfo& info) const;

    // Parameters, main thread.
    bool param_info(uint32_t index, nymclap::ParamInfo& info) const;
    bool param_value(nymclap::Id id, double& value) const;
    bool value_to_text(nymclap::Id id, double value, char* text, uint32_t capacity) const;
    bool text_to_value(nymclap::Id id, const char* text, double& value) const;
    // On the audio thread while active, on the main thread otherwise.
    void flush(const nymclap::InputEvents* in, const nymclap::OutputEvents* out);

    // State, main thread.
    bool save(const nymclap::OStream* stream) const;
    bool load(const nymclap::IStream* stream);

    uint32_t latency() const;

    // The editor's path to the host, main thread. An edit moves the value at once (the
    // audio thread takes it at its next process or flush, get_value answers with it) and
    // queues the record that tells the host, which goes out in the next process or flush;
    // each call asks the host for a flush, so this happens also while it is not
    // processing. Drags are begin_edit, edit..., end_edit. False for an unknown id, a value
    // that is not finite, or when the host has taken none of the last 256 records (the
    // value then still moves).
    bool begin_edit(nymclap::Id id);
    bool edit(nymclap::Id id, double value);
    bool end_edit(nymclap::Id id);

private:
    // A host value made valid for the parameter: clamped into the range (a bypass to 0 or
    // 1, the nearer); false, and nothing to store, when it is not a finite number.
    static bool valid_value(nymclap::Id id, double value, double& valid);
    // Stores a valid value in the mirror.
    void store_value(nymclap::Id id, double value);
    // Audio thread: the parameters the main thread changed go to the engine.
    void take_main_changes();
    // Audio thread: requests what the mirror holds for the marked parameters, where it
    // differs from what the engine already has.
    void request_from_mirror(uint32_t params_mask);
    // Audio thread: a parameter event's value into the mirror; marks its parameter.
    void take_event(const nymclap::EventHeader* event, uint32_t& touched_mask);
    // Tells the host of queued edits, in order, from time 0.
    void send_edits(const nymclap::OutputEvents* out);
    bool queue_edit(const EditRecord& record);

    template <typename In, typename Out>
    void run_engine(In* const* inputs, Out* const* outputs, uint32_t from, uint32_t to);
    bool run_buffers(const nymclap::Process& process, uint32_t from, uint32_t to);

    const nymclap::Host* host_;
    const nymclap::HostParams* host_params_ = nullptr;

    std::atomic<bool> active_{false};
    double sample_rate_ = 48000.0;  // main thread
    bool processing_ = false;

    std::atomic<double> values_[kParamCount];
    std::atomic<uint32_t> main_changes_{0};
    EditQueue<256> edits_;

    nym_dsp::Engine engine_;

    // Where input and output differ in sample size, the input goes through these.
    static constexpr uint32_t kConvertFrames = 256;
    float convert_float_[nym_dsp::kChannels][kConvertFrames] = {};
    double convert_double_[nym_dsp::kChannels][kConvertFrames] = {};
};

// The descriptor, and an instance behind the interface's plugin record.
const nymclap::PluginDescriptor& descriptor();
const nymclap::Plugin* create_plugin(const nymclap::Host* host);

// The entry's three functions.
bool entry_init(const char* plugin_path);
void entry_deinit();
const void* entry_get_factory(const char* factory_id);

}  // namespace nym_clap
