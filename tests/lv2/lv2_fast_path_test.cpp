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
#include "dsp/section.h"
#include "lv2/nym3bandeq_lv2.h"
#include "record_bits.h"

using namespace lv2_test;

namespace {

using record_bits::band_mismatch;
using record_bits::same_bits;

// LV2 lets a host put an output on an input's buffer unless the plug-in declares otherwise.
// Crossed is the hardest case: writing the left output destroys right input that has not been read
// yet, so both channels must be read before either is written over.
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
        // Seeded anew for each layout, so all three go through the same port changes and a failure
        // in just one points at its buffers.
        std::mt19937 gen(2024);
        nym_lv2::Nym3BandEQ_LV2 plugin(rate);
        // The plug-in keeps pointers to these floats, so a plain write to the array is how a port
        // moves between runs.
        float controls[kControlPorts];
        DepoppedNym2ndSection plain[2][5];
        for (uint32_t c = 0; c < kControlPorts; ++c) {
            controls[c] = static_cast<float>(kControls[c].default_value);
            plugin.connect_port(kFirstControlPort + c, &controls[c]);
        }
        for (int ch = 0; ch < 2; ++ch) {
            for (int b = 0; b < 5; ++b) {
                // Each band has three controls in a row: band 2 has 6, 7 and 8, with its frequency
                // at 7. The 1.0 and 0.0 must agree with the defaults of the other two, because the
                // plug-in reads its settings from the ports.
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
                // One time in six the port is written with the value it already holds, which must
                // not count as a change.
                if (std::uniform_int_distribution<int>(0, 5)(gen) != 0) {
                    value = std::uniform_real_distribution<float>(
                        static_cast<float>(kControls[c].minimum),
                        static_cast<float>(kControls[c].maximum))(gen);
                }
                // Compared before the store below, while the old value is still there. Control 7
                // marks band 7 / 3 = 2.
                if (value != controls[c]) moved[c / 3] = true;
                controls[c] = value;
            }
            for (int b = 0; b < 5; ++b) {
                if (!moved[b]) continue;
                for (int ch = 0; ch < 2; ++ch) {
                    // A setting still waiting is replaced, as the plug-in's engine does.
                    DepoppedNym2ndSection& band = plain[ch][b];
                    // A false result means that no setting was waiting to be replaced, so the new
                    // one is pushed instead. Both channels get the same setting.
                    if (!band.replace_newest(controls[3 * b], controls[3 * b + 1],
                                             controls[3 * b + 2])) {
                        band.push(controls[3 * b], controls[3 * b + 1], controls[3 * b + 2]);
                    }
                }
            }

            // Twenty lengths over 60 steps, so the list is used three times: step 22 takes entry
            // 2, a run of no frames. The bands are compared after that run too, with the port
            // changes made before it.
            const uint32_t n = lengths[static_cast<size_t>(step) % std::size(lengths)];
            // Left seeds run from 500 to 559 and right seeds from 1500 to 1559, so no run repeats
            // another's seed and the channels differ.
            const Stereo in = stereo_noise(n, 500 + static_cast<uint32_t>(step));
            Stereo want{std::vector<float>(n), std::vector<float>(n)};
            for (uint32_t i = 0; i < n; ++i) {
                // The signal stays in double through all five bands and is rounded to float once
                // at the end; rounding between bands would change the bits.
                double l = in.l[i], r = in.r[i];
                for (int b = 0; b < 5; ++b) l = plain[0][b].process(l);
                for (int b = 0; b < 5; ++b) r = plain[1][b].process(r);
                want.l[i] = static_cast<float>(l);
                want.r[i] = static_cast<float>(r);
            }

            Stereo buffers = in;
            // Filled with 7 so that a sample the plug-in fails to write shows up as a difference.
            Stereo separate{std::vector<float>(n, 7.0f), std::vector<float>(n, 7.0f)};
            float* a = buffers.l.data();
            float* b = buffers.r.data();
            // The results are in the input buffers unless a case below says otherwise.
            const std::vector<float>* got_l = &buffers.l;
            const std::vector<float>* got_r = &buffers.r;
            // The audio ports are connected again before every run, since the buffers live for one
            // step and the old pointers are then dead.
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
                // The left output was connected to the right channel's buffer, so the results are
                // read back crossed as well.
                got_l = &buffers.r;
                got_r = &buffers.l;
                break;
            }
            plugin.run(n);
            ASSERT_EQ(first_difference(*got_l, want.l), -1);
            ASSERT_EQ(first_difference(*got_r, want.r), -1);
            for (int ch = 0; ch < 2; ++ch) {
                for (int k = 0; k < 5; ++k) {
                    // An empty string means equal. State is checked after every run because a
                    // wrong band may not show in the output yet, above all after a run of one
                    // sample or none.
                    ASSERT_EQ(band_mismatch(plugin.band(ch, k), plain[ch][k]), "")
                        << "channel " << ch << " band " << k;
                }
            }
        }
    }
}

}  // namespace
