// Response plots through gnuplot: magnitude above, phase below, on a logarithmic
// frequency axis.
#pragma once

#include <string>
#include <vector>

struct ResponseCurve {
    std::string title;
    std::vector<double> db;
    std::vector<double> degrees;
    bool dashed = false;
};

struct BandMarker {
    std::string name;
    double hz;
    bool active = true;  // drawn darker than the bands that do nothing
};

struct ResponsePlot {
    std::string title;
    std::string subtitle;
    std::string note;  // a line of small print inside the magnitude panel
    std::vector<double> hz;
    std::vector<ResponseCurve> curves;
    std::vector<BandMarker> markers;
};

// The plot's file extension in lower case ("png", "svg", "pdf"), and the refusal of any
// other (UsageError) before the work starts.
std::string plot_extension(const std::string& path);
void check_plot_extension(const std::string& path);

// Writes the PNG, SVG or PDF (by the extension) through a temporary file beside it; throws ToolError when gnuplot is
// missing or fails.
void write_response_plot(const ResponsePlot& plot, const std::string& png_path);
