// nym_paired_bench: several equalisers loaded into one process and timed against each
// other in alternating bursts, so that every one of them meets the same state of a shared
// machine. Ours goes through each of its formats; the peers, LV2 plug-ins installed on the
// system, go through the same lilv host, as black boxes. Prints, per block size, the
// median ns per stereo frame of each subject, what each of our other formats adds per
// block to ours through VST 2.x (the median of the differences within each round), and the
// ratio of ours through VST 2.x to each peer.
//
// nym_paired_bench [--core N] [--rounds N] [--burst-frames N] [--blocks 16,32,...]
//                  [--vst2 LABEL=PATH]... [--instances N] [--layout N]
// Pin to a core that nothing else uses; without --core the process stays where it is.
// --vst2 adds another VST 2.x build of ours (an earlier commit, say), set as ours is.
// --instances runs N stereo instances of every subject, one after the other on each block,
// as a session with many tracks does; the figures are then per instance, so that against a
// run with one instance they give the cost of scaling (caches shared by many states).
// --layout N (N > 0) takes a block of 16 to 4096 bytes from the heap before each subject's
// instances are made, its size drawn from N, the subject and the block size: where an
// instance lands on the heap (within a cache line, within a page) moves its time, by as
// much as 0.5 ns per frame, and without this it lands in the same place every run. Runs
// with several N give a median over placements instead of one placement's luck.
#include "hosts/clap/clap_host.h"
#include "hosts/host_error.h"
#include "hosts/lv2/lv2_host.h"
#include "hosts/vst2/vst2_host.h"
#include "hosts/vst3/vst3_host.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Setting {
    const char* name;  // a parameter's name, or the start of it (VST 2.x names are cut to eight)
    double value;      // in the parameter's own unit
};

struct Subject {
    std::string label;
    std::function<std::unique_ptr<PluginModule>()> load;
    std::vector<Setting> settings;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int32_t find_parameter(const PluginInstance& p, const std::string& wanted) {
    const std::string w = lower(wanted);
    for (int32_t i = 0; i < p.num_params(); ++i)
        if (lower(p.parameter_name(i)) == w) return i;
    for (int32_t i = 0; i < p.num_params(); ++i) {
        const std::string n = lower(p.parameter_name(i));
        if (n.size() >= 8 && w.compare(0, n.size(), n) == 0) return i;
    }
    throw HostError("no parameter \"" + wanted + "\" in " + p.name());
}

// A normalised parameter is found by bisection on the value the plug-in reports, which
// rises with the normalised one for every parameter set here.
// A VST 3 value set from the host reaches the processor with the next call and never the
// controller, so it cannot be read back: the controller's own mapping gives it instead.
void set_physical(PluginInstance& p, int32_t index, double value) {
    if (std::string(p.value_kind()) != "normalised") {
        p.set_parameter(index, value);
        return;
    }
    if (auto* v3 = dynamic_cast<Vst3Instance*>(&p)) {
        vst3::ParameterInfo info{};
        if (v3->controller().getParameterInfo(index, &info) != vst3::result::Ok)
            throw HostError(p.name() + ": no parameter at " + std::to_string(index));
        const double normalised = v3->controller().plainParamToNormalized(info.id, value);
        const double back = v3->controller().normalizedParamToPlain(info.id, normalised);
        if (std::fabs(back - value) > 1e-3 * std::max(1.0, std::fabs(value)))
            throw HostError(p.name() + ": \"" + p.parameter_name(index) + "\" cannot be set to " +
                            std::to_string(value));
        p.set_parameter(index, normalised);
        return;
    }
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        p.set_normalised_parameter(index, mid);
        (p.physical_value(index).value_or(0.0) < value ? lo : hi) = mid;
    }
    p.set_normalised_parameter(index, 0.5 * (lo + hi));
    const double got = p.physical_value(index).value_or(0.0);
    if (std::fabs(got - value) > 1e-3 * std::max(1.0, std::fabs(value)))
        throw HostError(p.name() + ": \"" + p.parameter_name(index) + "\" cannot be set to " +
                        std::to_string(value) + " (" + std::to_string(got) + ")");
}

// A stereo pair of channels: one instance, or two of a mono plug-in.
struct Rig {
    std::unique_ptr<PluginModule> module;
    std::vector<std::unique_ptr<PluginInstance>> instances;
    std::vector<std::vector<std::vector<float>>> out;
    std::vector<std::vector<float*>> in_ptr, out_ptr;
    double best = 0, total = 0;
    std::vector<double> samples;  // ns per frame per burst
    void* pad = nullptr;          // --layout's block, held while the instances live
};

constexpr size_t kNoiseFrames = 1 << 16;

std::vector<float> noise(uint32_t seed) {
    std::vector<float> out(kNoiseFrames);
    uint32_t state = seed;
    for (float& v : out) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.5);
    }
    return out;
}

const std::vector<float>& noise_channel(int c) {
    static const std::vector<float> left = noise(1), right = noise(2);
    return c == 0 ? left : right;
}

int g_instances = 1;  // stereo units per subject
uint32_t g_layout = 0;  // --layout

void build_rig(Rig& rig, const Subject& s, int32_t block, size_t index) {
    rig.instances.clear();
    std::free(rig.pad);
    rig.pad = nullptr;
    if (g_layout != 0) {
        uint32_t h = g_layout * 2654435761u ^ static_cast<uint32_t>(index) * 40503u ^
                     static_cast<uint32_t>(block) * 2246822519u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        rig.pad = std::malloc(16 * (1 + h % 256));
    }
    for (int unit = 0; unit < g_instances; ++unit) {
        rig.instances.push_back(rig.module->instantiate(48000.0, block));
        if (rig.instances.back()->num_outputs() == 1)
            rig.instances.push_back(rig.module->instantiate(48000.0, block));
    }
    rig.out.assign(rig.instances.size(), {});
    rig.in_ptr.assign(rig.instances.size(), {});
    rig.out_ptr.assign(rig.instances.size(), {});
    for (size_t k = 0; k < rig.instances.size(); ++k) {
        PluginInstance& p = *rig.instances[k];
        for (const Setting& set : s.settings) set_physical(p, find_parameter(p, set.name), set.value);
        rig.out[k].assign(static_cast<size_t>(p.num_outputs()),
                          std::vector<float>(static_cast<size_t>(block)));
        rig.in_ptr[k].assign(static_cast<size_t>(p.num_inputs()), nullptr);
        for (auto& channel : rig.out[k]) rig.out_ptr[k].push_back(channel.data());
        p.start(Precision::Single);
    }
    rig.samples.clear();
}

// `frames` frames in blocks of `block`, reading the noise from `offset` on.
void run(Rig& rig, int32_t block, size_t frames, size_t& offset) {
    for (size_t done = 0; done < frames; done += static_cast<size_t>(block)) {
        if (offset + static_cast<size_t>(block) > kNoiseFrames) offset = 0;
        for (size_t k = 0; k < rig.instances.size(); ++k) {
            PluginInstance& p = *rig.instances[k];
            for (int32_t c = 0; c < p.num_inputs(); ++c)
                rig.in_ptr[k][static_cast<size_t>(c)] = const_cast<float*>(
                    noise_channel(p.num_inputs() == 1 ? static_cast<int>(k % 2) : c).data() + offset);
            p.process(rig.in_ptr[k].data(), rig.out_ptr[k].data(), block);
        }
        offset += static_cast<size_t>(block);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::vector<int32_t> parse_blocks(const std::string& text) {
    std::vector<int32_t> blocks;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const int v = std::atoi(item.c_str());
        if (v < 1 || v > 8192) throw HostError("--blocks: \"" + item + "\" is no block size of 1 to 8192");
        blocks.push_back(v);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return blocks;
}

struct ExtraModule {
    std::string label, path;
};

std::vector<Subject> subjects(const std::vector<ExtraModule>& extra) {
    const std::vector<Setting> ours = {{"LF Level", 6}, {"LMF Level", -4}, {"MF Level", 3},
                                       {"HMF Level", -3}, {"HF Level", 6}};
    std::vector<Subject> list = {
        {"ours VST2", [] { return std::make_unique<Vst2Module>(NYM_VST2_MODULE_PATH); }, ours},
        {"ours VST3", [] { return std::make_unique<Vst3Module>(NYM_VST3_MODULE_PATH); }, ours},
        {"ours CLAP", [] { return std::make_unique<ClapModule>(NYM_CLAP_MODULE_PATH, ""); }, ours},
        {"ours LV2", [] { return std::make_unique<Lv2Module>("urn:kx:nym3bandeq", NYM_LV2_BUNDLE_PATH); }, ours},
    };
    for (const ExtraModule& e : extra)
        list.push_back({"ours " + e.label, [path = e.path] { return std::make_unique<Vst2Module>(path); }, ours});
    // LSP's gains are linear factors; five bells at our five bands' centres, q 1.
    std::vector<Setting> lsp;
    const double freq[5] = {100, 200, 1000, 2000, 6000};
    const double db[5] = {6, -4, 3, -3, 6};
    static const char* names[5][4] = {
        {"Filter type 0", "Frequency 0", "Gain 0", "Quality factor 0"},
        {"Filter type 1", "Frequency 1", "Gain 1", "Quality factor 1"},
        {"Filter type 2", "Frequency 2", "Gain 2", "Quality factor 2"},
        {"Filter type 3", "Frequency 3", "Gain 3", "Quality factor 3"},
        {"Filter type 4", "Frequency 4", "Gain 4", "Quality factor 4"}};
    for (int b = 0; b < 5; ++b) {
        lsp.push_back({names[b][0], 1.0});  // Bell
        lsp.push_back({names[b][1], freq[b]});
        lsp.push_back({names[b][2], std::pow(10.0, db[b] / 20.0)});
        lsp.push_back({names[b][3], 1.0});
    }
    list.push_back({"LSP Para EQ x16 stereo, 5 bells",
                    [] { return std::make_unique<Lv2Module>("http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo"); },
                    lsp});
    list.push_back({"ZamEQ2 (dual mono)", [] { return std::make_unique<Lv2Module>("urn:zamaudio:ZamEQ2"); },
                    {{"Boost/Cut 1", 6}, {"Boost/Cut 2", -3}, {"Boost/Cut L", 3}, {"Boost/Cut H", 6}}});
    list.push_back({"x42 fil4 stereo", [] { return std::make_unique<Lv2Module>("http://gareus.org/oss/lv2/fil4#stereo"); },
                    {{"Enable", 1}, {"Section 1", 1}, {"Gain 1", 6}, {"Section 2", 1}, {"Gain 2", -4},
                     {"Section 3", 1}, {"Gain 3", 3}, {"Section 4", 1}, {"Gain 4", -3},
                     {"Highshelf", 1}, {"Highshelf Gain", 6}}});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    int core = -1, rounds = 21;
    size_t burst_frames = 16384;
    std::vector<int32_t> blocks = {16, 32, 64, 128, 256, 512, 1024, 2048};
    std::vector<ExtraModule> extra;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
            if (a == "--core" && next) core = std::atoi(argv[++i]);
            else if (a == "--rounds" && next) rounds = std::max(1, std::atoi(argv[++i]));
            else if (a == "--burst-frames" && next) burst_frames = static_cast<size_t>(std::max(2048, std::atoi(argv[++i])));
            else if (a == "--blocks" && next) blocks = parse_blocks(argv[++i]);
            else if (a == "--instances" && next) g_instances = std::max(1, std::atoi(argv[++i]));
            else if (a == "--layout" && next) g_layout = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            else if (a == "--vst2" && next && std::string(next).find('=') != std::string::npos) {
                const std::string v = argv[++i];
                extra.push_back({v.substr(0, v.find('=')), v.substr(v.find('=') + 1)});
            }
            else throw HostError("usage: nym_paired_bench [--core N] [--rounds N] [--burst-frames N] "
                                 "[--blocks 16,32,...] [--vst2 LABEL=PATH]... [--instances N] [--layout N]");
        }
    } catch (const HostError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (core >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("sched_setaffinity");
            return 1;
        }
    }
    const char* kernel = std::getenv("NYM3BANDEQ_KERNEL");
    std::printf("# ns per stereo frame and instance, median of %d alternating bursts of %zu frames; "
                "%d instance(s) each; core %d; layout %u; NYM3BANDEQ_KERNEL=%s\n",
                rounds, burst_frames, g_instances, core, g_layout, kernel ? kernel : "(unset)");

    const std::vector<Subject> list = subjects(extra);
    std::vector<Rig> rigs;
    std::vector<const Subject*> present;
    for (const Subject& s : list) {
        try {
            Rig rig;
            rig.module = s.load();
            build_rig(rig, s, 64, rigs.size());  // fails here if the plug-in or a setting is missing
            rigs.push_back(std::move(rig));
            present.push_back(&s);
        } catch (const std::exception& e) {
            std::printf("# %s: left out (%s)\n", s.label.c_str(), e.what());
        }
    }
    if (present.empty() || present[0]->label != "ours VST2") {
        std::fprintf(stderr, "ours through VST 2.x is needed as the reference\n");
        return 1;
    }

    // Our other formats against VST 2.x in ns per block (what a format's layer adds to a
    // call); ours against each peer as a ratio of times.
    const auto ours = [&](size_t k) { return present[k]->label.rfind("ours ", 0) == 0; };
    std::printf("| block |");
    for (const Subject* s : present) std::printf(" %s |", s->label.c_str());
    for (size_t k = 1; k < present.size(); ++k) {
        if (ours(k)) std::printf(" %s − VST2, ns/block |", present[k]->label.c_str());
        else std::printf(" ours VST2 ÷ %s |", present[k]->label.c_str());
    }
    std::printf("\n|---:|");
    for (size_t k = 0; k < 2 * present.size() - 1; ++k) std::printf("---:|");
    std::printf("\n");
    for (int32_t block : blocks) {
        for (size_t k = 0; k < rigs.size(); ++k) build_rig(rigs[k], *present[k], block, k);
        const size_t burst = std::max<size_t>(1, burst_frames / static_cast<size_t>(block)) *
                             static_cast<size_t>(block);
        size_t offset = 0;
        for (Rig& rig : rigs) run(rig, block, 4 * burst, offset);  // warm caches and branches
        for (int r = 0; r < rounds; ++r) {
            for (size_t j = 0; j < rigs.size(); ++j) {
                // a different subject starts each round
                Rig& rig = rigs[(j + static_cast<size_t>(r)) % rigs.size()];
                const auto t0 = std::chrono::steady_clock::now();
                run(rig, block, burst, offset);
                const auto t1 = std::chrono::steady_clock::now();
                rig.samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                      static_cast<double>(burst) / g_instances);
            }
        }
        std::printf("| %d |", block);
        std::vector<double> med;
        for (Rig& rig : rigs) med.push_back(median(rig.samples));
        for (double m : med) std::printf(" %.2f |", m);
        for (size_t k = 1; k < med.size(); ++k) {
            if (ours(k)) {
                // The median of the differences within each round: both bursts met the same
                // state of the machine, which a difference of the two medians does not cancel.
                std::vector<double> differences;
                for (size_t r = 0; r < rigs[k].samples.size(); ++r)
                    differences.push_back(rigs[k].samples[r] - rigs[0].samples[r]);
                std::printf(" %+.0f |", median(differences) * block);
            } else {
                std::printf(" %.3f |", med[0] / med[k]);
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
