// The floor of the audio path on the machine at hand: the instructions that one steady band
// of both channels executes per frame in the 256-bit kernel (the input part, the recursion,
// the output), issued with no dependency between them beyond what a dozen accumulators
// impose, so that only the CPU's execution resources limit them. Five of these make a
// stereo frame of the five bands; the fast path's ns_per_frame divided by this figure is how
// far it is from what the CPU allows for its order of arithmetic.
//
//   FloorMix/five_bands, per band and frame: 24 multiplies, 23 additions, 2 in-lane
//       shuffles (256-bit vectors), 11 loads from L1 (folded into the multiplies), 2 stores
//   FloorMix/five_bands_wide, the AVX-512 kernel, per band and two frames: the input parts
//       of both in 512-bit vectors (21 multiplies, 20 additions, 11 loads folded into the
//       multiplies), then for each frame the recursion and the output in 256-bit vectors
//       (3 multiplies, 3 additions, 2 in-lane shuffles, 2 stores)
//
//   ns_per_frame      the mix of five bands
//   cycles_per_frame  the same in core cycles, at the clock measured alongside
//   clock_ghz         from a chain of dependent integer additions (one per cycle)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

#if defined(__x86_64__)

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double clock_ghz() {
    constexpr int64_t kRounds = 20'000'000;
    double best = 0.0;
    for (int r = 0; r < 3; ++r) {
        uint64_t c = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < kRounds; ++i)
            asm volatile("add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\t"
                         "add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0"
                         : "+r"(c));
        const double ghz = 8.0 * static_cast<double>(kRounds) / seconds_since(start) / 1e9;
        if (ghz > best) best = ghz;
    }
    return best;
}

// clang-format off
// A product of an input (ymm15) and a weight (from memory, or ymm14) added to accumulator a.
#define NYM_PAIR_MEM(a, off) \
    "vmulpd " #off "(%0), %%ymm15, %%ymm13\n\tvaddpd %%ymm13, %%ymm" #a ", %%ymm" #a "\n\t"
#define NYM_PAIR_REG(a) "vmulpd %%ymm14, %%ymm15, %%ymm13\n\tvaddpd %%ymm13, %%ymm" #a ", %%ymm" #a "\n\t"

// One band and frame of the mix.
#define NYM_BAND_FRAME                                                                          \
    NYM_PAIR_MEM(0, 0) NYM_PAIR_MEM(1, 32) NYM_PAIR_MEM(2, 64) NYM_PAIR_MEM(3, 96)              \
    NYM_PAIR_MEM(4, 128) NYM_PAIR_MEM(5, 160) NYM_PAIR_MEM(6, 192) NYM_PAIR_MEM(7, 224)         \
    NYM_PAIR_MEM(8, 256) NYM_PAIR_MEM(9, 288) NYM_PAIR_MEM(10, 320) NYM_PAIR_REG(0)             \
    NYM_PAIR_REG(1) NYM_PAIR_REG(2) NYM_PAIR_REG(3) NYM_PAIR_REG(4) NYM_PAIR_REG(5)             \
    NYM_PAIR_REG(6) NYM_PAIR_REG(7) NYM_PAIR_REG(8) NYM_PAIR_REG(9) NYM_PAIR_REG(10)            \
    NYM_PAIR_REG(11) "vmulpd %%ymm14, %%ymm12, %%ymm13\n\t"                                      \
    "vpermilpd $0, %%ymm12, %%ymm13\n\tvpermilpd $15, %%ymm11, %%ymm12\n\t"                      \
    "vmovapd %%ymm13, (%1)\n\tvmovapd %%ymm12, 32(%1)\n\t"

#define NYM_ZERO(a) "vxorpd %%ymm" #a ", %%ymm" #a ", %%ymm" #a "\n\t"

// Five bands, a stereo frame. The accumulators start at zero (zero idioms, which take no
// execution unit), the input is one and the register weight zero, so that every value is an
// ordinary number: whatever the registers held before, a subnormal one would be slow.
__attribute__((target("avx"))) void stereo_frame(const double* in, double* out) {
    asm volatile(NYM_ZERO(0) NYM_ZERO(1) NYM_ZERO(2) NYM_ZERO(3) NYM_ZERO(4) NYM_ZERO(5) NYM_ZERO(6)
                 NYM_ZERO(7) NYM_ZERO(8) NYM_ZERO(9) NYM_ZERO(10) NYM_ZERO(11) NYM_ZERO(12) NYM_ZERO(14)
                 "vbroadcastsd (%0), %%ymm15\n\t" NYM_BAND_FRAME
                     NYM_BAND_FRAME NYM_BAND_FRAME NYM_BAND_FRAME NYM_BAND_FRAME
                 :
                 : "r"(in), "r"(out)
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    asm volatile("vzeroupper" ::: "memory");
}

// The same for the AVX-512 kernel: accumulators in zmm0 to zmm10, the input in zmm15, a
// weight in zmm14; the recursion in ymm11 and ymm12.
#define NYM_WIDE_PAIR_MEM(a, off) \
    "vmulpd " #off "(%0), %%zmm15, %%zmm13\n\tvaddpd %%zmm13, %%zmm" #a ", %%zmm" #a "\n\t"
#define NYM_WIDE_PAIR_REG(a) "vmulpd %%zmm14, %%zmm15, %%zmm13\n\tvaddpd %%zmm13, %%zmm" #a ", %%zmm" #a "\n\t"
#define NYM_RECURSION_FRAME                                                                     \
    "vmulpd %%ymm14, %%ymm12, %%ymm13\n\tvaddpd %%ymm13, %%ymm11, %%ymm11\n\t"                    \
    "vmulpd %%ymm14, %%ymm12, %%ymm13\n\tvaddpd %%ymm13, %%ymm11, %%ymm11\n\t"                    \
    "vmulpd %%ymm14, %%ymm12, %%ymm13\n\tvaddpd %%ymm13, %%ymm11, %%ymm11\n\t"                    \
    "vpermilpd $0, %%ymm12, %%ymm13\n\tvpermilpd $15, %%ymm11, %%ymm12\n\t"                      \
    "vmovapd %%ymm13, (%1)\n\tvmovapd %%ymm12, 32(%1)\n\t"

// One band and two frames of the wide mix.
#define NYM_WIDE_BAND_TWO_FRAMES                                                                \
    NYM_WIDE_PAIR_MEM(0, 0) NYM_WIDE_PAIR_MEM(1, 64) NYM_WIDE_PAIR_MEM(2, 128)                  \
    NYM_WIDE_PAIR_MEM(3, 192) NYM_WIDE_PAIR_MEM(4, 256) NYM_WIDE_PAIR_MEM(5, 320)               \
    NYM_WIDE_PAIR_MEM(6, 384) NYM_WIDE_PAIR_MEM(7, 448) NYM_WIDE_PAIR_MEM(8, 512)               \
    NYM_WIDE_PAIR_MEM(9, 576) NYM_WIDE_PAIR_MEM(10, 640) NYM_WIDE_PAIR_REG(0)                   \
    NYM_WIDE_PAIR_REG(1) NYM_WIDE_PAIR_REG(2) NYM_WIDE_PAIR_REG(3) NYM_WIDE_PAIR_REG(4)         \
    NYM_WIDE_PAIR_REG(5) NYM_WIDE_PAIR_REG(6) NYM_WIDE_PAIR_REG(7) NYM_WIDE_PAIR_REG(8)         \
    "vmulpd %%zmm14, %%zmm15, %%zmm13\n\t" NYM_RECURSION_FRAME NYM_RECURSION_FRAME

#define NYM_WIDE_ZERO(a) "vpxorq %%zmm" #a ", %%zmm" #a ", %%zmm" #a "\n\t"

// Five bands, two stereo frames.
__attribute__((target("avx512f"))) void two_stereo_frames_wide(const double* in, double* out) {
    asm volatile(NYM_WIDE_ZERO(0) NYM_WIDE_ZERO(1) NYM_WIDE_ZERO(2) NYM_WIDE_ZERO(3)
                 NYM_WIDE_ZERO(4) NYM_WIDE_ZERO(5) NYM_WIDE_ZERO(6) NYM_WIDE_ZERO(7)
                 NYM_WIDE_ZERO(8) NYM_WIDE_ZERO(9) NYM_WIDE_ZERO(10) NYM_WIDE_ZERO(11)
                 NYM_WIDE_ZERO(12) NYM_WIDE_ZERO(14)
                 "vbroadcastsd (%0), %%zmm15\n\t" NYM_WIDE_BAND_TWO_FRAMES
                     NYM_WIDE_BAND_TWO_FRAMES NYM_WIDE_BAND_TWO_FRAMES NYM_WIDE_BAND_TWO_FRAMES
                         NYM_WIDE_BAND_TWO_FRAMES
                 :
                 : "r"(in), "r"(out)
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
    asm volatile("vzeroupper" ::: "memory");
}
// clang-format on

bool cpu_has_avx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
bool cpu_has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

// `frames` stereo frames per call of the mix.
template <void (*mix)(const double*, double*), int frames, bool (*available)()>
void floor_mix(benchmark::State& state) {
    if (!available()) {
        state.SkipWithError("this CPU lacks the instructions of the mix");
        return;
    }
    alignas(64) double in[96];
    alignas(64) double out[8] = {};
    for (double& v : in) v = 1.0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) mix(in, out);
    const double ns = seconds_since(start) * 1e9 / static_cast<double>(state.iterations()) / frames;
    benchmark::DoNotOptimize(out);
    const double ghz = clock_ghz();
    state.counters["ns_per_frame"] = ns;
    state.counters["clock_ghz"] = ghz;
    state.counters["cycles_per_frame"] = ns * ghz;
}

void floor_mix_avx(benchmark::State& state) { floor_mix<stereo_frame, 1, cpu_has_avx>(state); }
void floor_mix_avx512(benchmark::State& state) {
    floor_mix<two_stereo_frames_wide, 2, cpu_has_avx512>(state);
}

BENCHMARK(floor_mix_avx)->Name("FloorMix/five_bands");
BENCHMARK(floor_mix_avx512)->Name("FloorMix/five_bands_wide");

#endif

}  // namespace
