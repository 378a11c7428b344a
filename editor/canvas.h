// What the editor draws with, apart from any graphics library: a path of lines, arcs and
// rectangles, filled or stroked in one colour, clipped, under a scale; text in one font;
// and layers (images kept from frame to frame) copied back. The calls are shaped like
// cairo's, so that drawing code reads the same on every backend: cairo on X11
// (editor/cairo_canvas.h), GDI+ in a Win32 window (editor/gdiplus_canvas.h).
//
// As with cairo, save and restore keep the colour, line, font, clip and transform (not the
// path); fill, stroke and clip consume the path, fill_preserve keeps it.
#pragma once

#include <cstdint>
#include <memory>

namespace nym_editor {

struct TextExtents {
    double x_advance = 0.0;  // how far the next text would start, in user units
};

struct FontExtents {
    double ascent = 0.0, descent = 0.0;  // above and below the baseline, in user units
};

enum class LineJoin { Miter, Round };
enum class FontSlant { Normal };
enum class FontWeight { Normal };

class Canvas;

// An image of device pixels kept between frames (the editor's background).
class Layer {
public:
    virtual ~Layer() = default;
    // Draws into the layer; its origin is the layer's top left in device pixels.
    virtual Canvas& canvas() = 0;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void scale(double sx, double sy) = 0;

    virtual void new_path() = 0;
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    // Angles in radians from the positive x axis, increasing clockwise on screen.
    virtual void arc(double xc, double yc, double radius, double angle1, double angle2) = 0;
    virtual void close_path() = 0;
    virtual void rectangle(double x, double y, double width, double height) = 0;

    virtual void set_source_rgb(double r, double g, double b) = 0;
    virtual void set_source_rgba(double r, double g, double b, double a) = 0;
    virtual void set_line_width(double width) = 0;
    virtual void set_line_join(LineJoin join) = 0;
    // How far a flattened curve may stray from the true one, in device pixels.
    virtual void set_tolerance(double tolerance) = 0;
    // Dash lengths in user units; count 0 for solid lines.
    virtual void set_dash(const double* dashes, int count, double offset) = 0;

    virtual void fill() = 0;
    virtual void fill_preserve() = 0;
    virtual void stroke() = 0;
    virtual void clip() = 0;
    // Fills the whole clip with the colour.
    virtual void paint() = 0;

    virtual void select_font_face(const char* family, FontSlant slant, FontWeight weight) = 0;
    virtual void set_font_size(double size) = 0;
    virtual void text_extents(const char* utf8, TextExtents* extents) = 0;
    virtual void font_extents(FontExtents* extents) = 0;
    // Text whose baseline starts at the current point.
    virtual void show_text(const char* utf8) = 0;

    // A layer this canvas can copy back quickly; null when none can be made.
    virtual std::unique_ptr<Layer> create_layer(int32_t width, int32_t height) = 0;
    // Copies a layer of this canvas's kind onto it, replacing what is there (within the
    // clip), at the device origin.
    virtual void paint_layer(Layer& layer) = 0;

    // What this canvas draws into, to tell whether the last frame went there: the target's
    // identity and kind, and a mark on the target naming who drew the frame it holds.
    virtual const void* target() const = 0;
    virtual int32_t target_kind() const = 0;
    virtual const void* frame_owner() const = 0;
    virtual bool set_frame_owner(const void* owner) = 0;
};

}  // namespace nym_editor
