#include "dsp/band_pipeline.h"

#include "dsp/portable_math.h"

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

// No function here takes or returns a vector by value: each passes vectors by reference
// or pointer, so that the code is right whether or not the compiler inlines it. How a
// vector goes in registers depends on the instruction set a function is compiled for, so
// a helper compiled for the baseline and called from a kernel built for AVX (as a helper
// that is not inlined, at -O0 say, is) would read its arguments where the caller did not
// put them; the compiler's -Wpsabi warnings stay on to catch any such signature.

namespace nym_fast {
namespace {

// Four doubles: the two state variables of one band in channel 0, then in channel 1. Each
// lane is an independent copy of the scalar arithmetic; only element-wise products and
// sums are used, never a horizontal operation, so every lane rounds exactly as the scalar
// code does (the build forbids contraction into fused multiply-adds).
typedef double Lanes __attribute__((vector_size(32)));

#define NYM_ALWAYS_INLINE inline __attribute__((always_inline))

constexpr int kTaps = kKernelTaps;
// Inputs older than the newest that one step reads.
constexpr int kPast = kKernelTaps - 1;
// Ticks by which the last band of a channel lags the first.
constexpr int kDepth = kBandsPerChannel - 1;
constexpr int kNumBands = kChannels * kBandsPerChannel;

// Lanes (a, b, c, d) as (a, a, c, c) and (b, b, d, d).
NYM_ALWAYS_INLINE void first_of_pairs(const Lanes& v, Lanes& out) {
    out = __builtin_shufflevector(v, v, 0, 0, 2, 2);
}
NYM_ALWAYS_INLINE void second_of_pairs(const Lanes& v, Lanes& out) {
    out = __builtin_shufflevector(v, v, 1, 1, 3, 3);
}

// One section of band b in both channels, in lanes: (x1, x2) of channel 0, then of channel 1.
struct SectionLanes {
    Lanes x;
    Lanes phi_from_x1;  // phi11, phi21 per channel
    Lanes phi_from_x2;  // phi12, phi22 per channel
    Lanes d;
    Lanes gamma[kTaps];  // gamma1[k], gamma2[k] per channel
};

// Band b of both channels while it runs in lanes. Both channels must then be in the same
// mode with the same counter, which they are whenever the host sets parameters between
// calls; otherwise the pair goes through the bands' own process().
struct PairState {
    SectionLanes heard;
    // The section being warmed up or faded in; in Steady, all zero once a neighbour's
    // transition needs the pair in ten-chain ticks (fresh_zero tells).
    SectionLanes fresh;
    bool fresh_zero;
    // The fresh section's own history, which holds the zeros it was built with until it
    // has taken 21 inputs. Every input is written twice, kTaps apart, so that the latest
    // 21 always lie in a row ending at fresh_ring[fresh_write + kTaps - 1].
    Lanes fresh_ring[2 * kTaps];
    int32_t fresh_write;
    int32_t mode;  // the bands' mode and counter, kept here while in lanes
    int32_t counter;
    // First sample of the run stepped in lanes, or -1 while the pair goes through process().
    int32_t lanes_from;
};

// Samples per band per round, in steady_rounds: with 256-bit input parts, and with 512-bit
// ones, which are so much cheaper that shorter rounds, filling and draining the pipeline
// sooner, pay (both measured at blocks of 32, 64 and 512 against rounds of 6 to 16).
constexpr int kRoundFrames = 12;
constexpr int kWideRoundFrames = 8;
constexpr int kLongestRound = kRoundFrames > kWideRoundFrames ? kRoundFrames : kWideRoundFrames;
// Rounds by which band b + 1 follows band b in steady state, at most.
constexpr int kMostSkew = 2;
// How far behind band 0 the last band can be when band 0 reaches the end of a run that the
// next one carries on, and so how many older inputs each band's row keeps before the run.
constexpr int kMostLag = kMostSkew * kDepth * kLongestRound + kLongestRound;
constexpr int kLead = kPast + kMostLag;
static_assert(kLead % 2 == 0 && (kLead + kChunkFrames) % 2 == 0);
// Calls at least this long run steady state with the bands two rounds apart (fused_rounds):
// the deeper pipeline costs more rounds of filling and draining, which shorter calls do
// not win back.
constexpr int32_t kSkewedFrom = 256;

// Where steady state has got to: kept across the runs of a call that it carries on through.
struct Rounds {
    int next[kBandsPerChannel];  // the first sample band b has not yet stepped
    int first0;                  // band 0's first sample in the current round
};

struct Pipeline {
    PairState pairs[kBandsPerChannel];
    // row(b)[kPast + s] is what band b of each channel receives at sample s of the run,
    // each value twice so that one product serves both state lanes of its channel.
    // Entries before that hold the inputs before the run: from the bands' histories, or,
    // when steady state carries on from the run before, that run's last inputs (s < 0).
    // Aligned to a cache line, so that the wide input parts' loads of two inputs at once
    // straddle no line when they start at an even sample.
    alignas(64) Lanes buffer[kBandsPerChannel][kLead + kChunkFrames];
    NYM_ALWAYS_INLINE Lanes* row(int b) { return &buffer[b][kLead - kPast]; }
    Rounds rounds;
    // Samples of earlier runs that steady state has carried on from (see slide_rows).
    int carried;
    // Whether steady state runs its bands two rounds apart (fused_rounds), for the whole call.
    bool skewed;
    // Whether the crossfade weights may come from kFadeTable during this call.
    bool fade_table_valid;
    // Whether steady state forms its input parts 512 bits wide (Kernel::Avx512).
    bool wide_input_parts;
    // The caller's copy of the heard sections' lanes, or null.
    KeptLanes* kept;
    // With wide input parts in a skewed call: pairs[b].heard.gamma[k] twice over, for
    // 512-bit vectors.
    alignas(64) double spread[kBandsPerChannel][kTaps][8];
};

int32_t idle_slot(const DepoppedNym2ndSection& band) { return band.active == 0 ? 1 : 0; }

// Ring slot of the input k samples older than the newest.
NYM_ALWAYS_INLINE int ring_slot(int32_t hist_pos, int k) {
    int slot = hist_pos - 1 - k;
    if (slot < 0) slot += kTaps;
    return slot;
}

// Four consecutive doubles, wherever they lie.
NYM_ALWAYS_INLINE void load_four(const double* p, Lanes& v) { __builtin_memcpy(&v, p, sizeof v); }
NYM_ALWAYS_INLINE void store_four(double* p, const Lanes& v) { __builtin_memcpy(p, &v, sizeof v); }

// The weights are moved into lanes four taps at a time: whole-vector loads and in-lane
// shuffles instead of one scalar load per lane. Setting up and handing back the ten bands
// is done once per run, and at small blocks it is a large part of a call.
NYM_ALWAYS_INLINE void load_section(SectionLanes& l, const Nym2ndSection& a, const Nym2ndSection& b) {
    l.x = Lanes{a.x1, a.x2, b.x1, b.x2};
    l.phi_from_x1 = Lanes{a.phi11, a.phi21, b.phi11, b.phi21};
    l.phi_from_x2 = Lanes{a.phi12, a.phi22, b.phi12, b.phi22};
    l.d = Lanes{a.d, a.d, b.d, b.d};
    constexpr int whole = kTaps / 4 * 4;
    for (int k = 0; k < whole; k += 4) {
        Lanes a1, a2, b1, b2;
        load_four(&a.gamma1[k], a1);
        load_four(&a.gamma2[k], a2);
        load_four(&b.gamma1[k], b1);
        load_four(&b.gamma2[k], b2);
        // (gamma1[k], gamma2[k], gamma1[k + 2], gamma2[k + 2]) and the odd taps likewise
        const Lanes a_even = __builtin_shufflevector(a1, a2, 0, 4, 2, 6);
        const Lanes a_odd = __builtin_shufflevector(a1, a2, 1, 5, 3, 7);
        const Lanes b_even = __builtin_shufflevector(b1, b2, 0, 4, 2, 6);
        const Lanes b_odd = __builtin_shufflevector(b1, b2, 1, 5, 3, 7);
        l.gamma[k] = __builtin_shufflevector(a_even, b_even, 0, 1, 4, 5);
        l.gamma[k + 1] = __builtin_shufflevector(a_odd, b_odd, 0, 1, 4, 5);
        l.gamma[k + 2] = __builtin_shufflevector(a_even, b_even, 2, 3, 6, 7);
        l.gamma[k + 3] = __builtin_shufflevector(a_odd, b_odd, 2, 3, 6, 7);
    }
    for (int k = whole; k < kTaps; ++k)
        l.gamma[k] = Lanes{a.gamma1[k], a.gamma2[k], b.gamma1[k], b.gamma2[k]};
}

// The newest kTaps inputs of a band up to sample `last` of the run, oldest first, per
// channel (a lane of each channel's pair): four samples to a vector, and the oldest alone.
// They stay in registers on their way from the lanes to the rings: put in memory with one
// width and read back with another, they would wait for the stores to complete.
struct RecentInputs {
    static constexpr int kGroups = kTaps / 4;
    Lanes group[kChannels][kGroups];
    double rest[kChannels][kTaps - 4 * kGroups];
};

NYM_ALWAYS_INLINE void recent_inputs(const Lanes* input, int last, RecentInputs& r) {
    const Lanes* from = &input[kPast + last - kPast];
    for (int g = 0; g < RecentInputs::kGroups; ++g) {
        const Lanes* f = &from[4 * g];
        const Lanes ab = __builtin_shufflevector(f[0], f[1], 0, 4, 2, 6);
        const Lanes cd = __builtin_shufflevector(f[2], f[3], 0, 4, 2, 6);
        r.group[0][g] = __builtin_shufflevector(ab, cd, 0, 1, 4, 5);
        r.group[1][g] = __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
    }
    for (int j = 4 * RecentInputs::kGroups; j < kTaps; ++j) {
        r.rest[0][j - 4 * RecentInputs::kGroups] = from[j][0];
        r.rest[1][j - 4 * RecentInputs::kGroups] = from[j][2];
    }
}

// Leaves a section as `steps` calls of advance() would have, the last of them on sample
// `last` of the run: state, ring and ring position.
NYM_ALWAYS_INLINE void store_section(const SectionLanes& l, int lane_pair, const RecentInputs& r,
                                     const Lanes* input, int last, int steps, Nym2ndSection& s) {
    s.x1 = l.x[2 * lane_pair];
    s.x2 = l.x[2 * lane_pair + 1];
    if (steps >= kTaps) {
        // The whole ring is new; the oldest input goes where the next step writes.
        const int pos = (s.hist_pos + steps) % kTaps;
        for (int g = 0; g < RecentInputs::kGroups; ++g) {
            const int slot = pos + 4 * g < kTaps ? pos + 4 * g : pos + 4 * g - kTaps;
            const Lanes v = r.group[lane_pair][g];
            if (slot + 4 <= kTaps) {
                store_four(&s.hist[slot], v);
            } else {
                for (int i = 0; i < 4; ++i)
                    s.hist[slot + i < kTaps ? slot + i : slot + i - kTaps] = v[i];
            }
        }
        for (int j = 4 * RecentInputs::kGroups; j < kTaps; ++j) {
            const int slot = pos + j < kTaps ? pos + j : pos + j - kTaps;
            s.hist[slot] = r.rest[lane_pair][j - 4 * RecentInputs::kGroups];
        }
        s.hist_pos = pos;
        return;
    }
    int slot = s.hist_pos;
    for (int j = last + 1 - steps; j <= last; ++j) {
        s.hist[slot] = input[kPast + j][2 * lane_pair];
        if (++slot == kTaps) slot = 0;
    }
    s.hist_pos = slot;
}

// The heard sections' part of load_section, from the kept copy when it was laid out from
// these very designs; otherwise laid out and kept.
constexpr size_t kKeptFrom = offsetof(SectionLanes, phi_from_x1);
static_assert(sizeof(SectionLanes) - kKeptFrom == sizeof(KeptLanes::lanes[0]));
static_assert(offsetof(SectionLanes, gamma) - kKeptFrom == 3 * sizeof(Lanes));

// A copy of n vectors in vector moves: a string copy, which the compiler may make of a copy
// this long, costs more to start than these moves take.
template <int n>
NYM_ALWAYS_INLINE void copy_lanes(const double* from, double* to) {
#pragma GCC unroll 32
    for (int i = 0; i < n; ++i) {
        Lanes v;
        load_four(from + 4 * i, v);
        store_four(to + 4 * i, v);
    }
}

NYM_ALWAYS_INLINE void load_heard(SectionLanes& l, KeptLanes* kept, int pair,
                                  const Nym2ndSection& a, const Nym2ndSection& b) {
    const bool designed = a.design_id != 0 && b.design_id != 0;
    if (kept != nullptr && designed && kept->design[pair][0] == a.design_id &&
        kept->design[pair][1] == b.design_id) {
        l.x = Lanes{a.x1, a.x2, b.x1, b.x2};
        copy_lanes<KeptLanes::kDoublesPerPair / 4>(
            kept->lanes[pair], reinterpret_cast<double*>(reinterpret_cast<char*>(&l) + kKeptFrom));
        return;
    }
    load_section(l, a, b);
    if (kept == nullptr) return;
    copy_lanes<KeptLanes::kDoublesPerPair / 4>(
        reinterpret_cast<const double*>(reinterpret_cast<const char*>(&l) + kKeptFrom),
        kept->lanes[pair]);
    kept->design[pair][0] = designed ? a.design_id : 0;
    kept->design[pair][1] = designed ? b.design_id : 0;
}

NYM_ALWAYS_INLINE void load_pair(PairState& p, KeptLanes* kept, int pair, int s,
                                 const DepoppedNym2ndSection& band0,
                                 const DepoppedNym2ndSection& band1) {
    load_heard(p.heard, kept, pair, band0.sections[band0.active], band1.sections[band1.active]);
    if (band0.mode != DepoppedNym2ndSection::Steady) {
        const Nym2ndSection& a = band0.sections[idle_slot(band0)];
        const Nym2ndSection& b = band1.sections[idle_slot(band1)];
        load_section(p.fresh, a, b);
        for (int k = 0; k < kTaps; ++k) {
            const double u0 = a.hist[ring_slot(a.hist_pos, k)];
            const double u1 = b.hist[ring_slot(b.hist_pos, k)];
            p.fresh_ring[kTaps - 1 - k] = p.fresh_ring[2 * kTaps - 1 - k] = Lanes{u0, u0, u1, u1};
        }
        p.fresh_zero = false;
    }
    p.fresh_write = 0;
    p.mode = band0.mode;
    p.counter = band0.counter;
    p.lanes_from = s;
}

// A steady pair is stepped along with the others in a tick where a neighbour is in a
// transition; all-zero fresh lanes make that step harmless.
NYM_ALWAYS_INLINE void clear_fresh(PairState& p) {
    if (p.fresh_zero) return;
    const Lanes zero = {0.0, 0.0, 0.0, 0.0};
    p.fresh.x = p.fresh.phi_from_x1 = p.fresh.phi_from_x2 = p.fresh.d = zero;
    for (Lanes& g : p.fresh.gamma) g = zero;
    for (Lanes& u : p.fresh_ring) u = zero;
    p.fresh_zero = true;
}

// Hands the pair back to the bands after its lanes stepped samples lanes_from to last.
// `earlier`: the samples of the runs before this one that the lanes stepped (see slide_rows).
NYM_ALWAYS_INLINE void store_pair(PairState& p, const Lanes* input, int last,
                                  DepoppedNym2ndSection& band0, DepoppedNym2ndSection& band1,
                                  int earlier = 0) {
    const int steps = last + 1 - p.lanes_from + earlier;
    RecentInputs recent;
    if (steps >= kTaps) recent_inputs(input, last, recent);
    DepoppedNym2ndSection* bands[kChannels] = {&band0, &band1};
    for (int c = 0; c < kChannels; ++c) {
        DepoppedNym2ndSection& band = *bands[c];
        store_section(p.heard, c, recent, input, last, steps, band.sections[band.active]);
        // The fresh section is stepped on every sample of a transition. A pair in lanes
        // never enters one, so it was in a transition from its first lane step if at all.
        if (band.mode != DepoppedNym2ndSection::Steady)
            store_section(p.fresh, c, recent, input, last, steps, band.sections[idle_slot(band)]);
        band.mode = p.mode;
        band.counter = p.counter;
    }
    p.lanes_from = -1;
}

// The history of the heard section is the band's: it is stepped on every sample, and a
// section that becomes the heard one has been stepped 120 times, more than its ring holds.
NYM_ALWAYS_INLINE void load_history(Lanes* input, const DepoppedNym2ndSection& band0,
                                    const DepoppedNym2ndSection& band1) {
    const Nym2ndSection& a = band0.sections[band0.active];
    const Nym2ndSection& b = band1.sections[band1.active];
    // Oldest first, from the entry the next step replaces. The channels' rings are usually
    // at the same position; then the wrap-around splits the copy in two plain loops.
    const int oldest_a = a.hist_pos + 1 < kTaps ? a.hist_pos + 1 : 0;
    const int oldest_b = b.hist_pos + 1 < kTaps ? b.hist_pos + 1 : 0;
    if (oldest_a == oldest_b) {
        const int to_end = kTaps - oldest_a < kPast ? kTaps - oldest_a : kPast;
        const double* from_a = &a.hist[oldest_a];
        const double* from_b = &b.hist[oldest_a];
        for (int j = 0; j < to_end; ++j)
            input[j] = Lanes{from_a[j], from_a[j], from_b[j], from_b[j]};
        for (int j = to_end; j < kPast; ++j) {
            const double u0 = a.hist[j - to_end], u1 = b.hist[j - to_end];
            input[j] = Lanes{u0, u0, u1, u1};
        }
        return;
    }
    for (int j = 0; j < kPast; ++j) {
        const int slot_a = oldest_a + j < kTaps ? oldest_a + j : oldest_a + j - kTaps;
        const int slot_b = oldest_b + j < kTaps ? oldest_b + j : oldest_b + j - kTaps;
        input[j] = Lanes{a.hist[slot_a], a.hist[slot_a], b.hist[slot_b], b.hist[slot_b]};
    }
}

// Nym2ndSection::step in four lanes, with the grouping and order of the scalar code: the
// input part from the newest input to the oldest, then the transition, then their sum.
NYM_ALWAYS_INLINE void transition(const SectionLanes& l, const Lanes& x, Lanes& out) {
    Lanes x1, x2;
    first_of_pairs(x, x1);
    second_of_pairs(x, x2);
    out = l.phi_from_x1 * x1 + l.phi_from_x2 * x2;
}

NYM_ALWAYS_INLINE void input_part(const Lanes* gamma, const Lanes* newest, Lanes& out) {
    Lanes f = newest[0] * gamma[0];
#pragma GCC unroll 20
    for (int k = 1; k < kTaps; ++k) f = f + newest[-k] * gamma[k];
    out = f;
}

NYM_ALWAYS_INLINE void section_advance(SectionLanes& l, const Lanes* newest) {
    Lanes moved, f;
    transition(l, l.x, moved);
    input_part(l.gamma, newest, f);
    l.x = moved + f;
}

NYM_ALWAYS_INLINE void section_step(SectionLanes& l, const Lanes* newest, Lanes& y) {
    section_advance(l, newest);
    y = l.x + l.d * newest[-kSectionLatency];
}

// Two sections stepped on the same inputs: each input is loaded once for both products,
// and each sum is still formed from the newest input to the oldest.
NYM_ALWAYS_INLINE void sections_step(SectionLanes& a, SectionLanes& b, const Lanes* newest,
                                     Lanes& y_a, Lanes& y_b) {
    Lanes f_a = newest[0] * a.gamma[0];
    Lanes f_b = newest[0] * b.gamma[0];
#pragma GCC unroll 20
    for (int k = 1; k < kTaps; ++k) {
        const Lanes u = newest[-k];
        f_a = f_a + u * a.gamma[k];
        f_b = f_b + u * b.gamma[k];
    }
    Lanes moved_a, moved_b;
    transition(a, a.x, moved_a);
    transition(b, b.x, moved_b);
    a.x = moved_a + f_a;
    b.x = moved_b + f_b;
    y_a = a.x + a.d * newest[-kSectionLatency];
    y_b = b.x + b.d * newest[-kSectionLatency];
}

// Enters the input into the fresh section's history; returns where its newest entry is.
NYM_ALWAYS_INLINE const Lanes* fresh_push(PairState& p, const Lanes& u) {
    p.fresh_ring[p.fresh_write] = u;
    p.fresh_ring[p.fresh_write + kTaps] = u;
    const Lanes* newest = &p.fresh_ring[p.fresh_write + kTaps];
    p.fresh_write = p.fresh_write + 1 == kTaps ? 0 : p.fresh_write + 1;
    return newest;
}


// The bands' crossfade weights, worked out once when the module loads: the cosine is a
// large part of a transition's cost, and up to five of them are needed per frame. The
// same function with the same arguments gives the same bits, provided the rounding mode
// is the same, so the table is used only under the rounding mode it was built in.
constexpr int32_t kFadeTableLen = 100;

unsigned int rounding_mode() {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr() & 0x6000u;
#else
    return static_cast<unsigned int>(std::fegetround());
#endif
}

struct FadeTable {
    double weight[kFadeTableLen];
    unsigned int rounding;
    // False until the module's initialisers have run (statics start out zero), so that an
    // instance used from another module's initialiser computes its weights instead.
    bool built;
};

FadeTable build_fade_table() {
    FadeTable t;
    for (int32_t c = 0; c < kFadeTableLen; ++c) t.weight[c] = ::fade_weight(c, kFadeTableLen);
    t.rounding = rounding_mode();
    t.built = true;
    return t;
}

const FadeTable kFadeTable = build_fade_table();

NYM_ALWAYS_INLINE double fade_weight(int32_t c, int32_t fade_len, bool table_valid) {
    if (table_valid && fade_len == kFadeTableLen) return kFadeTable.weight[c];
    return ::fade_weight(c, fade_len);
}

// The five bands of each channel, in order.
struct Bands {
    DepoppedNym2ndSection* channel[kChannels];
    KeptLanes* kept;  // the caller's, or null
};

template <typename Sample>
struct Block {
    Sample* out0;
    Sample* out1;
};

template <typename Sample>
NYM_ALWAYS_INLINE void hand_on(Pipeline& pl, int b, int s, const Lanes& y,
                               const Block<Sample>& block) {
    if (b + 1 < kBandsPerChannel) {
        first_of_pairs(y, pl.row(b + 1)[kPast + s]);
    } else {
        block.out0[s] = static_cast<Sample>(y[0]);
        block.out1[s] = static_cast<Sample>(y[2]);
    }
}

// DepoppedNym2ndSection::process for both channels of a pair in lanes. Never called in
// Steady on the first sample after a transition: that sample looks at the queue, which
// process() itself does, so the pair leaves the lanes when its crossfade ends.
NYM_ALWAYS_INLINE void pair_step(PairState& p, const Lanes* newest, int s,
                                 DepoppedNym2ndSection& band0, DepoppedNym2ndSection& band1,
                                 const Lanes* input, bool fade_table_valid, Lanes& y) {
    switch (p.mode) {
    case DepoppedNym2ndSection::WarmUp: {
        section_step(p.heard, newest, y);
        section_advance(p.fresh, fresh_push(p, *newest));
        ++p.counter;
        if (p.counter >= band0.warmup_len) {
            p.counter = 0;
            p.mode = DepoppedNym2ndSection::Crossfade;
        }
        return;
    }
    case DepoppedNym2ndSection::Crossfade: {
        // By now the fresh section has taken more inputs than it holds, so its history is
        // the band's: both sections read the same inputs, and its own ring is not needed
        // again (a pair handed back or loaded anew takes its history from the band's).
        Lanes y_old, y_new;
        sections_step(p.heard, p.fresh, newest, y_old, y_new);
        const int32_t c = p.counter;
        const double H = fade_weight(c, band0.fade_len, fade_table_valid);
        const double rest = 1.0 - H;
        y = y_new * Lanes{rest, rest, rest, rest} + y_old * Lanes{H, H, H, H};
        p.counter = c + 1;
        if (p.counter >= band0.fade_len) {
            p.counter = 0;
            p.mode = DepoppedNym2ndSection::Steady;
            store_pair(p, input, s, band0, band1);
            band0.active = idle_slot(band0);
            band1.active = idle_slot(band1);
        }
        return;
    }
    default:
        section_step(p.heard, newest, y);
        return;
    }
}

// Whether a pair that has just gone through process() may run on in lanes: both channels
// in the same mode at the same count, and in Steady only if process() looked at the queue
// and took nothing; until the run ends such a band does no more than step its section.
NYM_ALWAYS_INLINE bool may_enter_lanes(bool steady_before, const DepoppedNym2ndSection& band0,
                                       const DepoppedNym2ndSection& band1) {
    if (band0.mode != band1.mode || band0.counter != band1.counter) return false;
    if (band0.warmup_len != band1.warmup_len || band0.fade_len != band1.fade_len) return false;
    return band0.mode != DepoppedNym2ndSection::Steady || steady_before;
}

// One tick in which some pair is not steady in lanes: the start and the end of a run, and
// every tick while a band is in a transition.
template <typename Sample>
NYM_ALWAYS_INLINE void mixed_tick(Pipeline& pl, Bands bands, int tick,
                                  int frames, const Block<Sample>& block) {
    for (int b = 0; b < kBandsPerChannel; ++b) {
        const int s = tick - b;
        if (s < 0 || s >= frames) continue;
        const Lanes* newest = &pl.row(b)[kPast + s];
        DepoppedNym2ndSection& band0 = bands.channel[0][b];
        DepoppedNym2ndSection& band1 = bands.channel[1][b];
        PairState& pair = pl.pairs[b];
        Lanes y;
        if (pair.lanes_from >= 0) {
            pair_step(pair, newest, s, band0, band1, pl.row(b), pl.fade_table_valid, y);
        } else {
            const bool steady_before = band0.mode == DepoppedNym2ndSection::Steady &&
                                       band1.mode == DepoppedNym2ndSection::Steady;
            const double y0 = band0.process((*newest)[0]);
            const double y1 = band1.process_beside((*newest)[2], band0);
            y = Lanes{y0, y0, y1, y1};
            if (may_enter_lanes(steady_before, band0, band1))
                load_pair(pair, pl.kept, b, s + 1, band0, band1);
        }
        hand_on(pl, b, s, y, block);
    }
}

enum class Isa { Portable, Avx };

// The five chains of a tick are independent, but the compiler left alone emits them one
// after another, and then too few of them are in flight for the out-of-order core to
// overlap. An empty asm statement that takes and gives back all five accumulators after
// every tap keeps the emitted order interleaved. It produces no instruction and no value
// passes through anything but registers.
// (Clang checks the constraints before the code lands in a 256-bit function and refuses a
// 32-byte register there, so under clang the 256-bit kernel goes without the points.)
template <Isa isa>
NYM_ALWAYS_INLINE void interleave_point(Lanes (&n)[kBandsPerChannel]) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (isa == Isa::Avx) {
#if !defined(__clang__)
        asm("" : "+x"(n[0]), "+x"(n[1]), "+x"(n[2]), "+x"(n[3]), "+x"(n[4]));
#endif
    } else {
        typedef double Half __attribute__((vector_size(16)));
        Half lo[kBandsPerChannel], hi[kBandsPerChannel];
        for (int b = 0; b < kBandsPerChannel; ++b) {
            lo[b] = __builtin_shufflevector(n[b], n[b], 0, 1);
            hi[b] = __builtin_shufflevector(n[b], n[b], 2, 3);
        }
        asm("" : "+x"(lo[0]), "+x"(lo[1]), "+x"(lo[2]), "+x"(lo[3]), "+x"(lo[4]), "+x"(hi[0]),
                 "+x"(hi[1]), "+x"(hi[2]), "+x"(hi[3]), "+x"(hi[4]));
        for (int b = 0; b < kBandsPerChannel; ++b) n[b] = __builtin_shufflevector(lo[b], hi[b], 0, 1, 2, 3);
    }
#else
    (void)n;
#endif
}

// The same for the ten chains of a tick in which sections are faded: with 256-bit lanes
// all ten fit in registers at once; the portable kernel keeps each set of five in order.
template <Isa isa>
NYM_ALWAYS_INLINE void interleave_point(Lanes (&a)[kBandsPerChannel], Lanes (&b)[kBandsPerChannel]) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (isa == Isa::Avx) {
#if !defined(__clang__)
        asm("" : "+x"(a[0]), "+x"(a[1]), "+x"(a[2]), "+x"(a[3]), "+x"(a[4]), "+x"(b[0]),
                 "+x"(b[1]), "+x"(b[2]), "+x"(b[3]), "+x"(b[4]));
#endif
        return;
    }
#endif
    interleave_point<isa>(a);
    interleave_point<isa>(b);
}

// A value the compiler must take as it is, in a register: it can neither fold the load that
// gave it into the instructions that use it (and so load it again for each of them) nor merge
// the expressions on either side. Emits no instruction. (Under clang the 256-bit kernel goes
// without it, as with interleave_point.)
template <Isa isa> NYM_ALWAYS_INLINE void hold(Lanes& v) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (isa == Isa::Avx) {
#if !defined(__clang__)
        asm("" : "+x"(v));
#endif
    }
#endif
    (void)v;
}

// Half a vector, the width of a register in the portable kernel: one channel's two state
// variables. It may alias the vectors it is read from.
typedef double Half __attribute__((vector_size(16), may_alias));

NYM_ALWAYS_INLINE void hold(Half& v) {
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(v));
#else
    (void)v;
#endif
}

// An entry of a row as the input parts take it, (u0, u0, u1, u1): lanes 0 and 2, each spread
// over its channel's pair of lanes. The 256-bit kernel's steady state leaves the other two
// lanes of the rows it writes as they come (see recursion_step_unspread); the duplicating
// load takes no slot of the pipes that shuffles share with the sums. The AVX-512 pass spreads
// its states for the output the same way, through memory, into any of its 32 registers.
#if defined(__x86_64__) || defined(__i386__)
NYM_ALWAYS_INLINE void spread_load(const Lanes* p, Lanes& out) {
#if !defined(__clang__)
    // (left to itself, GCC makes it a shuffle with a memory operand, which takes that slot)
    asm("vmovddup %1, %0" : "=v"(out) : "m"(*p));
#else
    const Lanes v = *p;
    out = __builtin_shufflevector(v, v, 0, 0, 2, 2);
#endif
}
#else
NYM_ALWAYS_INLINE void spread_load(const Lanes* p, Lanes& out) {
    const Lanes v = *p;
    out = __builtin_shufflevector(v, v, 0, 0, 2, 2);
}
#endif

// The input parts of `frames` consecutive samples of one section at once, f[i] for the
// sample whose newest input is newest[i]. Tap by tap, every sample in turn: the weights of
// a tap are loaded once for all of them, and each input once for every sample and tap that
// reads it; it stays in a register for the six taps in which it is needed. The holds keep
// that order (the compiler would otherwise form one sum after another, each a chain of
// dependent additions) and keep the inputs out of memory operands.
// With `spread`, each input is taken as spread_load takes it.
template <Isa isa, int frames, bool spread = false>
NYM_ALWAYS_INLINE void input_parts_at_once(const Lanes* gamma, const Lanes* newest, Lanes* f) {
    // The weights are the same for every call in a round; left to itself the compiler keeps
    // all 21 of them from one call to the next, on the stack.
    asm("" : "+r"(gamma));
    Lanes acc[frames];
    Lanes u[frames + kPast];  // u[kPast + j] = newest[j]
#pragma GCC unroll 8
    for (int i = 0; i < frames; ++i) {
        if constexpr (spread)
            spread_load(&newest[i], u[kPast + i]);
        else
            u[kPast + i] = newest[i];
        hold<isa>(u[kPast + i]);
    }
    Lanes g = gamma[0];
    hold<isa>(g);
#pragma GCC unroll 8
    for (int i = 0; i < frames; ++i) {
        acc[i] = u[kPast + i] * g;
        hold<isa>(acc[i]);
    }
#pragma GCC unroll 20
    for (int k = 1; k < kTaps; ++k) {
        if constexpr (spread)
            spread_load(&newest[-k], u[kPast - k]);
        else
            u[kPast - k] = newest[-k];
        hold<isa>(u[kPast - k]);
        g = gamma[k];
        hold<isa>(g);
#pragma GCC unroll 8
        for (int i = 0; i < frames; ++i) {
            acc[i] = acc[i] + u[kPast + i - k] * g;
            hold<isa>(acc[i]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < frames; ++i) f[i] = acc[i];
}

// The same in the portable kernel, one channel after the other: a whole vector would take two
// registers, and joining the halves again takes the compiler through the stack.
template <int frames>
NYM_ALWAYS_INLINE void input_parts_at_once_by_halves(const Lanes* gamma, const Lanes* newest,
                                                     Lanes* f) {
    asm("" : "+r"(gamma));
    for (int h = 0; h < 2; ++h) {
        const Half* g_of = reinterpret_cast<const Half*>(gamma) + h;
        const Half* in = reinterpret_cast<const Half*>(newest) + h;
        Half acc[frames];
        Half u[frames + kPast];  // u[kPast + j] = in[2 j]
#pragma GCC unroll 8
        for (int i = 0; i < frames; ++i) {
            u[kPast + i] = in[2 * i];
            hold(u[kPast + i]);
        }
        Half g = g_of[0];
        hold(g);
#pragma GCC unroll 8
        for (int i = 0; i < frames; ++i) {
            acc[i] = u[kPast + i] * g;
            hold(acc[i]);
        }
#pragma GCC unroll 20
        for (int k = 1; k < kTaps; ++k) {
            u[kPast - k] = in[-2 * k];
            hold(u[kPast - k]);
            g = g_of[2 * k];
            hold(g);
#pragma GCC unroll 8
            for (int i = 0; i < frames; ++i) {
                acc[i] = acc[i] + u[kPast + i - k] * g;
                hold(acc[i]);
            }
        }
        Half* out = reinterpret_cast<Half*>(f) + h;
#pragma GCC unroll 8
        for (int i = 0; i < frames; ++i) out[2 * i] = acc[i];
    }
}

// As many samples at once as the kernel has registers for: accumulators and the inputs they
// share (in the portable kernel, for one channel at a time).
template <Isa isa> constexpr int kInputPartFrames = 6;

// `count` consecutive samples: as many at once as fit, then three, then one at a time.
template <Isa isa, int frames>
NYM_ALWAYS_INLINE void input_parts_of(const Lanes* gamma, const Lanes* newest, Lanes* f) {
    if constexpr (isa == Isa::Avx) {
        input_parts_at_once<isa, frames, true>(gamma, newest, f);
    } else {
        input_parts_at_once_by_halves<frames>(gamma, newest, f);
    }
}

template <Isa isa>
NYM_ALWAYS_INLINE void input_parts_of_run(const Lanes* gamma, const Lanes* newest, Lanes* f,
                                          int count) {
    constexpr int wide = kInputPartFrames<isa>;
    for (; count >= wide; count -= wide, newest += wide, f += wide)
        input_parts_of<isa, wide>(gamma, newest, f);
    if (count >= 3) {
        input_parts_of<isa, 3>(gamma, newest, f);
        count -= 3;
        newest += 3;
        f += 3;
    }
    for (; count > 0; --count, ++newest, ++f) input_parts_of<isa, 1>(gamma, newest, f);
}

// Out of line, so that one copy per kernel serves both sample types.
__attribute__((noinline)) void input_parts_portable(const Lanes* gamma, const Lanes* newest,
                                                    Lanes* f, int count) {
    input_parts_of_run<Isa::Portable>(gamma, newest, f, count);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"), noinline)) void
input_parts_avx(const Lanes* gamma, const Lanes* newest, Lanes* f, int count) {
    input_parts_of_run<Isa::Avx>(gamma, newest, f, count);
}

// Two samples' input parts side by side: the lanes of sample s, then those of s + 1.
typedef double Wide __attribute__((vector_size(64)));

// These two take the kernel's target as well: a 512-bit vector lives in registers only
// in code built for AVX-512.
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void hold(Wide& v) {
#if !defined(__clang__)
    asm("" : "+v"(v));
#else
    (void)v;
#endif
}

// The input parts of 2 * pairs consecutive samples with 512-bit vectors, two samples to a
// vector: half the products and sums of input_parts_at_once for the same work. The two
// inputs a vector needs, newest[j] and newest[j + 1], lie side by side, so one load gives
// them; at each tap after the second only one of them is new, as in the 256-bit form. Every
// lane forms its sum exactly as input_parts_at_once does: the first tap's product, then each
// tap's product added in turn.
// Loads newest[j] and newest[j + 1] into one vector, and spreads tap k's weights over both
// halves of one.
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void inputs_at(const Lanes* newest, int j,
                                                                    Wide& v) {
    __builtin_memcpy(&v, newest + j, sizeof v);
}
// The weights come with one broadcasting load straight from memory: a load and a shuffle
// would take a slot of the pipes the products and sums need.
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void weights_of(const Lanes* gamma, int k,
                                                                     Wide& v) {
#if !defined(__clang__)
    asm("vbroadcastf64x4 %1, %0" : "=v"(v) : "m"(gamma[k]));
#else
    // (clang folds the load and the shuffle into the broadcast by itself)
    const Lanes g = gamma[k];
    v = Wide(__builtin_shufflevector(g, g, 0, 1, 2, 3, 0, 1, 2, 3));
#endif
}

// Tap k's weights in both halves: with `spread`, as they lie in weights (see
// spread_weights); otherwise broadcast from the 256-bit lanes gamma.
template <bool spread>
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void
tap_weights(const double* weights, const Lanes* gamma, int k, Wide& g) {
    if constexpr (spread)
        __builtin_memcpy(&g, weights + 8 * k, sizeof g);
    else
        weights_of(gamma, k, g);
}

template <int pairs, bool spread>
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void
input_parts_in_pairs(const double* weights, const Lanes* gamma, const Lanes* newest, Lanes* f) {
    asm("" : "+r"(weights), "+r"(gamma));
    Wide acc[pairs];
    Wide u[2 * pairs + kPast - 1];  // u[kPast + j]: newest[j] and newest[j + 1]
    Wide g;
    tap_weights<spread>(weights, gamma, 0, g);
    hold(g);
#pragma GCC unroll 8
    for (int p = 0; p < pairs; ++p) {
        inputs_at(newest, 2 * p, u[kPast + 2 * p]);
        hold(u[kPast + 2 * p]);
        acc[p] = u[kPast + 2 * p] * g;
        hold(acc[p]);
    }
#pragma GCC unroll 20
    for (int k = 1; k < kTaps; ++k) {
        tap_weights<spread>(weights, gamma, k, g);
        hold(g);
        if (k == 1) {
#pragma GCC unroll 8
            for (int p = 0; p < pairs; ++p) {
                inputs_at(newest, 2 * p - 1, u[kPast + 2 * p - 1]);
                hold(u[kPast + 2 * p - 1]);
            }
        } else {
            inputs_at(newest, -k, u[kPast - k]);
            hold(u[kPast - k]);
        }
#pragma GCC unroll 8
        for (int p = 0; p < pairs; ++p) {
            acc[p] = acc[p] + u[kPast + 2 * p - k] * g;
            hold(acc[p]);
        }
    }
#pragma GCC unroll 8
    for (int p = 0; p < pairs; ++p) __builtin_memcpy(f + 2 * p, &acc[p], sizeof acc[p]);
}

// AVX-512F for the 512-bit products and sums alone (it brings no fused multiply-add).
template <bool spread>
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void
input_parts_avx512_of(const double* weights, const Lanes* gamma, const Lanes* newest, Lanes* f,
                      int count) {
    constexpr int kPairs = kWideRoundFrames / 2;
    for (; count >= 2 * kPairs; count -= 2 * kPairs, newest += 2 * kPairs, f += 2 * kPairs)
        input_parts_in_pairs<kPairs, spread>(weights, gamma, newest, f);
    if (count >= 4) {
        input_parts_in_pairs<2, spread>(weights, gamma, newest, f);
        count -= 4;
        newest += 4;
        f += 4;
    }
    for (; count >= 2; count -= 2, newest += 2, f += 2)
        input_parts_in_pairs<1, spread>(weights, gamma, newest, f);
    if (count == 1) input_parts_at_once<Isa::Avx, 1>(gamma, newest, f);
}

// With the weights spread (long calls, where spread_weights pays), or broadcast tap by tap.
__attribute__((target("avx512f"), noinline)) void
input_parts_avx512(const double* weights, const Lanes* gamma, const Lanes* newest, Lanes* f,
                   int count) {
    if (weights != nullptr)
        input_parts_avx512_of<true>(weights, gamma, newest, f, count);
    else
        input_parts_avx512_of<false>(weights, gamma, newest, f, count);
}

// Each heard section's weights of every tap twice over, for the 512-bit input parts: a
// broadcasting load would take a slot of a pipe the products and sums need. Once each
// time steady state starts in a call long enough to run its bands two rounds apart.
__attribute__((target("avx512f"), noinline)) void spread_weights(Pipeline& pl) {
    for (int b = 0; b < kBandsPerChannel; ++b) {
        for (int k = 0; k < kTaps; ++k) {
            Wide g;
            weights_of(pl.pairs[b].heard.gamma, k, g);
            __builtin_memcpy(pl.spread[b][k], &g, sizeof g);
        }
    }
}
#endif

// wide: the 512-bit form (the AVX-512 kernel, which is the AVX kernel in every other part),
// which takes its weights from pl.spread[b].
template <Isa isa, bool wide>
NYM_ALWAYS_INLINE void input_parts(const Pipeline& pl, int b, const Lanes* newest, Lanes* f,
                                   int count) {
    const Lanes* gamma = pl.pairs[b].heard.gamma;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (isa == Isa::Avx && wide) {
        input_parts_avx512(pl.skewed ? &pl.spread[b][0][0] : nullptr, gamma, newest, f, count);
        return;
    } else if constexpr (isa == Isa::Avx) {
        input_parts_avx(gamma, newest, f, count);
        return;
    }
#endif
    input_parts_portable(gamma, newest, f, count);
}

// One sample of a band's recursion once its input part f is formed: the state moves on and
// the output goes to the next band. The first state variable of each channel, spread over
// both of its lanes, is what the next transition needs, and with the delayed input added it
// is the output already spread as the next band takes it.
// x1_of_x is first_of_pairs(x), carried from step to step.
template <typename Sample>
NYM_ALWAYS_INLINE void recursion_step(Pipeline& pl, int b, int s, Lanes& x, Lanes& x1_of_x,
                                      const Lanes& f, const Block<Sample>& block) {
    const SectionLanes& l = pl.pairs[b].heard;
    Lanes x2;
    second_of_pairs(x, x2);
    x = (l.phi_from_x1 * x1_of_x + l.phi_from_x2 * x2) + f;
    first_of_pairs(x, x1_of_x);
    const Lanes y = x1_of_x + l.d * pl.row(b)[kPast + s - kSectionLatency];
    if (b + 1 < kBandsPerChannel) {
        pl.row(b + 1)[kPast + s] = y;
    } else {
        block.out0[s] = static_cast<Sample>(y[0]);
        block.out1[s] = static_cast<Sample>(y[2]);
    }
}

// The transition's weights for swapped_transition: (phi11, phi22) and (phi12, phi21) of
// each channel.
NYM_ALWAYS_INLINE void cross_weights(const SectionLanes& l, Lanes& own, Lanes& other) {
    own = __builtin_shufflevector(l.phi_from_x1, l.phi_from_x2, 0, 5, 2, 7);
    other = __builtin_shufflevector(l.phi_from_x2, l.phi_from_x1, 0, 5, 2, 7);
}

// The state's step with one shuffle where recursion_step has two: the state (x1, x2) of
// each channel and its swap (x2, x1) are multiplied by own and other (cross_weights), so
// the lane of x2 forms phi22 x2 + phi21 x1, the same sum as phi21 x1 + phi22 x2 to the bit
// (the pipeline meets no value that is not a number, and the sum of two numbers does not
// depend on their order).
NYM_ALWAYS_INLINE void swapped_transition(const Lanes& own, const Lanes& other, const Lanes& f,
                                          Lanes& x) {
    const Lanes swapped = __builtin_shufflevector(x, x, 1, 0, 3, 2);
    x = (own * x + other * swapped) + f;
}

// recursion_step in the 256-bit kernel, by swapped_transition. The output goes on with its
// channel's value in lanes 0 and 2 and the other two lanes as they come; whatever reads it
// takes those lanes alone (spread_load, store_section).
template <typename Sample>
NYM_ALWAYS_INLINE void recursion_step_unspread(Pipeline& pl, int b, int s, Lanes& x,
                                               const Lanes& own, const Lanes& other,
                                               const Lanes& f, const Block<Sample>& block) {
    const SectionLanes& l = pl.pairs[b].heard;
    swapped_transition(own, other, f, x);
    Lanes u;
    spread_load(&pl.row(b)[kPast + s - kSectionLatency], u);
    const Lanes y = x + l.d * u;
    if (b + 1 < kBandsPerChannel) {
        pl.row(b + 1)[kPast + s] = y;
    } else {
        block.out0[s] = static_cast<Sample>(y[0]);
        block.out1[s] = static_cast<Sample>(y[2]);
    }
}

// A step of band b in steady_rounds: unspread in the 256-bit kernel.
template <bool unspread, typename Sample>
NYM_ALWAYS_INLINE void round_step(Pipeline& pl, int b, int s, Lanes& x, Lanes& x1,
                                  const Lanes (&own)[kBandsPerChannel],
                                  const Lanes (&other)[kBandsPerChannel], const Lanes& f,
                                  const Block<Sample>& block) {
    if constexpr (unspread)
        recursion_step_unspread(pl, b, s, x, own[b], other[b], f, block);
    else
        recursion_step(pl, b, s, x, x1, f, block);
}

#if defined(__x86_64__) || defined(__i386__)
// Steady state with the bands two rounds apart (band b on the stretch of round r - 2b): the
// input parts of round r + 1 then need nothing of round r, so one pass forms them and runs
// round r's recursions between their taps. Left to the out-of-order core, a recursion (a
// chain of dependent steps) waits behind the input parts issued before it; spread over them
// in the emitted order, its steps run in the slots the input parts leave. The arithmetic of
// every step and every sum is that of input_parts_in_pairs and recursion_step (the one
// difference, the order of two terms of a sum, gives the same bits: see swapped_transition).
// On this kernel's CPUs the products are what limits the pass, and an in-register shuffle
// takes a slot of the same pipes, so the pass has as few of them as it can: one per step
// (the swap of the state's two variables), where recursion_step has two; the output's
// spread x1 comes from memory instead, and the direct term's products are formed two
// samples to a 512-bit vector along with the input parts.
//
// Round r's recursions of all five bands, 5 R steps, go between the taps of round r + 1's
// input parts in turn: after the taps in kFusedSlotTaps of each band's input parts, the
// next step of the next band, so that each chain's steps lie far enough apart for one to
// finish before the next is issued.
constexpr int kFusedSlotTaps[] = {2, 4, 7, 9, 12, 14, 17, 19};
constexpr int kFusedSlots = sizeof kFusedSlotTaps / sizeof kFusedSlotTaps[0];
static_assert(kFusedSlots * kBandsPerChannel == kBandsPerChannel * kWideRoundFrames);

// The transition's weights as the fused pass takes them, for swapped_transition: one swap
// in place of the two spreads, and the states alone stay in registers (spreading x1 is for
// the output only).
struct FusedTransition {
    Lanes near;
    Lanes far;
    // The direct term's weight in both halves, for the products of two samples at once.
    alignas(64) double direct[8];
};

NYM_ALWAYS_INLINE void fused_transition_of(const SectionLanes& l, FusedTransition& t) {
    // cross_weights' two shuffles, written out: a call of it here gave the compiler another
    // layout of the whole pass, 2 to 4 % slower at blocks of 512 and 2048.
    t.near = __builtin_shufflevector(l.phi_from_x1, l.phi_from_x2, 0, 5, 2, 7);
    t.far = __builtin_shufflevector(l.phi_from_x2, l.phi_from_x1, 0, 5, 2, 7);
    for (int i = 0; i < 8; ++i) t.direct[i] = l.d[i % 4];
}

// x1 of each channel in both its lanes, for the output: from memory, by a load that
// spreads as it loads and so takes no slot of the pipes the products, sums and the swap
// need (a shuffle in a register would).
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void first_of_pairs_via_memory(const Lanes& x,
                                                                                   Lanes& x1) {
    const Lanes in_memory = x;
    spread_load(&in_memory, x1);
}

// recursion_step in that form. The last band's output needs no spreading: x1 is in lanes
// 0 and 2 of x already.
template <typename Sample>
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void
fused_recursion_step(Pipeline& pl, const FusedTransition& t, int b, int s, Lanes& x,
                     const Lanes& f, const Lanes& delayed, const Block<Sample>& block) {
    swapped_transition(t.near, t.far, f, x);
    if (b + 1 < kBandsPerChannel) {
        Lanes x1;
        first_of_pairs_via_memory(x, x1);
        pl.row(b + 1)[kPast + s] = x1 + delayed;
    } else {
        const Lanes y = x + delayed;
        block.out0[s] = static_cast<Sample>(y[0]);
        block.out1[s] = static_cast<Sample>(y[2]);
    }
}

constexpr int fused_slot_of_tap(int k) {
    for (int i = 0; i < kFusedSlots; ++i)
        if (kFusedSlotTaps[i] == k) return i;
    return -1;
}

// How many rounds from the current one on have every band on its whole stretch.
NYM_ALWAYS_INLINE int whole_rounds_ahead(const Rounds& r, int frames) {
    constexpr int R = kWideRoundFrames;
    for (int b = 0; b < kBandsPerChannel; ++b)
        if (r.next[b] != r.first0 - 2 * b * R) return 0;
    return (frames - r.first0) / R;
}

// The fused pass for the input parts of band b in a run of whole rounds (every band on its
// whole stretch, see whole_rounds_ahead): cur holds round r's input parts, nxt takes
// band b's of round r + 1; first[c] is band c's first sample in round r.
template <int b, typename Sample>
__attribute__((target("avx512f"))) NYM_ALWAYS_INLINE void
fused_whole_band(Pipeline& pl, const int (&first)[kBandsPerChannel],
                 const Lanes (*cur)[2 * kWideRoundFrames], Lanes (*nxt)[2 * kWideRoundFrames],
                 Lanes (&x)[kBandsPerChannel], const FusedTransition* t,
                 const Wide* weights, const Block<Sample>& block) {
    constexpr int pairs = kWideRoundFrames / 2;
    // The transitions' weights are read where they lie, like the input parts' ones: held in
    // registers from round to round, they would push the states out.
    asm("" : "+r"(weights), "+r"(t));
    const Lanes* newest = &pl.row(b)[kPast + first[b] + kWideRoundFrames];
    Wide acc[pairs];
    Wide u[2 * pairs + kPast - 1];  // u[kPast + j]: newest[j] and newest[j + 1]
    Wide g;
    g = weights[0];
    hold(g);
#pragma GCC unroll 8
    for (int p = 0; p < pairs; ++p) {
        inputs_at(newest, 2 * p, u[kPast + 2 * p]);
        hold(u[kPast + 2 * p]);
        acc[p] = u[kPast + 2 * p] * g;
        hold(acc[p]);
    }
#pragma GCC unroll 20
    for (int k = 1; k < kTaps; ++k) {
        g = weights[k];
        hold(g);
        if (k == 1) {
#pragma GCC unroll 8
            for (int p = 0; p < pairs; ++p) {
                inputs_at(newest, 2 * p - 1, u[kPast + 2 * p - 1]);
                hold(u[kPast + 2 * p - 1]);
            }
        } else {
            inputs_at(newest, -k, u[kPast - k]);
            hold(u[kPast - k]);
        }
#pragma GCC unroll 8
        for (int p = 0; p < pairs; ++p) {
            acc[p] = acc[p] + u[kPast + 2 * p - k] * g;
            hold(acc[p]);
        }
        if (k == kSectionLatency) {
            // The direct term's products, two samples at once, from the delayed inputs
            // this tap has just used.
            Wide direct;
            __builtin_memcpy(&direct, t[b].direct, sizeof direct);
#pragma GCC unroll 8
            for (int p = 0; p < pairs; ++p) {
                const Wide product = u[kPast + 2 * p - k] * direct;
                __builtin_memcpy(nxt[b] + kWideRoundFrames + 2 * p, &product, sizeof product);
            }
        }
        const int slot = fused_slot_of_tap(k);
        if (slot >= 0) {
            const int n = kFusedSlots * b + slot;
            const int c = n % kBandsPerChannel;
            const int j = n / kBandsPerChannel;
            fused_recursion_step(pl, t[c], c, first[c] + j, x[c], cur[c][j],
                                 cur[c][kWideRoundFrames + j], block);
        }
    }
#pragma GCC unroll 8
    for (int p = 0; p < pairs; ++p) __builtin_memcpy(nxt[b] + 2 * p, &acc[p], sizeof acc[p]);
}

// `rounds` whole rounds from the one in which band 0 starts at first0, every band at the
// start of its stretch. The bulk of a long run: the states stay in registers throughout.
template <typename Sample>
__attribute__((target("avx512f"), noinline)) void
fused_whole_rounds(Pipeline& pl, int first0, int rounds, const Block<Sample>& block) {
    constexpr int R = kWideRoundFrames;
    // Per round and band: the input parts, then the direct term's products.
    alignas(64) Lanes f[2][kBandsPerChannel][2 * R];
    int first[kBandsPerChannel];
    for (int b = 0; b < kBandsPerChannel; ++b) first[b] = first0 - 2 * b * R;
    for (int b = 0; b < kBandsPerChannel; ++b) {
        input_parts_avx512(&pl.spread[b][0][0], pl.pairs[b].heard.gamma,
                           &pl.row(b)[kPast + first[b]], f[0][b], R);
        for (int j = 0; j < R; ++j)
            f[0][b][R + j] = pl.pairs[b].heard.d * pl.row(b)[kPast + first[b] + j - kSectionLatency];
    }
    Lanes x[kBandsPerChannel];
    FusedTransition t[kBandsPerChannel];
    for (int b = 0; b < kBandsPerChannel; ++b) {
        x[b] = pl.pairs[b].heard.x;
        fused_transition_of(pl.pairs[b].heard, t[b]);
    }
    const Wide* weights[kBandsPerChannel];
    for (int b = 0; b < kBandsPerChannel; ++b)
        weights[b] = reinterpret_cast<const Wide*>(&pl.spread[b][0][0]);
    for (int r = 0; r + 1 < rounds; ++r) {
        const Lanes(*cur)[2 * R] = f[r & 1];
        Lanes(*nxt)[2 * R] = f[(r + 1) & 1];
        fused_whole_band<0>(pl, first, cur, nxt, x, t, weights[0], block);
        fused_whole_band<1>(pl, first, cur, nxt, x, t, weights[1], block);
        fused_whole_band<2>(pl, first, cur, nxt, x, t, weights[2], block);
        fused_whole_band<3>(pl, first, cur, nxt, x, t, weights[3], block);
        fused_whole_band<4>(pl, first, cur, nxt, x, t, weights[4], block);
        for (int b = 0; b < kBandsPerChannel; ++b) first[b] += R;
    }
    const Lanes(*last)[2 * R] = f[(rounds - 1) & 1];
    for (int j = 0; j < R; ++j) {
#pragma GCC unroll 5
        for (int b = 0; b < kBandsPerChannel; ++b)
            fused_recursion_step(pl, t[b], b, first[b] + j, x[b], last[b][j], last[b][R + j], block);
    }
    for (int b = 0; b < kBandsPerChannel; ++b) pl.pairs[b].heard.x = x[b];
}
#endif

// Steady state from the given tick of a run on: where every band stands.
template <int frames_per_round>
NYM_ALWAYS_INLINE void start_rounds(Rounds& r, int tick, int frames) {
    for (int b = 0; b < kBandsPerChannel; ++b) {
        const int n = tick - b;
        r.next[b] = n < 0 ? 0 : n < frames ? n : frames;
    }
    r.first0 = r.next[0] / frames_per_round * frames_per_round;
}

// Once every pair is steady in lanes. Each band forms the input parts of a stretch of
// samples first, then runs the short recursion over them; the bands are pipelined by
// stretches: in round r, band b works on samples [(r - b) R, (r - b + 1) R) (R =
// kRoundFrames, or kWideRoundFrames with wide input parts), whose inputs band b - 1
// finished in the round before, so the five bands of a round are independent, and their
// recursions, each a chain of one transition and one addition per sample, run side by side.
// With `drain`, until every band has stepped the run's last sample; otherwise until band 0
// has, the others following on in the next run (see slide_rows).
template <Isa isa, bool wide, int skew, typename Sample>
NYM_ALWAYS_INLINE void steady_rounds(Pipeline& pl, int frames, bool drain,
                                     const Block<Sample>& block) {
    constexpr int kFrames = wide ? kWideRoundFrames : kRoundFrames;
    constexpr bool unspread = isa == Isa::Avx && !wide;
    alignas(64) Lanes f[kBandsPerChannel][kFrames];
    Lanes own[kBandsPerChannel], other[kBandsPerChannel];
    if constexpr (unspread) {
        for (int b = 0; b < kBandsPerChannel; ++b) cross_weights(pl.pairs[b].heard, own[b], other[b]);
    }
    Rounds& r = pl.rounds;
    while (drain ? r.next[kDepth] < frames : r.next[0] < frames) {
        int first[kBandsPerChannel], begin[kBandsPerChannel], end[kBandsPerChannel];
        bool whole = true;
        for (int b = 0; b < kBandsPerChannel; ++b) {
            first[b] = r.first0 - skew * b * kFrames;
            const int stop = first[b] + kFrames;
            begin[b] = r.next[b];
            end[b] = stop < frames ? stop : frames;
            if (end[b] < begin[b]) end[b] = begin[b];
            whole = whole && begin[b] == first[b] && end[b] == stop;
        }
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (isa == Isa::Avx && wide && skew == 2) {
            const int rounds = whole_rounds_ahead(r, frames);
            if (rounds >= 2) {
                fused_whole_rounds(pl, r.first0, rounds, block);
                for (int b = 0; b < kBandsPerChannel; ++b) r.next[b] = first[b] + rounds * kFrames;
                r.first0 += rounds * kFrames;
                continue;
            }
        }
#endif
        for (int b = 0; b < kBandsPerChannel; ++b) {
            if (end[b] == begin[b]) continue;
            input_parts<isa, wide>(pl, b, &pl.row(b)[kPast + begin[b]],
                                   &f[b][begin[b] - first[b]], end[b] - begin[b]);
        }
        // The states wait in memory while the input parts take every register.
        Lanes x[kBandsPerChannel], x1[kBandsPerChannel];
        for (int b = 0; b < kBandsPerChannel; ++b) {
            x[b] = pl.pairs[b].heard.x;
            first_of_pairs(x[b], x1[b]);
        }
        if (whole) {
            for (int j = 0; j < kFrames; ++j) {
#pragma GCC unroll 5
                for (int b = 0; b < kBandsPerChannel; ++b)
                    round_step<unspread>(pl, b, first[b] + j, x[b], x1[b], own, other, f[b][j],
                                         block);
            }
        } else {
            for (int j = 0; j < kFrames; ++j) {
#pragma GCC unroll 5
                for (int b = 0; b < kBandsPerChannel; ++b) {
                    const int s = first[b] + j;
                    if (s >= begin[b] && s < end[b])
                        round_step<unspread>(pl, b, s, x[b], x1[b], own, other, f[b][j], block);
                }
            }
        }
        for (int b = 0; b < kBandsPerChannel; ++b) {
            pl.pairs[b].heard.x = x[b];
            r.next[b] = end[b];
        }
        r.first0 += kFrames;
    }
}

template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE void start_steady(Pipeline& pl, int tick, int frames) {
#if defined(__x86_64__) || defined(__i386__)
    if (isa == Isa::Avx && pl.wide_input_parts) {
        if (pl.skewed) spread_weights(pl);
        start_rounds<kWideRoundFrames>(pl.rounds, tick, frames);
        return;
    }
#endif
    start_rounds<kRoundFrames>(pl.rounds, tick, frames);
}

#if defined(__x86_64__) || defined(__i386__)
// The 256-bit kernel's steady state, out of line: the code of the AVX-512 kernel's calls
// (run_avx serves both) stays as it was.
template <typename Sample>
__attribute__((target("avx"), noinline)) void steady_avx(Pipeline& pl, int frames, bool drain,
                                                         const Block<Sample>& block) {
    steady_rounds<Isa::Avx, false, 1>(pl, frames, drain, block);
}
#else
template <typename Sample>
void steady_avx(Pipeline& pl, int frames, bool drain, const Block<Sample>& block) {
    steady_rounds<Isa::Portable, false, 1>(pl, frames, drain, block);
}
#endif

template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE void steady(Pipeline& pl, int frames, bool drain, const Block<Sample>& block) {
    if constexpr (isa == Isa::Avx) {
        if (pl.wide_input_parts && pl.skewed)
            steady_rounds<isa, true, 2>(pl, frames, drain, block);
        else if (pl.wide_input_parts)
            steady_rounds<isa, true, 1>(pl, frames, drain, block);
        else
            steady_avx(pl, frames, drain, block);
    } else {
        steady_rounds<isa, false, 1>(pl, frames, drain, block);
    }
}

// Steady state carries on from a run of n samples into the next: each band's row keeps
// the inputs it has yet to take and the older ones its steps read, at the sample numbers
// of the next run (so below 0); band 0's new inputs then follow.
NYM_ALWAYS_INLINE void slide_rows(Pipeline& pl, int n) {
    Rounds& r = pl.rounds;
    // Last band first: each row's end is where the band before it stands.
    for (int b = kDepth; b >= 0; --b) {
        const int from = r.next[b] - kPast;
        const int to = b == 0 ? n : r.next[b - 1];
        Lanes* row = pl.row(b);
        __builtin_memmove(&row[kPast + from - n], &row[kPast + from],
                          static_cast<size_t>(to - from) * sizeof(Lanes));
        r.next[b] -= n;
    }
    pl.carried += n;
    r.first0 -= n;
    // A band may be ahead of its round (it then takes only the round's rest), never behind:
    // band 0, stopped at the run's end within a round, starts its next one where it stands.
    if (r.first0 > r.next[0]) r.first0 = r.next[0];
}

// The input parts of a ten-chain tick, each sum from the newest input to the oldest; with
// `shared_inputs` the fresh sections read the band's inputs too.
template <Isa isa, bool shared_inputs>
NYM_ALWAYS_INLINE void input_parts_of_tick(Pipeline& pl, const Lanes* const* newest,
                                           const Lanes* const* fresh_newest,
                                           Lanes (&nh)[kBandsPerChannel],
                                           Lanes (&nf)[kBandsPerChannel]) {
#pragma GCC unroll 5
    for (int b = 0; b < kBandsPerChannel; ++b) {
        const Lanes u = newest[b][0];
        nh[b] = u * pl.pairs[b].heard.gamma[0];
        nf[b] = (shared_inputs ? u : fresh_newest[b][0]) * pl.pairs[b].fresh.gamma[0];
    }
#pragma GCC unroll 20
    for (int k = 1; k < kTaps; ++k) {
#pragma GCC unroll 5
        for (int b = 0; b < kBandsPerChannel; ++b) {
            const Lanes u = newest[b][-k];
            nh[b] = nh[b] + u * pl.pairs[b].heard.gamma[k];
            nf[b] = nf[b] + (shared_inputs ? u : fresh_newest[b][-k]) * pl.pairs[b].fresh.gamma[k];
        }
        interleave_point<isa>(nh, nf);
    }
}

// Ticks from `first` with every pair in lanes, every band busy and at least one pair in a
// transition: ten chains, the heard and the fresh section of every pair (a steady pair's
// fresh lanes are zero and go unused). Stops before `last`, or after the tick on which a
// crossfade ends, since the next sample of that pair must go through process(). Returns
// the tick after the last one done.
template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE int transition_ticks(Pipeline& pl, Bands bands, int first,
                                       int last, const Block<Sample>& block) {
    Lanes xh[kBandsPerChannel], xf[kBandsPerChannel];
    for (int b = 0; b < kBandsPerChannel; ++b) {
        xh[b] = pl.pairs[b].heard.x;
        xf[b] = pl.pairs[b].fresh.x;
    }
    bool left_lanes = false;
    int tick = first;
    for (; tick < last && !left_lanes; ++tick) {
        // Only a section in its warm-up reads its own history (the zeros it was built with
        // are still in it); in a crossfade it has taken more inputs than it holds, so its
        // history is the band's, and a steady pair's fresh lanes are zero. When no pair
        // warms up, each input is loaded once for both sections.
        const Lanes* newest[kBandsPerChannel];
        const Lanes* fresh_newest[kBandsPerChannel];
        bool any_warming = false;
        for (int b = 0; b < kBandsPerChannel; ++b) {
            newest[b] = &pl.row(b)[kPast + tick - b];
            asm("" : "+r"(newest[b]));
            const bool warming = pl.pairs[b].mode == DepoppedNym2ndSection::WarmUp;
            fresh_newest[b] = warming ? fresh_push(pl.pairs[b], *newest[b]) : newest[b];
            asm("" : "+r"(fresh_newest[b]));
            any_warming = any_warming || warming;
        }
        Lanes nh[kBandsPerChannel], nf[kBandsPerChannel];
        if (any_warming)
            input_parts_of_tick<isa, false>(pl, newest, fresh_newest, nh, nf);
        else
            input_parts_of_tick<isa, true>(pl, newest, fresh_newest, nh, nf);
#pragma GCC unroll 5
        for (int b = 0; b < kBandsPerChannel; ++b) {
            Lanes moved_h, moved_f;
            transition(pl.pairs[b].heard, xh[b], moved_h);
            transition(pl.pairs[b].fresh, xf[b], moved_f);
            nh[b] = moved_h + nh[b];
            nf[b] = moved_f + nf[b];
        }
        for (int b = 0; b < kBandsPerChannel; ++b) {
            xh[b] = nh[b];
            xf[b] = nf[b];
            PairState& p = pl.pairs[b];
            const int s = tick - b;
            const Lanes y_old = nh[b] + p.heard.d * newest[b][-kSectionLatency];
            Lanes y = y_old;
            DepoppedNym2ndSection& band0 = bands.channel[0][b];
            if (p.mode == DepoppedNym2ndSection::WarmUp) {
                ++p.counter;
                if (p.counter >= band0.warmup_len) {
                    p.counter = 0;
                    p.mode = DepoppedNym2ndSection::Crossfade;
                }
            } else if (p.mode == DepoppedNym2ndSection::Crossfade) {
                const Lanes y_new = nf[b] + p.fresh.d * fresh_newest[b][-kSectionLatency];
                const int32_t c = p.counter;
                const double H = fade_weight(c, band0.fade_len, pl.fade_table_valid);
                const double rest = 1.0 - H;
                y = y_new * Lanes{rest, rest, rest, rest} + y_old * Lanes{H, H, H, H};
                p.counter = c + 1;
                if (p.counter >= band0.fade_len) {
                    DepoppedNym2ndSection& band1 = bands.channel[1][b];
                    p.counter = 0;
                    p.mode = DepoppedNym2ndSection::Steady;
                    p.heard.x = nh[b];
                    p.fresh.x = nf[b];
                    store_pair(p, pl.row(b), s, band0, band1);
                    band0.active = idle_slot(band0);
                    band1.active = idle_slot(band1);
                    left_lanes = true;
                }
            }
            hand_on(pl, b, s, y, block);
        }
    }
    for (int b = 0; b < kBandsPerChannel; ++b) {
        if (pl.pairs[b].lanes_from < 0) continue;
        pl.pairs[b].heard.x = xh[b];
        pl.pairs[b].fresh.x = xf[b];
    }
    return tick;
}

// Reads the run's input into band 0's row.
template <typename Sample>
NYM_ALWAYS_INLINE void take_input(Pipeline& pl, const Sample* in0, const Sample* in1, int frames) {
    for (int s = 0; s < frames; ++s) {
        const double u0 = static_cast<double>(in0[s]);
        const double u1 = static_cast<double>(in1[s]);
        pl.row(0)[kPast + s] = Lanes{u0, u0, u1, u1};
    }
}

// Hands every pair in lanes back to its bands after the run's last sample.
NYM_ALWAYS_INLINE void store_pairs(Pipeline& pl, Bands bands, int frames) {
    for (int b = 0; b < kBandsPerChannel; ++b) {
        if (pl.pairs[b].lanes_from >= 0)
            store_pair(pl.pairs[b], pl.row(b), frames - 1, bands.channel[0][b], bands.channel[1][b],
                       pl.carried);
    }
    pl.carried = 0;
}

// One run of the pipeline. With `may_carry`, a run that ends in steady state returns true
// with its last bands still to step its last samples: the next run carries on with them
// (carry_on), or finishes them first (finish_carried).
template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE bool run(Pipeline& pl, Bands bands, const Sample* in0,
                           const Sample* in1, const Block<Sample>& block, int frames,
                           bool may_carry) {
    for (int b = 0; b < kBandsPerChannel; ++b) {
        DepoppedNym2ndSection& band0 = bands.channel[0][b];
        DepoppedNym2ndSection& band1 = bands.channel[1][b];
        load_history(pl.row(b), band0, band1);
        pl.pairs[b].lanes_from = -1;
        // A steady pair with nothing to take would only step its section in process() on
        // the run's first sample: it runs in lanes from there.
        const bool steady = band0.mode == DepoppedNym2ndSection::Steady &&
                            band1.mode == DepoppedNym2ndSection::Steady;
        if (steady && may_enter_lanes(true, band0, band1) && band0.nothing_to_take() &&
            band1.nothing_to_take())
            load_pair(pl.pairs[b], pl.kept, b, 0, band0, band1);
    }
    // The whole run's input is read before any of its output is written: in place is safe.
    take_input(pl, in0, in1, frames);

    const int ticks = frames + kDepth;
    int tick = 0;
    while (tick < ticks) {
        bool all_lanes = tick < frames;
        bool all_steady = true;
        for (int b = 0; b < kBandsPerChannel && all_lanes; ++b) {
            all_lanes = pl.pairs[b].lanes_from >= 0;
            all_steady = all_steady && pl.pairs[b].mode == DepoppedNym2ndSection::Steady;
        }
        if (all_lanes && all_steady) {
            start_steady<isa, Sample>(pl, tick, frames);
            steady<isa>(pl, frames, !may_carry, block);
            if (may_carry) return true;
            tick = ticks;
        } else if (all_lanes && tick >= kDepth) {
            for (PairState& p : pl.pairs)
                if (p.mode == DepoppedNym2ndSection::Steady) clear_fresh(p);
            tick = transition_ticks<isa>(pl, bands, tick, frames, block);
        } else {
            mixed_tick(pl, bands, tick, frames, block);
            ++tick;
        }
    }

    store_pairs(pl, bands, frames);
    return false;
}

// The plain loop, for buffers laid out so that its order of reads and writes matters, and
// for runs of audio too wild for the pipeline.
template <typename Sample>
void plain_loop(Bands bands, Sample* const* inputs, Sample* const* outputs,
                int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < kChannels; ++c) {
            double y = static_cast<double>(inputs[c][i]);
            DepoppedNym2ndSection* channel = bands.channel[c];
            for (int32_t b = 0; b < kBandsPerChannel; ++b) y = channel[b].process(y);
            outputs[c][i] = static_cast<Sample>(y);
        }
    }
}

// Bad audio. The bands take an input that is not finite as 0; on enormous finite input a
// state can overflow, and then the band's own process() clears it on the very sample. The
// pipeline must give the same bits, so it looks at each run before it starts: with every
// input, state and history value within the bound (NaN and the infinities are not), it
// runs as it is; otherwise the plain loop takes the run, calling process() throughout.
// (Even audio that is all NaN costs the plain loop well under 1 % of real time.)
// Every section is a stable filter and a band's output a weighted mean of two sections',
// so audio within the bound, from states within it, stays within a fixed multiple of it
// however long it runs; the bound leaves room for far more than five bands can give, so
// the pipeline never meets an overflow. That is also why a band's history needs a look
// only when something else than the pipeline ran the band last (history_tame).
// The looks are out of line, so that the code of the runs stays as it was.
constexpr double kTameMagnitude = 0x1p600;

// Within the bound, with no comparison to gather: the sum of the values, doubles scaled so
// that one at the bound would overflow, is finite when every value is within it, and not
// a number or infinite when one is not a number, infinite or beyond the bound (or, far
// beyond any audio, when large values happen to add up past the range: that run only goes
// to the plain loop). Vectors of `bytes`: 16 in the portable kernel, 32 with AVX.
template <typename Sample, int bytes>
struct InputLook {
    static constexpr int kPerVector = bytes / static_cast<int>(sizeof(Sample));
    typedef Sample Vec __attribute__((vector_size(bytes)));
    static constexpr Sample kScale = sizeof(Sample) == 8 ? static_cast<Sample>(0x1p424) : Sample(1);
    // The bound times kScale is 2^1024, just beyond the largest double.
    static_assert(0x1p424 * (kTameMagnitude / 2) == 0x1p1023);

    // True when every value of in[0..n) is within the bound (and, rarely, false beside).
    static NYM_ALWAYS_INLINE bool within(const Sample* in, int n) {
        Vec a_sum = {}, b_sum = {};
        int i = 0;
        for (; i + 2 * kPerVector <= n; i += 2 * kPerVector) {
            Vec a, b;
            __builtin_memcpy(&a, in + i, sizeof a);
            __builtin_memcpy(&b, in + i + kPerVector, sizeof b);
            if constexpr (sizeof(Sample) == 8) {
                a *= kScale;
                b *= kScale;
            }
            a_sum += a;
            b_sum += b;
        }
        Sample sum = 0;
        for (int k = 0; k < kPerVector; ++k) sum += a_sum[k] + b_sum[k];
        for (; i < n; ++i) sum += in[i] * kScale;
        return sum - sum == 0;
    }
};

bool tame(double v) { return v <= kTameMagnitude && v >= -kTameMagnitude; }

template <int bytes>
NYM_ALWAYS_INLINE bool tame_band(const DepoppedNym2ndSection& band) {
    const Nym2ndSection& heard = band.sections[band.active];
    if (!tame(heard.x1) || !tame(heard.x2)) return false;
    if (band.mode != DepoppedNym2ndSection::Steady) {
        const Nym2ndSection& fresh = band.sections[idle_slot(band)];
        if (!tame(fresh.x1) || !tame(fresh.x2)) return false;
    }
    if (band.history_tame) return true;
    return InputLook<double, bytes>::within(band.sections[band.active].hist, kTaps);
}

template <int bytes, typename Sample>
NYM_ALWAYS_INLINE bool tame_input(const Sample* in0, const Sample* in1, int frames) {
    using Look = InputLook<Sample, bytes>;
    return Look::within(in0, frames) && Look::within(in1, frames);
}

template <int bytes, typename Sample>
NYM_ALWAYS_INLINE bool tame_run(Bands bands, const Sample* in0, const Sample* in1, int frames) {
    for (int c = 0; c < kChannels; ++c)
        for (int b = 0; b < kBandsPerChannel; ++b)
            if (!tame_band<bytes>(bands.channel[c][b])) return false;
    return tame_input<bytes>(in0, in1, frames);
}

// Out of line, one for each kernel's vectors. The input alone is looked at when steady
// state carries on into a run: its states and inputs have been the pipeline's own since.
template <typename Sample>
__attribute__((noinline)) bool tame_run_portable(Bands bands, const Sample* in0,
                                                 const Sample* in1, int frames) {
    return tame_run<16>(bands, in0, in1, frames);
}
template <typename Sample>
__attribute__((noinline)) bool tame_input_portable(const Sample* in0, const Sample* in1,
                                                   int frames) {
    return tame_input<16>(in0, in1, frames);
}
#if defined(__x86_64__) || defined(__i386__)
template <typename Sample>
__attribute__((target("avx"), noinline)) bool
tame_run_avx(Bands bands, const Sample* in0, const Sample* in1, int frames) {
    return tame_run<32>(bands, in0, in1, frames);
}
template <typename Sample>
__attribute__((target("avx"), noinline)) bool
tame_input_avx(const Sample* in0, const Sample* in1, int frames) {
    return tame_input<32>(in0, in1, frames);
}
#endif

template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE bool tame_run_for(Bands bands, const Sample* in0, const Sample* in1, int frames) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (isa == Isa::Avx) return tame_run_avx(bands, in0, in1, frames);
#endif
    return tame_run_portable(bands, in0, in1, frames);
}

template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE bool tame_input_for(const Sample* in0, const Sample* in1, int frames) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (isa == Isa::Avx) return tame_input_avx(in0, in1, frames);
#endif
    return tame_input_portable(in0, in1, frames);
}

// Whether no band would take a setting if it looked at its queue now.
NYM_ALWAYS_INLINE bool nothing_to_take(Bands bands) {
    for (int c = 0; c < kChannels; ++c)
        for (int b = 0; b < kBandsPerChannel; ++b)
            if (!bands.channel[c][b].nothing_to_take()) return false;
    return true;
}

template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE void run_block(Bands bands, Sample* const* inputs, Sample* const* outputs,
                                 int32_t frames, bool wide_input_parts = false) {
    alignas(64) Pipeline pl;
    pl.fade_table_valid = kFadeTable.built && rounding_mode() == kFadeTable.rounding;
    pl.wide_input_parts = wide_input_parts;
    pl.kept = bands.kept;
    pl.carried = 0;
    pl.skewed = wide_input_parts && frames >= kSkewedFrom;
    for (PairState& p : pl.pairs) p.fresh_zero = false;
    const auto mark_tame = [&] {
        for (int b = 0; b < kBandsPerChannel; ++b)
            bands.channel[0][b].history_tame = bands.channel[1][b].history_tame = true;
    };
    // A run that ends in steady state is carried on by the next one, rather than drained
    // and started again, when no band has anything to take at the boundary (a band would
    // only step its section there) and the next run's input is tame.
    bool carrying = false;
    int32_t carried_frames = 0;
    Block<Sample> carried_block{nullptr, nullptr};
    for (int32_t start = 0; start < frames; start += kChunkFrames) {
        const int32_t n = (frames - start < kChunkFrames) ? frames - start : kChunkFrames;
        const bool more = start + n < frames;
        const Block<Sample> block{outputs[0] + start, outputs[1] + start};
        Sample* const in[kChannels] = {inputs[0] + start, inputs[1] + start};
        if (carrying) {
            if (nothing_to_take(bands) && tame_input_for<isa>(in[0], in[1], n)) {
                slide_rows(pl, carried_frames);
                take_input(pl, in[0], in[1], n);
                steady<isa>(pl, n, !more, block);
                if (more) {
                    carried_frames = n;
                    carried_block = block;
                } else {
                    store_pairs(pl, bands, n);
                    mark_tame();
                }
                carrying = more;
                continue;
            }
            steady<isa>(pl, carried_frames, true, carried_block);
            store_pairs(pl, bands, carried_frames);
            mark_tame();
            carrying = false;
        }
        if (!tame_run_for<isa>(bands, in[0], in[1], n)) {
            Sample* const out[kChannels] = {block.out0, block.out1};
            plain_loop(bands, in, out, n);
            continue;
        }
        carrying = run<isa>(pl, bands, in[0], in[1], block, n, more);
        if (carrying) {
            carried_frames = n;
            carried_block = block;
            continue;
        }
        mark_tame();
    }
}

void run_portable(Bands bands, float* const* in, float* const* out, int32_t n) {
    run_block<Isa::Portable>(bands, in, out, n);
}
void run_portable(Bands bands, double* const* in, double* const* out, int32_t n) {
    run_block<Isa::Portable>(bands, in, out, n);
}

#if defined(__x86_64__) || defined(__i386__)
#define NYM_HAVE_AVX_KERNEL 1
// Only 256-bit products, sums and in-lane shuffles: AVX is enough, and without FMA in the
// target the compiler has no fused instruction to reach for.
// The AVX-512 kernel is this one with steady state's input parts formed 512 bits wide.
__attribute__((target("avx"))) void run_avx(Bands bands, float* const* in, float* const* out,
                                            int32_t n, bool wide_input_parts) {
    run_block<Isa::Avx>(bands, in, out, n, wide_input_parts);
}
__attribute__((target("avx"))) void run_avx(Bands bands, double* const* in, double* const* out,
                                            int32_t n, bool wide_input_parts) {
    run_block<Isa::Avx>(bands, in, out, n, wide_input_parts);
}

// Asked on every call: after the first, both are a load and a test, and unlike a static
// worked out at load time the answer cannot depend on the order of initialisers.
bool cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
bool cpu_has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
#else
bool cpu_has_avx() { return false; }
bool cpu_has_avx512() { return false; }
#endif

bool overlap(const void* a, const void* b, size_t bytes) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

// In place per channel, or no overlap at all.
template <typename Sample>
bool pipeline_safe(Sample* const* in, Sample* const* out, int32_t frames) {
    const size_t bytes = static_cast<size_t>(frames) * sizeof(Sample);
    for (int c = 0; c < kChannels; ++c) {
        if (out[c] != in[c] && overlap(out[c], in[c], bytes)) return false;
        if (overlap(out[c], in[1 - c], bytes)) return false;
    }
    return !overlap(out[0], out[1], bytes);
}

Kernel kernel_from_environment() {
    const KernelChoice choice =
        choose_kernel(std::getenv("NYM3BANDEQ_KERNEL"), cpu_has_avx(), cpu_has_avx512());
    if (choice.refusal[0] != '\0') std::fprintf(stderr, "%s\n", choice.refusal);
    return choice.kernel;
}

// Worked out while the module is loaded, before any host can call it. (Were a call made
// from another file's initialiser first, it would see Best, and take the widest kernel.)
const Kernel g_selected_kernel = kernel_from_environment();

template <typename Sample>
void dispatch(Bands bands, Sample* const* in, Sample* const* out,
              int32_t frames, Kernel kernel) {
    if (frames <= 0) return;
    if (kernel == Kernel::Best) kernel = g_selected_kernel;
    if (!pipeline_safe(in, out, frames)) {
        plain_loop(bands, in, out, frames);
        return;
    }
#if NYM_HAVE_AVX_KERNEL
    if (kernel != Kernel::Portable && cpu_has_avx()) {
        const bool wide = kernel != Kernel::Avx && cpu_has_avx512();
        run_avx(bands, in, out, frames, wide);
        return;
    }
#endif
    (void)kernel;
    run_portable(bands, in, out, frames);
}

}  // namespace

static_assert(kNumBands == 10);

bool kernel_available(Kernel kernel) {
    switch (kernel) {
    case Kernel::Avx: return cpu_has_avx();
    case Kernel::Avx512: return cpu_has_avx() && cpu_has_avx512();
    default: return true;
    }
}

const char* best_kernel_name() {
    if (!cpu_has_avx()) return "portable";
    return cpu_has_avx512() ? "avx512" : "avx";
}

KernelChoice choose_kernel(const char* requested, bool has_avx, bool has_avx512) {
    const Kernel widest = !has_avx ? Kernel::Portable : has_avx512 ? Kernel::Avx512 : Kernel::Avx;
    KernelChoice choice{widest, {}};
    if (requested == nullptr || requested[0] == '\0') return choice;
    const char* why = nullptr;
    if (std::strcmp(requested, "portable") == 0) {
        choice.kernel = Kernel::Portable;
    } else if (std::strcmp(requested, "avx2") == 0) {
        if (has_avx) choice.kernel = Kernel::Avx;
        else why = "this CPU has no 256-bit vectors";
    } else if (std::strcmp(requested, "avx512") == 0) {
        if (has_avx && has_avx512) choice.kernel = Kernel::Avx512;
        else why = "this CPU has no AVX-512F";
    } else {
        why = "not portable, avx2 or avx512";
    }
    if (why != nullptr)
        std::snprintf(choice.refusal, sizeof choice.refusal,
                      "Nym3BandEQ: NYM3BANDEQ_KERNEL=%.40s refused: %s; taking %s", requested, why,
                      kernel_name(widest));
    return choice;
}

Kernel selected_kernel() {
    if (g_selected_kernel != Kernel::Best) return g_selected_kernel;
    return choose_kernel(nullptr, cpu_has_avx(), cpu_has_avx512()).kernel;
}

const char* kernel_name(Kernel kernel) {
    switch (kernel) {
    case Kernel::Portable: return "portable";
    case Kernel::Avx: return "avx2";
    case Kernel::Avx512: return "avx512";
    default: return "best";
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
constexpr unsigned int kFlushToZero = 0x8000;
constexpr unsigned int kDenormalsAreZero = 0x0040;
}  // namespace

SubnormalsFlushed::SubnormalsFlushed() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
}
SubnormalsFlushed::~SubnormalsFlushed() { _mm_setcsr(saved_); }
#else
SubnormalsFlushed::SubnormalsFlushed() = default;
SubnormalsFlushed::~SubnormalsFlushed() = default;
#endif

void process(DepoppedNym2ndSection* bands, float* const* inputs, float* const* outputs,
             int32_t frames, Kernel kernel, KeptLanes* kept) {
    dispatch(Bands{{bands, bands + kBandsPerChannel}, kept}, inputs, outputs, frames, kernel);
}

void process(DepoppedNym2ndSection* bands, double* const* inputs, double* const* outputs,
             int32_t frames, Kernel kernel, KeptLanes* kept) {
    dispatch(Bands{{bands, bands + kBandsPerChannel}, kept}, inputs, outputs, frames, kernel);
}

void process(DepoppedNym2ndSection* channel0, DepoppedNym2ndSection* channel1,
             float* const* inputs, float* const* outputs, int32_t frames, Kernel kernel,
             KeptLanes* kept) {
    dispatch(Bands{{channel0, channel1}, kept}, inputs, outputs, frames, kernel);
}

void process(DepoppedNym2ndSection* channel0, DepoppedNym2ndSection* channel1,
             double* const* inputs, double* const* outputs, int32_t frames, Kernel kernel,
             KeptLanes* kept) {
    dispatch(Bands{{channel0, channel1}, kept}, inputs, outputs, frames, kernel);
}

}  // namespace nym_fast
