// The settings a host saves with a session and gives back when it loads one: every band's
// Q, frequency and level in physical units and the bypass, as a small versioned binary
// record. The bytes are the same on every machine (little-endian, IEEE doubles), so a
// session saved on one system opens on another.
//
// Layout, version 2 (200 bytes):
//   0  "N3EQ"              magic
//   4  uint32 version      2
//   8  uint32 payload size 184, the bytes from offset 12 up to the checksum
//  12  15 doubles          q, freq, gain_db of bands LF, LMF, MF, HMF, HF
// 132  uint32 bypass       0 or 1
// 136  5 uint32            each band's channels, 0 Stereo .. 4 Right
// 156  5 uint32            each band on (1) or off (0)
// 176  2 uint32            the LF and the HF band's shape, 0 shelf, 1 cut
// 184  double              the output level in dB
// 192  uint32 listen       0 off, 1 + band
// 196  uint32 checksum     CRC-32 (IEEE) of bytes 0 to 195
//
// Version 1 (140 bytes, release 1.1.0) is the same up to the bypass, its checksum at 136;
// it reads with every later value at its default.
//
// A record is refused whole when anything is off: the magic, the version, the size, the
// checksum, a value that is not finite or lies outside its parameter's range, a bypass
// other than 0 or 1. Nothing is then changed.
#pragma once

#include "dsp/engine.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace nym_dsp {

struct StateRecord {
    BandSetting bands[kBandsPerChannel];
    bool bypass = false;
    double output_db = 0.0;
    int32_t listen = 0;

    friend bool operator==(const StateRecord&, const StateRecord&) = default;
};

// Value `index` of dsp/description.h as the record holds it: a band field, or the bypass
// as 0 or 1.
double value_of(const StateRecord& state, int32_t index);
// Sets value `index`; the bypass is on from 0.5. An index that is not a value is ignored.
void set_value(StateRecord& state, int32_t index, double value);

// Every value at its default.
StateRecord default_state();

constexpr uint32_t kStateVersion = 2;
// Read first: it tells how many bytes follow.
constexpr size_t kStateHeaderBytes = 12;
constexpr size_t kStatePayloadBytes = 3 * kBandsPerChannel * 8 + 4 + 12 * 4 + 8 + 4;
// What this build writes; the longest record it reads.
constexpr size_t kStateBytes = kStateHeaderBytes + kStatePayloadBytes + 4;
constexpr size_t kStateVersion1Bytes = 140;

// The record of the engine's requested settings and bypass.
StateRecord state_of(const Engine& engine);
// Requests every band's setting (transitions as for any change) and the bypass.
void apply_state(Engine& engine, const StateRecord& state);

std::array<uint8_t, kStateBytes> encode_state(const StateRecord& state);

// Checks a header alone: true when it is ours, of a version this build reads, with that
// version's size.
bool state_header_valid(const uint8_t* header, size_t size);
// The whole length of the record a valid header starts (kStateBytes or
// kStateVersion1Bytes); 0 for any other header.
size_t state_record_bytes(const uint8_t* header, size_t size);
// Decodes a whole record; false, with `state` untouched, when anything is off.
bool decode_state(const uint8_t* bytes, size_t size, StateRecord& state);

}  // namespace nym_dsp
