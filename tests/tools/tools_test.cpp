// End-to-end tests of nym3bandeq: each runs the built program on files made here and
// checks what it writes, prints and exits with. Gains are checked against the analogue
// prototypes, written out again below from their transfer functions.
#include "tool_runner.h"
#include "tests/reference/tone_fit.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kRate = 44100;
constexpr size_t kLatency = 45;  // five sections of nine samples each

// The CLAP test module, and its second plug-in (see the CLAP tests below).
const std::string kTestClap = NYM_TEST_CLAP_PATH;
// The part after "#" picks a plug-in by id from a file that holds several. kTestClap alone gives
// the first one, whose reported latency is true.
const std::string kMisreported = kTestClap + "#org.nym3bandeq.test.gain-misreported";

// ---- the analogue model: five prototypes in series -------------------------------

enum class Shape { LowShelf, Peak, HighShelf };

// One filter of the model. For the shelves `freq` is where the slope lies; for a peak it is the
// centre. A gain of 0 dB makes each shape exactly 1 at every frequency, whatever q and freq are.
struct Band {
    Shape shape;
    double q;
    double freq;
    double gain_db;
};

// Evaluates the transfer function on the imaginary axis, with frequency scaled so that the band's
// own lies at p = j. The square of `a` is the band's full gain, hence the division by 40: at +6
// dB, a is 1.4125 and a * a is 1.995. A peak at p = j reduces to (a / q) / (1 / (a * q)), which is
// a * a. The low shelf gives a * a at p = 0 and tends to 1 at high frequencies; the high shelf
// does the reverse.
std::complex<double> prototype(const Band& band, double hz) {
    const std::complex<double> p(0.0, hz / band.freq);
    const double a = std::pow(10.0, band.gain_db / 40.0);
    const double s = std::sqrt(a) / band.q;
    switch (band.shape) {
    case Shape::LowShelf: return a * (p * p + s * p + a) / (a * p * p + s * p + 1.0);
    case Shape::Peak: return (p * p + (a / band.q) * p + 1.0) / (p * p + p / (a * band.q) + 1.0);
    case Shape::HighShelf: return a * (a * p * p + s * p + 1.0) / (p * p + s * p + a);
    }
    // Reached by none of the three shapes; it gives the function a value after the switch.
    return 1.0;
}

using Equaliser = std::array<Band, 5>;

// The position in the array is the band number that BandChange uses: 0 for LF, 1 for LMF, 2 for
// MF, 3 for HMF, 4 for HF. The first fifteen parameters follow the same order, three to a band as
// quality, frequency and level, so MF Level is 2 * 3 + 2 = 8. At these values the whole model is
// flat.
Equaliser defaults() {
    return {{{Shape::LowShelf, 1.0, 100.0, 0.0},
             {Shape::Peak, 1.0, 200.0, 0.0},
             {Shape::Peak, 1.0, 1000.0, 0.0},
             {Shape::Peak, 1.0, 2000.0, 0.0},
             {Shape::HighShelf, 1.0, 6000.0, 0.0}}};
}

// Bands in series multiply, as complex numbers, so that their phases add up along with their
// decibels.
std::complex<double> response(const Equaliser& eq, double hz) {
    std::complex<double> h = 1.0;
    for (const Band& band : eq) h *= prototype(band, hz);
    return h;
}

// For amplitude ratios, not powers: a ratio of 2 gives 6.02 dB.
double db(double ratio) { return 20.0 * std::log10(ratio); }

// ---- signals ----------------------------------------------------------------------

Audio sine(int channels, int rate, double hz, double amplitude, size_t frames, int format) {
    // The same sine goes to every channel, starting at phase zero in frame 0, so that a channel's
    // measured gain can be compared with the model on its own.
    Audio audio{channels, rate, format, {}};
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(f) / rate));
    return audio;
}

// Deterministic noise with a click at a known place: any shift or loss shows.
Audio noise(int channels, int rate, size_t frames, int format) {
    Audio audio{channels, rate, format, {}};
    // The fixed start value makes the same samples in every run, and calls with the same arguments
    // agree. The state wraps around at 32 bits as unsigned arithmetic does.
    uint32_t state = 12345;
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits become a number from 0 up to but not including 1, then a sample
        // between -0.2 and 0.2. That leaves room below full scale for moderate boosts.
        audio.samples.push_back((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.4);
    }
    // The click goes into the first channel only, so swapped channels show too. Signals of 1000
    // frames or fewer have no frame 1000 and go without it.
    if (frames > 1000) audio.samples[1000 * static_cast<size_t>(channels)] = 0.9;
    return audio;
}

// NaN, +inf and -inf in both channels, from frame 1200 on: three samples that are not finite.
constexpr size_t kFirstBadFrame = 1200;
// Takes its copy by value and returns it, leaving the caller's signal intact. It needs two
// channels and more than 1500 frames, as the last bad sample is at 1200 + 300. The first one sits
// in the second channel, at sample index 2401, so a message that names frame 1200 has to count
// frames and not samples.
Audio with_non_finite(Audio audio) {
    const auto at = [&audio](size_t frame, size_t channel) -> double& {
        return audio.samples[frame * static_cast<size_t>(audio.channels) + channel];
    };
    at(kFirstBadFrame, 1) = std::nan("");
    at(kFirstBadFrame + 7, 0) = INFINITY;
    at(kFirstBadFrame + 300, 1) = -INFINITY;
    return audio;
}

// Gives the file that --nonfinite zero should be equivalent to: same length, zeros in the bad
// places and no other change.
Audio with_zeros_where_not_finite(Audio audio) {
    for (double& v : audio.samples)
        if (!std::isfinite(v)) v = 0.0;
    return audio;
}

// Complex amplitude of a sine of `hz` in one channel over [begin, end), by least squares.
std::complex<double> tone_phasor(const Audio& audio, int channel, double hz, size_t begin, size_t end) {
    // The channel is copied from frame 0 and not from `begin`, so that positions in the vector
    // stay frame numbers. Input and output fitted over the same range then share a time origin and
    // their phases can be compared. `end` must not lie beyond the audio's frames.
    std::vector<double> samples(end);
    for (size_t f = 0; f < end; ++f)
        samples[f] = audio.samples[f * static_cast<size_t>(audio.channels) + static_cast<size_t>(channel)];
    return nym_reference::fit_tone(samples, begin, end - begin, hz, audio.rate);
}

// For a format with one or two %d. When it has only one, the second argument is still passed and
// printf ignores it. Results longer than the buffer are cut.
std::string text_format(const char* fmt, int a, int b = 0) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, a, b);
    return buffer;
}

// Counts line ends, so a message counts as one line only if it is terminated, and output without a
// newline counts as none.
size_t line_count(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// The tests written for the VST2 module name it, whatever the default module is; a
// case with a --plugin of its own keeps it.
RunResult run_vst2(std::vector<std::string> args) {
    // Looks for "--plugin" as an argument of its own, with its value in the next one. A case that
    // wrote "--plugin=PATH" would not be recognised and would get a second choice appended.
    if (std::find(args.begin(), args.end(), "--plugin") == args.end()) {
        args.push_back("--plugin");
        args.push_back(NYM_MODULE_PATH);
    }
    return run_tool(args);
}

// Everything the program gave back, in one string for failure messages, so that an unexpected
// status comes with the error text that explains it.
std::string one_line(const RunResult& r) {
    return "status " + std::to_string(r.status) + ", stderr: " + r.err + ", stdout: " + r.out;
}

// ---- info ---------------------------------------------------------------------------

TEST(ToolInfo, ShowsIdentityChannelsLatencyAndEveryParameter) {
    // The latency line here says "measured", whereas the CLAP tests below look for "reported by
    // the plug-in". The parameter rows are matched by patterns that begin at a line end, which
    // ties the index to the start of its row. The normalised value is the place in the range:
    // quality 1 in 0.1 to 10 is 0.9 / 9.9 = 0.090909, and 100 Hz in 20 to 500 is 80 / 480 =
    // 0.1667.
    const RunResult r = run_vst2({"info"});
    ASSERT_EQ(r.status, 0) << one_line(r);
    EXPECT_EQ(r.err, "");
    for (const char* expected :
         {"Nym3BandEQ", "KX", "1100", "'N3EQ'", "0x4E334551", "2 in, 2 out", "processes replacing",
          "processes double replacing", "\"Default\"", "45 samples measured"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    // Each parameter with its index, name, label, display and normalised value at the defaults.
    for (const char* row : {"\\n +0 +LF Quali +1\\.000000 +0\\.090909", "\\n +1 +LF Frequ +Hz +100\\.0000 +0\\.166666",
                            "\\n +8 +MF Level +dB +0\\.000000 +0\\.5\\n", "\\n +10 +HMF Freq +Hz +2000\\.000 +0\\.101123",
                            "\\n +13 +HF Frequ +Hz +6000\\.000 +0\\.230769", "\\n +14 +HF Level +dB +0\\.000000 +0\\.5\\n"})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(row))) << row << "\n" << r.out;
}

// ---- render: what goes in comes out, lined up ------------------------------------------

struct PassCase {
    const char* label;
    int channels;
    int format;
    int block;
    const char* precision;
};

// GoogleTest uses this to print a parameter. Without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.label; }

class RenderAtDefaults : public ::testing::TestWithParam<PassCase> {};

// At the defaults the module is a pure delay; with it compensated, every sample of the
// output must be the input's, in place and in number.
TEST_P(RenderAtDefaults, GivesTheInputBackSampleForSample) {
    const PassCase& c = GetParam();
    const ScratchDir dir;
    // 5000 frames are no multiple of any block size in the cases except 1, so the last block is a
    // short one: with 512 it holds 5000 - 9 * 512 = 392 frames. An output rounded up to whole
    // blocks would fail the frame count.
    const Audio in = noise(c.channels, kRate, 5000, c.format);
    write_audio(dir.path("in.wav"), in);
    const RunResult r = run_vst2({"render", dir.path("in.wav"), dir.path("out.wav"), "--block",
                                  std::to_string(c.block), "--precision", c.precision});
    ASSERT_EQ(r.status, 0) << one_line(r);
    // Read back from the file and not taken from `in`, because writing rounds to the sample
    // format. What has to come back is what the program could read.
    const Audio expected = read_audio(dir.path("in.wav"));
    const Audio out = read_audio(dir.path("out.wav"));
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.rate, kRate);
    // No --format is given here, so the output is expected to take over the input's container and
    // sample format.
    EXPECT_EQ(out.format, c.format);
    // Fatal, because the loop below indexes both signals by the output's length.
    ASSERT_EQ(out.frames(), expected.frames());
    for (size_t i = 0; i < out.samples.size(); ++i)
        ASSERT_EQ(out.samples[i], expected.samples[i]) << "sample " << i;
}

// The cases cross sample formats with blocks from 1 to 4096 and both precisions. The 32-bit
// integer case asks for double: a float carries 24 significant bits, so in single precision such
// samples could not all come back exactly. The mono cases check that one channel survives a module
// with two inputs and outputs.
INSTANTIATE_TEST_SUITE_P(
    Files, RenderAtDefaults,
    ::testing::Values(PassCase{"stereo_pcm16", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 512, "single"},
                      PassCase{"mono_pcm16", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 512, "single"},
                      PassCase{"stereo_pcm24_block1", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, "single"},
                      PassCase{"mono_float_block37", 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 37, "double"},
                      PassCase{"stereo_float_double", 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4096, "double"},
                      PassCase{"stereo_pcm32", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 64, "double"}),
    [](const auto& test) { return std::string(test.param.label); });

// Without compensation the file is longer by the delay: 3000 + 45 frames. The first 90 samples, 45
// frames of two channels, must be exact zeros, and the input must follow complete, with its end
// not cut off.
TEST(Render, KeepLatencyWritesTheRawStreamWithTheDelay) {
    const ScratchDir dir;
    const Audio in = noise(2, kRate, 3000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    write_audio(dir.path("in.wav"), in);
    const RunResult r = run_vst2({"render", dir.path("in.wav"), dir.path("raw.wav"), "--keep-latency"});
    ASSERT_EQ(r.status, 0) << one_line(r);
    const Audio raw = read_audio(dir.path("raw.wav"));
    ASSERT_EQ(raw.frames(), in.frames() + kLatency);
    for (size_t i = 0; i < kLatency * 2; ++i) ASSERT_EQ(raw.samples[i], 0.0) << i;
    // The noise is made in double and the file holds floats, so the expected value goes through
    // the same rounding before the exact comparison.
    for (size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_EQ(raw.samples[i + kLatency * 2], static_cast<double>(static_cast<float>(in.samples[i]))) << i;
}

// ---- render: the gain of a setting, measured in the file ------------------------------

struct BandChange {
    // Index into the array from defaults().
    size_t band;
    double q, freq, gain_db;  // negative q or freq: keep the default
};

struct GainCase {
    const char* label;
    // The settings as typed on the command line, and next to them the same settings for the model.
    // Nothing derives one from the other, so a change to a case has to be made in both.
    std::vector<std::string> sets;
    std::vector<BandChange> model;
    double tone_hz;
    int rate;
    int channels;
    const char* precision;
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.label; }

class RenderedGain : public ::testing::TestWithParam<GainCase> {};

// `designs_at_file_rate`: the CLAP plug-in designs its filters for the file's rate; the
// VST2 module for 44.1 kHz whatever the file's.
void check_rendered_gain(const GainCase& c, const std::string& plugin, bool designs_at_file_rate) {
    const ScratchDir dir;
    // One second at any rate, which keeps the fitted range equal in time for all cases.
    const size_t frames = static_cast<size_t>(c.rate);
    write_audio(dir.path("in.wav"), sine(c.channels, c.rate, c.tone_hz, 0.25, frames,
                                         SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    std::vector<std::string> args = {"render", dir.path("in.wav"), dir.path("out.wav"), "--precision",
                                     c.precision, "--plugin", plugin};
    for (const std::string& s : c.sets) {
        args.push_back("--set");
        args.push_back(s);
    }
    const RunResult r = run_tool(args);
    ASSERT_EQ(r.status, 0) << one_line(r);
    // At a rate other than 44.1 kHz the VST2 module draws a warning by design, so an empty stderr
    // is asked for only where the filters follow the file's rate.
    if (designs_at_file_rate) {
        EXPECT_EQ(r.err, "") << "no warning at any rate";
    }
    const Audio in = read_audio(dir.path("in.wav"));
    const Audio out = read_audio(dir.path("out.wav"));
    ASSERT_EQ(out.frames(), in.frames());
    ASSERT_EQ(out.channels, c.channels);

    Equaliser eq = defaults();
    // Only what the case names is changed. The gain is taken over in every change, since a
    // negative number is a valid cut and cannot mean "keep".
    for (const BandChange& change : c.model) {
        Band& band = eq[change.band];
        if (change.q > 0) band.q = change.q;
        if (change.freq > 0) band.freq = change.freq;
        band.gain_db = change.gain_db;
    }
    // The VST2 module's filters run at their design rate whatever the file's: a tone in a
    // faster file meets them at a proportionally lower frequency.
    const std::complex<double> expected =
        response(eq, designs_at_file_rate ? c.tone_hz : c.tone_hz * kRate / c.rate);
    for (int channel = 0; channel < c.channels; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        // The fit runs from 30 to 95 percent of the second, frames 13230 to 41895 at 44.1 kHz. The
        // start is left out because the filters are still settling there, the end because the tone
        // stops.
        const size_t begin = frames * 3 / 10, end = frames * 19 / 20;
        // Dividing by the input's own phasor cancels the amplitude of 0.25 and the starting phase,
        // and leaves the complex gain of the render.
        const std::complex<double> h = tone_phasor(out, channel, c.tone_hz, begin, end) /
                                       tone_phasor(in, channel, c.tone_hz, begin, end);
        // Judged in decibels, so that a deep cut is held to the same relative accuracy as a boost.
        EXPECT_NEAR(db(std::abs(h)), db(std::abs(expected)), 0.05);
        // The phase is that of the prototype alone when the delay is compensated exactly:
        // one sample off would shift it by 2 pi f / rate, over 0.01 rad even at 100 Hz.
        EXPECT_NEAR(std::remainder(std::arg(h) - std::arg(expected), 2 * kPi), 0.0, 0.005);
    }
}

TEST_P(RenderedGain, MatchesTheAnalogueProductAtTheTone) {
    check_rendered_gain(GetParam(), NYM_MODULE_PATH, false);
}

// The names are at most eight characters long, like the ones `info` shows for this module, and are
// taken in any case, with or without a unit. An index sets the normalised value instead: 8=0.65 on
// the range of -20 to 20 dB is -20 + 0.65 * 40 = +6 dB. The last case moves all five bands at once
// and measures at one tone, where the product of the five has to be right.
INSTANTIATE_TEST_SUITE_P(
    Settings, RenderedGain,
    ::testing::Values(
        GainCase{"peak_boost_at_its_centre", {"MF Level=+6", "MF Frequ=2500", "MF Quali=0.7"},
                 {{2, 0.7, 2500, 6}}, 2500, kRate, 2, "single"},
        GainCase{"peak_boost_an_octave_below_mono", {"MF Level=+6", "MF Frequ=2500", "MF Quali=0.7"},
                 {{2, 0.7, 2500, 6}}, 1250, kRate, 1, "single"},
        GainCase{"low_shelf_cut", {"LF Level=-12"}, {{0, -1, -1, -12}}, 50, kRate, 2, "single"},
        GainCase{"high_shelf_in_kilohertz", {"HF Level=+9", "HF Frequ=8k"}, {{4, -1, 8000, 9}}, 12000,
                 kRate, 2, "double"},
        GainCase{"level_by_index", {"8=0.65"}, {{2, -1, -1, 6}}, 1000, kRate, 1, "single"},
        GainCase{"names_in_any_case_with_units", {"lmf leve=-10 dB", "lmf freq=300 Hz"},
                 {{1, -1, 300, -10}}, 300, kRate, 2, "single"},
        GainCase{"narrow_peak_double_mono", {"HMF Freq=4.5k", "HMF Leve=+8", "HMF Qual=2"},
                 {{3, 2, 4500, 8}}, 4500, kRate, 1, "double"},
        GainCase{"at_48k_the_peak_moves_up",
                 {"MF Level=+6", "MF Frequ=2500"}, {{2, -1, 2500, 6}}, 2500.0 * 48000 / kRate, 48000, 2,
                 "single"},
        GainCase{"every_band_at_once",
                 {"LF Quali=0.5", "LF Frequ=200", "LF Level=+4", "LMF Qual=1.5", "LMF Freq=500",
                  "LMF Leve=-6", "MF Quali=3", "MF Frequ=700", "MF Level=+10", "HMF Qual=0.8",
                  "HMF Freq=3000", "HMF Leve=-5", "HF Quali=0.7", "HF Frequ=10000", "HF Level=+3"},
                 {{0, 0.5, 200, 4}, {1, 1.5, 500, -6}, {2, 3, 700, 10}, {3, 0.8, 3000, -5},
                  {4, 0.7, 10000, 3}},
                 700, kRate, 2, "single"}),
    [](const auto& test) { return std::string(test.param.label); });

// The settings are away from the defaults so that the filters keep state from one block to the
// next. A state lost or stepped twice at a block boundary would change the bits. Files are in
// 32-bit float, so the double-precision render is compared as it stands after rounding to float.
TEST(Render, BlockSizeAndPrecisionLeaveTheOutputBitsAlone) {
    const ScratchDir dir;
    write_audio(dir.path("in.wav"), noise(2, kRate, 7000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::vector<std::string> sets = {"--set", "MF Level=+9", "--set", "LF Level=-4",
                                           "--set", "HF Frequ=9000", "--set", "HF Level=5"};
    auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", dir.path("in.wav"), dir.path(name)};
        args.insert(args.end(), sets.begin(), sets.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = run_vst2(args);
        // Not an ASSERT, because GoogleTest's fatal checks can only be used in functions that
        // return void, and this lambda returns audio.
        EXPECT_EQ(r.status, 0) << one_line(r);
        return read_audio(dir.path(name));
    };
    const Audio reference = render("ref.wav", {"--block", "512"});
    // Makes sure that there is something to compare; two empty renders would agree as well.
    ASSERT_EQ(reference.frames(), 7000u);
    struct Variant {
        const char* file;
        std::vector<std::string> args;
    };
    // Blocks of 1 and 37 put boundaries in places 512 does not, and 37 leaves a last block of 7000
    // - 189 * 37 = 7 frames. A block of 8192 is larger than the file, so the whole signal goes
    // through as one short block.
    for (const Variant& v : {Variant{"b1.wav", {"--block", "1"}}, Variant{"b37.wav", {"--block", "37"}},
                             Variant{"b8192.wav", {"--block", "8192"}},
                             Variant{"double.wav", {"--precision", "double", "--block", "100"}}}) {
        SCOPED_TRACE(v.file);
        const Audio out = render(v.file, v.args);
        ASSERT_EQ(out.samples.size(), reference.samples.size());
        for (size_t i = 0; i < out.samples.size(); ++i) ASSERT_EQ(out.samples[i], reference.samples[i]) << i;
    }
}

// ---- render: formats, clipping, warnings --------------------------------------------------

struct FormatCase {
    const char* out_name;
    std::vector<std::string> extra;
    int expected_format;
    // False for a codec that does not give the samples back. Then only the container and the
    // sample format are checked.
    bool lossless;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.out_name; }

class RenderFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RenderFormats, WritesTheContainerItsExtensionNamesInTheSampleFormatAskedFor) {
    const FormatCase& c = GetParam();
    const ScratchDir dir;
    // 24-bit input fits without loss into each target marked lossless: 24-bit and 32-bit integers,
    // and floats with their 24 significant bits. At the defaults the module changes nothing, so
    // any difference comes from the conversion.
    write_audio(dir.path("in.wav"), noise(2, kRate, 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    std::vector<std::string> args = {"render", dir.path("in.wav"), dir.path(c.out_name)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = run_vst2(args);
    ASSERT_EQ(r.status, 0) << one_line(r);
    const Audio in = read_audio(dir.path("in.wav"));
    const Audio out = read_audio(dir.path(c.out_name));
    EXPECT_EQ(out.format, c.expected_format);
    // Ends before the frame count as well as the samples, so nothing is said about the length of a
    // lossy file.
    if (!c.lossless) return;
    ASSERT_EQ(out.frames(), in.frames());
    for (size_t i = 0; i < in.samples.size(); ++i) ASSERT_EQ(out.samples[i], in.samples[i]) << i;
}

// A container without --format gets the input's sample format where it can hold it, as FLAC and
// AIFF show. The option is given once as two arguments and once with an equals sign, to cover both
// spellings.
INSTANTIATE_TEST_SUITE_P(
    Containers, RenderFormats,
    ::testing::Values(FormatCase{"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
                      FormatCase{"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true},
                      FormatCase{"out.wav", {"--format", "float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
                      FormatCase{"out.caf", {"--format=pcm32"}, SF_FORMAT_CAF | SF_FORMAT_PCM_32, true},
                      FormatCase{"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false}));

TEST(Render, CountsClippedSamplesInIntegerFormatsAndKeepsFloatUnclipped) {
    const ScratchDir dir;
    // A 1000 Hz tone sits on the centre of the MF band at its default frequency, so +12 dB raises
    // it by 3.98 to a peak of about 3.58. Anything above 1 / 3.58 of the tone's own peak clips,
    // which is roughly four fifths of the 40000 samples.
    write_audio(dir.path("loud.wav"), sine(2, kRate, 1000, 0.9, 20000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::vector<std::string> boost = {"--set", "MF Level=+12"};

    std::vector<std::string> args = {"render", dir.path("loud.wav"), dir.path("clipped.wav")};
    args.insert(args.end(), boost.begin(), boost.end());
    const RunResult integer = run_vst2(args);
    ASSERT_EQ(integer.status, 0) << one_line(integer);
    std::smatch m;
    // The count is read from the summary on stdout; stderr has to mention the clipping too. The
    // limit of 1000 lies far below the expected number, so the test does not depend on exactly how
    // samples at the edge are counted.
    ASSERT_TRUE(std::regex_search(integer.out, m, std::regex("([0-9]+) samples clipped"))) << integer.out;
    EXPECT_GT(std::stol(m[1].str()), 1000);
    EXPECT_NE(integer.err.find("clipped"), std::string::npos);
    const Audio clipped = read_audio(dir.path("clipped.wav"));
    double peak = 0;
    for (double v : clipped.samples) peak = std::max(peak, std::fabs(v));
    // Clipped samples must stay at full scale. A value that wrapped around in the integer
    // conversion could not be told by this check, only one read back beyond 1.
    EXPECT_LE(peak, 1.0);

    // The same render into a float file, which can hold values above 1. Nothing may be clipped
    // there, so there is no warning either.
    args = {"render", dir.path("loud.wav"), dir.path("float.wav"), "--format", "float"};
    args.insert(args.end(), boost.begin(), boost.end());
    const RunResult floating = run_vst2(args);
    ASSERT_EQ(floating.status, 0) << one_line(floating);
    EXPECT_NE(floating.out.find("nothing clipped"), std::string::npos) << floating.out;
    EXPECT_EQ(floating.err, "");
    const Audio kept = read_audio(dir.path("float.wav"));
    // Starts again from zero, because the variable still holds the peak of the clipped file.
    peak = 0;
    for (double v : kept.samples) peak = std::max(peak, std::fabs(v));
    // 0.9 at +12 dB: about 3.6 times full scale, all of it kept.
    EXPECT_GT(peak, 0.85 * 0.9 * std::abs(prototype({Shape::Peak, 1, 1000, 12}, 1000)));
}

TEST(Render, WarnsAboutAFileNotAt44100AndIsSilentOtherwise) {
    const ScratchDir dir;
    write_audio(dir.path("48k.wav"), noise(2, 48000, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_audio(dir.path("44k.wav"), noise(2, kRate, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const RunResult at48 = run_vst2({"render", dir.path("48k.wav"), dir.path("a.wav")});
    ASSERT_EQ(at48.status, 0) << one_line(at48);
    // One line and no more, which has to name both rates: the file's and the one the module is
    // designed for. The render itself still succeeds.
    EXPECT_EQ(line_count(at48.err), 1u) << at48.err;
    EXPECT_NE(at48.err.find("48000 Hz"), std::string::npos) << at48.err;
    EXPECT_NE(at48.err.find("44100 Hz"), std::string::npos) << at48.err;

    // Not a terminal, so no progress bar either; --quiet silences the summary too.
    const RunResult at44 = run_vst2({"render", dir.path("44k.wav"), dir.path("b.wav")});
    ASSERT_EQ(at44.status, 0) << one_line(at44);
    EXPECT_EQ(at44.err, "");
    EXPECT_NE(at44.out.find("compensated"), std::string::npos);
    // With --quiet even the summary goes, so that a successful run prints nothing on either
    // stream.
    const RunResult quiet = run_vst2({"render", dir.path("44k.wav"), dir.path("c.wav"), "--quiet"});
    ASSERT_EQ(quiet.status, 0) << one_line(quiet);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

// ---- refusals: one line, non-zero, nothing left behind --------------------------------

struct Paths {
    // `dir` has no slash at its end; the cases add "/name" to it themselves.
    std::string in, out, dir;
};

struct RefusalCase {
    const char* label;
    // A function and not a finished list, because the scratch directory exists only once the test
    // runs. The lambdas capture nothing, which lets them convert to this plain function pointer;
    // kTestClap and kMisreported can still be used in them as they are not locals.
    std::vector<std::string> (*args)(const Paths&);
    std::vector<std::string> fragments;
    // 1 when a file or a plug-in cannot be used, 2 when the command line itself is wrong.
    int status;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsOneClearLineAndLeavesNoOutput) {
    const RefusalCase& c = GetParam();
    const ScratchDir dir;
    Paths paths{dir.path("in.wav"), dir.path("out.wav"), dir.path("")};
    // path("") ends in the slash that joins directory and name; it is removed here.
    paths.dir.pop_back();
    // Every case gets the same set of files, whether it uses them or not. They are made before the
    // directory is listed, so that the listing afterwards shows only what the program did.
    write_audio(paths.in, noise(2, kRate, 3000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_audio(dir.path("three.wav"), noise(3, kRate, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_text(dir.path("text.wav"), "this is not audio\n");
    ::mkdir(dir.path("folder").c_str(), 0755);
    ::link(paths.in.c_str(), dir.path("hard.wav").c_str());
    ::symlink(paths.in.c_str(), dir.path("soft.wav").c_str());
    // The same file that serves as "not a plug-in" under its own name, copied to a name ending in
    // .clap, so that the CLAP way of loading has to refuse it too.
    write_text(dir.path("not.clap"), read_text(NYM_NOT_A_PLUGIN));
    write_audio(dir.path("nan.wav"), with_non_finite(noise(2, kRate, 3000, SF_FORMAT_WAV | SF_FORMAT_FLOAT)));
    // The whole file as bytes, so that a changed header would show as well as changed audio.
    const std::string input_bytes = read_text(paths.in);
    const std::vector<std::string> before = dir.entries();

    const RunResult r = run_vst2(c.args(paths));
    EXPECT_EQ(r.status, c.status) << one_line(r);
    // Nothing on stdout: a refused command must not print part of a summary first.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    // rfind with position 0 tests for a prefix: the message has to begin with the program's name.
    EXPECT_EQ(r.err.rfind("nym3bandeq: ", 0), 0u) << r.err;
    for (const std::string& fragment : c.fragments)
        EXPECT_NE(r.err.find(fragment), std::string::npos) << "missing \"" << fragment << "\" in " << r.err;
    // Catches a partial output, and also a temporary file left under another name.
    EXPECT_EQ(dir.entries(), before) << "files appeared or vanished";
    EXPECT_EQ(read_text(paths.in), input_bytes) << "the input was touched";
}

// Fragments are checked instead of whole messages, so wording can change while the useful parts
// stay: the path, the range, the valid names. The cases that write onto the input reach it by its
// own name, by a detour through "folder/..", by a hard link and by a symbolic link, so comparing
// path strings is not enough to pass. For short parameter names, "Trimming" has eight characters
// and fits two names, while "Output" begins only one name but has six and is therefore unknown.
INSTANTIATE_TEST_SUITE_P(
    Render, Refusal,
    ::testing::Values(
        RefusalCase{"missing_input", [](const Paths& p) { return std::vector<std::string>{"render", p.dir + "/none.wav", p.out}; },
                    {"cannot read", "none.wav", "No such file"}, 1},
        RefusalCase{"input_not_audio", [](const Paths& p) { return std::vector<std::string>{"render", p.dir + "/text.wav", p.out}; },
                    {"cannot read", "text.wav"}, 1},
        RefusalCase{"input_is_a_directory", [](const Paths& p) { return std::vector<std::string>{"render", p.dir + "/folder", p.out}; },
                    {"cannot read", "directory"}, 1},
        RefusalCase{"input_holding_samples_that_are_not_finite", [](const Paths& p) { return std::vector<std::string>{"render", p.dir + "/nan.wav", p.out}; },
                    {"nan.wav holds 3 samples that are not finite", "the first in frame 1200", "out.wav was not written", "--nonfinite zero"}, 1},
        RefusalCase{"clap_input_holding_samples_that_are_not_finite", [](const Paths& p) { return std::vector<std::string>{"render", p.dir + "/nan.wav", p.out, "--plugin", kTestClap}; },
                    {"nan.wav holds 3 samples", "frame 1200"}, 1},
        RefusalCase{"unknown_nonfinite_mode", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--nonfinite", "clip"}; },
                    {"--nonfinite", "refuse or zero"}, 2},
        // Any channel count renders (in pairs or alone); a layout it does not know is refused.
        RefusalCase{"unknown_channel_layout", [](const Paths& p) { return std::vector<std::string>{"render", p.dir + "/three.wav", p.out, "--channels", "quad"}; },
                    {"--channels", "pairs or mono", "quad"}, 2},
        RefusalCase{"unknown_parameter", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "Gain=3"}; },
                    {"unknown parameter \"Gain\"", "\"LF Quali\"", "\"MF Level\"", "\"HF Level\""}, 2},
        RefusalCase{"level_beyond_range", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "MF Level=+21"}; },
                    {"MF Level=+21", "-20 to 20 dB"}, 2},
        RefusalCase{"frequency_beyond_range", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "LF Frequ=600"}; },
                    {"20 to 500 Hz"}, 2},
        RefusalCase{"quality_below_range", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "MF Quali=0.05"}; },
                    {"0.1 to 10"}, 2},
        RefusalCase{"pair_without_value", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "MF Level"}; },
                    {"NAME=VALUE"}, 2},
        RefusalCase{"pair_without_name", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "=6"}; },
                    {"NAME=VALUE"}, 2},
        RefusalCase{"value_not_a_number", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "MF Level=loud"}; },
                    {"\"loud\" is not a number"}, 2},
        RefusalCase{"unit_that_does_not_fit", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "MF Level=6 Hz"}; },
                    {"not a number", "dB"}, 2},
        RefusalCase{"index_beyond_parameters", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "15=0.5"}; },
                    {"15", "0 to 14"}, 2},
        RefusalCase{"normalised_beyond_one", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--set", "8=1.5"}; },
                    {"0 to 1"}, 2},
        RefusalCase{"output_directory_missing", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.dir + "/no/such/out.wav"}; },
                    {"cannot write", "No such file"}, 1},
        RefusalCase{"output_is_a_directory", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.dir + "/folder"}; },
                    {"cannot write", "directory"}, 1},
        RefusalCase{"output_is_the_input", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.in}; },
                    {"is the input file"}, 1},
        RefusalCase{"output_is_the_input_spelt_otherwise", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.dir + "/folder/../in.wav"}; },
                    {"is the input file"}, 1},
        RefusalCase{"output_is_a_hard_link_to_the_input", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.dir + "/hard.wav"}; },
                    {"is the input file"}, 1},
        RefusalCase{"output_is_a_symbolic_link_to_the_input", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.dir + "/soft.wav"}; },
                    {"is the input file"}, 1},
        RefusalCase{"unknown_extension", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.dir + "/out.xyz"}; },
                    {"extension", ".wav", ".flac"}, 2},
        RefusalCase{"format_the_container_cannot_hold", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.dir + "/out.flac", "--format", "float"}; },
                    {"not possible", "pcm16", "pcm24"}, 2},
        RefusalCase{"unknown_format", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--format", "pcm12"}; },
                    {"unknown --format", "pcm24", "float"}, 2},
        RefusalCase{"block_of_zero", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--block", "0"}; },
                    {"--block", "1 to 65536"}, 2},
        RefusalCase{"unknown_precision", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--precision", "half"}; },
                    {"single or double"}, 2},
        RefusalCase{"missing_output_argument", [](const Paths& p) { return std::vector<std::string>{"render", p.in}; },
                    {"IN OUT"}, 2},
        RefusalCase{"unknown_option", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--loud"}; },
                    {"unknown option --loud"}, 2},
        RefusalCase{"plugin_file_missing", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", p.dir + "/none.so"}; },
                    {"cannot load plug-in", "none.so"}, 1},
        RefusalCase{"plugin_without_entry", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", NYM_NOT_A_PLUGIN}; },
                    {"exports no VSTPluginMain"}, 1},
        RefusalCase{"clap_without_entry", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", p.dir + "/not.clap"}; },
                    {"cannot load plug-in", "not.clap", "exports no clap_entry"}, 1},
        RefusalCase{"clap_plugin_id_not_in_the_file", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kTestClap + "#org.example.none"}; },
                    {"no plug-in \"org.example.none\"", "\"org.nym3bandeq.test.gain\"", "\"org.nym3bandeq.test.gain-misreported\""}, 1},
        RefusalCase{"clap_unknown_parameter", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kTestClap, "--set", "Volume=3"}; },
                    {"unknown parameter \"Volume\"", "\"Output Gain\", \"Polarity\", \"Trimming Left\", \"Trimming Right\""}, 2},
        RefusalCase{"clap_short_name_of_two_parameters", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kTestClap, "--set", "Trimming=3"}; },
                    {"\"Trimming\" begins \"Trimming Left\", \"Trimming Right\"", "whole name"}, 2},
        RefusalCase{"clap_short_name_not_eight_characters", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kTestClap, "--set", "Output=3"}; },
                    {"unknown parameter \"Output\""}, 2},
        RefusalCase{"clap_value_beyond_range", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kTestClap, "--set", "Output Gain=+13"}; },
                    {"\"Output Gain=+13\" is outside the range -30 to 12 dB"}, 2},
        RefusalCase{"clap_value_in_a_unit_that_does_not_fit", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kTestClap, "--set", "Output Gain=3 Hz"}; },
                    {"\"3 Hz\" is not a number (in dB)"}, 2},
        RefusalCase{"clap_choice_it_does_not_have", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kTestClap, "--set", "Polarity=upside down"}; },
                    {"\"Polarity\" cannot be set to \"upside down\"", "\"Normal\", \"Inverted\""}, 2},
        RefusalCase{"clap_double_precision_without_64_bit_ports", [](const Paths& p) { return std::vector<std::string>{"render", p.in, p.out, "--plugin", kMisreported, "--precision", "double"}; },
                    {"does not process double precision"}, 1},
        RefusalCase{"rate_below_the_least", [](const Paths&) { return std::vector<std::string>{"response", "--plugin", kTestClap, "--rate", "4000"}; },
                    {"--rate", "8000 to 768000"}, 2},
        RefusalCase{"plot_into_a_missing_directory", [](const Paths& p) { return std::vector<std::string>{"response", "--plot", p.dir + "/no/such/plot.png"}; },
                    {"plot.png"}, 1}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(Render, AFailureLeavesAnExistingOutputAsItWas) {
    const ScratchDir dir;
    write_audio(dir.path("in.wav"), noise(2, kRate, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_text(dir.path("out.wav"), "an earlier render\n");
    // The level is out of range, so the command fails for its arguments. Text that is not audio
    // serves as the earlier output: had the program opened the file for writing before checking,
    // it would be gone.
    const RunResult r = run_vst2({"render", dir.path("in.wav"), dir.path("out.wav"), "--set", "HF Level=+30"});
    EXPECT_EQ(r.status, 2) << one_line(r);
    EXPECT_EQ(read_text(dir.path("out.wav")), "an earlier render\n");
    // Only the two original files may be there, so a temporary file would fail the test.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// --nonfinite zero: the bad samples are heard as silence, so the render is that of the same
// file with zeros in their place, bit for bit, through either format; and the count is told.
TEST(Render, NonFiniteZeroRendersTheBadSamplesAsSilenceAndSaysHowMany) {
    const ScratchDir dir;
    const Audio bad = with_non_finite(noise(2, kRate, 4000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    write_audio(dir.path("bad.wav"), bad);
    write_audio(dir.path("zeroed.wav"), with_zeros_where_not_finite(bad));
    // The empty list leaves --plugin out and so tests the module the program picks by itself. For
    // that reason this test calls run_tool; run_vst2 would add the VST2 module.
    const std::vector<std::vector<std::string>> modules = {{"--plugin", NYM_MODULE_PATH}, {}};
    for (const std::vector<std::string>& module : modules) {
        SCOPED_TRACE(module.empty() ? "default module" : module[1]);
        // The boost gives the filters state. A NaN that got into it would stay there and spoil
        // everything after frame 1200, not just the one sample.
        std::vector<std::string> args = {"render", dir.path("bad.wav"), dir.path("a.wav"),
                                         "--nonfinite", "zero", "--set", "MF Level=+6"};
        args.insert(args.end(), module.begin(), module.end());
        const RunResult r = run_tool(args);
        ASSERT_EQ(r.status, 0) << one_line(r);
        EXPECT_NE(r.err.find("bad.wav holds 3 samples that are not finite"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("frame 1200"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("3 samples not finite"), std::string::npos) << r.out;
        // The peak in the summary must come from the repaired signal.
        EXPECT_EQ(r.out.find("inf dBFS"), std::string::npos) << r.out;

        // Positions 1 and 2 are the input and the output. The remaining arguments stay, so the
        // second run differs only in the file it reads.
        args[1] = dir.path("zeroed.wav");
        args[2] = dir.path("b.wav");
        ASSERT_EQ(run_tool(args).status, 0);
        const Audio rendered = read_audio(dir.path("a.wav"));
        const Audio reference = read_audio(dir.path("b.wav"));
        // Zeroed samples are replaced and not dropped, so the length is still that of the input
        // with the bad samples in it.
        ASSERT_EQ(rendered.samples.size(), bad.samples.size());
        ASSERT_EQ(rendered.samples.size(), reference.samples.size());
        for (size_t i = 0; i < rendered.samples.size(); ++i)
            ASSERT_EQ(rendered.samples[i], reference.samples[i]) << "sample " << i;
    }
}

// A finite input can still give an output that is not: a 32-bit float near its largest,
// raised by 12 dB, is beyond the float range. The summary must not call that a level.
TEST(Render, SummaryNeverGivesALevelForAnOutputThatIsNotFinite) {
    const ScratchDir dir;
    Audio loud = noise(2, kRate, 2000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Samples 1000 to 1039 are frames 500 to 519 in both channels, clear of the click at sample
    // 2000. Times 3.98 they reach about 1.2e39, while the largest float is about 3.4e38, so
    // exactly these 40 come out infinite.
    for (size_t i = 0; i < 40; ++i) loud.samples[1000 + i] = 3.0e38;
    write_audio(dir.path("loud.wav"), loud);
    const RunResult r = run_tool({"render", dir.path("loud.wav"), dir.path("out.wav"), "--plugin",
                                  kTestClap, "--set", "Output Gain=+12"});
    // The render still succeeds: an output that is not finite is reported in the summary and on
    // stderr, not refused.
    ASSERT_EQ(r.status, 0) << one_line(r);
    EXPECT_NE(r.out.find("peak not finite (40 samples NaN or infinite)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("dBFS"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("40 output samples that are not finite"), std::string::npos) << r.err;
}

TEST(Render, ASuccessReplacesAnExistingOutputWhole) {
    const ScratchDir dir;
    write_audio(dir.path("in.wav"), noise(1, kRate, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_text(dir.path("out.wav"), std::string(1 << 20, 'x'));  // longer than the new file
    const RunResult r = run_vst2({"render", dir.path("in.wav"), dir.path("out.wav")});
    ASSERT_EQ(r.status, 0) << one_line(r);
    EXPECT_EQ(read_audio(dir.path("out.wav")).frames(), 2000u);
    // At the defaults the render equals the input in samples and format, so the two files can be
    // compared byte for byte. That also proves that none of the old megabyte is left behind the
    // new data.
    EXPECT_EQ(read_text(dir.path("out.wav")), read_text(dir.path("in.wav")));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// ---- response ---------------------------------------------------------------------------

std::vector<std::vector<double>> read_csv(const std::string& path, std::string& header) {
    std::istringstream in(read_text(path));
    std::getline(in, header);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
        rows.push_back(row);
    }
    return rows;
}

// One setting, by the names a plug-in's parameters go by, through `response`.
void check_response(const std::string& plugin, const std::string& rate,
                    const std::vector<std::string>& sets) {
    // The model below is fixed and not derived from `sets`. Callers may choose which names to use,
    // but the settings have to be these: LF level -8, MF level +6 at 2500 Hz with quality 0.7, HF
    // level +10 at 9000 Hz.
    const ScratchDir dir;
    std::vector<std::string> args = {"response", "--plugin", plugin, "--rate", rate, "--csv",
                                     dir.path("r.csv"), "--points", "120"};
    for (const std::string& set : sets) {
        args.push_back("--set");
        args.push_back(set);
    }
    const RunResult r = run_tool(args);
    ASSERT_EQ(r.status, 0) << one_line(r);
    EXPECT_EQ(r.err, "");
    Equaliser eq = defaults();
    // Only the gain differs from the default here; the next two replace the whole band.
    eq[0].gain_db = -8;
    eq[2] = {Shape::Peak, 0.7, 2500, 6};
    eq[4] = {Shape::HighShelf, 1, 9000, 10};
    std::string header;
    const auto rows = read_csv(dir.path("r.csv"), header);
    EXPECT_EQ(header, "hz,measured_db,measured_degrees,target_db,target_degrees");
    ASSERT_EQ(rows.size(), 120u);
    // The curve runs from 20 Hz to 22 kHz. Both rates in use, 44.1 and 48 kHz, have their Nyquist
    // frequency above that.
    EXPECT_NEAR(rows.front()[0], 20.0, 1e-6);
    EXPECT_NEAR(rows.back()[0], 22000.0, 1e-3);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        // The frequency comes from the row, so the test depends on no particular spacing of the
        // points, only on the two ends.
        const double hz = row[0];
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        const std::complex<double> h = response(eq, hz);
        const double degrees = std::arg(h) * 180.0 / kPi;
        // The target columns are the program's own calculation of the prototypes and have to agree
        // over the whole range. The measured columns follow with wider limits, as they come from
        // the module itself.
        EXPECT_NEAR(row[3], db(std::abs(h)), 1e-3);
        EXPECT_NEAR(row[4], degrees, 1e-3);
        if (hz > 15000) continue;  // the discretisation departs from the curve near Nyquist
        EXPECT_NEAR(row[1], db(std::abs(h)), 0.1);
        EXPECT_NEAR(row[2], degrees, 0.6);
    }
}

TEST(Response, MeasuredCurveAndTargetFollowTheAnaloguePrototypes) {
    check_response(NYM_MODULE_PATH, "44100",
                   {"LF Level=-8", "MF Level=+6", "MF Frequ=2500", "MF Quali=0.7", "HF Level=+10",
                    "HF Frequ=9000"});
}

TEST(Response, DrawsAPlot) {
    // Skipped rather than failed where gnuplot is missing, as the program draws with it.
    if (!NYM_HAVE_GNUPLOT) GTEST_SKIP() << "gnuplot is not installed";
    const ScratchDir dir;
    const RunResult r = run_vst2({"response", "--set", "MF Level=+6", "--plot", dir.path("plot.png")});
    ASSERT_EQ(r.status, 0) << one_line(r);
    const std::string png = read_text(dir.path("plot.png"));
    // A lower limit on the size, so that an empty or nearly empty picture does not pass for a
    // plot.
    ASSERT_GT(png.size(), 10000u);
    // The eight bytes every PNG file begins with. The length is given explicitly so that exactly
    // eight characters are taken.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Scripts or data files made for the drawing must be gone afterwards.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"plot.png"});
}

// ---- bench --------------------------------------------------------------------------------

TEST(Bench, ReportsEveryBlockSizeInBothPrecisions) {
    // Few frames and a single run keep the test short. The times are not judged, as they depend on
    // the machine; the patterns only ask for a row with three numbers for each precision and block
    // size.
    const RunResult r = run_vst2({"bench", "--frames", "2048", "--runs", "1", "--set", "MF Level=+3"});
    ASSERT_EQ(r.status, 0) << one_line(r);
    for (const char* precision : {"single", "double"})
        for (const char* block : {"32", "64", "512"}) {
            const std::regex row(std::string("\\n") + precision + " +" + block +
                                 " +[0-9.]+ +[0-9.]+ +[0-9.]+\\n");
            EXPECT_TRUE(std::regex_search(r.out, row)) << precision << " " << block << "\n" << r.out;
        }
}

// ---- the default module ---------------------------------------------------------------------

#ifdef NYM_CLAP_MODULE_PATH
constexpr const char* kDefaultModule = NYM_CLAP_MODULE_PATH;
#else
// In a build without the CLAP module the program is expected to fall back on the VST2 one.
constexpr const char* kDefaultModule = NYM_MODULE_PATH;
#endif

TEST(DefaultModule, IsTheCLAPPluginOfTheBuildWhenThereIsOne) {
    const RunResult r = run_tool({"info"});
    ASSERT_EQ(r.status, 0) << one_line(r);
    // The path has to be the very first thing printed, since rfind with position 0 accepts a match
    // only there.
    EXPECT_EQ(r.out.rfind(std::string("plug-in         ") + kDefaultModule + "\n", 0), 0u) << r.out;
}

// ---- CLAP: the test module, whose outputs are known ---------------------------------------
//
// test_gain.clap delays by rate / 4000 samples and reports it; its gain is
// polarity * 10^(gain / 20) * 10^(trim / 20) per channel. It complains on stderr of any
// rule of the interface the host breaks, so every case expects stderr empty unless a
// warning is the point.


double from_db(double decibels) { return std::pow(10.0, decibels / 20.0); }

struct ClapInfoCase {
    int rate;
    // rate / 4000 in whole numbers, written out so that the test does not repeat the module's own
    // formula.
    int latency;
};

TEST(ClapInfo, ShowsTheDescriptorPortsParametersAndTheLatencyAtTheRate) {
    for (const ClapInfoCase& c : {ClapInfoCase{44100, 11}, ClapInfoCase{48000, 12}, ClapInfoCase{96000, 24}}) {
        SCOPED_TRACE(c.rate);
        const RunResult r = run_tool({"info", "--plugin", kTestClap, "--rate", std::to_string(c.rate)});
        ASSERT_EQ(r.status, 0) << one_line(r);
        // The module reports broken interface rules on stderr, so this one line also checks the
        // order of calls and the threads the program used to collect the information.
        EXPECT_EQ(r.err, "");
        for (const std::string& expected :
             {std::string("format          CLAP 1.2.10\n"),
              std::string("factory         2 plug-ins: \"org.nym3bandeq.test.gain\", "
                          "\"org.nym3bandeq.test.gain-misreported\"\n"),
              std::string("id              org.nym3bandeq.test.gain\n"), std::string("name            Test Gain\n"),
              std::string("features        audio-effect, utility, stereo\n"),
              std::string("audio inputs    1 port: \"Input\" stereo, 2 channels, main, 64-bit\n"),
              std::string("channels        2 in, 2 out\n"), std::string("64-bit audio    yes\n"),
              text_format("latency         %d samples, reported by the plug-in after activation at %d Hz; "
                          "an impulse at the defaults agrees\n", c.latency, c.rate),
              std::string("parameters      4\n")})
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
        // Index and id both appear in a row and differ: Output Gain is parameter 0 with id 7,
        // Trimming Right is 3 with id 21. The current values are shown in the plug-in's own words,
        // "+0.00 dB" and "Normal".
        for (const char* row : {"\\n +0 +7 +Output Gain +-30 to 12 dB +0 +\\+0\\.00 dB +automatable\\n",
                                "\\n +1 +3 +Polarity +0 to 1 +0 +Normal +stepped, choice, automatable\\n",
                                "\\n +3 +21 +Trimming Right +-12 to 12 dB +0 +\\+0\\.00 dB"})
            EXPECT_TRUE(std::regex_search(r.out, std::regex(row))) << row << "\n" << r.out;
    }
    // No rate is given, and 44100 Hz is expected as the default. The second plug-in delays by 11
    // samples there and reports 11 + 3 = 14, and the output has to name both numbers.
    const RunResult other = run_tool({"info", "--plugin", kMisreported});
    ASSERT_EQ(other.status, 0) << one_line(other);
    EXPECT_NE(other.out.find("64-bit audio    no\n"), std::string::npos) << other.out;
    EXPECT_NE(other.out.find("14 samples, reported by the plug-in after activation at 44100 Hz; but an "
                             "impulse at the defaults peaks 11 samples late"),
              std::string::npos)
        << other.out;
}

struct ClapRenderCase {
    const char* label;
    std::vector<std::string> args;
    // Factors, not decibels, with the sign carrying the polarity.
    double left_gain, right_gain;
    int rate;
    int channels;
};

void PrintTo(const ClapRenderCase& c, std::ostream* os) { *os << c.label; }

class ClapRender : public ::testing::TestWithParam<ClapRenderCase> {};

// Whatever the rate, block and precision, each output sample is the input sample at the
// same place times the channel's gain: the reported delay is taken out exactly.
TEST_P(ClapRender, GivesEachChannelItsGainInPlace) {
    const ClapRenderCase& c = GetParam();
    const ScratchDir dir;
    // Float files leave the gains free of clipping. The frames are no multiple of most block
    // sizes, so short last blocks occur as well.
    write_audio(dir.path("in.wav"), noise(c.channels, c.rate, 6000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    std::vector<std::string> args = {"render", dir.path("in.wav"), dir.path("out.wav"), "--plugin", kTestClap};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_tool(args);
    ASSERT_EQ(r.status, 0) << one_line(r);
    // An empty stderr means that the module found no fault with block sizes, buffer widths, steady
    // times or threads.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(text_format("latency   %d samples, reported by the plug-in; compensated", c.rate / 4000)),
              std::string::npos)
        << r.out;
    const Audio in = read_audio(dir.path("in.wav"));
    const Audio out = read_audio(dir.path("out.wav"));
    ASSERT_EQ(out.channels, c.channels);
    ASSERT_EQ(out.rate, c.rate);
    ASSERT_EQ(out.frames(), in.frames());
    const auto channels = static_cast<size_t>(c.channels);
    // Samples are interleaved, so in a stereo file an even index belongs to the left channel and
    // an odd one to the right.
    for (size_t i = 0; i < out.samples.size(); ++i) {
        // A mono file is the mean of the two outputs.
        const double gain = c.channels == 1 ? 0.5 * (c.left_gain + c.right_gain)
                                            : (i % channels == 0 ? c.left_gain : c.right_gain);
        // Near and not equal, because the product is rounded to float on its way into the file.
        ASSERT_NEAR(out.samples[i], gain * in.samples[i], 1e-6) << "sample " << i;
    }
}

// 0=0.5 is the middle of -30 to 12 dB: -30 + 0.5 * 42 = -9 dB. "output g" has the eight characters
// a short name needs. Where one parameter is set twice the last value counts, so the case with -20
// and then 2.5 expects 2.5 dB. The different trims in the polarity case would show left and right
// exchanged.
INSTANTIATE_TEST_SUITE_P(
    TestModule, ClapRender,
    ::testing::Values(
        ClapRenderCase{"defaults", {}, 1.0, 1.0, 44100, 2},
        ClapRenderCase{"gain_at_48k_in_double", {"--set", "Output Gain=-6", "--precision", "double"},
                       from_db(-6), from_db(-6), 48000, 2},
        ClapRenderCase{"short_name_any_case_at_96k_mono_odd_blocks",
                       {"--set", "output g=+3 dB", "--block", "37"}, from_db(3), from_db(3), 96000, 1},
        ClapRenderCase{"choice_by_text_and_each_channel_its_own",
                       {"--set", "Polarity=Inverted", "--set", "Trimming Left=-12", "--set", "Trimming Right=+6"},
                       -from_db(-12), -from_db(6), 44100, 2},
        ClapRenderCase{"by_index_normalised_across_the_range_block_1",
                       {"--set", "0=0.5", "--block", "1"}, from_db(-9), from_db(-9), 44100, 2},
        ClapRenderCase{"a_later_setting_replaces_an_earlier",
                       {"--set", "Output Gain=-20", "--set", "Output Gain=2.5"}, from_db(2.5), from_db(2.5), 48000, 2}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(ClapRender, KeepLatencyWritesTheReportedDelayOfSilenceFirst) {
    const ScratchDir dir;
    const Audio in = noise(2, 48000, 3000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    write_audio(dir.path("in.wav"), in);
    const RunResult r = run_tool({"render", dir.path("in.wav"), dir.path("raw.wav"), "--keep-latency",
                                  "--plugin", kTestClap});
    ASSERT_EQ(r.status, 0) << one_line(r);
    const Audio raw = read_audio(dir.path("raw.wav"));
    constexpr size_t kDelay = 12;  // 48000 / 4000
    // 12 frames of delay on top of the input's 3000. The input's last frames come out only because
    // the program goes on feeding the plug-in past the end of the file.
    ASSERT_EQ(raw.frames(), in.frames() + kDelay);
    for (size_t i = 0; i < kDelay * 2; ++i) ASSERT_EQ(raw.samples[i], 0.0) << i;
    // At the defaults the gain is exactly 1, so after rounding to float the samples can be
    // compared without a tolerance.
    for (size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_EQ(raw.samples[i + kDelay * 2], static_cast<double>(static_cast<float>(in.samples[i]))) << i;
}

// The reported latency is what is compensated, even when an impulse says otherwise; the
// disagreement is a warning.
TEST(ClapRender, TrustsTheReportedLatencyAndWarnsWhenTheImpulseDisagrees) {
    const ScratchDir dir;
    write_audio(dir.path("in.wav"), noise(2, 44100, 4000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const RunResult r = run_tool({"render", dir.path("in.wav"), dir.path("out.wav"), "--plugin", kMisreported});
    ASSERT_EQ(r.status, 0) << one_line(r);
    // One line for the disagreement and no other: a host error from the module would add to the
    // count.
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    for (const char* fragment : {"warning", "14 samples", "11 samples"})
        EXPECT_NE(r.err.find(fragment), std::string::npos) << fragment << " in " << r.err;
    const Audio in = read_audio(dir.path("in.wav"));
    const Audio out = read_audio(dir.path("out.wav"));
    ASSERT_EQ(out.frames(), in.frames());
    // Three samples too many taken out: the output runs three frames early.
    constexpr size_t kEarly = 3;
    for (size_t f = 0; f < out.frames(); ++f)
        for (size_t c = 0; c < 2; ++c) {
            // The program removes 14 frames where only 11 were delay, so output frame f holds
            // input frame f + 3. For the last three frames there is no such input, and silence is
            // expected.
            const double expected = f + kEarly < in.frames() ? in.samples[(f + kEarly) * 2 + c] : 0.0;
            ASSERT_NEAR(out.samples[f * 2 + c], expected, 1e-7) << f;
        }
}

TEST(ClapResponse, IsFlatAtTheGainWithTheDelayOutOfThePhaseAtEveryRate) {
    struct Case {
        const char* rate;
        std::vector<std::string> sets;
        double db;
        double degrees;
    };
    // In the first case the gains add up to -6 - 3 = -9 dB with only the left trim moved, so the
    // curve has to be that of the left channel; the right one would read -6.
    for (const Case& c : {Case{"44100", {"--set", "Output Gain=-6", "--set", "Trimming Left=-3"}, -9.0, 0.0},
                          Case{"96000", {"--set", "Polarity=Inverted", "--set", "Output Gain=+4"}, 4.0, 180.0},
                          Case{"22050", {}, 0.0, 0.0}}) {
        SCOPED_TRACE(c.rate);
        const ScratchDir dir;
        std::vector<std::string> args = {"response", "--plugin", kTestClap, "--rate", c.rate,
                                         "--csv", dir.path("r.csv"), "--points", "50"};
        args.insert(args.end(), c.sets.begin(), c.sets.end());
        const RunResult r = run_tool(args);
        ASSERT_EQ(r.status, 0) << one_line(r);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(std::string("double precision, ") + c.rate + " Hz"), std::string::npos) << r.out;
        std::string header;
        const auto rows = read_csv(dir.path("r.csv"), header);
        // There are no target columns, in contrast to check_response: the analogue model belongs
        // to the equaliser and says nothing about this plug-in.
        EXPECT_EQ(header, "hz,measured_db,measured_degrees");
        ASSERT_EQ(rows.size(), 50u);
        // At 22050 Hz the Nyquist frequency is 11025 Hz, so the curve must end earlier than the 22
        // kHz it reaches at the higher rates.
        EXPECT_LT(rows.back()[0], std::stod(c.rate) / 2);
        for (const auto& row : rows) {
            SCOPED_TRACE(row[0]);
            EXPECT_NEAR(row[1], c.db, 1e-6);
            // Inverted polarity is a phase of 180 degrees, which may come out as +180 or -180; the
            // absolute value accepts both. A delay removed wrongly would make the phase grow with
            // frequency and fail in the upper rows.
            EXPECT_NEAR(std::fabs(row[2]), c.degrees, 1e-6);
        }
    }
}

TEST(ClapBench, MeasuresThePrecisionsThePortsOffer) {
    // The setting is expected back in the plug-in's own text, "-3.00 dB", and not as it was typed.
    const RunResult both = run_tool({"bench", "--plugin", kTestClap, "--frames", "2048", "--runs", "1",
                                     "--set", "Output Gain=-3", "--rate", "48000"});
    ASSERT_EQ(both.status, 0) << one_line(both);
    EXPECT_EQ(both.err, "");
    EXPECT_NE(both.out.find("settings  Output Gain = -3.00 dB\n"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("at 48 kHz"), std::string::npos) << both.out;
    // This plug-in has no 64-bit flag on its ports. The double row has to say so, and passing
    // 64-bit buffers regardless would make the module report a host error and fail the block.
    const RunResult single = run_tool({"bench", "--plugin", kMisreported, "--frames", "2048", "--runs", "1"});
    ASSERT_EQ(single.status, 0) << one_line(single);
    EXPECT_TRUE(std::regex_search(single.out, std::regex("\\ndouble +- +not offered")));
    for (const char* block : {"32", "64", "512"}) {
        EXPECT_TRUE(std::regex_search(both.out, std::regex(std::string("\\ndouble +") + block + " +[0-9.]+ ")))
            << block << "\n" << both.out;
        EXPECT_TRUE(std::regex_search(single.out, std::regex(std::string("\\nsingle +") + block + " +[0-9.]+ ")))
            << block << "\n" << single.out;
    }
}

// ---- CLAP: our plug-in, once it is in the build ----------------------------------------------
#ifdef NYM_CLAP_MODULE_PATH

class ClapRenderedGain : public ::testing::TestWithParam<GainCase> {};

// The CLAP plug-in designs for the file's rate: the tone meets each band where it is set.
TEST_P(ClapRenderedGain, MatchesTheAnalogueProductAtTheToneAtTheFilesRate) {
    check_rendered_gain(GetParam(), NYM_CLAP_MODULE_PATH, true);
}

// Names are accepted in three forms: the eight-character ones of the VST2 module, the full ones
// and the LV2 symbols. The rates run from 8 to 768 kHz, and the tone is given in real hertz with
// no scaling. In the high-shelf case at 8 kHz, 20 kHz cannot be reached and the band acts at 8000
// * 20000 / 44100 = 3628 Hz, which is what the model is given.
INSTANTIATE_TEST_SUITE_P(
    Settings, ClapRenderedGain,
    ::testing::Values(
        GainCase{"mid_boost_at_48k_by_the_old_name", {"MF Level=+6"}, {{2, -1, -1, 6}}, 1000, 48000, 2, "single"},
        GainCase{"mid_boost_at_96k_by_the_full_names", {"MF Level=+6", "MF Frequency=2.5k", "MF Quality=0.7"},
                 {{2, 0.7, 2500, 6}}, 2500, 96000, 2, "double"},
        GainCase{"shelves_at_48k_mono", {"LF Level=-12", "HF Frequ=8k", "HF Level=+9"},
                 {{0, -1, -1, -12}, {4, -1, 8000, 9}}, 12000, 48000, 1, "single"},
        GainCase{"level_by_index_at_44k", {"8=0.65"}, {{2, -1, -1, 6}}, 1000, 44100, 2, "single"},
        GainCase{"lower_mid_in_any_case_with_units", {"lmf leve=-10 dB", "lmf freq=300 Hz"},
                 {{1, -1, 300, -10}}, 300, 48000, 2, "double"},
        // Every rate from 8 kHz to 768 kHz, by the LV2 symbols and names as well.
        GainCase{"mid_at_8k_by_lv2_symbols", {"mf_gain=+6", "mf_freq=1k", "mf_q=0.7"},
                 {{2, 0.7, 1000, 6}}, 1000, 8000, 2, "double"},
        GainCase{"low_shelf_at_11k_by_lv2_names", {"LF Level=-9", "LF Q=0.7"}, {{0, 0.7, -1, -9}}, 60,
                 11025, 2, "double"},
        GainCase{"upper_mid_at_16k", {"hmf_gain=+8", "hmf_freq=3k"}, {{3, -1, 3000, 8}}, 3000, 16000, 1, "single"},
        // Above what 8 kHz carries, the HF band is designed at 20000/44100 of the rate.
        GainCase{"high_shelf_above_8k_acts_at_the_limit", {"HF Frequency=20k", "HF Level=+9"},
                 {{4, -1, 8000.0 * 20000.0 / 44100.0, 9}}, 3000, 8000, 2, "double"},
        GainCase{"peaks_at_384k", {"MF Level=-7", "MF Frequency=6k", "HMF Level=+5", "HMF Frequency=15k"},
                 {{2, -1, 6000, -7}, {3, -1, 15000, 5}}, 12000, 384000, 2, "double"},
        GainCase{"high_shelf_at_768k", {"hf_gain=+10", "hf_freq=12k"}, {{4, -1, 12000, 10}}, 18000, 768000, 2,
                 "single"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(ClapOurPlugin, ReportsTheDelayItHasAndGivesTheInputBackAtTheDefaults) {
    const RunResult info = run_tool({"info", "--plugin", NYM_CLAP_MODULE_PATH, "--rate", "48000"});
    ASSERT_EQ(info.status, 0) << one_line(info);
    // The delay is 45 samples at 48 kHz too: it is fixed in samples, unlike that of the test
    // module, which grows with the rate.
    EXPECT_NE(info.out.find("45 samples, reported by the plug-in after activation at 48000 Hz; an impulse "
                            "at the defaults agrees"),
              std::string::npos)
        << info.out;
    for (const char* name : {"LF Quality", "LMF Frequency", "MF Level", "HMF Quality", "HF Frequency"})
        EXPECT_NE(info.out.find(name), std::string::npos) << name;

    const ScratchDir dir;
    write_audio(dir.path("in.wav"), noise(2, 48000, 5000, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    const RunResult r = run_tool({"render", dir.path("in.wav"), dir.path("out.wav"), "--plugin", NYM_CLAP_MODULE_PATH});
    ASSERT_EQ(r.status, 0) << one_line(r);
    EXPECT_EQ(r.err, "");
    const Audio in = read_audio(dir.path("in.wav"));
    const Audio out = read_audio(dir.path("out.wav"));
    ASSERT_EQ(out.frames(), in.frames());
    // Exact equality, as 24-bit samples fit a float without rounding and the plug-in at its
    // defaults is a pure delay.
    for (size_t i = 0; i < out.samples.size(); ++i) ASSERT_EQ(out.samples[i], in.samples[i]) << i;
}

TEST(ClapOurPlugin, ResponseFollowsTheAnaloguePrototypesAtTheRateAskedFor) {
    // The same settings as for the VST2 module, here with full and short names mixed. The model
    // needs no change for 48 kHz because the filters are designed for that rate.
    check_response(NYM_CLAP_MODULE_PATH, "48000",
                   {"LF Level=-8", "MF Level=+6", "MF Frequency=2500", "MF Quali=0.7", "HF Level=+10",
                    "HF Frequ=9000"});
}

// The controls after the band values through the command line: shown by info with their
// texts, taken by --set by name and text, and heard as their prototypes in the response
// (a listened bell is its band-pass; a low cut its high-pass, under the output level), and
// the analogue target shown beside the measurement is that prototype too.
TEST(ClapOurPlugin, ShowsAndTakesTheLaterControls) {
    const RunResult info = run_tool({"info", "--plugin", NYM_CLAP_MODULE_PATH});
    ASSERT_EQ(info.status, 0) << one_line(info);
    for (const char* name : {"LF Channels", "HF Channels", "MF On", "LF Shape", "HF Shape",
                             "Output Level", "Listen", "Stereo", "Shelf"})
        EXPECT_NE(info.out.find(name), std::string::npos) << name;

    struct Case {
        std::vector<std::string> set;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. It leaves out the output level; that is in `gain`.
        std::complex<double> (*prototype)(double hz);
        double gain;
    } cases[] = {
        {{"Listen=MF", "MF Quality=2", "MF Level=+9"},
         [](double hz) {
             const std::complex<double> p(0.0, hz / 1000.0);
             // The band-pass of the listened bell is 1 at its centre: with p = j, both numerator
             // and denominator are j / 2. The band's level of +9 dB does not appear, so the case
             // also checks that listening leaves it out.
             return (p / 2.0) / (p * p + p / 2.0 + 1.0);
         },
         1.0},
        {{"LF Shape=cut", "LF Frequency=200", "LF Quality=0.7071", "Output Level=-6"},
         [](double hz) {
             const std::complex<double> p(0.0, hz / 200.0);
             // At 200 Hz, p = j, the high-pass has a magnitude of 0.7071, or -3 dB. With the
             // output level of -6 dB the curve passes through -9 dB there.
             return (p * p) / (p * p + p / 0.7071 + 1.0);
         },
         std::pow(10.0, -6.0 / 20.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.front());
        const ScratchDir dir;
        std::vector<std::string> args = {"response", "--plugin", NYM_CLAP_MODULE_PATH, "--rate", "48000",
                                         "--csv", dir.path("r.csv"), "--points", "60"};
        for (const std::string& s : c.set) {
            args.push_back("--set");
            args.push_back(s);
        }
        const RunResult r = run_tool(args);
        ASSERT_EQ(r.status, 0) << one_line(r);
        std::string header;
        const auto rows = read_csv(dir.path("r.csv"), header);
        ASSERT_EQ(rows.size(), 60u);
        for (const auto& row : rows) {
            const double hz = row[0];
            // The gain is multiplied in before the conversion, so `want` is the level to expect in
            // the file.
            const double want = db(c.gain * std::abs(c.prototype(hz)));
            EXPECT_NEAR(row[3], want, 1e-3) << "the target at " << hz << " Hz";
            // The target is checked in every row, the measurement only below 15 kHz and down to 12
            // dB under the gain. For the low cut with its -6 dB that means rows above -18 dB;
            // further down the slope a fixed limit of 0.1 dB would be a much stricter demand.
            if (hz > 15000.0 || want < -12.0 + db(c.gain)) continue;
            EXPECT_NEAR(row[1], want, 0.1) << hz << " Hz";
        }
    }
    // A text that is none of the parameter's choices has to be refused, not taken as some default.
    const RunResult bad = run_tool({"response", "--plugin", NYM_CLAP_MODULE_PATH, "--set", "MF Channels=Loud"});
    EXPECT_NE(bad.status, 0);
}

#endif

}  // namespace
