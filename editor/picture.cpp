// Renders the editor offscreen to a PNG, as it draws in a window: for the picture in the
// README and for scripts that need to know where a handle is drawn.
//
//   nym_editor_picture [--size WxH] [--rate HZ] [--scale S] [--set NAME=VALUE]...
//                      [--point BAND] [--gain-scale DB] [--analyser off|input|output|both]
//                      [--png FILE] [--handles]
//
// NAME is a parameter's eight-character name ("MF Level") and VALUE is typed as in the
// editor's fields ("2.5k", "+6"). --point shows a band's readout as when the pointer is on
// its handle. --gain-scale chooses the level axis (6, 12, 24, 48, or 0 to fit the curve).
// --analyser shows the spectrum of a made-up mix (a bass line's harmonics, a tone and
// noise falling with frequency) as the equaliser set so would play it, as if heard for two
// seconds. --handles prints each handle's centre in device pixels, then the graph's
// rectangle ("graph X Y WIDTH HEIGHT") and the analyser control's ("analyser X Y WIDTH
// HEIGHT": a click on its left part turns the analyser to the next source).
#include "dsp/engine.h"
#include "dsp/parameter_text.h"
#include "dsp/parameters.h"
#include "editor/editor.h"
#include "editor/setting_tools.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct NoHost final : nym_editor::EditorHost {
    void begin_edit(int32_t) override {}
    void perform_edit(int32_t, double) override {}
    void end_edit(int32_t) override {}
};

// Two seconds of the mix through the equaliser as the editor is set, handed to the editor
// as the plug-in would, a frame drawn (offscreen) every 20 ms as the editor's timer does.
void play_to_analyser(nym_editor::Editor& editor, double rate) {
    nym_dsp::Engine engine(rate);
    nym_dsp::BandSetting bands[5];
    for (int32_t b = 0; b < 5; ++b) bands[b] = editor.band_setting(b);
    engine.reset(rate, bands, editor.value(nym_params::kOutputLevelIndex), 0);
    const int32_t block = static_cast<int32_t>(std::lround(rate * 0.02));
    std::vector<float> in_l(block), in_r(block), out_l(block), out_r(block);
    uint32_t noise = 12345u;
    double pink = 0.0, pink2 = 0.0;
    int64_t at = 0;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    for (int32_t tick = 0; tick < 100; ++tick) {
        for (int32_t i = 0; i < block; ++i, ++at) {
            const double t = static_cast<double>(at) / rate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += 0.12 / h * std::sin(2.0 * std::numbers::pi * 55.0 * h * t + h);
            v += 0.03 * std::sin(2.0 * std::numbers::pi * 3150.0 * t);
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
            pink = 0.995 * pink + 0.05 * white;
            pink2 = 0.6 * pink2 + 0.4 * white;
            v += 0.05 * pink + 0.01 * pink2 + 0.002 * white;
            in_l[i] = static_cast<float>(v);
            in_r[i] = static_cast<float>(0.9 * v);
        }
        const float* inputs[2] = {in_l.data(), in_r.data()};
        float* outputs[2] = {out_l.data(), out_r.data()};
        engine.process(inputs, outputs, block);
        nym_editor::AudioFrames frames{{in_l.data(), in_r.data()}, {out_l.data(), out_r.data()},
                                       block, false};
        editor.take_audio(frames);
        cairo_t* cr = cairo_create(scratch);
        editor.draw(cr);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(scratch);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "nym_editor_picture: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int width = nym_editor::kDefaultWidth, height = nym_editor::kDefaultHeight;
    double rate = 48000.0, scale = 1.0;
    int gain_scale = 24;
    int point = -1;
    const char* png = nullptr;
    bool handles = false;
    const char* analyser = "off";
    struct Setting {
        int32_t index;
        double value;
    } settings[nym_params::kNumParams];
    int setting_count = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--size" && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
                return fail("--size takes WIDTHxHEIGHT");
        } else if (arg == "--rate" && has_value) {
            rate = std::atof(argv[++i]);
        } else if (arg == "--scale" && has_value) {
            scale = std::atof(argv[++i]);
        } else if (arg == "--point" && has_value) {
            point = std::atoi(argv[++i]);
        } else if (arg == "--gain-scale" && has_value) {
            gain_scale = std::atoi(argv[++i]);
        } else if (arg == "--png" && has_value) {
            png = argv[++i];
        } else if (arg == "--analyser" && has_value) {
            analyser = argv[++i];
        } else if (arg == "--handles") {
            handles = true;
        } else if (arg == "--set" && has_value) {
            const std::string s = argv[++i];
            const size_t eq = s.find('=');
            int32_t index = -1;
            for (int32_t p = 0; p < nym_params::kNumParams && eq != std::string::npos; ++p)
                if (s.compare(0, eq, nym_params::kNames[p]) == 0) index = p;
            double value = 0.0;
            if (index < 0 || !nym_params::parse_value(index, s.c_str() + eq + 1, value))
                return fail("cannot read --set " + s);
            settings[setting_count++ % nym_params::kNumParams] = {index, value};
        } else {
            return fail("unknown argument " + arg);
        }
    }
    if (!(rate > 0.0) || !(scale > 0.0)) return fail("--rate and --scale must be positive");

    NoHost host;
    // With the setting tools' buttons, as the plug-ins show them.
    nym_editor::SettingTools tools(host);
    nym_editor::Editor editor(tools, rate);
    tools.set_user_folder("");
    tools.attach(editor);
    editor.set_base_scale(scale);
    editor.set_size(width, height);
    editor.set_gain_scale(gain_scale);
    if (editor.gain_scale() != gain_scale) return fail("--gain-scale takes 6, 12, 24, 48 or 0");
    for (int s = 0; s < setting_count && s < nym_params::kNumParams; ++s)
        editor.set_value(settings[s].index, settings[s].value);
    const std::string source = analyser;
    const int32_t entry = source == "off" ? 0 : source == "input" ? 1 : source == "output" ? 2
                                                : source == "both"  ? 3
                                                                    : -1;
    if (entry < 0) return fail("--analyser takes off, input, output or both");
    editor.choose_analyser_entry(entry);
    if (entry > 0) play_to_analyser(editor, rate);
    if (point >= 0 && point < 5) {
        double x, y;
        editor.handle_position(point, x, y);
        editor.pointer_motion(x * editor.scale(), y * editor.scale(), 0);
    }

    if (handles) {
        for (int32_t b = 0; b < 5; ++b) {
            double x, y;
            editor.handle_position(b, x, y);
            std::printf("%s %.3f %.3f\n", nym_params::kBandNames[b], x * editor.scale(),
                        y * editor.scale());
        }
        const nym_editor::Rect& g = editor.layout().graph;
        const double s = editor.scale();
        std::printf("graph %.3f %.3f %.3f %.3f\n", g.x * s, g.y * s, g.width * s, g.height * s);
        const nym_editor::Rect& a = editor.layout().analyser;
        std::printf("analyser %.3f %.3f %.3f %.3f\n", a.x * s, a.y * s, a.width * s, a.height * s);
    }
    if (png != nullptr) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        editor.draw(cr);
        cairo_destroy(cr);
        const cairo_status_t status = cairo_surface_write_to_png(surface, png);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) return fail(std::string("cannot write ") + png);
    }
    return 0;
}
