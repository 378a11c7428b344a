#include "lv2/nym3bandeq_lv2.h"
#include "lv2/audio_tap_extension.h"

#include "dsp/parameters.h"
#include "dsp/state_record.h"
#include "plugin_core/value_mirror.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace nym_lv2 {

// A setting that arrives while the band still waits to take the previous one replaces it, so
// a band automated at every run keeps up with the host instead of working off each run's
// setting one transition after another.
namespace {

// What an unconnected control port reads.
const float kUnconnected = std::numeric_limits<float>::quiet_NaN();

uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

Nym3BandEQ_LV2::Nym3BandEQ_LV2(double sample_rate)
    : engine_(sample_rate, nym_dsp::Pending::Newest) {
    std::fill(std::begin(control_ports_), std::end(control_ports_), &kUnconnected);
}

void Nym3BandEQ_LV2::connect_port(uint32_t port, void* data) {
    static_assert(InputLeft == 0 && InputRight == 1 && OutputLeft == 2 && OutputRight == 3);
    // The audio ports first: many hosts connect them before every run.
    if (port < OutputLeft) {
        inputs_[port] = static_cast<const float*>(data);
        return;
    }
    if (port <= OutputRight) {
        outputs_[port - OutputLeft] = static_cast<float*>(data);
        return;
    }
    const float* control = data != nullptr ? static_cast<const float*>(data) : &kUnconnected;
    switch (port) {
    case LatencyOutput: latency_ = static_cast<float*>(data); break;
    default:
        if (port >= FirstControl && port < FirstControl + kNumControls) {
            control_ports_[port - FirstControl] = control;
            find_stretches();
        } else if (port >= Enabled && port < PortCount) {
            control_ports_[kEnabledSlot + (port - Enabled)] = control;
            find_stretches();
        }
        break;
    }
}

namespace {

// Whether slots [from, to) point at consecutive floats.
bool consecutive(const float* const* ports, int32_t from, int32_t to) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(ports[from]);
    for (int32_t slot = from; slot < to; ++slot) {
        if (ports[slot] == &kUnconnected ||
            reinterpret_cast<uintptr_t>(ports[slot]) !=
                first + static_cast<uintptr_t>(slot - from) * sizeof(float))
            return false;
    }
    return true;
}

}  // namespace

void Nym3BandEQ_LV2::find_stretches() {
    const bool both = consecutive(control_ports_, 0, kEnabledSlot) &&
                      consecutive(control_ports_, kEnabledSlot, kHeardValues);
    band_stretch_ = both ? control_ports_[0] : nullptr;
    later_stretch_ = both ? control_ports_[kEnabledSlot] : nullptr;
}

void Nym3BandEQ_LV2::activate() {
    engine_.reset();
    heard_taken_ = false;
}

// A band whose setting moved gets one complete setting, however many of its three ports
// moved, and goes through the same click-free transition as in the VST2 module; if an
// earlier one still waits, the new one takes its place. Values a host should not send are
// made harmless: one outside its port's range is clamped to the limit as a float port holds
// it (the value a host reads from the .ttl and sends at the end of a slider), and one that
// is not finite is ignored, so the band keeps the last good value. The designs are made for
// the ranges only: far beyond them they yield filters that ring, overflow or divide by zero.
void Nym3BandEQ_LV2::take_control_changes(const HeardControls& heard) {
    nym_dsp::StateRecord wanted = nym_dsp::state_of(engine_);
    for (int32_t c = 0; c < kNumControls; ++c) {
        const float value = heard.values[c];
        if (!std::isfinite(value)) continue;
        const nym_params::Range range = nym_params::range_of(c);
        nym_dsp::set_value(wanted, c,
                           static_cast<double>(std::clamp(value, static_cast<float>(range.minimum),
                                                          static_cast<float>(range.maximum))));
    }
    // The later rows the same way; a stepped one goes to its nearest step.
    for (int32_t c = 0; c < kNumLaterControls; ++c) {
        const float value = heard.values[kFirstLaterSlot + c];
        if (!std::isfinite(value)) continue;
        double valid = 0.0;
        const int32_t index = nym_params::kBypassIndex + 1 + c;
        if (nym_core::valid_value(index, static_cast<double>(value), valid))
            nym_dsp::set_value(wanted, index, valid);
    }
    // A port left unconnected, or holding no number, leaves the plug-in processing.
    const float enabled = heard.values[kEnabledSlot];
    if (std::isfinite(enabled)) wanted.bypass = enabled < 0.5f;
    nym_core::request_changes(engine_, wanted);
}

namespace {

// The engine takes a signed count.
constexpr uint32_t kMaxCallFrames = uint32_t{1} << 30;

}  // namespace

void Nym3BandEQ_LV2::run(uint32_t frames) {
    // The same values again ask for what the engine already has (a value read is the whole
    // of what it sets, one ignored leaves the setting as it is), so the look at what
    // differs is made only when a port moved, bit for bit.
    bool moved = !heard_taken_;
    if (band_stretch_ != nullptr) {
        // The ports' floats as they lie, two stretches of memory against the bits kept.
        moved = moved ||
                std::memcmp(band_stretch_, last_heard_, kEnabledSlot * sizeof(float)) != 0 ||
                std::memcmp(later_stretch_, last_heard_ + kEnabledSlot,
                            (kHeardValues - kEnabledSlot) * sizeof(float)) != 0;
    } else {
        uint32_t differ = 0;
        // Unrolled: the loop's own steps were as many as the look's.
#pragma GCC unroll 32
        for (int32_t c = 0; c < kHeardValues; ++c)
            differ |= bits_of(*control_ports_[c]) ^ last_heard_[c];
        moved = moved || differ != 0;
    }
    if (moved) {
        HeardControls heard;
        for (int32_t c = 0; c < kHeardValues; ++c) {
            heard.values[c] = *control_ports_[c];
            last_heard_[c] = bits_of(heard.values[c]);
        }
        take_control_changes(heard);
        heard_taken_ = true;
    }
    if (latency_ != nullptr) *latency_ = static_cast<float>(kLatencyFrames);

    for (int32_t ch = 0; ch < kNumChannels; ++ch) {
        if (inputs_[ch] == nullptr || outputs_[ch] == nullptr) return;
    }
    if (!tap_.is_open() && frames <= kMaxCallFrames) [[likely]] {
        // Nearly every run: one call, no editor to copy for.
        engine_.process(inputs_, outputs_, static_cast<int32_t>(frames));
        return;
    }
    tap_.around(inputs_, outputs_, frames, [&] {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, kMaxCallFrames);
            const float* in[kNumChannels] = {inputs_[0] + done, inputs_[1] + done};
            float* out[kNumChannels] = {outputs_[0] + done, outputs_[1] + done};
            engine_.process(in, out, static_cast<int32_t>(n));
            done += n;
        }
    });
}

namespace {

LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const*) {
    if (!nym_params::accepts_sample_rate(sample_rate)) return nullptr;
    return new (std::nothrow) Nym3BandEQ_LV2(sample_rate);
}

Nym3BandEQ_LV2& plugin(LV2_Handle handle) {
    return *static_cast<Nym3BandEQ_LV2*>(handle);
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
    plugin(handle).connect_port(port, data);
}

void activate(LV2_Handle handle) {
    plugin(handle).activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    plugin(handle).run(frames);
}

void cleanup(LV2_Handle handle) {
    delete static_cast<Nym3BandEQ_LV2*>(handle);
}

int32_t open_tap(LV2_Handle handle) { return plugin(handle).audio_tap().open() ? 1 : 0; }

void close_tap(LV2_Handle handle) { plugin(handle).audio_tap().close(); }

// The bypass is the UI's to know: it has the Enabled port's value from the host.
int32_t read_tap(LV2_Handle handle, float* const* channels, int32_t capacity, int32_t* bypassed) {
    *bypassed = 0;
    return plugin(handle).audio_tap().read(channels, capacity);
}

constexpr AudioTapExtension kAudioTap = {open_tap, close_tap, read_tap};

const void* extension_data(const char* uri) {
    if (uri != nullptr && std::strcmp(uri, kAudioTapExtensionUri) == 0) return &kAudioTap;
    return nullptr;
}

constexpr LV2_Descriptor kDescriptor = {
    kPluginUri, instantiate, connect_port, activate, run, nullptr, cleanup, extension_data,
};

}  // namespace

const LV2_Descriptor* descriptor() {
    return &kDescriptor;
}

}  // namespace nym_lv2
