// The editor's redraw offscreen at 1200 x 600, into a target kept from frame to frame as the
// window's back buffer is: with nothing changed since the last frame (a window uncovered),
// with one band changed (a drag of its handle, or automation); the whole editor drawn into
// a target that does not hold the last frame (a new back buffer); a timer tick's audio
// (20 ms at 48 kHz) taken by the meters and the frame it moves drawn; and the five curves
// computed from nothing.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "dsp/engine.h"
#include "editor/editor.h"

#include <cmath>
#include <vector>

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

// A tone whose level steps down a little every tick, so that the bars move every frame;
// the editor's clock goes 20 ms a tick, as the timer's would.
uint64_t g_bench_now_us = 0;
uint64_t bench_clock(void*) { return g_bench_now_us; }

void BM_EditorMeters_1200x600_TickOfAudio(benchmark::State& state) {
    Offscreen o;
    o.editor.set_clock(bench_clock, nullptr);
    o.draw();
    std::vector<float> tone(960);
    double amplitude = 1.0;
    int64_t frames = 0;
    for (auto _ : state) {
        g_bench_now_us += 20000;
        amplitude = amplitude < 0.01 ? 1.0 : amplitude * 0.97;
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(amplitude * std::sin(0.13 * static_cast<double>(i)));
        o.editor.take_audio({{tone.data(), tone.data()}, {tone.data(), tone.data()}, 960, false});
        if (o.editor.needs_redraw()) {
            o.draw();
            ++frames;
        }
    }
    state.counters["frames_per_tick"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EditorMeters_1200x600_TickOfAudio)->Unit(benchmark::kMicrosecond);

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
