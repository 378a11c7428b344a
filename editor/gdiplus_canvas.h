// The editor's canvas over GDI+ (gdiplus.dll, in every Windows since XP), drawing into a
// 32-bit bitmap: the window's back buffer or a layer. Paths are built as cairo builds them
// (figures of lines and arcs, winding fill), with anti-aliasing and pixel centres at
// half-pixels as cairo has them, text in the font named or else the system's sans serif.
#pragma once

#include "editor/canvas.h"

#include <cstdint>

namespace nym_editor {

// What a canvas draws into: a GDI+ bitmap (GpBitmap*, as an opaque pointer so that no
// Windows header leaks out), and the mark of who drew the frame it holds.
struct GdiplusTarget {
    void* bitmap = nullptr;
    int32_t width = 0, height = 0;
    const void* frame_owner = nullptr;
};

class GdiplusCanvas final : public Canvas {
public:
    // Draws into `target`, which outlives the canvas. ok() is false when GDI+ could not
    // give a graphics context for it.
    explicit GdiplusCanvas(GdiplusTarget& target);
    ~GdiplusCanvas() override;
    GdiplusCanvas(const GdiplusCanvas&) = delete;
    GdiplusCanvas& operator=(const GdiplusCanvas&) = delete;
    bool ok() const { return graphics_ != nullptr && path_ != nullptr; }

    void save() override;
    void restore() override;
    void scale(double sx, double sy) override;
    void new_path() override;
    void move_to(double x, double y) override;
    void line_to(double x, double y) override;
    void arc(double xc, double yc, double radius, double angle1, double angle2) override;
    void close_path() override;
    void rectangle(double x, double y, double width, double height) override;
    void set_source_rgb(double r, double g, double b) override;
    void set_source_rgba(double r, double g, double b, double a) override;
    void set_line_width(double width) override;
    void set_line_join(LineJoin join) override;
    void set_tolerance(double tolerance) override;
    void set_dash(const double* dashes, int count, double offset) override;
    void fill() override;
    void fill_preserve() override;
    void stroke() override;
    void clip() override;
    void paint() override;
    void select_font_face(const char* family, FontSlant slant, FontWeight weight) override;
    void set_font_size(double size) override;
    void text_extents(const char* utf8, TextExtents* extents) override;
    void font_extents(FontExtents* extents) override;
    void show_text(const char* utf8) override;
    std::unique_ptr<Layer> create_layer(int32_t width, int32_t height) override;
    void paint_layer(Layer& layer) override;
    const void* target() const override { return target_.bitmap; }
    int32_t target_kind() const override { return 1; }
    const void* frame_owner() const override { return target_.frame_owner; }
    bool set_frame_owner(const void* owner) override {
        target_.frame_owner = owner;
        return true;
    }

    // A bitmap of this size for a target; null when GDI+ cannot make one.
    static void* create_bitmap(int32_t width, int32_t height, void* pixels, int32_t stride);
    static void destroy_bitmap(void* bitmap);

private:
    struct State {
        uint32_t argb = 0xff000000u;
        float line_width = 2.0f;
        LineJoin join = LineJoin::Miter;
        float dashes[8] = {};
        int dash_count = 0;
        wchar_t family[64] = L"sans-serif";
        float font_size = 10.0f;
        unsigned graphics_state = 0;
    };
    static constexpr int kDepth = 16;

    void* font();  // the GpFont of the current family and size, made when first needed
    void release_font();
    void fill_path(bool keep);

    GdiplusTarget& target_;
    void* graphics_ = nullptr;     // GpGraphics*
    void* path_ = nullptr;         // GpPath*
    void* text_format_ = nullptr;  // GpStringFormat*
    float x_ = 0.0f, y_ = 0.0f;
    bool has_point_ = false;
    State state_;
    State saved_[kDepth];
    int depth_ = 0;
    int lost_saves_ = 0;  // saves beyond kDepth, restored as nothing

    void* font_ = nullptr;         // GpFont*
    void* font_family_ = nullptr;  // GpFontFamily*
    wchar_t font_made_family_[64] = {};
    float font_made_size_ = 0.0f;
    float ascent_ = 0.0f, descent_ = 0.0f;  // per unit of size
};

}  // namespace nym_editor
