// nym3bandeq render: a file through the module, lined up with the input.
#include "audio_file.h"
#include "commands.h"
#include "options.h"
#include "parameter_setting.h"
#include "stream_processor.h"
#include "text_util.h"
#include "tool_error.h"
#include "plugin_host.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void note_interrupt(int) { interrupted = 1; }

// Lets an interrupted render stop between blocks, so that the temporary file is removed
// and no partial output is left behind.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = note_interrupt;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &saved_[i]);
    }
    ~InterruptGuard() {
        for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> saved_{};
};

class ProgressBar {
public:
    ProgressBar(bool enabled, int64_t total) : enabled_(enabled && total > 0), total_(total) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int64_t done, double rate) {
        if (!enabled_) return;
        const auto percent = static_cast<int>(std::min<int64_t>(100, done * 100 / total_));
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f / %.1f s", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent,
                     static_cast<double>(done) / rate, static_cast<double>(total_) / rate);
        std::fflush(stderr);
    }

    // Clears the bar's line, so that what is printed next starts on a clean one.
    void finish() {
        if (enabled_ && shown_ >= 0) std::fputs("\r\033[K", stderr);
        shown_ = -1;
        enabled_ = false;
    }

private:
    bool enabled_;
    int64_t total_;
    int shown_ = -1;
};

Precision parse_precision(const std::optional<std::string>& value) {
    if (!value || *value == "single") return Precision::Single;
    if (*value == "double") return Precision::Double;
    throw UsageError("--precision must be single or double, not \"" + *value + "\"");
}

// What to do with input samples that are not finite (NaN or infinite): no plug-in can be
// expected to make sense of them, and a render that hides them is worse than none.
enum class NonFinite { Refuse, Zero };

NonFinite parse_nonfinite(const std::optional<std::string>& value) {
    if (!value || *value == "refuse") return NonFinite::Refuse;
    if (*value == "zero") return NonFinite::Zero;
    throw UsageError("--nonfinite must be refuse or zero, not \"" + *value + "\"");
}

// The input samples that are not finite, counted as they are read.
struct NonFiniteCount {
    int64_t samples = 0;
    int64_t first_frame = -1;

    // Frames [start, start + frames) of the file, interleaved; with `zero` they become 0.
    void scan(double* interleaved, int64_t frames, size_t channels, int64_t start, bool zero) {
        for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) {
            if (std::isfinite(interleaved[i])) continue;
            if (samples == 0) first_frame = start + static_cast<int64_t>(i / channels);
            ++samples;
            if (zero) interleaved[i] = 0.0;
        }
    }
    std::string text(const std::string& path) const {
        return text::format("%s holds %lld sample%s that %s not finite (NaN or infinite), the first "
                            "in frame %lld",
                            path.c_str(), static_cast<long long>(samples), samples == 1 ? "" : "s",
                            samples == 1 ? "is" : "are", static_cast<long long>(first_frame));
    }
};

// Files shorter than this render in a moment; a bar would only flicker.
constexpr double kProgressAfterSeconds = 10.0;
constexpr int kDesignRate = 44100;

}  // namespace

int run_render(const std::vector<std::string>& args) {
    const Options options(args, {"keep-latency", "quiet"},
                          {"set", "block", "precision", "format", "plugin", "nonfinite"});
    if (options.positional().size() != 2)
        throw UsageError("render needs an input and an output file: nym3bandeq render IN OUT [options]");
    const std::string& in_path = options.positional()[0];
    const std::string& out_path = options.positional()[1];
    const auto block = static_cast<int32_t>(options.integer("block", 512, 1, 65536));
    const Precision precision = parse_precision(options.last("precision"));
    const bool keep_latency = options.flag("keep-latency");
    const bool quiet = options.flag("quiet");
    const NonFinite nonfinite = parse_nonfinite(options.last("nonfinite"));

    AudioReader reader(in_path);
    if (reader.channels() != 1 && reader.channels() != 2)
        throw ToolError(text::format("%s has %d channels: only mono and stereo files can be rendered",
                                     in_path.c_str(), reader.channels()));
    check_output_path(in_path, out_path);
    const int out_format = choose_output_format(out_path, reader.format(), reader.channels(),
                                                reader.rate(), options.last("format"));

    const std::unique_ptr<PluginModule> loaded = load_plugin(options.last("plugin").value_or(""));
    const PluginModule& module = *loaded;
    const double rate = reader.rate();
    const std::vector<ParameterChange> changes =
        resolve_parameter_changes(module, rate, options.all("set"));
    const Latency latency = find_latency(module, rate, block, precision);
    StreamProcessor processor(module, rate, block, reader.channels(), precision, changes,
                              StreamProcessor::default_preroll(rate));
    const PluginInstance& instance = processor.instance();
    if (const auto disagreement = latency_disagreement(latency))
        std::fprintf(stderr, "nym3bandeq: warning: %s\n", disagreement->c_str());
    // Our VST2 module designs its filters for one rate; the CLAP plug-in designs them for
    // the rate it is activated at.
    const bool fixed_rate = module.format() == PluginFormat::Vst2 && is_nym3bandeq(instance);
    if (fixed_rate && reader.rate() != kDesignRate)
        std::fprintf(stderr,
                     "nym3bandeq: warning: %s is at %d Hz; the filters are designed for %d Hz, "
                     "so every frequency acts %.4g times higher than set\n",
                     in_path.c_str(), reader.rate(), kDesignRate, rate / kDesignRate);

    AtomicAudioWriter writer(out_path, out_format, reader.channels(), reader.rate());
    const InterruptGuard guard;
    ProgressBar progress(!quiet && ::isatty(STDERR_FILENO) != 0 &&
                             static_cast<double>(reader.frames()) > kProgressAfterSeconds * rate,
                         reader.frames());

    const auto channels = static_cast<size_t>(reader.channels());
    std::vector<double> in(static_cast<size_t>(block) * channels);
    std::vector<double> out(in.size());
    const int64_t drop = keep_latency ? 0 : latency.frames;
    const int64_t extra = keep_latency ? latency.frames : 0;
    int64_t read_total = 0;
    int64_t streamed = 0;  // frames out of the module so far, dropped ones included
    int64_t written = 0;
    double peak = 0.0;       // of the finite output samples
    int64_t not_finite = 0;  // output samples that are not
    NonFiniteCount bad_input;
    bool ended = false;
    for (;;) {
        if (interrupted) throw ToolError("interrupted; " + out_path + " was not written");
        int64_t got = 0;
        if (!ended) {
            got = reader.read(in.data(), block);
            ended = got == 0;
            bad_input.scan(in.data(), got, channels, read_total, nonfinite == NonFinite::Zero);
            read_total += got;
        }
        if (bad_input.samples > 0 && nonfinite == NonFinite::Refuse) {
            // Read to the end for the count; the temporary output goes with the writer.
            while ((got = reader.read(in.data(), block)) > 0) {
                bad_input.scan(in.data(), got, channels, read_total, false);
                read_total += got;
            }
            progress.finish();
            throw ToolError(bad_input.text(in_path) + "; " + out_path +
                            " was not written (--nonfinite zero renders them as silence)");
        }
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(got) * channels), in.end(), 0.0);
        const int64_t wanted = read_total + extra;
        if (ended && written >= wanted) break;
        processor.process(in.data(), out.data(), block);
        const int64_t skip = std::clamp<int64_t>(drop - streamed, 0, block);
        const int64_t count = std::min<int64_t>(block - skip, wanted - written);
        streamed += block;
        if (count <= 0) continue;
        const double* first = out.data() + static_cast<size_t>(skip) * channels;
        for (size_t i = 0; i < static_cast<size_t>(count) * channels; ++i) {
            if (std::isfinite(first[i]))
                peak = std::max(peak, std::fabs(first[i]));
            else
                ++not_finite;
        }
        writer.write(first, count);
        written += count;
        progress.update(read_total, rate);
    }
    progress.finish();
    writer.commit();

    if (bad_input.samples > 0)
        std::fprintf(stderr, "nym3bandeq: warning: %s; rendered as silence\n",
                     bad_input.text(in_path).c_str());
    if (not_finite > 0)
        std::fprintf(stderr, "nym3bandeq: warning: the plug-in gave %lld output sample%s that %s "
                             "not finite (NaN or infinite), written to %s as they came%s\n",
                     static_cast<long long>(not_finite), not_finite == 1 ? "" : "s",
                     not_finite == 1 ? "is" : "are", out_path.c_str(),
                     writer.range() == AtomicAudioWriter::Range::Clips
                         ? " (NaN as 0, infinities at full scale)"
                         : "");
    const int64_t beyond = writer.out_of_range();
    const double peak_db = peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY;
    if (beyond > 0 && writer.range() == AtomicAudioWriter::Range::Clips)
        std::fprintf(stderr, "nym3bandeq: warning: %lld samples clipped in %s (peak %+.2f dBFS); "
                             "lower a level or write --format float\n",
                     static_cast<long long>(beyond), out_path.c_str(), peak_db);
    if (beyond > 0 && writer.range() == AtomicAudioWriter::Range::KeepsButLossy)
        std::fprintf(stderr, "nym3bandeq: warning: %lld samples of %s lie beyond full scale "
                             "(peak %+.2f dBFS); players may clip them\n",
                     static_cast<long long>(beyond), out_path.c_str(), peak_db);
    if (quiet) return 0;

    std::printf("input     %s: %s, %d channel%s, %d Hz, %lld frames (%.3f s)\n", in_path.c_str(),
                describe_format(reader.format()).c_str(), reader.channels(),
                reader.channels() == 1 ? "" : "s", reader.rate(),
                static_cast<long long>(read_total), static_cast<double>(read_total) / rate);
    if (bad_input.samples > 0)
        std::printf("          %lld sample%s not finite (NaN or infinite), rendered as silence (the first in "
                    "frame %lld)\n",
                    static_cast<long long>(bad_input.samples), bad_input.samples == 1 ? "" : "s",
                    static_cast<long long>(bad_input.first_frame));
    std::printf("plug-in   %s (%s, %s), %s precision, blocks of %d\n", instance.name().c_str(),
                module.path().c_str(), format_name(module.format()), precision_name(precision), block);
    if (changes.empty()) {
        std::printf("settings  the plug-in's defaults\n");
    } else {
        for (size_t i = 0; i < changes.size(); ++i)
            std::printf("%s%-8s = %s  (%s %.7g)\n", i == 0 ? "settings  " : "          ",
                        instance.parameter_name(changes[i].index).c_str(),
                        instance.shown_value(changes[i].index).c_str(), instance.value_kind(),
                        instance.parameter_value(changes[i].index));
    }
    std::printf("latency   %d samples, %s; %s\n", latency.frames, latency_source_text(latency.source),
                keep_latency ? "kept in the output" : "compensated");
    std::string range;
    switch (writer.range()) {
    case AtomicAudioWriter::Range::Clips:
        range = text::format("%lld samples clipped", static_cast<long long>(beyond));
        break;
    case AtomicAudioWriter::Range::Keeps: range = "float, nothing clipped"; break;
    case AtomicAudioWriter::Range::KeepsButLossy:
        range = text::format("%lld samples beyond full scale", static_cast<long long>(beyond));
        break;
    }
    // Never "-inf dBFS" for a signal that is not finite: that reads as silence.
    const std::string peak_text =
        not_finite > 0 ? text::format("peak not finite (%lld sample%s NaN or infinite)",
                                      static_cast<long long>(not_finite), not_finite == 1 ? "" : "s")
                       : text::format("peak %+.2f dBFS", peak_db);
    std::printf("output    %s: %s, %lld frames, %s, %s\n", out_path.c_str(),
                describe_format(out_format).c_str(), static_cast<long long>(written),
                peak_text.c_str(), range.c_str());
    return 0;
}
