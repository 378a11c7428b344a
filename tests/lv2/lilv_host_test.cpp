// The installed bundle through lilv, the library most LV2 hosts use, and through our LV2
// host on it (hosts/lv2/): it must find the plug-in under LV2_PATH with its ports as
// written, instantiate it at the host's rate (and refuse rates it cannot serve), and read
// 45 from the latency port after a run.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include "hosts/host_error.h"
#include "hosts/lv2/lv2_host.h"

#include <memory>
#include <string>
#include <vector>

#include "lv2_test_support.h"

using namespace lv2_test;

namespace {

// Both prefixes end in "#", so that a term is made by appending its name: kLv2 + "InputPort" is
// the full URI of that port class.
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kUnits = "http://lv2plug.in/ns/extensions/units#";

// Each test gets a world of its own. plugin_ and the ports reached through it belong to that
// world, so they are not freed here and must not be used after TearDown.
class Lilv : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        // The node serves only the lookup; the plug-in found does not depend on it.
        lilv_node_free(uri);
        // A fatal failure here skips the test body, so the tests can use plugin_ unchecked.
        // TearDown still runs and frees the world.
        ASSERT_NE(plugin_, nullptr) << kUri << " not found under LV2_PATH";
    }
    void TearDown() override {
        // The nodes were made from the world, so they go first.
        for (LilvNode* n : nodes_) lilv_node_free(n);
        lilv_world_free(world_);
    }
    // A node freed with the world.
    const LilvNode* uri(const std::string& s) {
        nodes_.push_back(lilv_new_uri(world_, s.c_str()));
        return nodes_.back();
    }
    const LilvPort* port(uint32_t index) { return lilv_plugin_get_port_by_index(plugin_, index); }
    bool port_is(uint32_t index, const std::string& cls) {
        return lilv_port_is_a(plugin_, port(index), uri(cls));
    }
    // A control input's symbol and range, as the bundle gives them to lilv.
    void expect_control_input(uint32_t index, const char* symbol, double minimum, double maximum,
                              double default_value) {
        const LilvPort* p = port(index);
        // The symbol belongs to the port and is not freed, unlike the three range nodes below,
        // which are the caller's.
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, p)), symbol);
        EXPECT_TRUE(port_is(index, kLv2 + "ControlPort"));
        EXPECT_TRUE(port_is(index, kLv2 + "InputPort"));
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin_, p, &def, &min, &max);
        if (def && min && max) {
            // The expected doubles are narrowed first because lilv hands out floats: a limit such
            // as 0.1 would otherwise differ by its rounding alone.
            EXPECT_FLOAT_EQ(lilv_node_as_float(min), static_cast<float>(minimum));
            EXPECT_FLOAT_EQ(lilv_node_as_float(max), static_cast<float>(maximum));
            EXPECT_FLOAT_EQ(lilv_node_as_float(def), static_cast<float>(default_value));
        } else {
            ADD_FAILURE() << symbol << " has no complete range";
        }
        // Freed on both paths: a range with only some of its parts still leaves nodes to free, and
        // lilv accepts null for the others.
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::vector<LilvNode*> nodes_;
};

TEST_F(Lilv, FindsEveryPortAsWritten) {
    // Fatal, because the lookups below go by index and mean little if the bundle has another
    // number of ports.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin_), kPortCount);
    for (const ExpectedAudioPort& a : kAudioPorts) {
        SCOPED_TRACE(a.symbol);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, port(a.index))), a.symbol);
        EXPECT_TRUE(port_is(a.index, kLv2 + "AudioPort"));
        EXPECT_TRUE(port_is(a.index, kLv2 + (a.is_input ? "InputPort" : "OutputPort")));
    }
    for (uint32_t c = 0; c < kControlPorts; ++c) {
        const ExpectedControl& want = kControls[c];
        SCOPED_TRACE(want.symbol);
        const uint32_t index = kFirstControlPort + c;
        const LilvPort* p = port(index);
        expect_control_input(index, want.symbol, want.minimum, want.maximum, want.default_value);
        // Unlike the symbol, the name is a new node that the caller must free.
        LilvNode* name = lilv_port_get_name(plugin_, p);
        EXPECT_STREQ(lilv_node_as_string(name), want.name);
        lilv_node_free(name);

        LilvNodes* units = lilv_port_get_value(plugin_, p, uri(kUnits + "unit"));
        // A table entry without a unit demands that the bundle states none, so an unexpected unit
        // fails too.
        if (want.unit == nullptr) {
            EXPECT_EQ(lilv_nodes_size(units), 0u);
        } else {
            ASSERT_EQ(lilv_nodes_size(units), 1u);
            // One side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(units)), kUnits + want.unit);
        }
        lilv_nodes_free(units);
    }
    for (uint32_t c = 0; c < kLaterControlPorts; ++c) {
        const ExpectedLaterControl& want = kLaterControls[c];
        SCOPED_TRACE(want.symbol);
        expect_control_input(kFirstLaterPort + c, want.symbol, want.minimum, want.maximum,
                             want.default_value);
    }
}

TEST_F(Lilv, FindsTheLatencyPort) {
    // Fatal, because lilv allows the index to be asked for only when the plug-in has a latency
    // port.
    ASSERT_TRUE(lilv_plugin_has_latency(plugin_));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin_), kLatencyPort);
    const LilvPort* p = port(kLatencyPort);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, p)), "latency");
    EXPECT_TRUE(port_is(kLatencyPort, kLv2 + "ControlPort"));
    EXPECT_TRUE(port_is(kLatencyPort, kLv2 + "OutputPort"));
    EXPECT_TRUE(lilv_port_has_property(plugin_, p, uri(kLv2 + "reportsLatency")));
    EXPECT_TRUE(lilv_port_has_property(plugin_, p, uri(kLv2 + "integer")));
    // The designation is a second mark beside the reportsLatency property. A host may look for
    // either, so both are required.
    LilvNodes* designation = lilv_port_get_value(plugin_, p, uri(kLv2 + "designation"));
    ASSERT_EQ(lilv_nodes_size(designation), 1u);
    EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(designation)), kLv2 + "latency");
    lilv_nodes_free(designation);
}

// Through the LV2 host (hosts/lv2/), which connects every control to the default lilv
// reads from the data.
TEST(Lv2Host, InstantiatesAtTheHostRateAndReportsItsLatency) {
    const Lv2Module module(kUri);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        // The instance ends with each pass, before the module declared outside the loop. The 256
        // equals the frames processed below, so one call carries them all.
        const std::unique_ptr<PluginInstance> instance = module.instantiate(rate, 256);
        ASSERT_EQ(instance->num_inputs(), 2);
        ASSERT_EQ(instance->num_outputs(), 2);
        // and the switch, and the later controls
        ASSERT_EQ(instance->num_params(),
                  static_cast<int32_t>(kControlPorts + 1 + kLaterControlPorts));
        // Parameters count from 0 in the order of kControls, without the port offset
        // kFirstControlPort.
        for (uint32_t c = 0; c < kControlPorts; ++c)
            EXPECT_FLOAT_EQ(static_cast<float>(instance->parameter_value(static_cast<int32_t>(c))),
                            static_cast<float>(kControls[c].default_value));
        const size_t frames = 256;
        // Different seeds give the channels different noise, so swapped channels would fail the
        // comparison.
        std::vector<float> in_l = noise(frames, 1), in_r = noise(frames, 2);
        std::vector<float> out_l(frames), out_r(frames);
        float* ins[2] = {in_l.data(), in_r.data()};
        float* outs[2] = {out_l.data(), out_r.data()};
        instance->start(Precision::Single);
        instance->process(ins, outs, static_cast<int32_t>(frames));
        // Read after process, since the plug-in writes the port during a run.
        EXPECT_EQ(instance->reported_latency(), 45);
        // Frames 0 to 44 have no input to match. Output 45 must equal input 0 and output 255 input
        // 210, exactly, since the default levels leave the samples unchanged.
        for (size_t i = 45; i < frames; ++i) {
            ASSERT_EQ(out_l[i], in_l[i - 45]) << i;
            ASSERT_EQ(out_r[i], in_r[i - 45]) << i;
        }
    }
}

TEST(Lv2Host, RefusesRatesOutsideItsRange) {
    const Lv2Module module(kUri);
    // 7999 and 768001 lie 1 Hz outside the accepted range of 8000 to 768000; the other two lie
    // well beyond it.
    for (double rate : {4000.0, 7999.0, 768001.0, 1.0e6}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        // The module is built outside the macro, so only instantiate can satisfy it, not a failed
        // lookup of the plug-in.
        EXPECT_THROW(module.instantiate(rate, 256), HostError);
    }
}

TEST(Lv2Host, NamesAPluginThatIsNotThere) {
    // Here the constructor itself must throw, before any instance is asked for.
    EXPECT_THROW(Lv2Module("urn:kx:no-such-plugin"), HostError);
}

}  // namespace
