// The built module as a host sees it: its entry, descriptor, extensions, ports, parameters,
// texts and activation.
#include "clap_reference.h"
#include "clap_test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace clap_test {
namespace {

// Drives the built module through its C tables as a host would and checks the answers against
// fixed expectations. A Module gives the entry and the factory, a TestHost supplies the host
// record, and an Instance takes both and gives the plug-in's tables for ports, parameters, state
// and latency, so the three are built in that order. The tests go from the entry and factory to
// what an idle plug-in tells about itself, and end with activation and processing.
TEST(ClapEntry, CarriesAVersionOneRecordAndOneFactory) {
    Module module;
    ASSERT_TRUE(module.ok());
    const PluginEntry& entry = *module.entry();
    EXPECT_EQ(entry.clapVersion.major, 1u);
    EXPECT_EQ(entry.getFactory("clap.no-such-factory"), nullptr);
    EXPECT_EQ(module.factory()->getPluginCount(module.factory()), 1u);
    EXPECT_EQ(module.factory()->getPluginDescriptor(module.factory(), 1), nullptr);
}

// Hosts may initialise the entry more than once; the factory lasts until the last deinit.
TEST(ClapEntry, RepeatedInitAndDeinitAreCounted) {
    // A Module that is ok has already initialised the entry once, so the calls below take the
    // count from 1 to 2, 1, 0 and back to 1. The factory must be there at 1 and gone at 0.
    Module module;
    ASSERT_TRUE(module.ok());
    const PluginEntry& entry = *module.entry();
    ASSERT_TRUE(entry.init(module.path()));
    entry.deinit();
    EXPECT_NE(entry.getFactory(PluginFactoryId), nullptr);
    entry.deinit();
    EXPECT_EQ(entry.getFactory(PluginFactoryId), nullptr);
    ASSERT_TRUE(entry.init(module.path()));  // the Module's own deinit balances this one
    EXPECT_NE(entry.getFactory(PluginFactoryId), nullptr);
}

TEST(ClapEntry, DescribesTheEqualiser) {
    Module module;
    ASSERT_TRUE(module.ok());
    const PluginDescriptor* d = module.factory()->getPluginDescriptor(module.factory(), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clapVersion.major, 1u);
    EXPECT_STREQ(d->id, kPluginId);
    EXPECT_STREQ(d->name, "Nym3BandEQ");
    EXPECT_STREQ(d->vendor, "KX");
    EXPECT_STREQ(d->version, "1.1.0");  // vendor version 1100
    std::vector<std::string> features;
    // The feature list carries no count; a null pointer ends it.
    for (const char* const* f = d->features; *f != nullptr; ++f) features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "equalizer", "stereo"}));
}

// Version 0 hosts were pre-release and are refused; any 1.x is taken, lower minors too.
TEST(ClapEntry, RefusesOnlyHostsOfMajorVersionZero) {
    Module module;
    ASSERT_TRUE(module.ok());
    const struct {
        Version version;
        bool accepted;
    } cases[] = {
        {{0, 9, 0}, false}, {{0, 0, 0}, false}, {{1, 0, 0}, true},
        {{1, 1, 6}, true},  {{1, 2, 10}, true}, {{2, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.version.major << "." << c.version.minor << "." << c.version.revision);
        TestHost host(c.version);
        // A refused host shows as ok() being false. Taking 2.0.0 while refusing 0.9.0 shows that
        // the host's major number need not equal the module's own 1.
        Instance eq(module, host);
        EXPECT_EQ(eq.ok(), c.accepted);
    }
    TestHost host;
    EXPECT_EQ(module.factory()->createPlugin(module.factory(), host.record(), "com.kx.other"),
              nullptr);
    EXPECT_EQ(module.factory()->createPlugin(module.factory(), nullptr, kPluginId), nullptr);
}

TEST(ClapPlugin, OffersItsExtensionsWithEveryFunctionSet) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    // Views a table as a plain row of pointers and fails on the first null one. That works for
    // structs made of function pointers alone; a member of another kind would be misread. Copying
    // the bytes with memcpy avoids reading the struct through a pointer of the wrong type.
    const auto all_set = [](const void* table, size_t bytes) {
        std::vector<void*> pointers(bytes / sizeof(void*));
        std::memcpy(pointers.data(), table, bytes);
        for (void* p : pointers) {
            if (p == nullptr) return false;
        }
        return true;
    };
    EXPECT_TRUE(all_set(&eq.ports(), sizeof(PluginAudioPorts)));
    EXPECT_TRUE(all_set(&eq.params(), sizeof(PluginParams)));
    EXPECT_TRUE(all_set(&eq.state(), sizeof(PluginState)));
    EXPECT_TRUE(all_set(&eq.latency(), sizeof(PluginLatency)));
    for (const char* absent : {"clap.note-ports", "clap.tail", "clap.nothing"}) {
        EXPECT_EQ(eq.plugin()->getExtension(eq.plugin(), absent), nullptr) << absent;
    }
    // The editor's tables where the build has an editor (tests/clap/clap_gui_test.cpp),
    // and none where it has not.
    for (const char* editor : {"clap.gui", "clap.timer-support", "clap.posix-fd-support"}) {
        // The comparison with the build macro lets one test hold for both kinds of build: the
        // tables must be there when it is true and absent when it is false.
        EXPECT_EQ(eq.plugin()->getExtension(eq.plugin(), editor) != nullptr, NYM_CLAP_GUI_BUILT)
            << editor;
    }
}

TEST(ClapPlugin, HasOneStereoMainPortEachWayThatMayShareMemory) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    AudioPortInfo info[2];
    for (bool is_input : {true, false}) {
        SCOPED_TRACE(is_input ? "input" : "output");
        EXPECT_EQ(eq.ports().count(eq.plugin(), is_input), 1u);
        AudioPortInfo& port = info[is_input ? 0 : 1];
        ASSERT_TRUE(eq.ports().get(eq.plugin(), 0, is_input, &port));
        EXPECT_EQ(port.channelCount, 2u);
        EXPECT_EQ(port.flags, audio_port_flag::IsMain | audio_port_flag::Supports64Bits);
        EXPECT_STREQ(port.portType, "stereo");
        EXPECT_GT(std::strlen(port.name), 0u);
        AudioPortInfo none;
        EXPECT_FALSE(eq.ports().get(eq.plugin(), 1, is_input, &none));
    }
    // In CLAP a port names the port of the other direction with which it can share a buffer. The
    // pairing has to hold from both sides, which is why both records were kept from the loop.
    EXPECT_EQ(info[0].inPlacePair, info[1].id);
    EXPECT_EQ(info[1].inPlacePair, info[0].id);
}

TEST(ClapPlugin, ListsFifteenBandParametersAndTheBypass) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    // The index is three times the band plus 0 for Quality, 1 for Frequency or 2 for Level. MF is
    // band 2, so MF Level is 2 * 3 + 2 = 8.
    const char* const kNames[15] = {
        "LF Quality",    "LF Frequency", "LF Level",     "LMF Quality",  "LMF Frequency",
        "LMF Level",     "MF Quality",   "MF Frequency", "MF Level",     "HMF Quality",
        "HMF Frequency", "HMF Level",    "HF Quality",   "HF Frequency", "HF Level",
    };
    // These follow the bypass at index 15, so entry 0 is parameter 16 and entry 13, Listen, is
    // parameter 29.
    const char* const kLaterNames[14] = {
        "LF Channels", "LMF Channels", "MF Channels", "HMF Channels", "HF Channels",
        "LF On",       "LMF On",       "MF On",       "HMF On",       "HF On",
        "LF Shape",    "HF Shape",     "Output Level", "Listen",
    };
    ASSERT_EQ(eq.params().count(eq.plugin()), kAllParamCount);
    for (uint32_t index = 0; index < kAllParamCount; ++index) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        ParamInfo info;
        // Fills the record with a non-zero byte, so a field that getInfo leaves alone shows up as
        // garbage instead of passing as zero, and a terminator found later is one the module
        // wrote.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(eq.params().getInfo(eq.plugin(), index, &info));
        EXPECT_EQ(info.id, index);
        const Range r = range_of(index);
        EXPECT_EQ(info.minValue, r.minimum);
        EXPECT_EQ(info.maxValue, r.maximum);
        EXPECT_EQ(info.defaultValue, r.default_value);
        EXPECT_EQ(eq.value(index), r.default_value);
        EXPECT_NE(std::memchr(info.name, 0, sizeof info.name), nullptr);
        EXPECT_NE(std::memchr(info.module, 0, sizeof info.module), nullptr);
        if (index < 15) {
            EXPECT_STREQ(info.name, kNames[index]);
            EXPECT_EQ(info.flags, param_flag::IsAutomatable);
        } else if (index > 15) {
            EXPECT_STREQ(info.name, kLaterNames[index - 16]);
            // Index 28, Output Level, is continuous and so not stepped; index 29, Listen, is
            // stepped but closed to automation; 16 to 27 are both.
            const uint32_t want = index == 29   ? param_flag::IsStepped
                                  : index == 28 ? param_flag::IsAutomatable
                                                : param_flag::IsStepped | param_flag::IsAutomatable;
            EXPECT_EQ(info.flags, want);
        } else {
            EXPECT_STREQ(info.name, "Bypass");
            EXPECT_EQ(info.flags,
                      param_flag::IsBypass | param_flag::IsStepped | param_flag::IsAutomatable);
        }
    }
    ParamInfo info;
    EXPECT_FALSE(eq.params().getInfo(eq.plugin(), kAllParamCount, &info));
    double v = 0.0;
    EXPECT_FALSE(eq.params().getValue(eq.plugin(), kAllParamCount, &v));
    EXPECT_FALSE(eq.params().getValue(eq.plugin(), InvalidId, &v));
}

TEST(ClapPlugin, ReadsValuesInTheUnitsUsersType) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    // Numbers may carry a unit or a k, and a number out of range is clamped, not refused: "2.5k"
    // is 2500 for MF Frequency, id 7, but stops at 500 for LF Frequency, id 1. Named choices give
    // their number whatever the case, so "Side" is 2 and "MF" is 3 for Listen. Text that means
    // nothing to the parameter is refused, as are the unknown ids 30 and 99.
    const struct {
        Id id;
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {7, "2.5k", true, 2500.0}, {7, "2.50 kHz", true, 2500.0}, {7, "440 Hz", true, 440.0},
        {1, "2.5k", true, 500.0},  {8, "+6", true, 6.0},          {8, "-3 dB", true, -3.0},
        {8, "+60 dB", true, 20.0}, {6, "0.7", true, 0.7},         {15, "On", true, 1.0},
        {15, " off ", true, 0.0},  {15, "1", true, 1.0},          {8, "loud", false, 0.0},
        {8, "", false, 0.0},       {99, "1", false, 0.0},         {15, "maybe", false, 0.0},
        {17, "Side", true, 2.0},   {26, "cut", true, 1.0},        {28, "-6 dB", true, -6.0},
        {29, "MF", true, 3.0},     {29, "Loud", false, 0.0},      {30, "1", false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " \"" << c.text << "\"");
        double value = -1.0;
        ASSERT_EQ(eq.params().textToValue(eq.plugin(), c.id, c.text, &value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
}

TEST(ClapPlugin, WritesValuesInTheirUnitsWithinTheBuffer) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    // The decimals depend on the unit: two in kHz, one in Hz and dB, two for Quality. -3.25 has an
    // exact binary form and lies midway between two texts; the expected one ends in the even
    // digit, -3.2.
    const struct {
        Id id;
        double value;
        const char* text;
    } cases[] = {
        {7, 2500.0, "2.50 kHz"}, {1, 100.0, "100.0 Hz"}, {8, 6.0, "+6.0 dB"}, {5, -3.25, "-3.2 dB"},
        {6, 0.7, "0.70"},        {15, 1.0, "On"},        {15, 0.0, "Off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
        char text[256];
        ASSERT_TRUE(eq.params().valueToText(eq.plugin(), c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
    }
    // A small buffer gets a cut, terminated text and nothing beyond it.
    char small[8];
    // The marks show how far the write went: a size of 4 leaves room for three characters and the
    // terminator, so index 4 must still hold its x.
    std::memset(small, 'x', sizeof small);
    ASSERT_TRUE(eq.params().valueToText(eq.plugin(), 8, 6.0, small, 4));
    EXPECT_STREQ(small, "+6.");
    EXPECT_EQ(small[4], 'x');
    // One byte has room for the terminator alone, so the call must fail rather than count an empty
    // text as success.
    char one[1] = {'x'};
    EXPECT_FALSE(eq.params().valueToText(eq.plugin(), 8, 6.0, one, 1));
    EXPECT_FALSE(eq.params().valueToText(eq.plugin(), 8, 6.0, nullptr, 16));
    EXPECT_FALSE(eq.params().valueToText(eq.plugin(), 30, 6.0, small, sizeof small));
}

// What the module writes it reads back, to the precision shown, at every parameter's ends
// and default.
TEST(ClapPlugin, TextsReadBackAsTheirValues) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    for (Id id = 0; id < kParamCount; ++id) {
        const Range r = range_of(id);
        for (double v : {r.minimum, r.default_value, r.maximum}) {
            SCOPED_TRACE(testing::Message() << "id " << id << " value " << v);
            char text[64];
            ASSERT_TRUE(eq.params().valueToText(eq.plugin(), id, v, text, sizeof text));
            double back = -1.0;
            ASSERT_TRUE(eq.params().textToValue(eq.plugin(), id, text, &back)) << text;
            // The tolerance is 0.5 % of the value but at least 0.005, since a purely relative one
            // would demand an exact match at 0. At 2500 Hz it is 12.5 Hz, while a text with two
            // decimals in kHz can be 5 Hz off through rounding.
            EXPECT_NEAR(back, v, 0.005 * std::max(1.0, std::fabs(v)));
        }
    }
}

TEST(ClapPlugin, ActivatesAtUsualRatesAndRefusesNonsense) {
    Module module;
    TestHost host;
    // Rates from 8000 to 768000 Hz are taken, both ends included. NaN needs its own case because
    // it compares false with both limits, so a check for too low or too high would let it pass.
    // The minimum frame count must be at least 1 and not above the maximum, and the maximum may go
    // up to 0x7FFFFFFF, the top of a signed 32-bit integer.
    const struct {
        double rate;
        uint32_t min_frames, max_frames;
        bool accepted;
    } cases[] = {
        {44100.0, 1, 4096, true},         {48000.0, 64, 64, true},
        {96000.0, 32, 8192, true},        {22050.0, 1, 1, true},
        {192000.0, 1, 0x7FFFFFFF, true},  {8000.0, 1, 512, true},
        {768000.0, 1, 512, true},         {7999.0, 1, 512, false},
        {768001.0, 1, 512, false},        {0.0, 1, 512, false},
        {-44100.0, 1, 512, false},        {std::numeric_limits<double>::quiet_NaN(), 1, 512, false},
        {44100.0, 0, 512, false},         {44100.0, 512, 64, false},
        {44100.0, 1, 0x80000000u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.min_frames << ".." << c.max_frames);
        Instance eq(module, host);
        ASSERT_TRUE(eq.ok());
        const bool active = eq.plugin()->activate(eq.plugin(), c.rate, c.min_frames, c.max_frames);
        EXPECT_EQ(active, c.accepted);
        if (active) {
            // The latency is a fixed number of frames, the same at 8 kHz as at 768 kHz.
            EXPECT_EQ(eq.latency().get(eq.plugin()), 45u);
            // An active plug-in must refuse a second activation even with the same settings; it
            // has to be deactivated first, which CLAP also asks for before a plug-in is destroyed.
            EXPECT_FALSE(eq.plugin()->activate(eq.plugin(), c.rate, c.min_frames, c.max_frames));
            eq.plugin()->deactivate(eq.plugin());
        }
    }
}

// Before activation there is nothing to process; after deactivation neither.
TEST(ClapPlugin, ProcessesOnlyWhileActive) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    float buffer[2][64] = {};
    const float* in[2] = {buffer[0], buffer[1]};
    float* out[2] = {buffer[0], buffer[1]};
    EXPECT_EQ(eq.process(in, out, 64, nullptr), process_status::Error);
    // The refusal has to come from startProcessing as well as from process while the plug-in is
    // inactive.
    EXPECT_FALSE(eq.plugin()->startProcessing(eq.plugin()));
    ASSERT_TRUE(eq.activate(44100.0));
    EXPECT_EQ(eq.process(in, out, 64, nullptr), process_status::Continue);
    eq.deactivate();
    EXPECT_EQ(eq.process(in, out, 64, nullptr), process_status::Error);
}

}  // namespace
}  // namespace clap_test
