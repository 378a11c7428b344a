// The value mirror, the validation of host values and the state reader.
#include "plugin_core/state_reader.h"
#include "plugin_core/value_mirror.h"

#include "dsp/description.h"
#include "dsp/engine.h"
#include "dsp/state_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using nym_core::ValueMirror;
using nym_dsp::StateRecord;

// A record whose every value lies in its range and differs from its default.
StateRecord odd_record() {
    // Band b gets quality 0.5 + b and gain -3.5 + b, so the half steps pass by a quality of 1 and
    // a gain of 0: band 4 has 4.5 and 0.5. Halves are exact in binary, so the tests may compare
    // with ==.
    StateRecord record;
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        record.bands[b] = {0.5 + b, 1.5 * nym_dsp::default_setting(b).freq, -3.5 + b};
    }
    record.bypass = true;
    return record;
}

TEST(ValueMirror, StartsAtTheDefaultsAndCarriesARecordBothWays) {
    const ValueMirror fresh;
    EXPECT_EQ(fresh.record(), nym_dsp::default_state());
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        EXPECT_EQ(fresh.record().bands[b], nym_dsp::default_setting(b)) << "band " << b;
    }
    EXPECT_FALSE(fresh.record().bypass);

    ValueMirror mirror;
    mirror.store(odd_record());
    EXPECT_EQ(mirror.record(), odd_record());
    // Each value sits at its row: 3 * band + kind, then the bypass as 1.
    EXPECT_EQ(mirror.load(0), 0.5);
    // Row 4 is 3 * 1 + 1, the frequency of band 1: 1.5 times its default of 200. Row 14 is 3 * 4 +
    // 2, the gain of band 4: -3.5 + 4.
    EXPECT_EQ(mirror.load(4), 300.0);
    EXPECT_EQ(mirror.load(14), 0.5);
    EXPECT_EQ(mirror.load(nym_params::kBypassIndex), 1.0);
    // Rows outside the table are neither stored nor read.
    mirror.store(nym_params::kNumValues, 7.0);
    mirror.store(-1, 7.0);
    // A row past the end reads as 0.0, not the 7.0 just offered, and the record compared next
    // shows that neither store spilled into a neighbouring row.
    EXPECT_EQ(mirror.load(nym_params::kNumValues), 0.0);
    EXPECT_EQ(mirror.record(), odd_record());
}

TEST(ValueMirror, ABypassReadsOnFromHalfWay) {
    ValueMirror mirror;
    mirror.store(nym_params::kBypassIndex, 0.49);
    EXPECT_FALSE(mirror.record().bypass);
    mirror.store(nym_params::kBypassIndex, 0.5);
    EXPECT_TRUE(mirror.record().bypass);
}

struct ValidCase {
    int32_t index;
    double value;
    bool valid;
    double expected;
};

TEST(ValidValue, ClampsIntoTheRangeAndRefusesWhatIsNoNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    // Rows with steps go to the nearest whole step (2.4 gives 2, 4.6 gives 5), while row 28 keeps
    // 2.5. An infinity is refused, not clamped to the nearer limit, and a NaN needs a check of its
    // own since it compares false with both limits.
    const ValidCase cases[] = {
        {0, 5.0, true, 5.0},         {0, 0.0, true, 0.1},       {0, 11.0, true, 10.0},
        {7, 50.0, true, 125.0},      {7, 9000.0, true, 8000.0}, {13, 21000.0, true, 20000.0},
        {8, -25.0, true, -20.0},     {8, 6.0, true, 6.0},       {15, 0.7, true, 1.0},
        {15, 0.3, true, 0.0},        {15, 2.0, true, 1.0},      {15, -1.0, true, 0.0},
        {8, std::nan(""), false, 0}, {8, inf, false, 0},        {8, -inf, false, 0},
        {16, 2.4, true, 2.0},        {16, 9.0, true, 4.0},      {29, 4.6, true, 5.0},
        {21, 0.6, true, 1.0},        {28, -30.0, true, -24.0},  {28, 2.5, true, 2.5},
        {30, 1.0, false, 0},         {-1, 1.0, false, 0},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        // A marker no valid case expects, so a refused value is seen to leave the output
        // untouched.
        double valid = -12345.0;
        EXPECT_EQ(nym_core::valid_value(c.index, c.value, valid), c.valid);
        EXPECT_EQ(valid, c.valid ? c.expected : -12345.0);
    }
}

TEST(RequestChanges, AsksOnlyForWhatDiffers) {
    nym_dsp::Engine engine(48000.0, nym_dsp::Pending::Queue);
    StateRecord wanted = nym_dsp::state_of(engine);
    wanted.bands[2].gain_db = 4.0;
    wanted.bypass = true;
    nym_core::request_changes(engine, wanted);
    // No audio has run, so the change to band 2 is still pending, yet state_of already reports it:
    // it tells what was asked for.
    EXPECT_EQ(nym_dsp::state_of(engine), wanted);
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        EXPECT_EQ(engine.band(0, b).pending(), b == 2 ? 1 : 0) << "band " << b;
        EXPECT_EQ(engine.band(1, b).pending(), b == 2 ? 1 : 0) << "band " << b;
    }
    // The same again asks nothing more.
    nym_core::request_changes(engine, wanted);
    // A count of 2 would mean the second call did not take the pending request into account.
    EXPECT_EQ(engine.band(0, 2).pending(), 1);
}

// A stream over bytes that counts what was read.
struct ByteStream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool operator()(uint8_t* out, size_t count) {
        // position never passes the size, so the unsigned subtraction cannot wrap. A request that
        // cannot be met in full copies nothing and moves nothing, which is why a 5-byte stream
        // counts 0 bytes read.
        if (bytes.size() - position < count) return false;
        std::memcpy(out, bytes.data() + position, count);
        position += count;
        return true;
    }
};

ByteStream stream_of(const StateRecord& record) {
    const auto encoded = nym_dsp::encode_state(record);
    return {{encoded.begin(), encoded.end()}};
}

TEST(ReadState, ReadsExactlyOneRecord) {
    ByteStream stream = stream_of(odd_record());
    stream.bytes.insert(stream.bytes.end(), {1, 2, 3});  // what a host saved after it
    StateRecord read;
    ASSERT_TRUE(nym_core::read_state(stream, read));
    EXPECT_EQ(read, odd_record());
    EXPECT_EQ(stream.position, nym_dsp::kStateBytes);
}

struct DamageCase {
    const char* what;
    size_t offset;  // the byte changed, or
    size_t keep;    // the bytes left in the stream
    size_t read;    // bytes the reader may have taken before it gave up
};

TEST(ReadState, RefusesAForeignShortOrDamagedStreamAndHandsNothingBack) {
    // The read limits pin the order of the checks: a bad header must be refused before the bytes
    // behind it are taken, while a changed value may cost the whole record, checksum included.
    const DamageCase cases[] = {
        {"magic", 0, nym_dsp::kStateBytes, nym_dsp::kStateHeaderBytes},
        {"version", 4, nym_dsp::kStateBytes, nym_dsp::kStateHeaderBytes},
        {"size", 8, nym_dsp::kStateBytes, nym_dsp::kStateHeaderBytes},
        {"a value", 20, nym_dsp::kStateBytes, nym_dsp::kStateBytes},
        {"the checksum", nym_dsp::kStateBytes - 1, nym_dsp::kStateBytes, nym_dsp::kStateBytes},
        {"short header", SIZE_MAX, 5, 0},
        {"short record", SIZE_MAX, nym_dsp::kStateBytes - 1, nym_dsp::kStateHeaderBytes},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream stream = stream_of(odd_record());
        // XOR changes the byte whatever it held. It comes before the cut, while the offset is
        // still inside the stream.
        if (c.offset != SIZE_MAX) stream.bytes[c.offset] ^= 0x40;
        stream.bytes.resize(c.keep);
        // The defaults differ from odd_record() in every value, so even a partly filled result
        // would show.
        StateRecord read = nym_dsp::default_state();
        EXPECT_FALSE(nym_core::read_state(stream, read));
        EXPECT_EQ(read, nym_dsp::default_state());
        EXPECT_LE(stream.position, c.read);
    }
}

}  // namespace
