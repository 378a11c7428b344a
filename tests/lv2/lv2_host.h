// A minimal LV2 host for the tests: it drives a descriptor exactly as a host does
// (instantiate, connect every port, activate, run, deactivate, cleanup) and owns the
// control values the instance reads.
#pragma once

#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "lv2_test_support.h"

namespace lv2_test {

struct Stereo {
    std::vector<float> l, r;
};

inline Stereo stereo_noise(size_t frames, uint32_t seed) {
    return {noise(frames, seed), noise(frames, seed + 1000)};
}

// -1 when a and b hold the same bits at every index, else the first index that differs.
inline long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

class Host {
public:
    Host(const LV2_Descriptor* descriptor, double rate) : descriptor_(descriptor) {
        handle_ = descriptor_->instantiate(descriptor_, rate, "/nonexistent/bundle/", features_);
        if (handle_ == nullptr) return;
        for (uint32_t c = 0; c < kControlPorts; ++c) {
            controls_[c] = static_cast<float>(kControls[c].default_value);
            descriptor_->connect_port(handle_, kFirstControlPort + c, &controls_[c]);
        }
        descriptor_->connect_port(handle_, kLatencyPort, &latency_);
        if (descriptor_->activate != nullptr) descriptor_->activate(handle_);
    }
    ~Host() {
        if (handle_ == nullptr) return;
        if (descriptor_->deactivate != nullptr) descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool ok() const { return handle_ != nullptr; }
    // A port the host does not connect by itself (the bypass).
    void connect(uint32_t port, float* data) { descriptor_->connect_port(handle_, port, data); }
    void set(uint32_t control, float value) { controls_[control] = value; }
    float latency() const { return latency_; }
    void clear_latency() { latency_ = -1.0f; }

    void reactivate() {
        if (descriptor_->deactivate != nullptr) descriptor_->deactivate(handle_);
        if (descriptor_->activate != nullptr) descriptor_->activate(handle_);
    }

    // One run on the given buffers, which may alias one another as a host may make them.
    void run(const float* in_l, const float* in_r, float* out_l, float* out_r, uint32_t frames) {
        descriptor_->connect_port(handle_, 0, const_cast<float*>(in_l));
        descriptor_->connect_port(handle_, 1, const_cast<float*>(in_r));
        descriptor_->connect_port(handle_, 2, out_l);
        descriptor_->connect_port(handle_, 3, out_r);
        descriptor_->run(handle_, frames);
    }

    // The whole input through separate buffers, in runs of the given lengths (one run of
    // everything when empty); runs past the end are cut short.
    Stereo process(const Stereo& in, const std::vector<uint32_t>& runs = {}) {
        const size_t frames = in.l.size();
        Stereo out{std::vector<float>(frames, 7.0f), std::vector<float>(frames, 7.0f)};
        size_t pos = 0;
        auto one = [&](size_t n) {
            n = std::min(n, frames - pos);
            run(in.l.data() + pos, in.r.data() + pos, out.l.data() + pos, out.r.data() + pos,
                static_cast<uint32_t>(n));
            pos += n;
        };
        if (runs.empty()) {
            one(frames);
        } else {
            for (uint32_t n : runs) one(n);
            if (pos < frames) one(frames - pos);
        }
        return out;
    }

private:
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_ = nullptr;
    const LV2_Feature* const features_[1] = {nullptr};
    std::array<float, kControlPorts> controls_{};
    float latency_ = -1.0f;
};

}  // namespace lv2_test
