// The editor in a Win32 child window of the host's, drawn with GDI+ into a back buffer (a
// DIB section) that WM_PAINT copies to the window. The window's own timer (SetTimer; no
// thread of ours) ticks the plug-in side, so that values the host changed reach the
// editor, and repaints what changed. A click into a value field takes the keyboard focus
// (SetFocus) from the host's window; WM_GETDLGCODE asks for every key, so that hosts that
// run their windows as dialogs pass Tab, Enter and Escape on. Nothing global but the window
// class, registered once per process.
#pragma once

#include "editor/editor.h"
#include "editor/editor_host.h"

#include <cstdint>
#include <memory>

namespace nym_editor {

struct Win32WindowOptions {
    double sample_rate = 48000.0;
    // The host's scale factor; 0 when it gives none, and the window's dpi over 96 is used.
    double host_scale = 0.0;
    int32_t zoom_percent = 100;
    // Called on each tick of the window's timer, before it repaints; may be null.
    void (*tick)(void* context) = nullptr;
    void* tick_context = nullptr;
};

// How often the window's timer ticks: 50 times a second.
constexpr uint32_t kWin32TimerMs = 20;

class Win32EditorWindow {
public:
    // GDI+ started and the editor at its preferred size, with no window yet. Null when
    // GDI+ cannot be started (no graphics on this system).
    static std::unique_ptr<Win32EditorWindow> connect(EditorHost& host,
                                                      const Win32WindowOptions& options);
    // The child window of `parent` (an HWND) at the editor's size, shown, its timer
    // running. False when it cannot be made, or a window was made before.
    bool attach(uintptr_t parent);
    ~Win32EditorWindow();
    Win32EditorWindow(const Win32EditorWindow&) = delete;
    Win32EditorWindow& operator=(const Win32EditorWindow&) = delete;

    uintptr_t window() const;  // the HWND; 0 before attach
    // Repaints if anything changed; false once the window has been destroyed from outside.
    // The timer calls it too, so hosts need not.
    bool idle();
    void set_size(int32_t width, int32_t height);
    void set_host_scale(double scale);
    void set_visible(bool visible);
    Editor& editor();

    struct Impl;

private:
    explicit Win32EditorWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nym_editor
