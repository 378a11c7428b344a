// nym3bandeq: a command-line CLAP and VST 2.x host for the equaliser and its peers.
#include "commands.h"
#include "tool_error.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// Both help and the bare command print this text with fputs, not printf, so a percent sign in it
// would need no doubling.
constexpr const char* kUsage =
    "usage: nym3bandeq COMMAND [options]\n"
    "\n"
    "  info      [--plugin P] [--rate HZ]\n"
    "            identity, channels, ports, latency and the parameter table\n"
    "  render    IN OUT [--preset NAME|FILE] [--set NAME=VALUE]... [--block N]\n"
    "            [--precision single|double] [--format F] [--keep-latency] [--quiet]\n"
    "            [--nonfinite refuse|zero] [--save-preset FILE] [--plugin P]\n"
    "            a mono or stereo file through the plug-in at its rate, lined up with the input;\n"
    "            an input holding NaN or infinite samples is refused unless --nonfinite zero\n"
    "  response  [--preset NAME|FILE] [--set NAME=VALUE]... [--csv FILE] [--plot FILE.png] [--points N] [--rate HZ]\n"
    "            [--plugin P]\n"
    "            measured magnitude and phase, with the analogue target for Nym3BandEQ\n"
    "  bench     [--preset NAME|FILE] [--set NAME=VALUE]... [--frames N] [--runs N] [--rate HZ] [--plugin P]\n"
    "            nanoseconds per stereo frame at blocks of 32, 64 and 512\n"
    "  presets   [--show NAME|FILE]\n"
    "            the factory and user presets, or one of them as --set arguments\n"
    "\n"
    "--set takes a parameter's name as info shows it (any case), or its first eight\n"
    "characters, and a value in its unit (\"MF Level=+6\", \"MF Frequency=2.5k\",\n"
    "\"MF Frequ=2.5k\"), or an index and a normalised value from 0 to 1 (\"8=0.65\").\n"
    "--plugin takes a path or a file name: a CLAP plug-in \"x.clap\" (\"x.clap#ID\" for one\n"
    "other than its first), looked up in CLAP_PATH, ~/.clap and /usr/lib/clap, or a VST 2.x\n"
    "module, looked up in VST_PATH, ~/.vst and /usr/lib/vst. The default is the Nym3BandEQ\n"
    "CLAP plug-in this program was built with; --plugin nym3bandeq.so is its VST2 module.\n"
    "--preset takes a factory or user preset's name or a preset file; the --set options\n"
    "after it change its values. --save-preset writes the setting rendered with as a file.\n"
    "--rate is the sampling rate of info, response and bench (default 44100); render runs\n"
    "at the file's rate.\n";

}  // namespace

// Answers help and version itself, then hands the arguments after the command name to one run_
// function, whose result becomes the exit status. Failures arrive as exceptions and are turned
// into a message on stderr with status 2 for wrong usage and 1 for the rest.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // Running with no arguments counts as wrong usage, so the text goes to stderr with status
        // 2; help that was asked for goes to stdout with status 0 and can be piped.
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // Recognised as the first argument alone: in "info --version" the word is passed on to
    // run_info.
    if (args[0] == "--version") {
        std::printf("nym3bandeq %s\n", NYM_VERSION);
        return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    // Looks for the whole word at any place after the command, before the command's name is
    // checked. "render a.wav --help" therefore prints the usage without touching the file.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Handlers are tried in order, so UsageError stands first and keeps its status of 2 whatever
    // it has in common with the types below it.
    try {
        if (command == "info") return run_info(args);
        if (command == "render") return run_render(args);
        if (command == "response") return run_response(args);
        if (command == "bench") return run_bench(args);
        if (command == "presets") return run_presets(args);
        throw UsageError("unknown command \"" + command + "\" (the commands are info, render, response, bench, presets; see --help)");
    } catch (const UsageError& e) {
        // Empties the stdout buffer first, so that results already printed come before the message
        // when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "nym3bandeq: %s\n", e.what());
        return 2;
    } catch (const ToolError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "nym3bandeq: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "nym3bandeq: %s\n", e.what());
        return 1;
    }
}
