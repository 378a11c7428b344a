#include "vst2/interface/audioeffect.h"

#include <cmath>
#include <cstdlib>

namespace {

// The host holds only the record; these find the instance behind it. A host that
// calls with a record it has already closed, or with none, gets nothing done.
AudioEffect* instance_of(AEffect* effect) {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

intptr_t dispatch_entry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) {
    AudioEffect* instance = instance_of(effect);
    return instance != nullptr ? instance->dispatcher(opcode, index, value, ptr, opt) : 0;
}

// The old accumulating entry: every host of interface version 2.4 uses the
// replacing ones, so it is accepted and ignored.
void accumulating_entry(AEffect*, float**, float**, int32_t) {}

// A block is worked only on buffers that are there: a host that hands over a missing
// array or channel gets nothing done, its other buffers untouched, rather than a crash.
// A count of zero or less reads nothing, so the pointers do not matter then.
template <typename Sample>
bool buffers_present(const AEffect* effect, Sample** inputs, Sample** outputs, int32_t frames) {
    if (frames <= 0) return true;
    if (inputs == nullptr || outputs == nullptr) return false;
    for (int32_t c = 0; c < effect->numInputs; ++c)
        if (inputs[c] == nullptr) return false;
    for (int32_t c = 0; c < effect->numOutputs; ++c)
        if (outputs[c] == nullptr) return false;
    return true;
}

void replacing_entry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    AudioEffect* instance = instance_of(effect);
    if (instance != nullptr && buffers_present(effect, inputs, outputs, frames)) {
        instance->processReplacing(inputs, outputs, frames);
    }
}

void double_replacing_entry(AEffect* effect, double** inputs, double** outputs, int32_t frames) {
    AudioEffect* instance = instance_of(effect);
    if (instance != nullptr && buffers_present(effect, inputs, outputs, frames)) {
        instance->processDoubleReplacing(inputs, outputs, frames);
    }
}

void set_parameter_entry(AEffect* effect, int32_t index, float value) {
    if (AudioEffect* instance = instance_of(effect)) instance->setParameter(index, value);
}

float get_parameter_entry(AEffect* effect, int32_t index) {
    AudioEffect* instance = instance_of(effect);
    return instance != nullptr ? instance->getParameter(index) : 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams) : host_(host) {
    effect_.magic = vst2::EffectMagic;
    effect_.dispatcher = dispatch_entry;
    effect_.process = accumulating_entry;
    effect_.setParameter = set_parameter_entry;
    effect_.getParameter = get_parameter_entry;
    effect_.numPrograms = numPrograms;
    effect_.numParams = numParams;
    effect_.ioRatio = 1.0f;
    effect_.object = this;
    effect_.processReplacing = replacing_entry;
    effect_.processDoubleReplacing = double_replacing_entry;
}

AudioEffect::~AudioEffect() = default;

void* AudioEffect::operator new(std::size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr) std::abort();
    return memory;
}

void* AudioEffect::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size);
}

void AudioEffect::operator delete(void* memory) noexcept { std::free(memory); }

void AudioEffect::processReplacing(float**, float**, int32_t) {}
void AudioEffect::processDoubleReplacing(double**, double**, int32_t) {}

void AudioEffect::setParameter(int32_t, float) {}
float AudioEffect::getParameter(int32_t) { return 0.0f; }

void AudioEffect::setProgramName(char*) {}
// The text defaults answer with an empty text.
void AudioEffect::getProgramName(char* name) {
    if (name != nullptr) name[0] = '\0';
}
void AudioEffect::getParameterLabel(int32_t, char* text) {
    if (text != nullptr) text[0] = '\0';
}
void AudioEffect::getParameterDisplay(int32_t, char* text) {
    if (text != nullptr) text[0] = '\0';
}
void AudioEffect::getParameterName(int32_t, char* text) {
    if (text != nullptr) text[0] = '\0';
}

void AudioEffect::open() {}
void AudioEffect::close() {}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}

void AudioEffect::setSampleRate(float sampleRate) { sample_rate_ = sampleRate; }
void AudioEffect::setBlockSize(int32_t blockSize) { block_size_ = blockSize; }

void AudioEffect::setProgram(int32_t program) {
    if (program >= 0 && program < effect_.numPrograms) program_ = program;
}

int32_t AudioEffect::getProgram() const { return program_; }

bool AudioEffect::canParameterBeAutomated(int32_t) { return true; }
bool AudioEffect::string2parameter(int32_t, char*) { return false; }

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    // Some hosts probe the text requests without a buffer; those are ignored.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case vst2::op::Open: open(); return 0;
    case vst2::op::Close:
        close();
        // The record lives inside the instance: nothing may be touched after this.
        delete this;
        return 1;
    case vst2::op::SetProgram:
        // Checked before narrowing, so that a huge value cannot wrap into range.
        if (value >= 0 && value < effect_.numPrograms) setProgram(static_cast<int32_t>(value));
        return 0;
    case vst2::op::GetProgram: return getProgram();
    case vst2::op::SetProgramName:
        if (text != nullptr) setProgramName(text);
        return 0;
    case vst2::op::GetProgramName:
        if (text != nullptr) getProgramName(text);
        return 0;
    case vst2::op::GetParameterLabel:
        if (text != nullptr) getParameterLabel(index, text);
        return 0;
    case vst2::op::GetParameterDisplay:
        if (text != nullptr) getParameterDisplay(index, text);
        return 0;
    case vst2::op::GetParameterName:
        if (text != nullptr) getParameterName(index, text);
        return 0;
    case vst2::op::SetSampleRate: setSampleRate(opt); return 0;
    case vst2::op::SetBlockSize: setBlockSize(static_cast<int32_t>(value)); return 0;
    case vst2::op::MainsChanged:
        if (value != 0) {
            resume();
        } else {
            suspend();
        }
        return 0;
    case vst2::op::CanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case vst2::op::StringToParameter:
        return text != nullptr && string2parameter(index, text) ? 1 : 0;
    default: return 0;
    }
}

AEffect* AudioEffect::getAeffect() { return &effect_; }
HostCallback AudioEffect::getHostCallback() const { return host_; }

void AudioEffect::setNumInputs(int32_t inputs) { effect_.numInputs = inputs; }
void AudioEffect::setNumOutputs(int32_t outputs) { effect_.numOutputs = outputs; }
void AudioEffect::setUniqueID(int32_t id) { effect_.uniqueID = id; }
void AudioEffect::canProcessReplacing(bool state) { setFlag(vst2::flag::CanReplacing, state); }
void AudioEffect::canDoubleReplacing(bool state) { setFlag(vst2::flag::CanDoubleReplacing, state); }

float AudioEffect::getSampleRate() const { return sample_rate_; }
int32_t AudioEffect::getBlockSize() const { return block_size_; }

void AudioEffect::setFlag(int32_t bit, bool state) {
    if (state) {
        effect_.flags |= bit;
    } else {
        effect_.flags &= ~bit;
    }
}

namespace {

constexpr int kDisplayWidth = 8;

// Fills out[0..kDisplayWidth] with the display text of value and its terminating zero.
void compose_display(float value, char (&out)[kDisplayWidth + 1]) {
    auto put = [&out](const char* s) {
        int i = 0;
        for (; s[i] != '\0'; ++i) out[i] = s[i];
        out[i] = '\0';
    };
    if (std::isnan(value)) return put("NaN");
    double v = value;
    if (v > 99999999.0 || v < -9999999.0) return put("Huge!");

    int n = 0;
    if (v < 0.0) {  // false for -0.0, which shows as 0
        out[n++] = '-';
        v = -v;
    }
    // Both parts are exact: a float's integer part fits a uint32_t here, and
    // subtracting it from the widened value loses no bit.
    const double whole = std::floor(v);
    double fraction = v - whole;
    auto integer = static_cast<uint32_t>(whole);

    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer != 0);
    while (count > 0 && n < kDisplayWidth) out[n++] = reversed[--count];

    if (n < kDisplayWidth) out[n++] = '.';
    // At most six steps. The fraction of a float is m * 2^e with m below 2^24; after
    // k steps it is below 2^(24 + 2.33 k) units of 2^(e + k), well inside a double's
    // 53 bits, so each product and each digit is exact and the digits are the cut
    // decimal expansion.
    while (n < kDisplayWidth) {
        fraction *= 10.0;
        const double digit = std::floor(fraction);
        fraction -= digit;
        out[n++] = static_cast<char>('0' + static_cast<int>(digit));
    }
    out[n] = '\0';
}

}  // namespace

void float2string(float value, char* text, int32_t maxLen) {
    if (text == nullptr || maxLen < 0) return;
    char display[kDisplayWidth + 1];
    compose_display(value, display);
    int32_t i = 0;
    for (; i < maxLen && i < kDisplayWidth && display[i] != '\0'; ++i) text[i] = display[i];
    for (; i <= maxLen; ++i) text[i] = '\0';
}
