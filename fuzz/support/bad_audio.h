// Audio from a broken upstream plug-in, for every fuzz target: the values a host may pass
// on although no signal should hold them, and the bounds within which the output must
// stay finite.
#pragma once

#include <cstdint>
#include <limits>

namespace nym_fuzz {

// Five stable bands of at most +20 dB each amplify a bounded signal by a bounded factor:
// even with generous allowance for the crossfades and high-Q ringing, input up to 1e6
// stays many decades away from the float range, so any non-finite output is a fault.
constexpr double kInputBound = 1e6;
// Input up to this magnitude leaves even a 32-bit output finite (the same reasoning, with
// room for the gain); beyond it the signal itself may no longer fit in a float.
constexpr double kFloatSafeBound = 1e30;

// One of the bad values, picked by `random`: not-a-number of either sign, infinities,
// the largest values, one beyond what a float output can carry after gain, subnormals.
template <typename Sample>
Sample bad_sample(uint64_t random) {
    using limits = std::numeric_limits<Sample>;
    static const Sample kBad[] = {limits::quiet_NaN(), -limits::quiet_NaN(), limits::infinity(),
                                  -limits::infinity(),  limits::max(),       -limits::max(),
                                  limits::max() / 3,    static_cast<Sample>(1e30),
                                  limits::denorm_min(), -limits::min() / 2};
    return kBad[random % (sizeof kBad / sizeof kBad[0])];
}

// `ordinary`, or for one value of `random` in eight, a bad sample instead.
template <typename Sample>
Sample with_bad_samples(Sample ordinary, uint64_t random) {
    if (random % 8 != 0) return ordinary;
    return bad_sample<Sample>(random >> 3);
}

}  // namespace nym_fuzz
