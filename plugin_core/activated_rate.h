// The rate a host last activated any instance of this module at, for an editor opened
// before its own instance is activated: a session runs at one rate, so the axis it draws
// is the one the instance will get, and not a default that the first activation corrects.
// One value per loaded module (the module's own copy of this header's static), written on
// the host's main thread, read on it; atomic because hosts may activate from another.
#pragma once

#include <atomic>

namespace nym_core {

inline std::atomic<double>& activated_rate_store() {
    static std::atomic<double> rate{0.0};
    return rate;
}

inline void note_activated_rate(double rate) {
    activated_rate_store().store(rate, std::memory_order_relaxed);
}

// 0 before any activation.
inline double last_activated_rate() { return activated_rate_store().load(std::memory_order_relaxed); }

}  // namespace nym_core
