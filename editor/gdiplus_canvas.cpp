/*
 * Draws cairo-style path, text and layer calls into a premultiplied 32-bit bitmap through GDI+.
 * Path calls gather in one GDI+ path beside a current point (x_, y_); fill, stroke and clip use it
 * up, with colour and line settings from state_. A save stores state_ together with GDI+'s own
 * graphics state. Text uses a single cached font, remade when family or size changes, with its
 * baseline at the current point. Layers are separate bitmaps with their own canvas, copied back by
 * paint_layer. The GDI+ session must outlive every object made here.
 */
#include "editor/gdiplus_canvas.h"

#include <windows.h>
// GDI+'s flat C functions; its C++ classes are not used.
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

namespace nym_editor {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
// Larger than any editor: the box text is laid out in and the rectangle paint fills.
constexpr float kFar = 1.0e6f;

GpGraphics* graphics_of(void* g) { return static_cast<GpGraphics*>(g); }
GpPath* path_of(void* p) { return static_cast<GpPath*>(p); }

// Packs alpha, red, green and blue from the top byte down, each clamped to 0..1 and rounded. For
// example (1, 0.5, 0, 1) gives 0xFFFF8000, as 127.5 rounds to 128. The colour is not
// premultiplied; GDI+ does that when it writes to the bitmap.
uint32_t argb_of(double r, double g, double b, double a) {
    auto byte = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// UTF-8 to UTF-16 for GDI+; text longer than the buffer is cut.
int widen(const char* utf8, wchar_t* out, int capacity) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, capacity);
    if (n <= 0) {
        // A failed conversion leaves an empty string, and the text methods draw and measure
        // nothing for a length of 0.
        out[0] = L'\0';
        return 0;
    }
    // The length -1 makes the call count the terminator: "abc" gives 4, so 3 is returned.
    return n - 1;
}

// The typographic layout (no padding around the text) that counts trailing spaces too.
// Each canvas makes its own: GDI+'s objects end with the GDI+ session they were made in.
GpStringFormat* make_text_format() {
    GpStringFormat* generic = nullptr;
    GpStringFormat* own = nullptr;
    // The generic format is shared and belongs to GDI+, so the flags are changed on a clone, which
    // the canvas deletes.
    if (GdipStringFormatGetGenericTypographic(&generic) != Ok ||
        GdipCloneStringFormat(generic, &own) != Ok)
        return nullptr;
    INT flags = 0;
    GdipGetStringFormatFlags(own, &flags);
    GdipSetStringFormatFlags(own, flags | StringFormatFlagsMeasureTrailingSpaces |
                                      StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
    return own;
}

void prepare(GpGraphics* g) {
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    // cairo's pixel (i, j) covers [i, i + 1) x [j, j + 1): centres at half-pixels.
    GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    // Grey antialiasing, because ClearType's coloured edges need an opaque background, which a
    // layer need not have.
    GdipSetTextRenderingHint(g, TextRenderingHintAntiAlias);
    GdipSetCompositingQuality(g, CompositingQualityHighSpeed);
}

// An offscreen bitmap with a canvas of its own. Either may fail to be made, so ok() has to be true
// before canvas() is called, which dereferences canvas_ untested.
class GdiplusLayer final : public Layer {
public:
    GdiplusLayer(int32_t width, int32_t height) {
        target_.bitmap = GdiplusCanvas::create_bitmap(width, height, nullptr, 0);
        target_.width = width;
        target_.height = height;
        if (target_.bitmap != nullptr) canvas_ = new (std::nothrow) GdiplusCanvas(target_);
    }
    ~GdiplusLayer() override {
        // The canvas holds a graphics object on the bitmap, so it must go before the bitmap does.
        delete canvas_;
        GdiplusCanvas::destroy_bitmap(target_.bitmap);
    }
    bool ok() const { return canvas_ != nullptr && canvas_->ok(); }
    Canvas& canvas() override { return *canvas_; }
    const GdiplusTarget& target() const { return target_; }

private:
    GdiplusTarget target_;
    GdiplusCanvas* canvas_ = nullptr;
};

}  // namespace

// With null pixels GDI+ allocates the memory itself and the stride is passed as 0. Otherwise the
// bitmap draws straight into the caller's pixels, which must outlive it.
void* GdiplusCanvas::create_bitmap(int32_t width, int32_t height, void* pixels, int32_t stride) {
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromScan0(width, height, pixels != nullptr ? stride : 0,
                                  PixelFormat32bppPARGB, static_cast<BYTE*>(pixels), &bitmap) != Ok)
        return nullptr;
    return bitmap;
}

void GdiplusCanvas::destroy_bitmap(void* bitmap) {
    if (bitmap != nullptr) GdipDisposeImage(static_cast<GpImage*>(bitmap));
}

GdiplusCanvas::GdiplusCanvas(GdiplusTarget& target) : target_(target) {
    GpGraphics* g = nullptr;
    if (target.bitmap == nullptr ||
        GdipGetImageGraphicsContext(static_cast<GpImage*>(target.bitmap), &g) != Ok)
        return;
    graphics_ = g;
    prepare(g);
    GpPath* path = nullptr;
    // The winding rule is cairo's default too, so overlapping figures of the same direction fill
    // without holes.
    if (GdipCreatePath(FillModeWinding, &path) == Ok) path_ = path;
    text_format_ = make_text_format();
}

GdiplusCanvas::~GdiplusCanvas() {
    release_font();
    if (text_format_ != nullptr) GdipDeleteStringFormat(static_cast<GpStringFormat*>(text_format_));
    if (path_ != nullptr) GdipDeletePath(path_of(path_));
    if (graphics_ != nullptr) GdipDeleteGraphics(graphics_of(graphics_));
}

// Saves beyond kDepth are only counted. With the stack full, two more saves make lost_saves_ 2;
// the next two restores just count it down and the third pops a real entry, so pairs still match.
void GdiplusCanvas::save() {
    if (depth_ == kDepth) {
        ++lost_saves_;
        return;
    }
    GraphicsState s = 0;
    GdipSaveGraphics(graphics_of(graphics_), &s);
    // The token goes into state_ before the copy, so that restore finds it in the saved entry.
    // GDI+'s part covers transform and clip; colour, line and font settings are in state_.
    state_.graphics_state = s;
    saved_[depth_++] = state_;
}

void GdiplusCanvas::restore() {
    if (lost_saves_ > 0) {
        --lost_saves_;
        return;
    }
    // A restore without a save is ignored.
    if (depth_ == 0) return;
    state_ = saved_[--depth_];
    GdipRestoreGraphics(graphics_of(graphics_), state_.graphics_state);
}

// Prepending applies this scale to coordinates before the transform already set, as cairo does.
// The path keeps unscaled points and is transformed when drawn, so scaling between building and
// drawing a path changes the whole of it.
void GdiplusCanvas::scale(double sx, double sy) {
    GdipScaleWorldTransform(graphics_of(graphics_), static_cast<REAL>(sx), static_cast<REAL>(sy),
                            MatrixOrderPrepend);
}

void GdiplusCanvas::new_path() {
    GdipResetPath(path_of(path_));
    has_point_ = false;
}

void GdiplusCanvas::move_to(double x, double y) {
    // Starts a new figure, so that the next segment is not joined to the one before. No point
    // enters the path until a segment is added.
    GdipStartPathFigure(path_of(path_));
    x_ = static_cast<float>(x);
    y_ = static_cast<float>(y);
    has_point_ = true;
}

void GdiplusCanvas::line_to(double x, double y) {
    const float nx = static_cast<float>(x), ny = static_cast<float>(y);
    // Without a current point this acts as a move_to and only records where the next line begins.
    if (has_point_) GdipAddPathLine(path_of(path_), x_, y_, nx, ny);
    x_ = nx;
    y_ = ny;
    has_point_ = true;
}

void GdiplusCanvas::arc(double xc, double yc, double radius, double angle1, double angle2) {
    while (angle2 < angle1) angle2 += 2.0 * 3.14159265358979323846;
    // By now angle2 is at least angle1: from 3 pi / 2 to 0 it has become 2 pi, a sweep of a
    // quarter turn.
    const float r = static_cast<float>(radius);
    const float start_x = static_cast<float>(xc + radius * std::cos(angle1));
    const float start_y = static_cast<float>(yc + radius * std::sin(angle1));
    // As in cairo, a straight line joins the current point to the arc's start.
    if (has_point_) GdipAddPathLine(path_of(path_), x_, y_, start_x, start_y);
    // GDI+ takes the circle's bounding box, a start angle and a sweep in degrees: centre (10, 10)
    // with radius 4 gives the box 6, 6, 8, 8.
    GdipAddPathArc(path_of(path_), static_cast<REAL>(xc) - r, static_cast<REAL>(yc) - r, 2.0f * r,
                   2.0f * r, static_cast<REAL>(angle1 * kDegreesPerRadian),
                   static_cast<REAL>((angle2 - angle1) * kDegreesPerRadian));
    x_ = static_cast<float>(xc + radius * std::cos(angle2));
    y_ = static_cast<float>(yc + radius * std::sin(angle2));
    has_point_ = true;
}

// Leaves x_ and y_ at the last point added, not at the figure's start.
void GdiplusCanvas::close_path() { GdipClosePathFigure(path_of(path_)); }

void GdiplusCanvas::rectangle(double x, double y, double width, double height) {
    GdipAddPathRectangle(path_of(path_), static_cast<REAL>(x), static_cast<REAL>(y),
                         static_cast<REAL>(width), static_cast<REAL>(height));
    x_ = static_cast<float>(x);
    y_ = static_cast<float>(y);
    has_point_ = true;
}

void GdiplusCanvas::set_source_rgb(double r, double g, double b) {
    state_.argb = argb_of(r, g, b, 1.0);
}
void GdiplusCanvas::set_source_rgba(double r, double g, double b, double a) {
    state_.argb = argb_of(r, g, b, a);
}
void GdiplusCanvas::set_line_width(double width) { state_.line_width = static_cast<float>(width); }
void GdiplusCanvas::set_line_join(LineJoin join) { state_.join = join; }
// GDI+ flattens its curves finely enough at any setting; nothing to pass on.
void GdiplusCanvas::set_tolerance(double) {}
// Null or a count of 0 gives a solid line, and at most 8 lengths are kept. The offset is not used.
// Lengths stay in user units here; stroke converts them.
void GdiplusCanvas::set_dash(const double* dashes, int count, double) {
    state_.dash_count = dashes != nullptr ? std::clamp(count, 0, 8) : 0;
    for (int i = 0; i < state_.dash_count; ++i) state_.dashes[i] = static_cast<float>(dashes[i]);
}

void GdiplusCanvas::fill_path(bool keep) {
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(state_.argb, &brush) == Ok) {
        GdipFillPath(graphics_of(graphics_), brush, path_of(path_));
        GdipDeleteBrush(brush);
    }
    // The path is reset even when no brush could be made, so a failed fill cannot leak its figures
    // into the next shape.
    if (!keep) new_path();
}

void GdiplusCanvas::fill() { fill_path(false); }
void GdiplusCanvas::fill_preserve() { fill_path(true); }

void GdiplusCanvas::stroke() {
    GpPen* pen = nullptr;
    // World units make the line's width follow the scale, as the path itself does.
    if (GdipCreatePen1(state_.argb, state_.line_width, UnitWorld, &pen) == Ok) {
        GdipSetPenLineJoin(pen, state_.join == LineJoin::Round ? LineJoinRound : LineJoinMiter);
        if (state_.dash_count > 0 && state_.line_width > 0.0f) {
            // GDI+ measures dashes in widths of the pen.
            REAL pattern[8];
            // A dash of 6 with a pen 2 wide becomes 3. The floor of 0.01 is there because GDI+
            // rejects a pattern with a zero length in it.
            for (int i = 0; i < state_.dash_count; ++i)
                pattern[i] = std::max(state_.dashes[i] / state_.line_width, 0.01f);
            GdipSetPenDashArray(pen, pattern, state_.dash_count);
        }
        GdipDrawPath(graphics_of(graphics_), pen, path_of(path_));
        GdipDeletePen(pen);
    }
    new_path();
}

void GdiplusCanvas::clip() {
    // Intersecting can only shrink the clip; to widen it again, wrap the clip in save and restore.
    GdipSetClipPath(graphics_of(graphics_), path_of(path_), CombineModeIntersect);
    new_path();
}

void GdiplusCanvas::paint() {
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(state_.argb, &brush) != Ok) return;
    // The huge rectangle is cut to the current clip, so this colours the whole clipped area,
    // blending when the colour is translucent.
    GdipFillRectangle(graphics_of(graphics_), brush, -kFar, -kFar, 2.0f * kFar, 2.0f * kFar);
    GdipDeleteBrush(brush);
}

// Only records the name, in up to 64 units with the terminator; font() makes the font when text
// needs it. Slant and weight are ignored.
void GdiplusCanvas::select_font_face(const char* family, FontSlant, FontWeight) {
    widen(family, state_.family, 64);
}

void GdiplusCanvas::set_font_size(double size) { state_.font_size = static_cast<float>(size); }

void GdiplusCanvas::release_font() {
    if (font_ != nullptr) GdipDeleteFont(static_cast<GpFont*>(font_));
    if (font_family_ != nullptr) GdipDeleteFontFamily(static_cast<GpFontFamily*>(font_family_));
    font_ = font_family_ = nullptr;
}

// Returns the cached font while family and size match, else makes a new one. The canvas keeps
// ownership, and the pointer is good only until a call with other settings or release_font. Null
// when no font can be made.
void* GdiplusCanvas::font() {
    if (font_ != nullptr && font_made_size_ == state_.font_size &&
        std::wcscmp(font_made_family_, state_.family) == 0)
        return font_;
    release_font();
    GpFontFamily* family = nullptr;
    // The family asked for, else the one every Windows since Vista has, else any sans serif.
    if (GdipCreateFontFamilyFromName(state_.family, nullptr, &family) != Ok &&
        GdipCreateFontFamilyFromName(L"Segoe UI", nullptr, &family) != Ok) {
        GpFontFamily* generic = nullptr;
        // Cloned because the generic family is GDI+'s own, while release_font deletes whatever
        // font_family_ holds.
        if (GdipGetGenericFontFamilySansSerif(&generic) != Ok ||
            GdipCloneFontFamily(generic, &family) != Ok)
            return nullptr;
    }
    font_family_ = family;
    GpFont* f = nullptr;
    if (GdipCreateFont(family, state_.font_size, FontStyleRegular, UnitPixel, &f) != Ok) {
        release_font();
        return nullptr;
    }
    font_ = f;
    UINT16 em = 0, ascent = 0, descent = 0;
    GdipGetEmHeight(family, FontStyleRegular, &em);
    GdipGetCellAscent(family, FontStyleRegular, &ascent);
    GdipGetCellDescent(family, FontStyleRegular, &descent);
    // Kept as fractions of the em, to be multiplied by the font size: an ascent of 1536 in an em
    // of 2048 is 0.75, or 15 at size 20. An em of 0 would divide by zero, so plain proportions
    // stand in.
    ascent_ = em > 0 ? static_cast<float>(ascent) / em : 0.8f;
    descent_ = em > 0 ? static_cast<float>(descent) / em : 0.2f;
    std::wcscpy(font_made_family_, state_.family);
    font_made_size_ = state_.font_size;
    return font_;
}

void GdiplusCanvas::text_extents(const char* utf8, TextExtents* extents) {
    // Set first, so that empty text, a missing font or a failed measurement reports a width of 0.
    extents->x_advance = 0.0;
    wchar_t text[256];
    const int n = widen(utf8, text, 256);
    GpFont* f = static_cast<GpFont*>(font());
    if (n == 0 || f == nullptr) return;
    const RectF box = {0.0f, 0.0f, kFar, kFar};
    RectF bounds = {};
    if (GdipMeasureString(graphics_of(graphics_), text, n, f, &box,
                          static_cast<GpStringFormat*>(text_format_), &bounds, nullptr,
                          nullptr) == Ok)
        extents->x_advance = bounds.Width;
}

void GdiplusCanvas::font_extents(FontExtents* extents) {
    // Called for its effect on ascent_ and descent_, which would otherwise still belong to the
    // previous family.
    font();
    extents->ascent = static_cast<double>(ascent_) * state_.font_size;
    extents->descent = static_cast<double>(descent_) * state_.font_size;
}

void GdiplusCanvas::show_text(const char* utf8) {
    wchar_t text[256];
    const int n = widen(utf8, text, 256);
    GpFont* f = static_cast<GpFont*>(font());
    if (n == 0 || f == nullptr) return;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(state_.argb, &brush) != Ok) return;
    // The layout box's top is the line's top: the baseline lies the ascent below it.
    const RectF box = {x_, y_ - ascent_ * state_.font_size, kFar, kFar};
    GdipDrawString(graphics_of(graphics_), text, n, f, &box,
                   static_cast<GpStringFormat*>(text_format_), brush);
    GdipDeleteBrush(brush);
    // The current point moves on by the measured width, so that a second show_text continues the
    // line. Trailing spaces count, through the format's flag.
    TextExtents advance;
    text_extents(utf8, &advance);
    x_ += static_cast<float>(advance.x_advance);
}

std::unique_ptr<Layer> GdiplusCanvas::create_layer(int32_t width, int32_t height) {
    std::unique_ptr<GdiplusLayer> layer(new (std::nothrow) GdiplusLayer(width, height));
    // A layer missing its bitmap or canvas is freed here and reported as null, so callers must
    // test the result.
    if (!layer || !layer->ok()) return nullptr;
    return layer;
}

void GdiplusCanvas::paint_layer(Layer& layer) {
    // The cast is unchecked: the layer must come from this class's create_layer.
    const GdiplusTarget& source = static_cast<GdiplusLayer&>(layer).target();
    GpGraphics* g = graphics_of(graphics_);
    // Copying replaces the pixels, alpha included, instead of blending over them, and nearest
    // neighbour keeps an unscaled copy exact. Blending has to be switched back on after, since the
    // other drawing calls rely on it.
    GdipSetCompositingMode(g, CompositingModeSourceCopy);
    GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor);
    GdipDrawImageRectI(g, static_cast<GpImage*>(source.bitmap), 0, 0, source.width, source.height);
    GdipSetCompositingMode(g, CompositingModeSourceOver);
}

}  // namespace nym_editor
