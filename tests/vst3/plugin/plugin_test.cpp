// The plug-in class itself, where the binary interface cannot look: how far the band the host
// automates lags behind it, and the calls an editor makes.
#include "vst3/nym3bandeq_vst3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace {

using nym_vst3::Nym3BandEQ_VST3;
using vst3::Result;
namespace result = vst3::result;

constexpr int32_t kTransition = 121;  // 20 samples of warm-up, 100 of crossfade, 1 to take it

// One parameter's points for a single block. The Changes object that holds it owns it, so addRef
// and release answer a constant 1 and never free anything.
class Queue final : public vst3::Implements<vst3::IParamValueQueue> {
public:
    Queue(vst3::ParamId id, std::vector<std::pair<int32_t, double>> points)
        : id_(id),
          points_(std::move(points)) {}
    Result queryInterface(const char* interfaceId, void** object) override {
        return answerQuery(interfaceId, object);
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::ParamId getParameterId() override { return id_; }
    int32_t getPointCount() override { return static_cast<int32_t>(points_.size()); }
    // The index is used as given, so a caller has to stay within 0 and getPointCount() - 1.
    Result getPoint(int32_t i, int32_t* offset, double* value) override {
        *offset = points_[i].first;
        *value = points_[i].second;
        return result::Ok;
    }
    Result addPoint(int32_t, double, int32_t*) override { return result::False; }

private:
    vst3::ParamId id_;
    std::vector<std::pair<int32_t, double>> points_;
};

class Changes final : public vst3::Implements<vst3::IParameterChanges> {
public:
    Result queryInterface(const char* interfaceId, void** object) override {
        return answerQuery(interfaceId, object);
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    int32_t getParameterCount() override { return static_cast<int32_t>(queues.size()); }
    vst3::IParamValueQueue* getParameterData(int32_t i) override { return &queues[i]; }
    vst3::IParamValueQueue* addParameterData(const vst3::ParamId*, int32_t*) override {
        return nullptr;
    }
    // A deque, because emplace_back at its end leaves the existing queues where they are, and
    // getParameterData hands out their addresses.
    std::deque<Queue> queues;
};

// A plug-in made directly with new, without a module or factory, so that a test can reach its
// engine. The three interface pointers are views of the one object and take no references of their
// own; they are initialised from `object`, which therefore has to be declared first.
struct Plugin {
    Nym3BandEQ_VST3* object = new (std::nothrow) Nym3BandEQ_VST3();
    vst3::IComponent* component = object;
    vst3::IAudioProcessor* processor = object;
    vst3::IEditController* controller = object;

    Plugin() {
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, vst3::sample_size::Float32, 64,
                                 44100.0};
        // Setup comes before activation, as VST 3 requires. The largest block announced is 64
        // frames, which is also the default length in block().
        EXPECT_EQ(processor->setupProcessing(&setup), result::Ok);
        EXPECT_EQ(component->setActive(1), result::Ok);
    }
    // One release answers the one new, whichever interface it goes through.
    ~Plugin() { component->release(); }

    // Runs one block of silence and throws the output away; only the state of the engine matters
    // here. Both inputs share one buffer. The zeroed ProcessData means realtime and 32-bit samples
    // in VST 3, which agrees with the setup in the constructor.
    void block(Changes* changes, int32_t frames = 64) {
        std::vector<float> in(static_cast<size_t>(frames), 0.0f), l(in), r(in);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {l.data(), r.data()};
        vst3::AudioBusBuffers input{}, output{};
        input.numChannels = output.numChannels = 2;
        input.channelBuffers32 = ins;
        output.channelBuffers32 = outs;
        vst3::ProcessData data{};
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = changes;
        processor->process(&data);
    }
};

struct DensityCase {
    const char* name;
    int32_t points_per_block;
};

// A one-second sweep of MF's frequency, automated ever more densely: whatever the density,
// two transitions after the last value arrived the band is heard at that value, with nothing
// left waiting (the VST2 module's queue would be far behind).
TEST(Vst3PluginAutomation, BandReachesTheNewestValueWithinTwoTransitions) {
    const DensityCase cases[] = {
        {"once per block", 1}, {"four per block", 4}, {"every sample", 64}};
    for (const DensityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin plugin;
        const int32_t blocks = 44100 / 64;
        // 44100 / 64 gives 689 whole blocks, so the three cases send 689, 2756 and 44096 points.
        const int32_t total = blocks * c.points_per_block;
        double last = 0.0;
        for (int32_t i = 0; i < blocks; ++i) {
            std::vector<std::pair<int32_t, double>> points;
            for (int32_t p = 0; p < c.points_per_block; ++p) {
                // Dividing by total - 1 makes the sweep run from exactly 0 to exactly 1: with four
                // points per block the last one is (688 * 4 + 3) / 2755 = 1.
                last = double(i * c.points_per_block + p) / (total - 1);
                // Points are spread evenly over the block: one lies at offset 0, four at 0, 16, 32
                // and 48, and 64 at every offset from 0 to 63.
                points.push_back({p * (64 / c.points_per_block), last});
            }
            Changes changes;
            // Parameter 7 is the frequency of the band at index 2, the one read back below.
            changes.queues.emplace_back(7, points);
            plugin.block(&changes);
        }
        // The expected value comes from the same normalised number through the parameter mapping,
        // so the checks can ask for exact equality.
        const double last_hz = nym_params::physical_from_unit(7, last);
        // Two transitions are 242 samples; t takes the values 0, 64, 128 and 192, so four blocks,
        // 256 samples, pass without any new value.
        for (int32_t t = 0; t < 2 * kTransition; t += 64) plugin.block(nullptr);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const DepoppedNym2ndSection& band = plugin.object->engine().band(ch, 2);
            EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
            EXPECT_EQ(band.sections[band.active].freq, last_hz);
            EXPECT_EQ(band.pending(), 0);
        }
        EXPECT_EQ(plugin.object->engine().band_setting(2).freq, last_hz);
    }
}

// Records each call in order and, unlike Queue, really counts references. The count starts at 1
// for the test's own, so any excess is what the plug-in still holds; the object lives on the stack
// and release never frees it.
class Handler final : public vst3::Implements<vst3::IComponentHandler> {
public:
    Result queryInterface(const char* interfaceId, void** object) override {
        return answerQuery(interfaceId, object);
    }
    uint32_t addRef() override { return ++references; }
    uint32_t release() override { return --references; }
    Result beginEdit(vst3::ParamId id) override { return note('b', id, 0.0); }
    Result performEdit(vst3::ParamId id, double v) override { return note('p', id, v); }
    Result endEdit(vst3::ParamId id) override { return note('e', id, 0.0); }
    Result restartComponent(int32_t) override { return note('r', 0, 0.0); }
    struct Call {
        char what;
        vst3::ParamId id;
        double value;
    };
    std::vector<Call> calls;
    uint32_t references = 1;

private:
    Result note(char what, vst3::ParamId id, double v) {
        calls.push_back({what, id, v});
        return result::Ok;
    }
};

// A gesture in an editor: begin, any number of values, end, each passed to the host's
// component handler; the controller reports the value at once, while the sound waits for
// the host to send it back through the queues.
TEST(Vst3PluginEdits, GestureGoesToTheComponentHandlerAndTheController) {
    Plugin plugin;
    Handler handler;
    EXPECT_NE(plugin.object->beginEdit(8), result::Ok);  // no handler yet
    ASSERT_EQ(plugin.controller->setComponentHandler(&handler), result::Ok);
    EXPECT_EQ(plugin.object->beginEdit(8), result::Ok);
    EXPECT_EQ(plugin.object->performEdit(8, 0.7), result::Ok);
    EXPECT_EQ(plugin.object->performEdit(8, 0.75), result::Ok);
    EXPECT_EQ(plugin.object->endEdit(8), result::Ok);
    // An unknown parameter and a value that is not a number must both be refused before the
    // handler hears of them; the count of four calls below confirms it.
    EXPECT_NE(plugin.object->beginEdit(77), result::Ok);
    EXPECT_NE(plugin.object->performEdit(8, NAN), result::Ok);
    ASSERT_EQ(handler.calls.size(), 4u);
    const char order[] = {'b', 'p', 'p', 'e'};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(handler.calls[i].what, order[i]);
        EXPECT_EQ(handler.calls[i].id, 8u);
    }
    EXPECT_EQ(handler.calls[2].value, 0.75);
    EXPECT_NEAR(plugin.controller->getParamNormalized(8), 0.75, 1e-12);
    // No block has been processed since the edit, so the engine still has its initial 0 dB
    // although the controller already reports 0.75.
    EXPECT_EQ(plugin.object->engine().band_setting(2).gain_db, 0.0);
    // The handler is declared after the plug-in and so is destroyed first. The controller has to
    // let go of it here, while it still exists, and the count must be back to the test's own
    // reference.
    plugin.controller->terminate();
    EXPECT_EQ(handler.references, 1u);
}

}  // namespace
