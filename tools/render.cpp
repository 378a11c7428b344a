// nym3bandeq render: a file through the module, lined up with the input.
#include "audio_file.h"
#include "commands.h"
#include "options.h"
#include "parameter_setting.h"
#include "channel_groups.h"
#include "interrupt.h"
#include "preset_options.h"
#include "render_jobs.h"
#include "stream_processor.h"
#include "dsp/description.h"
#include "hosts/host_error.h"
#include "hosts/text_util.h"
#include "tool_error.h"
#include "plugin_host.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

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

// Files shorter than this render in a moment; a bar would only flicker.
constexpr double kProgressAfterSeconds = 10.0;
constexpr int kDesignRate = 44100;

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

// What the command line asks for.
struct RenderRequest {
    std::string in_path, out_path;  // of the file in hand; "-" for standard input or output
    std::vector<RenderJob> jobs;
    std::optional<RawLayout> raw_input;
    std::optional<std::string> output_type;  // the container of "-" as an extension
    ChannelLayout channels = ChannelLayout::Pairs;
    bool strict = false;
    int32_t block;
    Precision precision;
    bool keep_latency;
    bool quiet;
    NonFinite nonfinite;
    std::vector<std::string> settings;
    std::optional<std::string> format;
    std::string plugin;
    std::optional<std::string> save_preset;
};

RenderRequest parse_render_request(const std::vector<std::string>& args) {
    const Options options(args, {"keep-latency", "quiet", "strict"},
                          {"set", "preset", "save-preset", "block", "precision", "format", "plugin",
                           "nonfinite", "output-dir", "suffix", "input-raw", "output-type",
                           "channels"});
    RenderRequest request;
    request.jobs = plan_render_jobs(options.positional(), options.last("output-dir"), options.last("suffix"));
    if (const auto raw = options.last("input-raw")) request.raw_input = parse_raw_layout(*raw);
    request.output_type = options.last("output-type");
    request.channels = parse_channel_layout(options.last("channels"));
    request.strict = options.flag("strict");
    request.block = static_cast<int32_t>(options.integer("block", 512, 1, 65536));
    request.precision = parse_precision(options.last("precision"));
    request.keep_latency = options.flag("keep-latency");
    request.quiet = options.flag("quiet");
    request.nonfinite = parse_nonfinite(options.last("nonfinite"));
    request.settings = settings_with_preset(options.last("preset"), options.all("set"));
    request.save_preset = options.last("save-preset");
    request.format = options.last("format");
    request.plugin = options.last("plugin").value_or("");
    return request;
}

// Our VST2 module designs its filters for one rate; the CLAP plug-in designs them for
// the rate it is activated at.
void warn_about_design_rate(const PluginModule& module, const PluginInstance& instance,
                            const std::string& in_path, int file_rate) {
    const bool fixed_rate = module.format() == PluginFormat::Vst2 && is_nym3bandeq(instance);
    if (fixed_rate && file_rate != kDesignRate)
        std::fprintf(stderr,
                     "nym3bandeq: warning: %s is at %d Hz; the filters are designed for %d Hz, "
                     "so every frequency acts %.4g times higher than set; the CLAP plug-in "
                     "designs them at the file's rate (--plugin nym3bandeq.clap, or install it "
                     "beside this program in ../lib/clap)\n",
                     in_path.c_str(), file_rate, kDesignRate,
                     static_cast<double>(file_rate) / kDesignRate);
}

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
Rendered stream_file(AudioReader& reader, ChannelGroups& processor, AtomicAudioWriter& writer,
                     const RenderRequest& request, int64_t latency, ProgressBar& progress) {
    const int32_t block = request.block;
    const double rate = reader.rate();
    const auto channels = static_cast<size_t>(reader.channels());
    std::vector<double> in(static_cast<size_t>(block) * channels);
    std::vector<double> out(in.size());
    const int64_t drop = request.keep_latency ? 0 : latency;
    const int64_t extra = request.keep_latency ? latency : 0;
    Rendered done;
    int64_t streamed = 0;  // frames out of the module so far, dropped ones included
    bool ended = false;
    for (;;) {
        stop_if_interrupted(shown_path(request.out_path, true) + " was not written");
        int64_t got = 0;
        if (!ended) {
            got = reader.read(in.data(), block);
            ended = got == 0;
            done.bad_input.scan(in.data(), got, channels, done.read,
                                request.nonfinite == NonFinite::Zero);
            done.read += got;
        }
        if (done.bad_input.samples > 0 && request.nonfinite == NonFinite::Refuse) {
            // Read to the end for the count; the temporary output goes with the writer.
            while ((got = reader.read(in.data(), block)) > 0) {
                done.bad_input.scan(in.data(), got, channels, done.read, false);
                done.read += got;
            }
            progress.finish();
            throw ToolError(done.bad_input.text(shown_path(request.in_path)) + "; " + shown_path(request.out_path, true) +
                            " was not written (--nonfinite zero renders them as silence)");
        }
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(got) * channels), in.end(), 0.0);
        const int64_t wanted = done.read + extra;
        if (ended && done.written >= wanted) break;
        processor.process(in.data(), out.data(), block);
        const int64_t skip = std::clamp<int64_t>(drop - streamed, 0, block);
        const int64_t count = std::min<int64_t>(block - skip, wanted - done.written);
        streamed += block;
        if (count <= 0) continue;
        const double* first = out.data() + static_cast<size_t>(skip) * channels;
        for (size_t i = 0; i < static_cast<size_t>(count) * channels; ++i) {
            if (std::isfinite(first[i]))
                done.peak = std::max(done.peak, std::fabs(first[i]));
            else
                ++done.not_finite;
        }
        writer.write(first, count);
        done.written += count;
        progress.update(done.read, rate);
    }
    return done;
}

double peak_dbfs(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY; }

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
    if (rendered.bad_input.samples > 0)
        std::fprintf(stderr, "nym3bandeq: warning: %s; rendered as silence\n",
                     rendered.bad_input.text(shown_path(request.in_path)).c_str());
    const int64_t not_finite = rendered.not_finite;
    if (not_finite > 0)
        std::fprintf(stderr, "nym3bandeq: warning: the plug-in gave %lld output sample%s that %s "
                             "not finite (NaN or infinite), written to %s as they came%s\n",
                     static_cast<long long>(not_finite), not_finite == 1 ? "" : "s",
                     not_finite == 1 ? "is" : "are", shown_path(request.out_path, true).c_str(),
                     writer.range() == AtomicAudioWriter::Range::Clips
                         ? " (NaN as 0, infinities at full scale)"
                         : "");
}

// Where the summary goes: standard output, unless the audio does.
FILE* report_to = stdout;

void print_settings(const PluginInstance& instance, const std::vector<ParameterChange>& changes) {
    if (changes.empty()) {
        std::fprintf(report_to, "settings  the plug-in's defaults\n");
        return;
    }
    for (size_t i = 0; i < changes.size(); ++i)
        std::fprintf(report_to, "%s%-8s = %s  (%s %.7g)\n", i == 0 ? "settings  " : "          ",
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
    return {};
}

// What went in, through what, and what came out.
struct RenderReport {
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

void print_render_report(const RenderReport& r) {
    const double rate = r.reader.rate();
    std::fprintf(report_to, "input     %s: %s, %d channel%s, %d Hz, %lld frames (%.3f s)\n",
                shown_path(r.request.in_path).c_str(), describe_format(r.reader.format()).c_str(),
                r.reader.channels(), r.reader.channels() == 1 ? "" : "s", r.reader.rate(),
                static_cast<long long>(r.rendered.read), static_cast<double>(r.rendered.read) / rate);
    const NonFiniteCount& bad_input = r.rendered.bad_input;
    if (bad_input.samples > 0)
        std::fprintf(report_to, "          %lld sample%s not finite (NaN or infinite), rendered as silence (the first in "
                    "frame %lld)\n",
                    static_cast<long long>(bad_input.samples), bad_input.samples == 1 ? "" : "s",
                    static_cast<long long>(bad_input.first_frame));
    std::fprintf(report_to, "plug-in   %s (%s, %s), %s precision, blocks of %d\n", r.instance.name().c_str(),
                r.module.path().c_str(), format_name(r.module.format()),
                precision_name(r.request.precision), r.request.block);
    print_settings(r.instance, r.changes);
    std::fprintf(report_to, "latency   %d samples, %s; %s\n", r.latency.frames,
                latency_source_text(r.latency.source),
                r.request.keep_latency ? "kept in the output" : "compensated");
    // Never "-inf dBFS" for a signal that is not finite: that reads as silence.
    const int64_t not_finite = r.rendered.not_finite;
    const std::string peak_text =
        not_finite > 0 ? text::format("peak not finite (%lld sample%s NaN or infinite)",
                                      static_cast<long long>(not_finite), not_finite == 1 ? "" : "s")
                       : text::format("peak %+.2f dBFS", peak_dbfs(r.rendered.peak));
    std::fprintf(report_to, "output    %s: %s, %lld frames, %s, %s\n", shown_path(r.request.out_path, true).c_str(),
                describe_format(r.out_format).c_str(), static_cast<long long>(r.rendered.written),
                peak_text.c_str(), range_text(r.writer).c_str());
}


// A WAV header counts bytes in 32 bits: an output that would pass 4 GiB is written as
// RF64 instead (the same samples and metadata, a 64-bit header), never with a wrapped size.
int wav_or_rf64(int format, const AudioReader& reader, int64_t extra_frames, const std::string& out_path) {
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) return format;
    const int64_t bytes = wav_data_bytes(format, reader.channels(),
                                         std::max(reader.frames(), reader.declared_frames()) + extra_frames);
    if (bytes <= kLargestWavData) return format;
    std::fprintf(stderr, "nym3bandeq: %s will hold %.2f GiB of samples, more than a WAV header can "
                         "count; writing it as RF64\n",
                 shown_path(out_path, true).c_str(), static_cast<double>(bytes) / 1073741824.0);
    return (format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
}

// The refusal of a rate, with the file and the range the module takes when it is ours.
[[noreturn]] void refuse_rate(const HostError& e, const PluginModule& module, const std::string& in_path,
                              int rate) {
    std::string range;
    if (module.format() != PluginFormat::Vst2)
        range = text::format(" (Nym3BandEQ runs at %g to %g Hz)", nym_params::kMinSampleRate,
                             nym_params::kMaxSampleRate);
    throw ToolError(text::format("%s is at %d Hz, which %s does not take%s: %s", shown_path(in_path).c_str(),
                                 rate, module.path().c_str(), range.c_str(), e.what()));
}

// Says which module was chosen when none was named and it is not the CLAP plug-in.
void note_fallback(const RenderRequest& request, const PluginModule& module) {
    if (request.plugin.empty() && module.format() == PluginFormat::Vst2)
        std::fprintf(stderr, "nym3bandeq: warning: no CLAP plug-in found; using the VST2 module %s\n",
                     module.path().c_str());
}

// One input to one output.
void render_one(const RenderRequest& request) {
    AudioReader reader(request.in_path, request.raw_input ? &*request.raw_input : nullptr);
    check_output_path(request.in_path, request.out_path);
    const std::string out_name =
        request.out_path == "-" ? "-." + request.output_type.value_or("wav") : request.out_path;
    int out_format = choose_output_format(out_name, reader.format(), reader.channels(),
                                          reader.rate(), request.format);

    const std::unique_ptr<PluginModule> loaded = load_plugin(request.plugin);
    const PluginModule& module = *loaded;
    note_fallback(request, module);
    const double rate = reader.rate();
    std::optional<ChannelGroups> groups;
    std::vector<ParameterChange> changes;
    Latency latency{};
    try {
        changes = resolve_parameter_changes(module, rate, request.settings);
        latency = find_latency(module, rate, request.block, request.precision);
        groups.emplace(module, rate, request.block, reader.channels(), request.channels,
                       request.precision, changes, StreamProcessor::default_preroll(rate));
    } catch (const HostError& e) {
        if (std::string(e.what()).find("refused to activate") == std::string::npos) throw;
        refuse_rate(e, module, request.in_path, reader.rate());
    }
    const PluginInstance& instance = groups->instance();
    if (const auto disagreement = latency_disagreement(latency))
        std::fprintf(stderr, "nym3bandeq: warning: %s\n", disagreement->c_str());
    warn_about_design_rate(module, instance, shown_path(request.in_path), reader.rate());

    out_format = wav_or_rf64(out_format, reader, request.keep_latency ? latency.frames : 0, request.out_path);
    AtomicAudioWriter writer(request.out_path, out_format, reader.channels(), reader.rate(),
                             &reader.metadata());
    ProgressBar progress(!request.quiet && ::isatty(STDERR_FILENO) != 0 &&
                             static_cast<double>(reader.frames()) > kProgressAfterSeconds * rate,
                         reader.frames());
    const Rendered rendered = stream_file(reader, *groups, writer, request, latency.frames, progress);
    progress.finish();
    const int64_t promised = std::max(reader.declared_frames(), reader.frames());
    if (rendered.read < promised) {
        const std::string what = text::format(
            "%s is truncated: its header promises %lld frames, %lld could be read",
            shown_path(request.in_path).c_str(), static_cast<long long>(promised),
            static_cast<long long>(rendered.read));
        if (request.strict)
            throw ToolError(what + "; " + shown_path(request.out_path, true) + " was not written (--strict)");
        std::fprintf(stderr, "nym3bandeq: warning: %s; rendered those\n", what.c_str());
    }
    writer.commit();
    if (request.save_preset) save_effective_preset(instance, *request.save_preset);

    warn_about_non_finite(rendered, writer, request);
    warn_about_range(writer, shown_path(request.out_path, true), rendered.peak);
    if (!request.quiet)
        print_render_report(
            {request, reader, module, instance, changes, latency, writer, out_format, rendered});
}

}  // namespace

int run_render(const std::vector<std::string>& args) {
    RenderRequest request = parse_render_request(args);
    for (const RenderJob& job : request.jobs)
        if (job.out_path == "-") report_to = stderr;
    const InterruptGuard guard;
    // One file failing does not stop the others; each failure is its own line, and the
    // exit status says that at least one failed.
    int failed = 0;
    for (const RenderJob& job : request.jobs) {
        request.in_path = job.in_path;
        request.out_path = job.out_path;
        if (request.jobs.size() == 1) {
            render_one(request);
            continue;
        }
        try {
            render_one(request);
        } catch (const Interrupted&) {
            throw;
        } catch (const UsageError&) {
            throw;
        } catch (const std::exception& e) {
            std::fflush(report_to);
            std::fprintf(stderr, "nym3bandeq: %s\n", e.what());
            ++failed;
        }
    }
    if (failed > 0)
        throw ToolError(text::format("%d of %zu files failed", failed, request.jobs.size()));
    return 0;
}
