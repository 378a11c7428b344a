// The editor in an X11 child window of the host's: its own connection to the X server per
// instance, a back buffer drawn with cairo and copied to the window, events taken from the
// host's idle or timer call. Nothing global: any number may be open at once, and closing
// one frees everything it made.
#pragma once

#include "editor/editor.h"
#include "editor/editor_host.h"

#include <cstdint>
#include <memory>

namespace nym_editor {

struct WindowOptions {
    double sample_rate = 48000.0;
    // The host's scale factor for its UI; 0 when it gives none, and the screen's is used
    // (Xft.dpi, else the X server's dpi, over 96).
    double host_scale = 0.0;
    // The zoom the editor opens with, in per cent (one of kZoomSteps).
    int32_t zoom_percent = 100;
    // The X display to connect to; null for $DISPLAY.
    const char* display_name = nullptr;
};

class X11EditorWindow {
public:
    // A child window of `parent` (an X11 Window id), mapped at the editor's preferred size.
    // Null when the display cannot be opened or the window not made.
    static std::unique_ptr<X11EditorWindow> open(unsigned long parent, EditorHost& host,
                                                 const WindowOptions& options);
    // The connection and the editor at its preferred size, with no window yet: for formats
    // whose hosts ask for the size and set the scale before they give the parent. Null when
    // the display cannot be opened.
    static std::unique_ptr<X11EditorWindow> connect(EditorHost& host, const WindowOptions& options);
    // Makes the child window of `parent` at the editor's current size, mapped. False when
    // it cannot be made, or a window was made before.
    bool attach(unsigned long parent);
    ~X11EditorWindow();
    X11EditorWindow(const X11EditorWindow&) = delete;
    X11EditorWindow& operator=(const X11EditorWindow&) = delete;

    // The child window's id, for the host; 0 before attach.
    unsigned long window() const;
    // The connection's file descriptor, for hosts that wait on it rather than on a timer.
    int connection_fd() const;

    // Handles every pending X event and redraws if anything changed. Call from the host's
    // idle or timer on its UI thread, 30 to 60 times a second. False once the window has
    // been destroyed from outside (the host's parent went away).
    bool idle();
    // The host resized the editor (in device pixels).
    void set_size(int32_t width, int32_t height);
    // The host's scale factor changed: the editor takes the size that fits it (and asks
    // the host for it once the window is there).
    void set_host_scale(double scale);
    // The host shows or hides the editor: the window is mapped or unmapped, and keeps
    // everything it has.
    void set_visible(bool visible);

    Editor& editor();

    struct Impl;

private:
    explicit X11EditorWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The screen's scale from the X server: Xft.dpi when the resource is set, else the
// screen's size in pixels over its size in millimetres; over 96 dpi, in quarter steps, at
// least 1.
double screen_scale(const char* xft_dpi_resource, double pixels, double millimetres);

}  // namespace nym_editor
