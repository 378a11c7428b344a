// The base classes as a host sees them: only through the AEffect record.
#include "vst2/interface/audioeffectx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Host callback for the effects in these tests. It answers 0 to every opcode and reads none of its
// arguments, so no result below depends on what a host replies.
intptr_t silent_host(AEffect *, int32_t, int32_t, intptr_t, void *, float) {
    return 0;
}

// One recorded call of a virtual. A field the virtual has no use for keeps its default, so a short
// list such as {"open"} describes a whole call. The index field also carries frame counts, block
// sizes and program numbers, because each of those virtuals has just one integer argument.
struct Call {
    std::string name;
    int32_t index = 0;
    // Addresses are kept for comparison and printing only and are never followed. For the audio
    // entries ptr is the table of input channels and ptr2 the table of outputs.
    const void *ptr = nullptr;
    const void *ptr2 = nullptr;
    // Floats are widened to double, which is exact, so values such as 0.25f can be compared
    // without a tolerance.
    double number = 0.0;

    // Compares every field, pointers by address. Comparing two vectors of Call therefore checks
    // the number of calls, their order and all their arguments at once.
    bool operator==(const Call &) const = default;
};

// GoogleTest uses this to print a Call when an expectation fails. It has to stay in the same
// namespace as Call to be found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &os, const Call &c) {
    return os << c.name << "(index " << c.index << ", ptr " << c.ptr << ", ptr2 " << c.ptr2
              << ", number " << c.number << ")";
}

// Lives outside the effect because Close deletes the effect, and the test must still be able to
// read what happened afterwards.
struct Lifecycle {
    bool closed = false;
    bool destroyed = false;
    bool closed_before_destroyed = false;
};

// Overrides every virtual operation, records each call and answers with values that
// differ from the base's defaults, so that a forwarded call can be told from one the
// base answered itself.
class RecordingEffect : public AudioEffectX {
  public:
    static constexpr int32_t kPrograms = 3;
    static constexpr int32_t kParams = 5;

    // The Lifecycle is not owned and must outlive the effect. Tests that do not look at
    // destruction leave it null, and then nothing is noted.
    explicit RecordingEffect(Lifecycle *life = nullptr)
        : AudioEffectX(silent_host, kPrograms, kParams), life_(life) {}
    ~RecordingEffect() override {
        if (life_ == nullptr)
            return;
        life_->destroyed = true;
        // Takes the value of closed at this moment, so it becomes true only if the close()
        // override ran earlier. A call made later, from a base destructor, would no longer reach
        // that override and could not set the flag.
        life_->closed_before_destroyed = life_->closed;
    }

    std::vector<Call> calls;
    bool answer = true; // what the boolean operations answer

    void processReplacing(float **in, float **out, int32_t frames) override {
        // The frame count goes into index. The buffers are not touched, since the tests check only
        // that the pointers arrive.
        calls.push_back({"processReplacing", frames, in, out});
    }
    void processDoubleReplacing(double **in, double **out, int32_t frames) override {
        calls.push_back({"processDoubleReplacing", frames, in, out});
    }
    void setParameter(int32_t index, float value) override {
        calls.push_back({"setParameter", index, nullptr, nullptr, value});
    }
    float getParameter(int32_t index) override {
        calls.push_back({"getParameter", index});
        // Depends on the index so that a wrong index shows in the answer: 3 gives 1.625 and 1
        // gives 0.625. These values are exact in float, and no valid index gives the 0 expected
        // when a call is ignored.
        return 0.5f * static_cast<float>(index) + 0.125f;
    }
    // The name virtuals record the buffer's address and write nothing into it.
    void setProgramName(char *name) override { calls.push_back({"setProgramName", 0, name}); }
    void getProgramName(char *name) override { calls.push_back({"getProgramName", 0, name}); }
    void getParameterLabel(int32_t index, char *text) override {
        calls.push_back({"getParameterLabel", index, text});
    }
    void getParameterDisplay(int32_t index, char *text) override {
        calls.push_back({"getParameterDisplay", index, text});
    }
    void getParameterName(int32_t index, char *text) override {
        calls.push_back({"getParameterName", index, text});
    }
    void open() override { calls.push_back({"open"}); }
    void close() override {
        calls.push_back({"close"});
        if (life_ != nullptr)
            life_->closed = true;
    }
    void suspend() override { calls.push_back({"suspend"}); }
    void resume() override { calls.push_back({"resume"}); }
    void setSampleRate(float rate) override {
        calls.push_back({"setSampleRate", 0, nullptr, nullptr, rate});
        // The qualified call runs the base version after recording, so the base still handles the
        // value; an unqualified call would recurse. setBlockSize and setProgram do the same.
        AudioEffectX::setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        calls.push_back({"setBlockSize", size});
        AudioEffectX::setBlockSize(size);
    }
    void setProgram(int32_t program) override {
        calls.push_back({"setProgram", program});
        AudioEffectX::setProgram(program);
    }
    // The base also answers 1 to this request by default, so here it is the recorded call, not the
    // answer, that shows the request was forwarded.
    bool canParameterBeAutomated(int32_t index) override {
        calls.push_back({"canParameterBeAutomated", index});
        return answer;
    }
    bool string2parameter(int32_t index, char *text) override {
        calls.push_back({"string2parameter", index, text});
        return answer;
    }
    bool getEffectName(char *name) override {
        calls.push_back({"getEffectName", 0, name});
        return answer;
    }
    bool getVendorString(char *text) override {
        calls.push_back({"getVendorString", 0, text});
        return answer;
    }
    bool getProductString(char *text) override {
        calls.push_back({"getProductString", 0, text});
        return answer;
    }
    int32_t getVendorVersion() override {
        calls.push_back({"getVendorVersion"});
        return 1100;
    }
    bool getParameterProperties(int32_t index, void *properties) override {
        calls.push_back({"getParameterProperties", index, properties});
        return answer;
    }
    int32_t getPlugCategory() override {
        calls.push_back({"getPlugCategory"});
        return 1;
    }
    int32_t canDo(char *feature) override {
        calls.push_back({"canDo", 0, feature});
        // A negative answer also checks that the sign survives the widening from int32_t to the
        // dispatcher's intptr_t.
        return -1;
    }
    int32_t getVstVersion() override {
        calls.push_back({"getVstVersion"});
        return 2300;
    }
    int32_t getTailSize() override {
        calls.push_back({"getTailSize"});
        return 7;
    }

  private:
    Lifecycle *life_;
};

// Sends a request the way a host does, through the function pointer in the record and with that
// same record as first argument. After a Close that deletes the effect, the record must not be
// used again.
intptr_t dispatch(AEffect *e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void *ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// Opcodes this layer does not answer itself, from the interface's list and beyond it.
const int32_t kUnhandledOpcodes[] = {9,  13, 14, 15, 19, 23, 24, 25, 29,   33,
                                     34, 42, 44, 50, 71, 72, 77, 99, 1000, -1};

TEST(AudioEffectRecord, FreshRecordHasTheMagicTheCountsAndZerosElsewhere) {
    RecordingEffect fx;
    AEffect *e = fx.getAeffect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, 0x56737450); // 'VstP'
    EXPECT_EQ(e->numPrograms, RecordingEffect::kPrograms);
    EXPECT_EQ(e->numParams, RecordingEffect::kParams);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 0);
    EXPECT_EQ(e->flags, 0);
    EXPECT_EQ(e->reserved1, 0);
    EXPECT_EQ(e->reserved2, 0);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->realQualities, 0);
    EXPECT_EQ(e->offQualities, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    // A void pointer forgets its type, so it must be turned back into exactly the type it was made
    // from. The inner cast fixes that type as AudioEffect, whose address inside the derived object
    // need not equal the address of the object itself.
    EXPECT_EQ(e->object, static_cast<void *>(static_cast<AudioEffect *>(&fx)));
    EXPECT_EQ(e->user, nullptr);
    EXPECT_EQ(e->uniqueID, 0);
    EXPECT_EQ(e->version, 0);
    for (char c : e->future)
        EXPECT_EQ(c, 0);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);
    EXPECT_EQ(fx.getHostCallback(), &silent_host);
    EXPECT_TRUE(fx.calls.empty());
}

TEST(AudioEffectRecord, SettersFillTheirFields) {
    RecordingEffect fx;
    fx.setNumInputs(2);
    fx.setNumOutputs(3);
    fx.setUniqueID(0x4E334551);
    const AEffect *e = fx.getAeffect();
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 3);
    EXPECT_EQ(e->uniqueID, 0x4E334551);
}

// Checks each setter first alone and then among the others. With all three on, flags is 0x1110;
// switching isSynth off must leave 0x1010, so clearing one bit may not disturb its neighbours.
TEST(AudioEffectRecord, EachFlagSetterOwnsExactlyItsBit) {
    struct Case {
        const char *name;
        // Lambdas without captures convert to plain function pointers, which lets differently
        // named setters share one table.
        void (*set)(AudioEffectX &, bool);
        int32_t bit;
    };
    const Case cases[] = {
        {"canProcessReplacing", [](AudioEffectX &fx, bool on) { fx.canProcessReplacing(on); },
         1 << 4},
        {"isSynth", [](AudioEffectX &fx, bool on) { fx.isSynth(on); }, 1 << 8},
        {"canDoubleReplacing", [](AudioEffectX &fx, bool on) { fx.canDoubleReplacing(on); },
         1 << 12},
    };
    const int32_t all = (1 << 4) | (1 << 8) | (1 << 12);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEffect fx;
        const AEffect *e = fx.getAeffect();
        c.set(fx, true);
        EXPECT_EQ(e->flags, c.bit);
        // Setting a flag twice must change nothing. Toggling would give 0 here, and adding the bit
        // would turn 0x10 into 0x20.
        c.set(fx, true);
        EXPECT_EQ(e->flags, c.bit);
        c.set(fx, false);
        EXPECT_EQ(e->flags, 0);
        for (const Case &other : cases)
            other.set(fx, true);
        c.set(fx, false);
        EXPECT_EQ(e->flags, all & ~c.bit);
    }
}

TEST(AudioEffectEntries, ReachTheVirtualsWithTheHostsArguments) {
    RecordingEffect fx;
    AEffect *e = fx.getAeffect();
    float fin[4] = {}, fout[4] = {};
    float *fins[1] = {fin};
    float *fouts[1] = {fout};
    double din[4] = {}, dout[4] = {};
    double *dins[1] = {din};
    double *douts[1] = {dout};

    // The two audio calls use different frame counts, 4 and 3, and separate buffers, so mixed-up
    // entries or arguments would show in the record.
    e->processReplacing(e, fins, fouts, 4);
    e->processDoubleReplacing(e, dins, douts, 3);
    e->setParameter(e, 2, 0.25f);
    EXPECT_EQ(e->getParameter(e, 3), 1.625f);

    // The whole list is compared, so an extra, missing or reordered call fails as well as a wrong
    // argument.
    const std::vector<Call> expected = {
        {"processReplacing", 4, fins, fouts},
        {"processDoubleReplacing", 3, dins, douts},
        {"setParameter", 2, nullptr, nullptr, 0.25},
        {"getParameter", 3},
    };
    EXPECT_EQ(fx.calls, expected);
}

// The entry must be callable yet leave the output alone. Adding the input would make out[0] 4 and
// replacing it would make it 1, so an unchanged 3 rules out both.
TEST(AudioEffectEntries, OldAccumulatingEntryDoesNothing) {
    RecordingEffect fx;
    AEffect *e = fx.getAeffect();
    float in[2] = {1.0f, 2.0f}, out[2] = {3.0f, 4.0f};
    float *ins[1] = {in};
    float *outs[1] = {out};
    e->process(e, ins, outs, 2);
    EXPECT_TRUE(fx.calls.empty());
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 4.0f);
}

TEST(AudioEffectEntries, NullRecordOrNullObjectIsIgnored) {
    RecordingEffect fx;
    // Only this copy loses its object pointer; the effect's own record stays intact and keeps
    // supplying the entry points.
    AEffect detached = *fx.getAeffect();
    detached.object = nullptr;
    float *none[1] = {nullptr};
    double *dnone[1] = {nullptr};
    char text[64] = {};
    for (AEffect *e : {static_cast<AEffect *>(nullptr), &detached}) {
        SCOPED_TRACE(e == nullptr ? "null record" : "null object");
        // The function pointers are read from the intact record because e itself may be null here.
        const AEffect &entries = *fx.getAeffect();
        EXPECT_EQ(entries.dispatcher(e, vst2::op::GetEffectName, 0, 0, text, 0.0f), 0);
        // The answer must be 0, not the 1 of a Close that deleted an instance. The effect is on
        // the stack, so deleting it would be an error.
        EXPECT_EQ(entries.dispatcher(e, vst2::op::Close, 0, 0, nullptr, 0.0f), 0);
        entries.processReplacing(e, none, none, 1);
        entries.processDoubleReplacing(e, dnone, dnone, 1);
        entries.setParameter(e, 0, 1.0f);
        // The override would have answered 0.625 for index 1, so 0 shows that it was not reached.
        EXPECT_EQ(entries.getParameter(e, 1), 0.0f);
    }
    EXPECT_TRUE(fx.calls.empty());
}

struct DispatchCase {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    // Only says whether a buffer is passed, because the buffer itself is created afresh for each
    // case.
    bool with_text;
    float opt;
    intptr_t answer;
    const char *reaches; // the one virtual the request must reach
};

TEST(AudioEffectDispatcher, RequestsReachTheirVirtualAndReturnItsAnswer) {
    const DispatchCase cases[] = {
        {vst2::op::Open, 0, 0, false, 0.0f, 0, "open"},
        {vst2::op::SetProgram, 0, 2, false, 0.0f, 0, "setProgram"},
        {vst2::op::SetProgramName, 0, 0, true, 0.0f, 0, "setProgramName"},
        {vst2::op::GetProgramName, 0, 0, true, 0.0f, 0, "getProgramName"},
        {vst2::op::GetParameterLabel, 3, 0, true, 0.0f, 0, "getParameterLabel"},
        {vst2::op::GetParameterDisplay, 4, 0, true, 0.0f, 0, "getParameterDisplay"},
        {vst2::op::GetParameterName, 1, 0, true, 0.0f, 0, "getParameterName"},
        {vst2::op::SetSampleRate, 0, 0, false, 48000.0f, 0, "setSampleRate"},
        {vst2::op::SetBlockSize, 0, 512, false, 0.0f, 0, "setBlockSize"},
        {vst2::op::MainsChanged, 0, 1, false, 0.0f, 0, "resume"},
        {vst2::op::MainsChanged, 0, 0, false, 0.0f, 0, "suspend"},
        {vst2::op::CanBeAutomated, 2, 0, false, 0.0f, 1, "canParameterBeAutomated"},
        {vst2::op::StringToParameter, 2, 0, true, 0.0f, 1, "string2parameter"},
        {vst2::op::GetCategory, 0, 0, false, 0.0f, 1, "getPlugCategory"},
        {vst2::op::GetEffectName, 0, 0, true, 0.0f, 1, "getEffectName"},
        {vst2::op::GetVendorString, 0, 0, true, 0.0f, 1, "getVendorString"},
        {vst2::op::GetProductString, 0, 0, true, 0.0f, 1, "getProductString"},
        {vst2::op::GetVendorVersion, 0, 0, false, 0.0f, 1100, "getVendorVersion"},
        {vst2::op::CanDo, 0, 0, true, 0.0f, -1, "canDo"},
        {vst2::op::GetTailSize, 0, 0, false, 0.0f, 7, "getTailSize"},
        {vst2::op::GetParameterProperties, 2, 0, true, 0.0f, 1, "getParameterProperties"},
        {vst2::op::GetVstVersion, 0, 0, false, 0.0f, 2300, "getVstVersion"},
    };
    for (const DispatchCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " value " << c.value);
        // A new effect for each case keeps the recorded list down to the calls of this one
        // request.
        RecordingEffect fx;
        char text[80] = {};
        void *ptr = c.with_text ? text : nullptr;
        EXPECT_EQ(dispatch(fx.getAeffect(), c.opcode, c.index, c.value, ptr, c.opt), c.answer);
        // SetProgram and SetBlockSize carry their number in value, so block size 512 is recorded
        // as index 512. The others are compared with index. For MainsChanged, value only picks
        // resume or suspend and is not passed on, so the recorded index stays 0.
        const bool by_value =
            c.opcode == vst2::op::SetProgram || c.opcode == vst2::op::SetBlockSize;
        const int32_t forwarded = by_value ? static_cast<int32_t>(c.value) : c.index;
        // opt is non-zero only for SetSampleRate, where 48000 must arrive as the recorded number.
        const std::vector<Call> expected = {{c.reaches, forwarded, ptr, nullptr, c.opt}};
        EXPECT_EQ(fx.calls, expected);
    }
}

TEST(AudioEffectDispatcher, FalseFromABooleanVirtualAnswersZero) {
    const int32_t opcodes[] = {vst2::op::CanBeAutomated,   vst2::op::StringToParameter,
                               vst2::op::GetEffectName,    vst2::op::GetVendorString,
                               vst2::op::GetProductString, vst2::op::GetParameterProperties};
    for (int32_t opcode : opcodes) {
        SCOPED_TRACE(testing::Message() << "opcode " << opcode);
        RecordingEffect fx;
        fx.answer = false;
        char text[80] = {};
        EXPECT_EQ(dispatch(fx.getAeffect(), opcode, 0, 0, text), 0);
        // The single recorded call proves that the 0 came from the virtual's false and not from a
        // request that was dropped.
        EXPECT_EQ(fx.calls.size(), 1u);
    }
}

TEST(AudioEffectDispatcher, TextRequestsWithoutABufferAreIgnored) {
    const int32_t opcodes[] = {vst2::op::SetProgramName,        vst2::op::GetProgramName,
                               vst2::op::GetParameterLabel,     vst2::op::GetParameterDisplay,
                               vst2::op::GetParameterName,      vst2::op::StringToParameter,
                               vst2::op::GetEffectName,         vst2::op::GetVendorString,
                               vst2::op::GetProductString,      vst2::op::CanDo,
                               vst2::op::GetParameterProperties};
    // One effect serves all opcodes, since nothing may be recorded for any of them. The answers
    // tell too: had they been reached, getEffectName would have given 1 and canDo -1.
    RecordingEffect fx;
    for (int32_t opcode : opcodes) {
        SCOPED_TRACE(testing::Message() << "opcode " << opcode);
        EXPECT_EQ(dispatch(fx.getAeffect(), opcode, 1, 0, nullptr), 0);
    }
    EXPECT_TRUE(fx.calls.empty());
}

TEST(AudioEffectDispatcher, UnhandledOpcodesAnswerZeroAndReachNothing) {
    RecordingEffect fx;
    char text[80] = {};
    for (int32_t opcode : kUnhandledOpcodes) {
        SCOPED_TRACE(testing::Message() << "opcode " << opcode);
        // Index, value, text and opt are all filled in, so the 0 cannot be put down to a missing
        // argument.
        EXPECT_EQ(dispatch(fx.getAeffect(), opcode, 1, 1, text, 1.0f), 0);
    }
    EXPECT_TRUE(fx.calls.empty());
}

TEST(AudioEffectDispatcher, BaseDefaultsAnswerAsTheInterfaceExpects) {
    struct Case {
        int32_t opcode;
        int32_t index;
        intptr_t answer;
    };
    std::vector<Case> cases = {
        {vst2::op::Open, 0, 0},
        {vst2::op::GetProgram, 0, 0},
        {vst2::op::SetProgramName, 0, 0},
        {vst2::op::GetProgramName, 0, 0},
        {vst2::op::GetParameterLabel, 0, 0},
        {vst2::op::GetParameterDisplay, 0, 0},
        {vst2::op::GetParameterName, 0, 0},
        {vst2::op::MainsChanged, 0, 0},
        {vst2::op::CanBeAutomated, 0, 1},
        {vst2::op::CanBeAutomated, 123, 1},
        {vst2::op::StringToParameter, 0, 0},
        {vst2::op::GetCategory, 0, 0},
        {vst2::op::GetEffectName, 0, 0},
        {vst2::op::GetVendorString, 0, 0},
        {vst2::op::GetProductString, 0, 0},
        {vst2::op::GetVendorVersion, 0, 0},
        {vst2::op::CanDo, 0, 0},
        {vst2::op::GetTailSize, 0, 0},
        {vst2::op::GetParameterProperties, 0, 0},
        {vst2::op::GetVstVersion, 0, 2400},
    };
    // The plain base must answer 0 to the unhandled opcodes too, so they join the same table.
    for (int32_t opcode : kUnhandledOpcodes)
        cases.push_back({opcode, 0, 0});

    // Uses AudioEffectX itself with no overrides, so the answers are the base's own. It has two
    // parameters, yet CanBeAutomated for index 123 is still expected to answer 1: the default does
    // not check the range.
    AudioEffectX fx(silent_host, 1, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
        // A real buffer is passed so that text requests are not dropped for lack of one. Its
        // contents afterwards are not checked.
        char text[80] = "plugh";
        EXPECT_EQ(dispatch(fx.getAeffect(), c.opcode, c.index, 0, text), c.answer);
    }
}

TEST(AudioEffectDispatcher, SampleRateAndBlockSizeAreStored) {
    AudioEffectX fx(silent_host, 1, 2);
    AEffect *e = fx.getAeffect();
    EXPECT_EQ(dispatch(e, vst2::op::SetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(dispatch(e, vst2::op::SetBlockSize, 0, 333), 0);
    EXPECT_EQ(fx.getSampleRate(), 96000.0f);
    EXPECT_EQ(fx.getBlockSize(), 333);
    // A second pair of values shows that a later request replaces the stored ones.
    dispatch(e, vst2::op::SetSampleRate, 0, 0, nullptr, 22050.0f);
    dispatch(e, vst2::op::SetBlockSize, 0, 64);
    EXPECT_EQ(fx.getSampleRate(), 22050.0f);
    EXPECT_EQ(fx.getBlockSize(), 64);
}

TEST(AudioEffectDispatcher, ProgramIsStoredWhenWithinThePrograms) {
    AudioEffectX fx(silent_host, 3, 2);
    AEffect *e = fx.getAeffect();
    EXPECT_EQ(dispatch(e, vst2::op::GetProgram), 0);
    const struct {
        intptr_t value;
        // The steps run on one effect, so a refused value must leave the program of the step
        // before. With three programs, 3 and -1 are out of range. 1 << 32 would become the valid
        // program 0 if cut to 32 bits, so the range has to be checked on the full value; the
        // program stays 1 until the last step really selects 0.
        int32_t program_after;
    } steps[] = {{2, 2}, {1, 1}, {3, 1}, {-1, 1}, {intptr_t{1} << 32, 1}, {0, 0}};
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << "program " << s.value);
        // An accepted and a refused program both answer 0, so only reading the program back tells
        // them apart.
        EXPECT_EQ(dispatch(e, vst2::op::SetProgram, 0, s.value), 0);
        EXPECT_EQ(dispatch(e, vst2::op::GetProgram), s.program_after);
        EXPECT_EQ(fx.getProgram(), s.program_after);
    }
}

TEST(AudioEffectDispatcher, CloseDeletesTheInstanceAndAnswersOne) {
    Lifecycle life;
    // Allocated with new because Close deletes the instance, and the test must not delete it
    // again. From then on e dangles, and only life may be read.
    AEffect *e = (new RecordingEffect(&life))->getAeffect();
    EXPECT_EQ(dispatch(e, vst2::op::Close), 1);
    EXPECT_TRUE(life.destroyed);
    EXPECT_TRUE(life.closed_before_destroyed);
}

} // namespace
