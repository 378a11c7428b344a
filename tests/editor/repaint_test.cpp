// A frame painted over the last one, where only what changed is painted again, must show
// what a whole frame drawn from nothing shows: after edits of the bands, the readout, a
// field being typed into, the bypass, and after a new size, scale, zoom or rate, which
// redraw the parts kept from frame to frame.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor_test_support.h"

namespace {

using namespace editor_test;
using nym_editor::Editor;
using nym_editor::Key;

// A target kept from frame to frame, as a window's back buffer is.
class Target {
public:
    // Cairo clears a new image surface to zero, so a fresh target starts black and holds nothing
    // of an earlier frame.
    Target(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)) {}
    ~Target() { cairo_surface_destroy(surface_); }
    // The destructor frees the surface, so a copy would free it twice. This is also why the test
    // below keeps its targets as pointers in a vector.
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // The cairo context lives for one frame, so no clip or transform carries over to the next and
    // only the pixels stay. The flush must come before pixel() reads the memory directly.
    void draw(Editor& e) {
        cairo_t* cr = cairo_create(surface_);
        e.draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // Rows are found by the stride, in bytes, which can be wider than 4 * width. RGB24 leaves the
    // top byte of each 32-bit pixel undefined, so it is masked off; otherwise two equal colours
    // could compare as different. The caller keeps x and y inside the surface, as nothing is
    // checked here.
    uint32_t pixel(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        uint32_t v;
        std::memcpy(&v, row + 4 * x, sizeof v);
        return v & 0xffffffu;
    }

private:
    cairo_surface_t* surface_;
};

using Step = std::function<void(Editor&)>;

// The steps run twice, once on each of two editors, so a step must depend on nothing but the
// editor it is given and what it sets itself.
struct RepaintCase {
    const char* name;
    std::vector<Step> steps;  // each followed by a frame
};

// Both editors of a test go through this, so they begin from the same picture. Index 5 is left as
// the editor opens, for the case that raises it.
void start(Editor& e) {
    e.set_size(1000, 560);
    e.set_value(2, -6.0);
    e.set_value(7, 2500.0);
    e.set_value(8, 6.0);
    e.set_value(12, 4.0);
    e.set_value(14, 9.0);
}

// The handle's place is in layout units while pointer events come in pixels, so it is multiplied
// by the scale: at 1.25, x = 400 becomes 500. The place is asked for at the moment of the step,
// because it moves with the band's values.
void point_at_handle(Editor& e, int32_t band) {
    double x, y;
    e.handle_position(band, x, y);
    e.pointer_motion(x * e.scale(), y * e.scale(), 0);
}

// Presses the middle of the field and sends no release. The keys of the later steps go to the
// field this press opened.
void press_field(Editor& e, int32_t index) {
    const nym_editor::Rect& r = e.layout().fields[index];
    e.pointer_press((r.x + 0.5 * r.width) * e.scale(), (r.y + 0.5 * r.height) * e.scale(), 1, 0,
                    1000);
}

// Audio as the window's timer hands it: a tone of these amplitudes in and out, heard at
// this time (microseconds) on the editor's clock.
uint64_t g_now_us = 0;
// Time moves only when hear() sets it, so both editors see the same times however fast the test
// runs.
uint64_t test_clock(void*) { return g_now_us; }

// At 48000 Hz a 1000 Hz tone takes 48 samples a cycle, so the 480 samples are ten whole cycles.
// Sample 12 falls on the crest, where the sine is 1, so the peak of the block is the amplitude
// asked for; 1.3 goes past full scale.
void hear(Editor& e, uint64_t at_us, double in_amplitude, double out_amplitude) {
    std::vector<float> in(480), out(480);
    for (size_t i = 0; i < in.size(); ++i) {
        const double s = std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / 48000.0);
        in[i] = static_cast<float>(in_amplitude * s);
        out[i] = static_cast<float>(out_amplitude * s);
    }
    // Set before the audio is handed over, so that a reading of the clock during take_audio() or
    // the next frame gives this block's time.
    g_now_us = at_us;
    e.set_clock(test_clock, nullptr);
    e.take_audio({{in.data(), in.data()}, {out.data(), out.data()}, 480, false});
}

void click_light(Editor& e, int32_t side) {
    const nym_editor::Rect& r = e.layout().clip_lights[side];
    e.pointer_press((r.x + 0.5 * r.width) * e.scale(), (r.y + 0.5 * r.height) * e.scale(), 1, 0,
                    9000);
    e.pointer_release((r.x + 0.5 * r.width) * e.scale(), (r.y + 0.5 * r.height) * e.scale(), 1, 0);
}

// A stretch of a sine and noise through the analyser, as the plug-in hands it over.
void play(Editor& e, double seconds, bool bypassed = false) {
    // Audio goes in whole blocks, so a length is rounded up: 0.05 s is 2400 samples and feeds
    // three blocks, 2880 samples, while 0.02 s is just one block.
    const int32_t block = 960;
    std::vector<float> in(block), out(block);
    // The count starts at zero in each call, so the signal begins again from its first sample and
    // no state is kept that could differ between the two editors.
    for (int64_t fed = 0; fed < static_cast<int64_t>(seconds * 48000.0); fed += block) {
        for (int32_t i = 0; i < block; ++i) {
            // Noise as a hash of the sample's place, the same for every editor fed.
            const uint32_t noise = static_cast<uint32_t>(fed + i) * 2654435761u;
            // The shift leaves 24 bits, 0 to 16777215; divided by 8388608 and less 1 they span -1
            // up to just under 1, so the noise stays within 0.01 of the sine.
            in[i] = static_cast<float>(0.5 * std::sin(0.13 * static_cast<double>(fed + i)) +
                                       0.01 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
            out[i] = 0.7f * in[i];
        }
        nym_editor::AudioFrames frames{{in.data(), in.data()}, {out.data(), out.data()}, block,
                                       bypassed};
        e.take_audio(frames);
    }
}

using Entry = Editor::AnalyserEntry;

void choose_analyser(Editor& e, Entry entry) {
    e.choose_analyser_entry(static_cast<int32_t>(entry));
}

class Repaint : public ::testing::TestWithParam<RepaintCase> {};

// One editor paints frame after frame onto a kept target, the other goes through the same steps
// and is then drawn onto an empty one. The two pictures must agree pixel for pixel, with no
// tolerance.
TEST_P(Repaint, ShowsWhatAWholeFrameShows) {
    const RepaintCase& c = GetParam();
    RecordingHost host;
    Editor painted(host, 48000.0);
    start(painted);
    std::vector<Target*> targets{new Target(painted.pixel_width(), painted.pixel_height())};
    targets.back()->draw(painted);
    for (const Step& step : c.steps) {
        step(painted);
        // A new size takes a new back buffer, as the window does.
        if (painted.pixel_width() != targets.back()->width() ||
            painted.pixel_height() != targets.back()->height())
            targets.push_back(new Target(painted.pixel_width(), painted.pixel_height()));
        // The surface is used again unless the size changed, so whatever a frame fails to repaint
        // stays there from an earlier one and shows up in the comparison.
        targets.back()->draw(painted);
    }

    // The reference draws a frame after each step too (into a target of its own), as the
    // analyser's curve moves on with each frame drawn.
    Editor whole(host, 48000.0);
    start(whole);
    // Keeps its opening size even when a step resizes the editor. That does no harm, since its
    // pixels are never read; it is there only to have the frames drawn.
    Target scratch(whole.pixel_width(), whole.pixel_height());
    scratch.draw(whole);
    for (const Step& step : c.steps) {
        step(whole);
        scratch.draw(whole);
    }
    // Made after the last step, so it has the final size.
    Target reference(whole.pixel_width(), whole.pixel_height());
    reference.draw(whole);

    const Target& got = *targets.back();
    // The sizes must agree before the loop, which reads both targets at the same places without a
    // bounds check.
    ASSERT_EQ(got.width(), reference.width());
    ASSERT_EQ(got.height(), reference.height());
    // The count goes up only for a pixel that differs, as && stops before it otherwise. It is
    // still 0 at the first such pixel, so that one alone, in row order, gives the place reported.
    int differing = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != reference.pixel(x, y) && differing++ == 0) {
                first_x = x;
                first_y = y;
            }
    EXPECT_EQ(differing, 0) << c.name << ": first at " << first_x << ", " << first_y;
    for (Target* t : targets) delete t;
}

// A case is known by its place in this list, so one put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Changes, Repaint,
    ::testing::Values(RepaintCase{"level up and down",
                                  {[](Editor& e) { e.set_value(8, 12.0); },
                                   [](Editor& e) { e.set_value(8, -10.0); }}},
                      RepaintCase{"frequency moved", {[](Editor& e) { e.set_value(7, 300.0); }}},
                      RepaintCase{"flat band raised", {[](Editor& e) { e.set_value(5, 8.0); }}},
                      RepaintCase{"shelf to the top", {[](Editor& e) { e.set_value(14, 24.0); }}},
                      RepaintCase{"readout on, moved, off",
                                  {[](Editor& e) { point_at_handle(e, 2); },
                                   [](Editor& e) { e.set_value(8, 15.0); },
                                   [](Editor& e) { point_at_handle(e, 4); },
                                   [](Editor& e) { e.pointer_leave(); }}},
                      RepaintCase{"field typed into, rejected, taken",
                                  {[](Editor& e) { press_field(e, 4); },
                                   [](Editor& e) { e.key(Key::Character, 'x', 0); },
                                   [](Editor& e) { e.key(Key::Enter, 0, 0); },
                                   [](Editor& e) { e.key(Key::Backspace, 0, 0); },
                                   [](Editor& e) { e.key(Key::Character, '5', 0); },
                                   [](Editor& e) { e.key(Key::Enter, 0, 0); }}},
                      RepaintCase{"bypass on and the format without one",
                                  {[](Editor& e) { e.set_value(nym_editor::kBypassIndex, 1.0); },
                                   [](Editor& e) { e.set_has_bypass(false); }}},
                      RepaintCase{"resized",
                                  {[](Editor& e) { e.set_size(1300, 700); },
                                   [](Editor& e) { e.set_value(8, -3.0); }}},
                      RepaintCase{"meters rise, clip, fall, the light put out",
                                  {[](Editor& e) { hear(e, 0, 0.5, 0.25); },
                                   [](Editor& e) { hear(e, 300000, 0.9, 1.3); },
                                   [](Editor& e) { hear(e, 1900000, 0.0, 0.0); },
                                   [](Editor& e) { hear(e, 2500000, 0.1, 0.0); },
                                   [](Editor& e) { click_light(e, 1); },
                                   [](Editor& e) { point_at_handle(e, 4); }}},
                      RepaintCase{"meters under a handle at the graph's right edge",
                                  {[](Editor& e) { hear(e, 0, 0.7, 0.7); },
                                   [](Editor& e) { e.set_value(13, 24000.0); },
                                   [](Editor& e) { point_at_handle(e, 4); },
                                   [](Editor& e) { hear(e, 800000, 0.01, 0.3); }}},
                      RepaintCase{"screen scale", {[](Editor& e) { e.set_base_scale(1.25); }}},
                      RepaintCase{"zoom without a new size", {[](Editor& e) { e.set_zoom(150); }}},
                      RepaintCase{"host rate", {[](Editor& e) { e.set_sample_rate(22050.0); }}},
                      RepaintCase{"analyser playing, a band moved, bypassed, off",
                                  {[](Editor& e) { choose_analyser(e, Entry::Both); },
                                   [](Editor& e) { play(e, 0.3); },
                                   [](Editor& e) { play(e, 0.05); },
                                   [](Editor& e) {
                                       // The band and the spectrum change before the same frame,
                                       // so one repaint has to cover both.
                                       e.set_value(8, 9.0);
                                       play(e, 0.02);
                                   },
                                   [](Editor& e) { play(e, 0.1, true); },
                                   [](Editor& e) { choose_analyser(e, Entry::ClearPeakHold); },
                                   [](Editor& e) { choose_analyser(e, Entry::Off); }}},
                      RepaintCase{"analyser menu over a moving spectrum",
                                  {[](Editor& e) { choose_analyser(e, Entry::Output); },
                                   [](Editor& e) { play(e, 0.3); },
                                   [](Editor& e) { e.open_analyser_menu(); },
                                   [](Editor& e) {
                                       // The menu's selection moves while new audio arrives, again
                                       // with a single frame for the two.
                                       e.key(Key::Down, 0, 0);
                                       play(e, 0.02);
                                   },
                                   [](Editor& e) { e.key(Key::Escape, 0, 0); },
                                   [](Editor& e) { play(e, 0.02); }}}),
    [](const ::testing::TestParamInfo<RepaintCase>& param) {
        // Test names may hold only letters, digits and underscores, so the readable name, with its
        // spaces and commas, is kept for the failure message.
        return "case" + std::to_string(param.index);
    });

}  // namespace
