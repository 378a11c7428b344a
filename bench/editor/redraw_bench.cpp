// The editor's redraw offscreen at 1200 x 600, into a target kept from frame to frame as the
// window's back buffer is: with nothing changed since the last frame (a window uncovered),
// with one band changed (a drag of its handle, or automation); the whole editor drawn into
// a target that does not hold the last frame (a new back buffer); and the five curves
// computed from nothing.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "dsp/engine.h"
#include "editor/editor.h"

namespace {

struct NoHost final : nym_editor::EditorHost {
    void begin_edit(int32_t) override {}
    void perform_edit(int32_t, double) override {}
    void end_edit(int32_t) override {}
};

struct Offscreen {
    NoHost host;
    nym_editor::Editor editor{host, 48000.0};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 600);
    Offscreen() {
        editor.set_size(1200, 600);
        editor.set_value(2, -6.0);
        editor.set_value(8, 6.0);
        editor.set_value(13, 12000.0);
        editor.set_value(14, 9.0);
    }
    ~Offscreen() { cairo_surface_destroy(surface); }
    void draw() { draw_into(surface); }
    void draw_into(cairo_surface_t* target) {
        cairo_t* cr = cairo_create(target);
        editor.draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
};

void BM_EditorRedraw_1200x600_Unchanged(benchmark::State& state) {
    Offscreen o;
    o.draw();
    for (auto _ : state) o.draw();
}
BENCHMARK(BM_EditorRedraw_1200x600_Unchanged)->Unit(benchmark::kMillisecond);

void BM_EditorRedraw_1200x600_OneBandChanged(benchmark::State& state) {
    Offscreen o;
    o.draw();
    double level = 0.0;
    for (auto _ : state) {
        level = level > 10.0 ? -10.0 : level + 0.25;
        o.editor.set_value(8, level);
        o.draw();
    }
}
BENCHMARK(BM_EditorRedraw_1200x600_OneBandChanged)->Unit(benchmark::kMillisecond);

void BM_EditorRedraw_1200x600_NewTarget(benchmark::State& state) {
    Offscreen o;
    o.draw();
    cairo_surface_t* other = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 600);
    bool flip = false;
    for (auto _ : state) {
        o.draw_into(flip ? o.surface : other);
        flip = !flip;
    }
    cairo_surface_destroy(other);
}
BENCHMARK(BM_EditorRedraw_1200x600_NewTarget)->Unit(benchmark::kMillisecond);

void BM_EditorCurves_FiveBands_1200Points(benchmark::State& state) {
    nym_dsp::BandSetting settings[5];
    for (int32_t b = 0; b < 5; ++b) settings[b] = nym_dsp::default_setting(b);
    double gain = 0.0;
    for (auto _ : state) {
        nym_editor::ResponseCurves curves;
        gain = gain > 10.0 ? -10.0 : gain + 0.5;
        settings[2].gain_db = gain;
        benchmark::DoNotOptimize(curves.update(settings, 48000.0, 20.0, 1200));
    }
}
BENCHMARK(BM_EditorCurves_FiveBands_1200Points)->Unit(benchmark::kMillisecond);

}  // namespace
