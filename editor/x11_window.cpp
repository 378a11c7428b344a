#include "editor/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nym_editor {

// Prefers the Xft.dpi resource and falls back to the screen's physical size, then to 1. The result
// is rounded to quarters and kept within 1 to 4: 144 dpi gives 1.5, and 110 dpi gives 4.58,
// rounded to 5, so 1.25.
double screen_scale(const char* resources, double pixels, double millimetres) {
    double dpi = 0.0;
    if (resources != nullptr) {
        for (const char* line = resources; line != nullptr && *line != '\0';) {
            if (std::strncmp(line, "Xft.dpi:", 8) == 0) {
                dpi = std::strtod(line + 8, nullptr);
                break;
            }
            line = std::strchr(line, '\n');
            if (line != nullptr) ++line;
        }
    }
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values.
    if (!(dpi > 0.0) && millimetres > 0.0) dpi = pixels * 25.4 / millimetres;
    if (!(dpi > 0.0) || !std::isfinite(dpi)) return 1.0;
    return std::clamp(std::round(4.0 * dpi / 96.0) / 4.0, 1.0, 4.0);
}

// The editor's host is this window, which passes every edit on and carries out a
// resize the editor asks for (a zoom) before telling the real host.
struct X11EditorWindow::Impl final : EditorHost {
    EditorHost& host;
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    bool destroyed = false;
    bool uncovered = true;  // the window shows nothing of the back buffer yet
    bool hidden = false;  // unmapped by the host: nothing to draw until shown again
    cairo_surface_t* window_surface = nullptr;
    cairo_surface_t* back_buffer = nullptr;
    GC put_gc = nullptr;  // for put_pixels, where the window takes the buffer's pixels
    bool put_checked = false;
    int32_t width = 0, height = 0;
    // Declared last, so the members above are initialised before the editor's constructor is
    // handed *this as its host.
    Editor editor;

    Impl(EditorHost& h, double sample_rate) : host(h), editor(*this, sample_rate) {}

    void begin_edit(int32_t index) override { host.begin_edit(index); }
    void perform_edit(int32_t index, double value) override { host.perform_edit(index, value); }
    void end_edit(int32_t index) override { host.end_edit(index); }
    bool request_resize(int32_t w, int32_t h) override {
        if (destroyed || window == 0) return false;
        set_size_hints();
        XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XFlush(display);
        // The editor takes the size now, not when the server's ConfigureNotify comes back:
        // a host asks for it (CLAP's get_size) as soon as this request reaches it.
        resized(w, h);
        host.request_resize(w, h);
        return true;
    }

    void set_size_hints() {
        XSizeHints* hints = XAllocSizeHints();
        if (hints == nullptr) return;
        hints->flags = PMinSize | PBaseSize;
        hints->min_width = editor.minimum_width();
        hints->min_height = editor.minimum_height();
        hints->base_width = editor.preferred_width();
        hints->base_height = editor.preferred_height();
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }

    void resized(int32_t w, int32_t h) {
        if (w == width && h == height) return;
        width = w;
        height = h;
        editor.set_size(w, h);
        if (window_surface != nullptr) cairo_xlib_surface_set_size(window_surface, w, h);
        if (back_buffer != nullptr) {
            cairo_surface_destroy(back_buffer);
            back_buffer = nullptr;
        }
        uncovered = true;
    }

    void redraw() {
        if (destroyed || width <= 0 || height <= 0) return;
        if (back_buffer == nullptr)
            back_buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(back_buffer);
        editor.draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(back_buffer);

        // Only what was painted goes to the screen (a frame of a steady spectrum paints
        // nothing), the whole back buffer after an Expose or a new size.
        const PixelRect painted = editor.painted();
        const bool whole = uncovered;
        uncovered = false;
        if (!whole && put_pixels(painted)) return;
        if (!whole && painted.empty()) return;
        cr = cairo_create(window_surface);
        cairo_set_source_surface(cr, back_buffer, 0.0, 0.0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(window_surface);
        XFlush(display);
    }

    // Part of the back buffer straight to the window with XPutImage, where the window's
    // pixels are laid out as the back buffer's (24-bit colour in 32-bit pixels, red in the
    // high byte): cairo's own copy of a part leaves an allocation behind on the display.
    // False where the layout differs (the whole buffer then goes through cairo).
    bool put_pixels(PixelRect r) {
        if (put_gc == nullptr && !put_checked) {
            put_checked = true;
            XWindowAttributes a;
            int formats = 0;
            XPixmapFormatValues* f = XListPixmapFormats(display, &formats);
            bool fits = false;
            for (int i = 0; f != nullptr && i < formats; ++i)
                fits = fits || (f[i].depth == 24 && f[i].bits_per_pixel == 32);
            if (f != nullptr) XFree(f);
            if (fits && XGetWindowAttributes(display, window, &a) && a.depth == 24 &&
                a.visual->red_mask == 0xff0000 && a.visual->green_mask == 0xff00 &&
                a.visual->blue_mask == 0xff)
                put_gc = XCreateGC(display, window, 0, nullptr);
        }
        if (put_gc == nullptr) return false;
        const int32_t x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int32_t x1 = std::min(r.x + r.width, width), y1 = std::min(r.y + r.height, height);
        if (x1 <= x0 || y1 <= y0) return true;
        XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(cairo_image_surface_get_data(back_buffer)),
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                                     cairo_image_surface_get_stride(back_buffer));
        if (image == nullptr) return false;
        // The buffer's pixels are 32-bit words in this machine's order; Xlib swaps them
        // where the server's differs.
        const uint32_t one = 1;
        unsigned char first;
        std::memcpy(&first, &one, 1);
        image->byte_order = first == 1 ? LSBFirst : MSBFirst;
        XPutImage(display, window, put_gc, image, x0, y0, x0, y0, static_cast<unsigned>(x1 - x0),
                  static_cast<unsigned>(y1 - y0));
        image->data = nullptr;  // the back buffer's, not the image's
        XDestroyImage(image);
        XFlush(display);
        return true;
    }

    static uint32_t modifiers_of(unsigned int state) {
        uint32_t m = 0;
        if (state & ShiftMask) m |= ModShift;
        if (state & ControlMask) m |= ModControl;
        return m;
    }

    static bool is_real_focus_loss(const XFocusChangeEvent& focus) {
        if (focus.detail == NotifyPointer || focus.detail == NotifyPointerRoot ||
            focus.detail == NotifyDetailNone)
            return false;
        return focus.mode == NotifyNormal || focus.mode == NotifyWhileGrabbed;
    }

    void take_keyboard() {
        XWindowAttributes attributes;
        // Setting the focus to a window that is not viewable is a BadMatch error, which Xlib's
        // default handler answers by ending the process.
        if (XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable)
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }

    void key_press(XKeyEvent& event) {
        char text[8] = {};
        KeySym sym = NoSymbol;
        const int n = XLookupString(&event, text, sizeof text - 1, &sym, nullptr);
        const uint32_t mods = modifiers_of(event.state);
        switch (sym) {
        case XK_BackSpace: editor.key(Key::Backspace, 0, mods); return;
        case XK_Delete:
        case XK_KP_Delete: editor.key(Key::Delete, 0, mods); return;
        case XK_Return:
        case XK_KP_Enter: editor.key(Key::Enter, 0, mods); return;
        case XK_Escape: editor.key(Key::Escape, 0, mods); return;
        case XK_Tab:
        case XK_ISO_Left_Tab: editor.key(Key::Tab, 0, mods); return;
        case XK_Up:
        case XK_KP_Up: editor.key(Key::Up, 0, mods); return;
        case XK_Down:
        case XK_KP_Down: editor.key(Key::Down, 0, mods); return;
        case XK_Left:
        case XK_KP_Left: editor.key(Key::Left, 0, mods); return;
        case XK_Right:
        case XK_KP_Right: editor.key(Key::Right, 0, mods); return;
        case XK_Page_Up:
        case XK_KP_Page_Up: editor.key(Key::PageUp, 0, mods); return;
        case XK_Page_Down:
        case XK_KP_Page_Down: editor.key(Key::PageDown, 0, mods); return;
        default: break;
        }
        for (int i = 0; i < n; ++i) editor.key(Key::Character, text[i], mods);
    }

    void handle(XEvent& event) {
        switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) {
                uncovered = true;
                editor.invalidate();
            }
            break;
        case ConfigureNotify: resized(event.xconfigure.width, event.xconfigure.height); break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window) destroyed = true;
            break;
        case ButtonPress: {
            const XButtonEvent& b = event.xbutton;
            const uint32_t mods = modifiers_of(b.state);
            if (b.button >= 4 && b.button <= 5) {
                editor.scroll(b.x, b.y, b.button == 4 ? 1.0 : -1.0, mods);
            } else if (b.button == 1 || b.button == 3) {
                editor.pointer_press(b.x, b.y, static_cast<int32_t>(b.button), mods, b.time);
                // A field or the menu types; a grabbed handle takes the arrow keys.
                if (editor.wants_keyboard() || editor.dragged_band() >= 0) take_keyboard();
            }
            break;
        }
        case ButtonRelease:
            if (event.xbutton.button == 1 || event.xbutton.button == 3)
                editor.pointer_release(event.xbutton.x, event.xbutton.y,
                                       static_cast<int32_t>(event.xbutton.button),
                                       modifiers_of(event.xbutton.state));
            break;
        case MotionNotify:
            editor.pointer_motion(event.xmotion.x, event.xmotion.y,
                                  modifiers_of(event.xmotion.state));
            break;
        case LeaveNotify: editor.pointer_leave(); break;
        case KeyPress: key_press(event.xkey); break;
        case FocusOut:
            // Only a real loss of the keyboard ends typing. Hosts that embed the editor
            // (GTK's socket in jalv, Ardour's plug-in window) pass focus through their own
            // windows, so the X server reports a FocusOut about the pointer's window, or
            // one sent while a grab moves, right after our own XSetInputFocus: closing the
            // box then would swallow the click that opened it.
            if (is_real_focus_loss(event.xfocus)) editor.focus_lost();
            break;
        default: break;
        }
    }

    bool pump() {
        while (!destroyed && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        if (destroyed) return false;
        editor.tick(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count()));
        if (editor.needs_redraw() && !hidden) redraw();
        return true;
    }

    ~Impl() {
        if (display == nullptr) return;
        // The parent may have gone with our window in it: see that before touching it.
        XSync(display, False);
        while (!destroyed && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window)
                destroyed = true;
        }
        if (back_buffer != nullptr) cairo_surface_destroy(back_buffer);
        if (put_gc != nullptr) XFreeGC(display, put_gc);
        if (window_surface != nullptr) {
            cairo_device_t* device = cairo_surface_get_device(window_surface);
            cairo_surface_destroy(window_surface);
            if (device != nullptr) cairo_device_finish(device);
        }
        if (window != 0 && !destroyed) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

// When attach() fails, dropping the pointer destroys whatever was created and closes the display.
std::unique_ptr<X11EditorWindow> X11EditorWindow::open(unsigned long parent, EditorHost& host,
                                                       const WindowOptions& options) {
    if (parent == 0) return nullptr;
    std::unique_ptr<X11EditorWindow> window = connect(host, options);
    if (!window || !window->attach(parent)) return nullptr;
    return window;
}

std::unique_ptr<X11EditorWindow> X11EditorWindow::connect(EditorHost& host,
                                                          const WindowOptions& options) {
    std::unique_ptr<Impl> impl(new (std::nothrow) Impl(host, options.sample_rate));
    if (!impl) return nullptr;
    impl->display = XOpenDisplay(options.display_name);
    if (impl->display == nullptr) return nullptr;
    Display* d = impl->display;
    const int screen = DefaultScreen(d);

    Editor& e = impl->editor;
    const double scale = options.host_scale > 0.0
                             ? options.host_scale
                             : screen_scale(XResourceManagerString(d), DisplayWidth(d, screen),
                                            DisplayWidthMM(d, screen));
    e.set_base_scale(scale);
    e.set_screen_size(DisplayWidth(d, screen), DisplayHeight(d, screen));
    e.set_zoom(options.zoom_percent);
    // With the screen's own scale the editor opens at a size that fits it (a zoom below
    // 100 % where even the minimum would not); a host's scale is taken as given, the
    // host having chosen it for its window.
    if (options.host_scale > 0.0) {
        e.set_size(e.preferred_width(), e.preferred_height());
    } else {
        e.fit_screen();
    }
    return std::unique_ptr<X11EditorWindow>(new (std::nothrow) X11EditorWindow(std::move(impl)));
}

// Works once per object. A failure after the window is created leaves its release to the
// destructor of Impl.
bool X11EditorWindow::attach(unsigned long parent) {
    Impl& impl = *impl_;
    if (parent == 0 || impl.window != 0) return false;
    Display* d = impl.display;
    const int screen = DefaultScreen(d);
    const int32_t w = impl.editor.pixel_width(), h = impl.editor.pixel_height();

    impl.window = XCreateSimpleWindow(d, static_cast<Window>(parent), 0, 0,
                                      static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                      BlackPixel(d, screen), BlackPixel(d, screen));
    if (impl.window == 0) return false;
    // Events are selected before the window is mapped, or the first Expose could be missed.
    XSelectInput(d, impl.window,
                 ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | KeyPressMask | LeaveWindowMask | FocusChangeMask);
    XStoreName(d, impl.window, "Nym3BandEQ editor");
    impl.set_size_hints();

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, impl.window, &attributes)) return false;
    // A simple window inherits its parent's visual, which need not be the screen's default, so the
    // real one is read back for cairo.
    impl.visual = attributes.visual;
    impl.window_surface = cairo_xlib_surface_create(d, impl.window, impl.visual, w, h);
    if (cairo_surface_status(impl.window_surface) != CAIRO_STATUS_SUCCESS) return false;
    // Zeroed so that resized() does not take the size as unchanged and return early.
    impl.width = impl.height = 0;
    impl.resized(w, h);
    XMapRaised(d, impl.window);
    XFlush(d);
    return true;
}

X11EditorWindow::X11EditorWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
X11EditorWindow::~X11EditorWindow() = default;

unsigned long X11EditorWindow::window() const { return impl_->window; }

// Lets a host's event loop wait for input and then call idle(). Events Xlib has already read into
// its queue do not make the descriptor readable.
int X11EditorWindow::connection_fd() const { return ConnectionNumber(impl_->display); }

bool X11EditorWindow::idle() { return impl_->pump(); }

void X11EditorWindow::set_size(int32_t width, int32_t height) {
    if (impl_->destroyed || width < 1 || height < 1) return;
    if (impl_->window == 0) {
        // With no window yet, the size is kept in the editor, where attach() reads it.
        impl_->editor.set_size(width, height);
        return;
    }
    XResizeWindow(impl_->display, impl_->window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    // Applied at once; the ConfigureNotify that follows with the same size then changes nothing.
    impl_->resized(width, height);
    XFlush(impl_->display);
}

void X11EditorWindow::set_host_scale(double scale) {
    Editor& e = impl_->editor;
    if (!(scale > 0.0) || impl_->destroyed) return;
    e.set_base_scale(scale);
    if (impl_->window == 0) {
        e.set_size(e.preferred_width(), e.preferred_height());
    } else {
        // Goes the same way as a zoom, so the size hints are renewed and the host hears of the new
        // size.
        impl_->request_resize(e.preferred_width(), e.preferred_height());
    }
}

void X11EditorWindow::set_visible(bool visible) {
    if (impl_->destroyed || impl_->window == 0) return;
    impl_->hidden = !visible;
    if (visible) {
        XMapRaised(impl_->display, impl_->window);
        // The server need not keep the contents of an unmapped window, so the picture is drawn
        // afresh.
        impl_->editor.invalidate();
    } else {
        XUnmapWindow(impl_->display, impl_->window);
    }
    XFlush(impl_->display);
}

Editor& X11EditorWindow::editor() { return impl_->editor; }

}  // namespace nym_editor
