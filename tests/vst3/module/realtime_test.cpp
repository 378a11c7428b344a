// The audio thread's calls neither allocate nor lock: process with parameter changes at
// offsets, in both sample sizes, and the controller's reads a host may make from any thread.
// The probe (tests/vst2/reliability) counts the allocations and lock acquisitions of the
// calling thread, inside the module loaded with dlopen as well.
#include "vst3_host.h"

#include "realtime_probe.h"

#include <deque>

namespace vst3_test {
namespace {

using realtime_probe::Counts;
using realtime_probe::Window;

TEST(Vst3Realtime, ProcessWithChangesNeitherAllocatesNorLocks) {
    for (const int32_t size : {vst3::sample_size::Float32, vst3::sample_size::Float64}) {
        SCOPED_TRACE(size);
        Instance instance(48000.0, size, 512);
        ASSERT_TRUE(instance.ok());
        const Stereo<float> in32 = noise<float>(512, 1);
        const Stereo<double> in64 = noise<double>(512, 2);
        Stereo<float> out32 = in32;
        Stereo<double> out64 = in64;
        // Every block moves every band, so designs, warm-ups and crossfades all run.
        std::deque<ParamChanges> blocks(40);
        for (size_t b = 0; b < blocks.size(); ++b) {
            for (vst3::ParamId id = 0; id < 15; ++id) {
                blocks[b].add(id, {{static_cast<int32_t>(id * 7), double((b + id) % 10) / 10.0},
                                   {300, double((b * 3 + id) % 10) / 10.0}});
            }
            blocks[b].add(kBypassId, {{100, (b / 5) % 2 ? 1.0 : 0.0}});
        }
        char16_t text[128];
        double sink = 0.0;

        Window window;
        for (ParamChanges& changes : blocks) {
            if (size == vst3::sample_size::Float64) {
                instance.process(in64.l.data(), in64.r.data(), out64.l.data(), out64.r.data(), 512,
                                 &changes);
            } else {
                instance.process(in32.l.data(), in32.r.data(), out32.l.data(), out32.r.data(), 512,
                                 &changes);
            }
            for (vst3::ParamId id : {vst3::ParamId{7}, kBypassId}) {
                const double x = instance.controller->getParamNormalized(id);
                instance.controller->getParamStringByValue(id, x, text);
                sink += x + text[0];
            }
        }
        const Counts counts = window.close();

        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
        EXPECT_EQ(counts.locks, 0);
        EXPECT_NE(sink, 0.0);
    }
}

}  // namespace
}  // namespace vst3_test
