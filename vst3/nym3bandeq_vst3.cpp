#include "vst3/nym3bandeq_vst3.h"
#include "vst3/program_list.h"

#if NYM_VST3_EDITOR
#include "vst3/editor_view.h"
#endif
#include "plugin_core/activated_rate.h"
#include "plugin_core/parameter_points.h"
#include "plugin_core/state_reader.h"
#include "vst3/interface/stream_io.h"
#include "vst3/interface/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nym_vst3 {

using vst3::Result;
namespace result = vst3::result;

namespace {

constexpr int32_t kChannels = nym_dsp::kChannels;
// Queues taken per block: one per parameter is what hosts send; a few spare for hosts that
// send one parameter in several queues. Queues beyond these are ignored, and a block looks at
// no more than kMaxQueuesExamined, whatever count a host claims.
constexpr int32_t kMaxQueues = 2 * kParameterCount;
constexpr int32_t kMaxQueuesExamined = 1024;

bool is_main_audio_bus(int32_t media_type, int32_t direction, int32_t index) {
    return media_type == vst3::media_type::Audio &&
           (direction == vst3::bus_direction::Input || direction == vst3::bus_direction::Output) &&
           index == 0;
}

// The points of one parameter queue, read one at a time as the block is worked through.
// Without member initialisers: a block holds room for sixty, and a block without changes
// should not pay for setting them up; each is filled in whole when a queue is taken.
struct QueueCursor {
    vst3::IParamValueQueue* queue;
    int32_t index;  // in the parameter list
    int32_t count;
    int32_t next;  // the point that `offset` and `value` describe
    int32_t offset;
    double value;

    // Reads point `next`, skipping any the host cannot give or whose value is not a number;
    // false when none is left. Offsets are kept in order and inside the block.
    bool read(int32_t earliest, int32_t last) {
        // `next` is left on the point that was read, so the caller must step past it before
        // reading again. When nothing usable is left, `next` equals `count` and has_point() turns
        // false.
        for (; next < count; ++next) {
            int32_t at = 0;
            double x = 0.0;
            if (queue->getPoint(next, &at, &x) != result::Ok || !std::isfinite(x)) continue;
            // In a block of 128 frames `last` is 127, so a point at 500 moves to 127. After a
            // point at 64, one at 30 moves to 64 and takes effect there, since the earlier frames
            // are already processed.
            offset = std::clamp(at, earliest, last);
            value = x;
            return true;
        }
        return false;
    }
    bool has_point() const { return next < count; }
};

// The points of all of a block's queues in order of offset; at one offset, queue by queue
// in the host's order, so where a host sends one parameter in two queues the later wins.
class QueuePoints {
public:
    QueuePoints(vst3::IParameterChanges* changes, int32_t frames) : last_(std::max(frames - 1, 0)) {
        if (changes == nullptr) return;
        const int32_t queues = std::min(changes->getParameterCount(), kMaxQueuesExamined);
        for (int32_t q = 0; q < queues && count_ < kMaxQueues; ++q) {
            vst3::IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) continue;
            const int32_t index = index_of(queue->getParameterId());
            if (index < 0) continue;
            QueueCursor& cursor = cursors_[count_];
            cursor = {queue, index, std::max(queue->getPointCount(), 0), 0, 0, 0.0};
            if (cursor.read(0, last_)) ++count_;
        }
    }

    bool operator()(nym_core::ParameterPoint& point) {
        QueueCursor* first = nullptr;
        for (int32_t c = 0; c < count_; ++c) {
            QueueCursor& cursor = cursors_[c];
            if (cursor.has_point() && (first == nullptr || cursor.offset < first->offset))
                first = &cursor;
        }
        if (first == nullptr) return false;
        point = {static_cast<uint32_t>(first->offset), first->index,
                 plain_from_normalised(first->index, first->value)};
        ++first->next;
        first->read(first->offset, last_);
        return true;
    }

private:
    QueueCursor cursors_[kMaxQueues];
    int32_t count_ = 0;
    int32_t last_;
};

}  // namespace

Nym3BandEQ_VST3::Nym3BandEQ_VST3() : engine_(kInitialSampleRate, nym_dsp::Pending::Newest) {}

Nym3BandEQ_VST3::~Nym3BandEQ_VST3() {
    // Balances the addRef in setComponentHandler for a host that destroys the object without
    // calling terminateController.
    if (handler_ != nullptr) handler_->release();
}

// ---- the two roles' shared slots --------------------------------------------------------

Result Nym3BandEQ_VST3::initializeComponent(vst3::FUnknown*) { return result::Ok; }
Result Nym3BandEQ_VST3::terminateComponent() { return result::Ok; }
Result Nym3BandEQ_VST3::initializeController(vst3::FUnknown*) { return result::Ok; }

Result Nym3BandEQ_VST3::terminateController() {
    // Gives up the reference to the host's handler; beginEdit, performEdit and endEdit then find
    // none and return False.
    setComponentHandler(nullptr);
    return result::Ok;
}

// The whole record is read and checked before anything changes: a stream that is short,
// foreign or damaged leaves every setting as it was.
namespace {
bool read_record(vst3::IBStream* stream, nym_dsp::StateRecord& record) {
    vst3::StreamReader reader(stream);
    const auto read = [&reader](uint8_t* bytes, size_t count) {
        return reader.readBytes(bytes, count);
    };
    return nym_core::read_state(read, record);
}
}  // namespace

Result Nym3BandEQ_VST3::setComponentSideState(vst3::IBStream* stream) {
    nym_dsp::StateRecord record;
    if (!read_record(stream, record)) return result::False;
    values_.store(record);
    follow_program_of(record);
    state_handover_.publish(record);
    return result::Ok;
}

Result Nym3BandEQ_VST3::getComponentSideState(vst3::IBStream* stream) {
    const auto bytes = nym_dsp::encode_state(values_.record());
    vst3::StreamWriter writer(stream);
    return writer.writeBytes(bytes.data(), bytes.size()) ? result::Ok : result::False;
}

// The controller keeps only the program last chosen: the values are the component's. A
// session saved before the controller kept it gives an empty state, which leaves the program
// that the component's values gave; a state of another kind changes nothing.
Result Nym3BandEQ_VST3::setControllerState(vst3::IBStream* stream) {
    vst3::StreamReader reader(stream);
    uint8_t bytes[kProgramStateBytes];
    if (!reader.readBytes(bytes, 4)) return reader.consumed() == 0 ? result::Ok : result::False;
    if (!reader.readBytes(bytes + 4, kProgramStateBytes - 4)) return result::False;
    int32_t k = 0;
    if (!decode_program_state(bytes, kProgramStateBytes, k)) return result::False;
    program_.store(k, std::memory_order_relaxed);
    return result::Ok;
}

Result Nym3BandEQ_VST3::getControllerState(vst3::IBStream* stream) {
    const auto bytes = encode_program_state(program_.load(std::memory_order_relaxed));
    vst3::StreamWriter writer(stream);
    return writer.writeBytes(bytes.data(), bytes.size()) ? result::Ok : result::False;
}

// ---- IComponent --------------------------------------------------------------------------

Result Nym3BandEQ_VST3::getControllerClassId(char* classId) {
    // One object is both: there is no separate controller class.
    if (classId != nullptr) std::memset(classId, 0, 16);
    return result::NotImplemented;
}

Result Nym3BandEQ_VST3::setIoMode(int32_t) { return result::Ok; }

int32_t Nym3BandEQ_VST3::getBusCount(int32_t mediaType, int32_t direction) {
    // Asks about index 0: there is one audio bus in each direction and none for other media types.
    return is_main_audio_bus(mediaType, direction, 0) ? 1 : 0;
}

Result Nym3BandEQ_VST3::getBusInfo(int32_t mediaType, int32_t direction, int32_t index,
                                   vst3::BusInfo* info) {
    if (info == nullptr || !is_main_audio_bus(mediaType, direction, index)) {
        return result::InvalidArgument;
    }
    *info = {};
    info->mediaType = mediaType;
    info->direction = direction;
    info->channelCount = kChannels;
    vst3::copyToUtf16(info->name,
                      direction == vst3::bus_direction::Input ? "Stereo In" : "Stereo Out");
    info->busType = vst3::bus_type::Main;
    info->flags = vst3::bus_flag::DefaultActive;
    return result::Ok;
}

Result Nym3BandEQ_VST3::getRoutingInfo(vst3::RoutingInfo*, vst3::RoutingInfo*) {
    return result::NotImplemented;
}

Result Nym3BandEQ_VST3::activateBus(int32_t mediaType, int32_t direction, int32_t index,
                                    vst3::Bool8) {
    // The requested state is not kept; the answer only says whether the bus exists. process goes
    // by the buffers it is given in each block.
    return is_main_audio_bus(mediaType, direction, index) ? result::Ok : result::InvalidArgument;
}

// Activation asks for processing as the host set it up. After a setup we refused (or
// before any), the engine would run at a rate the host does not use, so we refuse too.
Result Nym3BandEQ_VST3::setActive(vst3::Bool8 state) {
    if (state == 0) {
        active_ = false;
        return result::Ok;
    }
    if (!setup_taken_) return result::False;
    restart_engine();
    active_ = true;
    return result::Ok;
}

// ---- IAudioProcessor ---------------------------------------------------------------------

Result Nym3BandEQ_VST3::setBusArrangements(vst3::SpeakerArrangement* inputs, int32_t inputCount,
                                           vst3::SpeakerArrangement* outputs, int32_t outputCount) {
    // Stereo in, stereo out, and nothing else; the buses stay stereo whatever was asked.
    const bool stereo = inputs != nullptr && outputs != nullptr && inputCount == 1 &&
                        outputCount == 1 && inputs[0] == vst3::arrangement::Stereo &&
                        outputs[0] == vst3::arrangement::Stereo;
    return stereo ? result::Ok : result::False;
}

Result Nym3BandEQ_VST3::getBusArrangement(int32_t direction, int32_t index,
                                          vst3::SpeakerArrangement* arrangement) {
    if (arrangement == nullptr || !is_main_audio_bus(vst3::media_type::Audio, direction, index)) {
        return result::InvalidArgument;
    }
    *arrangement = vst3::arrangement::Stereo;
    return result::Ok;
}

Result Nym3BandEQ_VST3::canProcessSampleSize(int32_t symbolicSampleSize) {
    return (symbolicSampleSize == vst3::sample_size::Float32 ||
            symbolicSampleSize == vst3::sample_size::Float64)
               ? result::Ok
               : result::False;
}

uint32_t Nym3BandEQ_VST3::getLatencySamples() { return kLatencySamples; }

// Only while inactive, as the interface has it: the audio thread may be in process()
// otherwise, with the engine that a new rate would rebuild under it. Whatever is refused,
// the host now means a setup we do not have, so the next activation is refused as well.
Result Nym3BandEQ_VST3::setupProcessing(vst3::ProcessSetup* setup) {
    setup_taken_ = false;
    if (active_) return result::False;
    if (setup == nullptr) return result::InvalidArgument;
    // Written so that a rate that is not a number is refused as well.
    if (!nym_params::accepts_sample_rate(setup->sampleRate)) {
        return result::False;
    }
    if (canProcessSampleSize(setup->symbolicSampleSize) != result::Ok) return result::False;
    setup_taken_ = true;
    setup_rate_.store(setup->sampleRate, std::memory_order_relaxed);
    nym_core::note_activated_rate(setup->sampleRate);
    if (setup->sampleRate != sample_rate_) {
        sample_rate_ = setup->sampleRate;
        restart_engine();
    }
    return result::Ok;
}

double Nym3BandEQ_VST3::editor_sample_rate() const {
    const double setup = setup_rate_.load(std::memory_order_relaxed);
    if (setup > 0.0) return setup;
    const double last = nym_core::last_activated_rate();
    return last > 0.0 ? last : 48000.0;
}

Result Nym3BandEQ_VST3::setProcessing(vst3::Bool8) { return result::Ok; }

uint32_t Nym3BandEQ_VST3::getTailSamples() { return kLatencySamples; }

// No requirement is declared, as process reads nothing from the block's context.
uint32_t Nym3BandEQ_VST3::getProcessContextRequirements() { return 0; }

void Nym3BandEQ_VST3::restart_engine() {
    // The settings stay as they were: the bands are designed straight at them, so a host
    // that restarts processing hears no transition from the defaults.
    const nym_dsp::StateRecord settings = nym_dsp::state_of(engine_);
    engine_.reset(sample_rate_, settings.bands, settings.output_db, settings.listen);
    take_handed_over_state();
}

void Nym3BandEQ_VST3::take_handed_over_state() {
    if (!state_handover_.waiting()) return;  // nearly every block
    nym_dsp::StateRecord record;
    if (state_handover_.take(record)) nym_core::request_changes(engine_, record);
}

Result Nym3BandEQ_VST3::process(vst3::ProcessData* data) {
    if (data == nullptr) return result::InvalidArgument;
    take_handed_over_state();
    if (!process_plain_block(*data)) apply_parameter_changes_and_process(*data);
    // Kept for a block that has somewhere to say it; a plain load on every other block.
    if (report_values_.load(std::memory_order_relaxed) && data->outputParameterChanges != nullptr &&
        report_values_.exchange(false))
        report_values(*data->outputParameterChanges);
    return result::Ok;
}

// Every value, at the block's first frame, as if the processor had moved them: the host
// takes them into its controls and automation as it takes any change the processor reports.
void Nym3BandEQ_VST3::report_values(vst3::IParameterChanges& changes) {
    for (int32_t i = 0; i < kParameterCount; ++i) {
        const vst3::ParamId id = id_of(i);
        int32_t queue_index = 0, point_index = 0;
        vst3::IParamValueQueue* queue = changes.addParameterData(&id, &queue_index);
        if (queue != nullptr) queue->addPoint(0, normalised_from_plain(i, values_.load(i)), &point_index);
    }
}

// The block as a whole, the host's channel arrays handed on as they are; false (and
// nothing done) where one is missing, as process_stretch.
template <typename Sample>
bool Nym3BandEQ_VST3::process_whole(Sample** in, Sample** out, int32_t frames) {
    if (in == nullptr || out == nullptr || in[0] == nullptr || in[1] == nullptr ||
        out[0] == nullptr || out[1] == nullptr)
        return false;
    engine_.process(in, out, frames);
    return true;
}

// Nearly every block: audio on both buses, no parameter change to cut it at, no editor to
// copy for. The engine takes it whole, the host's channel arrays as they are; false, with
// nothing done, for any other block.
bool Nym3BandEQ_VST3::process_plain_block(vst3::ProcessData& data) {
    if (data.numSamples <= 0 || data.numInputs < 1 || data.numOutputs < 1 ||
        data.inputs == nullptr || data.outputs == nullptr ||
        data.inputs[0].numChannels != kChannels || data.outputs[0].numChannels != kChannels ||
        tap_.is_open())
        return false;
    if (data.inputParameterChanges != nullptr &&
        data.inputParameterChanges->getParameterCount() > 0)
        return false;
    const bool done =
        data.symbolicSampleSize == vst3::sample_size::Float64
            ? process_whole(data.inputs[0].channelBuffers64, data.outputs[0].channelBuffers64,
                            data.numSamples)
            : process_whole(data.inputs[0].channelBuffers32, data.outputs[0].channelBuffers32,
                            data.numSamples);
    // A channel missing: nothing to do, as on the general way.
    if (done) data.outputs[0].silenceFlags = 0;
    return true;
}

// The block is cut at every point's offset (plugin_core/parameter_points.h). A point the
// host places before an earlier one of its queue takes effect at the earlier one's offset;
// one beyond the block, at its last frame.
void Nym3BandEQ_VST3::apply_parameter_changes_and_process(vst3::ProcessData& data) {
    const int32_t frames = std::max(data.numSamples, 0);
    const bool audio = frames > 0 && data.numInputs >= 1 && data.numOutputs >= 1 &&
                       data.inputs != nullptr && data.outputs != nullptr &&
                       data.inputs[0].numChannels == kChannels &&
                       data.outputs[0].numChannels == kChannels;
    const bool doubles = data.symbolicSampleSize == vst3::sample_size::Float64;
    const bool no_changes = data.inputParameterChanges == nullptr ||
                            data.inputParameterChanges->getParameterCount() <= 0;
    auto stretch = [&](uint32_t begin, uint32_t end) {
        if (!audio) return;
        if (doubles) {
            process_stretch<double>(data, static_cast<int32_t>(begin), static_cast<int32_t>(end));
        } else {
            process_stretch<float>(data, static_cast<int32_t>(begin), static_cast<int32_t>(end));
        }
    };
    auto body = [&] {
        if (no_changes) {
            // Nearly every block: nothing to cut it at.
            stretch(0, static_cast<uint32_t>(frames));
            return;
        }
        QueuePoints points(data.inputParameterChanges, frames);
        nym_core::run_block(engine_, values_, static_cast<uint32_t>(frames), points, stretch);
    };
    if (!tap_.is_open() || !audio) {
        body();
    } else if (doubles) {
        tap_.around(data.inputs[0].channelBuffers64, data.outputs[0].channelBuffers64,
                    static_cast<uint32_t>(frames), body);
    } else {
        tap_.around(data.inputs[0].channelBuffers32, data.outputs[0].channelBuffers32,
                    static_cast<uint32_t>(frames), body);
    }
    if (!audio) silence_outputs(data);
}

// Relies on `run` having checked that both buses exist with kChannels channels; only the channel
// pointers are checked here.
template <typename Sample>
void Nym3BandEQ_VST3::process_stretch(vst3::ProcessData& data, int32_t begin, int32_t end) {
    Sample** in_channels;
    Sample** out_channels;
    // Chosen at compile time, since the 32-bit and 64-bit buffer pointers have different types and
    // the branch for the other type would not compile.
    if constexpr (sizeof(Sample) == sizeof(double)) {
        in_channels = data.inputs[0].channelBuffers64;
        out_channels = data.outputs[0].channelBuffers64;
    } else {
        in_channels = data.inputs[0].channelBuffers32;
        out_channels = data.outputs[0].channelBuffers32;
    }
    if (in_channels == nullptr || out_channels == nullptr) return;
    const Sample* in[kChannels];
    Sample* out[kChannels];
    for (int32_t ch = 0; ch < kChannels; ++ch) {
        if (in_channels[ch] == nullptr || out_channels[ch] == nullptr) return;
        // The engine counts frames from 0, so the pointers are moved instead: a stretch from 50 to
        // 128 is passed as 78 frames starting at sample 50.
        in[ch] = in_channels[ch] + begin;
        out[ch] = out_channels[ch] + begin;
    }
    engine_.process(in, out, end - begin);
    // A set bit would tell the host that a channel is silent, and it could then ignore the samples
    // just written.
    data.outputs[0].silenceFlags = 0;
}

// Outputs the host gave without usable inputs carry silence rather than stale samples.
void Nym3BandEQ_VST3::silence_outputs(vst3::ProcessData& data) {
    if (data.numSamples <= 0 || data.numOutputs < 1 || data.outputs == nullptr) return;
    vst3::AudioBusBuffers& bus = data.outputs[0];
    const bool doubles = data.symbolicSampleSize == vst3::sample_size::Float64;
    if (doubles ? bus.channelBuffers64 == nullptr : bus.channelBuffers32 == nullptr) return;
    // A channel without a buffer is passed over, and channels beyond kChannels are left alone.
    for (int32_t ch = 0; ch < std::min(bus.numChannels, kChannels); ++ch) {
        if (doubles && bus.channelBuffers64[ch] != nullptr) {
            std::fill_n(bus.channelBuffers64[ch], data.numSamples, 0.0);
        } else if (!doubles && bus.channelBuffers32[ch] != nullptr) {
            std::fill_n(bus.channelBuffers32[ch], data.numSamples, 0.0f);
        }
    }
    // One bit for each channel, from the lowest up: two channels give (1 << 2) - 1 = 3, one
    // channel gives 1.
    bus.silenceFlags = (uint64_t{1} << std::min(bus.numChannels, kChannels)) - 1;
}

// ---- IEditController ---------------------------------------------------------------------

// The controller follows the component's record, which the host hands back after setState.
Result Nym3BandEQ_VST3::setComponentState(vst3::IBStream* stream) {
    nym_dsp::StateRecord record;
    if (!read_record(stream, record)) return result::False;
    values_.store(record);
    follow_program_of(record);
    return result::Ok;
}

// The description's rows, then the program-change parameter.
int32_t Nym3BandEQ_VST3::getParameterCount() { return kParameterCount + 1; }

Result Nym3BandEQ_VST3::getParameterInfo(int32_t index, vst3::ParameterInfo* info) {
    if (info == nullptr) return result::InvalidArgument;
    if (index == kParameterCount) {
        describe_program_parameter(*info);
        return result::Ok;
    }
    return describe(index, *info) ? result::Ok : result::InvalidArgument;
}

Result Nym3BandEQ_VST3::getParamStringByValue(vst3::ParamId id, vst3::ParamValue normalized,
                                              char16_t* text) {
    if (id == kProgramParamId && text != nullptr) {
        vst3::utf8ToUtf16(program(program_from_normalised(normalized)).name, text, vst3::kString128Units);
        return result::Ok;
    }
    const int32_t index = index_of(id);
    if (index < 0 || text == nullptr) return result::InvalidArgument;
    format_plain(index, plain_from_normalised(index, normalized), text);
    return result::Ok;
}

Result Nym3BandEQ_VST3::getParamValueByString(vst3::ParamId id, char16_t* text,
                                              vst3::ParamValue* normalized) {
    if (id == kProgramParamId && text != nullptr && normalized != nullptr) {
        char typed[vst3::kString128Units];
        vst3::utf16ToUtf8(text, vst3::kString128Units, typed, sizeof typed);
        for (int32_t k = 0; k < program_count(); ++k) {
            if (std::strcmp(typed, program(k).name) == 0) {
                *normalized = normalised_from_program(k);
                return result::Ok;
            }
        }
        return result::False;
    }
    const int32_t index = index_of(id);
    if (index < 0 || text == nullptr || normalized == nullptr) return result::InvalidArgument;
    double plain = 0.0;
    if (!parse_plain(index, text, plain)) return result::False;
    *normalized = normalised_from_plain(index, plain);
    return result::Ok;
}

vst3::ParamValue Nym3BandEQ_VST3::normalizedParamToPlain(vst3::ParamId id,
                                                         vst3::ParamValue normalized) {
    if (id == kProgramParamId) return program_from_normalised(normalized);
    const int32_t index = index_of(id);
    return index < 0 ? 0.0 : plain_from_normalised(index, normalized);
}

vst3::ParamValue Nym3BandEQ_VST3::plainParamToNormalized(vst3::ParamId id, vst3::ParamValue plain) {
    if (id == kProgramParamId) {
        if (!(plain > 0.0)) return 0.0;
        return normalised_from_program(std::min(static_cast<int32_t>(std::lround(plain)), program_count() - 1));
    }
    const int32_t index = index_of(id);
    return index < 0 ? 0.0 : normalised_from_plain(index, plain);
}

vst3::ParamValue Nym3BandEQ_VST3::getParamNormalized(vst3::ParamId id) {
    if (id == kProgramParamId) return normalised_from_program(program_.load(std::memory_order_relaxed));
    const int32_t index = index_of(id);
    if (index < 0) return 0.0;
    return normalised_from_plain(index, values_.load(index));
}

// The host mirrors into the controller what it also sends through the queues; only the
// queues change the sound, but the value is saved with the state from now on.
Result Nym3BandEQ_VST3::setParamNormalized(vst3::ParamId id, vst3::ParamValue normalized) {
    if (!std::isfinite(normalized)) return result::InvalidArgument;
    if (id == kProgramParamId) {
        // Hosts echo every parameter back, this one too: only another program is a choice,
        // or the edits made since the last one would be lost.
        const int32_t k = program_from_normalised(normalized);
        if (k != program_.load(std::memory_order_relaxed)) select_program(k);
        return result::Ok;
    }
    const int32_t index = index_of(id);
    if (index < 0) return result::InvalidArgument;
    values_.store(index, plain_from_normalised(index, normalized));
    return result::Ok;
}

Result Nym3BandEQ_VST3::setComponentHandler(vst3::IComponentHandler* handler) {
    // Setting the same handler again must not change its reference count.
    if (handler == handler_) return result::Ok;
    // The new handler is retained before the old one is released, in case releasing the old one
    // drops the last other reference to the new.
    if (handler != nullptr) handler->addRef();
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    return result::Ok;
}

// A name other than kEditorViewName, or a null one, gets a null view, as does any name in a build
// without NYM_VST3_EDITOR.
vst3::IPlugView* Nym3BandEQ_VST3::createView(const char* name) {
#if NYM_VST3_EDITOR
    if (name != nullptr && std::strcmp(name, vst3::kEditorViewName) == 0)
        return EditorView::make(*this);
#else
    (void)name;
#endif
    return nullptr;
}

// Opens an edit of one parameter, which performEdit carries on and endEdit closes. With no handler
// set there is nobody to tell, and the result is False.
Result Nym3BandEQ_VST3::beginEdit(vst3::ParamId id) {
    if (index_of(id) < 0) return result::InvalidArgument;
    return handler_ != nullptr ? handler_->beginEdit(id) : result::False;
}

Result Nym3BandEQ_VST3::performEdit(vst3::ParamId id, vst3::ParamValue normalized) {
    // Stored before the host is told, so a host that asks for the value from inside its handler
    // gets the new one. Without a handler the value is still kept, although the result is False.
    if (setParamNormalized(id, normalized) != result::Ok) return result::InvalidArgument;
    return handler_ != nullptr ? handler_->performEdit(id, normalized) : result::False;
}

Result Nym3BandEQ_VST3::endEdit(vst3::ParamId id) {
    if (index_of(id) < 0) return result::InvalidArgument;
    return handler_ != nullptr ? handler_->endEdit(id) : result::False;
}

// ---- IUnitInfo ---------------------------------------------------------------------------

void Nym3BandEQ_VST3::select_program(int32_t k) {
    const nym_presets::Values values = nym_presets::values_of(program(k));
    for (int32_t i = 0; i < kParameterCount; ++i) values_.store(i, values[static_cast<size_t>(i)]);
    program_.store(k, std::memory_order_relaxed);
    // One object in both roles: the processor takes the program as it takes a state, and
    // reports the values at its next block. Not restartComponent from here: Ardour 7 calls
    // this holding the lock its restartComponent waits for, and never returns.
    report_values_.store(true);
    state_handover_.publish(values_.record());
}

void Nym3BandEQ_VST3::follow_program_of(const nym_dsp::StateRecord& record) {
    double values[kParameterCount];
    for (int32_t i = 0; i < kParameterCount; ++i) values[i] = nym_dsp::value_of(record, i);
    const int32_t k = program_with_values(values, kParameterCount);
    if (k >= 0) program_.store(k, std::memory_order_relaxed);
}

int32_t Nym3BandEQ_VST3::getUnitCount() { return 1; }

Result Nym3BandEQ_VST3::getUnitInfo(int32_t unitIndex, vst3::UnitInfo* info) {
    if (unitIndex != 0 || info == nullptr) return result::InvalidArgument;
    *info = {};
    info->id = vst3::kRootUnitId;
    info->parentUnitId = vst3::kNoParentUnitId;
    vst3::copyToUtf16(info->name, "Root");
    info->programListId = kProgramListId;
    return result::Ok;
}

int32_t Nym3BandEQ_VST3::getProgramListCount() { return 1; }

Result Nym3BandEQ_VST3::getProgramListInfo(int32_t listIndex, vst3::ProgramListInfo* info) {
    if (listIndex != 0 || info == nullptr) return result::InvalidArgument;
    *info = {};
    info->id = kProgramListId;
    vst3::copyToUtf16(info->name, "Factory Presets");
    info->programCount = program_count();
    return result::Ok;
}

Result Nym3BandEQ_VST3::getProgramName(int32_t listId, int32_t programIndex, char16_t* name) {
    if (listId != kProgramListId || programIndex < 0 || programIndex >= program_count() || name == nullptr)
        return result::InvalidArgument;
    vst3::utf8ToUtf16(program(programIndex).name, name, vst3::kString128Units);
    return result::Ok;
}

Result Nym3BandEQ_VST3::getProgramInfo(int32_t, int32_t, const char*, char16_t*) { return result::False; }
Result Nym3BandEQ_VST3::hasProgramPitchNames(int32_t, int32_t) { return result::False; }
Result Nym3BandEQ_VST3::getProgramPitchName(int32_t, int32_t, int16_t, char16_t*) { return result::False; }
int32_t Nym3BandEQ_VST3::getSelectedUnit() { return vst3::kRootUnitId; }
Result Nym3BandEQ_VST3::selectUnit(int32_t unitId) {
    return unitId == vst3::kRootUnitId ? result::Ok : result::InvalidArgument;
}
Result Nym3BandEQ_VST3::getUnitByBus(int32_t, int32_t, int32_t, int32_t, int32_t* unitId) {
    if (unitId == nullptr) return result::InvalidArgument;
    *unitId = vst3::kRootUnitId;
    return result::Ok;
}
Result Nym3BandEQ_VST3::setUnitProgramData(int32_t, int32_t, vst3::IBStream*) { return result::NotImplemented; }

}  // namespace nym_vst3
