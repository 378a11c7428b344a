// splitmix64: a small, fully specified generator, so that whatever is drawn from it (test
// designs, fuzz samples, session inputs) is the same sequence on every standard library
// and every system.
#pragma once

#include <cstdint>

namespace nym_test {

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

}  // namespace nym_test
