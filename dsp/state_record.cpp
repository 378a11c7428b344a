/*
 * Converts the equaliser's settings between an engine, a plain record in memory and a checksummed
 * little-endian byte string of fixed layout. Saving runs state_of and then encode_state; loading
 * runs decode_state, which accepts two record versions, and then apply_state. Between the two,
 * value_of and set_value reach the same record by parameter index. Decoding starts from the
 * parameter table's defaults and replaces the caller's record only once the whole input has passed
 * its checks.
 */
#include "dsp/state_record.h"

#include "dsp/little_endian.h"
#include "dsp/parameters.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace nym_dsp {

namespace {

constexpr uint8_t kMagic[4] = {'N', '3', 'E', 'Q'};

// Shifts fix the byte order whatever the host's: 1.0 has the bits 0x3FF0000000000000, so its last
// two bytes are F0 and 3F.
void put_f64(uint8_t* p, double d) {
    const uint64_t v = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Any bit pattern comes through, NaN and infinity included, so the caller has to check the result.
double get_f64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return std::bit_cast<double>(v);
}

// CRC-32 with the reflected polynomial 0xEDB88320, bit by bit: a record is tiny.
uint32_t crc32(const uint8_t* p, size_t n) {
    // Starting from all ones makes leading zero bytes count; from 0 they would leave the sum
    // unchanged.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Each offset is the previous one plus the size of the field before it, so a field inserted here
// moves everything after it. The assertions below tie the ends of both layouts to the declared
// record sizes.
constexpr size_t kBypassOffset = kStateHeaderBytes + 3 * kBandsPerChannel * 8;
constexpr size_t kChannelsOffset = kBypassOffset + 4;
constexpr size_t kOnOffset = kChannelsOffset + 4 * kBandsPerChannel;
constexpr size_t kShapeOffset = kOnOffset + 4 * kBandsPerChannel;
constexpr size_t kOutputOffset = kShapeOffset + 8;
constexpr size_t kListenOffset = kOutputOffset + 8;
constexpr size_t kChecksumOffset = kListenOffset + 4;
static_assert(kChecksumOffset + 4 == kStateBytes);
// A version 1 record ends after the bypass flag, so its checksum lies where the newer layout has
// its channels. Everything up to the bypass flag must stay in place for both versions to share the
// reading code.
constexpr size_t kVersion1ChecksumOffset = kBypassOffset + 4;
static_assert(kVersion1ChecksumOffset + 4 == kStateVersion1Bytes);

// The band whose shape is stored in slot 0 and 1.
constexpr int32_t kShapedBands[2] = {0, kBandsPerChannel - 1};

}  // namespace

StateRecord state_of(const Engine& engine) {
    StateRecord state;
    for (int32_t b = 0; b < kBandsPerChannel; ++b) state.bands[b] = engine.band_setting(b);
    state.bypass = engine.bypass();
    state.output_db = engine.output_level();
    state.listen = engine.listen();
    return state;
}

void apply_state(Engine& engine, const StateRecord& state) {
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        // A band that already has its setting is not set again; the three calls below are made
        // regardless.
        if (state.bands[b] != engine.band_setting(b)) engine.set_band(b, state.bands[b]);
    }
    engine.set_bypass(state.bypass);
    engine.set_output_level(state.output_db);
    engine.set_listen(state.listen);
}

// Values are written unchecked: one that is not finite or is out of range still encodes, but
// decode_state refuses the record.
std::array<uint8_t, kStateBytes> encode_state(const StateRecord& state) {
    std::array<uint8_t, kStateBytes> bytes{};
    uint8_t* p = bytes.data();
    for (int i = 0; i < 4; ++i) p[i] = kMagic[i];
    put_u32(p + 4, kStateVersion);
    put_u32(p + 8, static_cast<uint32_t>(kStatePayloadBytes));
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        // Three doubles of 8 bytes make 24 per band. Their order q, freq, gain must match the
        // kinds 0, 1, 2 that decode_state reads back.
        uint8_t* band = p + kStateHeaderBytes + 24 * b;
        put_f64(band, state.bands[b].q);
        put_f64(band + 8, state.bands[b].freq);
        put_f64(band + 16, state.bands[b].gain_db);
    }
    put_u32(p + kBypassOffset, state.bypass ? 1u : 0u);
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        put_u32(p + kChannelsOffset + 4 * b, static_cast<uint32_t>(state.bands[b].channels));
        put_u32(p + kOnOffset + 4 * b, state.bands[b].on ? 1u : 0u);
    }
    for (int32_t i = 0; i < 2; ++i)
        put_u32(p + kShapeOffset + 4 * i, static_cast<uint32_t>(state.bands[kShapedBands[i]].shape));
    put_f64(p + kOutputOffset, state.output_db);
    put_u32(p + kListenOffset, static_cast<uint32_t>(state.listen));
    // Comes last because it covers every byte before it, header included.
    put_u32(p + kChecksumOffset, crc32(p, kChecksumOffset));
    return bytes;
}

// Tells the full length of a record from its header alone, or 0 when the header is not one of the
// two known forms. It does not ask whether size covers the whole record; decode_state does.
size_t state_record_bytes(const uint8_t* header, size_t size) {
    if (header == nullptr || size < kStateHeaderBytes) return 0;
    for (int i = 0; i < 4; ++i) {
        if (header[i] != kMagic[i]) return 0;
    }
    const uint32_t version = get_u32(header + 4);
    const uint32_t payload = get_u32(header + 8);
    if (version == kStateVersion && payload == kStatePayloadBytes) return kStateBytes;
    if (version == 1 && payload == kStateVersion1Bytes - kStateHeaderBytes - 4)
        return kStateVersion1Bytes;
    return 0;
}

bool state_header_valid(const uint8_t* header, size_t size) {
    return state_record_bytes(header, size) != 0;
}

double value_of(const StateRecord& state, int32_t index) {
    if (index == nym_params::kBypassIndex) return state.bypass ? 1.0 : 0.0;
    // The three doubles of a band are reached through a member pointer; what remains is looked up
    // in the table, after is_value has vouched for the index.
    if (nym_params::is_valid(index))
        return state.bands[nym_params::band_of(index)].*field_of(nym_params::kind_of(index));
    if (!nym_params::is_value(index)) return 0.0;
    const nym_params::Parameter& p = nym_params::kParameters[index];
    switch (p.kind) {
    case nym_params::Channels: return state.bands[p.band].channels;
    case nym_params::BandOn: return state.bands[p.band].on ? 1.0 : 0.0;
    case nym_params::Shape: return state.bands[p.band].shape;
    case nym_params::OutputLevel: return state.output_db;
    case nym_params::Listen: return state.listen;
    default: return 0.0;
    }
}

void set_value(StateRecord& state, int32_t index, double value) {
    if (index == nym_params::kBypassIndex) {
        state.bypass = value >= 0.5;
    } else if (nym_params::is_valid(index)) {
        // Stored without clamping, so decode_state tests the range before calling.
        state.bands[nym_params::band_of(index)].*field_of(nym_params::kind_of(index)) = value;
    } else if (nym_params::is_value(index) && std::isfinite(value)) {
        // Only finite values get here, since lround has no defined result for NaN. With a range of
        // 0 to 3, 2.5 rounds to 3 and 7 is clamped to 3.
        const nym_params::Parameter& p = nym_params::kParameters[index];
        // A stepped value is its nearest step within the range.
        const int32_t step =
            static_cast<int32_t>(std::lround(std::clamp(value, p.minimum, p.maximum)));
        switch (p.kind) {
        case nym_params::Channels: state.bands[p.band].channels = step; break;
        case nym_params::BandOn: state.bands[p.band].on = step != 0; break;
        case nym_params::Shape: state.bands[p.band].shape = step; break;
        case nym_params::OutputLevel: state.output_db = value; break;
        case nym_params::Listen: state.listen = step; break;
        default: break;
        }
    }
}

StateRecord default_state() {
    StateRecord state;
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
        set_value(state, i, nym_params::kParameters[i].default_value);
    }
    return state;
}

namespace {

bool read_step(const uint8_t* p, int32_t index, StateRecord& read) {
    const uint32_t v = get_u32(p);
    // Refused here because set_value would clamp the number and hide the damage. A negative step,
    // stored as a huge unsigned number, fails the same test.
    if (v > static_cast<uint32_t>(nym_params::kParameters[index].maximum)) return false;
    set_value(read, index, static_cast<double>(v));
    return true;
}

}  // namespace

// All or nothing: on false, state is untouched. Bytes beyond the record's own length are ignored.
bool decode_state(const uint8_t* bytes, size_t size, StateRecord& state) {
    const size_t length = state_record_bytes(bytes, size);
    if (length == 0 || size < length) return false;
    const size_t checksum_at = length - 4;
    if (get_u32(bytes + checksum_at) != crc32(bytes, checksum_at)) return false;

    // Whatever the record does not hold keeps its default: all the later fields for version 1, and
    // the shapes of the inner bands for both.
    StateRecord read = default_state();
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        const uint8_t* band = bytes + kStateHeaderBytes + 24 * b;
        for (int32_t kind = 0; kind < 3; ++kind) {
            const double v = get_f64(band + 8 * kind);
            // Parameters run three to a band: the gain of band 2 is index 3 * 2 + 2 = 8.
            const nym_params::Range range = nym_params::range_of(3 * b + kind);
            // The finite test is needed for NaN, which passes both comparisons.
            if (!std::isfinite(v) || v < range.minimum || v > range.maximum) return false;
            set_value(read, 3 * b + kind, v);
        }
    }
    const uint32_t bypass = get_u32(bytes + kBypassOffset);
    if (bypass > 1) return false;
    read.bypass = bypass == 1;
    // In a version 1 record these offsets would hit the checksum and then run past the end.
    if (length == kStateBytes) {
        for (int32_t b = 0; b < kBandsPerChannel; ++b) {
            if (!read_step(bytes + kChannelsOffset + 4 * b, nym_params::channels_index(b), read) ||
                !read_step(bytes + kOnOffset + 4 * b, nym_params::band_on_index(b), read))
                return false;
        }
        if (!read_step(bytes + kShapeOffset, nym_params::kLfShapeIndex, read) ||
            !read_step(bytes + kShapeOffset + 4, nym_params::kHfShapeIndex, read) ||
            !read_step(bytes + kListenOffset, nym_params::kListenIndex, read))
            return false;
        const double output = get_f64(bytes + kOutputOffset);
        const nym_params::Parameter& p = nym_params::kParameters[nym_params::kOutputLevelIndex];
        if (!std::isfinite(output) || output < p.minimum || output > p.maximum) return false;
        read.output_db = output;
    }
    state = read;
    return true;
}

}  // namespace nym_dsp
