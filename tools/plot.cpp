/*
 * Draws response curves by composing a gnuplot script and running gnuplot as a child process. The
 * samples go to a scratch file of comma-separated columns, and the script, put together from the
 * page setup, the band markers and two panels, refers to that file by path. gnuplot writes into a
 * hidden file beside the destination, which draw checks and publish then renames into place. The
 * objects that own these files remove them when they leave scope, so each must outlive the gnuplot
 * run that uses it.
 */
#include "plot.h"

#include "hosts/text_util.h"
#include "tool_error.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// Handed to posix_spawnp so that gnuplot runs with this process's environment.
extern char** environ;

namespace {

// A file in the temporary directory that is removed when it goes.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem) {
        const char* dir = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkstemp overwrites the six X in place, so afterwards
        // path_ holds the real name.
        path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/nym3bandeq-" + stem + "-XXXXXX";
        // Only the name is needed, so the descriptor is closed at once. The empty file stays
        // behind, and run_gnuplot depends on that, as it opens its output files without O_CREAT.
        const int descriptor = ::mkstemp(path_.data());
        if (descriptor < 0) throw ToolError("cannot create a temporary file: " + std::string(std::strerror(errno)));
        ::close(descriptor);
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    // A copy would unlink the same path a second time, and the first to go would take the file
    // from the other.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs gnuplot with the arguments; its stderr goes to `errors`. Returns the exit status,
// or -1 when gnuplot cannot be started.
int run_gnuplot(const std::vector<std::string>& arguments, const std::string& errors,
                const std::string& output) {
    std::vector<char*> argv;
    std::string name = "gnuplot";
    argv.push_back(name.data());
    // argv needs writable, null-terminated strings, so the arguments are copied. The copies must
    // stay alive and unchanged until the spawn, as argv only points into them.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty stdin gnuplot can never sit waiting for input from the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t child = 0;
    // Searches PATH for gnuplot. The result is an error number, zero for success; errno is not the
    // place to look.
    const int started = ::posix_spawnp(&child, "gnuplot", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait. Without another try status would still be 0, which reads as
    // a successful exit, and the child might still be drawing.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status of its own; 128 stands in, so that draw sees a
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Returns the last line that is neither blank nor a lone "^", trimmed. From the lines "plot x y",
// "^" and "undefined variable: y" it gives the third. A file that is empty or cannot be opened
// gives an empty string.
std::string first_line_of(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::string last;
    // gnuplot echoes the failing command first and puts the reason on a later line.
    while (std::getline(in, line)) {
        line = text::trim(line);
        if (!line.empty() && line != "^") last = line;
    }
    return last;
}

// Asks gnuplot itself. The list and the name are both padded with spaces so that only whole words
// match: "png" is not found inside "pngcairo". The exit status is not looked at, since a gnuplot
// that did not start leaves the file empty and so gives false.
bool has_terminal(const std::string& name) {
    const ScratchFile errors("check");
    const ScratchFile output("check-out");
    run_gnuplot({"-e", "print strstrt(' '.GPVAL_TERMINALS.' ', ' " + name + " ') > 0 ? 'yes' : 'no'"},
                errors.path(), output.path());
    // print writes to stderr in gnuplot.
    return first_line_of(errors.path()) == "yes";
}

// The gnuplot terminal for the file's extension: PNG (cairo's when there), SVG, PDF.
std::string terminal_for(const std::string& path) {
    // The test for a terminal costs a gnuplot run of its own, and SVG goes without one. Whatever
    // is neither png nor svg ends in the PDF branch, so check_plot_extension belongs before this.
    const std::string extension = plot_extension(path);
    if (extension == "png")
        return has_terminal("pngcairo") ? "pngcairo size 1280,960 font 'DejaVu Sans,12' linewidth 1.2"
                                        : "png size 1280,960";
    if (extension == "svg") return "svg size 1280,960 font 'DejaVu Sans,12' linewidth 1.2";
    if (!has_terminal("pdfcairo"))
        throw ToolError("this gnuplot has no pdfcairo terminal, so " + path + " cannot be drawn; "
                        "write .png or .svg");
    return "pdfcairo size 8in,6in font 'DejaVu Sans,9' linewidth 1.2";
}

// Makes a double-quoted gnuplot string, in which a backslash starts an escape. A line break
// becomes the two characters \n, which gnuplot turns back into a break, so the command stays on
// one script line.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A range that shows the curves with some air, never narrower than +-minimum.
std::pair<double, double> nice_range(const std::vector<ResponseCurve>& curves, bool magnitude,
                                     double minimum, double step) {
    double low = -minimum;
    double high = minimum;
    // Values that are not finite are passed over: the decibels of a zero magnitude are minus
    // infinity, and no axis could be drawn to that.
    for (const ResponseCurve& curve : curves)
        for (double v : magnitude ? curve.db : curve.degrees)
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    // Rounds outwards to whole steps after adding a quarter step of air. With step 3 a peak of 5
    // dB gives 5/3 + 0.25 = 1.92, so 2 steps and a top of 6; a peak of 6 gives 2.25, so 3 steps
    // and a top of 9.
    return {std::floor(low / step - 0.25) * step, std::ceil(high / step + 0.25) * step};
}

// The curves as columns: hz, then each curve's dB and degrees.
void write_plot_data(const ResponsePlot& plot, const std::string& path) {
    std::ofstream out(path);
    // Every curve must hold at least as many dB and degree values as there are frequencies, as
    // they are indexed by the frequency's position without a check. The comma matches the
    // separator that plot_setup sets.
    for (size_t i = 0; i < plot.hz.size(); ++i) {
        out << text::format("%.6f", plot.hz[i]);
        for (const ResponseCurve& curve : plot.curves)
            out << text::format(",%.6f,%.6f", curve.db[i], curve.degrees[i]);
        out << '\n';
    }
    if (!out) throw ToolError("cannot write the plot's data to " + path);
}

// The PNG is drawn into a hidden file beside its destination and renamed over it only
// once it is whole, so that a failed plot leaves no partial file and an existing one in
// place; the hidden file is removed unless published.
class PartialFile {
public:
    explicit PartialFile(const std::string& destination) : destination_(destination) {
        const size_t slash = destination.rfind('/');
        // "out/eq.png" becomes "out/.eq.png.partial-XXXXXX", and a bare "eq.png" goes to "./".
        // Staying in the destination's folder matters because rename cannot move a file to another
        // file system.
        path_ = (slash == std::string::npos ? std::string(".") : destination.substr(0, slash)) +
                "/." + destination.substr(slash == std::string::npos ? 0 : slash + 1) +
                ".partial-XXXXXX";
        const int descriptor = ::mkstemp(path_.data());
        if (descriptor < 0)
            throw ToolError("cannot write " + destination + ": " + std::strerror(errno));
        ::close(descriptor);
    }
    ~PartialFile() {
        if (!published_) ::unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const std::string& path() const { return path_; }

    // With the permissions a new file gets, as mkstemp's are the owner's alone.
    void publish() {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(path_.c_str(), 0666 & ~mask);
        // Replaces an existing destination in one step. If it fails, published_ is still false and
        // the destructor removes the hidden file.
        if (::rename(path_.c_str(), destination_.c_str()) != 0)
            throw ToolError("cannot write " + destination_ + ": " + std::strerror(errno));
        published_ = true;
    }

private:
    std::string destination_;
    std::string path_;
    bool published_ = false;
};

// The page, the logarithmic frequency axis and its grid, and the titles.
std::string plot_setup(const ResponsePlot& plot, const std::string& png_path, const std::string& terminal) {
    const std::string ticks = "(20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000)";
    std::string s;
    s += "set terminal " + terminal + "\n";
    // Without this, gnuplot would take characters such as "_" and "^" in titles and band names as
    // markup.
    s += "set termoption noenhanced\n";
    s += "set output " + quoted(png_path) + "\n";
    s += "set datafile separator ','\n";
    s += "set logscale x 10\nset xrange [20:22000]\n";
    s += "set xtics " + ticks + "\nset mxtics 10\n";
    s += "set grid xtics mxtics ytics lc rgb '#dddddd' lw 1, lc rgb '#f0f0f0' lw 1\n";
    s += "set xzeroaxis lt 1 lc rgb '#aaaaaa' lw 1\n";
    s += "set border 3 lc rgb '#555555'\nset tics nomirror out\n";
    s += "set lmargin 12\nset rmargin 4\n";
    // Opens the multiplot that plot_panels closes, so nothing but the two panels may be plotted in
    // between.
    s += "set multiplot title " + quoted(plot.title + (plot.subtitle.empty() ? "" : "\n" + plot.subtitle)) +
         " font ',14'\n";
    return s;
}

// A dotted line and a name at each band's frequency, paler for the bands that do nothing.
std::string band_markers(const ResponsePlot& plot) {
    std::string s;
    // The frequency is in axis units but the height in fractions of the panel, so a line spans it
    // whatever the dB range. These settings last until unset: plot_panels drops the labels before
    // the phase panel and leaves the arrows, so the names stand above the magnitude only.
    for (const BandMarker& marker : plot.markers) {
        s += text::format("set arrow from %.6f, graph 0 to %.6f, graph 1 nohead dt 3 lc rgb '%s'\n",
                          marker.hz, marker.hz, marker.active ? "#888888" : "#d4d4d4");
        s += text::format("set label %s at %.6f, graph 1 center offset 0,0.8 front tc rgb '%s' font ',11'\n",
                          quoted(marker.name).c_str(), marker.hz, marker.active ? "#333333" : "#b0b0b0");
    }
    return s;
}

// The plot command for every curve's magnitude or phase column.
std::string curves_line(const ResponsePlot& plot, const std::string& data_path, bool magnitude) {
    const char* colours[] = {"#1f5fa8", "#d0352b", "#2a9d4b", "#8e44ad"};
    std::string line = "plot ";
    for (size_t c = 0; c < plot.curves.size(); ++c) {
        const ResponseCurve& curve = plot.curves[c];
        // Column 1 holds the frequency, so the second curve (c = 1) has its magnitude in column 4
        // and its phase in column 5. The file is named once, and '' repeats it for the later
        // curves.
        line += text::format("%s using 1:%zu with lines lw %s %s lc rgb '%s' title %s",
                             c == 0 ? quoted(data_path).c_str() : "''",
                             2 + 2 * c + (magnitude ? 0 : 1), curve.dashed ? "2" : "3.5",
                             curve.dashed ? "dt (6,5)" : "", colours[c % 4],
                             quoted(curve.title).c_str());
        line += c + 1 < plot.curves.size() ? ", " : "\n";
    }
    return line;
}

// Magnitude above, with the legend in a row under it; phase below.
std::string plot_panels(const ResponsePlot& plot, const std::string& data_path) {
    // The minimum keeps small ripples from filling the panel: with the added air a flat response
    // is drawn from -6 to 6 dB and from -30 to 30 degrees.
    const auto [db_low, db_high] = nice_range(plot.curves, true, 3.0, 3.0);
    const auto [deg_low, deg_high] = nice_range(plot.curves, false, 15.0, 15.0);
    std::string s;
    s += "set key outside bottom center horizontal reverse Left samplen 4 spacing 1.2 width 3\n";
    // The title block grows with the subtitle, so the top margin does too: one line break in it
    // gives 3.5 + 1.6 = 5.1.
    const auto title_lines = static_cast<double>(std::count(plot.subtitle.begin(), plot.subtitle.end(), '\n'));
    s += text::format("set size 1,0.62\nset origin 0,0.36\nset bmargin 3\nset tmargin %.1f\n",
                      3.5 + 1.6 * title_lines);
    // The panels share one frequency axis, so the upper one has ticks without numbers and the
    // lower one carries them.
    s += "set format x ''\nunset xlabel\n";
    s += text::format("set ylabel 'magnitude (dB)'\nset yrange [%g:%g]\n", db_low, db_high);
    if (!plot.note.empty())
        s += "set label " + quoted(plot.note) + " at graph 0.01, graph 0.04 left front tc rgb '#444444' font ',10'\n";
    s += curves_line(plot, data_path, true);
    s += "set size 1,0.36\nset origin 0,0\nset bmargin 4\nset tmargin 1\n";
    // Shows the frequency with a metric prefix, 2000 as "2k". The text is appended directly, as
    // text::format would take its percent signs for its own.
    s += "set format x '%.0s%c'\nset xlabel 'frequency (Hz)'\n";
    s += text::format("set ylabel 'phase (degrees)'\nset yrange [%g:%g]\n", deg_low, deg_high);
    s += "unset label\nset key off\n";
    s += curves_line(plot, data_path, false);
    // Ending the multiplot completes the page, and the bare "set output" closes the file.
    s += "unset multiplot\nset output\n";
    return s;
}

// Runs the script; throws when gnuplot is missing, fails or draws nothing.
void draw(const std::string& script_text, const std::string& drawn_path,
          const std::string& png_path) {
    const ScratchFile script("script");
    {
        // The inner scope closes the stream, and so flushes the script, before gnuplot opens it.
        std::ofstream out(script.path());
        out << script_text;
        if (!out) throw ToolError("cannot write the plot script to " + script.path());
    }
    const ScratchFile errors("errors");
    const ScratchFile output("output");
    const int status = run_gnuplot({script.path()}, errors.path(), output.path());
    if (status < 0)
        throw ToolError("--plot needs gnuplot, which is not installed (apt-get install gnuplot-nox)");
    if (status != 0)
        throw ToolError("gnuplot could not draw " + png_path + ": " + first_line_of(errors.path()));
    // An exit status of zero is not proof of a drawing. mkstemp made the hidden file empty, so a
    // size of zero means that gnuplot wrote nothing to it.
    struct stat drawn {};
    if (::stat(drawn_path.c_str(), &drawn) != 0 || drawn.st_size == 0)
        throw ToolError("gnuplot could not draw " + png_path);
}

}  // namespace

void write_response_plot(const ResponsePlot& plot, const std::string& png_path) {
    const ScratchFile data("data");
    write_plot_data(plot, data.path());
    PartialFile png(png_path);
    // The terminal is chosen from the destination's name, as the hidden file's name ends in
    // ".partial-" and random characters.
    draw(plot_setup(plot, png.path(), terminal_for(png_path)) + band_markers(plot) + plot_panels(plot, data.path()),
         png.path(), png_path);
    png.publish();
}

std::string plot_extension(const std::string& path) {
    // A dot before the last slash belongs to a folder: "out.d/plot" has no extension, while
    // "out.d/Plot.PNG" gives "png".
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

void check_plot_extension(const std::string& path) {
    const std::string extension = plot_extension(path);
    if (extension != "png" && extension != "svg" && extension != "pdf")
        throw UsageError("--plot " + path + ": the format comes from the extension, one of .png .svg .pdf");
}
