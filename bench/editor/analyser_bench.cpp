// The analyser's cost per tick of the editor's timer (50 Hz: 20 ms of audio each): the
// transform alone, the audio taken in and both curves transformed at each resolution and
// at 48 and 192 kHz, and a whole tick of the editor with the analyser on at 1200 x 600
// (the audio taken in, the spectrum and the curves over it drawn again).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <vector>

#include "editor/editor.h"
#include "editor/fft.h"
#include "editor/spectrum_analyser.h"

namespace {

struct NoHost final : nym_editor::EditorHost {
    void begin_edit(int32_t) override {}
    void perform_edit(int32_t, double) override {}
    void end_edit(int32_t) override {}
};

// 20 ms of audio at the rate, the same input and output: a tone and noise (every column
// of the spectrum moves each frame, as with music), or a steady sine (as the CI check plays).
struct Tick {
    std::vector<float> samples;
    uint32_t noise = 1u;
    double phase = 0.0;
    bool with_noise;
    Tick(double rate, bool noisy = true)
        : samples(static_cast<size_t>(std::lround(rate * 0.02))),
          with_noise(noisy) {
        next();
    }
    void next() {
        for (float& v : samples) {
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
            v = static_cast<float>(0.3 * std::sin(phase) + (with_noise ? 0.3 * white : 0.0));
            phase = std::fmod(phase + 2.0 * 3.14159265358979323846 * 1000.0 / 48000.0,
                              2.0 * 3.14159265358979323846);
        }
    }
    nym_editor::AudioFrames frames() const {
        return {{samples.data(), samples.data()},
                {samples.data(), samples.data()},
                static_cast<int32_t>(samples.size()),
                false};
    }
};

void BM_AnalyserFft(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    nym_editor::Fft fft(n);
    std::vector<double> re(n, 0.25), im(n, -0.5);
    for (auto _ : state) {
        fft.transform(re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(BM_AnalyserFft)->Arg(8192)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Both curves, each tick: args rate in Hz, resolution 0 coarse .. 2 fine.
void BM_AnalyserTickBoth(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    nym_editor::SpectrumAnalyser a(rate);
    a.set_resolution(static_cast<nym_editor::AnalyserResolution>(state.range(1)));
    a.set_source(nym_editor::AnalyserSource::Both);
    const Tick tick(rate);
    for (int i = 0; i < 50; ++i) a.feed(tick.frames());
    for (auto _ : state) {
        a.feed(tick.frames());
        benchmark::DoNotOptimize(a.analyse());
    }
    state.counters["size"] = a.size();
}
BENCHMARK(BM_AnalyserTickBoth)
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Args({48000, 2})
    ->Args({192000, 1})
    ->Args({192000, 2})
    ->Unit(benchmark::kMicrosecond);

// A tick of the editor: the audio taken in, then the frame drawn over the last one when it
// asks for one, as the window's timer does while audio plays. Args: the source (0 off ..
// 3 both), the audio (0 a tone and noise, 1 a steady sine).
void BM_EditorTick_1200x600_Analyser(benchmark::State& state) {
    NoHost host;
    nym_editor::Editor editor(host, 48000.0);
    editor.set_size(1200, 600);
    editor.set_value(2, -6.0);
    editor.set_value(8, 6.0);
    editor.set_value(13, 12000.0);
    editor.set_value(14, 9.0);
    editor.choose_analyser_entry(static_cast<int32_t>(state.range(0)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 600);
    Tick tick(48000.0, state.range(1) == 0);
    auto draw = [&] {
        cairo_t* cr = cairo_create(surface);
        editor.draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    };
    for (int i = 0; i < 100; ++i) {
        tick.next();
        editor.take_audio(tick.frames());
        draw();
    }
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tick.next();
        state.ResumeTiming();
        editor.take_audio(tick.frames());
        if (editor.needs_redraw()) {
            draw();
            ++frames;
        }
    }
    state.counters["drawn"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_EditorTick_1200x600_Analyser)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
