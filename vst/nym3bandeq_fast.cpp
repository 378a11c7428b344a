#include "nym3bandeq_fast.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

// Every function that takes or returns a vector is inlined into the kernel that uses it,
// so the calling convention for vectors, which the compiler warns about, never applies.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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

NYM_ALWAYS_INLINE Lanes first_of_pairs(Lanes v) { return __builtin_shufflevector(v, v, 0, 0, 2, 2); }
NYM_ALWAYS_INLINE Lanes second_of_pairs(Lanes v) { return __builtin_shufflevector(v, v, 1, 1, 3, 3); }

// Band b of both channels, in lanes: (x1, x2) of channel 0, then of channel 1.
struct PairState {
    Lanes x;
    Lanes phi_from_x1;  // phi11, phi21 per channel
    Lanes phi_from_x2;  // phi12, phi22 per channel
    Lanes d;
    Lanes gamma[kTaps];  // gamma1[k], gamma2[k] per channel
};

struct Pipeline {
    PairState pairs[kBandsPerChannel];
    // input[b][kPast + s] is what band b of each channel receives at sample s of the run,
    // each value twice so that one product serves both state lanes of its channel.
    // Entries below kPast hold the inputs before the run, from the bands' histories.
    Lanes input[kBandsPerChannel][kPast + kChunkFrames];
    // First sample of the run that band b's pair steps in lanes; -1 while it still goes
    // through the bands' own process().
    int32_t lanes_from[kBandsPerChannel];
};

const Nym2ndSection& heard(const DepoppedNym2ndSection& band) { return band.sections[band.active]; }
Nym2ndSection& heard(DepoppedNym2ndSection& band) { return band.sections[band.active]; }

// Ring slot of the input k samples older than the newest.
NYM_ALWAYS_INLINE int ring_slot(int32_t hist_pos, int k) {
    int slot = hist_pos - 1 - k;
    if (slot < 0) slot += kTaps;
    return slot;
}

NYM_ALWAYS_INLINE void load_pair(PairState& p, const DepoppedNym2ndSection& band0,
                                 const DepoppedNym2ndSection& band1) {
    const Nym2ndSection& a = heard(band0);
    const Nym2ndSection& b = heard(band1);
    p.x = Lanes{a.x1, a.x2, b.x1, b.x2};
    p.phi_from_x1 = Lanes{a.phi11, a.phi21, b.phi11, b.phi21};
    p.phi_from_x2 = Lanes{a.phi12, a.phi22, b.phi12, b.phi22};
    p.d = Lanes{a.d, a.d, b.d, b.d};
    for (int k = 0; k < kTaps; ++k) p.gamma[k] = Lanes{a.gamma1[k], a.gamma2[k], b.gamma1[k], b.gamma2[k]};
}

// The heard section's ring holds the band's latest inputs in every mode: it is stepped on
// every sample, and a section that becomes the heard one has been stepped 120 times.
NYM_ALWAYS_INLINE void load_history(Lanes* input, const DepoppedNym2ndSection& band0,
                                    const DepoppedNym2ndSection& band1) {
    const Nym2ndSection& a = heard(band0);
    const Nym2ndSection& b = heard(band1);
    for (int k = 0; k < kPast; ++k) {
        const double u0 = a.hist[ring_slot(a.hist_pos, k)];
        const double u1 = b.hist[ring_slot(b.hist_pos, k)];
        input[kPast - 1 - k] = Lanes{u0, u0, u1, u1};
    }
}

// Leaves each heard section as `steps` calls of step() would have: state, ring and position.
NYM_ALWAYS_INLINE void store_pair(const PairState& p, const Lanes* input, int32_t frames,
                                  int32_t steps, DepoppedNym2ndSection& band0,
                                  DepoppedNym2ndSection& band1) {
    Nym2ndSection* sections[kChannels] = {&heard(band0), &heard(band1)};
    for (int c = 0; c < kChannels; ++c) {
        Nym2ndSection& s = *sections[c];
        s.x1 = p.x[2 * c];
        s.x2 = p.x[2 * c + 1];
        s.hist_pos = (s.hist_pos + steps) % kTaps;
        for (int k = 0; k < kTaps; ++k) s.hist[ring_slot(s.hist_pos, k)] = input[kPast + frames - 1 - k][2 * c];
    }
}

// Nym2ndSection::step in four lanes, with the grouping and order of the scalar code.
NYM_ALWAYS_INLINE Lanes transition(const PairState& p, Lanes x) {
    return p.phi_from_x1 * first_of_pairs(x) + p.phi_from_x2 * second_of_pairs(x);
}

NYM_ALWAYS_INLINE Lanes lane_step(PairState& p, const Lanes* newest) {
    Lanes x = transition(p, p.x);
#pragma GCC unroll 21
    for (int k = 0; k < kTaps; ++k) x = newest[-k] * p.gamma[k] + x;
    p.x = x;
    return x + p.d * newest[-kSectionLatency];
}

template <typename Sample>
struct Block {
    Sample* out0;
    Sample* out1;
};

template <typename Sample>
NYM_ALWAYS_INLINE void hand_on(Pipeline& pl, int b, int s, Lanes y, const Block<Sample>& block) {
    if (b + 1 < kBandsPerChannel) {
        pl.input[b + 1][kPast + s] = first_of_pairs(y);
    } else {
        block.out0[s] = static_cast<Sample>(y[0]);
        block.out1[s] = static_cast<Sample>(y[2]);
    }
}

// One tick in which any pair may still go through process(): the start and the end of a
// run, and every tick while a band is in a transition.
template <typename Sample>
NYM_ALWAYS_INLINE void mixed_tick(Pipeline& pl, DepoppedNym2ndSection* bands, int tick,
                                  int frames, const Block<Sample>& block) {
    for (int b = 0; b < kBandsPerChannel; ++b) {
        const int s = tick - b;
        if (s < 0 || s >= frames) continue;
        const Lanes* newest = &pl.input[b][kPast + s];
        Lanes y;
        if (pl.lanes_from[b] >= 0) {
            y = lane_step(pl.pairs[b], newest);
        } else {
            DepoppedNym2ndSection& band0 = bands[b];
            DepoppedNym2ndSection& band1 = bands[kBandsPerChannel + b];
            const bool steady_before = band0.mode == DepoppedNym2ndSection::Steady &&
                                       band1.mode == DepoppedNym2ndSection::Steady;
            const double y0 = band0.process((*newest)[0]);
            const double y1 = band1.process((*newest)[2]);
            y = Lanes{y0, y0, y1, y1};
            // Steady before and after: process() looked at the queue and took nothing, so
            // until the run ends each of these bands does no more than step its section.
            if (steady_before && band0.mode == DepoppedNym2ndSection::Steady &&
                band1.mode == DepoppedNym2ndSection::Steady) {
                load_pair(pl.pairs[b], band0, band1);
                pl.lanes_from[b] = s + 1;
            }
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
template <Isa isa>
NYM_ALWAYS_INLINE void interleave_point(Lanes (&n)[kBandsPerChannel]) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (isa == Isa::Avx) {
        asm("" : "+x"(n[0]), "+x"(n[1]), "+x"(n[2]), "+x"(n[3]), "+x"(n[4]));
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

// Ticks [first, last) with every pair in lanes and every band busy: band b on sample
// tick - b. The five chains are independent, and the states stay in registers.
template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE void lane_ticks(Pipeline& pl, int first, int last, const Block<Sample>& block) {
    Lanes x[kBandsPerChannel];
    for (int b = 0; b < kBandsPerChannel; ++b) x[b] = pl.pairs[b].x;
    for (int tick = first; tick < last; ++tick) {
        // Each input is read by 21 ticks in turn. Left to itself the compiler carries the
        // loaded values from tick to tick through stack slots, which costs more than
        // loading them again; hiding where the pointers come from stops that.
        const Lanes* newest[kBandsPerChannel];
        for (int b = 0; b < kBandsPerChannel; ++b) {
            newest[b] = &pl.input[b][kPast + tick - b];
            asm("" : "+r"(newest[b]));
        }
        Lanes n[kBandsPerChannel];
#pragma GCC unroll 5
        for (int b = 0; b < kBandsPerChannel; ++b) n[b] = transition(pl.pairs[b], x[b]);
#pragma GCC unroll 21
        for (int k = 0; k < kTaps; ++k) {
#pragma GCC unroll 5
            for (int b = 0; b < kBandsPerChannel; ++b) n[b] = newest[b][-k] * pl.pairs[b].gamma[k] + n[b];
            interleave_point<isa>(n);
        }
#pragma GCC unroll 5
        for (int b = 0; b < kBandsPerChannel; ++b) {
            x[b] = n[b];
            const Lanes y = n[b] + pl.pairs[b].d * newest[b][-kSectionLatency];
            hand_on(pl, b, tick - b, y, block);
        }
    }
    for (int b = 0; b < kBandsPerChannel; ++b) pl.pairs[b].x = x[b];
}

template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE void run(Pipeline& pl, DepoppedNym2ndSection* bands, const Sample* in0,
                           const Sample* in1, const Block<Sample>& block, int frames) {
    for (int b = 0; b < kBandsPerChannel; ++b) {
        load_history(pl.input[b], bands[b], bands[kBandsPerChannel + b]);
        pl.lanes_from[b] = -1;
    }
    // The whole run's input is read before any of its output is written: in place is safe.
    for (int s = 0; s < frames; ++s) {
        const double u0 = static_cast<double>(in0[s]);
        const double u1 = static_cast<double>(in1[s]);
        pl.input[0][kPast + s] = Lanes{u0, u0, u1, u1};
    }

    const int ticks = frames + kDepth;
    int tick = 0;
    while (tick < ticks) {
        bool all_lanes = tick >= kDepth && tick < frames;
        for (int b = 0; b < kBandsPerChannel && all_lanes; ++b) all_lanes = pl.lanes_from[b] >= 0;
        if (all_lanes) {
            lane_ticks<isa>(pl, tick, frames, block);
            tick = frames;
        } else {
            mixed_tick(pl, bands, tick, frames, block);
            ++tick;
        }
    }

    for (int b = 0; b < kBandsPerChannel; ++b) {
        if (pl.lanes_from[b] < 0) continue;
        store_pair(pl.pairs[b], pl.input[b], frames, frames - pl.lanes_from[b], bands[b],
                   bands[kBandsPerChannel + b]);
    }
}

template <Isa isa, typename Sample>
NYM_ALWAYS_INLINE void run_block(DepoppedNym2ndSection* bands, Sample* const* inputs,
                                 Sample* const* outputs, int32_t frames) {
    alignas(32) Pipeline pl;
    for (int32_t start = 0; start < frames; start += kChunkFrames) {
        const int32_t n = (frames - start < kChunkFrames) ? frames - start : kChunkFrames;
        const Block<Sample> block{outputs[0] + start, outputs[1] + start};
        run<isa>(pl, bands, inputs[0] + start, inputs[1] + start, block, n);
    }
}

void run_portable(DepoppedNym2ndSection* bands, float* const* in, float* const* out, int32_t n) {
    run_block<Isa::Portable>(bands, in, out, n);
}
void run_portable(DepoppedNym2ndSection* bands, double* const* in, double* const* out, int32_t n) {
    run_block<Isa::Portable>(bands, in, out, n);
}

#if defined(__x86_64__) || defined(__i386__)
#define NYM_HAVE_AVX_KERNEL 1
// Only 256-bit products, sums and in-lane shuffles: AVX is enough, and without FMA in the
// target the compiler has no fused instruction to reach for.
__attribute__((target("avx"))) void run_avx(DepoppedNym2ndSection* bands, float* const* in,
                                            float* const* out, int32_t n) {
    run_block<Isa::Avx>(bands, in, out, n);
}
__attribute__((target("avx"))) void run_avx(DepoppedNym2ndSection* bands, double* const* in,
                                            double* const* out, int32_t n) {
    run_block<Isa::Avx>(bands, in, out, n);
}

bool detect_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
// Decided when the module loads, so the audio thread never meets a guarded static.
const bool kCpuHasAvx = detect_avx();
#else
constexpr bool kCpuHasAvx = false;
#endif

// The plain loop, for buffers laid out so that its order of reads and writes matters.
template <typename Sample>
void plain_loop(DepoppedNym2ndSection* bands, Sample* const* inputs, Sample* const* outputs,
                int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < kChannels; ++c) {
            double y = static_cast<double>(inputs[c][i]);
            DepoppedNym2ndSection* channel = bands + kBandsPerChannel * c;
            for (int32_t b = 0; b < kBandsPerChannel; ++b) y = channel[b].process(y);
            outputs[c][i] = static_cast<Sample>(y);
        }
    }
}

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

template <typename Sample>
void dispatch(DepoppedNym2ndSection* bands, Sample* const* in, Sample* const* out,
              int32_t frames, Kernel kernel) {
    if (frames <= 0) return;
    if (!pipeline_safe(in, out, frames)) {
        plain_loop(bands, in, out, frames);
        return;
    }
#if NYM_HAVE_AVX_KERNEL
    if (kernel != Kernel::Portable && kCpuHasAvx) {
        run_avx(bands, in, out, frames);
        return;
    }
#endif
    (void)kernel;
    run_portable(bands, in, out, frames);
}

}  // namespace

static_assert(kNumBands == 10);

bool kernel_available(Kernel kernel) {
    return kernel != Kernel::Avx || kCpuHasAvx;
}

const char* best_kernel_name() { return kCpuHasAvx ? "avx" : "portable"; }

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
             int32_t frames, Kernel kernel) {
    dispatch(bands, inputs, outputs, frames, kernel);
}

void process(DepoppedNym2ndSection* bands, double* const* inputs, double* const* outputs,
             int32_t frames, Kernel kernel) {
    dispatch(bands, inputs, outputs, frames, kernel);
}

}  // namespace nym_fast
