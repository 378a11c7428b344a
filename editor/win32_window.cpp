/*
 * Runs an Editor inside a child window of the host's window. connect starts GDI+, registers the
 * window class and sizes the editor; attach then creates the window and its timer, after which
 * window_procedure passes messages to Impl::handle. Input goes into the editor, and the editor's
 * edits come back through Impl, which forwards them to the host. A timer tick or idle turns a
 * pending redraw into an invalidation, and WM_PAINT draws into a back buffer and copies it out.
 * The flags destroyed and closing tell a window the host took down from one taken down here.
 */
#include "editor/win32_window.h"

#include "editor/gdiplus_canvas.h"

#include <windows.h>
#include <windowsx.h>
// GdiplusStartup and GdiplusShutdown; it needs <windows.h> first.
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace nym_editor {

namespace {

constexpr wchar_t kClassName[] = L"Nym3BandEQEditor";
constexpr UINT_PTR kTimerId = 1;
#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

// This module: its window procedure must stay mapped while any window of its class lives,
// so the module pins itself once (as the Linux editor module stays loaded).
HINSTANCE this_module() {
    static HINSTANCE module = [] {
        HMODULE m = nullptr;
        // The lookup goes by an address inside this module; a null module name would give the
        // host's executable, which does not hold the window procedure.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&this_module), &m);
        return static_cast<HINSTANCE>(m);
    }();
    return module;
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l);

bool register_class() {
    // The static runs the registration once per process, and later windows reuse its result,
    // whether it succeeded or failed.
    static const bool registered = [] {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.style = CS_HREDRAW | CS_VREDRAW;
        c.lpfnWndProc = window_procedure;
        c.hInstance = this_module();
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = kClassName;
        return RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// The window's dpi over 96 in quarter steps: GetDpiForWindow where Windows has it (10
// from 1607 on, per monitor), else the screen's.
double window_scale(HWND hwnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up at run time because a direct import would keep the module from loading on a
    // Windows whose user32 lacks the function.
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = 0;
    if (get_dpi != nullptr && hwnd != nullptr) dpi = get_dpi(hwnd);
    if (dpi == 0) {
        HDC dc = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
        ReleaseDC(nullptr, dc);
    }
    if (dpi == 0) return 1.0;
    // 110 dpi gives 4.58 quarters, rounded to 5, so a scale of 1.25; 480 dpi would give 5 and is
    // held at 4.
    return std::clamp(std::round(4.0 * dpi / 96.0) / 4.0, 1.0, 4.0);
}

uint32_t modifiers_now() {
    uint32_t m = 0;
    // A negative value means the key is down. GetKeyState answers as of the message being handled,
    // not this instant, so the modifiers match the click or key they came with.
    if (GetKeyState(VK_SHIFT) < 0) m |= ModShift;
    if (GetKeyState(VK_CONTROL) < 0) m |= ModControl;
    return m;
}

}  // namespace

// Holds the window's state and stands between the editor and the host as the editor's EditorHost.
// The window keeps a raw pointer to this object, so it must stay at one address, and the pointer
// must be cleared before the object goes.
struct Win32EditorWindow::Impl final : EditorHost {
    EditorHost& host;
    Win32WindowOptions options;
    ULONG_PTR gdiplus_token = 0;
    // GDI+ runs without a thread of its own: its hook is called here instead.
    Gdiplus::NotificationUnhookProc gdiplus_unhook = nullptr;
    ULONG_PTR gdiplus_hook_token = 0;
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    bool destroyed = false;  // by the host, with its window
    bool closing = false;    // by us
    bool tracking_leave = false;
    // The back buffer: a DIB section that GDI+ draws into and WM_PAINT copies out.
    HDC memory_dc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ old_bitmap = nullptr;
    GdiplusTarget target;
    std::unique_ptr<GdiplusCanvas> canvas;
    // Declared last, so that the members above exist when it is constructed with *this and are
    // still there when it is destroyed.
    Editor editor;

    Impl(EditorHost& h, const Win32WindowOptions& o)
        : host(h),
          options(o),
          editor(*this, o.sample_rate) {}

    void begin_edit(int32_t index) override { host.begin_edit(index); }
    void perform_edit(int32_t index, double value) override { host.perform_edit(index, value); }
    void end_edit(int32_t index) override { host.end_edit(index); }
    // SetWindowPos sends WM_SIZE before it returns, so the editor already has its new size when
    // the host is told. The host's answer is not used: true means that there was a window to
    // resize.
    bool request_resize(int32_t w, int32_t h) override {
        if (hwnd == nullptr || destroyed) return false;
        SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        host.request_resize(w, h);
        return true;
    }

    // The order matters: the canvas draws into the bitmap, the bitmap lies over the DIB's memory,
    // and a DIB cannot be deleted while it is selected into a DC. The null checks let
    // ensure_buffer call this on a buffer that is only partly built.
    void release_buffer() {
        canvas.reset();
        GdiplusCanvas::destroy_bitmap(target.bitmap);
        target = {};
        if (memory_dc != nullptr) {
            SelectObject(memory_dc, old_bitmap);
            DeleteDC(memory_dc);
        }
        if (dib != nullptr) DeleteObject(dib);
        memory_dc = nullptr;
        dib = nullptr;
    }

    // A buffer of the right size is reused. A failure releases whatever was made, so the next
    // paint starts again from nothing.
    bool ensure_buffer() {
        const int32_t w = editor.pixel_width(), h = editor.pixel_height();
        if (canvas && target.width == w && target.height == h) return true;
        release_buffer();
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down, as GDI+ addresses it
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        memory_dc = CreateCompatibleDC(nullptr);
        if (dib == nullptr || memory_dc == nullptr || bits == nullptr) {
            release_buffer();
            return false;
        }
        old_bitmap = SelectObject(memory_dc, dib);
        // Rows of a 32-bit DIB need no padding, so the stride is just four bytes a pixel: 3204 for
        // a width of 801.
        target.bitmap = GdiplusCanvas::create_bitmap(w, h, bits, 4 * w);
        target.width = w;
        target.height = h;
        canvas.reset(new (std::nothrow) GdiplusCanvas(target));
        if (!canvas || !canvas->ok()) {
            release_buffer();
            return false;
        }
        return true;
    }

    void paint() {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even when there is no buffer, because they validate the
        // window; without them Windows would go on sending WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        if (ensure_buffer()) {
            // When the window is merely uncovered, the frame already in the buffer is copied again
            // without drawing. A null frame_owner forces a draw even if the editor has nothing
            // new.
            if (editor.needs_redraw() || target.frame_owner == nullptr) {
                // GDI batches its calls, so an earlier copy out of the DIB may still be waiting;
                // it has to finish before the pixels are written directly.
                GdiFlush();
                editor.draw(*canvas);
            }
            BitBlt(dc, 0, 0, target.width, target.height, memory_dc, 0, 0, SRCCOPY);
        }
        EndPaint(hwnd, &ps);
    }

    void tick() {
        // The callback comes first, so that whatever it changes in the editor is seen by the
        // redraw check of this same tick.
        if (options.tick != nullptr) options.tick(options.tick_context);
        editor.tick(static_cast<uint64_t>(GetTickCount64()));
        if (hwnd != nullptr && !destroyed && editor.needs_redraw())
            InvalidateRect(hwnd, nullptr, FALSE);
    }

    // The keyboard goes back to the host's window once no field wants it, so that the
    // host's own keys work again.
    void give_back_keyboard() {
        // The GetFocus test keeps this from pulling the focus away from some other window.
        // SetFocus sends WM_KILLFOCUS here, so the editor hears focus_lost as well.
        if (!editor.wants_keyboard() && !editor.holds_arrow_keys() && GetFocus() == hwnd &&
            parent != nullptr)
            SetFocus(parent);
    }

    // Tab is taken at any time, the arrow and page keys also when key_band() is not negative, and
    // the rest only while a field wants the keyboard. False sends the key on to DefWindowProcW;
    // printable keys end there too and reach the editor through WM_CHAR instead.
    bool key_down(WPARAM vk) {
        const bool arrow = vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN ||
                           vk == VK_PRIOR || vk == VK_NEXT;
        if (!editor.wants_keyboard() && !(arrow && editor.key_band() >= 0) && vk != VK_TAB)
            return false;
        const uint32_t mods = modifiers_now();
        switch (vk) {
        case VK_BACK: editor.key(Key::Backspace, 0, mods); break;
        case VK_DELETE: editor.key(Key::Delete, 0, mods); break;
        case VK_RETURN: editor.key(Key::Enter, 0, mods); break;
        case VK_ESCAPE: editor.key(Key::Escape, 0, mods); break;
        case VK_TAB: editor.key(Key::Tab, 0, mods); break;
        case VK_UP: editor.key(Key::Up, 0, mods); break;
        case VK_DOWN: editor.key(Key::Down, 0, mods); break;
        case VK_LEFT: editor.key(Key::Left, 0, mods); break;
        case VK_RIGHT: editor.key(Key::Right, 0, mods); break;
        case VK_PRIOR: editor.key(Key::PageUp, 0, mods); break;
        case VK_NEXT: editor.key(Key::PageDown, 0, mods); break;
        default: return false;
        }
        give_back_keyboard();
        return true;
    }

    LRESULT handle(UINT message, WPARAM w, LPARAM l) {
        switch (message) {
        case WM_PAINT: paint(); return 0;
        // Claims the background is erased, since paint covers the whole window; erasing first
        // would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
            // A size of zero is raised to 1, so the back buffer is never asked for an empty
            // bitmap.
            editor.set_size(std::max(1, static_cast<int>(LOWORD(l))),
                            std::max(1, static_cast<int>(HIWORD(l))));
            return 0;
        case WM_TIMER:
            if (w == kTimerId) tick();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // With the mouse captured, a drag that leaves the window still delivers its moves and
            // its release here.
            SetCapture(hwnd);
            // GetMessageTime returns a signed 32-bit value that turns negative after about 25 days
            // of uptime. Going through uint32_t first keeps it from being sign-extended into a
            // huge 64-bit time.
            editor.pointer_press(GET_X_LPARAM(l), GET_Y_LPARAM(l),
                                 message == WM_LBUTTONDOWN ? 1 : 3, modifiers_now(),
                                 static_cast<uint64_t>(static_cast<uint32_t>(GetMessageTime())));
            if (editor.wants_keyboard() || editor.holds_arrow_keys()) SetFocus(hwnd);
            // A press outside a field can end the editor's need for keys, so the focus may go back
            // in the same click that would otherwise have taken it.
            give_back_keyboard();
            tick();
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            if (GetCapture() == hwnd) ReleaseCapture();
            editor.pointer_release(GET_X_LPARAM(l), GET_Y_LPARAM(l),
                                   message == WM_LBUTTONUP ? 1 : 3, modifiers_now());
            tick();
            return 0;
        case WM_MOUSEMOVE:
            // Windows sends WM_MOUSELEAVE once per request, so tracking is asked for again on the
            // first move after each leave.
            if (!tracking_leave) {
                TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, hwnd, 0};
                tracking_leave = TrackMouseEvent(&t) != 0;
            }
            editor.pointer_motion(GET_X_LPARAM(l), GET_Y_LPARAM(l), modifiers_now());
            return 0;
        case WM_MOUSELEAVE:
            tracking_leave = false;
            editor.pointer_leave();
            return 0;
        case WM_MOUSEWHEEL: {
            // Wheel messages carry screen coordinates, unlike the other mouse messages handled
            // here, and need converting to the window's own.
            POINT p = {GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ScreenToClient(hwnd, &p);
            // One notch is WHEEL_DELTA, 120, so a fine wheel that reports 30 scrolls by 0.25;
            // dividing as a double keeps such fractions.
            editor.scroll(p.x, p.y, GET_WHEEL_DELTA_WPARAM(w) / static_cast<double>(WHEEL_DELTA),
                          modifiers_now());
            return 0;
        }
        // Without this answer a host that runs its windows as dialogs would keep Tab, Enter,
        // Escape and the arrows for itself.
        case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
        case WM_KEYDOWN:
            if (key_down(w)) return 0;
            break;
        case WM_CHAR:
            if (editor.wants_keyboard()) {
                // Backspace, Enter and Escape also arrive as characters (8, 13 and 27) after
                // key_down has handled them; the range drops them, so they do not act twice.
                if (w >= L' ' && w <= L'~')
                    editor.key(Key::Character, static_cast<char>(w), modifiers_now());
                return 0;
            }
            break;
        case WM_KILLFOCUS: editor.focus_lost(); return 0;
        case WM_DPICHANGED_AFTERPARENT:
            // A scale given by the host outranks the monitor's, so a dpi change is followed only
            // where none was set.
            if (!(options.host_scale > 0.0)) rescale(window_scale(hwnd));
            return 0;
        case WM_DESTROY:
            KillTimer(hwnd, kTimerId);
            // A destruction not begun here comes from the host. hwnd keeps its old value then, so
            // code that uses it must test destroyed first.
            if (!closing) destroyed = true;
            return 0;
        default: break;
        }
        return DefWindowProcW(hwnd, message, w, l);
    }

    void rescale(double scale) {
        // The scale must be set before the preferred sizes are read, as they are meant for the new
        // one. With a window, the editor gets its size through the WM_SIZE that the resize causes.
        editor.set_base_scale(scale);
        if (hwnd == nullptr) {
            editor.set_size(editor.preferred_width(), editor.preferred_height());
        } else {
            request_resize(editor.preferred_width(), editor.preferred_height());
        }
    }

    ~Impl() {
        closing = true;
        if (hwnd != nullptr && !destroyed && IsWindow(hwnd)) {
            // Clearing the pointer first sends the messages of DestroyWindow to the default
            // procedure instead of an object being destroyed. WM_DESTROY then no longer reaches
            // handle, so the timer is stopped here.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            KillTimer(hwnd, kTimerId);
            DestroyWindow(hwnd);
        }
        // GDI+ objects have to go before GDI+ shuts down, and the notification hook must be
        // released before that as well.
        release_buffer();
        if (gdiplus_unhook != nullptr) gdiplus_unhook(gdiplus_hook_token);
        if (gdiplus_token != 0) Gdiplus::GdiplusShutdown(gdiplus_token);
    }
};

namespace {

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages that come before it find
    // no pointer and get the default handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Win32EditorWindow::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (impl == nullptr || message == WM_NCCREATE) return DefWindowProcW(hwnd, message, w, l);
    // Messages such as WM_SIZE arrive while CreateWindowExW is still running, before attach can
    // store the handle it returns.
    if (impl->hwnd == nullptr) impl->hwnd = hwnd;
    // This is the last message a window gets, so the pointer is dropped here and nothing can
    // follow it afterwards.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, message, w, l);
    }
    return impl->handle(message, w, l);
}

}  // namespace

std::unique_ptr<Win32EditorWindow> Win32EditorWindow::connect(EditorHost& host,
                                                              const Win32WindowOptions& options) {
    // From here on an early return destroys Impl, whose destructor undoes as much of the GDI+
    // start as had succeeded.
    std::unique_ptr<Impl> impl(new (std::nothrow) Impl(host, options));
    if (!impl) return nullptr;
    Gdiplus::GdiplusStartupInput input;
    input.SuppressBackgroundThread = TRUE;
    Gdiplus::GdiplusStartupOutput output;
    if (Gdiplus::GdiplusStartup(&impl->gdiplus_token, &input, &output) != Gdiplus::Ok) {
        impl->gdiplus_token = 0;
        return nullptr;
    }
    if (output.NotificationHook != nullptr &&
        output.NotificationHook(&impl->gdiplus_hook_token) == Gdiplus::Ok)
        impl->gdiplus_unhook = output.NotificationUnhook;
    if (!register_class()) return nullptr;
    Editor& e = impl->editor;
    // There is no window yet, so the screen's dpi serves as a first guess; attach compares it with
    // the parent's and refits if they differ.
    e.set_base_scale(options.host_scale > 0.0 ? options.host_scale : window_scale(nullptr));
    e.set_screen_size(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    e.set_zoom(options.zoom_percent);
    // With the screen's own scale the editor opens at a size that fits it (a zoom below
    // 100 % where even the minimum would not); a host's scale is taken as given.
    if (options.host_scale > 0.0) {
        e.set_size(e.preferred_width(), e.preferred_height());
    } else {
        e.fit_screen();
    }
    return std::unique_ptr<Win32EditorWindow>(new (std::nothrow)
                                                  Win32EditorWindow(std::move(impl)));
}

bool Win32EditorWindow::attach(uintptr_t parent) {
    Impl& impl = *impl_;
    HWND parent_window = reinterpret_cast<HWND>(parent);
    if (parent_window == nullptr || impl.hwnd != nullptr || !IsWindow(parent_window)) return false;
    if (!(impl.options.host_scale > 0.0)) {
        const double scale = window_scale(parent_window);
        // Dividing the zoom out of the editor's scale leaves the base scale: 3.0 at a zoom of 200
        // % is 1.5. An unchanged base skips the refit and so keeps the present size.
        if (scale != impl.editor.scale() / (impl.editor.zoom() / 100.0)) {
            impl.editor.set_base_scale(scale);
            impl.editor.fit_screen();
        }
    }
    impl.parent = parent_window;
    HWND hwnd = CreateWindowExW(0, kClassName, L"Nym3BandEQ editor",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                impl.editor.pixel_width(), impl.editor.pixel_height(),
                                parent_window, nullptr, this_module(), &impl);
    if (hwnd == nullptr) {
        impl.parent = nullptr;
        return false;
    }
    impl.hwnd = hwnd;
    if (SetTimer(hwnd, kTimerId, kWin32TimerMs, nullptr) == 0) {
        // Marks the destruction as our own, so that WM_DESTROY does not set destroyed; the object
        // stays usable and attach may be called again.
        impl.closing = true;
        DestroyWindow(hwnd);
        impl.hwnd = nullptr;
        impl.closing = false;
        return false;
    }
    impl.editor.invalidate();
    return true;
}

Win32EditorWindow::Win32EditorWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the whole type to delete it.
Win32EditorWindow::~Win32EditorWindow() = default;

uintptr_t Win32EditorWindow::window() const { return reinterpret_cast<uintptr_t>(impl_->hwnd); }

bool Win32EditorWindow::idle() {
    Impl& impl = *impl_;
    if (impl.destroyed) return false;
    if (impl.hwnd != nullptr && impl.editor.needs_redraw()) {
        InvalidateRect(impl.hwnd, nullptr, FALSE);
        // UpdateWindow paints at once; a WM_PAINT left to the queue waits until the other messages
        // are done.
        UpdateWindow(impl.hwnd);
    }
    return true;
}

void Win32EditorWindow::set_size(int32_t width, int32_t height) {
    Impl& impl = *impl_;
    if (impl.destroyed || width < 1 || height < 1) return;
    if (impl.hwnd == nullptr) {
        impl.editor.set_size(width, height);
        return;
    }
    SetWindowPos(impl.hwnd, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // WM_SIZE comes only when the window's size changes, so this covers a window that already had
    // the size asked for. Unlike request_resize, nothing is reported back to the host.
    impl.editor.set_size(width, height);
}

void Win32EditorWindow::set_host_scale(double scale) {
    if (!(scale > 0.0) || impl_->destroyed) return;
    // Stored as well as applied, so that later dpi changes no longer override it.
    impl_->options.host_scale = scale;
    impl_->rescale(scale);
}

void Win32EditorWindow::set_visible(bool visible) {
    Impl& impl = *impl_;
    if (impl.destroyed || impl.hwnd == nullptr) return;
    // SW_SHOWNA shows the window without activating it, so the host's active window stays as it
    // was.
    ShowWindow(impl.hwnd, visible ? SW_SHOWNA : SW_HIDE);
    if (visible) impl.editor.invalidate();
}

Editor& Win32EditorWindow::editor() { return impl_->editor; }

}  // namespace nym_editor
