// The VST 3 editor view: the shared editor, in the module nym3bandeq-editor.so (.dll on
// Windows) beside the plug-in's binary inside the bundle, embedded in the host's X11
// window (on Windows its HWND, platform type "HWND"). The module is opened only when the
// host asks the controller for a view, so the plug-in's binary needs none of the editor's
// libraries; when the editor module is missing or cannot start (no X server, no GDI+),
// createView answers null and nothing else changes.
//
// Every call on the host's UI thread. On X11 the view takes the host's run loop from its
// frame, registers the X connection's descriptor and a timer with it while attached, and
// on each timer tick compares the values the editor shows with the controller's, so
// changes from the host, automation and state move the handles. On Windows the editor's
// window runs its own timer (SetTimer), which calls the view's tick for the same. The
// editor's edits go through the controller's beginEdit/performEdit/endEdit to the
// component handler.
#pragma once

#include "dsp/c_heap.h"
#include "editor/editor_module.h"
#include "editor/editor_module_loader.h"
#include "vst3/interface/object.h"
#include "vst3/interface/view.h"
#include "vst3/parameter_model.h"

#include <cstdint>

namespace nym_vst3 {

class Nym3BandEQ_VST3;

// How often the run loop's timer pumps the editor: 50 times a second.
constexpr uint64_t kEditorTimerMs = 20;

class EditorView final
    : public vst3::RefCounted<vst3::IPlugView, vst3::IPlugViewContentScaleSupport,
                              vst3::IEventHandler, vst3::ITimerHandler>,
      public nym_dsp::CHeapObject {
public:
    // A view on `controller`, which it keeps a reference to; null when the editor module
    // cannot be opened or the X server not reached.
    static EditorView* make(Nym3BandEQ_VST3& controller);

    // IPlugView
    vst3::Result isPlatformTypeSupported(const char* type) override;
    vst3::Result attached(void* parent, const char* type) override;
    vst3::Result removed() override;
    vst3::Result onWheel(float distance) override;
    vst3::Result onKeyDown(char16_t key, int16_t keyCode, int16_t modifiers) override;
    vst3::Result onKeyUp(char16_t key, int16_t keyCode, int16_t modifiers) override;
    vst3::Result getSize(vst3::ViewRect* size) override;
    vst3::Result onSize(vst3::ViewRect* newSize) override;
    vst3::Result onFocus(vst3::Bool8 state) override;
    vst3::Result setFrame(vst3::IPlugFrame* frame) override;
    vst3::Result canResize() override;
    vst3::Result checkSizeConstraint(vst3::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    vst3::Result setContentScaleFactor(float factor) override;

    // IEventHandler, ITimerHandler (the host's run loop)
    void onFDIsSet(int fd) override;
    void onTimer() override;

private:
    explicit EditorView(Nym3BandEQ_VST3& controller);
    ~EditorView() override;

    // Opens the module and connects to the X server, if not yet done.
    bool make_editor();
    void close_editor();
    void stop_pumping();
    void push_values();
    void pump();

    static void begin_edit(void* context, int32_t index);
    static void perform_edit(void* context, int32_t index, double value);
    static void end_edit(void* context, int32_t index);
    static int32_t request_resize(void* context, int32_t width, int32_t height);
#ifdef _WIN32
    static void tick(void* context);
#endif
    static int32_t read_audio(void* context, float* const* channels, int32_t capacity,
                              int32_t* bypassed);

    Nym3BandEQ_VST3& controller_;
    nym_editor::EditorModule module_;
    NymEditor* editor_ = nullptr;
    bool attached_ = false;
    bool window_gone_ = false;
    // Whether this view holds the plug-in's audio tap (a second view would not).
    bool tap_open_ = false;
    double host_scale_ = 0.0;

    vst3::IPlugFrame* frame_ = nullptr;
    vst3::IRunLoop* run_loop_ = nullptr;
    bool fd_registered_ = false;
    bool timer_registered_ = false;

    // What the editor was last given or sent, per parameter; NaN until the first push.
    double shown_[kParameterCount];
    double shown_rate_ = 0.0;
};

}  // namespace nym_vst3
