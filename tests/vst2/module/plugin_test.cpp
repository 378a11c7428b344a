// The plug-in class itself, where its inner state shows a fault more directly than the
// binary interface can.
#include "dsp/parameters.h"
#include "vst2/nym3bandeq_vst.h"
#include "record_bits.h"
#include "reference_channel.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace {

// Drives a plug-in object directly and checks its band state and its audio after construction,
// parameter writes and processing. Each test takes its own instance from make_plugin, whose host
// callback answers the version request and returns 0 for other opcodes. The run helper feeds a
// signal through processDoubleReplacing in blocks; filter state and queued changes stay in the
// instance, so two runs with a write between them act as one signal with a change at the seam.
// Expected audio comes from the reference namespace.
intptr_t version_only(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

std::unique_ptr<Nym3BandEQ_VST> make_plugin() {
    return std::make_unique<Nym3BandEQ_VST>(&version_only);
}

using record_bits::same_bits;
using record_bits::section_mismatch;

std::vector<double> random_signal(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

// Runs both channels on the same input, one call per block; returns channel 0.
std::vector<double> run(Nym3BandEQ_VST& fx, const std::vector<double>& in, size_t block) {
    // Channel 1 goes into a scratch buffer that is dropped on return. A block of 0 is not allowed,
    // as pos would then never advance.
    std::vector<double> out(in.size()), other(in.size());
    for (size_t pos = 0; pos < in.size(); pos += block) {
        // The last call takes what is left: 200 samples at block 64 give calls of 64, 64, 64 and
        // 8.
        const size_t n = std::min(block, in.size() - pos);
        double* inputs[2] = {const_cast<double*>(in.data()) + pos, const_cast<double*>(in.data()) + pos};
        double* outputs[2] = {out.data() + pos, other.data() + pos};
        fx.processDoubleReplacing(inputs, outputs, static_cast<int32_t>(n));
    }
    return out;
}

}  // namespace

TEST(PluginConstruction, BandsStartDesignedIdenticalAndIdle) {
    const auto fx = make_plugin();
    const int32_t types[5] = {LowShelf, Peak, Peak, Peak, HighShelf};
    const double freqs[5] = {100, 200, 1000, 2000, 6000};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const DepoppedNym2ndSection& band = fx->bands[k];
        EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
        EXPECT_EQ(band.active, 0);
        EXPECT_EQ(band.counter, 0);
        EXPECT_EQ(band.warmup_len, 20);
        EXPECT_EQ(band.fade_len, 100);
        EXPECT_EQ(band.pending(), 0);
        EXPECT_EQ(band.q, 1.0);
        EXPECT_EQ(band.freq, freqs[k % 5]);
        EXPECT_EQ(band.gain_db, 0.0);
        EXPECT_EQ(band.sections[0].type, types[k % 5]);
        EXPECT_EQ(band.sections[0].dt, 2.2675736961451248e-05);
        EXPECT_EQ(section_mismatch(band.sections[0], band.sections[1]), "");
        // Bands 0 to 4 belong to one channel and 5 to 9 to the other, so band 7, for instance, is
        // held against band 2.
        EXPECT_EQ(section_mismatch(band.sections[0], fx->bands[k % 5].sections[0]), "");
        EXPECT_EQ(band.sections[0].x1, 0.0);
        EXPECT_EQ(band.sections[0].hist_pos, 0);
    }
    EXPECT_STREQ(fx->program_name, "Default");
    // The text ends at index 7, so the string comparison above says nothing about this byte.
    EXPECT_EQ(fx->program_name[24], '\0');
}

TEST(PluginConstruction, HostSampleRateNeverReachesTheBands) {
    const auto fx = make_plugin();
    fx->dispatcher(vst2::op::SetSampleRate, 0, 0, nullptr, 48000.0f);
    // The write queues a change, so a section is designed after the 48000 Hz announcement; the 200
    // samples that follow outlast its 121-sample transition.
    fx->setParameter(7, 0.5f);
    run(*fx, std::vector<double>(200, 0.25), 64);
    for (const DepoppedNym2ndSection& band : fx->bands)
        for (const Nym2ndSection& s : band.sections) EXPECT_EQ(s.dt, 1.0 / 44100.0);
}

TEST(PluginParameters, AWriteStoresAndQueuesTheWholeSettingInBothChannels) {
    const auto fx = make_plugin();
    fx->setParameter(4, 0.25f);  // LMF frequency: 0.25 * 960 + 40 = 280 Hz
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        // Index 4 is 3 * 1 + 1, the frequency of band 1; the same band in the other channel is 6.
        const bool lmf = (k % 5) == 1;
        EXPECT_EQ(fx->bands[k].pending(), lmf ? 1 : 0);
        if (!lmf) continue;
        const DepoppedNym2ndSection& band = fx->bands[k];
        EXPECT_EQ(band.freq, 280.0);
        EXPECT_EQ(band.queue_q[0], 1.0);
        EXPECT_EQ(band.queue_freq[0], 280.0);
        EXPECT_EQ(band.queue_gain_db[0], 0.0);
    }
}

TEST(PluginParameters, StoredValuesKeepTheirPrecision) {
    const auto fx = make_plugin();
    // Q 1.0 reads back as 0.9 / 9.9, which a float cannot hold exactly. Mapped again through x *
    // 9.9 + 0.1, it lands about 2.7e-8 above 1.
    fx->setParameter(0, fx->getParameter(0));
    EXPECT_NEAR(fx->bands[0].q, 1.00000002682209, 1e-14);
    EXPECT_NE(fx->bands[0].q, 1.0);
    EXPECT_EQ(fx->bands[5].pending(), 1);  // written back, so a transition follows

    // The level is scaled in float: 0.1f * 40 rounds to exactly 4 and gives -16, where double
    // arithmetic would leave about -15.99999994.
    fx->setParameter(2, 0.1f);
    EXPECT_EQ(fx->bands[0].gain_db, -16.0);
    fx->setParameter(2, 0.001f);
    EXPECT_EQ(fx->bands[0].gain_db, -19.959999084472656);
    // Rounding -19.96 to float costs low bits, so the value read back is about 2.3e-8 above the
    // 0.001 written.
    EXPECT_EQ(static_cast<double>(fx->getParameter(2)), 0.0010000228649005294);

    fx->setParameter(13, 1.0f);
    EXPECT_EQ(fx->bands[4].freq, 20000.0);
    EXPECT_EQ(fx->bands[9].freq, 20000.0);
}

TEST(PluginParameters, IgnoredWritesQueueNothing) {
    const auto fx = make_plugin();
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) fx->setParameter(8, bad);
    // Valid indices run from 0 to 14; these two lie just past either end.
    fx->setParameter(15, 0.5f);
    fx->setParameter(-1, 0.5f);
    for (const DepoppedNym2ndSection& band : fx->bands) EXPECT_EQ(band.pending(), 0);
    EXPECT_EQ(fx->bands[2].gain_db, 0.0);
}

// The LF band takes a change on the first sample of the next call, wherever calls end.
TEST(PluginAudio, AChangeBetweenCallsIsHeardAloneFrom121WhereverCallsEnd) {
    const auto in = random_signal(700, 5);
    // Not a multiple of 7, 64 or 500, so at those sizes the last call before the write is a short
    // one.
    const size_t start = 137;
    const auto expected = reference::lf_boost_between_calls(in, start);
    for (size_t block : {1, 7, 64, 500}) {
        SCOPED_TRACE(block);
        const auto fx = make_plugin();
        std::vector<double> out = run(*fx, {in.begin(), in.begin() + start}, block);
        fx->setParameter(2, 0.8f);  // LF level +12 dB
        const auto rest = run(*fx, {in.begin() + start, in.end()}, block);
        out.insert(out.end(), rest.begin(), rest.end());
        for (size_t n = 0; n < in.size(); ++n) {
            // With the change at 137, the band crossfades on samples 159 to 257; the 36 samples of
            // delay behind it put the skipped outputs at 195 to 293.
            if (std::isnan(expected[n])) continue;
            ASSERT_EQ(out[n], expected[n]) << "sample " << n;
        }
    }
}

// A host restoring a program sets all fifteen parameters: three transitions in a row
// per band, the final setting heard alone from sample 363 on.
TEST(PluginAudio, AllFifteenSetTogetherSettleOnSample363) {
    const auto fx = make_plugin();
    for (int32_t i = 0; i < 15; ++i) fx->setParameter(i, reference::kProgramValues[i]);
    reference::Program program(reference::kProgramValues);

    const auto in = random_signal(600, 9);
    // Three transitions of 121 samples cover samples 0 to 362. Stopping after index 361 leaves one
    // sample of the last fade, so the bands must still be in Crossfade; the first sample of the
    // tail completes it.
    std::vector<double> out = run(*fx, {in.begin(), in.begin() + 362}, 64);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(fx->bands[k].mode, DepoppedNym2ndSection::Crossfade);
    const auto tail = run(*fx, {in.begin() + 362, in.end()}, 64);
    out.insert(out.end(), tail.begin(), tail.end());

    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const DepoppedNym2ndSection& band = fx->bands[k];
        EXPECT_EQ(band.mode, DepoppedNym2ndSection::Steady);
        EXPECT_EQ(band.pending(), 0);
        const Nym2ndSection& heard = band.sections[band.active];
        EXPECT_EQ(heard.q, program.q[k % 5]);
        EXPECT_EQ(heard.freq, program.freq[k % 5]);
        EXPECT_EQ(heard.gain_db, program.gain_db[k % 5]);
    }
    // The reference chain carries filter state, so it must be given each sample once, in order
    // from 0.
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_TRUE(same_bits(out[n], program.process(in[n]))) << "sample " << n;
}
