// The session host: runs the fixed set of sessions (sessions.h) through a module of any
// format it has an adapter for, and compares two such runs bit for bit. Built for every
// system the modules are built for, so that the output of each build can be checked
// against the output of the others.
//
//   nym_session_host run --format F --module PATH --out PREFIX
//       writes PREFIX.sessions (a line per run: session, precision, frames, hash of the
//       output) and PREFIX.samples (the output samples of every run, in that order)
//   nym_session_host compare PREFIX_A PREFIX_B
//       exits 0 when both runs have the same sessions with the same bits, else says which
//       runs differ, where and by how much, and exits 1
//
// On Windows the host sets the x87 control word to 0x027F before it loads the module, as
// 64-bit Windows programs start with it (mingw's start-up code would leave 0x037F), and
// every run checks that the module leaves the floating-point state of the host's thread
// as it found it.
#include "format_adapter.h"
#include "hosts/host_error.h"
#include "sessions.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The x87 control word of the calling thread. 64-bit Windows programs start with 0x027F
// (53-bit precision); Linux ones, and programs whose start-up code is mingw's, with
// 0x037F (64-bit precision). Only code that still uses x87 instructions sees it.
unsigned x87_control_word() {
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
[[maybe_unused]] void set_x87_control_word(unsigned word) {
    const uint16_t value = static_cast<uint16_t>(word);
    __asm__ volatile("fldcw %0" : : "m"(value));
}

int usage() {
    std::fprintf(stderr, "usage: nym_session_host run --format F --module PATH --out PREFIX\n"
                         "       nym_session_host compare PREFIX_A PREFIX_B\n");
    return 2;
}

const FormatAdapter* adapter_for(const std::string& format) {
    for (const FormatAdapter& adapter : format_adapters()) {
        if (format == adapter.format) return &adapter;
    }
    return nullptr;
}

struct FloatingPointState {
    unsigned x87;
    unsigned mxcsr;
    bool operator==(const FloatingPointState&) const = default;
};

// Control bits only: the exception flags in the low six bits of MXCSR are sticky status
// that any inexact operation sets, in the host and the module alike.
FloatingPointState floating_point_state() { return {x87_control_word(), _mm_getcsr() & ~0x3Fu}; }

int run(const std::string& format, const std::string& module_path, const std::string& prefix) {
    const FormatAdapter* adapter = adapter_for(format);
    if (adapter == nullptr) {
        std::fprintf(stderr, "no adapter for the format \"%s\"\n", format.c_str());
        return 2;
    }
#if defined(_WIN32)
    constexpr unsigned kWindowsX87ControlWord = 0x027F;
    set_x87_control_word(kWindowsX87ControlWord);
#endif
    const FloatingPointState host_state = floating_point_state();
    std::unique_ptr<PluginModule> loaded;
    int parameter_count = 0;
    int bypass_parameter = -1;
    bool doubles = false;
    try {
        loaded = adapter->load(module_path);
        const std::unique_ptr<PluginInstance> probe = loaded->instantiate(44100.0, 512);
        parameter_count = probe->num_params();
        bypass_parameter = probe->bypass_parameter();
        doubles = probe->can_double();
    } catch (const HostError& e) {
        std::fprintf(stderr, "%s: %s\n", module_path.c_str(), e.what());
        return 1;
    }
    if (const FloatingPointState now = floating_point_state(); now != host_state) {
        std::fprintf(stderr,
                     "loading the module changed the floating-point state: x87 control word "
                     "0x%04X to 0x%04X, MXCSR 0x%04X to 0x%04X\n",
                     host_state.x87, now.x87, host_state.mxcsr, now.mxcsr);
        return 1;
    }
    const PluginModule& module = *loaded;
    std::string error;

    std::ofstream summary(prefix + ".sessions");
    std::ofstream samples(prefix + ".samples", std::ios::binary);
    if (!summary || !samples) {
        std::fprintf(stderr, "cannot write %s.sessions and %s.samples\n", prefix.c_str(),
                     prefix.c_str());
        return 1;
    }
    int runs = 0;
    const std::vector<Session> sessions = fixed_sessions(parameter_count, bypass_parameter);
    for (const Session& session : sessions) {
        for (Precision precision : {Precision::Single, Precision::Double}) {
            if (precision == Precision::Double && !doubles) continue;
            const SessionRun r = run_session(module, session, precision, error);
            if (!error.empty()) {
                std::fprintf(stderr, "%s: %s\n", session.name.c_str(), error.c_str());
                return 1;
            }
            if (floating_point_state() != host_state) {
                std::fprintf(stderr, "%s, %s: the module left the floating-point state changed\n",
                             session.name.c_str(), precision_name(precision));
                return 1;
            }
            char line[160];
            std::snprintf(line, sizeof line, "%s %s %d %016" PRIx64 "\n", r.name.c_str(),
                          precision_name(r.precision), r.frames, r.hash);
            summary << line;
            samples.write(reinterpret_cast<const char*>(r.samples.data()),
                          static_cast<std::streamsize>(r.samples.size()));
            ++runs;
        }
    }
    summary.close();
    samples.close();
    if (!summary || !samples) {
        std::fprintf(stderr, "writing %s failed\n", prefix.c_str());
        return 1;
    }
    std::printf("%d runs of %zu sessions through %s (%s); x87 control word 0x%04X, MXCSR 0x%04X\n",
                runs, sessions.size(), module_path.c_str(), format.c_str(), host_state.x87,
                host_state.mxcsr);
    return 0;
}

struct RunLine {
    std::string name, precision;
    int frames = 0;
    std::string hash;
    size_t offset = 0;  // of its samples
    size_t bytes = 0;
};

bool read_runs(const std::string& prefix, std::vector<RunLine>& runs, std::vector<char>& samples) {
    std::ifstream summary(prefix + ".sessions");
    std::ifstream raw(prefix + ".samples", std::ios::binary);
    if (!summary || !raw) {
        std::fprintf(stderr, "cannot read %s.sessions and %s.samples\n", prefix.c_str(),
                     prefix.c_str());
        return false;
    }
    samples.assign(std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>());
    std::string text;
    size_t offset = 0;
    while (std::getline(summary, text)) {
        std::istringstream fields(text);
        RunLine r;
        if (!(fields >> r.name >> r.precision >> r.frames >> r.hash) ||
            (r.precision != "single" && r.precision != "double") || r.frames <= 0) {
            std::fprintf(stderr, "%s.sessions: cannot read \"%s\"\n", prefix.c_str(), text.c_str());
            return false;
        }
        r.offset = offset;
        r.bytes = 2 * static_cast<size_t>(r.frames) * (r.precision == "single" ? 4 : 8);
        offset += r.bytes;
        runs.push_back(r);
    }
    if (runs.empty() || offset != samples.size()) {
        std::fprintf(stderr, "%s: %zu sample bytes for sessions that need %zu\n", prefix.c_str(),
                     samples.size(), offset);
        return false;
    }
    return true;
}

double sample_at(const std::vector<char>& samples, const RunLine& r, size_t i) {
    if (r.precision == "single") {
        float v;
        std::memcpy(&v, samples.data() + r.offset + 4 * i, 4);
        return v;
    }
    double v;
    std::memcpy(&v, samples.data() + r.offset + 8 * i, 8);
    return v;
}

int compare(const std::string& prefix_a, const std::string& prefix_b) {
    std::vector<RunLine> a, b;
    std::vector<char> samples_a, samples_b;
    if (!read_runs(prefix_a, a, samples_a) || !read_runs(prefix_b, b, samples_b)) return 2;
    if (a.size() != b.size()) {
        std::printf("%zu runs in %s, %zu in %s\n", a.size(), prefix_a.c_str(), b.size(),
                    prefix_b.c_str());
        return 1;
    }
    int differing = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        const RunLine& ra = a[k];
        const RunLine& rb = b[k];
        if (ra.name != rb.name || ra.precision != rb.precision || ra.frames != rb.frames) {
            std::printf("run %zu is %s %s in one and %s %s in the other\n", k, ra.name.c_str(),
                        ra.precision.c_str(), rb.name.c_str(), rb.precision.c_str());
            return 1;
        }
        if (std::memcmp(samples_a.data() + ra.offset, samples_b.data() + rb.offset, ra.bytes) ==
                0 &&
            ra.hash == rb.hash) {
            continue;
        }
        ++differing;
        size_t count = 0, first = 0;
        double largest = 0.0;
        const size_t n = 2 * static_cast<size_t>(ra.frames);
        for (size_t i = 0; i < n; ++i) {
            const double x = sample_at(samples_a, ra, i);
            const double y = sample_at(samples_b, rb, i);
            if (std::memcmp(&x, &y, sizeof x) == 0) continue;
            if (count++ == 0) first = i;
            largest = std::max(largest, std::fabs(x - y));
        }
        std::printf("differs: %s %s: %zu of %zu samples, the first at frame %zu of channel %zu, "
                    "largest difference %.3g\n",
                    ra.name.c_str(), ra.precision.c_str(), count, n,
                    first % static_cast<size_t>(ra.frames), first / static_cast<size_t>(ra.frames),
                    largest);
    }
    std::printf("%d of %zu runs differ between %s and %s\n", differing, a.size(), prefix_a.c_str(),
                prefix_b.c_str());
    return differing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "compare") return compare(args[1], args[2]);
    if (args.empty() || args[0] != "run") return usage();
    std::string format, module, out;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--format")
            format = args[i + 1];
        else if (args[i] == "--module")
            module = args[i + 1];
        else if (args[i] == "--out")
            out = args[i + 1];
        else
            return usage();
    }
    if (args.size() % 2 != 1 || format.empty() || module.empty() || out.empty()) return usage();
    return run(format, module, out);
}
