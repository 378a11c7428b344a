/*
 * Turns the host's calls into work on the engine or on the mirror `values_`. A block first takes
 * the main thread's changes and sends queued edits, then goes whole to the engine or is cut at its
 * parameter events, with run_buffers picking the sample sizes and run_engine converting where they
 * differ. Editor edits, state loads and presets share one path: store into the mirror first, then
 * set bits in `main_changes_`, so that the audio thread finds the new values behind the bits.
 * process and reset act only after a successful activate, which starts the engine from the mirror.
 */
#include "clap/nym3bandeq_clap.h"

#include "clap/interface/events.h"
#include "clap/interface/stream.h"
#include "clap/interface/text.h"
#include "dsp/parameter_text.h"
#include "dsp/state_record.h"
#include "plugin_core/activated_rate.h"
#include "plugin_core/parameter_points.h"
#include "plugin_core/state_reader.h"
#include "presets/preset_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace nym_clap {

using namespace clap;

namespace {

// One bit per row, so 3 rows would give (1 << 3) - 1 = 0b111. State and preset loads mark every
// row with it instead of working out which ones changed.
constexpr uint32_t kAllParams = (1u << kParamCount) - 1;

constexpr bool is_param(Id id) { return index_of(id) >= 0; }

}  // namespace

// The engine's rate here shapes no audio, since process refuses to run until activate has reset
// the engine to the host's rate. The 48000 that sample_rate() gives before then is a separate
// member.
Nym3BandEQ_CLAP::Nym3BandEQ_CLAP(const Host* host)
    : host_(host),
      engine_(44100.0, nym_dsp::Pending::Newest) {}

// Host tables are optional: one that is absent or incomplete leaves its pointer null, later calls
// test only that pointer, and init succeeds all the same. `host_` itself must not be null.
bool Nym3BandEQ_CLAP::init() {
    // The table is used only if the host filled it in completely.
    const auto* params = static_cast<const HostParams*>(
        host_->getExtension != nullptr ? host_->getExtension(host_, extension::Params) : nullptr);
    if (params != nullptr && params->rescan != nullptr && params->clear != nullptr &&
        params->requestFlush != nullptr) {
        host_params_ = params;
    }
    const auto extension_table = [this](const char* id) {
        return host_->getExtension != nullptr ? host_->getExtension(host_, id) : nullptr;
    };
    const auto* state = static_cast<const HostState*>(extension_table(extension::State));
    if (state != nullptr && state->markDirty != nullptr) host_state_ = state;
    const auto* preset_load = static_cast<const HostPresetLoad*>(extension_table(extension::PresetLoad));
    // The compat id is asked only when the first id yields no table. A table found under the first
    // id but lacking a function is dropped without a second lookup.
    if (preset_load == nullptr)
        preset_load = static_cast<const HostPresetLoad*>(extension_table(extension::PresetLoadCompat));
    if (preset_load != nullptr && preset_load->onError != nullptr && preset_load->loaded != nullptr)
        host_preset_load_ = preset_load;
    return true;
}

// All checks come before the first write, so a refused activation leaves the engine, the mirror
// and the pending bits as they were.
bool Nym3BandEQ_CLAP::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    if (is_active()) return false;
    // Written so that a rate that is not a number fails as well.
    if (!nym_params::accepts_sample_rate(sample_rate)) return false;
    // The upper limit is the largest int32_t, because frame counts are cast to that type for the
    // engine. A count of 0x80000000 would arrive there as a negative number.
    if (min_frames < 1 || max_frames < min_frames || max_frames > 0x7FFFFFFFu) return false;

    // A new instance at this rate that starts from the current values: the bypass in its
    // place without a fade, the bands designed straight at their settings.
    main_changes_.store(0, std::memory_order_relaxed);
    // The mirror already holds whatever was set while inactive, so the bits cleared above would
    // only have asked for the same values again.
    const nym_dsp::StateRecord settings = values_.record();
    engine_.set_bypass(settings.bypass);
    engine_.reset(sample_rate, settings.bands, settings.output_db, settings.listen);
    sample_rate_ = sample_rate;
    ever_activated_ = true;
    nym_core::note_activated_rate(sample_rate);
    processing_ = false;
    // Stored last and with release, so a thread that sees true through is_active's acquire also
    // sees the engine and the fields prepared above.
    active_.store(true, std::memory_order_release);
    return true;
}

// In a session at 96000, an instance not yet activated skips the first test, finds 96000 as the
// last rate and returns that. If the last rate is not above zero, `sample_rate_` still holds its
// initial 48000.
double Nym3BandEQ_CLAP::editor_sample_rate() const {
    if (ever_activated_) return sample_rate_;
    const double last = nym_core::last_activated_rate();
    return last > 0.0 ? last : sample_rate_;
}

// The engine, the mirror and `sample_rate_` keep their contents. Bits still pending in
// `main_changes_` stay as well, until the next activate clears them.
void Nym3BandEQ_CLAP::deactivate() {
    processing_ = false;
    active_.store(false, std::memory_order_release);
}

bool Nym3BandEQ_CLAP::start_processing() {
    if (!is_active()) return false;
    processing_ = true;
    return true;
}

void Nym3BandEQ_CLAP::stop_processing() { processing_ = false; }

// The band settings come from the engine, not from the mirror, so main-thread changes not yet
// taken stay marked and arrive with the next process or flush.
void Nym3BandEQ_CLAP::reset() {
    if (!is_active()) return;
    nym_dsp::BandSetting settings[nym_dsp::kBandsPerChannel];
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) settings[b] = engine_.band_setting(b);
    engine_.reset(engine_.sample_rate(), settings);
}

// ------------------------------------------------------------------------------------------
// Values

void Nym3BandEQ_CLAP::take_main_changes() {
    // Nearly every block finds nothing, which a plain load sees without the locked exchange;
    // a bit set just after it is taken at the next block, as if it had come then.
    if (main_changes_.load(std::memory_order_relaxed) == 0) return;
    // Fetching and clearing are one step, so a bit set while the loop below runs is kept for the
    // next call instead of being wiped. Acquire pairs with the release of the fetch_or calls: a
    // value stored before its bit was set is visible to the loads below.
    const uint32_t changed = main_changes_.exchange(0, std::memory_order_acquire);
    if (changed == 0) return;
    // Starting from the engine's own state means unmarked rows are requested as they already are.
    // With changed = 0b101, only rows 0 and 2 are replaced from the mirror.
    nym_dsp::StateRecord wanted = nym_dsp::state_of(engine_);
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
        if ((changed & (1u << i)) != 0) nym_dsp::set_value(wanted, i, values_.load(i));
    }
    nym_core::request_changes(engine_, wanted);
}

namespace {

// The parameter events of a block as points in order of time. Events are taken where they
// are met: one the host sends out of order takes effect at the time already reached, one
// beyond the block after its last frame. Only values count: the parameters are not
// modulatable, and a global effect reads every address field as "any".
class EventPoints {
public:
    EventPoints(const InputEvents* in, uint32_t frames)
        : EventPoints(in, inputEventCount(in), frames) {}
    // Takes a count the caller has already read, as process has, which saves asking the host for
    // it twice.
    EventPoints(const InputEvents* in, uint32_t count, uint32_t frames)
        : in_(in),
          count_(count),
          frames_(frames) {}

    // Gives the next usable point, or false once the events run out. The position is kept between
    // calls, so an object serves a single pass over the block.
    bool operator()(nym_core::ParameterPoint& point) {
        while (next_ < count_) {
            const EventHeader* event = inputEventAt(in_, next_++);
            EventHeader header;
            if (readEventHeader(event, header)) {
                // An event with a readable header moves the time on even if it is no parameter
                // event. In a block of 64 frames, times 10, 5 and 90 become 10, 10 and 64: the max
                // stops time running backwards and the min holds it to the block.
                reached_ = std::min(std::max(reached_, header.time), frames_);
            }
            ParamValueEvent value_event;
            if (!readCoreEvent(event, value_event)) continue;
            const int32_t index = index_of(value_event.paramId);
            double value = 0.0;
            // An id that is not ours arrives here with index -1, so this check has to turn away
            // unknown parameters as well as unusable values. Such an event is skipped and the
            // search goes on.
            if (!nym_core::valid_value(index, value_event.value, value)) continue;
            point = {reached_, index, value};
            return true;
        }
        return false;
    }

private:
    const InputEvents* in_;
    uint32_t count_;
    uint32_t frames_;
    uint32_t next_ = 0;
    uint32_t reached_ = 0;
};

}  // namespace

bool Nym3BandEQ_CLAP::param_info(uint32_t index, ParamInfo& info) const {
    if (index >= kParamCount) return false;
    // Clears the whole record first, so fields and padding not set below hold zeros instead of
    // whatever the host's memory contained.
    std::memset(&info, 0, sizeof info);
    const nym_params::Parameter& p = nym_params::parameter(static_cast<int32_t>(index));
    info.id = p.clap_id;
    // Events are matched to rows by id alone, so the host gets no pointer to hand back.
    info.cookie = nullptr;
    info.flags = 0;
    if ((p.flags & nym_params::flag::Bypass) != 0) info.flags |= param_flag::IsBypass;
    if ((p.flags & nym_params::flag::Stepped) != 0) info.flags |= param_flag::IsStepped;
    if ((p.flags & nym_params::flag::Automatable) != 0) info.flags |= param_flag::IsAutomatable;
    copyText(info.name, p.name);
    copyText(info.module, "");
    info.minValue = p.minimum;
    info.maxValue = p.maximum;
    info.defaultValue = p.default_value;
    return true;
}

// Answers from the mirror, so an edit shows here at once, even before the audio thread has taken
// it.
bool Nym3BandEQ_CLAP::param_value(Id id, double& value) const {
    if (!is_param(id)) return false;
    value = values_.load(index_of(id));
    return true;
}

bool Nym3BandEQ_CLAP::value_to_text(Id id, double value, char* text, uint32_t capacity) const {
    // Two bytes are the least that hold one character and the terminating zero.
    if (!is_param(id) || text == nullptr || capacity < 2) return false;
    nym_params::format_value(index_of(id), value, true, text, capacity);
    return true;
}

bool Nym3BandEQ_CLAP::text_to_value(Id id, const char* text, double& value) const {
    if (!is_param(id) || text == nullptr) return false;
    return nym_params::parse_value(index_of(id), text, value);
}

// With a block length of 0, every point's time is clamped to 0. Main-thread changes are taken
// before the events, so where both set the same parameter the host's event comes later and wins.
void Nym3BandEQ_CLAP::flush(const InputEvents* in, const OutputEvents* out) {
    EventPoints points(in, 0);
    if (is_active()) {
        take_main_changes();
        nym_core::run_block(engine_, values_, 0, points, [](uint32_t, uint32_t) {});
    } else {
        // The engine waits: activate starts it from the mirror.
        nym_core::ParameterPoint point;
        while (points(point)) values_.store(point.index, point.value);
    }
    send_edits(out);
}

// ------------------------------------------------------------------------------------------
// The editor's edits

bool Nym3BandEQ_CLAP::queue_edit(const EditRecord& record) {
    const bool queued = edits_.push(record);
    // Asked for even when the ring was full: the host has to drain it before another record can
    // fit.
    if (host_params_ != nullptr) host_params_->requestFlush(host_);
    return queued;
}

bool Nym3BandEQ_CLAP::begin_edit(Id id) {
    if (!is_param(id)) return false;
    // The 0.0 only fills the record, as send_edits does not read the value of a gesture.
    return queue_edit({event_type::ParamGestureBegin, id, 0.0});
}

bool Nym3BandEQ_CLAP::edit(Id id, double value) {
    const int32_t index = index_of(id);
    double valid = 0.0;
    if (!nym_core::valid_value(index, value, valid)) return false;
    values_.store(index, valid);
    // Must follow the store above. If the bit came first, the audio thread could clear it, read
    // the old value and never learn of the new one. Index 3 sets 0b1000.
    main_changes_.fetch_or(1u << index, std::memory_order_release);
    // Queues the checked value, the same one the mirror holds, so the host is told what the engine
    // will get.
    return queue_edit({event_type::ParamValue, id, valid});
}

bool Nym3BandEQ_CLAP::end_edit(Id id) {
    if (!is_param(id)) return false;
    return queue_edit({event_type::ParamGestureEnd, id, 0.0});
}

void Nym3BandEQ_CLAP::send_edits(const OutputEvents* out) {
    EditRecord record;
    // A record is only looked at here and leaves the ring after the host has accepted it. Popping
    // it first would lose it whenever a push is refused.
    while (edits_.peek(record)) {
        bool pushed;
        if (record.type == event_type::ParamValue) {
            pushed = pushEvent(
                out, paramValueEvent(0, record.param_id, record.value, event_flag::IsLive));
        } else {
            pushed = pushEvent(
                out, paramGestureEvent(record.type, 0, record.param_id, event_flag::IsLive));
        }
        // What the host could not take now goes out next time, still in order.
        if (!pushed) return;
        edits_.pop(record);
    }
}

// ------------------------------------------------------------------------------------------
// Audio

uint32_t Nym3BandEQ_CLAP::audio_port_count(bool) const { return 1; }

bool Nym3BandEQ_CLAP::audio_port_info(uint32_t index, bool is_input, AudioPortInfo& info) const {
    if (index != 0) return false;
    std::memset(&info, 0, sizeof info);
    // Input and output ports are listed separately, so both can use id 0. This is the id that
    // inPlacePair refers to.
    info.id = 0;
    copyText(info.name, is_input ? "Main In" : "Main Out");
    // The 64-bit flag holds for each side on its own, because run_buffers accepts any mix of float
    // and double between input and output.
    info.flags = audio_port_flag::IsMain | audio_port_flag::Supports64Bits;
    info.channelCount = nym_dsp::kChannels;
    info.portType = port_type::Stereo;
    // Input 0 and output 0 may share memory: the engine reads a stretch before writing it.
    info.inPlacePair = 0;
    return true;
}

uint32_t Nym3BandEQ_CLAP::latency() const { return nym_dsp::kLatencyFrames; }

namespace {

// Tests the pointer table, the count and then each channel the engine uses. A buffer with more
// channels than that passes, and the extra ones are not looked at.
template <typename Sample> bool has_channels(Sample* const* data, uint32_t channel_count) {
    if (data == nullptr || channel_count < static_cast<uint32_t>(nym_dsp::kChannels)) return false;
    for (int32_t ch = 0; ch < nym_dsp::kChannels; ++ch) {
        if (data[ch] == nullptr) return false;
    }
    return true;
}

}  // namespace

template <typename In, typename Out>
void Nym3BandEQ_CLAP::run_engine(In* const* inputs, Out* const* outputs, uint32_t from,
                                 uint32_t to) {
    if constexpr (std::is_same_v<In, Out>) {
        // Shifting the pointers lets the engine treat the stretch as starting at frame 0. From 64
        // to 100 it gets 36 frames beginning at sample 64.
        const Out* in[nym_dsp::kChannels] = {inputs[0] + from, inputs[1] + from};
        Out* out[nym_dsp::kChannels] = {outputs[0] + from, outputs[1] + from};
        engine_.process(in, out, static_cast<int32_t>(to - from));
    } else {
        // The buffer is chosen by the output's type, so the engine runs at the output's precision
        // and writes straight to the host's memory. The lambda returns a reference, since the two
        // arrays differ in type and must not be copied.
        auto& converted = [this]() -> auto& {
            if constexpr (std::is_same_v<Out, float>)
                return convert_float_;
            else
                return convert_double_;
        }
        ();
        for (uint32_t done = from; done < to;) {
            // Works in pieces that fit the conversion buffers, so the audio thread needs no
            // allocation. A stretch of 600 frames goes as 256, 256 and 88.
            const uint32_t n = std::min(to - done, kConvertFrames);
            for (int32_t ch = 0; ch < nym_dsp::kChannels; ++ch) {
                for (uint32_t t = 0; t < n; ++t) {
                    converted[ch][t] = static_cast<Out>(inputs[ch][done + t]);
                }
            }
            const Out* in[nym_dsp::kChannels] = {converted[0], converted[1]};
            Out* out[nym_dsp::kChannels] = {outputs[0] + done, outputs[1] + done};
            engine_.process(in, out, static_cast<int32_t>(n));
            done += n;
        }
    }
}

// The block goes through the tap with whichever sample size each side has; anything the
// engine would refuse is processed as it is, untapped.
template <typename Body> void Nym3BandEQ_CLAP::tap_block(const Process& process, Body&& body) {
    // With the tap closed or a buffer missing, body runs alone, and run_buffers inside it decides
    // whether the missing buffer is an error.
    if (!tap_.is_open() || process.audioInputs == nullptr || process.audioOutputs == nullptr ||
        process.audioInputsCount < 1 || process.audioOutputsCount < 1) {
        body();
        return;
    }
    const AudioBuffer& input = process.audioInputs[0];
    const AudioBuffer& output = process.audioOutputs[0];
    const uint32_t frames = process.framesCount;
    // The nested choice gives `around` concrete sample types for all four pairings. Double is
    // tried before float on each side, as in run_buffers, so the tap sees the same buffers the
    // engine works on.
    auto with_output = [&](auto* const* in) {
        if (has_channels(output.data64, output.channelCount))
            tap_.around(in, output.data64, frames, body);
        else if (has_channels(output.data32, output.channelCount))
            tap_.around(in, output.data32, frames, body);
        else
            body();
    };
    if (has_channels(input.data64, input.channelCount))
        with_output(input.data64);
    else if (has_channels(input.data32, input.channelCount))
        with_output(input.data32);
    else
        body();
}

bool Nym3BandEQ_CLAP::run_buffers(const Process& process, uint32_t from, uint32_t to) {
    // Comes before the buffer checks, so a block of no frames succeeds even when the host passes
    // no audio buffers.
    if (from >= to) return true;
    if (process.audioInputs == nullptr || process.audioOutputs == nullptr ||
        process.audioInputsCount < 1 || process.audioOutputsCount < 1)
        return false;
    const AudioBuffer& input = process.audioInputs[0];
    const AudioBuffer& output = process.audioOutputs[0];
    // At most one size per side ends up true, with double winning if the host fills in both. Float
    // in and double out, for example, reaches run_engine as data32 to data64 and is processed in
    // double.
    const bool out64 = has_channels(output.data64, output.channelCount);
    const bool out32 = !out64 && has_channels(output.data32, output.channelCount);
    const bool in64 = has_channels(input.data64, input.channelCount);
    const bool in32 = !in64 && has_channels(input.data32, input.channelCount);
    if (out64 && in64)
        run_engine(input.data64, output.data64, from, to);
    else if (out32 && in32)
        run_engine(input.data32, output.data32, from, to);
    else if (out64 && in32)
        run_engine(input.data32, output.data64, from, to);
    else if (out32 && in64)
        run_engine(input.data64, output.data32, from, to);
    else
        return false;
    return true;
}

ProcessStatus Nym3BandEQ_CLAP::process(const Process& process) {
    if (!is_active()) return process_status::Error;
    // Nearly every block has no change from the main thread and no edit to send: a plain
    // load each says so here, before any call.
    if (main_changes_.load(std::memory_order_relaxed) != 0) take_main_changes();
    if (!edits_.empty()) send_edits(process.outEvents);

    const uint32_t events = inputEventCount(process.inEvents);
    if (events == 0 && !tap_.is_open() && process.audioInputs != nullptr &&
        process.audioOutputs != nullptr && process.audioInputsCount >= 1 &&
        process.audioOutputsCount >= 1) [[likely]] {
        // Nearly every block: single precision both ways, no event to cut it at, no editor
        // to copy for. Anything else goes the general way below.
        const AudioBuffer& input = process.audioInputs[0];
        AudioBuffer& output = process.audioOutputs[0];
        // Both double pointers must be null, because the general way prefers double and this
        // shortcut must not choose differently.
        if (input.data64 == nullptr && output.data64 == nullptr &&
            has_channels(input.data32, input.channelCount) &&
            has_channels(output.data32, output.channelCount)) {
            if (process.framesCount > 0)
                engine_.process(input.data32, output.data32,
                                static_cast<int32_t>(process.framesCount));
            // Tells the host that no output channel is constant. A bit left set would allow it to
            // take one sample as standing for the whole channel.
            output.constantMask = 0;
            return process_status::Continue;
        }
    }

    // Written through the references the lambdas below capture, since body returns nothing. After
    // a stretch fails, later ones are skipped and the block ends in Error.
    bool buffers_ok = true;
    tap_block(process, [&] {
        if (events == 0) {
            // Nearly every block: nothing to cut it at.
            buffers_ok = run_buffers(process, 0, process.framesCount);
            return;
        }
        EventPoints points(process.inEvents, events, process.framesCount);
        nym_core::run_block(engine_, values_, process.framesCount, points,
                            [&](uint32_t from, uint32_t to) {
                                if (buffers_ok) buffers_ok = run_buffers(process, from, to);
                            });
    });
    if (!buffers_ok) return process_status::Error;
    if (process.audioOutputs != nullptr && process.audioOutputsCount >= 1) {
        process.audioOutputs[0].constantMask = 0;
    }
    return process_status::Continue;
}

// ------------------------------------------------------------------------------------------
// State

bool Nym3BandEQ_CLAP::save(const OStream* stream) const {
    // The mirror includes edits and loads the audio thread has not taken yet, so a save right
    // after them is complete, active or not.
    const auto bytes = nym_dsp::encode_state(values_.record());
    return writeWholeRecord(stream, bytes.data(), bytes.size());
}

// Nothing changes unless all of the record is good.
bool Nym3BandEQ_CLAP::load(const IStream* stream) {
    // Filled apart from the mirror: a truncated or refused record returns below with every current
    // value still in place.
    nym_dsp::StateRecord state;
    const auto read = [stream](uint8_t* bytes, size_t count) {
        return readWholeRecord(stream, bytes, count);
    };
    if (!nym_core::read_state(read, state)) return false;
    values_.store(state);
    // While active, the audio thread takes them at its next process or flush; inactive,
    // activate starts from them.
    main_changes_.fetch_or(kAllParams, std::memory_order_release);
    // The host may be showing the old values, so it is told to read them again.
    if (host_params_ != nullptr) host_params_->rescan(host_, params_rescan::Values);
    return true;
}

// ------------------------------------------------------------------------------------------
// Presets

void Nym3BandEQ_CLAP::set_values(const nym_presets::Values& values) {
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
        double valid = 0.0;
        // A refused entry leaves its row at the current value while the other rows still move.
        if (nym_core::valid_value(i, values[static_cast<size_t>(i)], valid)) values_.store(i, valid);
    }
    // The audio thread takes them at its next process or flush, as after a state load; the
    // engine's transitions make the change click-free.
    main_changes_.fetch_or(kAllParams, std::memory_order_release);
    if (host_params_ != nullptr) {
        host_params_->rescan(host_, params_rescan::Values);
        // Lets an active instance that is not processing take the new values through flush,
        // without waiting for a block.
        host_params_->requestFlush(host_);
    }
    // The host did not supply these values as state, so it has to be told that its saved copy is
    // out of date. load omits this because its record came from the host.
    if (host_state_ != nullptr) host_state_->markDirty(host_);
}

bool Nym3BandEQ_CLAP::load_preset(uint32_t kind, const char* location, const char* key) {
    // Returns false itself, so each refusal below can report and leave in one statement. The host
    // gets back the kind, location and key it passed in.
    const auto refuse = [&](const char* message) {
        if (host_preset_load_ != nullptr) host_preset_load_->onError(host_, kind, location, key, 0, message);
        return false;
    };
    nym_presets::Values values{};
    if (kind == preset_location::Plugin) {
        const nym_presets::FactoryPreset* preset =
            location == nullptr && key != nullptr ? nym_presets::find_factory_preset(key) : nullptr;
        if (preset == nullptr) return refuse("Nym3BandEQ has no factory preset of that name");
        values = nym_presets::values_of(*preset);
    } else if (kind == preset_location::File && location != nullptr) {
        nym_presets::PresetText read{};
        char error[512];
        if (!nym_presets::read_preset_path(location, read, error, sizeof error)) return refuse(error);
        values = read.values;
    } else {
        return refuse("Nym3BandEQ loads its factory presets and preset files only");
    }
    // The first change to the instance: every refusal has returned by now. It comes before
    // `loaded`, so a host that reads the values on that notice finds the preset's.
    set_values(values);
    if (host_preset_load_ != nullptr) host_preset_load_->loaded(host_, kind, location, key);
    return true;
}

}  // namespace nym_clap
