// The fixed set of sessions that every build of every module runs: the same inputs, the
// same parameter writes before the same calls, the same call sizes. Everything is made
// from integers by a generator of our own, so it is the same on every system; every input
// sample and parameter value is exact in single precision.
#pragma once

#include "format_adapter.h"

#include <cstdint>
#include <string>
#include <vector>

struct ParameterWrite {
    int index;
    double value;  // normalised, 0 to 1
};

struct WritesBeforeCall {
    int call;  // counted from 0
    std::vector<ParameterWrite> writes;
};

enum class SessionInput { Impulses, Noise };

struct Session {
    std::string name;
    int frames;
    std::vector<int> call_sizes;  // used in turn, the last call cut to what is left
    SessionInput input;
    double amplitude;                       // a power of two
    uint64_t seed;                          // of the input
    std::vector<ParameterWrite> initial;    // before the first call
    std::vector<WritesBeforeCall> changes;  // in call order
};

// bypass_parameter: the index of the plug-in's bypass, or -1. The sessions that try
// settings (random, extreme) keep it off; the ones that change parameters between calls
// move it as any other.
std::vector<Session> fixed_sessions(int parameter_count, int bypass_parameter);

// One session through one fresh instance: both output channels, one after the other.
struct SessionRun {
    std::string name;
    Precision precision;
    int frames;
    std::vector<unsigned char> samples;  // 2 * frames samples as the module wrote them
    uint64_t hash;                       // FNV-1a of samples
};

// One fresh instance of the module, started in the precision; empty error when the run
// went through.
SessionRun run_session(const PluginModule& module, const Session& session, Precision precision,
                       std::string& error);

// Input channel `channel` of a session, the values exact in single precision.
std::vector<double> session_input(const Session& session, int channel);
