// Three host threads on one instance at once, through its effect record: an audio thread
// processing blocks of random length in both precisions, in place and not; a parameter
// thread writing random values as fast as it can, in floods that fill the change queues
// again and again; and a thread reading values, names and display texts through the
// dispatcher. Afterwards, once the queues are worked off, every band must be heard at the
// setting the host last wrote and reads back, and the audio must have stayed finite.
//
// The figures printed (writes per second, the longest process call) are for the reliability
// notes; nothing here asserts on time.
#include "vst2/nym3bandeq_vst.h"
#include "record_bits.h"
#include "reliability_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

namespace {

using namespace reliability;
using Clock = std::chrono::steady_clock;

#if NYM_UNDER_TSAN
constexpr int kFloods = 12;
constexpr int kWritesPerFlood = 10000;
#else
constexpr int kFloods = 40;
constexpr int kWritesPerFlood = 100000;
#endif
constexpr int32_t kMaxBlock = 4096;
constexpr int32_t kRingCapacity = DepoppedNym2ndSection::kQueueSize - 1;

intptr_t host_callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::host_op::Version ? 2400 : 0;
}

const char* const kNames[kParams] = {
    "LF Quali", "LF Frequ", "LF Level", "LMF Qual", "LMF Freq", "LMF Leve", "MF Quali", "MF Frequ",
    "MF Level", "HMF Qual", "HMF Freq", "HMF Leve", "HF Quali", "HF Frequ", "HF Level"};

struct AudioFigures {
    int64_t blocks = 0;
    int64_t frames = 0;
    int64_t non_finite = 0;
    Clock::duration longest{};
};

struct ReaderFigures {
    int64_t reads = 0;
    int64_t bad_values = 0;
    int64_t bad_texts = 0;
};

// One block of random length and precision, in place or not; counts non-finite output.
template <typename Sample>
void process_block(AEffect* effect, std::mt19937& rng, int32_t frames, bool in_place,
                   AudioFigures& figures) {
    std::vector<Sample> in[2] = {noise<Sample>(frames, rng), noise<Sample>(frames, rng)};
    std::vector<Sample> out[2] = {std::vector<Sample>(frames), std::vector<Sample>(frames)};
    Sample* ins[2] = {in[0].data(), in[1].data()};
    Sample* outs[2] = {out[0].data(), out[1].data()};
    Sample** outputs = in_place ? ins : outs;

    const auto start = Clock::now();
    if constexpr (sizeof(Sample) == sizeof(float)) {
        effect->processReplacing(effect, ins, outputs, frames);
    } else {
        effect->processDoubleReplacing(effect, ins, outputs, frames);
    }
    figures.longest = std::max(figures.longest, Clock::now() - start);

    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(outputs[c][i])) ++figures.non_finite;
        }
    }
    ++figures.blocks;
    figures.frames += frames;
}

void random_block(AEffect* effect, std::mt19937& rng, AudioFigures& figures) {
    const int32_t frames = std::uniform_int_distribution<int32_t>(1, kMaxBlock)(rng);
    const bool in_place = rng() & 1;
    if (rng() & 2) {
        process_block<float>(effect, rng, frames, in_place, figures);
    } else {
        process_block<double>(effect, rng, frames, in_place, figures);
    }
}

bool text_is(const char* text, const char* expected) {
    return std::strncmp(text, expected, 9) == 0 && text[8] == '\0';
}

void read_everything(AEffect* effect, ReaderFigures& figures) {
    for (int32_t p = 0; p < kParams; ++p) {
        const float value = effect->getParameter(effect, p);
        if (!(value >= 0.0f && value <= 1.0f)) ++figures.bad_values;

        char text[64];
        std::memset(text, 'x', sizeof text);
        effect->dispatcher(effect, vst2::op::GetParameterDisplay, p, 0, text, 0.0f);
        if (std::memchr(text, '\0', 9) == nullptr || text[9] != 'x') ++figures.bad_texts;
        effect->dispatcher(effect, vst2::op::GetParameterName, p, 0, text, 0.0f);
        if (!text_is(text, kNames[p])) ++figures.bad_texts;
        effect->dispatcher(effect, vst2::op::GetParameterLabel, p, 0, text, 0.0f);
        if (!text_is(text, p % 3 == 1 ? "Hz" : p % 3 == 2 ? "dB" : "")) ++figures.bad_texts;
        figures.reads += 4;
    }
    char name[64];
    effect->dispatcher(effect, vst2::op::GetEffectName, 0, 0, name, 0.0f);
    if (std::strcmp(name, "Nym3BandEQ") != 0) ++figures.bad_texts;
    ++figures.reads;
}

// Mostly values within 0..1, with the edges and now and then one that must be clamped
// or ignored.
float random_value(std::mt19937& rng) {
    const uint32_t pick = rng() % 64;
    switch (pick) {
    case 0: return 0.0f;
    case 1: return 1.0f;
    case 2: return std::numeric_limits<float>::quiet_NaN();
    case 3: return -std::numeric_limits<float>::infinity();
    case 4: return 3.5f;
    case 5: return -0.25f;
    default: return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    }
}

using record_bits::design_mismatch;
using record_bits::same_bits;

TEST(ConcurrencyStress, ThreeHostThreadsThenEveryBandAtItsLastSetting) {
    AudioEffect* base = createEffectInstance(&host_callback);
    ASSERT_NE(base, nullptr);
    auto* plugin = static_cast<Nym3BandEQ_VST*>(base);
    AEffect* effect = plugin->getAeffect();

    // Every parameter gets a known value first, so its last value is always known.
    float last[kParams];
    for (int p = 0; p < kParams; ++p) {
        last[p] = 0.5f;
        effect->setParameter(effect, p, last[p]);
    }

    std::atomic<bool> writing_done{false};
    std::atomic<bool> stop_audio{false};
    AudioFigures audio;
    ReaderFigures reader_figures;
    int64_t writes = 0;
    int64_t floods_that_filled = 0;
    Clock::duration writing_time{};

    std::thread audio_thread([&] {
        std::mt19937 rng(1);
        while (!stop_audio.load(std::memory_order_acquire)) random_block(effect, rng, audio);
    });
    std::thread reader_thread([&] {
        while (!writing_done.load(std::memory_order_acquire)) read_everything(effect, reader_figures);
    });
    std::thread writer_thread([&] {
        std::mt19937 rng(2);
        for (int flood = 0; flood < kFloods; ++flood) {
            const auto start = Clock::now();
            bool filled = false;
            for (int i = 0; i < kWritesPerFlood; ++i) {
                const int p = static_cast<int>(rng() % kParams);
                const float x = random_value(rng);
                effect->setParameter(effect, p, x);
                last[p] = effective_write(last[p], x);
                if (i % 64 == 0 && !filled) {
                    for (const DepoppedNym2ndSection& band : plugin->bands) {
                        filled = filled || band.pending() == kRingCapacity;
                    }
                }
            }
            writing_time += Clock::now() - start;
            writes += kWritesPerFlood;
            floods_that_filled += filled ? 1 : 0;
            // Let the audio side work some of the queues off, so that the next flood
            // fills them again from part way.
            const auto pause_end = Clock::now() + std::chrono::milliseconds(20);
            while (Clock::now() < pause_end && plugin->bands[0].pending() > kRingCapacity / 2) {
                std::this_thread::yield();
            }
        }
        writing_done.store(true, std::memory_order_release);
    });

    writer_thread.join();
    reader_thread.join();
    stop_audio.store(true, std::memory_order_release);
    audio_thread.join();
    // Writing has stopped. Whatever is still queued, a full ring and one newest setting
    // besides a transition under way, takes one transition of 121 samples each.
    {
        std::mt19937 rng(3);
        AudioFigures tail;
        for (int i = 0; i < kRingCapacity + 10; ++i) process_block<double>(effect, rng, 121, false, tail);
        audio.non_finite += tail.non_finite;
    }

    const double writes_per_second =
        static_cast<double>(writes) / std::chrono::duration<double>(writing_time).count();
    const double longest_ms = std::chrono::duration<double, std::milli>(audio.longest).count();
    std::printf("writes: %lld (%.3g per second), floods that filled a queue: %lld of %d\n",
                static_cast<long long>(writes), writes_per_second,
                static_cast<long long>(floods_that_filled), kFloods);
    std::printf("blocks: %lld, frames: %lld, longest process call: %.3f ms\n",
                static_cast<long long>(audio.blocks), static_cast<long long>(audio.frames),
                longest_ms);
    std::printf("reads through the dispatcher: %lld\n", static_cast<long long>(reader_figures.reads));

    EXPECT_GT(floods_that_filled, 0) << "the queues never ran full: the test lost its point";
    EXPECT_EQ(audio.non_finite, 0);
    EXPECT_EQ(reader_figures.bad_values, 0);
    EXPECT_EQ(reader_figures.bad_texts, 0);
    EXPECT_GT(reader_figures.reads, 0);

    for (int k = 0; k < Nym3BandEQ_VST::kNumBands; ++k) {
        const DepoppedNym2ndSection& band = plugin->bands[k];
        const int b = k % kBandsPerChannel;
        SCOPED_TRACE("band " + std::to_string(k));
        ASSERT_EQ(band.mode, DepoppedNym2ndSection::Steady);
        ASSERT_EQ(band.pending(), 0);

        // The setting the host last wrote, mapped as the parameter tables say, is the one
        // the band reports back and the one its heard section was designed for.
        const double q = physical(3 * b, last[3 * b]);
        const double freq = physical(3 * b + 1, last[3 * b + 1]);
        const double gain_db = physical(3 * b + 2, last[3 * b + 2]);
        EXPECT_TRUE(same_bits(band.q, q) && same_bits(band.freq, freq) &&
                    same_bits(band.gain_db, gain_db));
        const Nym2ndSection& heard = band.sections[band.active];
        // The design a band is heard with must be exactly a fresh section's for its setting.
        EXPECT_EQ(design_mismatch(heard, Nym2ndSection(nym_reference::kDocumentedBands[b].type, 44100.0, q, freq, gain_db)), "");
    }
    for (int p = 0; p < kParams; ++p) {
        SCOPED_TRACE("parameter " + std::to_string(p));
        // Read back as a fresh instance given the same final values reads it back.
        Nym3BandEQ_VST fresh(&host_callback);
        fresh.setParameter(p, last[p]);
        EXPECT_EQ(std::bit_cast<uint32_t>(effect->getParameter(effect, p)),
                  std::bit_cast<uint32_t>(fresh.getParameter(p)));
    }

    EXPECT_EQ(effect->dispatcher(effect, vst2::op::Close, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
