/*
 * Carries out the editor's Canvas drawing calls on a cairo context, most of them passed straight
 * through. create_layer() makes an off-screen surface with its own canvas, and paint_layer()
 * copies it back onto the target. A tag on the target surface records whose frame it holds, so it
 * lasts as long as the surface and not just as long as one canvas object.
 */
#include "editor/cairo_canvas.h"

#include "editor/editor.h"

#include <cairo.h>

#include <new>

namespace nym_editor {

namespace {

// A surface similar to the target (on X11 a pixmap of the server's, so copying it back
// costs no upload), with a context of its own.
class CairoLayer final : public Layer {
public:
    // Takes over the caller's reference to the surface; the destructor releases it. The members
    // are initialised in the order they are declared, so cr_ must stay ahead of canvas_, which is
    // built from it.
    CairoLayer(cairo_surface_t* surface)
        : surface_(surface),
          cr_(cairo_create(surface)),
          canvas_(cr_) {}
    ~CairoLayer() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas& canvas() override { return canvas_; }
    cairo_surface_t* surface() const { return surface_; }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    CairoCanvas canvas_;
};

// Marks a target with the owner of the frame it holds.
const cairo_user_data_key_t kFrameKey = {};

}  // namespace

void CairoCanvas::save() { cairo_save(cr_); }
void CairoCanvas::restore() { cairo_restore(cr_); }
void CairoCanvas::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void CairoCanvas::new_path() { cairo_new_path(cr_); }
void CairoCanvas::move_to(double x, double y) { cairo_move_to(cr_, x, y); }
void CairoCanvas::line_to(double x, double y) { cairo_line_to(cr_, x, y); }
void CairoCanvas::arc(double xc, double yc, double radius, double angle1, double angle2) {
    cairo_arc(cr_, xc, yc, radius, angle1, angle2);
}
void CairoCanvas::close_path() { cairo_close_path(cr_); }
void CairoCanvas::rectangle(double x, double y, double width, double height) {
    cairo_rectangle(cr_, x, y, width, height);
}
void CairoCanvas::set_source_rgb(double r, double g, double b) {
    cairo_set_source_rgb(cr_, r, g, b);
}
void CairoCanvas::set_source_rgba(double r, double g, double b, double a) {
    cairo_set_source_rgba(cr_, r, g, b, a);
}
void CairoCanvas::set_line_width(double width) { cairo_set_line_width(cr_, width); }
void CairoCanvas::set_line_join(LineJoin join) {
    cairo_set_line_join(cr_,
                        join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
}
void CairoCanvas::set_tolerance(double tolerance) { cairo_set_tolerance(cr_, tolerance); }
void CairoCanvas::set_dash(const double* dashes, int count, double offset) {
    cairo_set_dash(cr_, dashes, count, offset);
}
void CairoCanvas::fill() { cairo_fill(cr_); }
void CairoCanvas::fill_preserve() { cairo_fill_preserve(cr_); }
void CairoCanvas::stroke() { cairo_stroke(cr_); }
void CairoCanvas::clip() { cairo_clip(cr_); }
void CairoCanvas::paint() { cairo_paint(cr_); }
void CairoCanvas::select_font_face(const char* family, FontSlant, FontWeight) {
    cairo_select_font_face(cr_, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}
void CairoCanvas::set_font_size(double size) { cairo_set_font_size(cr_, size); }
// The advance is how far the pen moves, not the width of the ink, so it counts leading and
// trailing spaces.
void CairoCanvas::text_extents(const char* utf8, TextExtents* extents) {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, utf8, &e);
    extents->x_advance = e.x_advance;
}
void CairoCanvas::font_extents(FontExtents* extents) {
    cairo_font_extents_t e;
    cairo_font_extents(cr_, &e);
    extents->ascent = e.ascent;
    extents->descent = e.descent;
}
void CairoCanvas::show_text(const char* utf8) { cairo_show_text(cr_, utf8); }

std::unique_ptr<Layer> CairoCanvas::create_layer(int32_t width, int32_t height) {
    cairo_surface_t* surface =
        cairo_surface_create_similar(cairo_get_target(cr_), CAIRO_CONTENT_COLOR, width, height);
    // On failure cairo returns a surface in an error state, never null, so the status has to be
    // asked for. The caller gets null and must be ready to do without a layer.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<Layer>(new (std::nothrow) CairoLayer(surface));
}

// The layer must come from create_layer() of this class, since the cast is unchecked. It lands at
// the origin of the current transformation and within the current clip.
void CairoCanvas::paint_layer(Layer& layer) {
    cairo_set_source_surface(cr_, static_cast<CairoLayer&>(layer).surface(), 0.0, 0.0);
    // SOURCE replaces the target's pixels instead of blending with them. Cairo's default, OVER, is
    // put back afterwards, or later translucent drawing would overwrite what lies beneath.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

const void* CairoCanvas::target() const { return cairo_get_target(cr_); }
int32_t CairoCanvas::target_kind() const { return cairo_surface_get_type(cairo_get_target(cr_)); }
const void* CairoCanvas::frame_owner() const {
    // Cairo identifies the entry by the key's address, so the key's contents do not matter. A
    // surface without a tag gives null.
    return cairo_surface_get_user_data(cairo_get_target(cr_), &kFrameKey);
}
// Only the pointer is stored, and with no destroy function cairo never frees the owner. A null
// owner removes the tag; false means cairo could not store it.
bool CairoCanvas::set_frame_owner(const void* owner) {
    return cairo_surface_set_user_data(cairo_get_target(cr_), &kFrameKey, const_cast<void*>(owner),
                                       nullptr) == CAIRO_STATUS_SUCCESS;
}

// The editor drawn into a cairo context, as the tests and the picture tool do.
void Editor::draw(cairo_t* cr) {
    CairoCanvas canvas(cr);
    draw(canvas);
}

}  // namespace nym_editor
