// What every fuzz target reads its calls from: the fuzzer's bytes, taken in order and
// zero once they run out (so that every input is a whole sequence of calls), and a
// generator seeded from them, so that long blocks of samples cost few input bytes.
#pragma once

#include "tests/support/split_mix.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nym_fuzz {

// Little-endian fields of any width from the fuzzer's bytes.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }
    // Any 64 bits as a double: NaNs, infinities and subnormals included.
    double f64() {
        const uint64_t bits = u64();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The samples' generator: the tests' splitmix64, the same sequence on every build.
using SplitMix = nym_test::SplitMix;

}  // namespace nym_fuzz
