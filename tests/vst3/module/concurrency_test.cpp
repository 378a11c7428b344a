// The controller and the state are used from other threads while the audio thread processes,
// as hosts do: parameter reads and texts, saves, host mirrors and restores. Run under
// ThreadSanitizer (label concurrency), any data race fails the test; in every build the
// values read are always ones that some thread wrote, never a mixture.
#include "vst3_host.h"

#include "dsp/state_record.h"
#include "presets/factory_presets.h"
#include "vst3/parameter_model.h"

#include <cmath>
#include <string>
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

// Programs chosen on another thread while the audio thread processes: every value the
// processor reports is one that one of the programs has, the program the controller shows
// and saves is one of those chosen, and after the last choice the host holds its values.
TEST(Vst3Concurrency, ProgramsChosenWhileProcessingReachTheHostWhole) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    // The program-change parameter, as a host finds it.
    vst3::ParameterInfo program{};
    for (int32_t p = 0; p < instance.controller->getParameterCount(); ++p) {
        vst3::ParameterInfo info{};
        instance.controller->getParameterInfo(p, &info);
        if ((info.flags & vst3::param_flag::IsProgramChange) != 0) program = info;
    }
    ASSERT_GT(program.stepCount, 0);
    const vst3::ParamId kProgram = program.id;
    const auto normalised = [&](int32_t k) { return static_cast<double>(k) / program.stepCount; };
    const auto shown_program = [&](double n) { return static_cast<int32_t>(std::lround(n * program.stepCount)); };
    const int32_t chosen[2] = {2, 9};
    std::vector<double> allowed[2];
    for (const int32_t k : chosen) {
        const nym_presets::Values values =
            nym_presets::values_of(nym_presets::factory_presets()[static_cast<size_t>(k)]);
        for (size_t row = 0; row < values.size(); ++row) {
            const vst3::ParamId id = nym_params::kParameters[row].vst3_id;
            allowed[k == chosen[0] ? 0 : 1].push_back(
                instance.controller->plainParamToNormalized(id, values[row]));
        }
    }
    std::atomic<bool> done{false};
    std::vector<double> last(allowed[0].size(), -1.0);
    std::thread audio([&] {
        const Stereo<float> in = noise<float>(64, 1);
        Stereo<float> out = in;
        for (int32_t block = 0; block < 3000; ++block) {
            ParamChanges reported;
            instance.process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 64, nullptr,
                             &reported);
            for (int32_t q = 0; q < reported.getParameterCount(); ++q) {
                vst3::IParamValueQueue* queue = reported.getParameterData(q);
                const int32_t row = nym_vst3::index_of(queue->getParameterId());
                ASSERT_GE(row, 0);
                int32_t offset = 0;
                double value = 0.0;
                ASSERT_EQ(queue->getPoint(queue->getPointCount() - 1, &offset, &value), result::Ok);
                EXPECT_TRUE(value == allowed[0][row] || value == allowed[1][row]) << row << " " << value;
                last[static_cast<size_t>(row)] = value;
            }
        }
        done = true;
    });
    std::thread chooser([&] {
        for (int32_t i = 0; !done; ++i) {
            instance.controller->setParamNormalized(kProgram, normalised(chosen[i % 2]));
            std::this_thread::yield();
        }
        // The last choice: the first program.
        instance.controller->setParamNormalized(kProgram, normalised(chosen[0]));
    });
    std::thread reader([&] {
        while (!done) {
            const int32_t shown = shown_program(instance.controller->getParamNormalized(kProgram));
            EXPECT_TRUE(shown == 0 || shown == chosen[0] || shown == chosen[1]) << shown;
            MemoryStream saved;
            EXPECT_EQ(instance.controller->getState(&saved), result::Ok);
            // "N3PG", version 1, the program's index (little-endian).
            const std::vector<uint8_t>& bytes = saved.bytes();
            ASSERT_EQ(bytes.size(), 12u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "N3PG");
            const int32_t k = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | bytes[11] << 24;
            EXPECT_TRUE(k == 0 || k == chosen[0] || k == chosen[1]) << k;
        }
    });
    audio.join();
    chooser.join();
    reader.join();
    const Stereo<float> in = noise<float>(64, 2);
    Stereo<float> out = in;
    ParamChanges reported;
    instance.process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 64, nullptr, &reported);
    for (int32_t q = 0; q < reported.getParameterCount(); ++q) {
        vst3::IParamValueQueue* queue = reported.getParameterData(q);
        int32_t offset = 0;
        double value = 0.0;
        queue->getPoint(queue->getPointCount() - 1, &offset, &value);
        last[static_cast<size_t>(nym_vst3::index_of(queue->getParameterId()))] = value;
    }
    EXPECT_EQ(last, allowed[0]);
}

}  // namespace
}  // namespace vst3_test
