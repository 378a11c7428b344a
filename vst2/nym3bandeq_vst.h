// The equaliser as a VST 2.x effect: ten click-free bands (five per channel) behind
// fifteen normalised host parameters.
#pragma once

#include "dsp/band_pipeline.h"
#include "dsp/description.h"
#include "dsp/section.h"
#include "vst2/interface/audioeffectx.h"

#include <cstdint>

class Nym3BandEQ_VST : public AudioEffectX {
public:
    static constexpr int32_t kNumChannels = 2;
    static constexpr int32_t kBandsPerChannel = 5;
    static constexpr int32_t kNumBands = kNumChannels * kBandsPerChannel;
    static constexpr int32_t kNumParams = 3 * kBandsPerChannel;
    static constexpr int32_t kNumPrograms = 1;
    static constexpr int32_t kUniqueId = nym_params::kIdentity.vst2_unique_id;
    static constexpr int32_t kVendorVersion = nym_params::kIdentity.vendor_version;
    static constexpr double kDesignRate = kDefaultSampleRate;

    explicit Nym3BandEQ_VST(HostCallback host);
    ~Nym3BandEQ_VST() override;

    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;

    void setProgramName(char* name) override;
    void getProgramName(char* name) override;

    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;

    // bands[5 * channel + band], band 0 LF, 1 LMF, 2 MF, 3 HMF, 4 HF.
    DepoppedNym2ndSection bands[kNumBands];
    // The audio path's lanes from one block to the next (rebuilt when a band's design changes).
    nym_fast::KeptLanes kept_lanes{};
    char program_name[vst2::ProgramNameLength + 1];

    // The plain sample-by-sample loop that the audio path matches bit for bit; kept for
    // the tests and benchmarks that compare the two.
    template <typename Sample>
    void process_block_reference(Sample** inputs, Sample** outputs, int32_t frames);

private:
    template <typename Sample>
    void process_block(Sample** inputs, Sample** outputs, int32_t frames);
};

AudioEffect* createEffectInstance(HostCallback host);
