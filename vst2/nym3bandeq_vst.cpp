#include "vst2/nym3bandeq_vst.h"

#include "dsp/band_pipeline.h"
#include "dsp/parameters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace {

constexpr const char* kEffectName = nym_params::kIdentity.name;
constexpr const char* kVendor = nym_params::kIdentity.vendor;
constexpr const char* kProduct = nym_params::kIdentity.name;
constexpr char kDefaultProgramName[] = "Default";

// The module's parameter index is the table's row: the band values, in their order.
constexpr bool indices_are_rows() {
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
        const int32_t index = nym_params::kParameters[i].vst2_index;
        if (index != (i < Nym3BandEQ_VST::kNumParams ? i : nym_params::kNone)) return false;
    }
    return Nym3BandEQ_VST::kNumParams == nym_params::kNumParams;
}
static_assert(indices_are_rows());

// Copies at most max_chars characters of src, fills the rest of the field with zero
// bytes and writes a terminating zero at index max_chars: max_chars + 1 bytes in all,
// whatever the length of src.
void copy_text(char* dst, const char* src, int max_chars) {
    int i = 0;
    for (; i < max_chars && src[i] != '\0'; ++i) dst[i] = src[i];
    for (; i <= max_chars; ++i) dst[i] = '\0';
}

// The stored settings are written by the host's parameter writes and read by its
// parameter reads and displays, which hosts make from other threads (an automation
// thread writes while the interface thread reads). Each value is one atomic double.
double load_setting(double& field) {
    return std::atomic_ref<double>(field).load(std::memory_order_relaxed);
}

void store_setting(double& field, double value) {
    std::atomic_ref<double>(field).store(value, std::memory_order_relaxed);
}

double& setting_field(DepoppedNym2ndSection& band, int32_t index) {
    switch (nym_params::kind_of(index)) {
    case nym_params::Quality: return band.q;
    case nym_params::Frequency: return band.freq;
    default: return band.gain_db;
    }
}

DepoppedNym2ndSection make_band(int32_t k) {
    const nym_params::BandInfo& band = nym_params::kBands[k % Nym3BandEQ_VST::kBandsPerChannel];
    return DepoppedNym2ndSection(band.type, Nym3BandEQ_VST::kDesignRate, nym_params::kDefaultQ,
                                 band.default_freq, nym_params::kDefaultGainDb);
}

}  // namespace

Nym3BandEQ_VST::Nym3BandEQ_VST(HostCallback host)
    : AudioEffectX(host, kNumPrograms, kNumParams),
      bands{make_band(0), make_band(1), make_band(2), make_band(3), make_band(4),
            make_band(5), make_band(6), make_band(7), make_band(8), make_band(9)} {
    setNumInputs(kNumChannels);
    setNumOutputs(kNumChannels);
    setUniqueID(kUniqueId);
    isSynth(false);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    copy_text(program_name, kDefaultProgramName, vst2::ProgramNameLength);
}

Nym3BandEQ_VST::~Nym3BandEQ_VST() = default;

// The bands run as a pipeline with the same bits as the loop below, and with subnormal
// numbers flushed to zero, which only changes results that would be subnormal
// (dsp/band_pipeline.h).
template <typename Sample>
void Nym3BandEQ_VST::process_block(Sample** inputs, Sample** outputs, int32_t frames) {
    const nym_fast::SubnormalsFlushed flushed;
    nym_fast::process(bands, inputs, outputs, frames, nym_fast::Kernel::Best, &kept_lanes);
}

// Channels are interleaved sample by sample, and each input sample is read before the
// output sample of its channel and index is written, so the host may process in place.
template <typename Sample>
void Nym3BandEQ_VST::process_block_reference(Sample** inputs, Sample** outputs, int32_t frames) {
    if (frames <= 0) return;
    for (int32_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < kNumChannels; ++c) {
            double y = static_cast<double>(inputs[c][i]);
            DepoppedNym2ndSection* channel = bands + kBandsPerChannel * c;
            for (int32_t b = 0; b < kBandsPerChannel; ++b) y = channel[b].process(y);
            outputs[c][i] = static_cast<Sample>(y);
        }
    }
}

template void Nym3BandEQ_VST::process_block_reference(float**, float**, int32_t);
template void Nym3BandEQ_VST::process_block_reference(double**, double**, int32_t);

void Nym3BandEQ_VST::processReplacing(float** inputs, float** outputs, int32_t frames) {
    process_block(inputs, outputs, frames);
}

void Nym3BandEQ_VST::processDoubleReplacing(double** inputs, double** outputs, int32_t frames) {
    process_block(inputs, outputs, frames);
}

// A host may hand us anything. A value that is not a number or infinite is ignored, and
// a finite one is clamped into 0..1: outside it the mappings give a quality factor or a
// frequency at or below zero, or levels whose exponential overflows, and the filters
// designed from those would turn the channel into noise or NaN until the next change.
void Nym3BandEQ_VST::setParameter(int32_t index, float value) {
    if (!nym_params::is_valid(index) || !std::isfinite(value)) return;
    const float x = std::clamp(value, 0.0f, 1.0f);
    const double v = nym_params::physical_from_normalised(index, x);
    const int32_t b = nym_params::band_of(index);
    for (int32_t c = 0; c < kNumChannels; ++c) {
        DepoppedNym2ndSection& band = bands[kBandsPerChannel * c + b];
        store_setting(setting_field(band, index), v);
        band.push(load_setting(band.q), load_setting(band.freq), load_setting(band.gain_db));
    }
}

float Nym3BandEQ_VST::getParameter(int32_t index) {
    if (!nym_params::is_valid(index)) return 0.0f;
    DepoppedNym2ndSection& band = bands[nym_params::band_of(index)];
    return nym_params::normalised_from_physical(index, load_setting(setting_field(band, index)));
}

void Nym3BandEQ_VST::setProgramName(char* name) {
    if (name == nullptr) return;
    copy_text(program_name, name, vst2::ProgramNameLength);
}

void Nym3BandEQ_VST::getProgramName(char* name) {
    if (name == nullptr) return;
    copy_text(name, program_name, vst2::ProgramNameLength);
}

void Nym3BandEQ_VST::getParameterLabel(int32_t index, char* label) {
    if (label == nullptr) return;
    copy_text(label, nym_params::is_valid(index) ? nym_params::label_of(index) : "",
              vst2::ParameterTextLength);
}

void Nym3BandEQ_VST::getParameterDisplay(int32_t index, char* text) {
    if (text == nullptr || !nym_params::is_valid(index)) return;
    DepoppedNym2ndSection& band = bands[nym_params::band_of(index)];
    const double v = load_setting(setting_field(band, index));
    float2string(static_cast<float>(v), text, vst2::ParameterTextLength);
}

void Nym3BandEQ_VST::getParameterName(int32_t index, char* text) {
    if (text == nullptr) return;
    copy_text(text, nym_params::is_valid(index) ? nym_params::kNames[index] : "",
              vst2::ParameterTextLength);
}

bool Nym3BandEQ_VST::getEffectName(char* name) {
    if (name == nullptr) return false;
    copy_text(name, kEffectName, vst2::EffectNameLength);
    return true;
}

bool Nym3BandEQ_VST::getVendorString(char* text) {
    if (text == nullptr) return false;
    copy_text(text, kVendor, vst2::VendorStringLength);
    return true;
}

bool Nym3BandEQ_VST::getProductString(char* text) {
    if (text == nullptr) return false;
    copy_text(text, kProduct, vst2::ProductStringLength);
    return true;
}

int32_t Nym3BandEQ_VST::getVendorVersion() { return kVendorVersion; }

AudioEffect* createEffectInstance(HostCallback host) {
    return new (std::nothrow) Nym3BandEQ_VST(host);
}
