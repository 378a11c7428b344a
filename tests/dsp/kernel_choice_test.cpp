// How NYM3BANDEQ_KERNEL picks the kernel that Kernel::Best stands for.
#include "dsp/band_pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using nym_fast::Kernel;

struct ChoiceCase {
    const char* requested;  // null: the variable is not set
    bool avx, avx512;       // what the CPU has
    Kernel expected;
    const char* refusal_mentions;  // null: taken without a word
};

TEST(KernelChoice, RequestsAreTakenOrRefusedForTheWidestTheCpuRuns) {
    const ChoiceCase cases[] = {
        {nullptr, true, true, Kernel::Avx512, nullptr},
        {nullptr, true, false, Kernel::Avx, nullptr},
        {nullptr, false, false, Kernel::Portable, nullptr},
        {"", true, false, Kernel::Avx, nullptr},
        {"portable", true, true, Kernel::Portable, nullptr},
        {"portable", false, false, Kernel::Portable, nullptr},
        {"avx2", true, true, Kernel::Avx, nullptr},
        {"avx2", true, false, Kernel::Avx, nullptr},
        {"avx512", true, true, Kernel::Avx512, nullptr},
        // what the CPU lacks falls back to the widest it has
        {"avx512", true, false, Kernel::Avx, "avx512 refused"},
        {"avx512", false, false, Kernel::Portable, "avx512 refused"},
        {"avx2", false, false, Kernel::Portable, "avx2 refused"},
        // names of no kernel, near misses included
        {"AVX2", true, true, Kernel::Avx512, "AVX2 refused"},
        {"avx", true, false, Kernel::Avx, "avx refused"},
        {"avx2 ", true, true, Kernel::Avx512, "avx2  refused"},
        {"best", false, false, Kernel::Portable, "best refused"},
        // a long value is cut in the line, which still says what is taken
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         true, true, Kernel::Avx512, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx refused"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(std::string(c.requested ? c.requested : "(unset)") + " avx " +
                     std::to_string(c.avx) + " avx512 " + std::to_string(c.avx512));
        const nym_fast::KernelChoice choice = nym_fast::choose_kernel(c.requested, c.avx, c.avx512);
        EXPECT_EQ(nym_fast::kernel_name(choice.kernel), std::string(nym_fast::kernel_name(c.expected)));
        const std::string refusal = choice.refusal;
        if (c.refusal_mentions == nullptr) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find(std::string("NYM3BANDEQ_KERNEL=") + c.refusal_mentions),
                      std::string::npos) << refusal;
            // the line says what is taken instead
            EXPECT_NE(refusal.find(std::string("taking ") + nym_fast::kernel_name(c.expected)),
                      std::string::npos) << refusal;
            EXPECT_EQ(refusal.find('\n'), std::string::npos);
        }
    }
}

// Run by CTest under several values of the variable (tests/dsp/CMakeLists.txt): what was
// read when the program loaded is what the variable asks on this CPU.
TEST(KernelChoice, TheLoadedProgramTookTheEnvironmentsRequest) {
    const Kernel expected =
        nym_fast::choose_kernel(std::getenv("NYM3BANDEQ_KERNEL"),
                                nym_fast::kernel_available(Kernel::Avx),
                                nym_fast::kernel_available(Kernel::Avx512))
            .kernel;
    EXPECT_EQ(nym_fast::kernel_name(nym_fast::selected_kernel()),
              std::string(nym_fast::kernel_name(expected)));
    EXPECT_TRUE(nym_fast::kernel_available(nym_fast::selected_kernel()));
}

}  // namespace
