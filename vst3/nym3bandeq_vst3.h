// The equaliser as a VST 3 plug-in: one object that is the processor (IComponent,
// IAudioProcessor) and its own edit controller (IEditController). It translates the host's
// calls into nym_dsp::Engine requests and knows nothing about filters.
//
// The class identifier (dsp/description.h) is stored in hosts' sessions and never changes.
//
// Threads. process() runs on the audio thread; everything else on the host's other threads,
// and getState/setState and the controller's reads may run while processing goes on. Sound
// changes only at the points of the host's parameter queues (each at its own sample) and at
// setState; the values that the controller reports and getState saves are the newest from
// either side, kept in atomics. A state set while processing reaches the audio thread
// through a lock-free handover, taken at the start of the next block.
#pragma once

#include "vst3/interface/units.h"

#include "dsp/c_heap.h"
#include "dsp/description.h"
#include "dsp/engine.h"
#include "dsp/state_record.h"
#include "plugin_core/handover.h"
#include "plugin_core/audio_tap.h"
#include "plugin_core/value_mirror.h"
#include "vst3/interface/component.h"
#include "vst3/interface/controller.h"
#include "vst3/interface/object.h"
#include "vst3/interface/processing.h"
#include "vst3/parameter_model.h"

#include <atomic>
#include <cstdint>

namespace nym_vst3 {

constexpr vst3::Uid kClassId = vst3::uidFromWords(
    nym_params::kIdentity.vst3_class_id[0], nym_params::kIdentity.vst3_class_id[1],
    nym_params::kIdentity.vst3_class_id[2], nym_params::kIdentity.vst3_class_id[3]);
constexpr uint32_t kLatencySamples = static_cast<uint32_t>(nym_dsp::kLatencyFrames);

// IComponent and IEditController share the slots' names initialize, terminate, setState and
// getState. These two bases give each interface's slots a function of its own, so the plug-in
// always knows which of its roles the host is calling.
class ComponentSlots : public vst3::IComponent {
public:
    vst3::Result initialize(vst3::FUnknown* context) final { return initializeComponent(context); }
    vst3::Result terminate() final { return terminateComponent(); }
    vst3::Result setState(vst3::IBStream* stream) final { return setComponentSideState(stream); }
    vst3::Result getState(vst3::IBStream* stream) final { return getComponentSideState(stream); }

protected:
    virtual vst3::Result initializeComponent(vst3::FUnknown* context) = 0;
    virtual vst3::Result terminateComponent() = 0;
    virtual vst3::Result setComponentSideState(vst3::IBStream* stream) = 0;
    virtual vst3::Result getComponentSideState(vst3::IBStream* stream) = 0;
};

class ControllerSlots : public vst3::IEditController {
public:
    vst3::Result initialize(vst3::FUnknown* context) final { return initializeController(context); }
    vst3::Result terminate() final { return terminateController(); }
    vst3::Result setState(vst3::IBStream* stream) final { return setControllerState(stream); }
    vst3::Result getState(vst3::IBStream* stream) final { return getControllerState(stream); }

protected:
    virtual vst3::Result initializeController(vst3::FUnknown* context) = 0;
    virtual vst3::Result terminateController() = 0;
    virtual vst3::Result setControllerState(vst3::IBStream* stream) = 0;
    virtual vst3::Result getControllerState(vst3::IBStream* stream) = 0;
};

class Nym3BandEQ_VST3 final
    : public vst3::RefCounted<ComponentSlots, vst3::IAudioProcessor, ControllerSlots,
                              vst3::IProcessContextRequirements, vst3::IUnitInfo>,
      public nym_dsp::CHeapObject {
public:
    Nym3BandEQ_VST3();

    // IComponent
    vst3::Result getControllerClassId(char* classId) override;
    vst3::Result setIoMode(int32_t mode) override;
    int32_t getBusCount(int32_t mediaType, int32_t direction) override;
    vst3::Result getBusInfo(int32_t mediaType, int32_t direction, int32_t index,
                            vst3::BusInfo* info) override;
    vst3::Result getRoutingInfo(vst3::RoutingInfo* input, vst3::RoutingInfo* output) override;
    vst3::Result activateBus(int32_t mediaType, int32_t direction, int32_t index,
                             vst3::Bool8 state) override;
    vst3::Result setActive(vst3::Bool8 state) override;

    // IAudioProcessor
    vst3::Result setBusArrangements(vst3::SpeakerArrangement* inputs, int32_t inputCount,
                                    vst3::SpeakerArrangement* outputs,
                                    int32_t outputCount) override;
    vst3::Result getBusArrangement(int32_t direction, int32_t index,
                                   vst3::SpeakerArrangement* arrangement) override;
    vst3::Result canProcessSampleSize(int32_t symbolicSampleSize) override;
    uint32_t getLatencySamples() override;
    vst3::Result setupProcessing(vst3::ProcessSetup* setup) override;
    vst3::Result setProcessing(vst3::Bool8 state) override;
    vst3::Result process(vst3::ProcessData* data) override;
    uint32_t getTailSamples() override;

    // IProcessContextRequirements: an equaliser needs no transport information.
    uint32_t getProcessContextRequirements() override;

    // IEditController
    vst3::Result setComponentState(vst3::IBStream* stream) override;
    int32_t getParameterCount() override;
    vst3::Result getParameterInfo(int32_t index, vst3::ParameterInfo* info) override;
    vst3::Result getParamStringByValue(vst3::ParamId id, vst3::ParamValue normalized,
                                       char16_t* text) override;
    vst3::Result getParamValueByString(vst3::ParamId id, char16_t* text,
                                       vst3::ParamValue* normalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamId id, vst3::ParamValue normalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamId id, vst3::ParamValue plain) override;
    vst3::ParamValue getParamNormalized(vst3::ParamId id) override;
    vst3::Result setParamNormalized(vst3::ParamId id, vst3::ParamValue normalized) override;
    vst3::Result setComponentHandler(vst3::IComponentHandler* handler) override;
    // The editor's view for the name "editor" (vst3/editor_view.h), where the build has an
    // editor and it can be opened; null otherwise. The view keeps a reference to this object
    // and reports a user's gesture with beginEdit/performEdit/endEdit below.
    vst3::IPlugView* createView(const char* name) override;

    // IUnitInfo: one unit, the root, whose program list is the factory presets, chosen with
    // the program-change parameter (vst3/program_list.h). Choosing another program moves
    // every value (the processor takes them at its next block, click-free as any change, and
    // reports them to the host in that block's output parameter changes); setting the
    // chosen one again, as hosts echo values back, changes nothing. The list itself never
    // changes, so it is never announced.
    int32_t getUnitCount() override;
    vst3::Result getUnitInfo(int32_t unitIndex, vst3::UnitInfo* info) override;
    int32_t getProgramListCount() override;
    vst3::Result getProgramListInfo(int32_t listIndex, vst3::ProgramListInfo* info) override;
    vst3::Result getProgramName(int32_t listId, int32_t programIndex, char16_t* name) override;
    vst3::Result getProgramInfo(int32_t listId, int32_t programIndex, const char* attributeId,
                                char16_t* value) override;
    vst3::Result hasProgramPitchNames(int32_t listId, int32_t programIndex) override;
    vst3::Result getProgramPitchName(int32_t listId, int32_t programIndex, int16_t midiPitch,
                                     char16_t* name) override;
    int32_t getSelectedUnit() override;
    vst3::Result selectUnit(int32_t unitId) override;
    vst3::Result getUnitByBus(int32_t mediaType, int32_t direction, int32_t busIndex, int32_t channel,
                              int32_t* unitId) override;
    vst3::Result setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                    vst3::IBStream* data) override;

    // For an editor, on the UI thread: a gesture on one control. The host hears of it through
    // the component handler and sends the value back through the parameter queues of the
    // following blocks; the controller's value follows at once.
    vst3::Result beginEdit(vst3::ParamId id);
    vst3::Result performEdit(vst3::ParamId id, vst3::ParamValue normalized);
    vst3::Result endEdit(vst3::ParamId id);
    // For an editor: the newest plain value of the parameter at `index` in the list, and the
    // rate the host set processing up for; before it does, the rate any instance of this
    // module was last set up for (a session runs at one rate), else 48 kHz.
    double plain_value(int32_t index) const { return values_.load(index); }
    double editor_sample_rate() const;

    // For tests of the plug-in class: the engine as the audio thread left it.
    const nym_dsp::Engine& engine() const { return engine_; }
    // What an open editor shows of the audio (plugin_core/audio_tap.h): the view opens and
    // reads it on the UI thread, process copies into it.
    nym_core::AudioTap& audio_tap() { return tap_; }

private:
    ~Nym3BandEQ_VST3() override;

    vst3::Result initializeComponent(vst3::FUnknown* context) override;
    vst3::Result terminateComponent() override;
    vst3::Result setComponentSideState(vst3::IBStream* stream) override;
    vst3::Result getComponentSideState(vst3::IBStream* stream) override;
    vst3::Result initializeController(vst3::FUnknown* context) override;
    vst3::Result terminateController() override;
    vst3::Result setControllerState(vst3::IBStream* stream) override;
    vst3::Result getControllerState(vst3::IBStream* stream) override;

    // The engine back to a new instance at the set-up rate, with the settings it had.
    void restart_engine();
    void take_handed_over_state();
    bool process_plain_block(vst3::ProcessData& data);
    void apply_parameter_changes_and_process(vst3::ProcessData& data);
    template <typename Sample>
    void process_stretch(vst3::ProcessData& data, int32_t begin, int32_t end);
    template <typename Sample>
    bool process_whole(Sample** in, Sample** out, int32_t frames);
    void silence_outputs(vst3::ProcessData& data);

    // Until a host sets up processing.
    static constexpr double kInitialSampleRate = 44100.0;
    nym_dsp::Engine engine_;
    nym_core::AudioTap tap_;
    double sample_rate_ = kInitialSampleRate;
    // The same, for the editor's thread.
    std::atomic<double> setup_rate_{0.0};  // 0 until the host sets processing up
    // Whether the host's latest setupProcessing was taken: only then does the engine run at
    // the rate the host means, and only then may it activate us. Main thread.
    bool setup_taken_ = false;
    bool active_ = false;
    // The newest plain value of each parameter, indexed like the parameter list.
    nym_core::ValueMirror values_;
    nym_core::Handover<nym_dsp::StateRecord> state_handover_;
    vst3::IComponentHandler* handler_ = nullptr;
    // The program last chosen, for hosts that read the program-change parameter back; it is
    // the controller's state (vst3/program_list.h).
    std::atomic<int32_t> program_{0};
    void select_program(int32_t k);
    // The program that a record loaded by the host holds, if its values are one's.
    void follow_program_of(const nym_dsp::StateRecord& record);
    // Set when a program is chosen: the next block tells the host every value through its
    // output parameter changes.
    std::atomic<bool> report_values_{false};
    void report_values(vst3::IParameterChanges& changes);
};

}  // namespace nym_vst3
