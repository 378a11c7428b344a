/*
 * Carries the host's calls to the equaliser engine and back. New parameter values go into the
 * mirror `values_` first, whether from host events, editor edits or a loaded state, and the engine
 * is then asked for what the mirror holds. Masks with one bit per parameter id say what to ask
 * for: a local mask for events, the shared `main_changes_` for what the main thread set. Once
 * activate has succeeded, process alternates between taking events and running the engine up to
 * the next event. Edits travel the other way, through a queue that process and flush empty into
 * the host's output events.
 */
#include "clap/nym3bandeq_clap.h"

#include "clap/interface/events.h"
#include "clap/interface/stream.h"
#include "clap/interface/text.h"
#include "dsp/parameter_text.h"
#include "dsp/state_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace nym_clap {

using namespace nymclap;

namespace {

// Masks hold one bit per parameter id, so the 16 ids give 0xFFFF here. The shift needs kParamCount
// to stay below 32.
constexpr uint32_t kAllParams = (1u << kParamCount) - 1;
constexpr uint32_t kBypassBit = 1u << kBypassParamId;
// The three bits of a band's Q, frequency and level. Band 1 has ids 3, 4 and 5, so its mask is 7
// << 3 = 0x38.
constexpr uint32_t band_bits(int32_t band) { return 7u << (3 * band); }

constexpr bool is_param(Id id) { return id < kParamCount; }

}  // namespace

// Bypass has to be answered before the is_param test: its id 15 passes that test too and would
// otherwise be looked up among the band parameters. An unknown id leaves `range` untouched.
bool param_range(Id id, ParamRange& range) {
    if (id == kBypassParamId) {
        range = {0.0, 1.0, 0.0};
        return true;
    }
    if (!is_param(id)) return false;
    const nym_params::Range r = nym_params::range_of(static_cast<int32_t>(id));
    range = {r.minimum, r.maximum, r.default_value};
    return true;
}

// Fills the mirror with the defaults, so that values can be read and saved before any activation.
// The engine's rate here only lasts until activate resets it to the host's.
Nym3BandEQ_CLAP::Nym3BandEQ_CLAP(const Host* host)
    : host_(host),
      engine_(44100.0, nym_dsp::Pending::Newest) {
    for (Id id = 0; id < kParamCount; ++id) {
        ParamRange range{};
        param_range(id, range);
        values_[id].store(range.default_value, std::memory_order_relaxed);
    }
}

// Succeeds with or without the host's parameter table. While `host_params_` stays null, load skips
// the rescan and queue_edit skips the flush request, so queued edits wait for the host's next
// process or flush.
bool Nym3BandEQ_CLAP::init() {
    // The table is used only if the host filled it in completely.
    const auto* params = static_cast<const HostParams*>(
        host_->getExtension != nullptr ? host_->getExtension(host_, extension::Params) : nullptr);
    if (params != nullptr && params->rescan != nullptr && params->clear != nullptr &&
        params->requestFlush != nullptr) {
        host_params_ = params;
    }
    return true;
}

bool Nym3BandEQ_CLAP::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    // An active engine belongs to the audio thread, so it must not be prepared again until
    // deactivate has run.
    if (is_active()) return false;
    // Written so that a rate that is not a number fails as well.
    if (!(sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate)) return false;
    // The upper limit is the largest int32_t, because run_engine hands frame counts to the engine
    // as that type.
    if (min_frames < 1 || max_frames < min_frames || max_frames > 0x7FFFFFFFu) return false;

    // A new instance at this rate that starts from the current values: the bypass in its
    // place without a fade, the bands designed straight at their settings.
    main_changes_.store(0, std::memory_order_relaxed);
    engine_.set_bypass(values_[kBypassParamId].load(std::memory_order_relaxed) >= 0.5);
    nym_dsp::BandSetting settings[nym_dsp::kBandsPerChannel];
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        settings[b] = {values_[3 * b].load(std::memory_order_relaxed),
                       values_[3 * b + 1].load(std::memory_order_relaxed),
                       values_[3 * b + 2].load(std::memory_order_relaxed)};
    }
    // The reset takes the settings directly, so the changes noted in `main_changes_` need no
    // request of their own; that is why the mask could be cleared above.
    engine_.reset(sample_rate, settings);
    sample_rate_ = sample_rate;
    processing_ = false;
    // Set last, with release: a thread that sees true through the acquire load in is_active also
    // sees the engine fully prepared.
    active_.store(true, std::memory_order_release);
    return true;
}

// The mirror keeps its values and `sample_rate_` its rate, so param_value, save and an open editor
// go on working, and the next activate starts from the same settings.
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

// Restarts the engine from the settings it already has, not from the mirror. Changes still marked
// in `main_changes_` stay marked and are taken by the next process or flush.
void Nym3BandEQ_CLAP::reset() {
    if (!is_active()) return;
    nym_dsp::BandSetting settings[nym_dsp::kBandsPerChannel];
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) settings[b] = engine_.band_setting(b);
    engine_.reset(engine_.sample_rate(), settings);
}

// ------------------------------------------------------------------------------------------
// Values

bool Nym3BandEQ_CLAP::valid_value(Id id, double value, double& valid) {
    // NaN and the infinities are refused, not clamped. A finite value beyond an end takes that
    // end, and a bypass is then rounded: 0.5 and above give 1, 0.49 gives 0, and 7 is clamped to 1
    // first.
    ParamRange range{};
    if (!param_range(id, range) || !std::isfinite(value)) return false;
    valid = std::clamp(value, range.minimum, range.maximum);
    if (id == kBypassParamId) valid = valid >= 0.5 ? 1.0 : 0.0;
    return true;
}

// Indexes the array without a check, so the caller must have settled the id: take_event and edit
// do so through valid_value, load uses fixed ids. Relaxed order is enough for the value itself;
// where another thread must notice the change, the release on `main_changes_` publishes it.
void Nym3BandEQ_CLAP::store_value(Id id, double value) {
    values_[id].store(value, std::memory_order_relaxed);
}

// The engine takes a band as a whole, so one marked parameter makes all three of its band's values
// be read. A mask of 0x10 (id 4, the frequency of band 1) reads ids 3, 4 and 5 and makes one
// request. A band the engine already has as the mirror holds it is skipped.
void Nym3BandEQ_CLAP::request_from_mirror(uint32_t params_mask) {
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        if ((params_mask & band_bits(b)) == 0) continue;
        const nym_dsp::BandSetting setting = {
            values_[3 * b].load(std::memory_order_relaxed),
            values_[3 * b + 1].load(std::memory_order_relaxed),
            values_[3 * b + 2].load(std::memory_order_relaxed),
        };
        if (setting != engine_.band_setting(b)) engine_.set_band(b, setting);
    }
    if ((params_mask & kBypassBit) != 0) {
        const bool bypassed = values_[kBypassParamId].load(std::memory_order_relaxed) >= 0.5;
        if (bypassed != engine_.bypass()) engine_.set_bypass(bypassed);
    }
}

void Nym3BandEQ_CLAP::take_main_changes() {
    // Fetching and clearing in one step loses no mark: a bit set after the exchange waits for the
    // next call. The acquire pairs with the release in edit and load, so the values stored before
    // a bit was set are visible here.
    const uint32_t changed = main_changes_.exchange(0, std::memory_order_acquire);
    if (changed != 0) request_from_mirror(changed);
}

// Only values count: the parameters are not modulatable, and a global effect reads every
// address field as "any".
void Nym3BandEQ_CLAP::take_event(const EventHeader* event, uint32_t& touched_mask) {
    ParamValueEvent value_event;
    if (!readCoreEvent(event, value_event)) return;
    double value = 0.0;
    if (!valid_value(value_event.paramId, value_event.value, value)) return;
    store_value(value_event.paramId, value);
    touched_mask |= 1u << value_event.paramId;
}

// A parameter's index and its id are the same number, so the host's list runs in id order with
// bypass last. The record is zeroed first so that no field goes out with leftover contents.
bool Nym3BandEQ_CLAP::param_info(uint32_t index, ParamInfo& info) const {
    if (!is_param(index)) return false;
    std::memset(&info, 0, sizeof info);
    ParamRange range{};
    param_range(index, range);
    info.id = index;
    info.cookie = nullptr;
    if (index == kBypassParamId) {
        info.flags = param_flag::IsBypass | param_flag::IsStepped | param_flag::IsAutomatable;
        copyText(info.name, "Bypass");
    } else {
        info.flags = param_flag::IsAutomatable;
        copyText(info.name, nym_params::kFullNames[index]);
    }
    copyText(info.module, "");
    info.minValue = range.minimum;
    info.maxValue = range.maximum;
    info.defaultValue = range.default_value;
    return true;
}

bool Nym3BandEQ_CLAP::param_value(Id id, double& value) const {
    if (!is_param(id)) return false;
    value = values_[id].load(std::memory_order_relaxed);
    return true;
}

// The value is formatted as given, without clamping; for bypass the threshold is the same 0.5 as
// in valid_value. A capacity below 2 is refused, as it leaves no room for a character and its
// terminator.
bool Nym3BandEQ_CLAP::value_to_text(Id id, double value, char* text, uint32_t capacity) const {
    if (!is_param(id) || text == nullptr || capacity < 2) return false;
    if (id == kBypassParamId) {
        copyText(text, capacity, value >= 0.5 ? "On" : "Off");
        return true;
    }
    nym_params::format_value(static_cast<int32_t>(id), value, true, text, capacity);
    return true;
}

namespace {

// Only the text is folded to lower case, so `word` must already be lower case. Comparing lengths
// first keeps "o" or "one" from matching "on".
bool equals_word(const char* begin, const char* end, const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end - begin) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c =
            (begin[i] >= 'A' && begin[i] <= 'Z') ? static_cast<char>(begin[i] + 32) : begin[i];
        if (c != word[i]) return false;
    }
    return true;
}

// "On", "Off", "1", "0", case ignored, spaces around allowed.
bool parse_bypass(const char* text, double& value) {
    const char* begin = text;
    while (*begin == ' ' || *begin == '\t') ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (equals_word(begin, end, "on") || equals_word(begin, end, "1")) {
        value = 1.0;
        return true;
    }
    if (equals_word(begin, end, "off") || equals_word(begin, end, "0")) {
        value = 0.0;
        return true;
    }
    return false;
}

}  // namespace

bool Nym3BandEQ_CLAP::text_to_value(Id id, const char* text, double& value) const {
    if (!is_param(id) || text == nullptr) return false;
    if (id == kBypassParamId) return parse_bypass(text, value);
    return nym_params::parse_value(static_cast<int32_t>(id), text, value);
}

// Takes all events at once, in list order and regardless of their times, since no audio runs here.
// Each touched band then gets one request, holding the last values given.
void Nym3BandEQ_CLAP::flush(const InputEvents* in, const OutputEvents* out) {
    const uint32_t count = inputEventCount(in);
    uint32_t touched = 0;
    for (uint32_t i = 0; i < count; ++i) take_event(inputEventAt(in, i), touched);
    // Inactive, the engine waits: activate starts it from the mirror.
    if (is_active()) {
        take_main_changes();
        request_from_mirror(touched);
    }
    // Runs in both states, so an editor's edits reach the host even while the plug-in is inactive.
    send_edits(out);
}

// ------------------------------------------------------------------------------------------
// The editor's edits

bool Nym3BandEQ_CLAP::queue_edit(const EditRecord& record) {
    const bool queued = edits_.push(record);
    // The host is asked even when the queue was full, since a flush is what empties it.
    if (host_params_ != nullptr) host_params_->requestFlush(host_);
    return queued;
}

bool Nym3BandEQ_CLAP::begin_edit(Id id) {
    if (!is_param(id)) return false;
    return queue_edit({event_type::ParamGestureBegin, id, 0.0});
}

// The order matters: the value is stored before its bit is set with release, so an audio thread
// that finds the bit finds the value too. The clamped value is what goes to the host, so host and
// mirror agree.
bool Nym3BandEQ_CLAP::edit(Id id, double value) {
    double valid = 0.0;
    if (!valid_value(id, value, valid)) return false;
    store_value(id, valid);
    main_changes_.fetch_or(1u << id, std::memory_order_release);
    return queue_edit({event_type::ParamValue, id, valid});
}

bool Nym3BandEQ_CLAP::end_edit(Id id) {
    if (!is_param(id)) return false;
    return queue_edit({event_type::ParamGestureEnd, id, 0.0});
}

// Each record is peeked, offered to the host and popped only once accepted, so a refusal loses
// nothing and a gesture's end cannot overtake its values. Every event carries time 0, which is why
// process calls this before it runs any audio.
void Nym3BandEQ_CLAP::send_edits(const OutputEvents* out) {
    EditRecord record;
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

// Both directions have the single port at index 0, and they differ only in name.
bool Nym3BandEQ_CLAP::audio_port_info(uint32_t index, bool is_input, AudioPortInfo& info) const {
    if (index != 0) return false;
    std::memset(&info, 0, sizeof info);
    info.id = 0;
    copyText(info.name, is_input ? "Main In" : "Main Out");
    info.flags = audio_port_flag::IsMain | audio_port_flag::Supports64Bits;
    info.channelCount = nym_dsp::kChannels;
    info.portType = port_type::Stereo;
    // Input 0 and output 0 may share memory: the engine reads a stretch before writing it.
    info.inPlacePair = 0;
    return true;
}

uint32_t Nym3BandEQ_CLAP::latency() const { return nym_dsp::kLatencyFrames; }

namespace {

// run_engine offsets the channel pointers without looking at them, so each must be known to be
// there. Channels beyond those the engine uses are ignored.
template <typename Sample> bool has_channels(Sample* const* data, uint32_t channel_count) {
    if (data == nullptr || channel_count < static_cast<uint32_t>(nym_dsp::kChannels)) return false;
    for (int32_t ch = 0; ch < nym_dsp::kChannels; ++ch) {
        if (data[ch] == nullptr) return false;
    }
    return true;
}

}  // namespace

// Runs frames `from` up to but not including `to`. The engine always works in the output's sample
// type. With equal types the host's buffers are passed straight on, only offset; otherwise the
// input is converted piece by piece into a member array, so the audio thread needs no allocation.
// 600 frames go through as 256, 256 and 88.
template <typename In, typename Out>
void Nym3BandEQ_CLAP::run_engine(In* const* inputs, Out* const* outputs, uint32_t from,
                                 uint32_t to) {
    if constexpr (std::is_same_v<In, Out>) {
        const Out* in[nym_dsp::kChannels] = {inputs[0] + from, inputs[1] + from};
        Out* out[nym_dsp::kChannels] = {outputs[0] + from, outputs[1] + from};
        engine_.process(in, out, static_cast<int32_t>(to - from));
    } else {
        auto& converted = [this]() -> auto& {
            if constexpr (std::is_same_v<Out, float>)
                return convert_float_;
            else
                return convert_double_;
        }
        ();
        for (uint32_t done = from; done < to;) {
            const uint32_t n = std::min(to - done, kConvertFrames);
            for (int32_t ch = 0; ch < nym_dsp::kChannels; ++ch) {
                for (uint32_t t = 0; t < n; ++t) {
                    converted[ch][t] = static_cast<Out>(inputs[ch][done + t]);
                }
            }
            // The converted piece starts at index 0 of its array, while the output pointers move
            // on by `done`.
            const Out* in[nym_dsp::kChannels] = {converted[0], converted[1]};
            Out* out[nym_dsp::kChannels] = {outputs[0] + done, outputs[1] + done};
            engine_.process(in, out, static_cast<int32_t>(n));
            done += n;
        }
    }
}

// The caller must keep `to` within the block's frames, as nothing here checks it. Returns false,
// with no audio written, when either side lacks a port or usable channels.
bool Nym3BandEQ_CLAP::run_buffers(const Process& process, uint32_t from, uint32_t to) {
    if (from >= to) return true;
    if (process.audioInputs == nullptr || process.audioOutputs == nullptr ||
        process.audioInputsCount < 1 || process.audioOutputsCount < 1)
        return false;
    const AudioBuffer& input = process.audioInputs[0];
    const AudioBuffer& output = process.audioOutputs[0];
    // Where a buffer offers both sample sizes, the 64-bit one is taken, so at most one flag per
    // side is set and exactly one of the branches below can apply.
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

// The block is split at every event's time: the events at one time all go into the mirror,
// then each band they touched gets one request, and the engine runs to the next time.
// Events the host sends out of order are taken where they are met; events beyond the
// block, after its last frame.
ProcessStatus Nym3BandEQ_CLAP::process(const Process& process) {
    if (!is_active()) return process_status::Error;
    // Main thread changes go to the engine before any of this block's events, so an event for the
    // same parameter has the last word.
    take_main_changes();
    send_edits(process.outEvents);

    const uint32_t frames = process.framesCount;
    const uint32_t count = inputEventCount(process.inEvents);
    bool buffers_ok = true;
    uint32_t position = 0;
    uint32_t next_event = 0;
    // With 512 frames and events at 0, 100 and 600, the first pass takes the event at 0 and runs
    // frames 0 to 100, the second takes the one at 100 and runs to 512, and the third takes the
    // one at 600 and leaves. A block of 0 frames takes all its events and runs no audio.
    for (;;) {
        uint32_t touched = 0;
        uint32_t next_time = frames;
        while (next_event < count) {
            const EventHeader* event = inputEventAt(process.inEvents, next_event);
            EventHeader header;
            // Stops only at an event strictly later than `position`, so each pass moves forward
            // and the loop ends. An event whose header cannot be read is stepped over through
            // take_event and does not hold up the rest.
            if (position < frames && readEventHeader(event, header) && header.time > position) {
                next_time = std::min(header.time, frames);
                break;
            }
            take_event(event, touched);
            ++next_event;
        }
        if (touched != 0) request_from_mirror(touched);
        if (position >= frames) break;
        // After a failure no more audio runs, but the loop goes on so that the remaining events
        // still reach the mirror and the engine.
        if (buffers_ok) buffers_ok = run_buffers(process, position, next_time);
        position = next_time;
    }
    if (!buffers_ok) return process_status::Error;
    if (process.audioOutputs != nullptr && process.audioOutputsCount >= 1) {
        // The mask is the host's hint for channels that hold one constant value; clearing it
        // claims that for none of them.
        process.audioOutputs[0].constantMask = 0;
    }
    return process_status::Continue;
}

// ------------------------------------------------------------------------------------------
// State

bool Nym3BandEQ_CLAP::save(const OStream* stream) const {
    nym_dsp::StateRecord state;
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        state.bands[b] = {
            values_[3 * b].load(std::memory_order_relaxed),
            values_[3 * b + 1].load(std::memory_order_relaxed),
            values_[3 * b + 2].load(std::memory_order_relaxed),
        };
    }
    state.bypass = values_[kBypassParamId].load(std::memory_order_relaxed) >= 0.5;
    const auto bytes = nym_dsp::encode_state(state);
    return writeWholeRecord(stream, bytes.data(), bytes.size());
}

// The header tells whether the rest is ours and how long it is; nothing beyond the record
// is read, and nothing changes unless all of it is good.
bool Nym3BandEQ_CLAP::load(const IStream* stream) {
    // The local buffer takes the header and then the rest behind it, as decode_state wants the
    // record in one piece. A stream that ends early in either read fails the load before any value
    // is stored.
    uint8_t bytes[nym_dsp::kStateBytes];
    if (!readWholeRecord(stream, bytes, nym_dsp::kStateHeaderBytes)) return false;
    if (!nym_dsp::state_header_valid(bytes, nym_dsp::kStateHeaderBytes)) return false;
    if (!readWholeRecord(stream, bytes + nym_dsp::kStateHeaderBytes,
                         nym_dsp::kStateBytes - nym_dsp::kStateHeaderBytes))
        return false;
    nym_dsp::StateRecord state;
    if (!nym_dsp::decode_state(bytes, sizeof bytes, state)) return false;

    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        store_value(static_cast<Id>(3 * b), state.bands[b].q);
        store_value(static_cast<Id>(3 * b + 1), state.bands[b].freq);
        store_value(static_cast<Id>(3 * b + 2), state.bands[b].gain_db);
    }
    store_value(kBypassParamId, state.bypass ? 1.0 : 0.0);
    // While active, the audio thread takes them at its next process or flush; inactive,
    // activate starts from them.
    main_changes_.fetch_or(kAllParams, std::memory_order_release);
    // The host is told to read all values again; no edits are queued for a load.
    if (host_params_ != nullptr) host_params_->rescan(host_, params_rescan::Values);
    return true;
}

}  // namespace nym_clap
