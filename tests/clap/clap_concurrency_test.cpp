// The thread rules: while the audio thread processes blocks full of automation, the main
// thread asks for values, texts, parameter records and the state, and loads state. Run under
// ThreadSanitizer, any access the two threads share without synchronisation is a failure.
#include "clap_reference.h"
#include "clap_test_host.h"

#include "dsp/state_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace clap_test {
namespace {

// Runs on the audio thread, so it reports through the atomic flag and leaves the assertions to the
// main thread. A fixed seed makes its events and samples repeatable.
void run_audio(Instance& eq, int blocks, std::atomic<bool>& failed, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> id(0, 15);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> buffer[2] = {noise<float>(rng, 64), noise<float>(rng, 64)};
    float* io[2] = {buffer[0].data(), buffer[1].data()};
    InputList events;
    for (int b = 0; b < blocks; ++b) {
        events.clear();
        // Eight events per block, at frames 0, 8 and so on to 56, in rising order.
        for (uint32_t t = 0; t < 64; t += 8) {
            const Id p = id(rng);
            const Range r = range_of(p);
            events.add_value(t, p, r.minimum + (r.maximum - r.minimum) * unit(rng));
        }
        // Processes in place: the same buffers serve as input and output.
        if (eq.process(io, io, 64, &events) != process_status::Continue) failed = true;
        for (auto& channel : buffer) {
            for (float& x : channel) {
                if (!std::isfinite(x)) failed = true;
                // Fresh noise within half a unit either way replaces the checked output, so one
                // block's result does not feed the next.
                x = static_cast<float>(unit(rng) - 0.5);
            }
        }
    }
}

TEST(ClapThreads, MainThreadReadsWhileTheAudioThreadRuns) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    ASSERT_TRUE(eq.activate(48000.0, 64, 64));
    std::atomic<bool> audio_failed{false};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        run_audio(eq, 3000, audio_failed, 1);
        done = true;
    });

    int rounds = 0;
    bool main_ok = true;
    // Runs at least ten rounds even if the audio thread finishes early, so the main-thread calls
    // are exercised in any case.
    while (!done || rounds < 10) {
        for (Id id = 0; id < kParamCount && main_ok; ++id) {
            double v = 0.0;
            const Range r = range_of(id);
            // Automation may change the value at any moment, so only its range can be checked.
            // Once main_ok is false, the later calls are skipped.
            main_ok = eq.params().getValue(eq.plugin(), id, &v) && v >= r.minimum && v <= r.maximum;
            char text[64];
            main_ok = main_ok && eq.params().valueToText(eq.plugin(), id, v, text, sizeof text);
            double back = 0.0;
            main_ok = main_ok && eq.params().textToValue(eq.plugin(), id, text, &back);
            ParamInfo info;
            main_ok = main_ok && eq.params().getInfo(eq.plugin(), id, &info);
        }
        WriteStream saved;
        nym_dsp::StateRecord record;
        main_ok = main_ok && eq.state().save(eq.plugin(), saved.stream()) &&
                  nym_dsp::decode_state(saved.bytes.data(), saved.bytes.size(), record);
        // Rounds 0, 4, 8 and so on load back the state just saved, while automation goes on.
        if (rounds % 4 == 0) {
            ReadStream stream(saved.bytes, 9);
            main_ok = main_ok && eq.state().load(eq.plugin(), stream.stream());
        }
        ++rounds;
        // Leaves the loop instead of the test, because the thread must be joined before its
        // std::thread is destroyed, or the program terminates.
        if (!main_ok) break;
    }
    audio.join();
    EXPECT_TRUE(main_ok);
    EXPECT_FALSE(audio_failed.load());
    EXPECT_EQ(eq.latency().get(eq.plugin()), 45u);
}

// Each instance's calls are serialised, but two instances run at once on different threads.
TEST(ClapThreads, InstancesRunSideBySide) {
    Module module;
    TestHost host;
    Instance first(module, host);
    Instance second(module, host);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.activate(44100.0) && second.activate(96000.0));
    std::atomic<bool> failed{false};
    // Both threads share only the failure flag here, and different seeds give them different
    // automation.
    std::thread a([&] { run_audio(first, 1500, failed, 2); });
    std::thread b([&] { run_audio(second, 1500, failed, 3); });
    a.join();
    b.join();
    EXPECT_FALSE(failed.load());
}

}  // namespace
}  // namespace clap_test
