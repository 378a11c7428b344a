// The state records release 1.1.0 saved (tests/data/state-1.1.0/), and their values read
// from the bytes by hand: fifteen little-endian doubles from offset 12, the bypass at 132.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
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

// The settings of each record, as README.md there gives them: by parameter name, every other
// value at its default. Written from the README, not from the bytes, so that a reader that
// took the wrong offsets or units is caught.
struct Session {
    const char* file;
    std::vector<std::pair<const char*, double>> settings;

    // The value of the parameter called `name` in this session.
    double value(const char* name, double default_value) const {
        for (const auto& [setting, value] : settings)
            if (std::strcmp(setting, name) == 0) return value;
        return default_value;
    }
};

inline std::vector<Session> sessions() {
    const std::vector<std::pair<const char*, double>> radio = {
        {"LF Frequency", 250.0},  {"LF Level", -18.0}, {"MF Quality", 0.8},
        {"MF Frequency", 1800.0}, {"MF Level", 6.0},   {"HF Frequency", 4000.0},
        {"HF Level", -18.0}};
    std::vector<std::pair<const char*, double>> extremes = radio;
    extremes.insert(
        extremes.end(),
        {{"LMF Quality", 9.9}, {"LMF Frequency", 120.0}, {"LMF Level", -20.0}, {"Bypass", 1.0}});
    return {{"defaults.n3eq", {}}, {"small-radio.n3eq", radio}, {"extremes-bypassed.n3eq", extremes}};
}

}  // namespace state_fixtures
