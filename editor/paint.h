// The few painting steps every part of the editor's drawing shares: a colour, a filled
// box, a box's outline kept inside it.
#pragma once

#include "editor/canvas.h"
#include "editor/layout.h"
#include "editor/style.h"

namespace nym_editor {

inline void set_colour(Canvas& canvas, const Colour& c, double alpha = 1.0) {
    if (alpha >= 1.0) {
        canvas.set_source_rgb(c.r, c.g, c.b);
    } else {
        canvas.set_source_rgba(c.r, c.g, c.b, alpha);
    }
}

inline void fill_rect(Canvas& canvas, const Rect& r, const Colour& c) {
    set_colour(canvas, c);
    canvas.rectangle(r.x, r.y, r.width, r.height);
    canvas.fill();
}

// The outline's width lies inside the box.
inline void stroke_rect(Canvas& canvas, const Rect& r, const Colour& c, double width) {
    set_colour(canvas, c);
    canvas.set_line_width(width);
    canvas.rectangle(r.x + 0.5 * width, r.y + 0.5 * width, r.width - width, r.height - width);
    canvas.stroke();
}

}  // namespace nym_editor
