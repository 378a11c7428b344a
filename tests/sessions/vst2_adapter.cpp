// A VST 2.x module through VSTPluginMain and the AEffect record.
#include "format_adapter.h"

#include "vst2/interface/aeffect.h"

namespace {

// The host side of the conversation: it claims version 2.4 and answers 0 to every other request,
// whatever the effect asks for.
intptr_t answer_version_only(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

// Owns an opened effect and turns the PluginInstance calls into calls through its record. start
// must come before the first process call, and the destructor undoes its steps in reverse order:
// processing stopped, mains off, effect closed. The effect's code lives in the module, so the
// ModuleLibrary must outlive the instance.
class Vst2Instance final : public PluginInstance {
public:
    explicit Vst2Instance(AEffect* effect) : effect_(effect) {}
    ~Vst2Instance() override {
        dispatch(vst2::op::StopProcess);
        dispatch(vst2::op::MainsChanged, 0, 0);
        dispatch(vst2::op::Close);
    }

    // The sample rate and block size are set while the mains are still off, so the effect knows
    // both when it is switched on.
    void start(double sample_rate, int max_block) {
        dispatch(vst2::op::Open);
        dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, static_cast<float>(sample_rate));
        dispatch(vst2::op::SetBlockSize, 0, max_block);
        dispatch(vst2::op::MainsChanged, 0, 1);
        dispatch(vst2::op::StartProcess);
    }

    int parameter_count() const override { return effect_->numParams; }
    // Passed on at once rather than queued, which puts the value in place before the next process
    // call.
    void set_parameter(int index, double normalised) override {
        effect_->setParameter(effect_, index, static_cast<float>(normalised));
    }
    bool processes_double() const override {
        return (effect_->flags & vst2::flag::CanDoubleReplacing) != 0;
    }
    bool process(float* const* inputs, float* const* outputs, int frames) override {
        effect_->processReplacing(effect_, const_cast<float**>(inputs),
                                  const_cast<float**>(outputs), frames);
        return true;  // VST 2.x has no way to report a failed call
    }
    // To be called only when processes_double() is true, since the flag is what says the effect
    // provides this entry.
    bool process(double* const* inputs, double* const* outputs, int frames) override {
        effect_->processDoubleReplacing(effect_, const_cast<double**>(inputs),
                                        const_cast<double**>(outputs), frames);
        return true;
    }

private:
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    AEffect* effect_;
};

}  // namespace

std::unique_ptr<PluginInstance> instantiate_vst2(const ModuleLibrary& module, double sample_rate,
                                                 int max_block, std::string& error) {
    using Entry = AEffect* (*)(HostCallback);
    const auto entry = reinterpret_cast<Entry>(module.symbol("VSTPluginMain"));
    if (entry == nullptr) {
        error = "the module exports no VSTPluginMain";
        return nullptr;
    }
    AEffect* effect = entry(&answer_version_only);
    // The magic number is checked before any other field of the record is read.
    if (effect == nullptr || effect->magic != vst2::EffectMagic) {
        error = "VSTPluginMain gave no effect";
        return nullptr;
    }
    if (effect->numInputs != 2 || effect->numOutputs != 2 ||
        (effect->flags & vst2::flag::CanReplacing) == 0) {
        error = "the effect is not a stereo effect that processes replacing";
        // No Vst2Instance owns the effect yet, so it has to be closed by hand here.
        effect->dispatcher(effect, vst2::op::Close, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
    // From here on the instance's destructor closes the effect.
    auto instance = std::make_unique<Vst2Instance>(effect);
    instance->start(sample_rate, max_block);
    return instance;
}
