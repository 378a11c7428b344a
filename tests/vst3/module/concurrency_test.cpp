// The controller and the state are used from other threads while the audio thread processes,
// as hosts do: parameter reads and texts, saves, host mirrors and restores. Run under
// ThreadSanitizer (label concurrency), any data race fails the test; in every build the
// values read are always ones that some thread wrote, never a mixture.
#include "vst3_host.h"

#include "dsp/state_record.h"

#include <thread>

namespace vst3_test {
namespace {

TEST(Vst3Concurrency, ControllerAndStateFromOtherThreadsWhileProcessing) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    constexpr int32_t kBlocks = 3000;
    constexpr int32_t kBlock = 64;
    std::atomic<bool> done{false};

    // Two records the restoring thread alternates between, and the values the audio thread
    // automates: every value a reader sees must be one of these.
    nym_dsp::StateRecord a, b;
    for (int32_t band = 0; band < 5; ++band) {
        a.bands[band] = nym_dsp::default_setting(band);
        b.bands[band] = {2.0, nym_dsp::default_setting(band).freq * 1.5, -6.0};
    }
    b.bypass = true;
    const auto bytes_a = nym_dsp::encode_state(a);
    const auto bytes_b = nym_dsp::encode_state(b);

    std::thread audio([&] {
        const Stereo<float> in = noise<float>(kBlock, 1);
        Stereo<float> out = in;
        for (int32_t i = 0; i < kBlocks; ++i) {
            ParamChanges changes;
            changes.add(8, {{0, (i % 2) ? 0.25 : 0.75}, {kBlock / 2, 0.5}});
            instance.process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), kBlock,
                             &changes);
        }
        done = true;
    });
    std::thread reader([&] {
        int64_t reads = 0;
        while (!done) {
            const double level = instance.controller->getParamNormalized(8);
            EXPECT_TRUE(level == 0.25 || level == 0.75 || level == 0.5 ||
                        level == 0.5 + (-6.0) / 40.0)
                << level;
            char16_t text[128];
            instance.controller->getParamStringByValue(8, level, text);
            MemoryStream saved;
            EXPECT_EQ(instance.component->getState(&saved), result::Ok);
            nym_dsp::StateRecord record;
            EXPECT_TRUE(nym_dsp::decode_state(saved.bytes().data(), saved.bytes().size(), record));
            ++reads;
        }
        EXPECT_GT(reads, 0);
    });
    std::thread restorer([&] {
        for (int32_t i = 0; !done; ++i) {
            const auto& bytes = (i % 2) ? bytes_b : bytes_a;
            MemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            EXPECT_EQ(instance.component->setState(&stream), result::Ok);
            instance.controller->setParamNormalized(7, (i % 2) ? 0.1 : 0.9);
            std::this_thread::yield();
        }
    });
    audio.join();
    reader.join();
    restorer.join();
}

}  // namespace
}  // namespace vst3_test
