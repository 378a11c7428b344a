// Helpers shared by the reliability tests: which sanitizer the build runs under, random
// blocks, and the parameter mappings written out literally from the documented tables, so
// that a test can say which setting a band must end up at without asking the plug-in.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define NYM_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NYM_UNDER_TSAN 1
#endif
#endif
#ifndef NYM_UNDER_TSAN
#define NYM_UNDER_TSAN 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define NYM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NYM_UNDER_ASAN 1
#endif
#endif
#ifndef NYM_UNDER_ASAN
#define NYM_UNDER_ASAN 0
#endif

namespace reliability {

constexpr int kParams = 15;
constexpr int kBandsPerChannel = 5;

// The band's frequency range: Hz at normalised 0, and the span up to normalised 1.
struct FrequencyRange {
    double low;
    double span;
};
constexpr FrequencyRange kFrequencyRanges[kBandsPerChannel] = {
    {20.0, 480.0}, {40.0, 960.0}, {125.0, 7875.0}, {200.0, 17800.0}, {1800.0, 18200.0}};
constexpr int32_t kBandTypes[kBandsPerChannel] = {1, 2, 2, 2, 3};  // shelf, 3 peaks, shelf

// The physical value a normalised host value x in 0..1 stands for: Q, Hz or dB.
inline double physical(int param, float x) {
    const int band = param / 3;
    switch (param % 3) {
    case 0: return static_cast<double>(x) * 9.9 + 0.1;
    case 1: return static_cast<double>(x) * kFrequencyRanges[band].span + kFrequencyRanges[band].low;
    default: {
        const float scaled = x * 40.0f;  // a level is computed in single precision
        return static_cast<double>(scaled - 20.0f);
    }
    }
}

// What a write leaves as the parameter's normalised value: a non-finite value is
// ignored, a finite one is held to 0..1.
inline float effective_write(float previous, float written) {
    if (!std::isfinite(written)) return previous;
    return written < 0.0f ? 0.0f : (written > 1.0f ? 1.0f : written);
}

template <typename Sample>
std::vector<Sample> noise(std::size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<Sample> v(n);
    for (Sample& s : v) s = static_cast<Sample>(dist(rng));
    return v;
}

}  // namespace reliability
