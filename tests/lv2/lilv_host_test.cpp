// The installed bundle through lilv, the library most LV2 hosts use: it must find the
// plug-in under LV2_PATH with its ports as written, instantiate it at the host's rate
// (and refuse rates it cannot serve), and read 45 from the latency port after a run.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <string>
#include <vector>

#include "lv2_test_support.h"

using namespace lv2_test;

namespace {

// Prefixes, not whole URIs: the tests append a name, so kLv2 + "AudioPort" is the full URI that
// uri() turns into a node.
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kUnits = "http://lv2plug.in/ns/extensions/units#";

// Gives each test a world of its own, loaded from disk again, with the plug-in already looked up.
// The world owns plugin_ and the ports reached from it, so only the nodes made by uri() are freed
// one by one.
class Lilv : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = lilv_world_new();
        // This reads LV2_PATH from the environment, so the variable must name the bundle's
        // directory before the test starts.
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        // The query node serves for the lookup alone; plugin_ does not point into it.
        lilv_node_free(uri);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use plugin_
        // without checking it for null.
        ASSERT_NE(plugin_, nullptr) << kUri << " not found under LV2_PATH";
    }
    void TearDown() override {
        // Nodes go before the world they were made in. TearDown also runs after a failed SetUp,
        // when this list is still empty.
        for (LilvNode* n : nodes_) lilv_node_free(n);
        lilv_world_free(world_);
    }
    // A node freed with the world.
    const LilvNode* uri(const std::string& s) {
        // Each call adds a node, even for a string seen before. Growth of the vector moves the
        // pointers and not the nodes, so nodes returned earlier stay valid until TearDown.
        nodes_.push_back(lilv_new_uri(world_, s.c_str()));
        return nodes_.back();
    }
    const LilvPort* port(uint32_t index) { return lilv_plugin_get_port_by_index(plugin_, index); }
    bool port_is(uint32_t index, const std::string& cls) {
        return lilv_port_is_a(plugin_, port(index), uri(cls));
    }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::vector<LilvNode*> nodes_;
};

TEST_F(Lilv, FindsEveryPortAsWritten) {
    // Fatal, because the loops below look up ports by index and need them to exist.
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
        // The symbol belongs to the port and is not freed, while the name below is a new node that
        // the caller must free.
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, p)), want.symbol);
        LilvNode* name = lilv_port_get_name(plugin_, p);
        EXPECT_STREQ(lilv_node_as_string(name), want.name);
        lilv_node_free(name);
        EXPECT_TRUE(port_is(index, kLv2 + "ControlPort"));
        EXPECT_TRUE(port_is(index, kLv2 + "InputPort"));

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // Each result is a new node, or stays null where the data gives no such value; the
        // assertion keeps null from the conversions below.
        lilv_port_get_range(plugin_, p, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_FLOAT_EQ(lilv_node_as_float(min), static_cast<float>(want.minimum));
        EXPECT_FLOAT_EQ(lilv_node_as_float(max), static_cast<float>(want.maximum));
        EXPECT_FLOAT_EQ(lilv_node_as_float(def), static_cast<float>(want.default_value));
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        LilvNodes* units = lilv_port_get_value(plugin_, p, uri(kUnits + "unit"));
        // A control without a unit must have no unit value at all, and one with a unit exactly
        // one.
        if (want.unit == nullptr) {
            EXPECT_EQ(lilv_nodes_size(units), 0u);
        } else {
            ASSERT_EQ(lilv_nodes_size(units), 1u);
            // The right side is a std::string, so the characters are compared and not the two
            // pointers.
            EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(units)), kUnits + want.unit);
        }
        lilv_nodes_free(units);
    }
}

TEST_F(Lilv, FindsTheLatencyPort) {
    // Asked first, since lilv allows the index query only for a plug-in that has a latency port.
    ASSERT_TRUE(lilv_plugin_has_latency(plugin_));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin_), kLatencyPort);
    const LilvPort* p = port(kLatencyPort);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin_, p)), "latency");
    EXPECT_TRUE(port_is(kLatencyPort, kLv2 + "ControlPort"));
    EXPECT_TRUE(port_is(kLatencyPort, kLv2 + "OutputPort"));
    // The port must carry both marks, this property and the designation further down, so that a
    // host looking for either one finds it.
    EXPECT_TRUE(lilv_port_has_property(plugin_, p, uri(kLv2 + "reportsLatency")));
    EXPECT_TRUE(lilv_port_has_property(plugin_, p, uri(kLv2 + "integer")));
    LilvNodes* designation = lilv_port_get_value(plugin_, p, uri(kLv2 + "designation"));
    ASSERT_EQ(lilv_nodes_size(designation), 1u);
    EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(designation)), kLv2 + "latency");
    lilv_nodes_free(designation);
}

// With the default controls the output must be the input 45 samples late, bit patterns aside from
// none: each comparison is exact, with no tolerance.
TEST_F(Lilv, InstantiatesAtTheHostRateAndReportsItsLatency) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        LilvInstance* instance = lilv_plugin_instantiate(plugin_, rate, nullptr);
        ASSERT_NE(instance, nullptr);

        // Every control at the default lilv reads from the data.
        std::vector<float> defaults(kPortCount, 0.0f);
        // The null arrays skip minimums and maximums. lilv writes one float for every port, audio
        // ports included, so the array needs kPortCount entries and is indexed by port, not by
        // control.
        lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
        // Starts at a value that is not 45, so the check after the run proves that the plug-in
        // wrote the port.
        float latency = -1.0f;
        const size_t frames = 256;
        // Different seeds per channel, so that swapped channels would fail the comparison.
        std::vector<float> in_l = noise(frames, 1), in_r = noise(frames, 2);
        std::vector<float> out_l(frames), out_r(frames);
        for (uint32_t c = 0; c < kControlPorts; ++c) {
            lilv_instance_connect_port(instance, kFirstControlPort + c,
                                       &defaults[kFirstControlPort + c]);
        }
        lilv_instance_connect_port(instance, kLatencyPort, &latency);
        lilv_instance_connect_port(instance, 0, in_l.data());
        lilv_instance_connect_port(instance, 1, in_r.data());
        lilv_instance_connect_port(instance, 2, out_l.data());
        lilv_instance_connect_port(instance, 3, out_r.data());
        lilv_instance_activate(instance);
        lilv_instance_run(instance, static_cast<uint32_t>(frames));
        EXPECT_EQ(latency, 45.0f);
        // Output 45 must equal input 0, and output 255 input 210. The first 45 outputs have no
        // input to match and are not checked.
        for (size_t i = 45; i < frames; ++i) {
            ASSERT_EQ(out_l[i], in_l[i - 45]) << i;
            ASSERT_EQ(out_r[i], in_r[i - 45]) << i;
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

TEST_F(Lilv, RefusesRatesOutsideItsRange) {
    // Two rates below the range and two above; 22049 and 192001 probe close to its ends.
    for (double rate : {16000.0, 22049.0, 192001.0, 384000.0}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        LilvInstance* instance = lilv_plugin_instantiate(plugin_, rate, nullptr);
        EXPECT_EQ(instance, nullptr);
        // Reached with an instance only when the expectation above has failed; it was never
        // activated, so it is freed without a deactivate.
        if (instance != nullptr) lilv_instance_free(instance);
    }
}

}  // namespace
