// The installed bundle seen through Debian's LV2 command-line hosts: lv2info must find the
// plug-in with its ports, and lv2file must render WAV files through it at the file's rate.
// LV2_PATH (set by the test registration) points at a staged `cmake --install`.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "analogue_prototype.h"
#include "lv2_host.h"

using namespace lv2_test;

namespace {

// Asks the shell to resolve the name and goes by its exit status, discarding what it prints. The
// name goes into the command line unquoted, so pass a single plain word.
bool have_tool(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Must stay a macro: GTEST_SKIP returns from the function it is written in, so inside a helper it
// would leave only the helper and the test would run on. The do/while makes it one statement.
#define SKIP_UNLESS_TOOL(name)                                                                     \
    do {                                                                                           \
        if (!have_tool(name)) GTEST_SKIP() << name << " not installed";                            \
        if (std::getenv("LV2_PATH") == nullptr) GTEST_SKIP() << "LV2_PATH not set";                \
    } while (0)

// The command's standard output and its exit status.
std::pair<std::string, int> run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {out, -1};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Called once the read loop has met end of file, so the command has had all its output taken
    // and cannot be stuck on a full pipe while pclose waits for it.
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code, so it has to be unpacked. A command ended by a
    // signal has no exit code and reports -1, the same as a failed popen.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Single quotes keep spaces and dollar signs literal in the shell. The string itself must hold no
// single quote, as that would end the quoting early.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// A fresh folder for one render, removed again when the test is done with it.
class ScratchDir {
public:
    // The process id keeps test processes running side by side apart. Within one process the same
    // name gives the same folder, so two objects of one name must not be alive together; the MF
    // test reuses its name only after the previous object is gone.
    explicit ScratchDir(const std::string& name)
        : path_(testing::TempDir() + "nym_lv2_" + name + "_" + std::to_string(getpid())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would name the same folder, and whichever object died first would delete it under the
    // other.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// --- lv2info ------------------------------------------------------------------------

// lv2info prints "Key: value" lines, with further values of a key on lines of their own.
struct Block {
    // Values stay in printed order. A key printed without a value is present with an empty list,
    // which first() reports just like a missing key.
    std::map<std::string, std::vector<std::string>> fields;
    std::string first(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() || it->second.empty() ? std::string() : it->second.front();
    }
    bool has(const std::string& key, const std::string& value) const {
        auto it = fields.find(key);
        if (it == fields.end()) return false;
        for (const std::string& v : it->second) {
            if (v == value) return true;
        }
        return false;
    }
};

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    // The length runs from the first to the last kept character: for two spaces, "ab" and a space,
    // a is 2 and the last is 3, so 3 - 2 + 1 = 2 characters.
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The plug-in's own fields, and one block for each "Port N:".
struct Lv2Info {
    Block plugin;
    std::map<int, Block> ports;
};

// Works line by line with two pieces of state: the block being filled and the last key seen. A
// line is a port heading, a key with a value, a bare key, or a further value for the last key.
Lv2Info parse_lv2info(const std::string& text) {
    Lv2Info info;
    // Lines before the first port heading belong to the plug-in. The pointer later moves to map
    // entries, which std::map keeps in place as more ports are added.
    Block* block = &info.plugin;
    std::string key;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty()) continue;
        if (t.rfind("Port ", 0) == 0 && t.back() == ':') {
            // For "Port 19:" the text from position 5 is "19:", and stoi stops at the colon,
            // giving 19.
            block = &info.ports[std::stoi(t.substr(5))];
            // Without this, an unkeyed line straight after the heading would be filed in the new
            // port under the previous block's key.
            key.clear();
            continue;
        }
        const size_t colon = t.find(": ");
        const bool keyed = colon != std::string::npos && t.find("://") > colon;
        if (keyed) {
            key = t.substr(0, colon);
            block->fields[key].push_back(trim(t.substr(colon + 1)));
        } else if (t.back() == ':' && t.find("://") == std::string::npos) {
            key = t.substr(0, t.size() - 1);
            // The bare lookup creates the key with no values; the lines that follow add them.
            block->fields[key];
        } else if (!key.empty()) {
            block->fields[key].push_back(t);
        }
    }
    return info;
}

const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";

TEST(Lv2Info, FindsThePluginWithItsPortsAndLatency) {
    SKIP_UNLESS_TOOL("lv2info");
    const auto [text, status] = run_command(std::string("lv2info ") + kUri + " 2>/dev/null");
    ASSERT_EQ(status, 0) << text;
    const Lv2Info info = parse_lv2info(text);

    EXPECT_EQ(info.plugin.first("Name"), "Nym3BandEQ");
    EXPECT_EQ(info.plugin.first("Has latency"), "yes, reported by port 19");
    // The leading part of the path depends on where the bundle was staged, so only its tail is
    // looked for.
    EXPECT_NE(info.plugin.first("Binary").find("/nym3bandeq.lv2/nym3bandeq.so"), std::string::npos)
        << info.plugin.first("Binary");
    // 4 audio ports, 15 controls, latency, enabled and 14 later controls make 35. It is fatal
    // because the lookups below use at(), which throws for a missing port.
    ASSERT_EQ(info.ports.size(), kPortCount);

    for (const ExpectedAudioPort& a : kAudioPorts) {
        SCOPED_TRACE(a.symbol);
        const Block& port = info.ports.at(static_cast<int>(a.index));
        EXPECT_EQ(port.first("Symbol"), a.symbol);
        EXPECT_TRUE(port.has("Type", kLv2 + "AudioPort"));
        EXPECT_TRUE(port.has("Type", kLv2 + (a.is_input ? "InputPort" : "OutputPort")));
    }
    for (uint32_t c = 0; c < kControlPorts; ++c) {
        const ExpectedControl& want = kControls[c];
        SCOPED_TRACE(want.symbol);
        const Block& port = info.ports.at(static_cast<int>(kFirstControlPort + c));
        EXPECT_EQ(port.first("Symbol"), want.symbol);
        EXPECT_EQ(port.first("Name"), want.name);
        EXPECT_TRUE(port.has("Type", kLv2 + "ControlPort"));
        EXPECT_TRUE(port.has("Type", kLv2 + "InputPort"));
        // The fields are text. If one is missing, first() returns an empty string and stod throws,
        // which fails the test.
        EXPECT_DOUBLE_EQ(std::stod(port.first("Minimum")), want.minimum);
        EXPECT_DOUBLE_EQ(std::stod(port.first("Maximum")), want.maximum);
        EXPECT_DOUBLE_EQ(std::stod(port.first("Default")), want.default_value);
        // Each band's three controls in the band's port group ("lf_q" in "...#lf").
        const std::string symbol = want.symbol;
        EXPECT_EQ(port.first("Group"), std::string(kUri) + "#" + symbol.substr(0, symbol.find('_')));
    }
    const Block& latency = info.ports.at(static_cast<int>(kLatencyPort));
    EXPECT_EQ(latency.first("Symbol"), "latency");
    EXPECT_TRUE(latency.has("Type", kLv2 + "ControlPort"));
    EXPECT_TRUE(latency.has("Type", kLv2 + "OutputPort"));
    EXPECT_TRUE(latency.has("Designation", kLv2 + "latency"));
    EXPECT_TRUE(latency.has("Properties", kLv2 + "reportsLatency"));
    EXPECT_TRUE(latency.has("Properties", kLv2 + "integer"));

    const Block& enabled = info.ports.at(static_cast<int>(kEnabledPort));
    EXPECT_EQ(enabled.first("Symbol"), "enabled");
    EXPECT_TRUE(enabled.has("Type", kLv2 + "ControlPort"));
    EXPECT_TRUE(enabled.has("Type", kLv2 + "InputPort"));
    EXPECT_TRUE(enabled.has("Designation", kLv2 + "enabled"));
    EXPECT_TRUE(enabled.has("Properties", kLv2 + "toggled"));
    EXPECT_DOUBLE_EQ(std::stod(enabled.first("Default")), 1.0);
    EXPECT_EQ(enabled.first("Group"), "") << "the bypass belongs to no band";
}

// --- lv2file ------------------------------------------------------------------------

void put_u32(std::ofstream& f, uint32_t v) {
    // Writes the bytes in the host's order; WAV fields are little-endian, so the host must be too.
    f.write(reinterpret_cast<const char*>(&v), 4);
}
void put_u16(std::ofstream& f, uint16_t v) {
    f.write(reinterpret_cast<const char*>(&v), 2);
}

// A stereo WAV file of 32-bit float samples.
void write_wav(const std::string& path, const Stereo& s, uint32_t rate) {
    std::ofstream f(path, std::ios::binary);
    const uint32_t frames = static_cast<uint32_t>(s.l.size());
    const uint32_t data_bytes = frames * 2 * 4;
    f.write("RIFF", 4);
    // Counts everything after this field: "WAVE", then the fmt, fact and data chunks, each with
    // its 8-byte header. That is 50 + data_bytes, so 11025 frames give 88200 data bytes and 88250
    // here. Changing a chunk means changing this sum.
    put_u32(f, 4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
    f.write("WAVE", 4);
    f.write("fmt ", 4);
    // The 16 basic bytes plus a 2-byte extension length, written as zero below.
    put_u32(f, 18);
    put_u16(f, 3);  // IEEE float
    put_u16(f, 2);
    put_u32(f, rate);
    put_u32(f, rate * 2 * 4);
    put_u16(f, 2 * 4);
    put_u16(f, 32);
    put_u16(f, 0);
    f.write("fact", 4);
    put_u32(f, 4);
    put_u32(f, frames);
    f.write("data", 4);
    put_u32(f, data_bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        f.write(reinterpret_cast<const char*>(&s.l[i]), 4);
        f.write(reinterpret_cast<const char*>(&s.r[i]), 4);
    }
}

struct Wav {
    uint32_t rate = 0;
    Stereo audio;
};

// Reads a stereo WAV file of 32-bit float samples; an empty result for anything else.
Wav read_wav(const std::string& path) {
    // A file that cannot be opened yields no bytes, fails the length check below and comes back as
    // an empty Wav with rate 0.
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, &bytes[at], 2);
        return v;
    };
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    Wav wav;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return wav;
    }
    // Set by the fmt chunk, so samples are taken only from a data chunk that comes after a fitting
    // one.
    bool float_stereo = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(&bytes[at], 4);
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        // A chunk claiming more bytes than the file holds ends the walk; whatever was read before
        // it is kept.
        if (body + size > bytes.size()) break;
        if (id == "fmt " && size >= 16) {
            uint16_t format = u16(body);
            // In the extensible layout the real format code is the first two bytes of the
            // sub-format field at offset 24, hence the demand for 26 bytes.
            if (format == 0xFFFE && size >= 26) format = u16(body + 24);  // extensible
            float_stereo = format == 3 && u16(body + 2) == 2 && u16(body + 14) == 32;
            wav.rate = u32(body + 4);
        } else if (id == "data" && float_stereo) {
            const size_t frames = size / 8;
            wav.audio.l.resize(frames);
            wav.audio.r.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                std::memcpy(&wav.audio.l[i], &bytes[body + 8 * i], 4);
                std::memcpy(&wav.audio.r[i], &bytes[body + 8 * i + 4], 4);
            }
        }
        // Chunks are padded to an even length and the pad byte is not in the size: a size of 25
        // takes up 26 bytes.
        at = body + size + (size & 1u);
    }
    return wav;
}

// Renders the input through the plug-in with lv2file, with the given control settings.
Wav render_with_lv2file(const std::string& dir, const Stereo& in, uint32_t rate,
                        const std::string& controls) {
    const std::string input = dir + "/in.wav";
    const std::string output = dir + "/out.wav";
    write_wav(input, in, rate);
    // Otherwise a failed run could leave an earlier output in place to be read as this one's.
    std::remove(output.c_str());
    // The paths are quoted but the controls are not, so that "-p mf_gain:12" reaches the tool as
    // two arguments.
    const std::string command = "lv2file -i " + quoted(input) + " -o " + quoted(output) + " " +
                                controls + " " + kUri + " >" + quoted(dir + "/lv2file.log") +
                                " 2>&1";
    const int status = std::system(command.c_str());
    // Non-fatal because gtest's ASSERT macros need a void function. The log is read back only when
    // the check fails.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << command << "\n"
        << run_command("cat " + quoted(dir + "/lv2file.log")).first;
    return read_wav(output);
}

TEST(Lv2File, RendersTheDefaultsAs45SamplesOfDelay) {
    SKIP_UNLESS_TOOL("lv2file");
    for (uint32_t rate : {44100u, 48000u}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        const ScratchDir dir("delay_" + std::to_string(rate));
        const Stereo in = stereo_noise(rate / 4, rate);
        const Wav out = render_with_lv2file(dir.path(), in, rate, "");
        ASSERT_EQ(out.rate, rate);
        ASSERT_EQ(out.audio.l.size(), in.l.size());
        for (size_t i = 0; i < in.l.size(); ++i) {
            // Exact equality: at the defaults the samples must come through unaltered, with frame
            // 45 equal to input frame 0. The output is as long as the input, so the last 45 input
            // frames do not appear in it.
            ASSERT_EQ(out.audio.l[i], i < 45 ? 0.0f : in.l[i - 45]) << "frame " << i;
            ASSERT_EQ(out.audio.r[i], i < 45 ? 0.0f : in.r[i - 45]) << "frame " << i;
        }
    }
}

// MF at +12 dB, Q 1, 1000 Hz, measured at its centre and an octave either side, against
// the analogue peak; the same figures at both rates show the design follows the file's rate.
TEST(Lv2File, RendersTheMfPeakLikeTheAnaloguePrototypeAtBothRates) {
    SKIP_UNLESS_TOOL("lv2file");
    for (uint32_t rate : {44100u, 48000u}) {
        for (double hz : {500.0, 1000.0, 2000.0}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + ", " + std::to_string(hz) + " Hz");
            const ScratchDir dir("mf_" + std::to_string(rate));
            // The first quarter second lets the filter's start-up and the delay pass before
            // measuring. The window holds whole cycles of each tone, 125 of them at 500 Hz.
            const size_t settle = rate / 4, window = rate / 4;
            // The right channel starts 1 radian ahead, so swapped channels would show as a phase
            // error far beyond the tolerance.
            const Stereo in{tone(settle + window, hz, rate, 0.1, 0.0),
                            tone(settle + window, hz, rate, 0.1, 1.0)};
            // Only the gain is passed; Q 1 and 1000 Hz in the expected response rely on the port
            // defaults.
            const Wav out = render_with_lv2file(dir.path(), in, rate, "-p mf_gain:12");
            ASSERT_EQ(out.audio.l.size(), in.l.size());

            const double w = 2.0 * kPi * hz / rate;
            // The prototype has no latency, so its response is turned back by 45 samples of phase.
            // At 1000 Hz and 44100 that is about 6.41 radians, over a full turn, which is why the
            // phases are compared wrapped.
            const std::complex<double> want =
                std::complex<double>(nym_reference::analogue_response(2, 1.0, 1000.0, 12.0, hz)) *
                std::polar(1.0, -w * 45.0);
            for (int ch = 0; ch < 2; ++ch) {
                const std::vector<float>& x = ch == 0 ? in.l : in.r;
                const std::vector<float>& y = ch == 0 ? out.audio.l : out.audio.r;
                // Dividing the two fits cancels the tone's own amplitude and starting phase,
                // leaving the plug-in's complex gain.
                const std::complex<double> got =
                    fit_tone(y, settle, window, hz, rate) / fit_tone(x, settle, window, hz, rate);
                EXPECT_NEAR(db(std::abs(got)), db(std::abs(want)), 0.02) << "channel " << ch;
                // One sample of extra delay at 500 Hz and 48000 is about 0.065 radians, so this
                // limit also catches a latency wrong by a single sample.
                EXPECT_NEAR(phase_difference(got, want), 0.0, 0.005) << "channel " << ch;
                std::printf("lv2file %u Hz, %g Hz tone, channel %d: %.4f dB (analogue %.4f dB)\n",
                            rate, hz, ch, db(std::abs(got)), db(std::abs(want)));
            }
        }
    }
}

}  // namespace
