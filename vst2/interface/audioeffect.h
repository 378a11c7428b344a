// The base of every effect in this module: it owns the AEffect record a host sees,
// routes the host's calls into virtual member functions and gives each of them a
// harmless default. It knows nothing of what the effect does with the audio.
#pragma once

#include "vst2/interface/aeffect.h"

#include <cstddef>
#include <cstdint>
#include <new>

class AudioEffect {
public:
    AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();

    // Instances live on the C heap and allocating one never throws (the plain form ends
    // the process when memory runs out, the nothrow form answers null). The module
    // carries its own C++ runtime, and that runtime's operator new would bring its
    // exception machinery along, with an emergency buffer that is never given back when
    // a host unloads the module: a leak on every load by a scanning host.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;

    // The record's object field points at this instance, so it must stay where it is.
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Audio. The host hands separate input and output channel arrays; the defaults
    // leave the outputs alone.
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames);
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t frames);

    // Parameters, normalised to 0..1 on the host side.
    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);

    // Texts. The host's buffers hold vst2::ProgramNameLength or
    // vst2::ParameterTextLength characters plus a terminating zero.
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* text);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);

    // Life cycle. None of these has work to do unless an effect adds some.
    virtual void open();
    virtual void close();
    virtual void suspend();
    virtual void resume();

    // Host notices. They are recorded so an effect can read them back; the base
    // does nothing else with them.
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(int32_t blockSize);
    virtual void setProgram(int32_t program);  // ignores an index outside the programs
    virtual int32_t getProgram() const;

    virtual bool canParameterBeAutomated(int32_t index);
    virtual bool string2parameter(int32_t index, char* text);

    // Answers one dispatcher request. Closing deletes this instance.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);

    AEffect* getAeffect();
    HostCallback getHostCallback() const;

    void setNumInputs(int32_t inputs);
    void setNumOutputs(int32_t outputs);
    void setUniqueID(int32_t id);
    void canProcessReplacing(bool state);
    void canDoubleReplacing(bool state);

    float getSampleRate() const;
    int32_t getBlockSize() const;

protected:
    void setFlag(int32_t bit, bool state);

private:
    AEffect effect_{};
    HostCallback host_;
    float sample_rate_ = 44100.0f;
    int32_t block_size_ = 1024;
    int32_t program_ = 0;
};

// Writes value as the eight-character text a host shows for a parameter: sign,
// integer digits, '.', then fraction digits, cut (never rounded) from the float's
// exact decimal value, e.g. 0.7f gives "0.699999". "Huge!" above 99999999 or below
// -9999999, "NaN" for a NaN. The text is cut to maxLen characters and the rest of
// text[0..maxLen] is zero-filled: exactly maxLen + 1 bytes are written.
void float2string(float value, char* text, int32_t maxLen);
