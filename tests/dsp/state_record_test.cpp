// The saved settings: round trips, and refusal of anything that is not a whole, sound record.
#include "dsp/state_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using nym_dsp::StateRecord;

// Gives the tests a valid state whose fields vary from band to band, so that a codec that swapped
// two fields or two bands would not compare equal. The other tests encode it, decode over it, or
// apply it to an engine.
StateRecord some_state() {
    StateRecord s;
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        // The frequency is taken as an offset from the band's own lower limit, which keeps it
        // where decoding accepts it. Gains climb in steps of 3 dB from -7.5, so both signs are
        // stored.
        s.bands[b] = {0.5 + b, nym_params::kBands[b].freq_low + 10.0 * b, -7.5 + 3.0 * b};
        // Counts down, so band 0 holds 4 and band 1 holds 3; a channel choice of 5 is refused
        // below.
        s.bands[b].channels = 4 - b;
        s.bands[b].on = b % 2 == 0;
    }
    s.bands[0].shape = 1;
    s.bypass = true;
    s.output_db = -3.5;
    s.listen = 3;
    return s;
}

// The IEEE CRC-32 written out independently, for records altered on purpose.
uint32_t reference_crc(const uint8_t* p, size_t n) {
    // Entry i is the remainder of the single byte i, worked out lowest bit first with the
    // reflected polynomial. The main loop can then take a whole byte per step.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Recomputes the checksum over all but the last four bytes and stores it there, lowest byte first.
// After this a refusal must come from the altered field, since the checksum matches again.
void reseal(std::array<uint8_t, nym_dsp::kStateBytes>& bytes) {
    const uint32_t crc = reference_crc(bytes.data(), nym_dsp::kStateBytes - 4);
    for (int i = 0; i < 4; ++i) bytes[nym_dsp::kStateBytes - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

TEST(StateRecord, RoundTripsAndHasAFixedLittleEndianLayout) {
    const StateRecord s = some_state();
    const auto bytes = nym_dsp::encode_state(s);
    EXPECT_EQ(std::memcmp(bytes.data(), "N3EQ", 4), 0);
    EXPECT_EQ(bytes[4], 2);  // version 2, little-endian
    uint64_t q_bits = 0;
    // Each byte is widened to 64 bits before the shift, because shifts up to 56 would overrun an
    // int. Assembling by shifts makes the check independent of the host's byte order.
    for (int i = 0; i < 8; ++i) q_bits |= uint64_t{bytes[12 + i]} << (8 * i);
    EXPECT_EQ(std::bit_cast<double>(q_bits), s.bands[0].q);
    EXPECT_EQ(reference_crc(bytes.data(), bytes.size() - 4),
              uint32_t{bytes[196]} | uint32_t{bytes[197]} << 8 | uint32_t{bytes[198]} << 16 |
                  uint32_t{bytes[199]} << 24);
    EXPECT_EQ(bytes[136], 4);  // the LF band's channels: Right
    EXPECT_EQ(bytes[156], 1);  // the LF band on
    EXPECT_EQ(bytes[160], 0);  // the LMF band off
    EXPECT_EQ(bytes[176], 1);  // the LF band's cut
    uint64_t output_bits = 0;
    for (int i = 0; i < 8; ++i) output_bits |= uint64_t{bytes[184 + i]} << (8 * i);
    EXPECT_EQ(std::bit_cast<double>(output_bits), -3.5);
    EXPECT_EQ(bytes[192], 3);  // listening to MF

    StateRecord back;
    ASSERT_TRUE(nym_dsp::decode_state(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, s);
}

TEST(StateRecord, RefusesAnythingElseAndLeavesTheStateAlone) {
    struct Damage {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*apply)(std::array<uint8_t, nym_dsp::kStateBytes>&);
        // The length told to the decoder, not the array's size: the short and empty cases pass
        // intact bytes and differ only here.
        size_t size;
    };
    // Overwrites one double and reseals. Offsets count from 12, three doubles of 8 bytes to a
    // band: 12 + 8 is band 0's frequency, 12 + 16 its gain, and 12 + 24 the q of band 1.
    auto put_double = [](std::array<uint8_t, nym_dsp::kStateBytes>& b, size_t at, double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(bits >> (8 * i));
        reseal(b);
    };
    // Static storage lets the captureless lambdas below name it; a local automatic copy would need
    // a capture and break the conversion to a function pointer.
    static auto put = put_double;
    const Damage damages[] = {
        {"short by one byte", [](auto&) {}, nym_dsp::kStateBytes - 1},
        {"empty", [](auto&) {}, 0},
        {"foreign magic", [](auto& b) { b[0] = 'X'; reseal(b); }, nym_dsp::kStateBytes},
        {"later version", [](auto& b) { b[4] = 3; reseal(b); }, nym_dsp::kStateBytes},
        {"version 1 with version 2's size", [](auto& b) { b[4] = 1; reseal(b); },
         nym_dsp::kStateBytes},
        {"wrong size", [](auto& b) { b[8] = 72; reseal(b); }, nym_dsp::kStateBytes},
        {"one bit flipped", [](auto& b) { b[40] ^= 0x10; }, nym_dsp::kStateBytes},
        {"checksum wrong", [](auto& b) { b[199] ^= 1; }, nym_dsp::kStateBytes},
        {"q not a number", [](auto& b) { put(b, 12, std::nan("")); }, nym_dsp::kStateBytes},
        {"level infinite",
         [](auto& b) { put(b, 12 + 16, std::numeric_limits<double>::infinity()); },
         nym_dsp::kStateBytes},
        {"frequency beyond its band", [](auto& b) { put(b, 12 + 8, 19999.0); },
         nym_dsp::kStateBytes},
        {"q below range", [](auto& b) { put(b, 12 + 24, 0.05); }, nym_dsp::kStateBytes},
        {"bypass 2", [](auto& b) { b[132] = 2; reseal(b); }, nym_dsp::kStateBytes},
        {"channels 5", [](auto& b) { b[140] = 5; reseal(b); }, nym_dsp::kStateBytes},
        {"band switch 2", [](auto& b) { b[164] = 2; reseal(b); }, nym_dsp::kStateBytes},
        {"shape 2", [](auto& b) { b[180] = 2; reseal(b); }, nym_dsp::kStateBytes},
        {"output level beyond", [](auto& b) { put(b, 184, 24.5); }, nym_dsp::kStateBytes},
        {"output level not a number", [](auto& b) { put(b, 184, std::nan("")); },
         nym_dsp::kStateBytes},
        {"listen 6", [](auto& b) { b[192] = 6; reseal(b); }, nym_dsp::kStateBytes},
        {"listen high byte", [](auto& b) { b[195] = 1; reseal(b); }, nym_dsp::kStateBytes},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Encoded afresh for each case, so one damage never carries over into the next.
        auto bytes = nym_dsp::encode_state(some_state());
        d.apply(bytes);
        StateRecord untouched;
        // Differs from the 0.5 that the record holds for this band, so a decoder that wrote some
        // fields before refusing would be caught.
        untouched.bands[0].q = 4.25;
        StateRecord state = untouched;
        EXPECT_FALSE(nym_dsp::decode_state(bytes.data(), d.size, state));
        EXPECT_EQ(state, untouched);
    }
    // Bytes after the record are not its business.
    std::array<uint8_t, nym_dsp::kStateBytes + 8> longer{};
    const auto bytes = nym_dsp::encode_state(some_state());
    // The record fills the front and eight zero bytes follow, so the checksum has to be found from
    // the record's own length and not from the end of the buffer.
    std::memcpy(longer.data(), bytes.data(), bytes.size());
    StateRecord s;
    EXPECT_TRUE(nym_dsp::decode_state(longer.data(), longer.size(), s));
    EXPECT_EQ(s, some_state());
}

// A record of version 1, as release 1.1.0 wrote it, built here byte by byte: its values,
// and every later one at its default.
TEST(StateRecord, ReadsVersionOneWithTheLaterValuesAtTheirDefaults) {
    // 140 bytes: a 12-byte header, 15 doubles (120 bytes), 4 bytes of bypass and 4 of checksum.
    std::array<uint8_t, 140> v1{};
    std::memcpy(v1.data(), "N3EQ", 4);
    v1[4] = 1;
    // The size field counts the payload alone, without header or checksum: 120 + 4 = 124.
    v1[8] = 124;
    const double values[15] = {0.7, 250.0, -18.0, 1.0, 200.0, 0.0, 0.8, 1800.0, 6.0,
                               1.0, 2000.0, 0.0, 1.0, 4000.0, -18.0};
    for (int i = 0; i < 15; ++i) {
        const uint64_t bits = std::bit_cast<uint64_t>(values[i]);
        for (int k = 0; k < 8; ++k) v1[12 + 8 * i + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
    v1[132] = 1;
    // Covers header and payload, 12 + 124 = 136 bytes, so the checksum itself starts at offset
    // 136.
    const uint32_t crc = reference_crc(v1.data(), 136);
    for (int i = 0; i < 4; ++i) v1[136 + i] = static_cast<uint8_t>(crc >> (8 * i));

    // Only the header's length is passed, yet the whole record's size comes back: 12 + 124 + 4 =
    // 140.
    EXPECT_EQ(nym_dsp::state_record_bytes(v1.data(), nym_dsp::kStateHeaderBytes), 140u);
    // Starts from values unlike the defaults, so decoding has to reset what version 1 lacks. The
    // output level, for instance, must go from -3.5 to 0.0 rather than stay.
    StateRecord s = some_state();
    ASSERT_TRUE(nym_dsp::decode_state(v1.data(), v1.size(), s));
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(s.bands[b].q, values[3 * b]);
        EXPECT_EQ(s.bands[b].freq, values[3 * b + 1]);
        EXPECT_EQ(s.bands[b].gain_db, values[3 * b + 2]);
        EXPECT_EQ(s.bands[b].channels, nym_params::Stereo);
        EXPECT_TRUE(s.bands[b].on);
        EXPECT_EQ(s.bands[b].shape, 0);
    }
    EXPECT_TRUE(s.bypass);
    EXPECT_EQ(s.output_db, 0.0);
    EXPECT_EQ(s.listen, 0);

    // One byte short, or a changed byte, and it is refused as a whole.
    StateRecord untouched = some_state();
    EXPECT_FALSE(nym_dsp::decode_state(v1.data(), 139, untouched));
    // Changes the lowest byte of band 0's frequency (12 + 8 = 20) without resealing, so the stored
    // checksum no longer matches.
    v1[20] ^= 1;
    EXPECT_FALSE(nym_dsp::decode_state(v1.data(), v1.size(), untouched));
    EXPECT_EQ(untouched, some_state());
}

TEST(StateRecord, EngineStateGoesThroughTheRecord) {
    nym_dsp::Engine from(48000.0);
    const StateRecord s = some_state();
    nym_dsp::apply_state(from, s);
    // No audio has been processed yet, so the state read back is the one asked for, even while the
    // bands still have a transition pending.
    EXPECT_EQ(nym_dsp::state_of(from), s);
    EXPECT_EQ(from.band(1, 3).pending(), 1);  // taken through a transition, both channels
    EXPECT_EQ(from.band(0, 3).pending(), 1);
}

}  // namespace
