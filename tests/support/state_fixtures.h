// The state records release 1.1.0 saved (tests/data/state-1.1.0/), and their values read
// from the bytes by hand: fifteen little-endian doubles from offset 12, the bypass at 132.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace state_fixtures {

inline constexpr const char* kNames[] = {"defaults.n3eq", "small-radio.n3eq",
                                         "extremes-bypassed.n3eq"};

inline std::vector<uint8_t> read(const std::string& directory, const char* name) {
    std::ifstream file(directory + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Values {
    double band[15];
    bool bypass;
};

inline Values values_of(const std::vector<uint8_t>& bytes) {
    Values v{};
    for (int i = 0; i < 15; ++i) {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= uint64_t{bytes[12 + 8 * i + k]} << (8 * k);
        v.band[i] = std::bit_cast<double>(bits);
    }
    v.bypass = bytes[132] == 1;
    return v;
}

}  // namespace state_fixtures
