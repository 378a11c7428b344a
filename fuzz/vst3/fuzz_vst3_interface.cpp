// Drives one instance through the VST 3 interfaces only, as a hostile host would: the
// fuzzer's bytes become a sequence of calls reached from GetPluginFactory — set-up at any
// rate and sample size, activation, bus arrangements, process calls of any length with
// parameter queues holding any identifiers, offsets and values, state streams of any bytes
// (whole, cut short, handed out in pieces), controller reads, texts to parse, queries for
// any interface. Teardown comes last, always, in the host's order.
//
// Besides crashes and the sanitizers' findings, the target aborts when
//  - a block of finite input within the bound comes out non-finite (after bad audio, not a
//    number, infinities or values far beyond the bound, the output must be finite again
//    from the next block on; in single precision once nothing beyond 1e30 has
//    been fed),
//  - a state the plug-in writes does not decode, or is not kStateBytes long,
//  - a refused setState changes the state the plug-in then writes,
//  - a setState reads past the record or seeks,
//  - a normalised value read back lies outside 0..1,
//  - a query answered with "no interface" leaves a pointer behind.
#include "dsp/state_record.h"
#include "fuzz/support/bad_audio.h"
#include "fuzz/support/fuzz_input.h"
#include "hosts/vst3/host_objects.h"
#include "vst3/interface/vst3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

// Declared by hand because the harness needs only this one entry point; everything else is reached
// through the interfaces it leads to.
extern "C" vst3::IPluginFactory* GetPluginFactory();

namespace {

using nym_fuzz::Bytes;
using nym_fuzz::SplitMix;
using vst3_hosting::MemoryStream;
using vst3_hosting::ParamChanges;
using vst3_hosting::Point;

using vst3::Result;
namespace result = vst3::result;

constexpr int32_t kMaxFrames = 2048;
constexpr int64_t kMaxFramesPerInput = 1 << 14;
constexpr int kMaxCalls = 2000;
using nym_fuzz::kFloatSafeBound;
using nym_fuzz::kInputBound;

// Whether a value beyond 1e30 has been fed to this input's instance.
bool beyond_float_range_fed = false;

// It does not return, which is what lets Stream::seek end without a result.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "FAULT: %s\n", what);
    std::abort();
}

// A value a host might send: mostly inside 0..1, sometimes at the ends, sometimes wild.
double host_value(Bytes& in) {
    // Five of the eight remainders take the default, where 0 and 65535 map exactly to 0.0 and 1.0.
    // Case 2 is the one that can leave the range.
    switch (in.u8() % 8) {
    case 0: return 0.0;
    case 1: return 1.0;
    case 2: return in.f64();
    default: return static_cast<double>(in.u16()) / 65535.0;
    }
}

vst3::ParamId any_id(Bytes& in) {
    const uint8_t pick = in.u8();
    // 200 of 256 picks land on 0..14 (a pick of 47 gives 2), so most calls get past an identifier
    // check; the last 16 picks allow any 32-bit value.
    if (pick < 200) return pick % 15;
    if (pick < 240) return 1000;
    return in.u32();
}

std::vector<uint8_t> saved_state(vst3::IComponent* component) {
    MemoryStream stream;
    if (component->getState(&stream) != result::Ok) fail("getState refused");
    nym_dsp::StateRecord record;
    if (stream.bytes().size() != nym_dsp::kStateBytes ||
        !nym_dsp::decode_state(stream.bytes().data(), stream.bytes().size(), record)) {
        fail("the saved state does not decode");
    }
    return stream.bytes();
}

template <typename Sample>
void process(vst3::IAudioProcessor* processor, Bytes& in, int32_t size, int64_t& budget) {
    int32_t frames = static_cast<int32_t>(in.u16() % (kMaxFrames + 1));
    if (frames > budget) frames = static_cast<int32_t>(budget);
    budget -= frames;
    const double level = std::ldexp(1.0, static_cast<int>(in.u8() % 21)) * 1e-5;
    SplitMix noise(in.u64());
    std::vector<Sample> l(static_cast<size_t>(frames)), r(l), out_l(l), out_r(l);
    const bool bad_audio = (noise.next() & 3) == 0;
    bool bad_block = false;
    for (int32_t n = 0; n < frames; ++n) {
        l[n] = static_cast<Sample>(std::min(kInputBound, level) * noise.bipolar());
        r[n] = static_cast<Sample>(std::min(kInputBound, level) * noise.bipolar());
        if (!bad_audio) continue;
        for (Sample* v : {&l[n], &r[n]}) {
            *v = nym_fuzz::with_bad_samples(*v, noise.next());
            const double x = static_cast<double>(*v);
            bad_block = bad_block || !(std::fabs(x) <= kInputBound);
            if (std::isfinite(x) && std::fabs(x) > kFloatSafeBound)
                beyond_float_range_fed = true;
        }
    }
    const bool in_place = in.u8() & 1;
    Sample* ins[2] = {l.data(), r.data()};
    Sample* outs[2] = {in_place ? l.data() : out_l.data(), in_place ? r.data() : out_r.data()};
    vst3_hosting::StereoData<Sample> call(ins, outs, frames, (in.u8() % 16 == 0) ? 1 : 2);
    ParamChanges changes;
    const int queues = in.u8() % 6;
    for (int q = 0; q < queues; ++q) {
        const vst3::ParamId id = any_id(in);
        const int count = in.u8() % 5;
        std::vector<Point> points;
        int32_t offset = 0;
        for (int p = 0; p < count; ++p) {
            const uint8_t step = in.u8();
            // Any 32-bit offset a host could send; a step past the largest wraps around.
            offset = static_cast<int32_t>((step == 255) ? in.u32()
                                                        : static_cast<uint32_t>(offset) + step);
            points.push_back({offset, host_value(in)});
        }
        changes.add(id, std::move(points));
    }
    vst3::ProcessData& data = call.data();
    data.symbolicSampleSize = size;
    data.numSamples = (in.u8() % 32 == 0) ? -frames : frames;
    data.inputParameterChanges = (in.u8() % 8 == 0) ? nullptr : &changes;
    processor->process(&data);
    if (bad_block || (sizeof(Sample) == 4 && beyond_float_range_fed)) return;
    for (int32_t n = 0; n < frames; ++n) {
        if (!std::isfinite(static_cast<double>(outs[0][n])) ||
            !std::isfinite(static_cast<double>(outs[1][n]))) {
            fail("finite input came out as non-finite output, or bad audio stuck");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    beyond_float_range_fed = false;
    vst3::IPluginFactory* factory = GetPluginFactory();
    const vst3::Uid class_id = vst3::uidFromWords(0x4E335633, 0x9A2C4B71, 0xB85E1D04, 0x6F3A27C9);
    void* object = nullptr;
    if (factory->createInstance(class_id.bytes, vst3::IComponent::iid.bytes, &object) !=
        result::Ok) {
        fail("no instance");
    }
    factory->release();
    auto* component = static_cast<vst3::IComponent*>(object);
    void* p = nullptr;
    component->queryInterface(vst3::IAudioProcessor::iid.bytes, &p);
    auto* processor = static_cast<vst3::IAudioProcessor*>(p);
    component->queryInterface(vst3::IEditController::iid.bytes, &p);
    auto* controller = static_cast<vst3::IEditController*>(p);
    component->initialize(nullptr);
    controller->initialize(nullptr);

    int32_t sample_size = vst3::sample_size::Float32;
    int64_t budget = kMaxFramesPerInput;
    for (int call = 0; call < kMaxCalls && !in.empty(); ++call) {
        switch (in.u8() % 11) {
        case 0: {
            const double rates[] = {44100, 48000, 96000, 22050, 192000, 8000, 1e9, -1, NAN};
            const double rate = rates[in.u8() % 9];
            vst3::ProcessSetup setup{0, static_cast<int32_t>(in.u8() % 3), 512, rate};
            if (processor->setupProcessing(&setup) == result::Ok) {
                sample_size = setup.symbolicSampleSize;
            }
            break;
        }
        case 1: component->setActive(in.u8() & 1); break;
        case 2: processor->setProcessing(in.u8() & 1); break;
        case 3:
        case 4:
            if (sample_size == vst3::sample_size::Float64) {
                process<double>(processor, in, sample_size, budget);
            } else {
                process<float>(processor, in, sample_size, budget);
            }
            break;
        case 5: {
            // A stream starting with a valid record or with the fuzzer's bytes, cut anywhere,
            // with data after it.
            std::vector<uint8_t> bytes;
            if (in.u8() & 1) {
                nym_dsp::StateRecord record;
                for (auto& band : record.bands) band = {1.0, 1000.0, 0.0};
                record.bands[0].freq = 100.0;
                record.bands[1].freq = 200.0;
                record.bands[3].freq = 2000.0;
                record.bands[4].freq = 6000.0;
                const auto good = nym_dsp::encode_state(record);
                bytes.assign(good.begin(), good.end());
                const int flips = in.u8() % 3;
                for (int f = 0; f < flips; ++f) bytes[in.u8() % bytes.size()] ^= in.u8();
            } else {
                const size_t n = in.u8();
                for (size_t i = 0; i < n; ++i) bytes.push_back(in.u8());
            }
            bytes.resize(std::min(bytes.size(), static_cast<size_t>(in.u8()) * 2));
            bytes.insert(bytes.end(), 16, 0x5A);
            const std::vector<uint8_t> before = saved_state(component);
            MemoryStream stream(bytes);
            stream.hand_out_pieces_of(in.u8() % 9);
            const bool controller_side = in.u8() & 1;
            const Result answer = controller_side ? controller->setComponentState(&stream)
                                                  : component->setState(&stream);
            if (stream.seeks() != 0) fail("the plug-in seeks in a state stream");
            if (stream.position() > nym_dsp::kStateBytes) fail("setState read past the record");
            if (answer != result::Ok && saved_state(component) != before) {
                fail("a refused state changed the saved state");
            }
            break;
        }
        case 6: saved_state(component); break;
        case 7: {
            const vst3::ParamId id = any_id(in);
            controller->setParamNormalized(id, host_value(in));
            const double x = controller->getParamNormalized(id);
            if (!(x >= 0.0 && x <= 1.0)) fail("a normalised value outside 0..1");
            break;
        }
        case 8: {
            const vst3::ParamId id = any_id(in);
            char16_t text[128];
            controller->getParamStringByValue(id, host_value(in), text);
            const size_t n = in.u8() % 128;
            for (size_t i = 0; i < n; ++i)
                text[i] = static_cast<char16_t>(in.u8() % 2 ? in.u16() : in.u8());
            text[std::min<size_t>(n, 127)] = 0;
            double x = 0.5;
            if (controller->getParamValueByString(id, text, &x) == result::Ok &&
                !(x >= 0.0 && x <= 1.0)) {
                fail("a parsed value outside 0..1");
            }
            vst3::ParameterInfo info;
            controller->getParameterInfo(static_cast<int32_t>(in.u8()) - 8, &info);
            break;
        }
        case 9: {
            vst3::SpeakerArrangement ins[2] = {in.u64() % 4 ? 3 : in.u64(), in.u64()};
            vst3::SpeakerArrangement outs[2] = {in.u64() % 4 ? 3 : in.u64(), in.u64()};
            processor->setBusArrangements(ins, in.u8() % 3, outs, in.u8() % 3);
            component->activateBus(in.u8() % 3, in.u8() % 3, in.u8() % 3, in.u8() & 1);
            break;
        }
        case 10: {
            char iid[16];
            for (char& c : iid) c = static_cast<char>(in.u8());
            void* answer = &answer;
            if (component->queryInterface(iid, &answer) == result::Ok) {
                static_cast<vst3::FUnknown*>(answer)->release();
            } else if (answer != nullptr) {
                fail("a refused query left a pointer");
            }
            break;
        }
        }
    }
    processor->setProcessing(0);
    component->setActive(0);
    controller->setComponentHandler(nullptr);
    controller->terminate();
    component->terminate();
    controller->release();
    processor->release();
    if (component->release() != 0) fail("references left after teardown");
    return 0;
}
