// Presets through lilv, as LV2 hosts (jalv, Ardour) find and apply them: every factory
// preset is listed for the plug-in with its name and a value for every control port, and
// a session a host saved with release 1.1.0 gives an instance of today the same settings.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include "dsp/description.h"
#include "hosts/lv2/lv2_host.h"
#include "presets/factory_presets.h"

#include <map>
#include <string>

#include "lv2_test_support.h"

namespace {

using nym_params::kParameters;

struct PortValues {
    std::map<std::string, float> by_symbol;
};

void collect(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    (void)size;
    (void)type;  // control ports: one float each
    static_cast<PortValues*>(data)->by_symbol[symbol] = *static_cast<const float*>(value);
}

class LilvPresets : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, lv2_test::kUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        ASSERT_NE(plugin_, nullptr);
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* u) -> LV2_URID {
            auto* self = static_cast<LilvPresets*>(h);
            auto [at, unused] =
                self->urids_.emplace(u, static_cast<LV2_URID>(self->urids_.size() + 1));
            return at->second;
        };
    }
    void TearDown() override { lilv_world_free(world_); }

    // The port values of every preset lilv finds for the plug-in, by label.
    std::map<std::string, PortValues> listed_presets() {
        std::map<std::string, PortValues> found;
        LilvNode* preset_class = lilv_new_uri(world_, "http://lv2plug.in/ns/ext/presets#Preset");
        LilvNode* label = lilv_new_uri(world_, LILV_NS_RDFS "label");
        LilvNodes* presets = lilv_plugin_get_related(plugin_, preset_class);
        LILV_FOREACH(nodes, i, presets) {
            const LilvNode* preset = lilv_nodes_get(presets, i);
            lilv_world_load_resource(world_, preset);
            LilvNodes* labels = lilv_world_find_nodes(world_, preset, label, nullptr);
            EXPECT_NE(labels, nullptr) << lilv_node_as_uri(preset);
            if (labels == nullptr) continue;
            const std::string name = lilv_node_as_string(lilv_nodes_get_first(labels));
            lilv_nodes_free(labels);
            LilvState* state = lilv_state_new_from_world(world_, &map_, preset);
            EXPECT_NE(state, nullptr) << name;
            if (state == nullptr) continue;
            lilv_state_emit_port_values(state, collect, &found[name]);
            lilv_state_free(state);
        }
        lilv_nodes_free(presets);
        lilv_node_free(label);
        lilv_node_free(preset_class);
        return found;
    }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LV2_URID_Map map_{};
    std::map<std::string, LV2_URID> urids_;
};

// The port value a plain value of the table stands for: LV2's "enabled" is 1 - bypass.
float port_value(int32_t row, double value) {
    const nym_params::Parameter& p = kParameters[row];
    return static_cast<float>(p.lv2_inverted ? p.maximum + p.minimum - value : value);
}

TEST_F(LilvPresets, ListsEveryFactoryPresetWithEveryControlPort) {
    const std::map<std::string, PortValues> listed = listed_presets();
    ASSERT_EQ(listed.size(), nym_presets::factory_presets().size());
    for (const nym_presets::FactoryPreset& preset : nym_presets::factory_presets()) {
        SCOPED_TRACE(preset.name);
        const auto found = listed.find(preset.name);
        ASSERT_NE(found, listed.end());
        const nym_presets::Values values = nym_presets::values_of(preset);
        for (int32_t row = 0; row < nym_params::kNumValues; ++row) {
            if (kParameters[row].lv2_port == nym_params::kNone) continue;
            const auto port = found->second.by_symbol.find(kParameters[row].lv2_symbol);
            ASSERT_NE(port, found->second.by_symbol.end()) << kParameters[row].lv2_symbol;
            EXPECT_EQ(port->second, port_value(row, values[static_cast<size_t>(row)]))
                << kParameters[row].lv2_symbol;
        }
    }
}

TEST_F(LilvPresets, ASessionOfRelease110GivesTheSameSettingsToday) {
    LilvState* state = lilv_state_new_from_file(world_, &map_, nullptr, NYM_LV2_SESSION_FIXTURE);
    ASSERT_NE(state, nullptr) << NYM_LV2_SESSION_FIXTURE;
    PortValues saved;
    lilv_state_emit_port_values(state, collect, &saved);
    lilv_state_free(state);
    ASSERT_EQ(saved.by_symbol.size(), 16u);

    // Applied as a host applies it, by symbol, to a new instance through our LV2 host.
    Lv2Module module(lv2_test::kUri);
    const auto instance = module.instantiate(48000.0, 256);
    for (int32_t p = 0; p < instance->num_params(); ++p) {
        for (int32_t row = 0; row < nym_params::kNumValues; ++row) {
            if (instance->parameter_name(p) != kParameters[row].lv2_name) continue;
            const auto value = saved.by_symbol.find(kParameters[row].lv2_symbol);
            if (value == saved.by_symbol.end()) {
                // Only a control added after release 1.1.0 may be missing from its session,
                // and it then stays at its default.
                EXPECT_GT(row, nym_params::kBypassIndex)
                    << kParameters[row].lv2_symbol << ": no port of that symbol, the session loses it";
                EXPECT_EQ(instance->parameter_value(p), kParameters[row].default_value)
                    << kParameters[row].lv2_symbol;
                continue;
            }
            instance->set_parameter(p, value->second);
            EXPECT_EQ(instance->parameter_value(p), static_cast<double>(value->second));
        }
    }
    // The values the session holds, as its README describes them, are settings today.
    EXPECT_EQ(saved.by_symbol.at("lmf_q"), 9.9f);
    EXPECT_EQ(saved.by_symbol.at("enabled"), 0.0f);
}

}  // namespace
