// The filter core: one exactly discretised second-order section, and the click-free
// band that moves between settings by warming up a fresh section and crossfading to it.
//
// Plain records with value semantics: fixed-size arrays held by value, no heap memory,
// nothing of any plug-in interface. Every result is meant to be the same bits on every
// build, so the arithmetic is written with its grouping and order spelled out and the
// project is compiled without floating-point contraction.
#pragma once

#include <array>
#include <cstdint>

enum SectionType : int32_t {
    // Outputs silence: the lane a listened band does not act on.
    Silence = 0,
    LowShelf = 1,
    Peak = 2,
    HighShelf = 3,
    // 12 dB/octave cuts, their Q the resonance: a low cut is a high-pass, a high cut a
    // low-pass.
    HighPass = 4,
    LowPass = 5,
    // Unity at its frequency, its bandwidth the Q: a bell's region alone.
    BandPass = 6,
};
// In a band's change queue: the next section keeps the type of the heard one.
constexpr int32_t kSameType = -1;

constexpr double kDefaultSampleRate = 44100.0;

// Number of input samples the band-limited reconstruction spans, and the latency it costs.
constexpr int kKernelTaps = 21;
constexpr int kSectionLatency = 9;
// Simpson's rule over one sampling period: 30 intervals, 31 points.
constexpr int kSimpsonIntervals = 30;
constexpr int kSimpsonPoints = kSimpsonIntervals + 1;

// exp(w0 * t * M) for M = [[-a1, 1], [-a0, 0]], row by row.
struct Transition {
    double phi11, phi12, phi21, phi22;
};

// The closed form of the 2x2 exponential, with w0 = 2 pi freq and t in seconds.
Transition expm_closed_form(double a1, double a0, double freq, double t);

// The reconstruction kernel evaluated at every Simpson point of every tap,
// r[j][k] for point j and tap k = i + 10. It depends on the sampling period alone.
// A point's taps lie side by side (one zero pad to an even count) for the weight sums.
constexpr int kKernelRow = kKernelTaps + 1;
struct InputKernel {
    double dt = 0.0;
    std::array<std::array<double, kKernelRow>, kSimpsonPoints> r{};

    static InputKernel for_period(double dt);
};

// The sampling period of a rate, as every section computes it.
double period_of(double sample_rate);

// The weight of the heard section at step c of a crossfade of fade_len steps: a raised
// cosine from 1 down to 0.
double fade_weight(int32_t c, int32_t fade_len);

// One discretised second-order filter: design parameters, derived design and running state.
struct Nym2ndSection {
    int32_t type = 0;
    double dt = 1.0 / kDefaultSampleRate;
    double q = 1.0;
    double freq = 100.0;
    double gain_db = 0.0;

    double x1 = 0.0;
    double x2 = 0.0;
    int32_t hist_pos = 0;
    double hist[kKernelTaps] = {};

    double a1 = 0.0;
    double a0 = 0.0;
    double b1 = 0.0;
    double b0 = 0.0;
    double d = 0.0;
    double phi11 = 0.0, phi12 = 0.0, phi21 = 0.0, phi22 = 0.0;
    double gamma1[kKernelTaps] = {};
    double gamma2[kKernelTaps] = {};
    // Which design the derived values above are: set by recalculate() and eval_expm() to a
    // number that no other design in this module has had (0: none yet). A copy of the section
    // carries it along with the values, so equal numbers mean equal designs, and whoever keeps
    // something worked out from a design (the audio path's lanes) can tell when it is stale.
    // It is no part of the sound.
    uint64_t design_id = 0;

    // A placeholder: no design. It must be overwritten by a designed section before use.
    Nym2ndSection() = default;
    // A designed section with zero state, as if its input had been silent forever.
    Nym2ndSection(int32_t type, double sample_rate, double q, double freq, double gain_db);

    // Derives the prototype, the transition and the input weights from the design
    // parameters. Leaves the running state alone.
    void recalculate();
    // The same design with a kernel prepared for this section's dt.
    void recalculate(const InputKernel& kernel);

    // Sets phi11..phi22 to exp(2 pi freq t M) from the current a1, a0 and freq.
    void eval_expm(double t);

    // One sample in, one sample out, 9 samples late.
    double step(double u) {
        advance(u);
        return output();
    }
    // The state part of a step: the input enters the history and the state moves on.
    void advance(double u);
    // The output that belongs to the state after the latest advance.
    double output() const {
        int delayed = hist_pos - (kSectionLatency + 1);
        if (delayed < 0) delayed += kKernelTaps;
        return x1 + d * hist[delayed];
    }
};

// One band of one channel: a heard section, an idle one, and a queue of pending settings.
struct DepoppedNym2ndSection {
    enum Mode : int32_t { Steady = 0, WarmUp = 1, Crossfade = 2 };
    static constexpr int32_t kQueueSize = 100;

    Nym2ndSection sections[2];
    int32_t warmup_len = 20;
    int32_t fade_len = 100;
    int32_t active = 0;
    int32_t mode = Steady;
    int32_t counter = 0;
    double q = 1.0;
    double freq = 100.0;
    double gain_db = 0.0;
    // Shared between the parameter thread (writes queue_write and the slots) and the
    // audio thread (writes queue_read); both always go through std::atomic_ref.
    int32_t queue_read = 0;
    int32_t queue_write = 0;
    double queue_q[kQueueSize];
    double queue_freq[kQueueSize];
    double queue_gain_db[kQueueSize];
    int32_t queue_type[kQueueSize];

    // The newest setting pushed while the ring was full: one slot that later pushes
    // overwrite, guarded by a sequence count (odd while being written). The writer
    // owns overflow_seq and the values, the reader overflow_taken. See push().
    uint32_t overflow_seq = 0;
    uint32_t overflow_taken = 0;
    double overflow_q = 0.0;
    double overflow_freq = 0.0;
    double overflow_gain_db = 0.0;
    int32_t overflow_type = kSameType;

    // Bookkeeping of the pipelined audio path (dsp/band_pipeline.h), no part of the band's
    // sound: set on the bands it has just run on audio it found within its bound, and
    // cleared by every process() call, which may have taken audio of any size. While it is
    // set, nothing in the band's history can overflow, and the pipeline need not look.
    bool history_tame = false;

    DepoppedNym2ndSection() = default;
    DepoppedNym2ndSection(int32_t type, double sample_rate, double q, double freq,
                          double gain_db);

    // One sample through the band; takes a pending setting when no transition runs.
    // An input that is not finite is taken as 0, and a band whose state or result stops
    // being finite (an overflow on enormous input) starts again from silence at once: its
    // sections keep their designs, the band its mode and counter, and the result is 0.
    double process(double u);
    // process() for the other channel's band that was stepped on this sample just before.
    // Both channels usually take the same setting on the same sample; the section the twin
    // has just designed is then the one this band would design, since a design depends on
    // nothing else, so it is copied instead of designed a second time. The same bits as
    // process().
    double process_beside(double u, const DepoppedNym2ndSection& twin);
    // The steady case of both: steps the heard section, taking a pending setting first.
    double steady_step(double u, const DepoppedNym2ndSection* twin);
    // Warm-up and crossfade: steps both sections.
    double transition_step(double u);
    // y, or 0 with both sections' states and histories cleared when y or a state is not
    // finite. What process() and process_beside() return.
    double kept_finite(double y);

    // Parameter side: queue a complete setting. Wait-free; one writer at a time. Without
    // a type the next section keeps the heard one's.
    void push(double q_, double freq_, double gain_db_) { push(kSameType, q_, freq_, gain_db_); }
    void push(int32_t type, double q, double freq, double gain_db);
    // Audio side: the oldest pending setting, if one can be taken now.
    bool take(int32_t& type, double& q, double& freq, double& gain_db);
    bool take(double& q_, double& freq_, double& gain_db_) {
        int32_t type;
        return take(type, q_, freq_, gain_db_);
    }

    // Pending entries in the ring (not counting an overflow setting). Either thread.
    int32_t pending() const;
    // Audio side: true when take() would find nothing now, neither in the ring nor in the
    // overflow slot (an overflow setting still being written counts as something).
    bool nothing_to_take() const;

    // For a caller that pushes on the audio thread itself: overwrites the newest pending
    // entry with this setting, so that a band never falls behind a stream of settings by
    // more than the one it is moving to. False, with nothing changed, when none is pending.
    // Only safe on the thread that runs process(), which could otherwise be reading the slot.
    bool replace_newest(double q_, double freq_, double gain_db_) {
        return replace_newest(kSameType, q_, freq_, gain_db_);
    }
    bool replace_newest(int32_t type, double q, double freq, double gain_db);
};
