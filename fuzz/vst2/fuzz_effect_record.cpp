// Drives one fresh instance through its effect record only, as a hostile host would: the
// fuzzer's bytes become a sequence of dispatcher requests with any opcode, index, value
// and float, parameter writes with any float, parameter reads, and process calls of any
// length in both precisions. Close comes last, always, because it deletes the instance.
//
// Besides crashes and the sanitizers' findings, the target aborts when
//  - a request writes into the host's buffer beyond the text size the interface gives
//    for that request (the buffer is larger, with canary bytes after the allowed part),
//  - a process call with no frames touches an output buffer,
//  - a block of finite input within the bound comes out non-finite: after bad audio (not a
//    number, infinities, values far beyond the bound) the output must be finite again from
//    the next block on, or, in single precision, once nothing beyond 1e30 has
//    been fed (a state that large cannot be narrowed to float),
//  - a parameter read is not a value from 0 to 1 (0 for an unknown index).
#include "vst2/interface/aeffect.h"
#include "fuzz/support/bad_audio.h"
#include "fuzz/support/fuzz_input.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

extern "C" AEffect* VSTPluginMain(HostCallback host);

namespace {

using nym_fuzz::Bytes;
using nym_fuzz::SplitMix;

constexpr std::size_t kBufferSize = 256;
constexpr unsigned char kCanary = 0xA5;
constexpr int32_t kMaxFrames = 4096;
// Enough for several designs and full transitions per input without slowing the fuzzer.
constexpr int64_t kMaxFramesPerInput = 1 << 14;
constexpr int kMaxCalls = 4000;
using nym_fuzz::kFloatSafeBound;
using nym_fuzz::kInputBound;

[[noreturn]] void fail(const char* what, int32_t opcode, int32_t index) {
    std::fprintf(stderr, "FAULT: %s (opcode %d, index %d)\n", what, opcode, index);
    std::abort();
}

// A finite sample within the bound: silence, ordinary audio, full scale, loud, tiny and
// subnormal values, and every magnitude in between.
template <typename Sample>
Sample random_sample(SplitMix& rng, int style) {
    const double sign = (rng.next() & 1) ? -1.0 : 1.0;
    double v;
    switch (style) {
    case 0: v = 0.0; break;
    case 1: v = rng.unit() * 2.0 - 1.0; break;
    case 2: v = sign * kInputBound; break;
    case 3: v = sign * static_cast<double>(std::numeric_limits<Sample>::denorm_min()) *
                static_cast<double>(rng.next() % 1000 + 1);
        break;
    case 4: v = (rng.next() & 1) ? sign : 0.0; break;  // clicks: the harshest steps
    default: v = sign * rng.unit() * std::pow(10.0, rng.unit() * 50.0 - 44.0); break;
    }
    if (!(std::fabs(v) <= kInputBound)) v = sign * kInputBound;
    return static_cast<Sample>(v);
}

// Audio from a broken upstream: mostly ordinary, with one sample in eight bad.
template <typename Sample>
Sample mostly_bad_audio(SplitMix& rng) {
    if (rng.next() % 8 != 0) return random_sample<Sample>(rng, 1);
    return nym_fuzz::bad_sample<Sample>(rng.next());
}

// Within the bound: the output must be finite.
template <typename Sample>
bool clean(Sample v) { return std::fabs(v) <= kInputBound; }

float interesting_float(Bytes& in) {
    static const float kValues[] = {
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),  -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min() / 2,   std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),      1e30f, -1e30f, -1.0f, -0.0f, 0.0f, 1.0f,
        0.5f, 2.0f, 1.0000001f, -1e-30f, 0.999999940f, 1e-8f, 0.1f,
    };
    constexpr uint8_t kCount = sizeof(kValues) / sizeof(kValues[0]);
    const uint8_t pick = in.u8();
    if (pick < kCount * 4) return kValues[pick % kCount];
    const uint32_t bits = in.u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t any_index(Bytes& in) {
    const uint8_t pick = in.u8();
    if (pick < 240) return static_cast<int32_t>(pick % 20) - 2;  // -2 .. 17
    return static_cast<int32_t>(in.u32());
}

// How many bytes of the host's buffer a request may write: the text size the interface
// gives plus the terminating zero. Every other request must leave the buffer alone: the
// module offers no pin, parameter or chunk records.
std::size_t writable_bytes(int32_t opcode) {
    switch (opcode) {
    case vst2::op::GetProgramName:
    case vst2::op::GetProgramNameIndexed: return vst2::ProgramNameLength + 1;
    case vst2::op::GetParameterLabel:
    case vst2::op::GetParameterDisplay:
    case vst2::op::GetParameterName: return vst2::ParameterTextLength + 1;
    case vst2::op::GetEffectName: return vst2::EffectNameLength + 1;
    case vst2::op::GetVendorString: return vst2::VendorStringLength + 1;
    case vst2::op::GetProductString: return vst2::ProductStringLength + 1;
    default: return 0;
    }
}

// Requests whose buffer carries a text from the host to the module. They get a heap
// block of exactly the size a host provides, so that reading further is caught.
bool is_text_from_host(int32_t opcode) {
    return opcode == vst2::op::SetProgramName || opcode == vst2::op::StringToParameter ||
           opcode == vst2::op::CanDo;
}

intptr_t host_callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

void dispatch(AEffect* effect, Bytes& in) {
    const uint8_t pick = in.u8();
    int32_t opcode = pick < 224 ? static_cast<int32_t>(pick % 80) : static_cast<int32_t>(in.u32());
    if (opcode == vst2::op::Close) opcode = vst2::op::Open;  // close only ever comes last
    const int32_t index = any_index(in);
    const uint8_t value_pick = in.u8();
    const intptr_t value = value_pick < 128 ? static_cast<intptr_t>(value_pick % 8) - 1
                                            : static_cast<intptr_t>(in.u64());
    const float opt = interesting_float(in);
    const uint8_t ptr_pick = in.u8();

    if (ptr_pick < 16) {
        effect->dispatcher(effect, opcode, index, value, nullptr, opt);
        return;
    }
    if (is_text_from_host(opcode)) {
        // A program name fills the host's 24 + 1 bytes; other texts are C strings.
        const std::size_t length = opcode == vst2::op::SetProgramName
                                       ? vst2::ProgramNameLength + 1
                                       : static_cast<std::size_t>(ptr_pick % 40) + 1;
        std::vector<char> text(length);
        for (std::size_t i = 0; i + 1 < length; ++i) text[i] = static_cast<char>(in.u8() | 1);
        text[length - 1] = '\0';
        if (opcode == vst2::op::SetProgramName && (ptr_pick & 1)) text[in.u8() % length] = '\0';
        effect->dispatcher(effect, opcode, index, value, text.data(), opt);
        return;
    }

    unsigned char buffer[kBufferSize];
    std::memset(buffer, kCanary, sizeof buffer);
    effect->dispatcher(effect, opcode, index, value, buffer, opt);
    const std::size_t allowed = writable_bytes(opcode);
    bool written = false;
    for (std::size_t i = 0; i < kBufferSize; ++i) {
        if (buffer[i] == kCanary) continue;
        if (i >= allowed) fail("write beyond the text size the interface allows", opcode, index);
        written = true;
    }
    if (written && std::memchr(buffer, 0, allowed) == nullptr)
        fail("text written without a terminating zero", opcode, index);
}

void read_parameter(AEffect* effect, Bytes& in) {
    const int32_t index = any_index(in);
    const float value = effect->getParameter(effect, index);
    if (index < 0 || index >= effect->numParams) {
        if (value != 0.0f) fail("unknown parameter reads as non-zero", -1, index);
    } else if (!(value >= 0.0f && value <= 1.0f)) {
        fail("parameter reads outside 0..1", -1, index);
    }
}

// Whether a value beyond 1e30 has been fed since the instance was made.
bool beyond_float_range_fed = false;

template <typename Sample>
void process(AEffect* effect, Bytes& in, int64_t& frames_left) {
    int32_t frames = static_cast<int16_t>(in.u16());
    if (frames > kMaxFrames) frames = frames % (kMaxFrames + 1);
    if (frames > frames_left) frames = static_cast<int32_t>(frames_left);
    const uint8_t flags = in.u8();
    const bool in_place = flags & 1;
    const int style = (flags >> 1) % 8;
    SplitMix rng(in.u64());

    // Exactly the announced length, each channel its own block, so that any access
    // outside it is caught. A call without frames gets one guard sample per channel.
    const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 1;
    std::vector<Sample> input[2] = {std::vector<Sample>(length), std::vector<Sample>(length)};
    std::vector<Sample> output[2] = {std::vector<Sample>(length), std::vector<Sample>(length)};
    const Sample guard = static_cast<Sample>(-123.25);
    for (int c = 0; c < 2; ++c) {
        for (auto& s : input[c]) s = style == 7 ? mostly_bad_audio<Sample>(rng) : random_sample<Sample>(rng, style);
        for (auto& s : output[c]) s = guard;
    }
    bool bad_block = false;
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            const Sample v = input[c][static_cast<std::size_t>(i)];
            bad_block = bad_block || !clean(v);
            if (std::isfinite(v) && std::fabs(static_cast<double>(v)) > kFloatSafeBound)
                beyond_float_range_fed = true;
        }
    }
    Sample* ins[2] = {input[0].data(), input[1].data()};
    Sample* outs[2] = {output[0].data(), output[1].data()};
    Sample** outputs = in_place ? ins : outs;

    if constexpr (sizeof(Sample) == sizeof(float)) {
        effect->processReplacing(effect, ins, outputs, frames);
    } else {
        effect->processDoubleReplacing(effect, ins, outputs, frames);
    }

    if (frames <= 0) {
        for (int c = 0; c < 2; ++c) {
            if (!in_place && output[c][0] != guard) fail("empty call wrote an output", -1, frames);
        }
        return;
    }
    frames_left -= frames;
    if (bad_block) return;
    if (sizeof(Sample) == sizeof(float) && beyond_float_range_fed) return;
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(outputs[c][i]))
                fail("finite input gave non-finite output, or bad audio stuck", -1, i);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    beyond_float_range_fed = false;
    AEffect* effect = VSTPluginMain(&host_callback);
    if (effect == nullptr) fail("no effect from the entry", -1, -1);
    if (effect->magic != vst2::EffectMagic) fail("effect record without its magic", -1, -1);

    int64_t frames_left = kMaxFramesPerInput;
    for (int call = 0; call < kMaxCalls && !in.empty(); ++call) {
        switch (in.u8() % 6) {
        case 0:
        case 1: dispatch(effect, in); break;
        case 2: effect->setParameter(effect, any_index(in), interesting_float(in)); break;
        case 3: read_parameter(effect, in); break;
        case 4: process<float>(effect, in, frames_left); break;
        default: process<double>(effect, in, frames_left); break;
        }
    }
    if (effect->dispatcher(effect, vst2::op::Close, 0, 0, nullptr, 0.0f) != 1)
        fail("close did not answer 1", vst2::op::Close, 0);
    return 0;
}
