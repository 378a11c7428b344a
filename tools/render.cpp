// nym3bandeq render: a file through the module, lined up with the input.
#include "audio_file.h"
#include "commands.h"
#include "options.h"
#include "parameter_setting.h"
#include "stream_processor.h"
#include "hosts/text_util.h"
#include "tool_error.h"
#include "plugin_host.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

// Set by the signal handler and polled once per block in stream_file; nothing here sets it back to
// 0. volatile std::sig_atomic_t is the kind of object a handler may write while the main flow
// reads it.
volatile std::sig_atomic_t interrupted = 0;

// Does nothing but store a flag, because throwing, printing or freeing memory inside a signal
// handler is not allowed. The throw happens later, in stream_file.
void note_interrupt(int) { interrupted = 1; }

// Lets an interrupted render stop between blocks, so that the temporary file is removed
// and no partial output is left behind.
class InterruptGuard {
public:
    // Puts the handler in place for each signal and keeps the previous action under the same index
    // of saved_, which the destructor relies on. The empty mask means no further signals are held
    // back while the handler runs.
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = note_interrupt;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &saved_[i]);
    }
    // Gives each signal its earlier action back, also when an exception leaves the scope.
    ~InterruptGuard() {
        for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    // saved_ runs parallel to this array, so its length has to change together with the number of
    // signals here.
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> saved_{};
};

class ProgressBar {
public:
    // A total of 0 or less turns the bar off, which also keeps update from dividing by zero. The
    // test reads the parameter, as total_ is initialised only after enabled_.
    ProgressBar(bool enabled, int64_t total) : enabled_(enabled && total > 0), total_(total) {}
    // Takes the bar away when an exception ends the render early; after an explicit finish() it
    // prints nothing.
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws only when the whole percentage changes, however small the blocks are. With 441000
    // frames in total, 220500 done gives 50 %, so 20 of the 40 cells are filled. The value stops
    // at 100 even if more frames arrive than were announced.
    void update(int64_t done, double rate) {
        if (!enabled_) return;
        const auto percent = static_cast<int>(std::min<int64_t>(100, done * 100 / total_));
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        // The carriage return goes back to the start of the line and no newline follows, so each
        // drawing overwrites the one before.
        std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f / %.1f s", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent,
                     static_cast<double>(done) / rate, static_cast<double>(total_) / rate);
        std::fflush(stderr);
    }

    // Clears the bar's line, so that what is printed next starts on a clean one.
    void finish() {
        // Erases only if something was drawn; otherwise the escape sequence would reach standard
        // error for nothing.
        if (enabled_ && shown_ >= 0) std::fputs("\r\033[K", stderr);
        shown_ = -1;
        // Ends the bar for good: later calls to update or finish have no effect.
        enabled_ = false;
    }

private:
    bool enabled_;
    int64_t total_;
    int shown_ = -1;
};

// An absent option means single. The comparison is exact, so "Double" is refused like any other
// unknown word.
Precision parse_precision(const std::optional<std::string>& value) {
    if (!value || *value == "single") return Precision::Single;
    if (*value == "double") return Precision::Double;
    throw UsageError("--precision must be single or double, not \"" + *value + "\"");
}

// Files shorter than this render in a moment; a bar would only flicker.
constexpr double kProgressAfterSeconds = 10.0;
// Used only for the warning about the file's rate; it does not alter the rate the module is run
// at.
constexpr int kDesignRate = 44100;

// What to do with input samples that are not finite (NaN or infinite): no plug-in can be
// expected to make sense of them, and a render that hides them is worse than none.
enum class NonFinite { Refuse, Zero };

// Refusing is the default, so input samples are changed to 0 only when the user asks for it.
NonFinite parse_nonfinite(const std::optional<std::string>& value) {
    if (!value || *value == "refuse") return NonFinite::Refuse;
    if (*value == "zero") return NonFinite::Zero;
    throw UsageError("--nonfinite must be refuse or zero, not \"" + *value + "\"");
}

// The input samples that are not finite, counted as they are read.
struct NonFiniteCount {
    // Counts single samples, not frames: a stereo frame with both channels NaN adds 2.
    int64_t samples = 0;
    // Stays at -1 until a bad sample is found, then keeps the first one's frame through all later
    // blocks.
    int64_t first_frame = -1;

    // Frames [start, start + frames) of the file, interleaved; with `zero` they become 0.
    void scan(double* interleaved, int64_t frames, size_t channels, int64_t start, bool zero) {
        for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) {
            if (std::isfinite(interleaved[i])) continue;
            // Has to come before the increment, since a count of 0 is what marks the first find.
            // Dividing by the channel count turns a sample index into a frame: in stereo, index 5
            // of a block starting at frame 512 lies in frame 514.
            if (samples == 0) first_frame = start + static_cast<int64_t>(i / channels);
            ++samples;
            if (zero) interleaved[i] = 0.0;
        }
    }
    // Worded so that both the refusal in stream_file and the later warning can add their own
    // ending.
    std::string text(const std::string& path) const {
        return text::format("%s holds %lld sample%s that %s not finite (NaN or infinite), the first "
                            "in frame %lld",
                            path.c_str(), static_cast<long long>(samples), samples == 1 ? "" : "s",
                            samples == 1 ? "is" : "are", static_cast<long long>(first_frame));
    }
};

// What the command line asks for.
struct RenderRequest {
    std::string in_path, out_path;
    // Frames per call of the processor; stream_file sizes its buffers from it.
    int32_t block;
    Precision precision;
    bool keep_latency;
    bool quiet;
    NonFinite nonfinite;
    std::vector<std::string> settings;
    std::optional<std::string> format;
    // Empty when --plugin is absent, and handed to load_plugin like that.
    std::string plugin;
};

RenderRequest parse_render_request(const std::vector<std::string>& args) {
    const Options options(args, {"keep-latency", "quiet"},
                          {"set", "block", "precision", "format", "plugin", "nonfinite"});
    if (options.positional().size() != 2)
        throw UsageError("render needs an input and an output file: nym3bandeq render IN OUT [options]");
    RenderRequest request;
    request.in_path = options.positional()[0];
    request.out_path = options.positional()[1];
    // The bounds 1 and 65536 keep the value inside int32_t and rule out a block of no frames, with
    // which stream_file could make no progress.
    request.block = static_cast<int32_t>(options.integer("block", 512, 1, 65536));
    request.precision = parse_precision(options.last("precision"));
    request.keep_latency = options.flag("keep-latency");
    request.quiet = options.flag("quiet");
    request.nonfinite = parse_nonfinite(options.last("nonfinite"));
    request.settings = options.all("set");
    request.format = options.last("format");
    request.plugin = options.last("plugin").value_or("");
    return request;
}

// Our VST2 module designs its filters for one rate; the CLAP plug-in designs them for
// the rate it is activated at.
void warn_about_design_rate(const PluginModule& module, const PluginInstance& instance,
                            const std::string& in_path, int file_rate) {
    // Both conditions are needed: the factor printed below holds for our module in its VST2 form,
    // not for other plug-ins. A file at 88200 Hz gives 88200 / 44100 = 2. The render goes on
    // either way.
    const bool fixed_rate = module.format() == PluginFormat::Vst2 && is_nym3bandeq(instance);
    if (fixed_rate && file_rate != kDesignRate)
        std::fprintf(stderr,
                     "nym3bandeq: warning: %s is at %d Hz; the filters are designed for %d Hz, "
                     "so every frequency acts %.4g times higher than set\n",
                     in_path.c_str(), file_rate, kDesignRate,
                     static_cast<double>(file_rate) / kDesignRate);
}

// Filled by stream_file and read by the warnings and the report. On return, written equals read,
// or read plus the latency when that is kept.
struct Rendered {
    int64_t read = 0;     // input frames
    int64_t written = 0;  // output frames
    double peak = 0.0;    // largest magnitude written, of the finite samples
    int64_t not_finite = 0;  // output samples that are not finite
    NonFiniteCount bad_input;
};

// The whole input through the processor into the writer, block by block: the reported
// latency dropped from the start (or, kept, the output made that much longer), the last
// block padded with silence. Stops between blocks on an interrupt.
Rendered stream_file(AudioReader& reader, StreamProcessor& processor, AtomicAudioWriter& writer,
                     const RenderRequest& request, int64_t latency, ProgressBar& progress) {
    const int32_t block = request.block;
    const double rate = reader.rate();
    const auto channels = static_cast<size_t>(reader.channels());
    // Both buffers hold one interleaved block and are reused for each pass, so old samples remain
    // until they are overwritten.
    std::vector<double> in(static_cast<size_t>(block) * channels);
    std::vector<double> out(in.size());
    // At most one of these two is above 0. A latency of 100 either drops the first 100 output
    // frames, or keeps them and makes the output 100 frames longer than the input.
    const int64_t drop = request.keep_latency ? 0 : latency;
    const int64_t extra = request.keep_latency ? latency : 0;
    Rendered done;
    int64_t streamed = 0;  // frames out of the module so far, dropped ones included
    bool ended = false;
    for (;;) {
        // Throwing here skips the commit in run_render, which is what keeps an unfinished output
        // from taking its final name.
        if (interrupted) throw ToolError("interrupted; " + request.out_path + " was not written");
        int64_t got = 0;
        if (!ended) {
            got = reader.read(in.data(), block);
            // Only a read of 0 frames counts as the end, not a short one. From then on got stays 0
            // and the module is fed silence until its delayed tail is out.
            ended = got == 0;
            // The frames read before this block are its start position, so the scan has to come
            // before done.read grows.
            done.bad_input.scan(in.data(), got, channels, done.read,
                                request.nonfinite == NonFinite::Zero);
            done.read += got;
        }
        // Checked before the block is processed, so in this mode the module never receives a
        // sample that is not finite.
        if (done.bad_input.samples > 0 && request.nonfinite == NonFinite::Refuse) {
            // Read to the end for the count; the temporary output goes with the writer.
            while ((got = reader.read(in.data(), block)) > 0) {
                done.bad_input.scan(in.data(), got, channels, done.read, false);
                done.read += got;
            }
            progress.finish();
            throw ToolError(done.bad_input.text(request.in_path) + "; " + request.out_path +
                            " was not written (--nonfinite zero renders them as silence)");
        }
        // Clears what the previous block left behind the new frames. With 100 stereo frames read
        // into a block of 512, indices 200 to 1023 become 0; once the input has ended, the whole
        // block does.
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(got) * channels), in.end(), 0.0);
        // Grows with the input, so it is the final length only once the input has ended. That is
        // why the exit below tests both conditions.
        const int64_t wanted = done.read + extra;
        if (ended && done.written >= wanted) break;
        // Processes a full block even for a short last read. For 1000 input frames, blocks of 512
        // and a dropped latency of 100, three passes write 412, 512 and 76 frames; the third is
        // fed only silence.
        processor.process(in.data(), out.data(), block);
        // How much of this block still belongs to the dropped start. A latency of 1000 with blocks
        // of 512 skips 512 frames, then 488, then none.
        const int64_t skip = std::clamp<int64_t>(drop - streamed, 0, block);
        // The second limit keeps the output of the padding from being written beyond the wanted
        // length.
        const int64_t count = std::min<int64_t>(block - skip, wanted - done.written);
        // Has to happen before the continue: if wholly skipped blocks were not counted, skip would
        // never shrink and the loop would not end.
        streamed += block;
        if (count <= 0) continue;
        const double* first = out.data() + static_cast<size_t>(skip) * channels;
        for (size_t i = 0; i < static_cast<size_t>(count) * channels; ++i) {
            // Infinities must stay out of the peak, since a single one would hide every finite
            // value; they are counted instead.
            if (std::isfinite(first[i]))
                done.peak = std::max(done.peak, std::fabs(first[i]));
            else
                ++done.not_finite;
        }
        writer.write(first, count);
        done.written += count;
        // Follows the input read rather than the output written, so the bar can stand at 100 %
        // while the tail is still being flushed.
        progress.update(done.read, rate);
    }
    return done;
}

// Full scale, 1.0, is 0 dBFS and 0.5 is about -6.02. Zero has no logarithm, so silence is given as
// minus infinity, which printf can show.
double peak_dbfs(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY; }

// At most one of the two warnings is printed, as they ask for different values of range(). With
// Range::Keeps there is none.
void warn_about_range(const AtomicAudioWriter& writer, const std::string& out_path, double peak) {
    const int64_t beyond = writer.out_of_range();
    if (beyond > 0 && writer.range() == AtomicAudioWriter::Range::Clips)
        std::fprintf(stderr, "nym3bandeq: warning: %lld samples clipped in %s (peak %+.2f dBFS); "
                             "lower a level or write --format float\n",
                     static_cast<long long>(beyond), out_path.c_str(), peak_dbfs(peak));
    if (beyond > 0 && writer.range() == AtomicAudioWriter::Range::KeepsButLossy)
        std::fprintf(stderr, "nym3bandeq: warning: %lld samples of %s lie beyond full scale "
                             "(peak %+.2f dBFS); players may clip them\n",
                     static_cast<long long>(beyond), out_path.c_str(), peak_dbfs(peak));
}

void warn_about_non_finite(const Rendered& rendered, const AtomicAudioWriter& writer,
                           const RenderRequest& request) {
    // A count above 0 can only get here with --nonfinite zero, since in the other mode stream_file
    // throws. Hence the fixed "rendered as silence".
    if (rendered.bad_input.samples > 0)
        std::fprintf(stderr, "nym3bandeq: warning: %s; rendered as silence\n",
                     rendered.bad_input.text(request.in_path).c_str());
    const int64_t not_finite = rendered.not_finite;
    if (not_finite > 0)
        std::fprintf(stderr, "nym3bandeq: warning: the plug-in gave %lld output sample%s that %s "
                             "not finite (NaN or infinite), written to %s as they came%s\n",
                     static_cast<long long>(not_finite), not_finite == 1 ? "" : "s",
                     not_finite == 1 ? "is" : "are", request.out_path.c_str(),
                     writer.range() == AtomicAudioWriter::Range::Clips
                         ? " (NaN as 0, infinities at full scale)"
                         : "");
}

// Reads names and values back from the instance, so the list shows what the plug-in holds and not
// the text the user typed. Only the first row carries the label; the others are indented by its
// ten characters.
void print_settings(const PluginInstance& instance, const std::vector<ParameterChange>& changes) {
    if (changes.empty()) {
        std::printf("settings  the plug-in's defaults\n");
        return;
    }
    for (size_t i = 0; i < changes.size(); ++i)
        std::printf("%s%-8s = %s  (%s %.7g)\n", i == 0 ? "settings  " : "          ",
                    instance.parameter_name(changes[i].index).c_str(),
                    instance.shown_value(changes[i].index).c_str(), instance.value_kind(),
                    instance.parameter_value(changes[i].index));
}

std::string range_text(const AtomicAudioWriter& writer) {
    const auto beyond = static_cast<long long>(writer.out_of_range());
    switch (writer.range()) {
    case AtomicAudioWriter::Range::Clips: return text::format("%lld samples clipped", beyond);
    case AtomicAudioWriter::Range::Keeps: return "float, nothing clipped";
    case AtomicAudioWriter::Range::KeepsButLossy:
        return text::format("%lld samples beyond full scale", beyond);
    }
    // Reached only for a value outside the enumerators. The switch has no default, so that a
    // compiler can point out an enumerator added later.
    return {};
}

// What went in, through what, and what came out.
struct RenderReport {
    // These are references to locals of run_render, so a report must not outlive that call. It is
    // built as a temporary just for printing.
    const RenderRequest& request;
    const AudioReader& reader;
    const PluginModule& module;
    const PluginInstance& instance;
    const std::vector<ParameterChange>& changes;
    const Latency& latency;
    const AtomicAudioWriter& writer;
    int out_format;
    Rendered rendered;
};

// Writes to standard output, while warnings and the progress bar use standard error, so the two
// can be redirected apart.
void print_render_report(const RenderReport& r) {
    const double rate = r.reader.rate();
    std::printf("input     %s: %s, %d channel%s, %d Hz, %lld frames (%.3f s)\n",
                r.request.in_path.c_str(), describe_format(r.reader.format()).c_str(),
                r.reader.channels(), r.reader.channels() == 1 ? "" : "s", r.reader.rate(),
                static_cast<long long>(r.rendered.read), static_cast<double>(r.rendered.read) / rate);
    const NonFiniteCount& bad_input = r.rendered.bad_input;
    if (bad_input.samples > 0)
        std::printf("          %lld sample%s not finite (NaN or infinite), rendered as silence (the first in "
                    "frame %lld)\n",
                    static_cast<long long>(bad_input.samples), bad_input.samples == 1 ? "" : "s",
                    static_cast<long long>(bad_input.first_frame));
    std::printf("plug-in   %s (%s, %s), %s precision, blocks of %d\n", r.instance.name().c_str(),
                r.module.path().c_str(), format_name(r.module.format()),
                precision_name(r.request.precision), r.request.block);
    print_settings(r.instance, r.changes);
    std::printf("latency   %d samples, %s; %s\n", r.latency.frames,
                latency_source_text(r.latency.source),
                r.request.keep_latency ? "kept in the output" : "compensated");
    // Never "-inf dBFS" for a signal that is not finite: that reads as silence.
    const int64_t not_finite = r.rendered.not_finite;
    // If no finite sample was written, the stored peak is still 0 and would turn into minus
    // infinity, hence the separate text.
    const std::string peak_text =
        not_finite > 0 ? text::format("peak not finite (%lld sample%s NaN or infinite)",
                                      static_cast<long long>(not_finite), not_finite == 1 ? "" : "s")
                       : text::format("peak %+.2f dBFS", peak_dbfs(r.rendered.peak));
    std::printf("output    %s: %s, %lld frames, %s, %s\n", r.request.out_path.c_str(),
                describe_format(r.out_format).c_str(), static_cast<long long>(r.rendered.written),
                peak_text.c_str(), range_text(r.writer).c_str());
}

}  // namespace

// Checks the request and the input first, then loads and prepares the module, and opens the writer
// last, so that most failures come before any output is begun. Errors leave as exceptions; a
// return is always 0, even after warnings.
int run_render(const std::vector<std::string>& args) {
    const RenderRequest request = parse_render_request(args);

    AudioReader reader(request.in_path);
    if (reader.channels() != 1 && reader.channels() != 2)
        throw ToolError(text::format("%s has %d channels: only mono and stereo files can be rendered",
                                     request.in_path.c_str(), reader.channels()));
    // Comes before the module is loaded, so an unsuitable output path is reported without that
    // work.
    check_output_path(request.in_path, request.out_path);
    const int out_format = choose_output_format(request.out_path, reader.format(),
                                                reader.channels(), reader.rate(), request.format);

    // Owns the module for the whole call. It is declared before the processor and is therefore
    // destroyed after it, which the processor's instance depends on.
    const std::unique_ptr<PluginModule> loaded = load_plugin(request.plugin);
    const PluginModule& module = *loaded;
    const double rate = reader.rate();
    const std::vector<ParameterChange> changes =
        resolve_parameter_changes(module, rate, request.settings);
    // Uses the same rate, block size and precision as the processor below, so that the figure fits
    // the stream it is used to align.
    const Latency latency = find_latency(module, rate, request.block, request.precision);
    StreamProcessor processor(module, rate, request.block, reader.channels(), request.precision,
                              changes, StreamProcessor::default_preroll(rate));
    // Belongs to the processor and already has the changes applied, so the report can read the
    // settings from it.
    const PluginInstance& instance = processor.instance();
    if (const auto disagreement = latency_disagreement(latency))
        std::fprintf(stderr, "nym3bandeq: warning: %s\n", disagreement->c_str());
    warn_about_design_rate(module, instance, request.in_path, reader.rate());

    AtomicAudioWriter writer(request.out_path, out_format, reader.channels(), reader.rate());
    // Until this point a signal still has its earlier effect. The guard lasts until the return, so
    // a signal during the commit merely sets the flag, which is no longer looked at.
    const InterruptGuard guard;
    // The bar needs a terminal on standard error and more than ten seconds of audio: at 44100 Hz,
    // over 441000 frames. --quiet turns it off.
    ProgressBar progress(!request.quiet && ::isatty(STDERR_FILENO) != 0 &&
                             static_cast<double>(reader.frames()) > kProgressAfterSeconds * rate,
                         reader.frames());
    const Rendered rendered = stream_file(reader, processor, writer, request, latency.frames, progress);
    progress.finish();
    // Reached only when the whole stream was written; every exception before it leaves the output
    // uncommitted.
    writer.commit();

    warn_about_non_finite(rendered, writer, request);
    warn_about_range(writer, request.out_path, rendered.peak);
    // --quiet drops the report but not the warnings above.
    if (!request.quiet)
        print_render_report(
            {request, reader, module, instance, changes, latency, writer, out_format, rendered});
    return 0;
}
