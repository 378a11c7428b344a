// Flushing subnormal numbers during the audio callback: nothing in the normal range may
// change, the decay after digital silence must end in exact zeros instead of running on in
// the subnormal range, and the host's control word must come back as it was.
#include "dsp/band_pipeline.h"
#include "dsp/parameters.h"
#include "vst2/nym3bandeq_vst.h"
#include "record_bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

namespace {

intptr_t version_only(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

using record_bits::same_bits;
using record_bits::design_mismatch;

// Every band boosted or cut by several dB, so that every section has non-zero weights.
constexpr float kProgram[15] = {0.2f, 0.3f, 0.65f, 0.1f, 0.5f, 0.35f, 0.06f, 0.2f,
                                0.7f, 0.04f, 0.35f, 0.3f, 0.1f, 0.1f, 0.65f};

std::unique_ptr<Nym3BandEQ_VST> make_programmed_plugin() {
    auto fx = std::make_unique<Nym3BandEQ_VST>(&version_only);
    for (int32_t p = 0; p < 15; ++p) fx->setParameter(p, kProgram[p]);
    return fx;
}

// The design runs inside the callback, so it runs with the flush on. Across the corners
// of every band's parameter ranges (and the critically damped case) it must give the very
// same bits as without.
TEST(SubnormalFlush, DesignsAtTheEdgesOfEveryRangeAreUnchanged) {
    for (int b = 0; b < 5; ++b) {
        const nym_params::BandInfo& info = nym_params::kBands[b];
        for (double q : {0.1, 0.5, 1.0, 10.0}) {
            for (double freq : {info.freq_low, info.default_freq, info.freq_low + info.freq_span}) {
                for (double gain_db : {-20.0, -0.01, 0.0, 0.01, 20.0}) {
                    SCOPED_TRACE(testing::Message() << "band " << b << " q " << q << " freq " << freq
                                                    << " gain " << gain_db);
                    const Nym2ndSection plain(info.type, 44100.0, q, freq, gain_db);
                    const Nym2ndSection flushed = [&] {
                        const nym_fast::SubnormalsFlushed flush;
                        return Nym2ndSection(info.type, 44100.0, q, freq, gain_db);
                    }();
                    EXPECT_EQ(design_mismatch(plain, flushed), "");
                }
            }
        }
    }
}

// Noise at a level so low that its products reach the subnormal range, then silence. The
// host entry (flushing) and the plain loop (not flushing) may differ only by amounts on the
// scale of the smallest normal number, and with the flush the tail ends: every state and
// every output is exactly zero, where the plain loop's states are still subnormal.
TEST(SubnormalFlush, TheTailEndsInZerosAndDiffersOnlyBelowTheNormalRange) {
    const auto plain = make_programmed_plugin();
    const auto flushing = make_programmed_plugin();
    constexpr size_t kNoise = 3000, kSilence = 40000, kFrames = kNoise + kSilence;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> in0(kFrames, 0.0), in1(kFrames, 0.0);
    for (size_t i = 0; i < kNoise; ++i) {
        in0[i] = 1e-290 * unit(rng);
        in1[i] = 1e-290 * unit(rng);
    }
    std::vector<double> p0(kFrames), p1(kFrames), f0(kFrames), f1(kFrames);
    for (size_t pos = 0; pos < kFrames; pos += 256) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(256, kFrames - pos));
        double* in[2] = {in0.data() + pos, in1.data() + pos};
        double* out_p[2] = {p0.data() + pos, p1.data() + pos};
        double* out_f[2] = {f0.data() + pos, f1.data() + pos};
        plain->process_block_reference(in, out_p, n);
        flushing->processDoubleReplacing(in, out_f, n);
    }
    size_t nonzero_reference_tail = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        ASSERT_LT(std::abs(f0[i] - p0[i]), 1e-300) << i;
        ASSERT_LT(std::abs(f1[i] - p1[i]), 1e-300) << i;
        ASSERT_TRUE(std::isfinite(f0[i]) && std::isfinite(f1[i])) << i;
        if (i >= kFrames - 1000) {
            ASSERT_EQ(f0[i], 0.0) << i;
            ASSERT_EQ(f1[i], 0.0) << i;
            nonzero_reference_tail += p0[i] != 0.0;
        }
    }
    // The comparison above means something only if the plain loop is still in its tail.
    EXPECT_GT(nonzero_reference_tail, 0u);
    for (const DepoppedNym2ndSection& band : flushing->bands) {
        const Nym2ndSection& s = band.sections[band.active];
        EXPECT_EQ(s.x1, 0.0);
        EXPECT_EQ(s.x2, 0.0);
    }
}

// The host's control word is its own: whatever it holds before a call, it holds after,
// for both entries, with or without the flush bits already set, in any rounding mode.
TEST(SubnormalFlush, TheHostsControlWordComesBackUnchanged) {
    const auto fx = make_programmed_plugin();
    std::vector<float> fin(300, 0.25f), fout0(300), fout1(300);
    std::vector<double> din(300, 0.25), dout0(300), dout1(300);
    float* fi[2] = {fin.data(), fin.data()};
    float* fo[2] = {fout0.data(), fout1.data()};
    double* di[2] = {din.data(), din.data()};
    double* dout[2] = {dout0.data(), dout1.data()};
    const unsigned int saved = _mm_getcsr();
    constexpr unsigned int kExceptionFlags = 0x3f;
    for (unsigned int csr : {0x1f80u, 0x9fc0u, 0x1f80u | 0x8000u, 0x1f80u | 0x0040u, 0x1f80u | 0x2000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << csr);
        _mm_setcsr(csr);
        fx->processReplacing(fi, fo, 300);
        const unsigned int after_float = _mm_getcsr();
        fx->processDoubleReplacing(di, dout, 300);
        const unsigned int after_double = _mm_getcsr();
        _mm_setcsr(saved);
        // Exception flags are sticky status, raised by any arithmetic; the rest is control.
        EXPECT_EQ(after_float & ~kExceptionFlags, csr & ~kExceptionFlags);
        EXPECT_EQ(after_double & ~kExceptionFlags, csr & ~kExceptionFlags);
    }
}

}  // namespace
#endif
