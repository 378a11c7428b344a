// End-to-end tests of the command line in batch work: several files per call, standard
// input and output, files of any channel count, truncated inputs, signals, metadata kept
// and bytes reproduced, the module found beside the program, and plots by extension.
// Gains are checked against the test module's known gains (out = in * 10^(dB / 20)).
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

const std::string kTool = NYM_TOOL_PATH;
const std::string kTestClap = NYM_TEST_CLAP_PATH;

// ---- running the program with a chosen standard input and environment -----------------

struct Child {
    // Stays -1 when the program could not be started, so tests can check it before they send a
    // signal.
    pid_t pid = -1;
    std::string out_path, err_path;
};

// Starts `program` with stdin from `stdin_path`, stdout and stderr into files of `dir`,
// and the environment changed by `env` (an empty value removes the variable).
Child start(const ScratchDir& dir, const std::string& program, const std::vector<std::string>& args,
            const std::string& stdin_path = "/dev/null", const std::map<std::string, std::string>& env = {}) {
    // Numbers the output files, so that several runs in one scratch folder do not write over each
    // other's output. Both files of a child carry the same number.
    static int counter = 0;
    Child child;
    child.out_path = dir.path("stdout-" + std::to_string(++counter));
    child.err_path = dir.path("stderr-" + std::to_string(counter));
    std::vector<std::string> environment;
    // Copies the test's own environment without the variables named in env; the loop after it puts
    // back those with a value. With {"HOME", "/x"} and {"CLAP_PATH", ""}, HOME is replaced and
    // CLAP_PATH is gone.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) environment.push_back(name + "=" + value);
    // These pointers lead into the strings of environment, as those of argv lead into all, so
    // neither vector may change until posix_spawn has returned. Both arrays must end in a null
    // pointer.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The files are opened in the child before the program runs. Since output goes to files and
    // not to pipes, the child cannot block on a full pipe while finish waits for it to end.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns an error number and leaves the pid unspecified on failure, so the pid is
    // set back to -1. It does not search PATH: program has to be a path.
    if (::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The raw wait status with the captured output.
struct Finished {
    int wait_status = 0;
    std::string out, err;
    // -1 stands for a death by signal, which no real exit status can equal, so a crash fails any
    // check for 0, 1 or 2.
    int exit_code() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
    std::string text() const {
        return "wait status " + std::to_string(wait_status) + ", stderr: " + err + ", stdout: " + out.substr(0, 300);
    }
};

// Waits for the end before reading, so that the captured files are complete. waitpid also reaps
// the child, so this is called once per child.
Finished finish(const Child& child) {
    Finished f;
    ::waitpid(child.pid, &f.wait_status, 0);
    f.out = read_text(child.out_path);
    f.err = read_text(child.err_path);
    return f;
}

Finished run(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
             const std::map<std::string, std::string>& env = {}, const std::string& program = kTool) {
    return finish(start(dir, program, args, stdin_path, env));
}

// ---- signals ----------------------------------------------------------------------------

// Deterministic noise, different in every channel.
Audio noise(int channels, int rate, size_t frames, int format) {
    Audio audio{channels, rate, format, {}};
    uint32_t state = 987654321u;
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
        // Unsigned arithmetic wraps at 2^32, which the recurrence needs. The lowest bits of such a
        // generator repeat after few steps, so the upper 24 are used: divided by 2^24, shifted and
        // scaled they give -0.15 to just under 0.15. That leaves room for the boosts in these
        // tests: +4 dB brings 0.15 to about 0.24.
        state = state * 1664525u + 1013904223u;
        audio.samples.push_back((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.3);
    }
    return audio;
}

double gain_of(double db) { return std::pow(10.0, db / 20.0); }

// rfind with position 0 tests for a prefix. Without the captured streams, a test can compare the
// folder with the exact list of files the program should leave behind.
std::vector<std::string> without_scratch_streams(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& n) { return n.rfind("stdout-", 0) == 0 || n.rfind("stderr-", 0) == 0; });
    return names;
}

// ---- several channels: stereo pairs, or each channel alone -------------------------------

struct ChannelCase {
    // Becomes part of the test's name, so it has to be unique in its suite and made of letters,
    // digits and underscores.
    const char* label;
    int channels;
    std::vector<std::string> extra;
    // Per output channel: the gain of the left trim (L), the right trim (R) or their mean
    // (M, a channel alone feeds both inputs and gets the mean of both outputs back).
    const char* gains;
};

// GoogleTest finds this overload by the argument's type and prints the label in messages; without
// it, it would print the bytes of the struct.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.label; }

class Channels : public ::testing::TestWithParam<ChannelCase> {};

// Renders noise with different gains left and right and checks every output channel against the
// gain its place in the layout should give it. The file and the processing are both double
// precision, so no rounding to an integer format hides an error and the limit can be 1e-12.
TEST_P(Channels, GoThroughInPairsOrAloneWithEachChannelsOwnGain) {
    const ChannelCase& c = GetParam();
    const ScratchDir dir;
    const Audio in = noise(c.channels, 48000, 3000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    write_audio(dir.path("in.wav"), in);
    // Unequal trims make the three kinds distinct: about 0.501 for L, 1.585 for R and 1.043 for M.
    // Swapped channels, or a channel processed in the wrong way, would be far outside the limit.
    std::vector<std::string> args = {"render", dir.path("in.wav"), dir.path("out.wav"), "--plugin", kTestClap,
                                     "--precision", "double", "--set", "Trimming Left=-6", "--set",
                                     "Trimming Right=+4", "--quiet"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Finished r = run(dir, args);
    ASSERT_EQ(r.exit_code(), 0) << r.text();
    const Audio out = read_audio(dir.path("out.wav"));
    ASSERT_EQ(out.channels, c.channels);
    ASSERT_EQ(out.frames(), in.frames());
    const double left = gain_of(-6.0), right = gain_of(4.0);
    for (int ch = 0; ch < c.channels; ++ch) {
        const char kind = c.gains[ch];
        const double g = kind == 'L' ? left : kind == 'R' ? right : 0.5 * (left + right);
        double worst = 0.0;
        for (size_t f = 0; f < in.frames(); ++f) {
            // The samples are interleaved: with 5 channels, frame 2 of channel 3 is at 2 * 5 + 3 =
            // 13.
            const size_t i = f * static_cast<size_t>(c.channels) + static_cast<size_t>(ch);
            worst = std::fmax(worst, std::fabs(out.samples[i] - g * in.samples[i]));
        }
        EXPECT_LT(worst, 1e-12) << "channel " << ch << " (" << kind << ")";
    }
}

// The first two cases pass no --channels option, so they pin down the default: pairs, with an odd
// last channel alone. The function at the end names each test by its label.
INSTANTIATE_TEST_SUITE_P(
    Render, Channels,
    ::testing::Values(ChannelCase{"four_in_pairs", 4, {}, "LRLR"},
                      ChannelCase{"five_in_pairs_the_last_alone", 5, {}, "LRLRM"},
                      ChannelCase{"six_in_pairs_by_name", 6, {"--channels", "pairs"}, "LRLRLR"},
                      ChannelCase{"three_each_alone", 3, {"--channels", "mono"}, "MMM"},
                      ChannelCase{"stereo_each_alone", 2, {"--channels", "mono"}, "MM"}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- several files per call ---------------------------------------------------------------

struct BatchCase {
    const char* label;
    // Also holds options in the form --name=value, where "@" stands in the middle of the word.
    std::vector<std::string> options;  // "@" stands for the scratch folder
    std::vector<std::string> written;  // relative to the scratch folder
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.label; }

class Batch : public ::testing::TestWithParam<BatchCase> {};

// The unreadable file stands between the two good ones, so the output of the last file shows that
// the batch went on after the failure.
TEST_P(Batch, WritesEachInputUnderItsNameAndReportsAFailedOneAlone) {
    const BatchCase& c = GetParam();
    const ScratchDir dir;
    ::mkdir(dir.path("out").c_str(), 0755);
    // The two good inputs differ in channel count, rate, container and sample format, so settings
    // carried over from one file to the next would show in the checks of rate and format.
    const Audio a = noise(2, 44100, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const Audio b = noise(1, 96000, 1500, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_audio(dir.path("a.wav"), a);
    write_audio(dir.path("b.flac"), b);
    write_text(dir.path("bad.wav"), "not audio\n");
    std::vector<std::string> args = {"render", dir.path("a.wav"), dir.path("bad.wav"), dir.path("b.flac"),
                                     "--plugin", kTestClap, "--set", "Output Gain=-3", "--quiet"};
    for (std::string o : c.options) {
        // Replaces the first "@" alone. "@out" turns into the scratch folder followed by "out", so
        // dir.path("") has to end in a separator.
        if (o.find('@') != std::string::npos) o.replace(o.find('@'), 1, dir.path(""));
        args.push_back(o);
    }
    const Finished r = run(dir, args);
    // The bad file is one line and the call's status; the others are written all the same.
    EXPECT_EQ(r.exit_code(), 1) << r.text();
    EXPECT_NE(r.err.find("bad.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 3 files failed"), std::string::npos) << r.err;
    // In the same order as the written list of each case: a first, then b. A third name in that
    // list would read past this array.
    const Audio* inputs[] = {&a, &b};
    for (size_t i = 0; i < c.written.size(); ++i) {
        SCOPED_TRACE(c.written[i]);
        ASSERT_TRUE(exists(dir.path(c.written[i])));
        const Audio out = read_audio(dir.path(c.written[i]));
        ASSERT_EQ(out.frames(), inputs[i]->frames());
        EXPECT_EQ(out.rate, inputs[i]->rate);
        EXPECT_EQ(out.format, inputs[i]->format);
        double worst = 0.0;
        // Compares with the samples in memory and not with those read back from the input file, so
        // the difference includes the rounding of the input as well as that of the output.
        for (size_t k = 0; k < out.samples.size(); ++k)
            worst = std::fmax(worst, std::fabs(out.samples[k] - gain_of(-3.0) * inputs[i]->samples[k]));
        EXPECT_LT(worst, 1.0 / 32768.0) << "one step of 16 bits at most";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Render, Batch,
    ::testing::Values(BatchCase{"into_a_folder", {"--output-dir", "@out"}, {"out/a.wav", "out/b.flac"}},
                      BatchCase{"into_a_folder_with_a_suffix", {"--output-dir=@out", "--suffix", "-eq"},
                                {"out/a-eq.wav", "out/b-eq.flac"}},
                      BatchCase{"beside_the_inputs_with_a_suffix", {"--suffix", ".eq"}, {"a.eq.wav", "b.eq.flac"}}),
    [](const auto& test) { return std::string(test.param.label); });

// Each command line is wrong before any audio is touched, and such a refusal ends with status 2;
// status 1 is for a file that failed. The fragment checks that the refusal came for the expected
// reason and not for another.
TEST(Batch, RefusesCommandLinesThatNameNoJobOrOneOutputTwice) {
    const ScratchDir dir;
    ::mkdir(dir.path("x").c_str(), 0755);
    // Has the same file name as the a.wav in the folder above, so both would become a.wav in a
    // common output folder.
    write_audio(dir.path("x/a.wav"), noise(2, 44100, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_audio(dir.path("a.wav"), noise(2, 44100, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const struct {
        std::vector<std::string> args;
        const char* fragment;
    } cases[] = {
        {{"render", dir.path("a.wav")}, "an input and an output"},
        {{"render", "--output-dir", dir.path("x")}, "at least one input"},
        {{"render", dir.path("a.wav"), dir.path("x/a.wav"), "--output-dir", dir.path("")}, "both be written"},
        {{"render", "-", "--output-dir", dir.path("x")}, "standard input has no name"},
    };
    for (const auto& c : cases) {
        const Finished r = run(dir, c.args);
        EXPECT_EQ(r.exit_code(), 2) << r.text();
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
}

// ---- standard input and output ---------------------------------------------------------------

TEST(Pipes, AWavFromStandardInputComesOutOnStandardOutputWithTheSummaryOnStandardError) {
    const ScratchDir dir;
    const Audio in = noise(2, 48000, 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    write_audio(dir.path("in.wav"), in);
    // Processing in double matters for the limit below. Rounding to single precision would come on
    // top of the half step that rounding to 24 bits may already use up.
    const Child child = start(dir, kTool, {"render", "-", "-", "--plugin", kTestClap, "--set", "Output Gain=+2", "--precision", "double"},
                              dir.path("in.wav"));
    const Finished r = finish(child);
    ASSERT_EQ(r.exit_code(), 0) << r.text();
    EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    // The captured bytes go to a file of their own so that they can be read back as audio.
    write_text(dir.path("got.wav"), r.out);
    const Audio out = read_audio(dir.path("got.wav"));
    // The input as the program saw it, already rounded to 24 bits. The output's own rounding is
    // then the sole difference left, at most half a step of 1/8388608.
    const Audio quantised = read_audio(dir.path("in.wav"));
    ASSERT_EQ(out.frames(), in.frames());
    EXPECT_EQ(out.format, in.format);
    double worst = 0.0;
    for (size_t k = 0; k < out.samples.size(); ++k)
        worst = std::fmax(worst, std::fabs(out.samples[k] - gain_of(2.0) * quantised.samples[k]));
    EXPECT_LE(worst, 0.5 / 8388608.0) << "rounded to the nearest step of 24 bits";
    // Nothing else may be left in the folder, such as a temporary file.
    EXPECT_EQ(without_scratch_streams(dir.entries()), (std::vector<std::string>{"got.wav", "in.wav"}));
}

TEST(Pipes, RawInTheStatedLayoutComesOutAsTheSameBytesAtZeroDecibels) {
    const ScratchDir dir;
    std::string bytes;
    uint32_t state = 42;
    // 30000 bytes. Any pair of bytes is a valid 16-bit sample, so this covers values up to full
    // scale, and equal bytes at the end mean an exact conversion in both directions. Three
    // channels take a pair and a channel alone through the same check.
    for (int i = 0; i < 3 * 5000 * 2; ++i) {  // 5000 frames, 3 channels, 16 bits
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<char>(state >> 24));
    }
    write_text(dir.path("in.raw"), bytes);
    // Raw samples have no header, so rate, channel count and format come from the option. Raw
    // output has none either, so the whole of standard output can be compared with the input.
    const Finished r = run(dir, {"render", "-", "-", "--plugin", kTestClap, "--input-raw", "32000:3:pcm16",
                                 "--output-type", "raw", "--quiet"},
                           dir.path("in.raw"));
    ASSERT_EQ(r.exit_code(), 0) << r.text();
    EXPECT_EQ(r.out.size(), bytes.size());
    // Comparing inside EXPECT_TRUE keeps the message of a failure short, where EXPECT_EQ would
    // print both strings.
    EXPECT_TRUE(r.out == bytes) << "the samples were changed";
    // In turn a missing field, a rate that is not a number and an unknown format.
    for (const char* bad : {"32000:3", "x:2:pcm16", "48000:2:mp3x"}) {
        const Finished refused = run(dir, {"render", "-", "-", "--input-raw", bad}, dir.path("in.raw"));
        EXPECT_EQ(refused.exit_code(), 2) << bad << ": " << refused.text();
        EXPECT_NE(refused.err.find("RATE:CHANNELS:FORMAT"), std::string::npos) << refused.err;
    }
}

// ---- truncated input --------------------------------------------------------------------------

TEST(Truncated, IsAWarningWithTheFramesReadOrWithStrictAnErrorThatWritesNothing) {
    const ScratchDir dir;
    const Audio in = noise(2, 44100, 4410, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_audio(dir.path("whole.wav"), in);
    const std::string whole = read_text(dir.path("whole.wav"));
    const size_t kept = 10000;  // bytes: the 44-byte header and 2489 frames of 4 bytes
    write_text(dir.path("cut.wav"), whole.substr(0, kept));
    // The samples begin after the chunk's 4-byte name and 4-byte size. For a 44-byte header that
    // leaves (10000 - 44) / 4 = 2489 frames.
    const size_t header = whole.find("data") + 8;
    const size_t frames_left = (kept - header) / 4;

    // --quiet does not silence the warning: the checks below look for it, with both the promised
    // and the found number of frames.
    const Finished warned = run(dir, {"render", dir.path("cut.wav"), dir.path("out.wav"), "--quiet"});
    ASSERT_EQ(warned.exit_code(), 0) << warned.text();
    EXPECT_NE(warned.err.find("truncated"), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find("4410 frames"), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find(std::to_string(frames_left) + " could be read"), std::string::npos) << warned.err;
    EXPECT_EQ(read_audio(dir.path("out.wav")).frames(), frames_left);

    const Finished strict = run(dir, {"render", dir.path("cut.wav"), dir.path("strict.wav"), "--strict"});
    EXPECT_EQ(strict.exit_code(), 1) << strict.text();
    EXPECT_NE(strict.err.find("truncated"), std::string::npos) << strict.err;
    // The refused render must leave no file behind, not even a partial one.
    EXPECT_FALSE(exists(dir.path("strict.wav")));

    const Finished fine = run(dir, {"render", dir.path("whole.wav"), dir.path("fine.wav"), "--strict", "--quiet"});
    EXPECT_EQ(fine.exit_code(), 0) << fine.text();
    EXPECT_EQ(fine.err, "");
}

// ---- signals ------------------------------------------------------------------------------------

// A render reading a pipe that stays open: it waits for input until the signal comes.
struct PipeRender {
    // Declared first since the paths of the other members lie in it, and destroyed last for the
    // same reason.
    ScratchDir dir;
    // The pipe's write end in the test. While it is open the child cannot reach the end of its
    // input. A test that closes it sets it to -1, so that the destructor does not close the number
    // a second time.
    int writer = -1;
    Child child;
    explicit PipeRender(int ignored_signal = 0) {
        ::mkfifo(dir.path("fifo").c_str(), 0600);
        // The child inherits an ignored disposition, as under nohup.
        struct sigaction old {};
        struct sigaction ignore {};
        // An ignored signal stays ignored across exec, while a handler would be reset. The
        // disposition is set in the test process just for the time of the spawn and put back
        // afterwards.
        ignore.sa_handler = SIG_IGN;
        if (ignored_signal != 0) ::sigaction(ignored_signal, &ignore, &old);
        // Held open for both ends while the child starts, so that neither open blocks
        // (posix_spawn waits for the child's exec).
        const int both = ::open(dir.path("fifo").c_str(), O_RDWR | O_CLOEXEC);
        // The child has to start before the plain write end is opened: it would inherit that
        // descriptor, count as a writer of its own input and never see its end. The first
        // descriptor is marked close-on-exec for the same reason.
        child = start(dir, kTool, {"render", "-", dir.path("out.wav"), "--quiet"}, dir.path("fifo"));
        if (ignored_signal != 0) ::sigaction(ignored_signal, &old, nullptr);
        // Opened before the first descriptor is closed, so that the pipe has a writer at all
        // times; a moment without one could look like the end of the input to the child.
        writer = ::open(dir.path("fifo").c_str(), O_WRONLY);
        ::close(both);
        // A signal that came before the handlers were in place would end the child at once,
        // without the message and the clean-up the tests look for.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it install its handlers
    }
    ~PipeRender() {
        // Closes the pipe and nothing more. Waiting for the child is left to the test, through
        // finish.
        if (writer >= 0) ::close(writer);
    }
};

TEST(Signals, EndTheRenderByTheSignalAfterCleaningUp) {
    // The three signals must lead to the same end, each with a new child and a new folder.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        PipeRender render;
        // Has to come before kill: a pid of -1 there would mean every process this user may
        // signal.
        ASSERT_GT(render.child.pid, 0);
        const std::string half = read_text(NYM_MODULE_PATH).substr(0, 4096);  // some bytes for the pipe
        // The render now has part of its input and waits for the rest, as the pipe stays open. The
        // signal thus arrives in the middle of its work.
        ASSERT_GT(::write(render.writer, half.data(), half.size()), 0);
        ::kill(render.child.pid, sig);
        const Finished r = finish(render.child);
        // The child must die by the signal itself, not exit with a status, so that a calling shell
        // can tell an interrupted program from a failed one.
        EXPECT_TRUE(WIFSIGNALED(r.wait_status)) << r.text();
        // WTERMSIG has a meaning just after a death by signal; in any other case 0 is compared,
        // which is none of the three.
        EXPECT_EQ(WIFSIGNALED(r.wait_status) ? WTERMSIG(r.wait_status) : 0, sig) << r.text();
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        // The pipe is the test's own. An out.wav, finished or partial, would make this fail.
        EXPECT_EQ(without_scratch_streams(render.dir.entries()), std::vector<std::string>{"fifo"});
    }
}

TEST(Signals, AnIgnoredHangUpStaysIgnored) {
    PipeRender render(SIGHUP);
    ASSERT_GT(render.child.pid, 0);
    ::kill(render.child.pid, SIGHUP);
    // The input arrives after the hang-up and is rendered as usual.
    write_audio(render.dir.path("in.wav"), noise(2, 44100, 3000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::string bytes = read_text(render.dir.path("in.wav"));
    // About 12 kB, which fits the usual pipe buffer of 64 kB on Linux, so one write takes it all.
    ASSERT_EQ(::write(render.writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(render.writer);
    // The close before this is what lets the child see the end of its input and finish.
    render.writer = -1;
    const Finished r = finish(render.child);
    EXPECT_EQ(r.exit_code(), 0) << r.text();
    EXPECT_EQ(read_audio(render.dir.path("out.wav")).frames(), 3000u);
}

// ---- metadata and reproducible bytes ------------------------------------------------------------

struct Metadata {
    // By libsndfile's string type. Absent or empty strings have no entry, so equal maps mean the
    // same texts and no additional ones.
    std::map<int, std::string> strings;
    std::string bext_description, bext_originator;
    uint64_t bext_time_reference = 0;
    std::vector<std::pair<int32_t, uint32_t>> cues;  // id, sample offset
    // -1 means the file has no instrument data, while 0 would be instrument data without loops.
    // Comparing input and output thus also catches data that was lost or invented.
    int instrument_loops = -1;
    uint32_t loop_start = 0, loop_end = 0;
    int basenote = -1;
};

// Used on both input and output, so the two are compared as libsndfile presents them. A file that
// does not open gives the defaults, so a caller has to check that something was found.
Metadata read_metadata(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    Metadata m;
    if (f == nullptr) return m;
    for (int k = SF_STR_FIRST; k <= SF_STR_LAST; ++k)
        if (const char* s = sf_get_string(f, k); s != nullptr && *s != '\0') m.strings[k] = s;
    SF_BROADCAST_INFO bext{};
    if (sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
        // The text fields have a fixed width and may fill it without a final zero, so the length
        // is limited to the field.
        m.bext_description.assign(bext.description, strnlen(bext.description, sizeof bext.description));
        m.bext_originator.assign(bext.originator, strnlen(bext.originator, sizeof bext.originator));
        // The position is a 64-bit number in two halves: with 1 above and 0x89ABCDEF below it is
        // 0x189ABCDEF.
        m.bext_time_reference = (static_cast<uint64_t>(bext.time_reference_high) << 32) | bext.time_reference_low;
    }
    SF_CUES cues{};
    if (sf_command(f, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        for (uint32_t i = 0; i < cues.cue_count; ++i)
            m.cues.emplace_back(cues.cue_points[i].indx, cues.cue_points[i].sample_offset);
    SF_INSTRUMENT inst{};
    if (sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE) {
        m.instrument_loops = inst.loop_count;
        m.basenote = inst.basenote;
        if (inst.loop_count > 0) {
            m.loop_start = inst.loops[0].start;
            m.loop_end = inst.loops[0].end;
        }
    }
    sf_close(f);
    return m;
}

// A file written with every kind of metadata its container holds.
void write_with_metadata(const std::string& path, int format, bool chunks) {
    const Audio a = noise(2, 48000, 6000, format);
    SF_INFO info{};
    info.format = format;
    info.channels = 2;
    info.samplerate = 48000;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT macros return from the function they are in, which is why this one returns void; the
    // test that called it goes on.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // All metadata is set before the first sample is written, because libsndfile takes the
    // broadcast data only until then.
    sf_set_string(f, SF_STR_TITLE, "Take 7");
    sf_set_string(f, SF_STR_ARTIST, "The Band");
    sf_set_string(f, SF_STR_COMMENT, "kept through the render");
    if (chunks) {
        SF_BROADCAST_INFO bext{};
        std::strcpy(bext.description, "scene 4");
        std::strcpy(bext.originator, "field recorder");
        std::strcpy(bext.origination_date, "2026-12-31");
        std::strcpy(bext.origination_time, "12:00:00");
        bext.time_reference_low = 0x89ABCDEFu;
        // A high half other than zero makes the value need more than 32 bits, so a render that
        // kept just the low half would fail the comparison.
        bext.time_reference_high = 1;
        sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
        SF_CUES cues{};
        cues.cue_count = 2;
        // Both cues, and the loop from 2000 to 5000 further down, lie inside the 6000 frames of
        // the file.
        const uint32_t offsets[2] = {1000, 4500};
        for (uint32_t i = 0; i < 2; ++i) {
            SF_CUE_POINT& p = cues.cue_points[i];
            p.indx = static_cast<int32_t>(i + 1);
            p.position = offsets[i];
            p.fcc_chunk = 0x61746164;  // "data"
            p.sample_offset = offsets[i];
            std::snprintf(p.name, sizeof p.name, "cue %u", i + 1);
        }
        sf_command(f, SFC_SET_CUE, &cues, sizeof cues);
        SF_INSTRUMENT inst{};
        inst.basenote = 60;
        inst.velocity_hi = 127;
        inst.key_hi = 127;
        inst.loop_count = 1;
        inst.loops[0] = {SF_LOOP_FORWARD, 2000, 5000, 0};
        sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
    }
    // Counts frames and not single values: 6000 frames take 12000 doubles from the vector.
    sf_writef_double(f, a.samples.data(), static_cast<sf_count_t>(a.frames()));
    sf_close(f);
}

struct MetadataCase {
    const char* label;
    const char* in_name;
    int format;
    // Adds the broadcast data, cues and instrument to the three texts. Where it is false, the
    // output must come out without them too.
    bool chunks;
    const char* out_name;
};

void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.label; }

class KeptMetadata : public ::testing::TestWithParam<MetadataCase> {};

// Compares what can be read from the input with what can be read from the output, after a render
// that really changes the sound.
TEST_P(KeptMetadata, WhatTheInputSaysOfItselfTheOutputSaysToo) {
    const MetadataCase& c = GetParam();
    const ScratchDir dir;
    write_with_metadata(dir.path(c.in_name), c.format, c.chunks);
    const Metadata in = read_metadata(dir.path(c.in_name));
    // Without this, a fixture that failed to write its metadata would pass: an empty input and an
    // empty output agree.
    ASSERT_EQ(in.strings.size(), 3u) << "the fixture holds its strings";
    if (c.chunks) {
        ASSERT_EQ(in.cues.size(), 2u) << "the fixture holds its cues";
    }
    const Finished r = run(dir, {"render", dir.path(c.in_name), dir.path(c.out_name), "--set", "MF Level=+3", "--quiet"});
    ASSERT_EQ(r.exit_code(), 0) << r.text();
    const Metadata out = read_metadata(dir.path(c.out_name));
    EXPECT_EQ(out.strings, in.strings);
    EXPECT_EQ(out.bext_description, in.bext_description);
    EXPECT_EQ(out.bext_originator, in.bext_originator);
    EXPECT_EQ(out.bext_time_reference, in.bext_time_reference);
    EXPECT_EQ(out.cues, in.cues);
    EXPECT_EQ(out.instrument_loops, in.instrument_loops);
    EXPECT_EQ(out.basenote, in.basenote);
    EXPECT_EQ(out.loop_start, in.loop_start);
    EXPECT_EQ(out.loop_end, in.loop_end);
}

// The last case changes the container, so its texts have to be carried from the WAV's form to the
// FLAC's. Each of the others keeps its container.
INSTANTIATE_TEST_SUITE_P(
    Render, KeptMetadata,
    ::testing::Values(MetadataCase{"wav_strings_bext_cues_loops", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true, "out.wav"},
                      MetadataCase{"wav_float", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, "out.wav"},
                      // libsndfile reads AIFF markers but cannot write them, so an AIFF keeps its texts.
                      MetadataCase{"aiff_texts", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false, "out.aiff"},
                      MetadataCase{"flac_comments", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, "out.flac"},
                      MetadataCase{"ogg_comments", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, "out.ogg"},
                      MetadataCase{"wav_strings_into_flac_comments", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, "out.flac"}),
    [](const auto& test) { return std::string(test.param.label); });

// A float WAV is the demanding case: libsndfile by default gives such a file a PEAK chunk, which
// has a field for the time of writing.
TEST(Reproducible, TheSameRenderTwiceGivesTheSameBytes) {
    const ScratchDir dir;
    write_with_metadata(dir.path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, true);
    for (const char* out : {"a.wav", "b.wav"}) {
        const Finished r = run(dir, {"render", dir.path("in.wav"), dir.path(out), "--set", "LF Level=-4", "--quiet"});
        ASSERT_EQ(r.exit_code(), 0) << r.text();
        // A time stamp of the writing would show within a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_TRUE(read_text(dir.path("a.wav")) == read_text(dir.path("b.wav")));
}

// ---- the module beside the program ---------------------------------------------------------------

TEST(OwnModule, IsFoundBesideTheProgramAndTheFallbackAndTheSearchAreSaid) {
    const ScratchDir dir;
    // Parents come before their children, since mkdir makes one level at a time.
    for (const char* sub : {"prefix", "prefix/bin", "prefix/lib", "prefix/lib/clap", "prefix/lib/vst", "home"})
        ::mkdir(dir.path(sub).c_str(), 0755);
    const std::string program = dir.path("prefix/bin/nym3bandeq");
    // A real copy, so that the program's own location is the scratch tree. The copy is written as
    // plain data and gets its permission to run from the chmod after it.
    write_text(program, read_text(kTool));
    ::chmod(program.c_str(), 0755);
    // Shields the test from the user's own set-up: HOME leads to an empty folder, and the empty
    // values take the other variables out of the child's environment.
    const std::map<std::string, std::string> env = {
        {"HOME", dir.path("home")}, {"CLAP_PATH", ""}, {"VST_PATH", ""}, {"LXVST_PATH", ""}, {"NYM3BANDEQ_PLUGIN", ""}};
    write_audio(dir.path("in48.wav"), noise(2, 48000, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    // Nothing beside it: unless a system folder holds one, every place and file is named.
    const Finished none = run(dir, {"info"}, "/dev/null", env, program);
    if (none.exit_code() == 0) {
        // A plug-in found in a system folder is allowed, but then the scratch tree, which holds
        // none yet, must not be named as its place.
        EXPECT_EQ(none.out.find(dir.path("")), std::string::npos) << none.out;
    } else {
        for (const std::string& part : {std::string("nym3bandeq.clap"), std::string("nym3bandeq.so"),
                                        dir.path("prefix/lib/clap"), dir.path("prefix/lib/vst"), dir.path("home/.clap"),
                                        dir.path("home/.vst"), std::string("/usr/lib/clap"), std::string("/usr/lib/vst")})
            EXPECT_NE(none.err.find(part), std::string::npos) << "missing " << part << " in " << none.err;
    }

    // The VST2 module alone: used, said so, and a file not at 44.1 kHz warns how to avoid it.
    write_text(dir.path("prefix/lib/vst/nym3bandeq.so"), read_text(NYM_MODULE_PATH));
    const Finished vst2 = run(dir, {"render", dir.path("in48.wav"), dir.path("o.wav")}, "/dev/null", env, program);
    ASSERT_EQ(vst2.exit_code(), 0) << vst2.text();
    EXPECT_NE(vst2.out.find(dir.path("prefix/lib/vst/nym3bandeq.so")), std::string::npos) << vst2.out;
    EXPECT_NE(vst2.err.find("using the VST2 module"), std::string::npos) << vst2.err;
    // The input is at 48 kHz for this warning: it has to name the rate and the option that loads
    // the other module.
    EXPECT_NE(vst2.err.find("48000 Hz"), std::string::npos) << vst2.err;
    EXPECT_NE(vst2.err.find("--plugin nym3bandeq.clap"), std::string::npos) << vst2.err;

#ifdef NYM_CLAP_MODULE_PATH
    // With the CLAP plug-in there too, it is the one loaded, and nothing is warned.
    write_text(dir.path("prefix/lib/clap/nym3bandeq.clap"), read_text(NYM_CLAP_MODULE_PATH));
    const Finished clap = run(dir, {"render", dir.path("in48.wav"), dir.path("o.wav")}, "/dev/null", env, program);
    ASSERT_EQ(clap.exit_code(), 0) << clap.text();
    EXPECT_NE(clap.out.find(dir.path("prefix/lib/clap/nym3bandeq.clap")), std::string::npos) << clap.out;
    // With the CLAP plug-in the same 48 kHz file must give no warning at all.
    EXPECT_EQ(clap.err, "");
#endif
}

// ---- a rate the module refuses --------------------------------------------------------------------

#ifdef NYM_CLAP_MODULE_PATH
TEST(Rates, ARefusedRateNamesTheFileTheRateAndTheRange) {
    const ScratchDir dir;
    // One rate well below the range, one just 1 Hz below its lower end, and one above its upper
    // end.
    for (int rate : {4000, 7999, 800000}) {
        const std::string in = dir.path("at" + std::to_string(rate) + ".wav");
        write_audio(in, noise(2, rate, 500, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        const Finished r = run(dir, {"render", in, dir.path("out.wav"), "--plugin", NYM_CLAP_MODULE_PATH});
        EXPECT_EQ(r.exit_code(), 1) << r.text();
        for (const std::string& part : {in, std::to_string(rate) + " Hz", std::string("8000 to 768000 Hz")})
            EXPECT_NE(r.err.find(part), std::string::npos) << "missing " << part << " in " << r.err;
        // The refusal has to come before an output file is left behind.
        EXPECT_FALSE(exists(dir.path("out.wav")));
    }
}
#endif

// ---- response: CSV to standard output, plots by extension ----------------------------------------

TEST(Response, CsvToStandardOutputIsTheCsvAlone) {
    const ScratchDir dir;
    const Finished r = run(dir, {"response", "--csv", "-", "--points", "7", "--plugin", kTestClap, "--set",
                                 "Output Gain=-6"});
    ASSERT_EQ(r.exit_code(), 0) << r.text();
    std::vector<std::string> lines;
    // Takes the last line with or without a line break at its end, and adds no empty line for a
    // final one: "a\nb\n" gives "a" and "b". For a last line without a break, substr stops at the
    // end of the text.
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    // The header and one line for each of the 7 points, so any line of the report on standard
    // output would raise the count.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0].rfind("hz,measured_db", 0), 0u);
    for (size_t i = 1; i < lines.size(); ++i) {
        // Reads the second column: stod begins after the first comma and stops at the next
        // character that is not part of a number.
        const double db = std::stod(lines[i].substr(lines[i].find(',') + 1));
        EXPECT_NEAR(db, -6.0, 1e-3) << lines[i];
    }
    EXPECT_FALSE(exists(dir.path("-")));
    EXPECT_NE(r.err.find("plug-in"), std::string::npos) << "the report is on standard error";
}

TEST(Response, ThePlotsFormatComesFromItsExtension) {
    if (!NYM_HAVE_GNUPLOT) GTEST_SKIP() << "gnuplot is not installed";
    const ScratchDir dir;
    const struct {
        const char* name;
        std::string magic;
        // 0 means that the file has to begin with the mark; npos means that it may stand anywhere,
        // as an SVG can open with an XML declaration.
        size_t at;
    } cases[] = {{"r.png", "\x89PNG", 0}, {"r.svg", "<svg", std::string::npos}, {"r.pdf", "%PDF", 0}};
    for (const auto& c : cases) {
        const Finished r = run(dir, {"response", "--plot", dir.path(c.name), "--points", "20", "--plugin", kTestClap});
        ASSERT_EQ(r.exit_code(), 0) << c.name << ": " << r.text();
        const std::string bytes = read_text(dir.path(c.name));
        if (c.at == 0)
            EXPECT_EQ(bytes.rfind(c.magic, 0), 0u) << c.name;
        else
            EXPECT_NE(bytes.find(c.magic), std::string::npos) << c.name;
    }
    // An extension without a plot format is refused as a wrong command line, with status 2 and a
    // list of those that work.
    const Finished gif = run(dir, {"response", "--plot", dir.path("r.gif"), "--plugin", kTestClap});
    EXPECT_EQ(gif.exit_code(), 2) << gif.text();
    EXPECT_NE(gif.err.find(".png .svg .pdf"), std::string::npos) << gif.err;
    EXPECT_FALSE(exists(dir.path("r.gif")));
}

}  // namespace

namespace {

// ---- a WAV output past 4 GiB ----------------------------------------------------------------

// A WAV header counts its data in 32 bits. A 16-bit stereo WAV whose data chunk claims
// 0xFFFFFF00 bytes (4 GiB) but holds 1000 frames, as a copy of a 4 GiB recording cut short
// would: its output would need more than a WAV header can count, so it is written as RF64.
TEST(LargeOutput, AWavThatWouldPassFourGibibytesIsWrittenAsRf64) {
    const ScratchDir dir;
    const Audio a = noise(2, 44100, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_audio(dir.path("small.wav"), a);
    std::string bytes = read_text(dir.path("small.wav"));
    // The four bytes after this name are the chunk's size. WAV stores it little-endian and memcpy
    // copies the machine's own order, so the patch needs a little-endian machine.
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint32_t claimed = 0xFFFFFF00u;
    std::memcpy(&bytes[data + 4], &claimed, 4);
    write_text(dir.path("claims4g.wav"), bytes);

    const Finished r = run(dir, {"render", dir.path("claims4g.wav"), dir.path("out.wav"), "--quiet"});
    ASSERT_EQ(r.exit_code(), 0) << r.text();
    EXPECT_NE(r.err.find("RF64"), std::string::npos) << r.err;
    const Audio out = read_audio(dir.path("out.wav"));
    EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    // The file holds 4000 bytes of samples, so the choice of RF64 follows from the size the header
    // claims, while the frame count follows from what was really there.
    EXPECT_EQ(out.frames(), 1000u);
    // An ordinary file stays WAV.
    const Finished small = run(dir, {"render", dir.path("small.wav"), dir.path("small-out.wav"), "--quiet"});
    ASSERT_EQ(small.exit_code(), 0) << small.text();
    // The mask drops the sample format and leaves the container, the part this test is about.
    EXPECT_EQ(read_audio(dir.path("small-out.wav")).format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
}

}  // namespace
