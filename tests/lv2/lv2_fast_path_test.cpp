// The plug-in's run against the plain sample-by-sample loop over the same bands: every
// output sample and the whole state of every band must have the same bits, through a
// random session of port changes between runs of many lengths, for each way a host may
// lay out the audio buffers.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lv2_host.h"
#include "nym3bandeq_core.h"
#include "nym3bandeq_lv2.h"

using namespace lv2_test;

namespace {

bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Empty when the sections agree in their design and running state, else the first field
// that differs.
std::string section_mismatch(const Nym2ndSection& a, const Nym2ndSection& b) {
    if (a.type != b.type) return "type";
    if (a.hist_pos != b.hist_pos) return "hist_pos";
    const struct {
        const char* name;
        double x, y;
    } scalars[] = {
        {"dt", a.dt, b.dt},       {"q", a.q, b.q},          {"freq", a.freq, b.freq},
        {"gain_db", a.gain_db, b.gain_db}, {"x1", a.x1, b.x1}, {"x2", a.x2, b.x2},
        {"a1", a.a1, b.a1},       {"a0", a.a0, b.a0},       {"b1", a.b1, b.b1},
        {"b0", a.b0, b.b0},       {"d", a.d, b.d},          {"phi11", a.phi11, b.phi11},
        {"phi12", a.phi12, b.phi12}, {"phi21", a.phi21, b.phi21}, {"phi22", a.phi22, b.phi22},
    };
    for (const auto& s : scalars) {
        if (!same_bits(s.x, s.y)) return s.name;
    }
    for (int k = 0; k < kKernelTaps; ++k) {
        if (!same_bits(a.hist[k], b.hist[k])) return "hist[" + std::to_string(k) + "]";
        if (!same_bits(a.gamma1[k], b.gamma1[k])) return "gamma1[" + std::to_string(k) + "]";
        if (!same_bits(a.gamma2[k], b.gamma2[k])) return "gamma2[" + std::to_string(k) + "]";
    }
    return {};
}

// Everything the audio side owns in a band; queue slots never pushed hold garbage.
std::string band_mismatch(const DepoppedNym2ndSection& a, const DepoppedNym2ndSection& b) {
    if (a.mode != b.mode) return "mode";
    if (a.active != b.active) return "active";
    if (a.counter != b.counter) return "counter";
    if (a.queue_read != b.queue_read || a.queue_write != b.queue_write) return "queue indexes";
    if (a.overflow_seq != b.overflow_seq || a.overflow_taken != b.overflow_taken) {
        return "overflow";
    }
    if (!same_bits(a.q, b.q) || !same_bits(a.freq, b.freq) || !same_bits(a.gain_db, b.gain_db)) {
        return "setting";
    }
    for (int s = 0; s < 2; ++s) {
        const std::string m = section_mismatch(a.sections[s], b.sections[s]);
        if (!m.empty()) return "section " + std::to_string(s) + ": " + m;
    }
    return {};
}

enum class Layout { Separate, InPlace, Crossed };

struct LayoutCase {
    Layout layout;
    const char* name;
};

TEST(Lv2FastPath, RunEqualsThePlainLoopOverTheSameBands) {
    const LayoutCase layouts[] = {
        {Layout::Separate, "separate buffers"},
        {Layout::InPlace, "each output on its own input"},
        {Layout::Crossed, "each output on the other channel's input"},
    };
    // Around the pipeline's and the scratch stretch's lengths, and well beyond them.
    const uint32_t lengths[] = {1, 4096, 0, 2, 7, 127, 128, 129, 511, 512, 513, 1000, 1,
                                4096, 45, 300, 3, 2048, 1, 64};
    const double rate = 44100.0;

    for (const LayoutCase& lc : layouts) {
        SCOPED_TRACE(lc.name);
        std::mt19937 gen(2024);
        nym_lv2::Nym3BandEQ_LV2 plugin(rate);
        float controls[kControlPorts];
        DepoppedNym2ndSection plain[2][5];
        for (uint32_t c = 0; c < kControlPorts; ++c) {
            controls[c] = static_cast<float>(kControls[c].default_value);
            plugin.connect_port(kFirstControlPort + c, &controls[c]);
        }
        for (int ch = 0; ch < 2; ++ch) {
            for (int b = 0; b < 5; ++b) {
                plain[ch][b] = DepoppedNym2ndSection(kBandTypes[b], rate, 1.0,
                                                     kControls[3 * b + 1].default_value, 0.0);
            }
        }
        plugin.activate();

        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("run " + std::to_string(step));
            // Between runs: none to several ports moved, at times to the value they hold;
            // the plain loop's bands get a band's whole setting once if any of its moved.
            bool moved[5] = {};
            const int writes = std::uniform_int_distribution<int>(0, 4)(gen);
            for (int w = 0; w < writes; ++w) {
                const uint32_t c = std::uniform_int_distribution<uint32_t>(0, kControlPorts - 1)(gen);
                float value = controls[c];
                if (std::uniform_int_distribution<int>(0, 5)(gen) != 0) {
                    value = std::uniform_real_distribution<float>(
                        static_cast<float>(kControls[c].minimum),
                        static_cast<float>(kControls[c].maximum))(gen);
                }
                if (value != controls[c]) moved[c / 3] = true;
                controls[c] = value;
            }
            for (int b = 0; b < 5; ++b) {
                if (!moved[b]) continue;
                for (int ch = 0; ch < 2; ++ch) {
                    plain[ch][b].push(controls[3 * b], controls[3 * b + 1], controls[3 * b + 2]);
                }
            }

            const uint32_t n = lengths[static_cast<size_t>(step) % std::size(lengths)];
            const Stereo in = stereo_noise(n, 500 + static_cast<uint32_t>(step));
            Stereo want{std::vector<float>(n), std::vector<float>(n)};
            for (uint32_t i = 0; i < n; ++i) {
                double l = in.l[i], r = in.r[i];
                for (int b = 0; b < 5; ++b) l = plain[0][b].process(l);
                for (int b = 0; b < 5; ++b) r = plain[1][b].process(r);
                want.l[i] = static_cast<float>(l);
                want.r[i] = static_cast<float>(r);
            }

            Stereo buffers = in;
            Stereo separate{std::vector<float>(n, 7.0f), std::vector<float>(n, 7.0f)};
            float* a = buffers.l.data();
            float* b = buffers.r.data();
            const std::vector<float>* got_l = &buffers.l;
            const std::vector<float>* got_r = &buffers.r;
            switch (lc.layout) {
            case Layout::Separate:
                plugin.connect_port(0, a);
                plugin.connect_port(1, b);
                plugin.connect_port(2, separate.l.data());
                plugin.connect_port(3, separate.r.data());
                got_l = &separate.l;
                got_r = &separate.r;
                break;
            case Layout::InPlace:
                plugin.connect_port(0, a);
                plugin.connect_port(1, b);
                plugin.connect_port(2, a);
                plugin.connect_port(3, b);
                break;
            case Layout::Crossed:
                plugin.connect_port(0, a);
                plugin.connect_port(1, b);
                plugin.connect_port(2, b);
                plugin.connect_port(3, a);
                got_l = &buffers.r;
                got_r = &buffers.l;
                break;
            }
            plugin.run(n);
            ASSERT_EQ(first_difference(*got_l, want.l), -1);
            ASSERT_EQ(first_difference(*got_r, want.r), -1);
            for (int ch = 0; ch < 2; ++ch) {
                for (int k = 0; k < 5; ++k) {
                    ASSERT_EQ(band_mismatch(plugin.band(ch, k), plain[ch][k]), "")
                        << "channel " << ch << " band " << k;
                }
            }
        }
    }
}

}  // namespace
