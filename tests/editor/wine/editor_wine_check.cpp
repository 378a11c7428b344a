// The Linux side of the Windows editors' test (run.sh): the same editor, drawn with cairo
// and driven by the same gestures, is the reference for what the Windows host saw.
//
//   editor_wine_check plan --rate R
//       prints where to drag and type: "X Y DX DY FX FY" (the MF handle, the LF Freq field)
//   editor_wine_check check --rate R --shot FILE.ppm --values FILE --text TEXT
//       compares the screenshot with the Linux editor's frame at the same size and rate,
//       and the values the host read back with those of the Linux editor after the same
//       drag and typing; prints the figures, exit 1 when anything is off.
#include "dsp/parameter_text.h"
#include "dsp/parameters.h"
#include "editor/editor.h"
#include "editor/setting_tools.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nym_editor::Editor;

struct NoHost final : nym_editor::EditorHost {
    void begin_edit(int32_t) override {}
    void perform_edit(int32_t, double) override {}
    void end_edit(int32_t) override {}
};

// The editor as the editor module builds it, with its undo, A/B and preset tools between
// it and the host, so that both systems draw the same parts.
struct ModuleEditor {
    NoHost host;
    nym_editor::SettingTools tools{host};
    Editor editor;
    explicit ModuleEditor(double rate) : editor(tools, rate) { tools.attach(editor); }
};

constexpr int32_t kDragBand = 2;    // MF
constexpr int32_t kTypedField = 1;  // LF Freq
constexpr int kDragDx = 60, kDragDy = -40;
constexpr int kSteps = 10;  // as the host moves

struct Plan {
    int x, y, fx, fy;
};

Plan plan_of(const Editor& e) {
    double hx, hy;
    e.handle_position(kDragBand, hx, hy);
    const nym_editor::Rect& f = e.layout().fields[kTypedField];
    const double s = e.scale();
    return {static_cast<int>(std::lround(hx * s)), static_cast<int>(std::lround(hy * s)),
            static_cast<int>(std::lround((f.x + 0.5 * f.width) * s)),
            static_cast<int>(std::lround((f.y + 0.5 * f.height) * s))};
}

// The host's gestures, on the Linux editor: the same integer pixel positions.
void drive(Editor& e, const Plan& p, const char* text) {
    e.pointer_motion(p.x, p.y, 0);
    e.pointer_press(p.x, p.y, 1, 0, 1000);
    for (int i = 1; i <= kSteps; ++i)
        e.pointer_motion(p.x + kDragDx * i / kSteps, p.y + kDragDy * i / kSteps, 0);
    e.pointer_release(p.x + kDragDx, p.y + kDragDy, 1, 0);
    e.pointer_press(p.fx, p.fy, 1, 0, 5000);
    e.pointer_release(p.fx, p.fy, 1, 0);
    for (const char* c = text; *c != '\0'; ++c) e.key(nym_editor::Key::Character, *c, 0);
    e.key(nym_editor::Key::Enter, 0, 0);
}

bool read_ppm(const char* file, int& w, int& h, std::vector<unsigned char>& rgb) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (!in || magic != "P6" || max != 255 || w < 1 || h < 1) return false;
    rgb.resize(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<size_t>(in.gcount()) == rgb.size();
}

// Allowed: the antialiasing and the glyphs of two rasterisers, which touch the edges of
// lines and letters only. A band of the wrong colour, a shifted grid or a missing part
// moves both figures far beyond.
constexpr int kFar = 64;                           // a channel this far off: another colour
// The mean grows with the share of the picture that is text: with body text at 12.5 px the
// two font engines' glyph edges alone come to about 4.2 (4.0 allowed the 11 px text).
constexpr double kMaxMeanDifference = 5.0;         // per channel, of 255
constexpr double kMaxDifferentFraction = 0.01;     // pixels of another colour
constexpr double kMaxUnmatchedFraction = 0.0004;   // ... with none like it a pixel away
// Letters drawn by two font engines differ pixel by pixel, scattered along their strokes; a
// part missing, moved or miscoloured differs over a patch. So no tile of the picture may
// have more than this share of its pixels unmatched.
constexpr int kTile = 8;
constexpr double kMaxUnmatchedInTile = 0.25;

// With `driven`, the Linux editor is given the host's gestures first (at its first size).
int check_shot(const char* file, double rate, double scale, int want_w, int want_h,
               const char* driven, bool left = false) {
    int w = 0, h = 0;
    std::vector<unsigned char> shot;
    if (!read_ppm(file, w, h, shot)) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 1;
    }
    ModuleEditor module(rate);
    Editor& e = module.editor;
    e.set_base_scale(scale);
    e.set_size(e.preferred_width(), e.preferred_height());
    if (driven != nullptr) drive(e, plan_of(e), driven);
    if (left) e.pointer_leave();
    if (want_w == 0) want_w = e.preferred_width();
    if (want_h == 0) want_h = e.preferred_height();
    if (w != want_w || h != want_h) {
        std::fprintf(stderr, "the Windows editor is %dx%d at scale %g, not %dx%d\n", w, h, scale,
                     want_w, want_h);
        return 1;
    }
    e.set_size(w, h);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    e.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto linux_channel = [&](int x, int y, int c) {
        const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
        return static_cast<int>(px >> (16 - 8 * c) & 255);
    };
    double total = 0.0;
    long different = 0, unmatched = 0;
    const int tiles_x = (w + kTile - 1) / kTile;
    std::vector<int> unmatched_in_tile(static_cast<size_t>(tiles_x) * ((h + kTile - 1) / kTile), 0);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* windows_rgb = &shot[3 * (static_cast<size_t>(y) * w + x)];
            int largest = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(linux_channel(x, y, c) - windows_rgb[c]);
                total += d;
                largest = std::max(largest, d);
            }
            worst = std::max(worst, largest);
            if (largest <= kFar) continue;
            ++different;
            // An edge drawn a pixel over, or a letter's stem anti-aliased otherwise, finds
            // its colour within a pixel; a part missing, moved or miscoloured does not.
            int nearest = 255;
            for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                    int d = 0;
                    for (int c = 0; c < 3; ++c)
                        d = std::max(d, std::abs(linux_channel(nx, ny, c) - windows_rgb[c]));
                    nearest = std::min(nearest, d);
                }
            if (nearest > kFar) {
                ++unmatched;
                ++unmatched_in_tile[static_cast<size_t>(y / kTile) * tiles_x + x / kTile];
            }
        }
    }
    cairo_surface_destroy(surface);
    const double mean = total / (3.0 * w * h);
    const double pixels = static_cast<double>(w) * h;
    const double fraction = static_cast<double>(different) / pixels;
    const double unmatched_fraction = static_cast<double>(unmatched) / pixels;
    std::printf("screenshot %dx%d: mean difference %.3f of 255; %.3f %% of pixels differ by "
                "more than %d (largest %d), %.3f %% match no Linux pixel within one pixel\n",
                w, h, mean, 100.0 * fraction, kFar, worst, 100.0 * unmatched_fraction);
    const int worst_tile = *std::max_element(unmatched_in_tile.begin(), unmatched_in_tile.end());
    const double worst_tile_fraction = static_cast<double>(worst_tile) / (kTile * kTile);
    std::printf("            at most %.0f %% of a %dx%d tile unmatched\n", 100.0 * worst_tile_fraction,
                kTile, kTile);
    if (mean > kMaxMeanDifference || fraction > kMaxDifferentFraction ||
        unmatched_fraction > kMaxUnmatchedFraction || worst_tile_fraction > kMaxUnmatchedInTile) {
        std::fprintf(stderr,
                     "the Windows editor does not look like the Linux one (at most %.1f, "
                     "%.1f %%, %.2f %% and %.0f %% of a tile)\n",
                     kMaxMeanDifference, 100.0 * kMaxDifferentFraction,
                     100.0 * kMaxUnmatchedFraction, 100.0 * kMaxUnmatchedInTile);
        return 1;
    }
    return 0;
}

int check_values(const char* file, double rate, const char* text) {
    std::ifstream in(file);
    std::vector<double> got;
    std::string line, focus_click, focus_enter;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows' text mode
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "value") {
            size_t index;
            double v;
            words >> index >> v;
            if (index == got.size()) got.push_back(v);
        } else if (line.rfind("focus after click: ", 0) == 0) {
            focus_click = line.substr(19);
        } else if (line.rfind("focus after enter: ", 0) == 0) {
            focus_enter = line.substr(19);
        }
    }
    int failures = 0;
    if (focus_click != "editor") {
        std::fprintf(stderr, "a click into a field left the keyboard with: %s\n",
                     focus_click.c_str());
        ++failures;
    }
    if (focus_enter != "host") {
        std::fprintf(stderr, "after Enter the keyboard stayed with: %s\n", focus_enter.c_str());
        ++failures;
    }
    ModuleEditor module(rate);
    Editor& e = module.editor;
    const Plan p = plan_of(e);
    const double before_freq = e.value(3 * kDragBand + 1),
                 before_level = e.value(3 * kDragBand + 2);
    drive(e, p, text);
    double typed = 0.0;
    if (!nym_params::parse_value(kTypedField, text, typed)) {
        std::fprintf(stderr, "the text %s is no value\n", text);
        return 1;
    }
    if (got.size() < nym_params::kNumParams) {
        std::fprintf(stderr, "the host read %zu values\n", got.size());
        return 1;
    }
    // The drag must have moved the handle, and the typed value be taken as typed.
    if (!(e.value(3 * kDragBand + 1) > before_freq) ||
        !(e.value(3 * kDragBand + 2) > before_level) || e.value(kTypedField) != typed) {
        std::fprintf(stderr, "the reference gestures did not edit as planned\n");
        return 1;
    }
    for (int32_t i = 0; i < nym_params::kNumParams; ++i) {
        const double want = e.value(i);
        // VST3 hands values through its normalised form; its double rounding stays far
        // below this.
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(want));
        const bool ok = std::fabs(got[i] - want) <= tolerance;
        std::printf("%-8s windows %.9g linux %.9g%s\n", nym_params::kNames[i], got[i], want,
                    ok ? "" : "  <- differs");
        if (!ok) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    double rate = 48000.0, scale = 1.0;
    int width = 0, height = 0;
    bool away = false;  // a new editor: the pointer has not been over it
    const char *shot = nullptr, *values = nullptr, *text = "1234";
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rate") rate = std::atof(argv[i + 1]);
        if (a == "--scale") scale = std::atof(argv[i + 1]);
        if (a == "--pointer" && std::strcmp(argv[i + 1], "away") == 0) away = true;
        if (a == "--size" && std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2) return 2;
        if (a == "--shot") shot = argv[i + 1];
        if (a == "--values") values = argv[i + 1];
        if (a == "--text") text = argv[i + 1];
    }
    if (command == "plan") {
        ModuleEditor module(rate);
        Editor& e = module.editor;
        const Plan p = plan_of(e);
        std::printf("%d %d %d %d %d %d\n", p.x, p.y, kDragDx, kDragDy, p.fx, p.fy);
        return 0;
    }
    if (command == "check" && shot != nullptr && values != nullptr) {
        const int a = check_shot(shot, rate, 1.0, 0, 0, nullptr);
        const int b = check_values(values, rate, text);
        return a | b;
    }
    if (command == "shot" && shot != nullptr)
        return check_shot(shot, rate, scale, width, height, values != nullptr ? text : nullptr,
                          away);
    std::fprintf(stderr, "usage: editor_wine_check plan|check|shot ...\n");
    return 2;
}
