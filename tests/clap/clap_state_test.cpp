// Session state through the module's state extension: the record shared with the VST3 twin,
// through streams that move a few bytes at a time, and refused whole when anything is off.
#include "clap_reference.h"
#include "clap_test_host.h"

#include "dsp/state_record.h"
#include "dsp/engine.h"
#include "tests/support/state_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace clap_test {
namespace {

// CRC-32 (IEEE, reflected, polynomial 0xEDB88320), bit by bit.
uint32_t crc32(const uint8_t* data, size_t size) {
    // The register starts with all bits set, so leading zero bytes still change the result. For
    // the nine ASCII bytes "123456789" the function gives the standard check value 0xCBF43926.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // One step per bit, lowest first: the bit shifted out decides whether the polynomial is
        // folded in.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Overwrites four bytes in place, lowest first, so 184 becomes B8 00 00 00. The vector must
// already reach at + 4, as nothing here grows it.
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the exact bits of the double, so the tests can compare loaded values with plain equality.
// 0.5 becomes six zero bytes, then E0 3F.
void put_f64(std::vector<uint8_t>& bytes, size_t at, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The checksum sits in the last four bytes and covers all before them: bytes 0 to 195 of a
// 200-byte record. Call it after the last edit and before any padding is appended, since the
// position comes from the vector's current size.
void reseal(std::vector<uint8_t>& bytes) {
    const size_t at = bytes.size() - 4;
    put_u32(bytes, at, crc32(bytes.data(), at));
}

// A setting away from every default, and the record it must be saved as: "N3EQ", version 2,
// 184 bytes of payload, the fifteen values and the bypass, each band's channels and switch,
// the two shapes, the output level and the listen choice, little-endian, then the checksum.
const double kValues[16] = {0.5, 80.0, -6.0,   2.0,   300.0, 3.5,     0.8,  2500.0,
                            1.5, 4.0,  9000.0, -12.0, 0.3,   12000.0, 7.25, 1.0};
// Ids 16 .. 29: channels of LF .. HF, on of LF .. HF, the LF and HF shapes, output, listen.
const double kLaterValues[14] = {1, 2, 3, 4, 0, 1, 0, 1, 1, 0, 1, 1, -4.5, 2};
// Indexed by id minus 16, so the five ones at 5 to 9 are the band switches, ids 21 to 25, which
// are on by default.
const double kLaterDefaults[14] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0.0, 0};

// Builds the bytes by hand, apart from the plug-in's own writer, so a layout change there shows up
// as a mismatch. 12 bytes of header, 184 of payload and 4 of checksum make 200; value i lies at 12
// + 8 * i.
std::vector<uint8_t> record_with(const double (&later)[14]) {
    std::vector<uint8_t> bytes(200);
    std::memcpy(bytes.data(), "N3EQ", 4);
    put_u32(bytes, 4, 2);
    put_u32(bytes, 8, 184);
    for (int i = 0; i < 15; ++i) put_f64(bytes, 12 + 8 * i, kValues[i]);
    // The bypass is a 32-bit integer here, not a double like the fifteen values before it; it
    // matches kValues[15].
    put_u32(bytes, 132, 1);
    // Twelve integers fill bytes 136 to 183: five channel choices, five switches, two shapes. The
    // output level that follows is a double again.
    for (int i = 0; i < 12; ++i) put_u32(bytes, 136 + 4 * i, static_cast<uint32_t>(later[i]));
    put_f64(bytes, 184, later[12]);
    put_u32(bytes, 192, static_cast<uint32_t>(later[13]));
    reseal(bytes);
    return bytes;
}

std::vector<uint8_t> expected_record() { return record_with(kLaterDefaults); }

// Sets ids 0 to 15 by a parameter flush, with no audio block needed. Ids 16 and up keep what they
// had, so a test that changed them must restore them itself.
void set_values(Instance& eq) {
    InputList events;
    for (Id id = 0; id < kParamCount; ++id) events.add_value(0, id, kValues[id]);
    OutputList sink;
    eq.params().flush(eq.plugin(), events.list(), sink.list());
}

// A failed save is recorded with EXPECT, because the ASSERT macros return without a value and
// cannot be used in a function that returns one. The bytes written so far are returned either way.
std::vector<uint8_t> save(Instance& eq, uint64_t chunk = 1 << 20) {
    WriteStream stream(chunk);
    EXPECT_TRUE(eq.state().save(eq.plugin(), stream.stream()));
    return stream.bytes;
}

TEST(ClapState, SavesTheSharedRecordThroughShortWrites) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    set_values(eq);
    // The sizes include the 12 bytes of the header, so that a write can end right on its border,
    // and one far larger than the whole record.
    for (uint64_t chunk : {1u, 7u, 12u, 139u, 1u << 20}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        EXPECT_EQ(save(eq, chunk), expected_record());
    }
    // The later values where they belong.
    InputList later;
    for (Id id = 0; id < 14; ++id) later.add_value(0, 16 + id, kLaterValues[id]);
    OutputList later_sink;
    eq.params().flush(eq.plugin(), later.list(), later_sink.list());
    EXPECT_EQ(save(eq), record_with(kLaterValues));
    // This covers the first sixteen values; the fourteen later ones need the list below to return
    // to their defaults.
    set_values(eq);
    InputList back;
    for (Id id = 0; id < 14; ++id) back.add_value(0, 16 + id, kLaterDefaults[id]);
    eq.params().flush(eq.plugin(), back.list(), later_sink.list());
    nym_dsp::StateRecord record;
    const std::vector<uint8_t> bytes = save(eq);
    ASSERT_TRUE(nym_dsp::decode_state(bytes.data(), bytes.size(), record));
    // Band b holds ids 3b to 3b + 2 as Q, frequency and level, so the frequency of band 2 is id 7,
    // set to 2500.
    EXPECT_EQ(record.bands[2].freq, 2500.0);
    EXPECT_TRUE(record.bypass);
}

TEST(ClapState, FailsWhenTheStreamFails) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    // The limits run from no byte at all, through the end of the header, to 199, one short of the
    // complete record. Each must make the save as a whole report failure.
    for (uint64_t fail_after : {0u, 12u, 139u, 199u}) {
        WriteStream stream(5, fail_after);
        EXPECT_FALSE(eq.state().save(eq.plugin(), stream.stream())) << fail_after;
    }
}

TEST(ClapState, LoadsThroughShortReadsAndReadsNothingBeyondTheRecord) {
    Module module;
    TestHost host;
    for (uint64_t chunk : {1u, 5u, 12u, 140u, 1u << 20}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        // A new instance for each chunk size, so the values checked below cannot be left over from
        // the previous load.
        Instance eq(module, host);
        ASSERT_TRUE(eq.ok());
        std::vector<uint8_t> data = expected_record();
        data.resize(data.size() + 64, 0xEE);  // whatever the host keeps after our record
        ReadStream stream(data, chunk);
        ASSERT_TRUE(eq.state().load(eq.plugin(), stream.stream()));
        // The 64 extra bytes must stay unread: loading has to stop at the end of the record, not
        // at the end of the stream.
        EXPECT_EQ(stream.consumed(), 200u);
        for (Id id = 0; id < kParamCount; ++id) EXPECT_EQ(eq.value(id), kValues[id]) << id;
        EXPECT_EQ(save(eq), expected_record());
    }
    // A record of version 1 (release 1.1.0): exactly its 140 bytes are read, and the later
    // values come back to their defaults.
    std::vector<uint8_t> v1 = expected_record();
    // Version 1 has the same layout up to the bypass: 12 bytes of header, 15 * 8 + 4 = 124 of
    // payload and 4 of checksum. Bytes 136 to 139 still hold old payload until reseal overwrites
    // them.
    v1.resize(140);
    put_u32(v1, 4, 1);
    put_u32(v1, 8, 124);
    reseal(v1);
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    // Later values away from their defaults are loaded first; otherwise the check for defaults
    // after the version 1 load would pass even if that load left them alone.
    ReadStream later(record_with(kLaterValues), 9);
    ASSERT_TRUE(eq.state().load(eq.plugin(), later.stream()));
    EXPECT_EQ(eq.value(28), -4.5);
    // Padding comes after reseal, which would otherwise put the checksum at the end of the
    // padding.
    v1.resize(v1.size() + 64, 0xEE);
    ReadStream stream(v1, 5);
    ASSERT_TRUE(eq.state().load(eq.plugin(), stream.stream()));
    EXPECT_EQ(stream.consumed(), 140u);
    for (Id id = 0; id < kParamCount; ++id) EXPECT_EQ(eq.value(id), kValues[id]) << id;
    for (Id id = 0; id < 14; ++id) EXPECT_EQ(eq.value(16 + id), kLaterDefaults[id]) << 16 + id;
    EXPECT_GT(host.rescans_of_values.load(), 0);
}

// The records release 1.1.0 saved open with every later value at its default and, loaded
// before activation, sound exactly as those values did: as the engine given only them.
TEST(ClapState, OpensReleaseOneRecordsWithTheLaterValuesAtTheirDefaults) {
    Module module;
    TestHost host;
    for (const char* name : state_fixtures::kNames) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = state_fixtures::read(NYM_STATE_FIXTURES, name);
        ASSERT_EQ(bytes.size(), 140u);
        const state_fixtures::Values v = state_fixtures::values_of(bytes);
        Instance eq(module, host);
        ASSERT_TRUE(eq.ok());
        ReadStream stream(bytes, 7);
        ASSERT_TRUE(eq.state().load(eq.plugin(), stream.stream()));
        // Ids 0 to 14 are compared here; the bypass takes part below, where the engine is given
        // v.bypass and the output compared.
        for (Id id = 0; id < 15; ++id) EXPECT_EQ(eq.value(id), v.band[id]) << id;
        for (Id id = 0; id < 14; ++id) EXPECT_EQ(eq.value(16 + id), kLaterDefaults[id]) << 16 + id;
        ASSERT_TRUE(eq.activate(48000.0));

        constexpr uint32_t kFrames = 2000;
        std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        for (uint32_t n = 0; n < kFrames; ++n) {
            // The channels differ in frequency and level, about 76 Hz against 283 Hz at this rate,
            // so swapped channels would not match.
            in[0][n] = static_cast<float>(std::sin(0.01 * n) * 0.5);
            in[1][n] = static_cast<float>(std::cos(0.037 * n) * 0.4);
        }
        std::vector<float> got[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        std::vector<float> want[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        const float* ip[2] = {in[0].data(), in[1].data()};
        float* gp[2] = {got[0].data(), got[1].data()};
        float* wp[2] = {want[0].data(), want[1].data()};
        eq.process(ip, gp, kFrames, nullptr);

        nym_dsp::BandSetting bands[5];
        for (int32_t b = 0; b < 5; ++b) bands[b] = {v.band[3 * b], v.band[3 * b + 1], v.band[3 * b + 2]};
        nym_dsp::Engine engine(48000.0, nym_dsp::Pending::Newest);
        // The same order as ReferenceEq::activate: bypass first, then a reset with all five bands,
        // so the engine starts at these settings without a transition.
        engine.set_bypass(v.bypass);
        engine.reset(48000.0, bands);
        engine.process(ip, wp, static_cast<int32_t>(kFrames));
        // Compares sample values, not bits: 0.0 equals -0.0, and a NaN in either output fails the
        // check.
        EXPECT_TRUE(got[0] == want[0]);
        EXPECT_TRUE(got[1] == want[1]);
    }
}

TEST(ClapState, RefusesAnythingOffAndChangesNothing) {
    // Each case edits its own copy of a valid record. Most call reseal afterwards, so the checksum
    // is right and the edited field alone is the reason for refusal.
    const auto edited = [](auto change) {
        std::vector<uint8_t> bytes = expected_record();
        change(bytes);
        return bytes;
    };
    const std::vector<uint8_t> record = expected_record();
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // Byte position at which the stream reports a read error; UINT64_MAX lies beyond any of
        // these records, so such a case has none.
        uint64_t fail_at;
    } cases[] = {
        {"nothing", {}, UINT64_MAX},
        {"half a header", std::vector<uint8_t>(record.begin(), record.begin() + 6), UINT64_MAX},
        {"the header alone", std::vector<uint8_t>(record.begin(), record.begin() + 12), UINT64_MAX},
        {"one byte short", std::vector<uint8_t>(record.begin(), record.end() - 1), UINT64_MAX},
        {"read error in the header", record, 4},
        {"read error in the payload", record, 60},
        {"another magic", edited([](auto& b) {
             b[0] = 'X';
             reseal(b);
         }),
         UINT64_MAX},
        {"version 3", edited([](auto& b) {
             put_u32(b, 4, 3);
             reseal(b);
         }),
         UINT64_MAX},
        {"another size", edited([](auto& b) {
             put_u32(b, 8, 120);
             reseal(b);
         }),
         UINT64_MAX},
        {"a changed byte", edited([](auto& b) { b[70] ^= 0x10; }), UINT64_MAX},
        {"a wrong checksum", edited([](auto& b) { b[197] ^= 1; }), UINT64_MAX},
        {"channels 5", edited([](auto& b) {
             // Byte 140 is the channel choice of the second band, whose highest value is 4.
             put_u32(b, 140, 5);
             reseal(b);
         }),
         UINT64_MAX},
        {"listen 6", edited([](auto& b) {
             // Listen runs from 0 to 5, so 6 is the first value past its range.
             put_u32(b, 192, 6);
             reseal(b);
         }),
         UINT64_MAX},
        {"Q beyond 10", edited([](auto& b) {
             put_f64(b, 12, 10.5);
             reseal(b);
         }),
         UINT64_MAX},
        {"frequency below its range", edited([](auto& b) {
             // Value 7 is the frequency of band 2. A parameter event would be clamped into the
             // range, but a record is refused.
             put_f64(b, 12 + 8 * 7, 100.0);
             reseal(b);
         }),
         UINT64_MAX},
        {"a level that is not a number", edited([](auto& b) {
             // NaN compares false with both limits, so a test for "too low or too high" alone
             // would let it through.
             put_f64(b, 12 + 8 * 2, std::nan(""));
             reseal(b);
         }),
         UINT64_MAX},
        {"an infinite level", edited([](auto& b) {
             put_f64(b, 12 + 8 * 14, INFINITY);
             reseal(b);
         }),
         UINT64_MAX},
        {"bypass 2", edited([](auto& b) {
             put_u32(b, 132, 2);
             reseal(b);
         }),
         UINT64_MAX},
    };
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    InputList events;
    // 4.5 differs from the 1.5 that the records carry for id 8, so a load that applied some values
    // before refusing would be noticed.
    events.add_value(0, 8, 4.5);
    OutputList sink;
    eq.params().flush(eq.plugin(), events.list(), sink.list());
    // One instance serves all the cases, so each refusal must leave exactly this state for the
    // next one.
    const std::vector<uint8_t> before = save(eq);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadStream stream(c.bytes, 3, c.fail_at);
        EXPECT_FALSE(eq.state().load(eq.plugin(), stream.stream()));
        EXPECT_LE(stream.consumed(), 200u);
        EXPECT_EQ(save(eq), before);
        EXPECT_EQ(eq.value(8), 4.5);
    }
}

// Loaded while the instance runs, the settings reach the audio thread at its next block,
// through the same transitions as any change.
TEST(ClapState, LoadWhileActiveTakesEffectAtTheNextBlock) {
    Module module;
    TestHost host;
    Instance eq(module, host);
    ASSERT_TRUE(eq.ok());
    ASSERT_TRUE(eq.activate(48000.0));
    std::mt19937 rng(8);
    SideBySide<float> signals(rng, 1200);
    ReferenceEq ref(48000.0);
    ref.activate(48000.0);
    // An ASSERT that fails in here leaves the lambda, not the test; the reference then misses that
    // part and the final comparison fails too.
    const auto run_both = [&](uint32_t from, uint32_t n) {
        ASSERT_EQ(eq.process(signals.in_at(from).data(), signals.out_at(from).data(), n, nullptr),
                  process_status::Continue);
        signals.run_reference(ref, from, n);
    };
    // Both sides first run 400 frames at the defaults, so the load meets filters with history and
    // has to go through a transition.
    run_both(0, 400);
    ReadStream stream(expected_record(), 7);
    ASSERT_TRUE(eq.state().load(eq.plugin(), stream.stream()));
    // The reference knows ids 0 to 15 only. That is enough, because the loaded record has the
    // later values at their defaults.
    for (Id id = 0; id < kParamCount; ++id) ref.set(id, kValues[id]);
    // set only stores values; request hands the engine the changed bands and the bypass. It must
    // come before the next run to match a load that takes effect at that block.
    ref.request();
    // No events are passed with this block, so the new settings can reach the audio only through
    // the load.
    run_both(400, 800);
    EXPECT_TRUE(signals.same_bits());
}

}  // namespace
}  // namespace clap_test
