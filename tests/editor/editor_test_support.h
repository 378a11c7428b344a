// Shared by the editor tests: a host that records every edit, and an offscreen rendering
// read back pixel by pixel.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "editor/editor.h"
#include "editor/style.h"

namespace editor_test {

struct Event {
    enum Kind { Begin, Perform, End, Resize } kind;
    int32_t index;
    double value;
};

struct RecordingHost final : nym_editor::EditorHost {
    std::vector<Event> events;
    void begin_edit(int32_t index) override { events.push_back({Event::Begin, index, 0.0}); }
    void perform_edit(int32_t index, double value) override {
        events.push_back({Event::Perform, index, value});
    }
    void end_edit(int32_t index) override { events.push_back({Event::End, index, 0.0}); }
    bool request_resize(int32_t width, int32_t height) override {
        events.push_back({Event::Resize, width, static_cast<double>(height)});
        return true;
    }
    // The last value performed for index, NaN if none.
    double last(int32_t index) const {
        for (auto e = events.rbegin(); e != events.rend(); ++e)
            if (e->kind == Event::Perform && e->index == index) return e->value;
        return std::nan("");
    }
};

// The editor drawn into an RGB image of its size.
class Rendering {
public:
    explicit Rendering(nym_editor::Editor& editor)
        : width_(editor.pixel_width()),
          height_(editor.pixel_height()) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
        cairo_t* cr = cairo_create(surface_);
        editor.draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    ~Rendering() { cairo_surface_destroy(surface_); }
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Channels 0 to 255.
    void pixel(int x, int y, int& r, int& g, int& b) const {
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        uint32_t v;
        const unsigned char* p = data + y * stride + 4 * x;
        v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
            static_cast<uint32_t>(p[2]) << 16;
        r = static_cast<int>((v >> 16) & 0xff);
        g = static_cast<int>((v >> 8) & 0xff);
        b = static_cast<int>(v & 0xff);
    }
    // How far a pixel is from a colour, the largest channel difference in 0..255.
    int distance(int x, int y, const nym_editor::Colour& c) const {
        int r, g, b;
        pixel(x, y, r, g, b);
        auto channel = [](int v, double want) {
            return std::abs(v - static_cast<int>(std::lround(want * 255.0)));
        };
        return std::max({channel(r, c.r), channel(g, c.g), channel(b, c.b)});
    }

private:
    int width_, height_;
    cairo_surface_t* surface_;
};

// Every pixel of an RGB image, row by row, as 0xRRGGBB: two frames compare whole.
inline std::vector<uint32_t> pixels(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    std::vector<uint32_t> out;
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
        for (int x = 0; x < w; ++x) out.push_back(row[x] & 0xffffffu);
    }
    return out;
}

}  // namespace editor_test
