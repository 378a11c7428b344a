// Helpers shared by the reliability tests: which sanitizer the build runs under, random
// blocks, and the parameter mappings from the documented ranges (tests/reference/), so
// that a test can say which setting a band must end up at without asking the plug-in.
#pragma once

#include "tests/reference/documented_parameters.h"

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

// The physical value a normalised host value x in 0..1 stands for: Q, Hz or dB, from the
// documented ranges.
inline double physical(int param, float x) { return nym_reference::vst2_physical(param, x); }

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
