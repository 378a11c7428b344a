// Bit-for-bit comparisons of the filter core's records, for the tests that check one way
// of running the bands against another (fast path against plain loop, a band against
// sections stepped by hand, a drained instance against fresh designs). Each mismatch
// function answers "" when the records agree, else the first field that differs with both
// values, so that a failure says where the two ways parted.
#pragma once

#include "dsp/section.h"

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>

namespace record_bits {

inline bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
inline bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// A value with every digit it has and its bits.
inline std::string show(double v) {
    std::ostringstream os;
    os.precision(17);
    os << v << " (0x" << std::hex << std::bit_cast<uint64_t>(v) << ")";
    return os.str();
}

namespace detail {

struct Field {
    const char* name;
    double a, b;
};

template <size_t N>
std::string first_difference(const Field (&fields)[N]) {
    for (const Field& f : fields)
        if (!same_bits(f.a, f.b)) return std::string(f.name) + ": " + show(f.a) + " vs " + show(f.b);
    return {};
}

inline std::string tap_difference(const char* name, const double (&a)[kKernelTaps],
                                  const double (&b)[kKernelTaps]) {
    for (int k = 0; k < kKernelTaps; ++k)
        if (!same_bits(a[k], b[k]))
            return std::string(name) + "[" + std::to_string(k) + "]: " + show(a[k]) + " vs " +
                   show(b[k]);
    return {};
}

}  // namespace detail

// The design: its parameters and everything recalculate derives from them.
inline std::string design_mismatch(const Nym2ndSection& a, const Nym2ndSection& b) {
    if (a.type != b.type) return "type: " + std::to_string(a.type) + " vs " + std::to_string(b.type);
    const detail::Field fields[] = {
        {"dt", a.dt, b.dt},          {"q", a.q, b.q},           {"freq", a.freq, b.freq},
        {"gain_db", a.gain_db, b.gain_db},                      {"a1", a.a1, b.a1},
        {"a0", a.a0, b.a0},          {"b1", a.b1, b.b1},        {"b0", a.b0, b.b0},
        {"d", a.d, b.d},             {"phi11", a.phi11, b.phi11}, {"phi12", a.phi12, b.phi12},
        {"phi21", a.phi21, b.phi21}, {"phi22", a.phi22, b.phi22},
    };
    std::string m = detail::first_difference(fields);
    if (m.empty()) m = detail::tap_difference("gamma1", a.gamma1, b.gamma1);
    if (m.empty()) m = detail::tap_difference("gamma2", a.gamma2, b.gamma2);
    return m;
}

// The design and the running state: every field of the record.
inline std::string section_mismatch(const Nym2ndSection& a, const Nym2ndSection& b) {
    std::string m = design_mismatch(a, b);
    if (!m.empty()) return m;
    if (a.hist_pos != b.hist_pos)
        return "hist_pos: " + std::to_string(a.hist_pos) + " vs " + std::to_string(b.hist_pos);
    const detail::Field state[] = {{"x1", a.x1, b.x1}, {"x2", a.x2, b.x2}};
    m = detail::first_difference(state);
    if (m.empty()) m = detail::tap_difference("hist", a.hist, b.hist);
    return m;
}

// Everything of a band but the queue slots, which hold garbage where nothing was pushed.
inline std::string band_mismatch(const DepoppedNym2ndSection& a, const DepoppedNym2ndSection& b) {
    if (a.mode != b.mode) return "mode";
    if (a.active != b.active) return "active";
    if (a.counter != b.counter) return "counter";
    if (a.warmup_len != b.warmup_len || a.fade_len != b.fade_len) return "transition lengths";
    if (a.queue_read != b.queue_read || a.queue_write != b.queue_write) return "queue indexes";
    if (a.overflow_seq != b.overflow_seq || a.overflow_taken != b.overflow_taken) return "overflow";
    const detail::Field setting[] = {
        {"setting q", a.q, b.q}, {"setting freq", a.freq, b.freq}, {"setting gain_db", a.gain_db, b.gain_db}};
    std::string m = detail::first_difference(setting);
    if (!m.empty()) return m;
    for (int s = 0; s < 2; ++s) {
        m = section_mismatch(a.sections[s], b.sections[s]);
        if (!m.empty()) return "section " + std::to_string(s) + ": " + m;
    }
    return {};
}

}  // namespace record_bits
