// The audio path for ten click-free bands (five per channel, in series), arranged so that
// the CPU can work on many of them at once, with exactly the bits of the sample-by-sample
// loop that calls DepoppedNym2ndSection::process for every band of every sample in turn.
//
// Why it is faster: a section step forms the sum of its 21 weighted inputs first and adds
// it to the transition of the state last (see Nym2ndSection::advance), so the input parts of
// many samples can be formed together, ahead of the recursion, which is then one transition
// and one addition per sample. Once every band is steady, each band forms the input parts of
// a stretch of samples at once and then runs its recursion over them, and the bands are
// pipelined by stretches: while band b works on one stretch, band b + 1 works on the one
// before, so the five bands are independent. Band b of both channels share one four-lane
// vector, each lane doing the very same products and sums in the very same order as the
// scalar code. Warm-up and crossfade run sample by sample in lanes (band b on sample t while
// band b + 1 is on sample t - 1), with the section being faded in as a second set of lanes.
// The change queue is read by the bands' own process() alone: every band goes through it on
// the first sample of each run of the pipeline and on the first sample after each of its
// transitions, which are exactly the samples on which the plain loop can take a setting
// pushed between calls; a steady pair with nothing to take there skips that call, which
// would only step its section. A pair of bands whose channels are not in step (possible
// only when settings arrive during a call) goes through process() on every sample.
// A run that holds a sample that is not finite, or any input, state or history value far
// beyond audio, goes through process() on every sample too: process() takes such an input
// as 0 and restarts a band that overflows, and the pipeline never meets either.
// A run that ends in steady state is carried on by the next run of the same call, without
// draining and filling the pipeline, when no band has anything to take at the boundary and
// the next run's audio is tame. In calls of 256 frames or more, steady state runs the bands
// two stretches apart, so that the input parts of the next stretch need nothing of the
// current one, and forms them with the current stretch's recursions between their taps.
// A caller may keep the pairs' lanes from one call to the next (KeptLanes).
#pragma once

#include "dsp/section.h"

#include <cstdint>

namespace nym_fast {

constexpr int32_t kChannels = 2;
constexpr int32_t kBandsPerChannel = 5;

// Samples per pipeline run. Every band looks at its queue at the start of each run, so a
// setting pushed while a long block is being processed waits at most this long (a band with
// something to take there makes the pipeline stop and start again at that sample).
constexpr int32_t kChunkFrames = 256;

enum class Kernel {
    Best,      // the one chosen when the module loaded (see selected_kernel)
    Portable,  // the baseline instruction set of the build
    Avx,       // 256-bit vectors; only where the CPU has them
    Avx512,    // Avx with steady state's input parts in 512-bit vectors; only where the CPU
               // has AVX-512F (elsewhere the nearest kernel it has)
};

// True when the CPU (and the build) can run the given kernel.
bool kernel_available(Kernel kernel);
// The widest kernel this CPU runs, for reports: "avx512", "avx" or "portable".
const char* best_kernel_name();

// The kernel Kernel::Best stands for. Support and measurement can pin it with the
// environment variable NYM3BANDEQ_KERNEL = portable, avx2 (the 256-bit kernel) or avx512,
// read once when the module (or program) is loaded; unset or empty, it is the widest
// kernel the CPU runs. A kernel the CPU lacks, or a value that names none, is refused
// with one line on stderr and the widest available is taken instead. Every kernel gives
// the same bits, so the choice only ever changes the speed.
struct KernelChoice {
    Kernel kernel;
    // The line for stderr, empty when the request was taken as it is. A fixed buffer: the
    // modules carry no exception machinery, so nothing here may allocate.
    char refusal[160];
};
KernelChoice choose_kernel(const char* requested, bool cpu_has_avx, bool cpu_has_avx512);
Kernel selected_kernel();
// "portable", "avx2", "avx512" (the variable's own values), or "best".
const char* kernel_name(Kernel kernel);

// What the pipeline keeps of one instance's bands from one call to the next: each steady
// pair's weights, transition and direct term already laid out as its lanes take them, and
// the designs (Nym2ndSection::design_id) they were laid out from. A pair whose heard
// sections still have those designs starts from this copy; any other is laid out afresh
// and the copy replaced. It holds nothing of the state, which the bands' records keep, so
// it may be dropped, copied or used with other bands at any time (by one call at a time,
// since a call writes it): it only ever saves work. Zero-initialised, it holds nothing.
struct KeptLanes {
    static constexpr int32_t kDoublesPerPair = 4 * (3 + kKernelTaps);
    double lanes[kBandsPerChannel][kDoublesPerPair];
    uint64_t design[kBandsPerChannel][kChannels];
};

// bands[5 * channel + band]. Same outputs and same band state, bit for bit, as the plain
// loop. An output may be the same buffer as the input of its channel; any other overlap of
// the buffers runs the plain loop itself, whose order of reads and writes then decides.
// With `kept` (the caller's, one per instance), the lanes' set-up of earlier calls is reused.
void process(DepoppedNym2ndSection* bands, float* const* inputs, float* const* outputs,
             int32_t frames, Kernel kernel = Kernel::Best, KeptLanes* kept = nullptr);
void process(DepoppedNym2ndSection* bands, double* const* inputs, double* const* outputs,
             int32_t frames, Kernel kernel = Kernel::Best, KeptLanes* kept = nullptr);
// The same for bands held per channel: channel0[0..4] and channel1[0..4].
void process(DepoppedNym2ndSection* channel0, DepoppedNym2ndSection* channel1,
             float* const* inputs, float* const* outputs, int32_t frames,
             Kernel kernel = Kernel::Best, KeptLanes* kept = nullptr);
void process(DepoppedNym2ndSection* channel0, DepoppedNym2ndSection* channel1,
             double* const* inputs, double* const* outputs, int32_t frames,
             Kernel kernel = Kernel::Best, KeptLanes* kept = nullptr);

// After loud input and then digital silence, the section states decay into the subnormal
// range and stay there for good: the rounding of the transition settles into a cycle of
// tiny values instead of reaching zero, and arithmetic on subnormal numbers is slow on many
// x86 processors. While an object of this class lives, the thread's SSE control word has
// flush-to-zero and denormals-are-zero set: a result that would be subnormal is zero, and
// a subnormal operand (a state, or an input sample) counts as zero. Nothing in the normal
// range changes, except a value so small (below about 1e-292) that a flushed subnormal
// would have reached its last bit. The previous control word, whatever the host had in it, is restored on
// destruction. Elsewhere than on x86 it does nothing.
class SubnormalsFlushed {
public:
    SubnormalsFlushed();
    ~SubnormalsFlushed();
    SubnormalsFlushed(const SubnormalsFlushed&) = delete;
    SubnormalsFlushed& operator=(const SubnormalsFlushed&) = delete;

private:
    unsigned int saved_ = 0;
};

}  // namespace nym_fast
