// Presets over the formats, each module reached as its hosts reach it (hosts/):
// - VST 3: the root unit's program list names every factory preset, choosing one moves the
//   values (the controller asks the host to re-read them and never announces a list
//   change) and sounds as the same values sent as parameter changes; the .vstpreset files
//   the build writes load through the route the SDK's loader and Ardour take;
// - sessions of release 1.1.0 (component state) give VST 3 today's same settings;
// - a user preset file written from the values read back from any format, or by the
//   command-line host, is the same file, and loaded into any format (CLAP through
//   preset-load, VST 3 and LV2 as parameter values, the command line with --preset) gives
//   the same output bits.
#include "hosts/clap/clap_host.h"
#include "hosts/host_error.h"
#include "hosts/lv2/lv2_host.h"
#include "hosts/vst3/vst3_host.h"
#include "presets/factory_presets.h"
#include "presets/preset_file.h"
#include "tests/support/state_fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nym_params::kNumValues;
using nym_params::kParameters;
using nym_presets::Values;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

std::vector<float> noise(size_t frames, uint32_t seed) {
    std::vector<float> x(frames);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.5f;
    }
    return x;
}

// Both channels of `frames` frames of noise, left then right.
std::vector<float> run(PluginInstance& eq, size_t frames, uint32_t seed = 1) {
    const std::vector<float> left = noise(frames, seed), right = noise(frames, seed + 7);
    std::vector<float> out_l(frames), out_r(frames);
    for (size_t at = 0; at < frames; at += kBlock) {
        float* in[2] = {const_cast<float*>(left.data() + at),
                        const_cast<float*>(right.data() + at)};
        float* out[2] = {out_l.data() + at, out_r.data() + at};
        eq.process(in, out, kBlock);
    }
    out_l.insert(out_l.end(), out_r.begin(), out_r.end());
    return out_l;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The VST3 parameter at `row` of the description, by its id.
int32_t vst3_index(const Vst3Instance& eq, int32_t row) {
    for (int32_t p = 0; p < eq.num_params(); ++p)
        if (eq.parameter_name(p) == kParameters[row].name) return p;
    return -1;
}

void set_vst3_values(Vst3Instance& eq, const Values& values) {
    for (int32_t row = 0; row < kNumValues; ++row) {
        const int32_t p = vst3_index(eq, row);
        ASSERT_GE(p, 0) << kParameters[row].name;
        const vst3::ParamId id = static_cast<vst3::ParamId>(kParameters[row].vst3_id);
        eq.set_parameter(
            p, eq.controller().plainParamToNormalized(id, values[static_cast<size_t>(row)]));
    }
}

// A VST 3 host reads values only as normalised ones, which map back to the plain value to
// within a rounding of the mapping.
void expect_vst3_value(Vst3Instance& eq, int32_t row, double expected) {
    EXPECT_NEAR(*eq.physical_value(vst3_index(eq, row)), expected,
                1e-12 * std::max(1.0, std::fabs(expected)))
        << kParameters[row].name;
}

TEST(Vst3Presets, TheProgramListNamesEveryFactoryPresetAndChoosingOneIsANormalChange) {
    Vst3Module module(NYM_VST3_MODULE_PATH);
    auto made = module.instantiate(kRate, kBlock);
    auto& eq = dynamic_cast<Vst3Instance&>(*made);
    ASSERT_TRUE(eq.has_program_parameter());
    std::vector<std::string> expected;
    for (const auto& preset : nym_presets::factory_presets()) expected.push_back(preset.name);
    ASSERT_EQ(eq.program_names(), expected);
    EXPECT_EQ(eq.num_params(), kNumValues) << "the program change is no automation lane";

    eq.start(Precision::Single);
    run(eq, 1024);
    // Program 0 is the one chosen at the start: every other one, then back to it.
    std::vector<size_t> order;
    for (size_t k = 1; k < expected.size(); ++k) order.push_back(k);
    order.push_back(0);
    for (size_t n = 0; n < order.size(); ++n) {
        const size_t k = order[n];
        SCOPED_TRACE(expected[k]);
        const Values values = nym_presets::values_of(nym_presets::factory_presets()[k]);
        const int32_t reported = eq.reported_values();
        eq.select_program(static_cast<int32_t>(k));
        EXPECT_EQ(eq.restarts_while_choosing_program(), 0) << "Ardour 7 would never return";
        EXPECT_EQ(eq.program_list_changes(), 0);
        EXPECT_EQ(eq.chosen_program(), static_cast<int32_t>(k));
        for (int32_t row = 0; row < kNumValues; ++row)
            expect_vst3_value(eq, row, values[static_cast<size_t>(row)]);
        const std::vector<float> chosen = run(eq, 2048);
        // The host was told every value, once, and now holds the program's.
        EXPECT_EQ(eq.reported_values(), reported + kNumValues);
        for (int32_t row = 0; row < kNumValues; ++row) {
            const vst3::ParamId id = static_cast<vst3::ParamId>(kParameters[row].vst3_id);
            EXPECT_NEAR(eq.controller().normalizedParamToPlain(id, eq.host_value(vst3_index(eq, row))),
                        values[static_cast<size_t>(row)],
                        1e-12 * std::max(1.0, std::fabs(values[static_cast<size_t>(row)])))
                << kParameters[row].name;
        }

        // The same values as parameter changes, into an instance that has heard the same.
        auto other = module.instantiate(kRate, kBlock);
        auto& reference = dynamic_cast<Vst3Instance&>(*other);
        reference.start(Precision::Single);
        run(reference, 1024);
        for (size_t j = 0; j < n; ++j) {
            set_vst3_values(reference, nym_presets::values_of(nym_presets::factory_presets()[order[j]]));
            run(reference, 2048);
        }
        set_vst3_values(reference, values);
        ASSERT_TRUE(same_bits(chosen, run(reference, 2048)));
    }
}

int32_t row_named(const char* name) {
    for (int32_t row = 0; row < kNumValues; ++row)
        if (std::strcmp(kParameters[row].name, name) == 0) return row;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

int32_t program_named(const char* name) {
    const auto& presets = nym_presets::factory_presets();
    for (size_t k = 0; k < presets.size(); ++k)
        if (std::strcmp(presets[k].name, name) == 0) return static_cast<int32_t>(k);
    ADD_FAILURE() << "no factory preset " << name;
    return 0;
}

// An edit as a host makes it: into the queue and, mirrored, into the controller.
void edit(Vst3Instance& eq, int32_t row, double plain) {
    const vst3::ParamId id = static_cast<vst3::ParamId>(kParameters[row].vst3_id);
    const double normalised = eq.controller().plainParamToNormalized(id, plain);
    eq.set_parameter(vst3_index(eq, row), normalised);
    eq.controller().setParamNormalized(id, normalised);
}

TEST(Vst3Presets, OnlyAnotherProgramLoadsOneSoAHostsEchoKeepsTheEdits) {
    const int32_t telephone = program_named("Telephone"), kick = program_named("Kick");
    const int32_t mf_level = row_named("MF Level");
    const double edited = 3.25;
    ASSERT_NE(nym_presets::values_of(nym_presets::factory_presets()[telephone])[mf_level], edited);
    enum class Then { Echo, SameProgram, OtherProgramAndBack };
    const struct {
        const char* what;
        Then then;
        bool edit_kept;
    } cases[] = {
        {"every value echoed, the program too", Then::Echo, true},
        {"the chosen program set again", Then::SameProgram, true},
        {"another program, then this one", Then::OtherProgramAndBack, false},
    };
    Vst3Module module(NYM_VST3_MODULE_PATH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto made = module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<Vst3Instance&>(*made);
        // Chosen before processing starts: the host hears of it at the first block.
        eq.select_program(telephone);
        eq.start(Precision::Single);
        run(eq, kBlock);
        EXPECT_EQ(eq.reported_values(), kNumValues);
        edit(eq, mf_level, edited);
        run(eq, kBlock);
        const int32_t reported = eq.reported_values();
        switch (c.then) {
        case Then::Echo: eq.echo_every_value(); break;
        case Then::SameProgram: eq.select_program(telephone); break;
        case Then::OtherProgramAndBack:
            eq.select_program(kick);
            run(eq, kBlock);
            eq.select_program(telephone);
            break;
        }
        run(eq, kBlock);
        EXPECT_EQ(eq.chosen_program(), telephone);
        const Values program = nym_presets::values_of(nym_presets::factory_presets()[telephone]);
        expect_vst3_value(eq, mf_level, c.edit_kept ? edited : program[mf_level]);
        EXPECT_EQ(eq.reported_values() > reported, !c.edit_kept);
    }
}

TEST(Vst3Presets, EveryFactoryPresetFileLoadsWithItsValues) {
    Vst3Module module(NYM_VST3_MODULE_PATH);
    for (const auto& preset : nym_presets::factory_presets()) {
        SCOPED_TRACE(preset.name);
        const std::string path =
            std::string(NYM_VST3_PRESET_DIR) + "/" + preset.name + ".vstpreset";
        auto made = module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<Vst3Instance&>(*made);
        eq.start(Precision::Single);
        eq.load_vstpreset(path);
        const Values values = nym_presets::values_of(preset);
        for (int32_t row = 0; row < kNumValues; ++row)
            expect_vst3_value(eq, row, values[static_cast<size_t>(row)]);
        // Its values are the program's, which the host then shows as chosen.
        EXPECT_EQ(eq.chosen_program(), program_named(preset.name));
    }
    // A file for another plug-in, and one cut short, are refused.
    const fs::path dir =
        fs::temp_directory_path() / ("nym-vstpreset-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ifstream in(std::string(NYM_VST3_PRESET_DIR) + "/Flat.vstpreset", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string other = bytes;
    other[8] = other[8] == 'F' ? '0' : 'F';
    std::ofstream(dir / "other.vstpreset", std::ios::binary) << other;
    std::ofstream(dir / "short.vstpreset", std::ios::binary) << bytes.substr(0, 60);
    auto made = module.instantiate(kRate, kBlock);
    auto& eq = dynamic_cast<Vst3Instance&>(*made);
    EXPECT_THROW(eq.load_vstpreset((dir / "other.vstpreset").string()), HostError);
    EXPECT_THROW(eq.load_vstpreset((dir / "short.vstpreset").string()), HostError);
    fs::remove_all(dir);
}

TEST(Vst3Sessions, StateOfRelease110LoadsWithTheSameSettings) {
    Vst3Module module(NYM_VST3_MODULE_PATH);
    for (const state_fixtures::Session& s : state_fixtures::sessions()) {
        SCOPED_TRACE(s.file);
        const std::vector<uint8_t> bytes = state_fixtures::read(NYM_STATE_FIXTURES, s.file);
        ASSERT_EQ(bytes.size(), 140u);
        auto made = module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<Vst3Instance&>(*made);
        ASSERT_TRUE(eq.set_component_state(bytes));
        for (int32_t row = 0; row < kNumValues; ++row) {
            const double expected = s.value(kParameters[row].name, kParameters[row].default_value);
            const vst3::ParamId id = static_cast<vst3::ParamId>(kParameters[row].vst3_id);
            // The controller holds the plain value the record gave.
            EXPECT_NEAR(
                eq.controller().normalizedParamToPlain(id, eq.controller().getParamNormalized(id)),
                expected, 1e-12 * std::max(1.0, std::fabs(expected)))
                << kParameters[row].name;
        }
        // Saved again, the record is of today's version; opened again, it gives the same
        // values.
        auto reopened = module.instantiate(kRate, kBlock);
        auto& again = dynamic_cast<Vst3Instance&>(*reopened);
        ASSERT_TRUE(again.set_component_state(eq.component_state()));
        for (int32_t row = 0; row < kNumValues; ++row) {
            const vst3::ParamId id = static_cast<vst3::ParamId>(kParameters[row].vst3_id);
            EXPECT_EQ(again.controller().getParamNormalized(id),
                      eq.controller().getParamNormalized(id))
                << kParameters[row].name;
        }
    }
}

TEST(Vst3Sessions, TheChosenProgramComesBackAndSessionsWithoutItKeepTheirValues) {
    const int32_t telephone = program_named("Telephone"), kick = program_named("Kick");
    const int32_t mf_level = row_named("MF Level");
    Vst3Module module(NYM_VST3_MODULE_PATH);
    // Sessions of today: Telephone chosen and then edited; Kick chosen and kept.
    std::vector<uint8_t> edited_component, edited_controller, kick_component;
    {
        auto made = module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<Vst3Instance&>(*made);
        eq.start(Precision::Single);
        eq.select_program(telephone);
        run(eq, kBlock);
        edit(eq, mf_level, 3.25);
        run(eq, kBlock);
        edited_component = eq.component_state();
        edited_controller = eq.controller_state();
        eq.select_program(kick);
        run(eq, kBlock);
        kick_component = eq.component_state();
    }
    const std::vector<uint8_t> radio_110 =
        state_fixtures::read(NYM_STATE_FIXTURES, "small-radio.n3eq");
    const auto controller_state = [](const char* magic, uint32_t version, uint32_t program) {
        std::vector<uint8_t> bytes(magic, magic + 4);
        for (uint32_t v : {version, program})
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return bytes;
    };
    const struct {
        const char* what;
        const std::vector<uint8_t>& component;
        std::vector<uint8_t> controller;
        bool controller_taken;
        int32_t program;
        double mf_level;
    } cases[] = {
        {"edited after the choice", edited_component, edited_controller, true, telephone, 3.25},
        {"no controller state, a program's values", kick_component, {}, true, kick,
         nym_presets::values_of(nym_presets::factory_presets()[kick])[mf_level]},
        // Release 1.1.0's small radio is no factory preset: the first program stays.
        {"release 1.1.0, no controller state", radio_110, {}, true, 0, 6.0},
        {"a controller state of another kind", kick_component, controller_state("N3EQ", 1, 2),
         false, kick, nym_presets::values_of(nym_presets::factory_presets()[kick])[mf_level]},
        {"a later version", edited_component, controller_state("N3PG", 2, 2), false, 0, 3.25},
        {"a program beyond the list", edited_component,
         controller_state("N3PG", 1, static_cast<uint32_t>(nym_presets::factory_presets().size())),
         false, 0, 3.25},
        {"cut short", edited_component,
         std::vector<uint8_t>(edited_controller.begin(), edited_controller.begin() + 6), false, 0,
         3.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto made = module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<Vst3Instance&>(*made);
        ASSERT_TRUE(eq.set_component_state(c.component));
        EXPECT_EQ(eq.set_controller_state(c.controller), c.controller_taken);
        EXPECT_EQ(eq.chosen_program(), c.program);
        expect_vst3_value(eq, mf_level, c.mf_level);
        // A host echoing it all back changes nothing.
        eq.echo_every_value();
        expect_vst3_value(eq, mf_level, c.mf_level);
    }
}

// ---- one user preset through every format ----------------------------------------------

// A setting every format can hold exactly: each value a float (an LV2 port) that a VST 3
// normalised value maps back to exactly, found from a wish by stepping float by float.
Values shared_setting(vst3::IEditController& controller) {
    Values v = nym_presets::default_values();
    const float wishes[15] = {0.5f, 80.0f, -6.0f,   2.0f,   300.0f, 3.5f,     0.75f, 2500.0f,
                              1.5f, 4.0f,  9000.0f, -12.0f, 0.25f,  12000.0f, 7.25f};
    for (int i = 0; i < 15; ++i) {
        const vst3::ParamId id = static_cast<vst3::ParamId>(kParameters[i].vst3_id);
        float x = wishes[i];
        for (int step = 0; step < 1000; ++step, x = std::nextafter(x, 1e9f)) {
            const double back =
                controller.normalizedParamToPlain(id, controller.plainParamToNormalized(id, x));
            if (back == static_cast<double>(x)) break;
        }
        v[static_cast<size_t>(i)] = x;
    }
    return v;
}

std::string preset_text(const Values& values) {
    return nym_presets::write_preset_text({"Shared", "", values});
}

// LV2 hosts see "Enabled", 1 - bypass, where the others see the bypass.
double port_side(const PluginInstance& eq, int32_t row, double value) {
    const nym_params::Parameter& p = kParameters[row];
    return eq.format() == PluginFormat::Lv2 && p.lv2_inverted ? p.maximum + p.minimum - value
                                                              : value;
}

bool names_row(const PluginInstance& eq, int32_t p, int32_t row) {
    return eq.parameter_name(p) ==
           (eq.format() == PluginFormat::Lv2 ? kParameters[row].lv2_name : kParameters[row].name);
}

// The values each format reads back after being given the setting.
Values read_back(PluginInstance& eq) {
    Values values = nym_presets::default_values();
    for (int32_t p = 0; p < eq.num_params(); ++p)
        for (int32_t row = 0; row < kNumValues; ++row)
            if (names_row(eq, p, row))
                values[static_cast<size_t>(row)] = port_side(eq, row, *eq.physical_value(p));
    return values;
}

void set_plain_values(PluginInstance& eq, const Values& values) {
    for (int32_t p = 0; p < eq.num_params(); ++p)
        for (int32_t row = 0; row < kNumValues; ++row)
            if (names_row(eq, p, row))
                eq.set_parameter(p, port_side(eq, row, values[static_cast<size_t>(row)]));
}

// "ok", or how the command ended and all it printed, for the failure's message.
std::string run_command(const std::string& command) {
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "cannot start: " + command;
    std::string output;
    char buffer[512];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "ok";
    return (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                              : "ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : -1)) +
           " from " + command + "\n" + output;
}

TEST(UserPresets, OneFileFromEveryFormatAndTheCommandLineLoadsEverywhereWithTheSameBits) {
    const fs::path dir =
        fs::temp_directory_path() / ("nym-user-preset-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ClapModule clap_module(NYM_CLAP_MODULE_PATH, "");
    Vst3Module vst3_module(NYM_VST3_MODULE_PATH);
    auto probe = vst3_module.instantiate(kRate, kBlock);
    const Values setting = shared_setting(dynamic_cast<Vst3Instance&>(*probe).controller());
    Lv2Module lv2_module("urn:kx:nym3bandeq", NYM_LV2_BUNDLE_DIR);

    // Written from each format's values.
    std::vector<std::pair<std::string, std::string>> written;  // (from, text)
    {
        auto eq = clap_module.instantiate(kRate, kBlock);
        set_plain_values(*eq, setting);
        written.push_back({"CLAP", preset_text(read_back(*eq))});
    }
    {
        auto made = vst3_module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<Vst3Instance&>(*made);
        set_vst3_values(eq, setting);
        eq.start(Precision::Single);
        run(eq, kBlock);  // the component takes the changes; the controller has them already
        written.push_back({"VST 3", preset_text(read_back(eq))});
    }
    {
        auto eq = lv2_module.instantiate(kRate, kBlock);
        set_plain_values(*eq, setting);
        written.push_back({"LV2", preset_text(read_back(*eq))});
    }
    {
        const std::string in = (dir / "in.wav").string();
        std::string sets;
        for (int32_t row = 0; row < nym_params::kNumParams; ++row)
            sets += " --set '" + std::string(kParameters[row].name) + "=" +
                    nym_presets::exact_number(setting[static_cast<size_t>(row)]) + "'";
        // A short mono 32-bit float WAV file to render.
        std::FILE* raw = std::fopen(in.c_str(), "wb");
        ASSERT_NE(raw, nullptr);
        const std::vector<float> samples = noise(2048, 3);
        const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 4), rate = 48000;
        const auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, raw); };
        const auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, raw); };
        std::fwrite("RIFF", 1, 4, raw);
        put32(36 + data_bytes);
        std::fwrite("WAVEfmt ", 1, 8, raw);
        put32(16);
        put16(3);
        put16(1);
        put32(rate);
        put32(rate * 4);
        put16(4);
        put16(32);
        std::fwrite("data", 1, 4, raw);
        put32(data_bytes);
        std::fwrite(samples.data(), 4, samples.size(), raw);
        std::fclose(raw);
        const std::string saved = (dir / "cli.n3eqpreset").string();
        ASSERT_EQ(run_command(std::string(NYM_TOOL_PATH) + " render " + in + " " +
                              (dir / "out.wav").string() + " --quiet" + sets + " --save-preset " +
                              saved),
                  "ok");
        std::ifstream file(saved);
        std::stringstream text;
        text << file.rdbuf();
        // The command line names its file after itself; the values are what matter.
        std::string body = text.str();
        body.replace(body.find("Name: cli\n"), 10, "Name: Shared\n");
        written.push_back({"command line", body});
    }
    for (const auto& [from, text] : written)
        EXPECT_EQ(text, written[0].second) << "written from " << from;

    // Loaded into each format from the file, while running, as a user's choice would be.
    const std::string path = (dir / "shared.n3eqpreset").string();
    std::ofstream(path) << written[0].second;
    std::vector<std::pair<std::string, std::vector<float>>> heard;
    {
        auto made = clap_module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<ClapInstance&>(*made);
        eq.start(Precision::Single);
        run(eq, 1024);
        ASSERT_TRUE(eq.load_preset(0, path.c_str(), nullptr));
        heard.push_back({"CLAP", run(eq, 4096)});
    }
    {
        const auto read = nym_presets::read_preset_file(path);
        ASSERT_TRUE(read.preset) << read.error;
        auto made = vst3_module.instantiate(kRate, kBlock);
        auto& eq = dynamic_cast<Vst3Instance&>(*made);
        eq.start(Precision::Single);
        run(eq, 1024);
        set_vst3_values(eq, read.preset->values);
        heard.push_back({"VST 3", run(eq, 4096)});

        auto lv2 = lv2_module.instantiate(kRate, kBlock);
        lv2->start(Precision::Single);
        run(*lv2, 1024);
        set_plain_values(*lv2, read.preset->values);
        heard.push_back({"LV2", run(*lv2, 4096)});
    }
    for (const auto& [format, output] : heard)
        EXPECT_TRUE(same_bits(output, heard[0].second)) << format;

    // The command line renders the same bits from the file as from its own saved one.
    const std::string in = (dir / "in.wav").string();
    ASSERT_EQ(run_command(std::string(NYM_TOOL_PATH) + " render " + in + " " +
                          (dir / "a.wav").string() + " --quiet --format float --preset " + path),
              "ok");
    ASSERT_EQ(run_command(std::string(NYM_TOOL_PATH) + " render " + in + " " +
                          (dir / "b.wav").string() + " --quiet --format float --preset " +
                          (dir / "cli.n3eqpreset").string()),
              "ok");
    const auto slurp = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(slurp(dir / "a.wav"), slurp(dir / "b.wav"));
    fs::remove_all(dir);
}

}  // namespace
