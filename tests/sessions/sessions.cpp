/*
 * Builds a fixed list of test sessions and plays one of them through a fresh plug-in instance,
 * keeping the raw output bytes and a hash of them. fixed_sessions draws seeds, settings and
 * parameter changes from one shared generator, so the order of the draws decides what the sessions
 * hold. run_session starts the plug-in and hands over to run_calls, which writes the initial
 * settings, feeds the input call by call and copies out both channels. session_input works from
 * the session alone, so input is rebuilt when needed and not stored. A failed run comes back
 * without samples and with hash 0, the reason in error.
 */
#include "sessions.h"

#include "hosts/host_error.h"
#include "tests/support/split_mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kSampleRate = 44100.0;

// splitmix64: the same sequence everywhere, unlike the standard distributions.
class Generator {
public:
    explicit Generator(uint64_t seed) : bits_(seed) {}
    uint64_t next() { return bits_.next(); }
    // 0 to 1 - 2^-24 in steps of 2^-24: exact in single precision.
    double normalised() { return static_cast<double>(next() >> 40) * 0x1.0p-24; }
    // -1 to 1 - 2^-23 in steps of 2^-23.
    double bipolar() {
        return static_cast<double>(static_cast<int64_t>(next() >> 40) - (int64_t{1} << 23)) *
               0x1.0p-23;
    }
    // Gives 0 to n - 1. n must be positive: zero would be a division by zero, and a negative n
    // would become a huge unsigned divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

private:
    nym_test::SplitMix bits_;
};

// One write per index from 0, each with its own draw, so a call moves the generator on by count
// steps.
std::vector<ParameterWrite> every_parameter(int count, Generator& g) {
    std::vector<ParameterWrite> writes;
    for (int i = 0; i < count; ++i) writes.push_back({i, g.normalised()});
    return writes;
}

std::vector<ParameterWrite> every_parameter_at(int count, double value) {
    std::vector<ParameterWrite> writes;
    for (int i = 0; i < count; ++i) writes.push_back({i, value});
    return writes;
}

// The bypass of a plug-in that has one stays off, so that a session's settings are heard;
// the generator's sequence is the same either way.
std::vector<ParameterWrite> bypass_off(std::vector<ParameterWrite> writes, int bypass) {
    for (ParameterWrite& w : writes) {
        // The index -1, for a plug-in without a bypass, matches no write, since indexes start at
        // 0.
        if (w.index == bypass) w.value = 0.0;
    }
    return writes;
}

// Call sizes hosts use: fixed powers of two, odd sizes, single frames, sizes that change
// from call to call.
const std::vector<std::vector<int>> kCallPatterns = {
    {512}, {1, 7, 64, 100, 333}, {4096}, {32}, {17, 256, 3, 1024},
};

}  // namespace

// Needs parameter_count of at least 1: the later sessions take the first initial write and a
// remainder by n. Braced lists are evaluated left to right, so a session's seed is drawn before
// its parameter values. A draw added or removed here changes every session built after it.
std::vector<Session> fixed_sessions(int parameter_count, int bypass_parameter) {
    std::vector<Session> sessions;
    Generator g(0x4E334551);
    const int n = parameter_count;
    const int bypass = bypass_parameter;

    // Takes nothing from the generator: its seed is 1, and the empty initial list leaves the
    // plug-in at its own defaults.
    sessions.push_back({"impulses-defaults", 8192, {512}, SessionInput::Impulses, 1.0, 1, {}, {}});
    // Eight sessions over five patterns: k = 5, 6 and 7 use the first three again. With the
    // pattern {4096} a whole session of 4096 frames is a single call.
    for (int k = 0; k < 8; ++k) {
        sessions.push_back({"impulses-random-" + std::to_string(k),
                            4096,
                            kCallPatterns[k % 5],
                            SessionInput::Impulses,
                            1.0,
                            g.next(),
                            bypass_off(every_parameter(n, g), bypass),
                            {}});
    }
    for (int k = 0; k < 16; ++k) {
        sessions.push_back({"noise-random-" + std::to_string(k),
                            8192,
                            kCallPatterns[k % 5],
                            SessionInput::Noise,
                            0.5,
                            g.next(),
                            bypass_off(every_parameter(n, g), bypass),
                            {}});
    }
    std::vector<ParameterWrite> alternating;
    for (int i = 0; i < n; ++i) alternating.push_back({i, i % 2 == 0 ? 0.0 : 1.0});
    sessions.push_back({"noise-all-lowest",
                        8192,
                        {256},
                        SessionInput::Noise,
                        0.5,
                        g.next(),
                        bypass_off(every_parameter_at(n, 0.0), bypass),
                        {}});
    sessions.push_back({"noise-all-highest",
                        8192,
                        {256},
                        SessionInput::Noise,
                        0.5,
                        g.next(),
                        bypass_off(every_parameter_at(n, 1.0), bypass),
                        {}});
    sessions.push_back({"noise-alternating-extremes",
                        8192,
                        {256},
                        SessionInput::Noise,
                        0.5,
                        g.next(),
                        bypass_off(alternating, bypass),
                        {}});
    // Far below and far above full scale: the subnormal flush, and large values.
    sessions.push_back({"noise-tiny",
                        8192,
                        {64},
                        SessionInput::Noise,
                        0x1.0p-120,
                        g.next(),
                        bypass_off(every_parameter(n, g), bypass),
                        {}});
    // Noise of amplitude 64 peaks about 36 dB above full scale.
    sessions.push_back({"noise-hot",
                        8192,
                        {64},
                        SessionInput::Noise,
                        64.0,
                        g.next(),
                        bypass_off(every_parameter(n, g), bypass),
                        {}});
    // Writes between calls: one to three parameters before about one call in four, a
    // value written again now and then.
    for (int k = 0; k < 8; ++k) {
        Session s{"changes-between-calls-" + std::to_string(k),
                  16384,
                  kCallPatterns[k % 2 == 0 ? 1 : 4],
                  SessionInput::Noise,
                  0.5,
                  g.next(),
                  every_parameter(n, g),
                  {}};
        // Counts the frames as run_calls will, so the loop ends at the session's last call and no
        // change is made for a call that never comes. The cut of the last call does not matter
        // here, since only the number of calls is wanted.
        int frames = 0;
        // Holds the latest write for repeats. Until a new one is drawn, a repeat writes parameter
        // 0 at its initial value once more.
        ParameterWrite last = s.initial.front();
        for (int call = 0; frames < s.frames; ++call) {
            frames += s.call_sizes[static_cast<size_t>(call) % s.call_sizes.size()];
            if (g.below(4) != 0) continue;
            WritesBeforeCall change{call, {}};
            const int count = 1 + g.below(3);
            for (int w = 0; w < count; ++w) {
                // Seven times in eight a new index and value are drawn; otherwise the previous
                // pair goes in again, even one from an earlier change.
                if (g.below(8) != 0) last = {g.below(n), g.normalised()};
                change.writes.push_back(last);
            }
            s.changes.push_back(change);
        }
        sessions.push_back(s);
    }
    // Automation: a parameter written before every call of 32 frames.
    {
        Session s{"automation-every-call", 8192, {32}, SessionInput::Noise, 0.5, g.next(), {}, {}};
        // 8192 frames in calls of 32 make 256 calls. The same parameter is written for 16 calls in
        // a row, with a new value each time, before the next one has its turn: call 35 writes
        // parameter 2 % n.
        for (int call = 0; call * 32 < s.frames; ++call) {
            s.changes.push_back({call, {{(call / 16) % n, g.normalised()}}});
        }
        sessions.push_back(s);
    }
    return sessions;
}

std::vector<double> session_input(const Session& session, int channel) {
    std::vector<double> x(static_cast<size_t>(session.frames), 0.0);
    if (session.input == SessionInput::Impulses) {
        // After the transition to the initial settings, one impulse every 1000 frames;
        // the other channel has them 3 frames later, at -1/2.
        Generator g(session.seed);
        // Both channels start the generator from the same seed, so the same impulse has the same
        // height before scaling. A session of 4096 frames has impulses at 256, 1256, 2256 and 3256
        // in channel 0, and at 259, 1259, 2259 and 3259 in channel 1.
        for (int at = 256; at < session.frames; at += 1000) {
            const double height = 0.25 + 0.75 * g.normalised();
            const int n = at + 3 * channel;
            if (n < session.frames)
                x[static_cast<size_t>(n)] = channel == 0 ? height : -0.5 * height;
        }
    } else {
        Generator g(session.seed + static_cast<uint64_t>(channel));
        // With the amplitude 2^-120 the values are multiples of 2^-143, which single precision
        // still holds exactly, as its finest step is 2^-149.
        for (double& v : x) v = session.amplitude * g.bipolar();
    }
    return x;
}

namespace {

// Works on bytes, so two runs hash alike just when their samples agree bit for bit, collisions
// aside: 0.0 and -0.0 give different hashes.
uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

// False, with the call in error, when the plug-in refused a call.
template <typename Sample>
bool run_calls(PluginInstance& plugin, const Session& session, SessionRun& run,
               std::string& error) {
    std::vector<Sample> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> x = session_input(session, c);
        in[c].assign(x.begin(), x.end());
        out[c].assign(x.size(), Sample(0));
    }
    for (const ParameterWrite& w : session.initial)
        plugin.set_normalised_parameter(w.index, w.value);
    size_t next_change = 0;
    int done = 0;
    for (int call = 0; done < session.frames; ++call) {
        // Relies on the changes being in call order: an entry whose call has already passed would
        // never match, and would hold back all entries after it.
        while (next_change < session.changes.size() && session.changes[next_change].call == call) {
            for (const ParameterWrite& w : session.changes[next_change].writes) {
                plugin.set_normalised_parameter(w.index, w.value);
            }
            ++next_change;
        }
        const int size = session.call_sizes[static_cast<size_t>(call) % session.call_sizes.size()];
        // Cuts the last call to what is left. With 8192 frames and the pattern {17, 256, 3, 1024},
        // six rounds take 7800 frames, then come 17, 256, 3 and a last call of 116.
        const int frames = std::min(size, session.frames - done);
        Sample* inputs[2] = {in[0].data() + done, in[1].data() + done};
        Sample* outputs[2] = {out[0].data() + done, out[1].data() + done};
        try {
            plugin.process(inputs, outputs, frames);
        } catch (const HostError& e) {
            error = "the plug-in failed call " + std::to_string(call) + " (" +
                    std::to_string(frames) + " frames at frame " + std::to_string(done) +
                    "): " + e.what();
            return false;
        }
        done += frames;
    }
    // All of the left channel, then all of the right, in the machine's own byte order. 8192 frames
    // make 65536 bytes in single precision and 131072 in double.
    const size_t channel_bytes = out[0].size() * sizeof(Sample);
    run.samples.resize(2 * channel_bytes);
    std::memcpy(run.samples.data(), out[0].data(), channel_bytes);
    std::memcpy(run.samples.data() + channel_bytes, out[1].data(), channel_bytes);
    return true;
}

}  // namespace

SessionRun run_session(const PluginModule& module, const Session& session, Precision precision,
                       std::string& error) {
    SessionRun run{session.name, precision, session.frames, {}, 0};
    // The plug-in is told the largest call it will get, before it starts. call_sizes must not be
    // empty, both here and for the remainder in run_calls.
    const int max_block = *std::max_element(session.call_sizes.begin(), session.call_sizes.end());
    std::unique_ptr<PluginInstance> plugin;
    try {
        plugin = module.instantiate(kSampleRate, max_block);
        // run_calls passes exactly two input and two output pointers, so any other layout has to
        // be turned away before the first call.
        if (plugin->num_inputs() != 2 || plugin->num_outputs() != 2) {
            error = "the plug-in is not an effect with two input and two output channels";
            return run;
        }
        plugin->start(precision);
    } catch (const HostError& e) {
        error = e.what();
        return run;
    }
    const bool done = precision == Precision::Single
                          ? run_calls<float>(*plugin, session, run, error)
                          : run_calls<double>(*plugin, session, run, error);
    if (!done) return run;
    run.hash = fnv1a(run.samples);
    return run;
}
