// nym3bandeq response: the module's measured frequency response, and for our module the
// analogue curve it is designed to follow.
#include "analogue_model.h"
#include "audio_file.h"
#include "commands.h"
#include "options.h"
#include "parameter_setting.h"
#include "preset_options.h"
#include "plot.h"
#include "stream_processor.h"
#include "hosts/text_util.h"
#include "tool_error.h"
#include "plugin_host.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

// Both the rate measured at when --rate is absent and the design rate that the VST2 warning
// compares with.
constexpr double kDefaultRate = 44100.0;
constexpr double kPi = 3.141592653589793;
constexpr double kLowHz = 20.0;
// Upper limit of the grid; at low rates measure_response stops earlier.
constexpr double kHighHz = 22000.0;
// Three seconds: long enough for the slowest band (a 20 Hz shelf at Q 10) to ring out.
constexpr int64_t kImpulseFrames = 1 << 17;
constexpr int32_t kBlock = 512;

// Spaces the points by a constant ratio, both ends included: three points up to 2000 Hz are 20,
// 200 and 2000. It needs at least two points, because points - 1 is a divisor; the lower bound of
// --points sees to that.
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
    // The angle in radians by which this frequency advances per sample.
    const double w = 2.0 * kPi * hz / rate;
    // Sums the Fourier transform directly for one frequency, which allows any frequency instead of
    // the fixed steps of an FFT. The price is a pass over the whole impulse response for each
    // point.
    std::complex<double> sum = 0.0;
    // A rotating phasor, re-anchored every 256 samples so its rounding cannot drift.
    for (size_t start = 0; start < h.size(); start += 256) {
        // Computed afresh from the absolute position, so rounding errors from the multiplications
        // below last for 256 samples at most.
        std::complex<double> phasor = std::polar(1.0, -w * static_cast<double>(start));
        const std::complex<double> turn = std::polar(1.0, -w);
        const size_t end = std::min(h.size(), start + 256);
        for (size_t n = start; n < end; ++n) {
            sum += h[n] * phasor;
            phasor *= turn;
        }
    }
    // A delay of L samples turns the phase by -w * L; multiplying by the opposite rotation cancels
    // it. The magnitude is unaffected.
    return sum * std::polar(1.0, w * latency);
}

// "LF -8 dB at 100 Hz, Q 1  ·  MF +6 dB at 2500 Hz, Q 0.7": the bands that do something.
std::string band_summary(const analogue::Equaliser& model) {
    std::string out;
    for (const analogue::Band& band : model.bands) {
        // A band at exactly 0 dB is left out; if that holds for all of them, the fallback text is
        // returned.
        if (band.gain_db == 0.0) continue;
        out += (out.empty() ? "" : "   |   ") +
               text::format("%s %+.3g dB at %.5g Hz, Q %.3g", band.name, band.gain_db, band.freq, band.q);
    }
    return out.empty() ? "every level at 0 dB" : out;
}

std::string settings_summary(const PluginInstance& instance, const std::vector<ParameterChange>& changes) {
    std::string out;
    // Where the current line begins in out, so that the length test measures this line and not the
    // whole text.
    size_t line_start = 0;
    for (const ParameterChange& change : changes) {
        std::string item = instance.parameter_name(change.index) + " " + instance.shown_value(change.index);
        if (!out.empty()) {
            // Breaks between settings, never inside one: 90 characters on the line and an item of
            // 15 make 105, so the item starts a new line. The separator is not part of the sum.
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

// The factor 20 is for amplitudes: a magnitude of 2 is about +6.02 dB.
double to_db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }
// std::arg gives the angle within half a turn either way, so the phase jumps between -180 and 180
// instead of running on. difference_from_target allows for this.
double to_degrees(std::complex<double> h) { return std::arg(h) * 180.0 / kPi; }

// What the command line asks for.
struct ResponseRequest {
    int points;
    double rate;
    std::vector<std::string> settings;
    std::optional<std::string> csv, plot;
    std::string plugin;
};

// Takes only options and rejects file arguments. Destinations are checked here too, so a mistake
// shows before the module is loaded and measured.
ResponseRequest parse_response_request(const std::vector<std::string>& args) {
    const Options options(args, {}, {"set", "preset", "csv", "plot", "plugin", "points", "rate"});
    if (!options.positional().empty())
        throw UsageError("response takes no file arguments (write them with --csv FILE or --plot FILE.png)");
    ResponseRequest request;
    // Two is the least that log_grid can work with.
    request.points = static_cast<int>(options.integer("points", 400, 2, 100000));
    request.csv = options.last("csv");
    request.plot = options.last("plot");
    // Refuse a destination that cannot be written before the work, not after it.
    for (const auto& path : {request.csv, request.plot})
        if (path && *path != "-") check_writable_destination(*path);
    if (request.plot) check_plot_extension(*request.plot);
    // Read as a whole number of hertz and kept as double for the calculations that follow.
    request.rate = static_cast<double>(
        options.integer("rate", static_cast<long long>(kDefaultRate), 8000, 768000));
    request.settings = settings_with_preset(options.last("preset"), options.all("set"));
    request.plugin = options.last("plugin").value_or("");
    return request;
}

// The left output for an impulse into both inputs.
std::vector<double> impulse_response(StreamProcessor& processor) {
    // Advances the processor's state, so it is meant to run once, on a processor that has not been
    // fed other input since its set-up.
    std::vector<double> h(static_cast<size_t>(kImpulseFrames));
    std::vector<double> in(2 * kBlock, 0.0);
    std::vector<double> out(2 * kBlock, 0.0);
    for (int64_t done = 0; done < kImpulseFrames; done += kBlock) {
        // Sets the first frame to 1 in the first block and back to 0 in the later ones. The rest
        // of the buffer is never touched, so exactly one impulse goes in.
        in[0] = in[1] = done == 0 ? 1.0 : 0.0;
        processor.process(in.data(), out.data(), kBlock);
        // Takes every second value, the left channel of the interleaved output. The second
        // condition would cut a last partial block; the present length is exactly 256 blocks of
        // 512.
        for (int32_t f = 0; f < kBlock && done + f < kImpulseFrames; ++f)
            h[static_cast<size_t>(done + f)] = out[2 * static_cast<size_t>(f)];
    }
    return h;
}

// The measurement on its grid, and for our module the analogue target beside it.
struct Response {
    std::vector<double> h;  // the impulse response
    int32_t latency;
    double rate;
    double top_hz;       // the grid's end, just short of the Nyquist frequency
    double near_top_hz;  // where the comparison with the target stops
    // The dB and degree lists of both curves follow this grid index by index; those of the target
    // stay empty when ours is false.
    std::vector<double> hz;
    ResponseCurve measured{"", {}, {}, false};
    bool ours = false;  // whether there is a target
    analogue::Equaliser model{};
    ResponseCurve target{"analogue target", {}, {}, true};

    // Works for any frequency, on the grid or not, once h, latency and rate are set.
    std::complex<double> measured_at(double f) const { return spectrum_at(h, f, latency, rate); }
};

// Takes h by value and moves it into the result, so the caller can hand over a temporary without a
// copy. The members measured_at uses are filled before the loop calls it.
Response measure_response(const PluginInstance& instance, std::vector<double> h, int32_t latency,
                          const ResponseRequest& request) {
    Response r;
    r.h = std::move(h);
    r.latency = latency;
    r.rate = request.rate;
    // The grid stops just short of the Nyquist frequency, as 22 kHz does at 44.1 kHz.
    r.top_hz = std::min(kHighHz, 0.4989 * request.rate);
    // At 44100 Hz the grid ends at 22000 Hz and this limit is 15000. At 8000 Hz both are 3991.2,
    // so the two dB figures reported later coincide.
    r.near_top_hz = std::min(15000.0, r.top_hz);
    r.hz = log_grid(request.points, r.top_hz);
    r.measured.title = "measured: " + instance.name();
    r.ours = is_nym3bandeq(instance);
    // Read from the instance, so the target follows the settings the measurement was made with.
    if (r.ours) r.model = analogue::read_settings(instance);
    for (double f : r.hz) {
        const std::complex<double> m = r.measured_at(f);
        r.measured.db.push_back(to_db(m));
        r.measured.degrees.push_back(to_degrees(m));
        if (r.ours) {
            const std::complex<double> t = r.model.response(f);
            r.target.db.push_back(to_db(t));
            r.target.degrees.push_back(to_degrees(t));
        }
    }
    return r;
}

// The largest differences from the target: in dB and degrees up to near_top_hz, in dB over
// the whole grid.
struct TargetDifference {
    double db = 0.0;
    double degrees = 0.0;
    double db_all = 0.0;
};

// Only for a response with ours set, since it indexes the target lists, which are otherwise empty.
TargetDifference difference_from_target(const Response& r) {
    TargetDifference worst;
    for (size_t i = 0; i < r.hz.size(); ++i) {
        const double d_db = std::fabs(r.measured.db[i] - r.target.db[i]);
        double d_deg = std::fabs(r.measured.degrees[i] - r.target.degrees[i]);
        // Takes the shorter way round the circle: 179 against -179 degrees differ by 358 as
        // numbers but by only 2 as angles.
        if (d_deg > 180.0) d_deg = 360.0 - d_deg;
        worst.db_all = std::max(worst.db_all, d_db);
        // Near the top of the grid only the dB difference over the whole range is recorded; phase
        // is left out there.
        if (r.hz[i] <= r.near_top_hz) {
            worst.db = std::max(worst.db, d_db);
            worst.degrees = std::max(worst.degrees, d_deg);
        }
    }
    return worst;
}

void print_response_header(const PluginModule& module, const PluginInstance& instance,
                           Precision precision, const Latency& latency,
                           const std::vector<ParameterChange>& changes, double rate) {
    std::printf("plug-in   %s (%s, %s), %s precision, %d Hz\n", instance.name().c_str(),
                module.path().c_str(), format_name(module.format()), precision_name(precision),
                static_cast<int>(rate));
    std::printf("latency   %d samples, %s; removed from the phase\n", latency.frames,
                latency_source_text(latency.source));
    // Prints nothing for an empty list, unlike the render report, which then names the defaults.
    for (size_t i = 0; i < changes.size(); ++i)
        std::printf("%s%-8s = %s\n", i == 0 ? "settings  " : "          ",
                    instance.parameter_name(changes[i].index).c_str(),
                    instance.shown_value(changes[i].index).c_str());
}

// The response at round frequencies up to the grid's end.
void print_response_table(const Response& r) {
    std::printf("\n%10s %12s %12s", "Hz", "dB", "degrees");
    if (r.ours) std::printf(" %12s %12s", "target dB", "target deg");
    std::printf("\n");
    for (double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 20000.0}) {
        // The list ascends, so the first frequency beyond the grid ends the table. At a rate of
        // 8000 Hz the last row is 2000.
        if (f > r.top_hz) break;
        // Computed anew, because the logarithmic grid need not contain these round frequencies.
        const std::complex<double> m = r.measured_at(f);
        std::printf("%10.0f %12.4f %12.4f", f, to_db(m), to_degrees(m));
        if (r.ours) {
            const std::complex<double> t = r.model.response(f);
            std::printf(" %12.4f %12.4f", to_db(t), to_degrees(t));
        }
        std::printf("\n");
    }
}

// "-" is standard output (see run_response: the report then goes to standard error).
void write_response_csv(const Response& r, const std::string& path, int stdout_descriptor) {
    // The whole text is built in memory first, so both destinations get the same bytes and the
    // writing can be checked in one place.
    std::ostringstream file;
    file << (r.ours ? "hz,measured_db,measured_degrees,target_db,target_degrees\n"
                    : "hz,measured_db,measured_degrees\n");
    for (size_t i = 0; i < r.hz.size(); ++i) {
        file << text::format("%.6f,%.6f,%.6f", r.hz[i], r.measured.db[i], r.measured.degrees[i]);
        if (r.ours) file << text::format(",%.6f,%.6f", r.target.db[i], r.target.degrees[i]);
        file << '\n';
    }
    const std::string csv = file.str();
    if (path == "-") {
        // The stream takes over the descriptor and fclose closes it, so it can be used only once.
        // The result of fclose counts as well, because buffered data may fail to be written only
        // then.
        FILE* out = ::fdopen(stdout_descriptor, "w");
        if (out == nullptr || std::fwrite(csv.data(), 1, csv.size(), out) != csv.size() || std::fclose(out) != 0)
            throw ToolError("cannot write the CSV to standard output");
        return;
    }
    std::ofstream out(path, std::ios::trunc);
    out << csv;
    // Closing before the test lets errors from the final flush show up in the stream state. A file
    // that could not be opened is caught by the same test.
    out.close();
    if (!out) throw ToolError("cannot write " + path);
}

// worst is used only when there is a target; for other plug-ins the subtitle lists the changed
// settings instead.
ResponsePlot response_plot(const Response& r, const TargetDifference& worst,
                           const PluginInstance& instance,
                           const std::vector<ParameterChange>& changes) {
    ResponsePlot plot;
    plot.title = instance.name() + ": measured frequency response";
    if (r.ours) {
        plot.title += " and analogue target";
        plot.subtitle = band_summary(r.model);
        plot.note = text::format("largest difference up to %g kHz: %.3f dB, %.2f degrees (latency of %d samples removed)",
                                 r.near_top_hz / 1000.0, worst.db, worst.degrees, r.latency);
    } else {
        plot.subtitle = settings_summary(instance, changes);
    }
    plot.hz = r.hz;
    plot.curves.push_back(r.measured);
    if (r.ours) {
        plot.curves.push_back(r.target);
        // Every band gets a marker, also one at 0 dB; the last value tells whether its gain
        // differs from 0.
        for (const analogue::Band& band : r.model.bands)
            plot.markers.push_back({band.name, band.freq, band.gain_db != 0.0});
    }
    return plot;
}

}  // namespace

// Parses, redirects if needed, measures once, and then feeds the header, table, CSV and plot from
// that one Response. Failures leave as exceptions.
int run_response(const std::vector<std::string>& args) {
    const ResponseRequest request = parse_response_request(args);
    // With the CSV on standard output, everything else this command prints goes to
    // standard error, so that the CSV alone can be piped on.
    int csv_descriptor = STDOUT_FILENO;
    if (request.csv == "-") {
        // Text still in the buffer has to go out before the descriptor changes, or it would end up
        // in the wrong place.
        std::fflush(stdout);
        // Keeps a second handle on the real standard output; after the dup2 below, descriptor 1
        // leads to standard error, and only the CSV writer uses the saved one.
        csv_descriptor = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    const double rate = request.rate;
    const std::unique_ptr<PluginModule> loaded = load_plugin(request.plugin);
    const PluginModule& module = *loaded;
    const std::vector<ParameterChange> changes =
        resolve_parameter_changes(module, rate, request.settings);

    Precision precision = Precision::Single;
    // This instance exists only for the question and is gone at the end of the condition; the
    // processor makes the measurement. Double is preferred because its smaller rounding errors
    // disturb the result less.
    if (module.instantiate(rate, kBlock)->can_double()) precision = Precision::Double;
    const Latency latency = find_latency(module, rate, kBlock, precision);
    StreamProcessor processor(module, rate, kBlock, 2, precision, changes,
                              StreamProcessor::default_preroll(rate));
    const PluginInstance& instance = processor.instance();
    if (const auto disagreement = latency_disagreement(latency))
        std::fprintf(stderr, "nym3bandeq: warning: %s\n", disagreement->c_str());
    // The measured curve is shifted by this factor while the target is not: at 88200 Hz it is 2,
    // so the differences reported below are expected to be large.
    if (module.format() == PluginFormat::Vst2 && is_nym3bandeq(instance) && rate != kDefaultRate)
        std::fprintf(stderr,
                     "nym3bandeq: warning: at %g Hz the VST2 module's filters, designed for %g Hz, act "
                     "%.4g times higher than set; the target is drawn where they are set\n",
                     rate, kDefaultRate, rate / kDefaultRate);

    const Response response =
        measure_response(instance, impulse_response(processor), latency.frames, request);
    print_response_header(module, instance, precision, latency, changes, rate);
    // Stays at zero for other plug-ins, for which response_plot does not read it.
    TargetDifference worst;
    if (response.ours) {
        worst = difference_from_target(response);
        std::printf("largest difference from the analogue target: %.4f dB and %.4f degrees up to %g kHz, "
                    "%.4f dB up to %g kHz\n",
                    worst.db, worst.degrees, response.near_top_hz / 1000.0, worst.db_all,
                    response.top_hz / 1000.0);
    }
    print_response_table(response);

    if (request.csv) {
        // The CSV goes through a stream of its own, so the report is flushed first to keep the two
        // in order where both reach the same terminal.
        std::fflush(stdout);
        write_response_csv(response, *request.csv, csv_descriptor);
        std::printf("\nwrote %s\n", request.csv == "-" ? "the CSV to standard output" : request.csv->c_str());
    }
    if (request.plot) {
        write_response_plot(response_plot(response, worst, instance, changes), *request.plot);
        // The blank line before this message is printed only if the CSV message has not already
        // set one.
        std::printf("%swrote %s\n", request.csv ? "" : "\n", request.plot->c_str());
    }
    return 0;
}
