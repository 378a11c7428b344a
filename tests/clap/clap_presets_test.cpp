// Presets through the module as a CLAP host reaches them (hosts/clap): the preset-discovery
// factory lists every factory preset inside the plug-in and the user's preset files, and
// preset-load loads them as a normal parameter change: the values move, the host is told to
// re-read them, that the state changed and which preset is loaded, and the sound is that of
// the same values set as parameters. Sessions of release 1.1.0 load with their settings.
#include "hosts/clap/clap_host.h"
#include "presets/factory_presets.h"
#include "presets/preset_file.h"

#include "tests/support/state_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nym_params::kNumValues;
using nym_params::kParameters;

// Reads presets and saved states through a host-side wrapper and compares them with the preset
// library and with stored sessions. Discovery gives entries with a kind, a location and a load
// key, and load_preset takes those three on an instance. The checks then look at the parameter
// values, at the requests the instance made to its host and, after a successful load, at the
// sound. A repeatable noise signal lets two instances be compared bit by bit.
constexpr uint32_t kPluginKind = 1;
// The kind decides what names the preset: the load key inside the plug-in, or the path as location
// for a preset file.
constexpr uint32_t kFileKind = 0;

// A user folder of its own for each test, through XDG_CONFIG_HOME.
class ClapPresets : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart, and the folder is
        // cleared first in case an earlier process with the same id left one behind. GoogleTest
        // builds the fixture before it calls SetUp, so module_ already exists when the variable is
        // set.
        config_ = fs::temp_directory_path() / ("nym-clap-presets-" + std::to_string(::getpid()));
        fs::remove_all(config_);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(config_); }
    fs::path config_;
    ClapModule module_{NYM_CLAP_MODULE_PATH, ""};
};

std::vector<float> noise(size_t frames, uint32_t seed) {
    std::vector<float> x(frames);
    for (float& v : x) {
        // Unsigned arithmetic wraps, so a seed gives the same sequence on each run. The top 24
        // bits are scaled to 0 up to 1, shifted down by a half and halved, which leaves samples
        // from -0.25 up to but not including 0.25.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.5f;
    }
    return x;
}

std::vector<float> run(PluginInstance& eq, size_t frames) {
    const std::vector<float> left = noise(frames, 1), right = noise(frames, 2);
    std::vector<float> out_l(frames), out_r(frames);
    // There is no shorter last block, so frames must be a multiple of 256 or the pointers run past
    // the vectors; the callers pass 512 and 4096. The seeds are fixed, so a second call feeds the
    // same signal again from its start.
    for (size_t at = 0; at < frames; at += 256) {
        float* in[2] = {const_cast<float*>(left.data() + at),
                        const_cast<float*>(right.data() + at)};
        float* out[2] = {out_l.data() + at, out_r.data() + at};
        eq.process(in, out, 256);
    }
    // The right channel goes behind the left, so one memcmp covers both.
    out_l.insert(out_l.end(), out_r.begin(), out_r.end());
    return out_l;
}

TEST_F(ClapPresets, DiscoveryListsEveryFactoryPresetAndDescribesAUserFile) {
    const auto found = module_.discover_presets();
    ASSERT_EQ(found.size(), nym_presets::factory_presets().size());
    for (const nym_presets::FactoryPreset& preset : nym_presets::factory_presets()) {
        SCOPED_TRACE(preset.name);
        const auto entry = std::find_if(found.begin(), found.end(),
                                        [&](const auto& d) { return d.name == preset.name; });
        ASSERT_NE(entry, found.end());
        EXPECT_EQ(entry->kind, kPluginKind);
        // A preset inside the plug-in has no path; its load key has to identify it.
        EXPECT_TRUE(entry->location.empty());
        EXPECT_FALSE(entry->load_key.empty());
        EXPECT_EQ(entry->flags, 1u);  // factory content
        EXPECT_EQ(entry->description, preset.description);
        EXPECT_EQ(entry->plugin_ids, std::vector<std::string>{"clap:com.kx.nym3bandeq"});
    }

    // A host that indexes a file location gets the file's own name and description.
    nym_presets::UserPreset mine{"My Voice", "for the podcast", nym_presets::default_values()};
    std::string path, error;
    ASSERT_TRUE(nym_presets::save_user_preset(nym_presets::user_preset_folder(), mine, path, error))
        << error;
    const auto* factory = static_cast<const clap::PresetDiscoveryFactory*>(
        module_.entry().getFactory(clap::PresetDiscoveryFactoryIdCompat));
    ASSERT_NE(factory, nullptr) << "the compat id answers too";
    // The callbacks are plain C function pointers and cannot capture, so they find this struct
    // through receiverData. They copy the texts into it, which keeps them valid after the provider
    // is destroyed.
    struct Seen {
        std::string name, description;
    } seen;
    clap::PresetDiscoveryIndexer indexer{};
    indexer.clapVersion = clap::InterfaceVersion;
    // Agrees to whatever is declared, so that no declaration makes init fail.
    indexer.declareFiletype = [](const clap::PresetDiscoveryIndexer*,
                                 const clap::PresetDiscoveryFiletype*) { return true; };
    indexer.declareLocation = [](const clap::PresetDiscoveryIndexer*,
                                 const clap::PresetDiscoveryLocation*) { return true; };
    indexer.declareSoundpack = [](const clap::PresetDiscoveryIndexer*,
                                  const clap::PresetDiscoverySoundpack*) { return true; };
    indexer.getExtension = [](const clap::PresetDiscoveryIndexer*, const char*) -> const void* {
        return nullptr;
    };
    const clap::PresetDiscoveryProvider* provider =
        factory->create(factory, &indexer, factory->getDescriptor(factory, 0)->id);
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(provider->init(provider));
    clap::PresetDiscoveryMetadataReceiver receiver{};
    receiver.receiverData = &seen;
    // A true answer lets the provider go on with this preset; false, given here for a null key,
    // tells it to stop.
    receiver.beginPreset = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* name,
                              const char* key) {
        static_cast<Seen*>(r->receiverData)->name = name;
        return key != nullptr;
    };
    receiver.setDescription = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* d) {
        static_cast<Seen*>(r->receiverData)->description = d;
    };
    EXPECT_TRUE(provider->getMetadata(provider, kFileKind, path.c_str(), &receiver));
    provider->destroy(provider);
    EXPECT_EQ(seen.name, "My Voice");
    EXPECT_EQ(seen.description, "for the podcast");
}

TEST_F(ClapPresets, LoadingAFactoryPresetIsANormalParameterChange) {
    for (const auto& entry : module_.discover_presets()) {
        SCOPED_TRACE(entry.name);
        const nym_presets::FactoryPreset* preset = nym_presets::find_factory_preset(entry.name);
        ASSERT_NE(preset, nullptr);
        const nym_presets::Values values = nym_presets::values_of(*preset);

        // Loaded while running, between two blocks, as from a host's preset browser ...
        auto loaded = module_.instantiate(48000.0, 256);
        auto& clap = dynamic_cast<ClapInstance&>(*loaded);
        clap.start(Precision::Single);
        // Both instances first run these 512 frames at the defaults, so the filters hold the same
        // history when the change arrives in mid-stream.
        run(clap, 512);
        ASSERT_TRUE(clap.load_preset(entry.kind, nullptr, entry.load_key.c_str()));
        for (int32_t i = 0; i < kNumValues; ++i)
            EXPECT_EQ(clap.parameter_value(i), values[static_cast<size_t>(i)])
                << kParameters[i].name;
        // The module may ask more than once, so these counts have just a lower bound, but a rescan
        // of anything besides values has no place in a plain value change.
        EXPECT_GE(clap.requests().rescan_values, 1);
        EXPECT_EQ(clap.requests().rescan_other, 0);
        EXPECT_GE(clap.requests().mark_dirty, 1);
        EXPECT_EQ(clap.requests().presets_loaded, std::vector<std::string>{entry.load_key});
        const std::vector<float> after_load = run(clap, 4096);

        // ... sounds as the same values sent as parameter changes at the same moment.
        auto set = module_.instantiate(48000.0, 256);
        set->start(Precision::Single);
        run(*set, 512);
        for (int32_t i = 0; i < kNumValues; ++i)
            set->set_parameter(i, values[static_cast<size_t>(i)]);
        const std::vector<float> after_set = run(*set, 4096);
        // memcmp asks for identical bits, so the load has to reach the engine at the same moment
        // and with the same effect as the single changes. Both vectors hold 2 * 4096 floats.
        ASSERT_EQ(
            std::memcmp(after_load.data(), after_set.data(), after_set.size() * sizeof(float)), 0);
    }
}

TEST_F(ClapPresets, RefusesWhatItCannotLoadAndChangesNothing) {
    const fs::path damaged = config_ / "damaged.n3eqpreset";
    // SetUp removed the folder without making it again, so it must be created before the streams
    // can write there.
    fs::create_directories(config_);
    // The valid level line comes before the unknown name. As the values must be at their defaults
    // after the refusal, MF Level may not end at 3: a load is all or nothing. The temporary stream
    // closes at the end of the statement, so the text is written out before it is loaded.
    std::ofstream(damaged) << "Nym3BandEQ preset 1\nMF Level = 3\nMF Drive = 1\n";
    const fs::path future = config_ / "future.n3eqpreset";
    std::ofstream(future) << "Nym3BandEQ preset 2\nMF Level = 3\n";
    struct Case {
        uint32_t kind;
        std::string location;  // empty: none
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {kPluginKind, "", "No Such Preset", "no factory preset"},
        {kPluginKind, "", nullptr, "no factory preset"},
        {kFileKind, damaged.string(), nullptr, "no parameter is named \"MF Drive\""},
        {kFileKind, future.string(), nullptr, "newer Nym3BandEQ"},
        {kFileKind, (config_ / "missing.n3eqpreset").string(), nullptr, "cannot open"},
        {7, "", "Flat", "factory presets and preset files only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh instance per case starts with no recorded requests, which the exact counts below
        // depend on.
        auto eq = module_.instantiate(48000.0, 256);
        auto& clap = dynamic_cast<ClapInstance&>(*eq);
        EXPECT_FALSE(
            clap.load_preset(c.kind, c.location.empty() ? nullptr : c.location.c_str(), c.key));
        ASSERT_EQ(clap.requests().preset_errors.size(), 1u);
        EXPECT_NE(clap.requests().preset_errors[0].find(c.message), std::string::npos)
            << clap.requests().preset_errors[0];
        EXPECT_TRUE(clap.requests().presets_loaded.empty());
        EXPECT_EQ(clap.requests().mark_dirty, 0);
        for (int32_t i = 0; i < kNumValues; ++i)
            EXPECT_EQ(clap.parameter_value(i), kParameters[i].default_value);
    }
}

// The sessions release 1.1.0 saved (tests/data/state-1.1.0/README.md gives their settings).
TEST(ClapSessions, StateOfRelease110LoadsWithTheSameSettings) {
    ClapModule module(NYM_CLAP_MODULE_PATH, "");
    for (const state_fixtures::Session& s : state_fixtures::sessions()) {
        SCOPED_TRACE(s.file);
        const std::vector<uint8_t> bytes = state_fixtures::read(NYM_STATE_FIXTURES, s.file);
        // A fixture of another length would not be the expected record, and the checks after it
        // would prove little.
        ASSERT_EQ(bytes.size(), 140u);
        auto eq = module.instantiate(48000.0, 256);
        auto& clap = dynamic_cast<ClapInstance&>(*eq);
        ASSERT_TRUE(clap.load_state(bytes));
        // For a name the session does not list, s.value gives the default, so a parameter without
        // a recorded setting must open at its default.
        for (int32_t i = 0; i < kNumValues; ++i)
            EXPECT_EQ(clap.parameter_value(i), s.value(kParameters[i].name, kParameters[i].default_value))
                << kParameters[i].name;
        // Saved again, the record is of today's version; opened again, it gives the same
        // values.
        const std::vector<uint8_t> saved = clap.save_state();
        // A new instance starts from the defaults, so other values can have come from the saved
        // bytes alone.
        auto reopened = module.instantiate(48000.0, 256);
        auto& again = dynamic_cast<ClapInstance&>(*reopened);
        ASSERT_TRUE(again.load_state(saved));
        for (int32_t i = 0; i < kNumValues; ++i)
            EXPECT_EQ(again.parameter_value(i), clap.parameter_value(i)) << kParameters[i].name;
    }
}

}  // namespace
