// What every fuzz target reads its calls from: the fuzzer's bytes, taken in order and
// zero once they run out (so that every input is a whole sequence of calls), and a
// generator seeded from them, so that long blocks of samples cost few input bytes.
#pragma once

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

// splitmix64: cheap, and the same sequence on every build.
class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double bipolar() { return unit() * 2.0 - 1.0; }                          // [-1, 1)

private:
    uint64_t state_;
};

}  // namespace nym_fuzz
