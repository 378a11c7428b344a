// The built module, loaded as the hosts load one (hosts/module_library.h): its one entry hands out the descriptor,
// and the plug-in runs with the C++ runtime the module carries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "hosts/module_library.h"
#include "lv2_host.h"

using namespace lv2_test;

namespace {

using DescriptorEntry = const LV2_Descriptor* (*)(uint32_t);

class Lv2Module : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.loaded()) << module_.error();
        entry_ = reinterpret_cast<DescriptorEntry>(module_.symbol("lv2_descriptor"));
        ASSERT_NE(entry_, nullptr);
    }
    const ModuleLibrary module_{NYM_LV2_MODULE_PATH};
    DescriptorEntry entry_ = nullptr;
};

TEST_F(Lv2Module, OffersOnePluginUnderItsUri) {
    const LV2_Descriptor* descriptor = entry_(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, kUri);
    EXPECT_EQ(entry_(1), nullptr);
    EXPECT_EQ(entry_(1000), nullptr);
}

TEST_F(Lv2Module, RunsAnInstanceAtTheDefaults) {
    Host host(entry_(0), 44100.0);
    ASSERT_TRUE(host.ok());
    const Stereo in = stereo_noise(500, 1);
    const Stereo out = host.process(in, {128});
    EXPECT_EQ(host.latency(), 45.0f);
    for (size_t i = 45; i < in.l.size(); ++i) {
        ASSERT_EQ(out.l[i], in.l[i - 45]) << i;
        ASSERT_EQ(out.r[i], in.r[i - 45]) << i;
    }
}

// The editor lives in a module of its own: running the plug-in brings neither X11 nor
// cairo into the process (this test program links neither).
TEST_F(Lv2Module, RunsWithoutLoadingX11OrCairo) {
    Host host(entry_(0), 48000.0);
    ASSERT_TRUE(host.ok());
    host.process(stereo_noise(256, 3));
    for (const char* library : {"libX11.so.6", "libcairo.so.2", "libxcb.so.1"}) {
        void* loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        EXPECT_EQ(loaded, nullptr) << library << " is in the process";
        if (loaded != nullptr) dlclose(loaded);
    }
}

}  // namespace
