// Drives the module through clap_entry only, as a careless host would: the fuzzer's bytes
// become instances made for hosts of any version and a sequence of calls on them in any
// order: activation at any rate and block sizes, process blocks of either precision with
// event lists of any events at any times (out of order, beyond the block, of unknown ids,
// spaces and sizes, values that are not numbers), flush, parameter records, values and
// texts with buffers of any size, and state saved and loaded through streams that move a
// few bytes at a time, fail, or carry any bytes. Destroy comes last, always.
//
// Besides crashes and the sanitizers' findings, the target aborts when
//  - a value from get_value or text_to_value lies outside its parameter's range,
//  - value_to_text writes beyond the capacity given or leaves no terminating zero,
//  - a block of finite input within the bound comes out non-finite (after bad audio, not a
//    number, infinities or values far beyond the bound, the output must be finite again
//    from the next block on; in single precision once nothing beyond 1e30 has
//    been fed), or a failed block wrote its outputs,
//  - a saved record is not 200 bytes or does not load back.
#include "clap/interface/abi.h"
#include "clap/interface/events.h"
#include "clap/interface/extensions.h"
#include "fuzz/support/bad_audio.h"
#include "fuzz/support/fuzz_input.h"
#include "hosts/clap/host_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace clap;

// Turns one input into one plugin lifetime: LLVMFuzzerTestOneInput opens the entry, creates and
// inits a plugin, and lets a Session take step after step until the bytes or the call limit run
// out. One Bytes cursor is passed through everything, so each choice depends on how much the
// earlier choices read. Session asks for the parameter ranges once at its start and holds later
// answers against them. Events, Sink and the two streams stand in for the host's side of the
// interface and carry a pointer to themselves in ctx, so they must stay where they were built
// while the plugin uses them.
extern "C" const PluginEntry clap_entry;

namespace {

using nym_fuzz::Bytes;
using nym_fuzz::SplitMix;
using clap_hosting::InputList;
using clap_hosting::ReadStream;
using clap_hosting::WriteStream;

constexpr uint32_t kMaxFrames = 2048;
constexpr int64_t kMaxFramesPerInput = 1 << 14;
constexpr int kMaxCalls = 3000;
using nym_fuzz::kFloatSafeBound;
using nym_fuzz::kInputBound;

// Aborting is what makes the fuzzer keep the input. Being noreturn, it also lets callers go on to
// use a pointer or index they have just checked.
[[noreturn]] void fail(const char* what, long detail) {
    std::fprintf(stderr, "FAULT: %s (%ld)\n", what, detail);
    std::abort();
}

struct Range {
    double minimum, maximum;
};

// Each parameter's range as the module's own parameter records state it.
Range range_from_info(const PluginParams& params, const Plugin* plugin, Id id) {
    ParamInfo info;
    // The id is handed over as the record's index, so this relies on parameter n standing at index
    // n.
    if (!params.getInfo(plugin, id, &info)) fail("no record for a parameter", id);
    return {info.minValue, info.maxValue};
}

double any_value(Bytes& in) {
    static const double kValues[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        0.0,
        -0.0,
        0.5,
        1.0,
        0.1,
        10.0,
        20.0,
        -20.0,
        1000.0,
        20000.0,
        1e9,
        -1e9,
        0.49999999,
    };
    constexpr uint8_t kCount = sizeof(kValues) / sizeof(kValues[0]);
    const uint8_t pick = in.u8();
    // With 19 values in the table, picks 0 to 151 choose from it, eight picks for each value, and
    // 152 to 255 take eight raw bytes as a double. More than 31 entries would leave no pick for
    // the raw case.
    if (pick < kCount * 8) return kValues[pick % kCount];
    const uint64_t bits = in.u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What the module lists: the band values, the bypass and the controls after it; and the
// size of the record it saves.
constexpr Id kParams = 30;
constexpr size_t kRecordBytes = 200;

Id any_id(Bytes& in) {
    const uint8_t pick = in.u8();
    if (pick < 240) return pick % (kParams + 2);  // the last two are unknown
    return in.u32();
}

void fill_events(InputList& events, Bytes& in, uint32_t frames) {
    const uint8_t count = in.u8() % 24;
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t kind = in.u8();
        const uint32_t time = (kind & 0x80) ? in.u32() : (frames > 0 ? in.u16() % frames : 0);
        if ((kind & 7) < 5) {
            ParamValueEvent event = paramValueEvent(time, any_id(in), any_value(in));
            if ((kind & 0x40) != 0) event.header.spaceId = in.u16();
            if ((kind & 0x20) != 0) event.header.size = in.u8();  // possibly too short
            events.add_raw(&event, sizeof event);
        } else if ((kind & 7) == 5) {
            ParamModEvent event{};
            event.header = {sizeof event, time, CoreEventSpaceId, event_type::ParamMod, 0};
            event.paramId = any_id(in);
            event.amount = any_value(in);
            events.add_raw(&event, sizeof event);
        } else {
            EventHeader header = {sizeof(EventHeader), time, CoreEventSpaceId,
                                  static_cast<uint16_t>(in.u8() % 16), 0};
            events.add_raw(&header, sizeof header);
        }
    }
}

class Sink {
public:
    Sink() { list_ = {this, try_push}; }
    const OutputEvents* list() const { return &list_; }

private:
    // Accepts and drops every event, so the plugin never meets a full output queue here.
    static bool try_push(const OutputEvents*, const EventHeader* event) {
        if (event == nullptr || event->size < sizeof(EventHeader))
            fail("malformed output event", 0);
        return true;
    }
    OutputEvents list_;
};

// Offers no host extension, so the plugin has to manage with the bare Host record.
const void* host_extension(const Host*, const char*) { return nullptr; }
void host_nothing(const Host*) {}

class Session {
public:
    Session(const Plugin* plugin) : plugin_(plugin) {
        params_ = static_cast<const PluginParams*>(plugin->getExtension(plugin, extension::Params));
        state_ = static_cast<const PluginState*>(plugin->getExtension(plugin, extension::State));
        if (params_ == nullptr || state_ == nullptr) fail("extension missing", 0);
        for (Id id = 0; id < kParams; ++id) ranges_[id] = range_from_info(*params_, plugin_, id);
    }

    void step(Bytes& in, int64_t& frames_left) {
        // No record is kept of whether the plugin is active or processing, so calls in the wrong
        // state are reached on purpose. Values 10 and 11 both load arbitrary bytes.
        switch (in.u8() % 12) {
        case 0: activate(in); break;
        case 1: plugin_->deactivate(plugin_); break;
        case 2: plugin_->startProcessing(plugin_); break;
        case 3: plugin_->stopProcessing(plugin_); break;
        case 4: plugin_->reset(plugin_); break;
        case 5: process<float>(in, frames_left); break;
        case 6: process<double>(in, frames_left); break;
        case 7: flush(in); break;
        case 8: values_and_texts(in); break;
        case 9: save_and_load_back(in); break;
        default: load_any(in); break;
        }
    }

private:
    void activate(Bytes& in) {
        static const double kRates[] = {44100.0, 48000.0, 96000.0, 22050.0, 192000.0,
                                        32000.0, 8000.0,  0.0,     -1.0,    400000.0};
        const uint8_t pick = in.u8();
        const double rate = pick < 200 ? kRates[pick % 10] : any_value(in);
        const uint32_t min_frames = (in.u8() & 1) ? in.u32() : 1 + in.u8();
        const uint32_t max_frames = (in.u8() & 1) ? in.u32() : kMaxFrames;
        if (plugin_->activate(plugin_, rate, min_frames, max_frames)) beyond_float_range_fed_ = false;
    }

    template <typename Sample> void process(Bytes& in, int64_t& frames_left) {
        uint32_t frames = in.u16() % (kMaxFrames + 1);
        frames = static_cast<uint32_t>(std::min<int64_t>(frames, frames_left));
        const uint8_t flags = in.u8();
        SplitMix rng(in.u64());
        const size_t length = std::max<uint32_t>(frames, 1);
        std::vector<Sample> input[2] = {std::vector<Sample>(length), std::vector<Sample>(length)};
        std::vector<Sample> output[2] = {std::vector<Sample>(length), std::vector<Sample>(length)};
        const Sample guard = static_cast<Sample>(-123.25);
        for (int c = 0; c < 2; ++c) {
            for (auto& s : input[c]) {
                const double v =
                    (flags & 2) ? (rng.unit() * 2.0 - 1.0) * kInputBound : rng.unit() * 2.0 - 1.0;
                s = static_cast<Sample>(v);
                if (flags & 4) s = nym_fuzz::with_bad_samples(s, rng.next());
            }
            std::fill(output[c].begin(), output[c].end(), guard);
        }
        bool bad_block = false;
        for (int c = 0; c < 2; ++c) {
            for (uint32_t i = 0; i < frames; ++i) {
                const double v = static_cast<double>(input[c][i]);
                bad_block = bad_block || !(std::fabs(v) <= kInputBound);
                if (std::isfinite(v) && std::fabs(v) > kFloatSafeBound)
                    beyond_float_range_fed_ = true;
            }
        }
        const bool check_finite =
            !bad_block && !(sizeof(Sample) == 4 && beyond_float_range_fed_);
        Sample* ins[2] = {input[0].data(), input[1].data()};
        Sample* outs[2] = {output[0].data(), output[1].data()};
        const bool in_place = flags & 1;
        clap_hosting::StereoCall<Sample> call(ins, in_place ? ins : outs, frames,
                                              (flags & 0x40) ? 1 : 2);
        InputList events;
        fill_events(events, in, frames);
        Sink sink;
        Process& process = call.process();
        process.steadyTime = -1;
        if (flags & 0x80) process.audioInputs = nullptr;
        process.inEvents = events.list();
        process.outEvents = sink.list();
        const ProcessStatus status = plugin_->process(plugin_, &process);
        frames_left -= frames;

        Sample* const* outputs = in_place ? ins : outs;
        for (int c = 0; c < 2; ++c) {
            for (uint32_t i = 0; i < frames; ++i) {
                const Sample s = outputs[c][i];
                if (check_finite && status == process_status::Continue && !std::isfinite(s))
                    fail("finite input gave non-finite output, or bad audio stuck", i);
                if (status == process_status::Error && !in_place && s != guard)
                    fail("a failed block wrote its output", i);
            }
        }
    }

    void flush(Bytes& in) {
        InputList events;
        fill_events(events, in, 0);
        Sink sink;
        params_->flush(plugin_, (in.u8() & 1) ? events.list() : nullptr, sink.list());
    }

    void values_and_texts(Bytes& in) {
        const Id id = any_id(in);
        double value = 0.0;
        const bool known = params_->getValue(plugin_, id, &value);
        if (known != (id < kParams)) fail("get_value answers for the wrong ids", id);
        if (known && !(value >= ranges_[id].minimum && value <= ranges_[id].maximum))
            fail("get_value outside the range", id);

        char text[300];
        std::memset(text, 0x5A, sizeof text);
        const uint32_t capacity = in.u8() % 64;
        const double shown = (in.u8() & 1) ? any_value(in) : value;
        if (params_->valueToText(plugin_, id, shown, text, capacity)) {
            if (capacity < 2) fail("text written into a buffer of fewer than 2 bytes", capacity);
            if (std::memchr(text, 0, capacity) == nullptr) fail("text without its zero", capacity);
        }
        for (size_t i = capacity; i < sizeof text; ++i) {
            if (text[i] != 0x5A) fail("text written beyond the capacity", capacity);
        }

        char typed[40];
        const size_t length = in.u8() % sizeof typed;
        for (size_t i = 0; i < length; ++i) typed[i] = static_cast<char>(in.u8() | 1);
        typed[length] = '\0';
        const void* zero = std::memchr(text, 0, sizeof text);
        if ((in.u8() & 1) && zero != nullptr) {  // a text of ours
            const size_t own = static_cast<size_t>(static_cast<const char*>(zero) - text);
            std::memcpy(typed, text, std::min(length, own));
        }
        double parsed = 0.0;
        if (params_->textToValue(plugin_, id, typed, &parsed)) {
            if (id >= kParams) fail("text_to_value for an unknown id", id);
            if (!(parsed >= ranges_[id].minimum && parsed <= ranges_[id].maximum))
                fail("text_to_value outside the range", id);
        }
    }

    std::vector<uint8_t> save(uint64_t chunk, uint64_t fail_after, bool& ok) {
        WriteStream out(chunk, fail_after);
        ok = state_->save(plugin_, out.stream());
        return out.bytes;
    }

    bool load(std::vector<uint8_t> data, uint64_t chunk, uint64_t fail_at) {
        ReadStream in(std::move(data), chunk, fail_at);
        return state_->load(plugin_, in.stream());
    }

    void save_and_load_back(Bytes& in) {
        const uint64_t chunk = 1 + in.u8() % 150;
        const uint64_t fail_after = (in.u8() & 0x10) ? in.u8() : UINT64_MAX;
        bool ok = false;
        std::vector<uint8_t> bytes = save(chunk, fail_after, ok);
        if (!ok) {
            if (fail_after == UINT64_MAX) fail("save failed on a good stream", 0);
            return;
        }
        if (bytes.size() != kRecordBytes)
            fail("saved record of the wrong size", static_cast<long>(bytes.size()));
        if (!load(bytes, 1 + in.u8() % 150, UINT64_MAX)) fail("own record refused", 0);
        bool again_ok = false;
        if (save(1 << 20, UINT64_MAX, again_ok) != bytes || !again_ok)
            fail("loading our own record changed it", 0);
        // A damaged copy: refused, or if it happens to be valid, loaded; never a crash.
        if (in.u8() & 1) {
            const uint8_t edits = in.u8() % 4;
            for (uint8_t e = 0; e < edits; ++e) bytes[in.u8() % bytes.size()] ^= in.u8();
            load(bytes, 1 + in.u8() % 150, (in.u8() & 0x20) ? in.u8() : UINT64_MAX);
        }
    }

    void load_any(Bytes& in) {
        std::vector<uint8_t> data(in.u8() % 200);
        for (auto& b : data) b = in.u8();
        // Random bytes would hardly ever produce this start, so it is planted about half the time.
        // The size test keeps the copy inside the vector.
        if (data.size() >= 4 && (in.u8() & 1)) std::memcpy(data.data(), "N3EQ", 4);
        load(std::move(data), 1 + in.u8() % 64, (in.u8() & 0x20) ? in.u8() : UINT64_MAX);
    }

    const Plugin* plugin_;
    const PluginParams* params_;
    // Whether a value beyond 1e30 has been fed since the engine last started
    // from silence (activation).
    bool beyond_float_range_fed_ = false;
    const PluginState* state_;
    Range ranges_[kParams];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    if (!clap_entry.init("/fuzz/nym3bandeq.clap")) fail("entry init refused", 0);
    const auto* factory = static_cast<const PluginFactory*>(clap_entry.getFactory(PluginFactoryId));
    if (factory == nullptr) fail("no factory", 0);
    const PluginDescriptor* descriptor = factory->getPluginDescriptor(factory, 0);

    const uint8_t version_pick = in.u8();
    // Major 0 to 2 and minor 0 to 3. The plugin must be created for major 1 and 2 and refused for
    // 0, whatever the minor.
    Host host = {{version_pick % 3u, in.u8() % 4u, 0},
                 nullptr,
                 "fuzz",
                 "",
                 "",
                 "1",
                 host_extension,
                 host_nothing,
                 host_nothing,
                 host_nothing};
    const Plugin* plugin = factory->createPlugin(factory, &host, descriptor->id);
    if ((plugin != nullptr) != (host.clapVersion.major >= 1))
        fail("host version judged wrongly", host.clapVersion.major);
    if (plugin != nullptr) {
        if (!plugin->init(plugin)) fail("plugin init refused", 0);
        Session session(plugin);
        int64_t frames_left = kMaxFramesPerInput;
        // The call limit bounds long inputs made of cheap steps, which the frame budget does not
        // hold back.
        for (int call = 0; call < kMaxCalls && !in.empty(); ++call) session.step(in, frames_left);
        // Comes without a stop or deactivate first, so the plugin may be destroyed while still
        // active.
        plugin->destroy(plugin);
    }
    clap_entry.deinit();
    return 0;
}
