// The equaliser as a CLAP plug-in: translates the host's calls, parameter events, buffers
// and state streams into the engine's requests. It knows nothing of filters.
//
// Threads. The engine belongs to the audio thread while the instance is active (activate
// prepares it on the main thread before any audio call, as the host orders them). The
// main thread answers for values from `values_`, the mirror of every parameter's current
// plain value (plugin_core/value_mirror.h): the audio thread stores there what events set,
// and the main thread stores there what it sets itself (flush while inactive, state load,
// an editor's edits) and marks those parameters in `main_changes_`, which the audio thread
// takes at the start of its next process or flush.
#pragma once

#include "clap/interface/abi.h"
#include "clap/interface/extensions.h"
#include "clap/interface/presets.h"
#include "dsp/description.h"
#include "dsp/engine.h"
#include "plugin_core/audio_tap.h"
#include "plugin_core/ring.h"
#include "plugin_core/value_mirror.h"
#include "presets/factory_presets.h"

#include <atomic>
#include <cstdint>

namespace nym_clap {

// The parameters are the rows of dsp/description.h, listed in its order, each under its
// CLAP id there.
inline constexpr uint32_t kParamCount = nym_params::kNumValues;

// The row of parameter `id`, or -1 for an id that is not ours.
constexpr int32_t index_of(clap::Id id) {
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
        if (nym_params::kParameters[i].clap_id == id) return i;
    }
    return -1;
}

// An editor's edit on its way to the host.
struct EditRecord {
    uint16_t type;  // clap::event_type::ParamGestureBegin, ParamValue or ParamGestureEnd
    clap::Id param_id;
    double value;  // for ParamValue
};

class Nym3BandEQ_CLAP {
public:
    explicit Nym3BandEQ_CLAP(const clap::Host* host);

    // Main thread.
    bool init();
    bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
    void deactivate();
    bool is_active() const { return active_.load(std::memory_order_acquire); }
    // The rate of the last activation (48000 before the first), for an editor's curves.
    double sample_rate() const { return sample_rate_; }
    // The rate the editor draws its axis for: this instance's last activation's, else, before
    // its first, the last one any instance of this module was activated at (a session runs
    // at one rate), else 48 kHz.
    double editor_sample_rate() const;

    // Audio thread, while active.
    bool start_processing();
    void stop_processing();
    void reset();
    clap::ProcessStatus process(const clap::Process& process);

    // Audio ports, main thread.
    uint32_t audio_port_count(bool is_input) const;
    bool audio_port_info(uint32_t index, bool is_input, clap::AudioPortInfo& info) const;

    // Parameters, main thread.
    bool param_info(uint32_t index, clap::ParamInfo& info) const;
    bool param_value(clap::Id id, double& value) const;
    bool value_to_text(clap::Id id, double value, char* text, uint32_t capacity) const;
    bool text_to_value(clap::Id id, const char* text, double& value) const;
    // On the audio thread while active, on the main thread otherwise.
    void flush(const clap::InputEvents* in, const clap::OutputEvents* out);

    // State, main thread.
    bool save(const clap::OStream* stream) const;
    bool load(const clap::IStream* stream);

    uint32_t latency() const;

    // Presets, main thread: a factory preset (kind "plugin", no location, its name as the
    // key) or a preset file (kind "file", its path). All its values or none change: they
    // move as state load moves them, the host is told to read them again, that the state
    // changed and which preset is loaded; a refused preset goes to the host's on_error.
    bool load_preset(uint32_t kind, const char* location, const char* key);
    // Every value at once, as a preset gives them.
    void set_values(const nym_presets::Values& values);

    // The editor's path to the host, main thread. An edit moves the value at once (the
    // audio thread takes it at its next process or flush, get_value answers with it) and
    // queues the record that tells the host, which goes out in the next process or flush;
    // each call asks the host for a flush, so this happens also while it is not
    // processing. Drags are begin_edit, edit..., end_edit. False for an unknown id, a value
    // that is not finite, or when the host has taken none of the last 256 records (the
    // value then still moves).
    bool begin_edit(clap::Id id);
    bool edit(clap::Id id, double value);
    bool end_edit(clap::Id id);

    // What an open editor shows of the audio (plugin_core/audio_tap.h): the editor opens
    // and reads it on the main thread, process copies into it.
    nym_core::AudioTap& audio_tap() { return tap_; }
    bool bypassed() const { return values_.load(nym_params::kBypassIndex) >= 0.5; }

private:
    // Audio thread: the parameters the main thread changed go to the engine, where they
    // differ from what it already has.
    void take_main_changes();
    // Tells the host of queued edits, in order, from time 0.
    void send_edits(const clap::OutputEvents* out);
    bool queue_edit(const EditRecord& record);

    template <typename In, typename Out>
    void run_engine(In* const* inputs, Out* const* outputs, uint32_t from, uint32_t to);
    bool run_buffers(const clap::Process& process, uint32_t from, uint32_t to);
    template <typename Body> void tap_block(const clap::Process& process, Body&& body);

    const clap::Host* host_;
    const clap::HostParams* host_params_ = nullptr;
    const clap::HostState* host_state_ = nullptr;
    const clap::HostPresetLoad* host_preset_load_ = nullptr;

    std::atomic<bool> active_{false};
    double sample_rate_ = 48000.0;  // main thread
    bool ever_activated_ = false;   // main thread
    bool processing_ = false;

    nym_core::ValueMirror values_;
    // Bit i: row i was set on the main thread since the audio thread last looked.
    std::atomic<uint32_t> main_changes_{0};
    static_assert(nym_params::kNumValues <= 32);
    nym_core::Ring<EditRecord, 256> edits_;

    nym_dsp::Engine engine_;
    nym_core::AudioTap tap_;

    // Where input and output differ in sample size, the input goes through these.
    static constexpr uint32_t kConvertFrames = 256;
    float convert_float_[nym_dsp::kChannels][kConvertFrames] = {};
    double convert_double_[nym_dsp::kChannels][kConvertFrames] = {};
};

// The descriptor, and an instance behind the interface's plugin record.
const clap::PluginDescriptor& descriptor();
const clap::Plugin* create_plugin(const clap::Host* host);

// The entry's three functions.
bool entry_init(const char* plugin_path);
void entry_deinit();
const void* entry_get_factory(const char* factory_id);

}  // namespace nym_clap
