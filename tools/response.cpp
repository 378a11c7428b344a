// nym3bandeq response: the module's measured frequency response, and for our module the
// analogue curve it is designed to follow.
#include "analogue_model.h"
#include "audio_file.h"
#include "commands.h"
#include "options.h"
#include "parameter_setting.h"
#include "plot.h"
#include "stream_processor.h"
#include "hosts/text_util.h"
#include "tool_error.h"
#include "plugin_host.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>

namespace {

constexpr double kDefaultRate = 44100.0;
constexpr double kPi = 3.141592653589793;
constexpr double kLowHz = 20.0;
constexpr double kHighHz = 22000.0;
// Three seconds: long enough for the slowest band (a 20 Hz shelf at Q 10) to ring out.
constexpr int64_t kImpulseFrames = 1 << 17;
constexpr int32_t kBlock = 512;

std::vector<double> log_grid(int points, double high_hz) {
    std::vector<double> hz(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        hz[static_cast<size_t>(i)] =
            kLowHz * std::pow(high_hz / kLowHz, static_cast<double>(i) / (points - 1));
    return hz;
}

// The spectrum of h at hz, with the delay of `latency` samples taken out.
std::complex<double> spectrum_at(const std::vector<double>& h, double hz, int32_t latency,
                                 double rate) {
    const double w = 2.0 * kPi * hz / rate;
    std::complex<double> sum = 0.0;
    // A rotating phasor, re-anchored every 256 samples so its rounding cannot drift.
    for (size_t start = 0; start < h.size(); start += 256) {
        std::complex<double> phasor = std::polar(1.0, -w * static_cast<double>(start));
        const std::complex<double> turn = std::polar(1.0, -w);
        const size_t end = std::min(h.size(), start + 256);
        for (size_t n = start; n < end; ++n) {
            sum += h[n] * phasor;
            phasor *= turn;
        }
    }
    return sum * std::polar(1.0, w * latency);
}

// "LF -8 dB at 100 Hz, Q 1  ·  MF +6 dB at 2500 Hz, Q 0.7": the bands that do something.
std::string band_summary(const analogue::Equaliser& model) {
    std::string out;
    for (const analogue::Band& band : model.bands) {
        if (band.gain_db == 0.0) continue;
        out += (out.empty() ? "" : "   |   ") +
               text::format("%s %+.3g dB at %.5g Hz, Q %.3g", band.name, band.gain_db, band.freq, band.q);
    }
    return out.empty() ? "every level at 0 dB" : out;
}

std::string settings_summary(const PluginInstance& instance, const std::vector<ParameterChange>& changes) {
    std::string out;
    size_t line_start = 0;
    for (const ParameterChange& change : changes) {
        std::string item = instance.parameter_name(change.index) + " " + instance.shown_value(change.index);
        if (!out.empty()) {
            if (out.size() - line_start + item.size() > 100) {
                out += "\n";
                line_start = out.size();
            } else {
                out += "   |   ";
            }
        }
        out += item;
    }
    return out.empty() ? "at the defaults" : out;
}

double to_db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }
double to_degrees(std::complex<double> h) { return std::arg(h) * 180.0 / kPi; }

}  // namespace

int run_response(const std::vector<std::string>& args) {
    const Options options(args, {}, {"set", "csv", "plot", "plugin", "points", "rate"});
    if (!options.positional().empty())
        throw UsageError("response takes no file arguments (write them with --csv FILE or --plot FILE.png)");
    const int points = static_cast<int>(options.integer("points", 400, 2, 100000));
    // Refuse a destination that cannot be written before the work, not after it.
    for (const char* option : {"csv", "plot"})
        if (const auto path = options.last(option)) check_writable_destination(*path);
    const auto rate = static_cast<double>(options.integer("rate", static_cast<long long>(kDefaultRate),
                                                          8000, 768000));
    // The grid stops just short of the Nyquist frequency, as 22 kHz does at 44.1 kHz.
    const double top_hz = std::min(kHighHz, 0.4989 * rate);
    const double near_top_hz = std::min(15000.0, top_hz);
    const std::unique_ptr<PluginModule> loaded = load_plugin(options.last("plugin").value_or(""));
    const PluginModule& module = *loaded;
    const std::vector<ParameterChange> changes =
        resolve_parameter_changes(module, rate, options.all("set"));

    Precision precision = Precision::Single;
    if (module.instantiate(rate, kBlock)->can_double()) precision = Precision::Double;
    const Latency latency = find_latency(module, rate, kBlock, precision);
    StreamProcessor processor(module, rate, kBlock, 2, precision, changes,
                              StreamProcessor::default_preroll(rate));
    const PluginInstance& instance = processor.instance();
    if (const auto disagreement = latency_disagreement(latency))
        std::fprintf(stderr, "nym3bandeq: warning: %s\n", disagreement->c_str());
    if (module.format() == PluginFormat::Vst2 && is_nym3bandeq(instance) && rate != kDefaultRate)
        std::fprintf(stderr,
                     "nym3bandeq: warning: at %g Hz the VST2 module's filters, designed for %g Hz, act "
                     "%.4g times higher than set; the target is drawn where they are set\n",
                     rate, kDefaultRate, rate / kDefaultRate);

    // An impulse into both inputs; the left output is measured.
    std::vector<double> h(static_cast<size_t>(kImpulseFrames));
    std::vector<double> in(2 * kBlock, 0.0);
    std::vector<double> out(2 * kBlock, 0.0);
    for (int64_t done = 0; done < kImpulseFrames; done += kBlock) {
        in[0] = in[1] = done == 0 ? 1.0 : 0.0;
        processor.process(in.data(), out.data(), kBlock);
        for (int32_t f = 0; f < kBlock && done + f < kImpulseFrames; ++f)
            h[static_cast<size_t>(done + f)] = out[2 * static_cast<size_t>(f)];
    }

    const bool ours = is_nym3bandeq(instance);
    const std::vector<double> hz = log_grid(points, top_hz);
    ResponseCurve measured{"measured: " + instance.name(), {}, {}, false};
    ResponseCurve target{"analogue target", {}, {}, true};
    analogue::Equaliser model{};
    if (ours) model = analogue::read_settings(instance);
    for (double f : hz) {
        const std::complex<double> m = spectrum_at(h, f, latency.frames, rate);
        measured.db.push_back(to_db(m));
        measured.degrees.push_back(to_degrees(m));
        if (ours) {
            const std::complex<double> t = model.response(f);
            target.db.push_back(to_db(t));
            target.degrees.push_back(to_degrees(t));
        }
    }

    std::printf("plug-in   %s (%s, %s), %s precision, %d Hz\n", instance.name().c_str(),
                module.path().c_str(), format_name(module.format()), precision_name(precision),
                static_cast<int>(rate));
    std::printf("latency   %d samples, %s; removed from the phase\n", latency.frames,
                latency_source_text(latency.source));
    for (size_t i = 0; i < changes.size(); ++i)
        std::printf("%s%-8s = %s\n", i == 0 ? "settings  " : "          ",
                    instance.parameter_name(changes[i].index).c_str(),
                    instance.shown_value(changes[i].index).c_str());
    double worst_db = 0.0, worst_deg = 0.0, worst_db_all = 0.0;
    if (ours) {
        worst_db = 0.0;
        worst_deg = 0.0;
        worst_db_all = 0.0;
        for (size_t i = 0; i < hz.size(); ++i) {
            const double d_db = std::fabs(measured.db[i] - target.db[i]);
            double d_deg = std::fabs(measured.degrees[i] - target.degrees[i]);
            if (d_deg > 180.0) d_deg = 360.0 - d_deg;
            worst_db_all = std::max(worst_db_all, d_db);
            if (hz[i] <= near_top_hz) {
                worst_db = std::max(worst_db, d_db);
                worst_deg = std::max(worst_deg, d_deg);
            }
        }
        std::printf("largest difference from the analogue target: %.4f dB and %.4f degrees up to %g kHz, "
                    "%.4f dB up to %g kHz\n",
                    worst_db, worst_deg, near_top_hz / 1000.0, worst_db_all, top_hz / 1000.0);
    }
    std::printf("\n%10s %12s %12s", "Hz", "dB", "degrees");
    if (ours) std::printf(" %12s %12s", "target dB", "target deg");
    std::printf("\n");
    for (double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 20000.0}) {
        if (f > top_hz) break;
        const std::complex<double> m = spectrum_at(h, f, latency.frames, rate);
        std::printf("%10.0f %12.4f %12.4f", f, to_db(m), to_degrees(m));
        if (ours) {
            const std::complex<double> t = model.response(f);
            std::printf(" %12.4f %12.4f", to_db(t), to_degrees(t));
        }
        std::printf("\n");
    }

    if (const auto csv = options.last("csv")) {
        std::ofstream file(*csv, std::ios::trunc);
        file << (ours ? "hz,measured_db,measured_degrees,target_db,target_degrees\n"
                      : "hz,measured_db,measured_degrees\n");
        for (size_t i = 0; i < hz.size(); ++i) {
            file << text::format("%.6f,%.6f,%.6f", hz[i], measured.db[i], measured.degrees[i]);
            if (ours) file << text::format(",%.6f,%.6f", target.db[i], target.degrees[i]);
            file << '\n';
        }
        file.close();
        if (!file) throw ToolError("cannot write " + *csv);
        std::printf("\nwrote %s\n", csv->c_str());
    }
    if (const auto png = options.last("plot")) {
        ResponsePlot plot;
        plot.title = instance.name() + ": measured frequency response";
        if (ours) {
            plot.title += " and analogue target";
            plot.subtitle = band_summary(model);
            plot.note = text::format("largest difference up to %g kHz: %.3f dB, %.2f degrees (latency of %d samples removed)",
                                     near_top_hz / 1000.0, worst_db, worst_deg, latency.frames);
        } else {
            plot.subtitle = settings_summary(instance, changes);
        }
        plot.hz = hz;
        plot.curves.push_back(measured);
        if (ours) {
            plot.curves.push_back(target);
            for (const analogue::Band& band : model.bands)
                plot.markers.push_back({band.name, band.freq, band.gain_db != 0.0});
        }
        write_response_plot(plot, *png);
        std::printf("%swrote %s\n", options.last("csv") ? "" : "\n", png->c_str());
    }
    return 0;
}
