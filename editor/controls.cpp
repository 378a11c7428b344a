// The controls after the band values: each band's channels and switch, the LF and HF
// shapes, the output level and listening to one band. Each is a box showing its value's
// text; a press moves a choice to its next step (the secondary button to the one before),
// the wheel steps through it, and a double press on the output level puts it back to 0 dB.
// Drawn through the editor's Canvas, as the rest of the drawing.
#include "editor/editor.h"
#include "editor/paint.h"

#include "dsp/parameter_text.h"
#include "editor/canvas.h"
#include "editor/style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nym_editor {

namespace {

constexpr int32_t kFirstControl = kBypassIndex + 1;
constexpr int32_t kControlCount = 14;
constexpr double kOutputStepDb = 0.5;

const Rect& control_rect(const Layout& l, int32_t index) { return l.controls[index - kFirstControl]; }

void centred_text(Canvas& canvas, const char* text, const Rect& r, const Colour& c) {
    canvas.set_source_rgb(c.r, c.g, c.b);
    TextExtents extents;
    canvas.text_extents(text, &extents);
    FontExtents font;
    canvas.font_extents(&font);
    canvas.move_to(r.x + 0.5 * (r.width - extents.x_advance),
                   r.y + 0.5 * r.height + 0.5 * (font.ascent - font.descent));
    canvas.show_text(text);
}

// What a control shows: the output level and listen choice with their names, the rest
// their value alone (the column names the band).
void control_text(const Editor& e, int32_t index, char* text, size_t size) {
    char value[32];
    nym_params::format_value(index, e.value(index), true, value, sizeof value);
    if (index == nym_params::kOutputLevelIndex) {
        std::snprintf(text, size, "Out %s", value);
    } else if (index == nym_params::kListenIndex) {
        std::snprintf(text, size, "Listen %s", value);
    } else if (nym_params::kParameters[index].kind == nym_params::Shape) {
        const int32_t band = nym_params::kParameters[index].band;
        std::snprintf(text, size, "%s %s", nym_params::kBandNames[band],
                      e.value(index) >= 0.5 ? "Cut" : "Shelf");
    } else if (nym_params::kParameters[index].kind == nym_params::BandOn) {
        std::snprintf(text, size, "%s", e.value(index) >= 0.5 ? "On" : "Off");
    } else {
        std::snprintf(text, size, "%s", value);
    }
}

// A control away from its default is lit.
bool lit(const Editor& e, int32_t index) {
    return e.value(index) != nym_params::kParameters[index].default_value;
}

}  // namespace

int32_t Editor::control_at(double lx, double ly) const {
    for (int32_t i = 0; i < kControlCount; ++i) {
        if (layout_.controls[i].contains(lx, ly)) return kFirstControl + i;
    }
    return -1;
}

void Editor::press_control(int32_t index, int32_t button, bool double_click) {
    const nym_params::Parameter& p = nym_params::kParameters[index];
    if (index == nym_params::kOutputLevelIndex) {
        if (double_click) {
            edit(index, p.default_value);
        } else if (button == 1 || button == 3) {
            edit(index, values_[index] + (button == 1 ? 1.0 : -1.0));
        }
        return;
    }
    if (button != 1 && button != 3) return;
    // A choice goes round: after its last step comes its first.
    const int32_t count = p.steps + 1;
    const int32_t at = static_cast<int32_t>(values_[index] - p.minimum);
    const int32_t next = (at + (button == 1 ? 1 : count - 1)) % count;
    edit(index, p.minimum + next);
}

void Editor::scroll_control(int32_t index, double steps, bool fine) {
    const nym_params::Parameter& p = nym_params::kParameters[index];
    if (index == nym_params::kOutputLevelIndex) {
        edit(index, values_[index] + kOutputStepDb * (fine ? 0.2 : 1.0) * steps);
        return;
    }
    // The wheel stops at the ends.
    edit(index, std::clamp(values_[index] + (steps > 0 ? 1.0 : -1.0), p.minimum, p.maximum));
}

void Editor::draw_controls(Canvas& canvas) const {
    // Called for each area painted, in logical units and clipped to the area.
    canvas.save();
    for (int32_t index = kFirstControl; index < kFirstControl + kControlCount; ++index) {
        const Rect& r = control_rect(layout_, index);
        fill_rect(canvas, r, kFieldBackground);
        stroke_rect(canvas, r, lit(*this, index) ? kBypassOn : kFieldBorder, 1.0);
        char text[48];
        control_text(*this, index, text, sizeof text);
        // The band headers share a column's width among three controls: a smaller size keeps
        // their texts inside their boxes whatever the system's font metrics.
        const bool in_header =
            index != nym_params::kOutputLevelIndex && index != nym_params::kListenIndex;
        double size = in_header ? kHeaderFontSize : kFontSize;
        canvas.set_font_size(size);
        // Narrow windows: the text shrinks to its box rather than running out of it.
        TextExtents extents;
        canvas.text_extents(text, &extents);
        const double room = r.width - 4.0;
        if (extents.x_advance > room && extents.x_advance > 0.0) {
            size = std::max(kSmallestFontSize, size * room / extents.x_advance);
            canvas.set_font_size(size);
        }
        centred_text(canvas, text, r, kText);
    }
    canvas.set_font_size(kFontSize);
    canvas.restore();
}

}  // namespace nym_editor

namespace nym_editor {

const char* Editor::control_hint(int32_t index) {
    if (index == nym_params::kOutputLevelIndex)
        return "Output level: click +1 dB, right-click -1 dB, wheel 0.5 dB (Shift: 0.1), "
               "double-click 0 dB";
    if (index == nym_params::kListenIndex)
        return "Listen: hear one band alone - click for the next, right-click back";
    switch (nym_params::kParameters[index].kind) {
    case nym_params::Shape: return "Shelf or cut filter for this band - click to change";
    case nym_params::BandOn: return "Switch this band on or off";
    default: return "Channels this band works on: stereo, mid, side, left, right - click to change";
    }
}

}  // namespace nym_editor
