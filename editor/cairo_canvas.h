// The editor's canvas over a cairo context: each call is the cairo call of the same name.
#pragma once

#include "editor/canvas.h"

// Declared here as cairo's own header declares them, so that files including this one need not
// include cairo's; C++ allows the same typedef twice.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace nym_editor {

class CairoCanvas final : public Canvas {
public:
    explicit CairoCanvas(cairo_t* cr) : cr_(cr) {}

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
    // draw_curves passes null with count 0 to go back to solid lines, so the pointer may only be
    // read when count is above 0.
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
    // On null the editor draws its background straight onto the target and remembers no frame, so
    // each frame is painted whole.
    std::unique_ptr<Layer> create_layer(int32_t width, int32_t height) override;
    void paint_layer(Layer& layer) override;
    const void* target() const override;
    int32_t target_kind() const override;
    const void* frame_owner() const override;
    // On false, Editor::remember_frame returns before recording what the frame showed.
    bool set_frame_owner(const void* owner) override;

private:
    // Borrowed: the constructor only stores the pointer and no destructor releases it, so the
    // context must outlive this canvas.
    cairo_t* cr_;
};

}  // namespace nym_editor
