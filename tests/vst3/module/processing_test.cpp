// Audio through the module: changes at their sample offsets against the engine driven by hand,
// filters designed at the host's rate, the bypass, and the state a host saves and restores.
#include "vst3_host.h"

#include "analogue_prototype.h"
#include "dsp/engine.h"
#include "dsp/parameters.h"
#include "dsp/state_record.h"
#include "tests/support/state_fixtures.h"

#include <map>

namespace vst3_test {
namespace {

using nym_dsp::BandSetting;
using nym_dsp::Engine;

// A change as the host schedules it: at absolute frame `frame`, parameter `id` to a
// normalised value.
struct Change {
    int64_t frame;
    vst3::ParamId id;
    double value;
};

// The engine driven by hand: at each frame that carries changes, every touched band gets one
// complete setting (only if it differs from the one it has), then the frames up to the next
// change are processed.
template <typename Sample>
Stereo<Sample> by_hand(double rate, const Stereo<Sample>& in, std::vector<Change> changes) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    Engine engine(rate, nym_dsp::Pending::Newest);
    Stereo<Sample> out{std::vector<Sample>(in.size()), std::vector<Sample>(in.size())};
    size_t next = 0;
    int64_t done = 0;
    const auto frames = static_cast<int64_t>(in.size());
    while (done < frames) {
        const int64_t until =
            next < changes.size() ? std::min(changes[next].frame, frames) : frames;
        if (until > done) {
            const Sample* ip[2] = {in.l.data() + done, in.r.data() + done};
            Sample* op[2] = {out.l.data() + done, out.r.data() + done};
            engine.process(ip, op, static_cast<int32_t>(until - done));
            done = until;
        }
        if (next >= changes.size() || changes[next].frame > done) continue;
        BandSetting bands[5];
        for (int b = 0; b < 5; ++b) bands[b] = engine.band_setting(b);
        bool bypass = engine.bypass();
        for (; next < changes.size() && changes[next].frame == done; ++next) {
            const Change& c = changes[next];
            const double x = std::clamp(c.value, 0.0, 1.0);
            if (c.id == kBypassId) {
                bypass = x >= 0.5;
                continue;
            }
            const int32_t i = static_cast<int32_t>(c.id);
            double* field[3] = {&bands[i / 3].q, &bands[i / 3].freq, &bands[i / 3].gain_db};
            *field[i % 3] = nym_params::physical_from_unit(i, x);
        }
        for (int b = 0; b < 5; ++b) {
            if (bands[b] != engine.band_setting(b)) engine.set_band(b, bands[b]);
        }
        if (bypass != engine.bypass()) engine.set_bypass(bypass);
    }
    return out;
}

// The module with the same changes, handed over in the queues of blocks of `block` frames.
template <typename Sample>
Stereo<Sample> through_module(double rate, const Stereo<Sample>& in,
                              const std::vector<Change>& changes, int32_t block) {
    constexpr int32_t kSize =
        sizeof(Sample) == 8 ? vst3::sample_size::Float64 : vst3::sample_size::Float32;
    Instance instance(rate, kSize, block);
    EXPECT_TRUE(instance.ok());
    Stereo<Sample> out{std::vector<Sample>(in.size()), std::vector<Sample>(in.size())};
    for (size_t at = 0; at < in.size(); at += static_cast<size_t>(block)) {
        const auto n = static_cast<int32_t>(std::min<size_t>(block, in.size() - at));
        std::map<vst3::ParamId, std::vector<Point>> queues;
        for (const Change& c : changes) {
            if (c.frame >= static_cast<int64_t>(at) && c.frame < static_cast<int64_t>(at) + n) {
                queues[c.id].push_back(
                    {static_cast<int32_t>(c.frame - static_cast<int64_t>(at)), c.value});
            }
        }
        ParamChanges queued;
        for (auto& [id, points] : queues) {
            std::stable_sort(points.begin(), points.end(),
                             [](const Point& a, const Point& b) { return a.offset < b.offset; });
            queued.add(id, points);
        }
        EXPECT_EQ(instance.process(in.l.data() + at, in.r.data() + at, out.l.data() + at,
                                   out.r.data() + at, n, &queued),
                  result::Ok);
    }
    return out;
}

// Changes everywhere: single ones, several parameters of one band at one sample, two bands at
// one sample, points at the very first and last sample of a block, changes faster than a
// transition, the bypass on and off, and two points of one parameter at one sample (the later
// one counts).
std::vector<Change> busy_schedule() {
    return {
        {0, 8, 0.8},      {0, 7, 0.2},    {37, 2, 0.1},           {37, 0, 0.5},
        {37, 1, 0.7},     {100, 13, 0.1}, {100, 14, 0.9},         {255, 5, 0.3},
        {256, 4, 0.6},    {300, 8, 0.3},  {330, 8, 0.6},          {360, 8, 0.95},
        {511, 11, 0.2},   {512, 10, 0.3}, {700, kBypassId, 1.0},  {900, 9, 0.4},
        {1000, 8, 0.1},   {1000, 8, 0.7}, {1300, kBypassId, 0.0}, {1400, 6, 0.9},
        {1401, 6, 0.05},  {1402, 7, 1.0}, {1403, 12, 0.3},        {2047, 3, 0.8},
        {2500, 1, 0.25},  {3000, 2, 0.5}, {3001, 2, 0.5},         {3500, 14, 1.2},
        {3600, 13, -0.3},
    };
}

struct OffsetCase {
    double rate;
    int32_t block;
};

std::string offset_case_name(const testing::TestParamInfo<OffsetCase>& param_info) {
    return std::to_string(int(param_info.param.rate)) + "Hz_blocks_of_" +
           std::to_string(param_info.param.block);
}

class Vst3Offsets : public testing::TestWithParam<OffsetCase> {};

TEST_P(Vst3Offsets, EachChangeTakesEffectAtItsSampleLikeTheEngineByHand) {
    const OffsetCase c = GetParam();
    const std::vector<Change> changes = busy_schedule();
    {
        SCOPED_TRACE("32-bit");
        const Stereo<float> in = noise<float>(5000, 7);
        const Stereo<float> want = by_hand(c.rate, in, changes);
        const Stereo<float> got = through_module(c.rate, in, changes, c.block);
        EXPECT_TRUE(got.l == want.l);
        EXPECT_TRUE(got.r == want.r);
        // The changes were heard: a run without them sounds different.
        EXPECT_FALSE(got.l == by_hand(c.rate, in, {}).l);
    }
    {
        SCOPED_TRACE("64-bit");
        const Stereo<double> in = noise<double>(5000, 8);
        const Stereo<double> want = by_hand(c.rate, in, changes);
        const Stereo<double> got = through_module(c.rate, in, changes, c.block);
        EXPECT_TRUE(got.l == want.l);
        EXPECT_TRUE(got.r == want.r);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, Vst3Offsets,
                         testing::Values(OffsetCase{44100, 512}, OffsetCase{48000, 64},
                                         OffsetCase{96000, 1000}, OffsetCase{44100, 1}),
                         offset_case_name);

// A frequency automated once per 64-frame block for a second, as in the engine's own test:
// the module follows the newest value and ends up, bit for bit, where the engine with the
// newest-replaces-pending rule ends up; with the queue of the VST2 module it would not.
TEST(Vst3DenseAutomation, FollowsTheNewestValueLikeTheEngine) {
    const double rate = 44100.0;
    const int32_t blocks = 44100 / 64;
    std::vector<Change> sweep;
    for (int32_t i = 0; i < blocks; ++i) sweep.push_back({64 * i, 7, double(i) / (blocks - 1)});
    sweep.push_back({0, 8, 0.8});
    const Stereo<float> in = noise<float>(64 * blocks + 2048, 3);
    const Stereo<float> got = through_module(rate, in, sweep, 64);
    EXPECT_TRUE(got.l == by_hand(rate, in, sweep).l);

    Engine queued(rate, nym_dsp::Pending::Queue);
    Stereo<float> lagging{std::vector<float>(in.size()), std::vector<float>(in.size())};
    size_t next = 0;
    for (size_t at = 0; at < in.size(); at += 64) {
        for (; next < sweep.size() && sweep[next].frame == static_cast<int64_t>(at); ++next) {
            if (sweep[next].id != 7) continue;
            queued.set_band(2, {1.0, nym_params::physical_from_unit(7, sweep[next].value), 12.0});
        }
        const float* ip[2] = {in.l.data() + at, in.r.data() + at};
        float* op[2] = {lagging.l.data() + at, lagging.r.data() + at};
        queued.process(ip, op, static_cast<int32_t>(std::min<size_t>(64, in.size() - at)));
    }
    EXPECT_FALSE(got.l == lagging.l);
}

struct ResponseCase {
    double rate;
    vst3::ParamId gain_id;  // the band's level
    double gain_normalised;
    int32_t type;  // 1 low shelf, 2 peak, 3 high shelf
    double q, freq, measure_hz;
};

std::string response_case_name(const testing::TestParamInfo<ResponseCase>& param_info) {
    const char* kinds[] = {"", "low_shelf", "peak", "high_shelf"};
    return std::string(kinds[param_info.param.type]) + "_" +
           std::to_string(int(param_info.param.rate)) + "Hz";
}

class Vst3Response : public testing::TestWithParam<ResponseCase> {};

// The filters are designed at the rate the host sets up: a band answers a steady tone like the
// analogue prototype, 45 samples late. Designed at any other rate, every frequency would move
// by the ratio of the rates and the figures would be off by tenths of a dB.
TEST_P(Vst3Response, FollowsTheAnaloguePrototypeAtTheSetUpRate) {
    const ResponseCase c = GetParam();
    Instance instance(c.rate);
    ASSERT_TRUE(instance.ok());
    instance.set(c.gain_id, c.gain_normalised);
    const double gain_db =
        instance.controller->normalizedParamToPlain(c.gain_id, c.gain_normalised);
    const size_t settle = static_cast<size_t>(0.3 * c.rate);
    const size_t window = static_cast<size_t>(0.2 * c.rate);
    const Stereo<float> in{tone<float>(settle + window, c.measure_hz, c.rate, 0.25),
                           tone<float>(settle + window, c.measure_hz, c.rate, 0.1)};
    const Stereo<float> out = instance.run(in);
    const std::complex<double> want =
        std::complex<double>(
            nym_reference::analogue_response(c.type, c.q, c.freq, gain_db, c.measure_hz)) *
        std::polar(1.0, -2.0 * kPi * c.measure_hz / c.rate * kLatency);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch == 0 ? "left" : "right");
        const std::vector<float>& x = ch == 0 ? in.l : in.r;
        const std::vector<float>& y = ch == 0 ? out.l : out.r;
        const std::complex<double> got = fit_tone(y, settle, window, c.measure_hz, c.rate) /
                                         fit_tone(x, settle, window, c.measure_hz, c.rate);
        EXPECT_NEAR(20.0 * std::log10(std::abs(got)), 20.0 * std::log10(std::abs(want)), 0.01);
        EXPECT_NEAR(std::arg(got / want), 0.0, 0.005);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Vst3Response,
                         testing::Values(ResponseCase{44100, 8, 0.8, 2, 1.0, 1000, 1000},
                                         ResponseCase{48000, 8, 0.8, 2, 1.0, 1000, 1000},
                                         ResponseCase{96000, 8, 0.8, 2, 1.0, 1000, 1000},
                                         ResponseCase{48000, 2, 0.2, 1, 1.0, 100, 60},
                                         ResponseCase{96000, 14, 0.9, 3, 1.0, 6000, 9000}),
                         response_case_name);

// The host's bypass: after the fade the output is the input, 45 samples late, exactly; the
// reported latency stays; back from bypass the equaliser is heard again.
TEST(Vst3Bypass, PassesTheInputDelayedByTheLatencyWithoutAJump) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    instance.set(8, 1.0);
    instance.set(kBypassId, 1.0);
    EXPECT_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);
    const Stereo<float> in = noise<float>(4000, 11);
    const Stereo<float> out = instance.run(in, 256);
    for (size_t n = 200; n < in.size(); ++n) {
        ASSERT_EQ(out.l[n], in.l[n - kLatency]) << n;
        ASSERT_EQ(out.r[n], in.r[n - kLatency]) << n;
    }
    EXPECT_EQ(instance.processor->getLatencySamples(), 45u);
    instance.set(kBypassId, 0.0);
    const Stereo<float> back = instance.run(in, 256);
    size_t differing = 0;
    for (size_t n = 500; n < in.size(); ++n) differing += back.l[n] != in.l[n - kLatency];
    EXPECT_GT(differing, in.size() / 2);
}

TEST(Vst3Defaults, OutputIsTheInputDelayedByTheReportedLatency) {
    for (const int32_t size : {vst3::sample_size::Float32, vst3::sample_size::Float64}) {
        SCOPED_TRACE(size);
        Instance instance(48000.0, size);
        ASSERT_TRUE(instance.ok());
        const uint32_t latency = instance.processor->getLatencySamples();
        ASSERT_EQ(latency, 45u);
        if (size == vst3::sample_size::Float32) {
            const Stereo<float> in = noise<float>(3000, 5);
            const Stereo<float> out = instance.run(in, 300);
            for (size_t n = 0; n < in.size(); ++n) {
                ASSERT_EQ(out.l[n], n < latency ? 0.0f : in.l[n - latency]) << n;
                ASSERT_EQ(out.r[n], n < latency ? 0.0f : in.r[n - latency]) << n;
            }
        } else {
            const Stereo<double> in = noise<double>(3000, 6);
            const Stereo<double> out = instance.run(in, 300);
            for (size_t n = 0; n < in.size(); ++n) {
                ASSERT_EQ(out.l[n], n < latency ? 0.0 : in.l[n - latency]) << n;
            }
        }
    }
}

// In-place buffers and blocks that carry only parameter changes.
TEST(Vst3Process, InPlaceBuffersAndEmptyBlocksChangeNothing) {
    const Stereo<float> in = noise<float>(2000, 9);
    const std::vector<Change> changes = {{0, 8, 0.9}, {500, 7, 0.1}};
    const Stereo<float> want = by_hand(44100.0, in, changes);

    Instance instance;
    ASSERT_TRUE(instance.ok());
    Stereo<float> buffer = in;
    instance.set(8, 0.9);
    for (size_t at = 0; at < in.size(); at += 250) {
        ParamChanges queued;
        if (at == 500) queued.add(7, {{0, 0.1}});
        ASSERT_EQ(instance.process(buffer.l.data() + at, buffer.r.data() + at, buffer.l.data() + at,
                                   buffer.r.data() + at, 250, &queued),
                  result::Ok);
        ParamChanges none;
        ASSERT_EQ(instance.process<float>(nullptr, nullptr, nullptr, nullptr, 0, &none),
                  result::Ok);
    }
    EXPECT_TRUE(buffer.l == want.l);
    EXPECT_TRUE(buffer.r == want.r);
}

// Host data that should not come: offsets outside the block or out of order, values outside
// 0..1 or not numbers, identifiers that are not ours. None of it breaks the block.
TEST(Vst3Process, HostileQueuesAreMadeHarmless) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    const Stereo<float> in = noise<float>(256, 4);
    Stereo<float> out = in;
    ParamChanges queued;
    queued.add(8, {{300, 0.7}, {-5, 0.9}, {10, NAN}, {20, INFINITY}});
    queued.add(7, {{100, 2.0}, {50, -1.0}});
    queued.add(12345, {{0, 0.5}});
    queued.add(kBypassId, {{0, NAN}});
    ASSERT_EQ(instance.process(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 256, &queued),
              result::Ok);
    for (float x : out.l) ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(instance.controller->getParamNormalized(8), 0.9, 1e-12);
    EXPECT_NEAR(instance.controller->getParamNormalized(7), 0.0, 1e-12);
    EXPECT_EQ(instance.controller->getParamNormalized(kBypassId), 0.0);
    vst3::ProcessData empty{};
    EXPECT_EQ(instance.processor->process(&empty), result::Ok);
    EXPECT_NE(instance.processor->process(nullptr), result::Ok);
}

// ---- state -------------------------------------------------------------------------------

nym_dsp::StateRecord decoded(const std::vector<uint8_t>& bytes) {
    nym_dsp::StateRecord record;
    EXPECT_TRUE(nym_dsp::decode_state(bytes.data(), bytes.size(), record));
    return record;
}

// The record a session keeps: every band in physical units and the bypass, including the
// last edit the host only mirrored into the controller, with nothing processed since.
TEST(Vst3State, SavesTheNewestValueOfEveryParameterInPhysicalUnits) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    EXPECT_EQ(decoded(instance.state()), nym_dsp::state_of(Engine(44100.0)));
    instance.set(8, 0.8);
    instance.set(0, 1.0);
    instance.set(13, 0.0);
    instance.set(kBypassId, 1.0);
    instance.controller->setParamNormalized(7, 0.5);
    const nym_dsp::StateRecord record = decoded(instance.state());
    EXPECT_DOUBLE_EQ(record.bands[2].gain_db, 12.0);
    EXPECT_DOUBLE_EQ(record.bands[2].freq, 4062.5);
    EXPECT_DOUBLE_EQ(record.bands[0].q, 10.0);
    EXPECT_DOUBLE_EQ(record.bands[4].freq, 1800.0);
    EXPECT_TRUE(record.bypass);
    EXPECT_EQ(instance.state().size(), nym_dsp::kStateBytes);
}

nym_dsp::StateRecord some_record() {
    nym_dsp::StateRecord record = nym_dsp::state_of(Engine(44100.0));
    record.bands[0] = {0.1, 20.0, -20.0};
    record.bands[2] = {2.5, 2500.0, 6.0};
    record.bands[4] = {10.0, 20000.0, 20.0};
    return record;
}

std::vector<uint8_t> bytes_of(const nym_dsp::StateRecord& record) {
    const auto array = nym_dsp::encode_state(record);
    return {array.begin(), array.end()};
}

// Restored, the instance sounds like the engine given the same record, reports the values and
// saves the record again unchanged. The record may sit in the middle of a larger stream, which
// is read exactly as far as the record goes, in pieces if the stream gives them so, without a
// seek.
TEST(Vst3State, RestoresFromTheMiddleOfAStreamAndSoundsLikeTheEngine) {
    const nym_dsp::StateRecord record = some_record();
    std::vector<uint8_t> bytes = {'V', 'S', 'T', '3', 0, 1, 2};
    const size_t start = bytes.size();
    const std::vector<uint8_t> ours = bytes_of(record);
    bytes.insert(bytes.end(), ours.begin(), ours.end());
    bytes.insert(bytes.end(), {'L', 'i', 's', 't', 9, 9, 9, 9});

    for (size_t piece : {size_t{0}, size_t{1}, size_t{5}}) {
        SCOPED_TRACE(piece);
        Instance instance;
        ASSERT_TRUE(instance.ok());
        MemoryStream stream(bytes, start);
        stream.hand_out_pieces_of(piece);
        ASSERT_EQ(instance.component->setState(&stream), result::Ok);
        EXPECT_EQ(stream.position(), start + nym_dsp::kStateBytes);
        EXPECT_EQ(stream.seeks(), 0);
        MemoryStream again(bytes, start);
        again.hand_out_pieces_of(piece);
        ASSERT_EQ(instance.controller->setComponentState(&again), result::Ok);
        EXPECT_EQ(again.position(), start + nym_dsp::kStateBytes);

        EXPECT_EQ(decoded(instance.state()), record);
        EXPECT_NEAR(instance.controller->getParamNormalized(8), 0.65, 1e-12);
        EXPECT_NEAR(instance.controller->getParamNormalized(13), 1.0, 1e-12);

        const Stereo<float> in = noise<float>(3000, 2);
        const Stereo<float> got = instance.run(in, 512);
        Engine engine(44100.0, nym_dsp::Pending::Newest);
        nym_dsp::apply_state(engine, record);
        Stereo<float> want = in;
        const float* ip[2] = {in.l.data(), in.r.data()};
        float* op[2] = {want.l.data(), want.r.data()};
        engine.process(ip, op, static_cast<int32_t>(in.size()));
        EXPECT_TRUE(got.l == want.l);
        EXPECT_TRUE(got.r == want.r);
    }
}

// The records release 1.1.0 saved open with every later value at its default and sound
// exactly as those fifteen values and the bypass did: as an engine given only them.
TEST(Vst3State, OpensReleaseOneRecordsWithTheLaterValuesAtTheirDefaults) {
    for (const char* name : state_fixtures::kNames) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = state_fixtures::read(NYM_STATE_FIXTURES, name);
        ASSERT_EQ(bytes.size(), 140u);
        const state_fixtures::Values v = state_fixtures::values_of(bytes);
        Instance instance;
        ASSERT_TRUE(instance.ok());
        MemoryStream stream(bytes);
        ASSERT_EQ(instance.component->setState(&stream), result::Ok);
        EXPECT_EQ(stream.position(), 140);
        MemoryStream again(bytes);
        ASSERT_EQ(instance.controller->setComponentState(&again), result::Ok);
        // Channels Stereo, bands on, shelves, output 0 dB (the middle), listen off.
        for (vst3::ParamId id = 16; id < 21; ++id) EXPECT_EQ(instance.controller->getParamNormalized(id), 0.0);
        for (vst3::ParamId id = 21; id < 26; ++id) EXPECT_EQ(instance.controller->getParamNormalized(id), 1.0);
        EXPECT_EQ(instance.controller->getParamNormalized(26), 0.0);
        EXPECT_EQ(instance.controller->getParamNormalized(28), 0.5);
        EXPECT_EQ(instance.controller->getParamNormalized(29), 0.0);

        const Stereo<float> in = noise<float>(3000, 4);
        const Stereo<float> got = instance.run(in, 256);
        Engine engine(44100.0, nym_dsp::Pending::Newest);
        for (int32_t b = 0; b < 5; ++b) {
            const nym_dsp::BandSetting s{v.band[3 * b], v.band[3 * b + 1], v.band[3 * b + 2]};
            if (!(s == engine.band_setting(b))) engine.set_band(b, s);
        }
        engine.set_bypass(v.bypass);
        Stereo<float> want = in;
        const float* ip[2] = {in.l.data(), in.r.data()};
        float* op[2] = {want.l.data(), want.r.data()};
        engine.process(ip, op, static_cast<int32_t>(in.size()));
        EXPECT_TRUE(got.l == want.l);
        EXPECT_TRUE(got.r == want.r);
    }
}

// A state set on an instance not yet active is there once it is.
TEST(Vst3State, SetBeforeActivationIsHeardAfterIt) {
    const nym_dsp::StateRecord record = some_record();
    Instance restored;
    ASSERT_TRUE(restored.ok());
    restored.processor->setProcessing(0);
    restored.component->setActive(0);
    MemoryStream stream(bytes_of(record));
    ASSERT_EQ(restored.component->setState(&stream), result::Ok);
    ASSERT_EQ(restored.component->setActive(1), result::Ok);
    ASSERT_EQ(restored.processor->setProcessing(1), result::Ok);
    const Stereo<float> in = noise<float>(2000, 12);
    const Stereo<float> got = restored.run(in, 128);
    Engine engine(44100.0, nym_dsp::Pending::Newest);
    nym_dsp::apply_state(engine, record);
    Stereo<float> want = in;
    const float* ip[2] = {in.l.data(), in.r.data()};
    float* op[2] = {want.l.data(), want.r.data()};
    engine.process(ip, op, static_cast<int32_t>(in.size()));
    EXPECT_TRUE(got.l == want.l);
}

struct BadStateCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<BadStateCase> bad_states() {
    const std::vector<uint8_t> good = bytes_of(some_record());
    std::vector<BadStateCase> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header only", {good.begin(), good.begin() + 12}});
    cases.push_back({"one byte short", {good.begin(), good.end() - 1}});
    cases.push_back({"half", {good.begin(), good.begin() + good.size() / 2}});
    auto changed = [&](const char* name, size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        cases.push_back({name, b});
    };
    changed("foreign magic", 0, 'X');
    changed("newer version", 4, 3);
    changed("channels 5", 140, 5);
    changed("listen 6", 192, 6);
    changed("other size", 8, 99);
    changed("flipped value bit", 40, static_cast<uint8_t>(good[40] ^ 0x10));
    changed("flipped checksum bit", good.size() - 1, static_cast<uint8_t>(good.back() ^ 1));
    // A record that is well made but holds a value outside its range.
    nym_dsp::StateRecord wild = some_record();
    wild.bands[2].gain_db = 40.0;
    cases.push_back({"value out of range", bytes_of(wild)});
    // Another plug-in's chunk of the same length.
    cases.push_back({"text", std::vector<uint8_t>(nym_dsp::kStateBytes, 'a')});
    return cases;
}

// A refused state changes nothing: neither the sound, nor the values, nor the saved record.
TEST(Vst3State, RefusesShortForeignOrDamagedStreamsAndChangesNothing) {
    const nym_dsp::StateRecord before = some_record();
    for (const BadStateCase& c : bad_states()) {
        SCOPED_TRACE(c.name);
        Instance instance;
        ASSERT_TRUE(instance.ok());
        MemoryStream set(bytes_of(before));
        ASSERT_EQ(instance.component->setState(&set), result::Ok);
        const Stereo<float> in = noise<float>(1500, 13);
        const Stereo<float> reference = instance.run(in);

        MemoryStream bad(c.bytes);
        EXPECT_NE(instance.component->setState(&bad), result::Ok);
        EXPECT_LE(bad.position(), nym_dsp::kStateBytes);
        MemoryStream bad_again(c.bytes);
        EXPECT_NE(instance.controller->setComponentState(&bad_again), result::Ok);
        EXPECT_EQ(decoded(instance.state()), before);
        EXPECT_NEAR(instance.controller->getParamNormalized(8), 0.65, 1e-12);

        // Same instance, same input: it carries on exactly as an instance that never saw the
        // bad stream.
        Instance twin;
        MemoryStream twin_set(bytes_of(before));
        ASSERT_EQ(twin.component->setState(&twin_set), result::Ok);
        twin.run(in);
        EXPECT_TRUE(instance.run(in).l == twin.run(in).l);
    }
}

// The controller's own chunk holds only the program chosen, never the values: the
// component's record is what both roles share. A record of the component given to the
// controller instead is refused and changes no value.
TEST(Vst3State, ControllerChunkHoldsTheProgramAndNoValues) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    instance.set(8, 0.8);
    MemoryStream controller_chunk;
    EXPECT_EQ(instance.controller->getState(&controller_chunk), result::Ok);
    const std::vector<uint8_t> program_chunk = {'N', '3', 'P', 'G', 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(controller_chunk.bytes(), program_chunk);
    MemoryStream component_chunk(bytes_of(some_record()));
    EXPECT_NE(instance.controller->setState(&component_chunk), result::Ok);
    EXPECT_NEAR(instance.controller->getParamNormalized(8), 0.8, 1e-12);
}

}  // namespace
}  // namespace vst3_test
