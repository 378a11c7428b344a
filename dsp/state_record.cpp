#include "dsp/state_record.h"

#include "dsp/parameters.h"

#include <bit>
#include <cmath>

namespace nym_dsp {

namespace {

constexpr uint8_t kMagic[4] = {'N', '3', 'E', 'Q'};

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void put_f64(uint8_t* p, double d) {
    const uint64_t v = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

double get_f64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return std::bit_cast<double>(v);
}

// CRC-32 with the reflected polynomial 0xEDB88320, bit by bit: a record is tiny.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

constexpr size_t kBypassOffset = kStateHeaderBytes + 3 * kBandsPerChannel * 8;
constexpr size_t kChecksumOffset = kBypassOffset + 4;

}  // namespace

StateRecord state_of(const Engine& engine) {
    StateRecord state;
    for (int32_t b = 0; b < kBandsPerChannel; ++b) state.bands[b] = engine.band_setting(b);
    state.bypass = engine.bypass();
    return state;
}

void apply_state(Engine& engine, const StateRecord& state) {
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        if (state.bands[b] != engine.band_setting(b)) engine.set_band(b, state.bands[b]);
    }
    engine.set_bypass(state.bypass);
}

std::array<uint8_t, kStateBytes> encode_state(const StateRecord& state) {
    std::array<uint8_t, kStateBytes> bytes{};
    uint8_t* p = bytes.data();
    for (int i = 0; i < 4; ++i) p[i] = kMagic[i];
    put_u32(p + 4, kStateVersion);
    put_u32(p + 8, static_cast<uint32_t>(kStatePayloadBytes));
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        uint8_t* band = p + kStateHeaderBytes + 24 * b;
        put_f64(band, state.bands[b].q);
        put_f64(band + 8, state.bands[b].freq);
        put_f64(band + 16, state.bands[b].gain_db);
    }
    put_u32(p + kBypassOffset, state.bypass ? 1u : 0u);
    put_u32(p + kChecksumOffset, crc32(p, kChecksumOffset));
    return bytes;
}

bool state_header_valid(const uint8_t* header, size_t size) {
    if (header == nullptr || size < kStateHeaderBytes) return false;
    for (int i = 0; i < 4; ++i) {
        if (header[i] != kMagic[i]) return false;
    }
    return get_u32(header + 4) == kStateVersion && get_u32(header + 8) == kStatePayloadBytes;
}

double value_of(const StateRecord& state, int32_t index) {
    if (index == nym_params::kBypassIndex) return state.bypass ? 1.0 : 0.0;
    if (!nym_params::is_valid(index)) return 0.0;
    return state.bands[nym_params::band_of(index)].*field_of(nym_params::kind_of(index));
}

void set_value(StateRecord& state, int32_t index, double value) {
    if (index == nym_params::kBypassIndex) {
        state.bypass = value >= 0.5;
    } else if (nym_params::is_valid(index)) {
        state.bands[nym_params::band_of(index)].*field_of(nym_params::kind_of(index)) = value;
    }
}

StateRecord default_state() {
    StateRecord state;
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
        set_value(state, i, nym_params::kParameters[i].default_value);
    }
    return state;
}

bool decode_state(const uint8_t* bytes, size_t size, StateRecord& state) {
    if (size < kStateBytes || !state_header_valid(bytes, size)) return false;
    if (get_u32(bytes + kChecksumOffset) != crc32(bytes, kChecksumOffset)) return false;

    StateRecord read;
    for (int32_t b = 0; b < kBandsPerChannel; ++b) {
        const uint8_t* band = bytes + kStateHeaderBytes + 24 * b;
        for (int32_t kind = 0; kind < 3; ++kind) {
            const double v = get_f64(band + 8 * kind);
            const nym_params::Range range = nym_params::range_of(3 * b + kind);
            if (!std::isfinite(v) || v < range.minimum || v > range.maximum) return false;
            set_value(read, 3 * b + kind, v);
        }
    }
    const uint32_t bypass = get_u32(bytes + kBypassOffset);
    if (bypass > 1) return false;
    read.bypass = bypass == 1;
    state = read;
    return true;
}

}  // namespace nym_dsp
