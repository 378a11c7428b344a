// The editor module's C face: each entry passes the call on to the window of this system
// (an X11EditorWindow, a Win32EditorWindow), whose
// edits come back through the plug-in's callbacks. An editor is one allocation holding its
// window and a copy of the callbacks; nothing is shared between editors.
#include "editor/editor_module.h"

#include "editor/audio_pump.h"
#include "editor/setting_tools.h"
#ifdef _WIN32
#include "editor/win32_window.h"
#define NYM_EDITOR_EXPORT __declspec(dllexport)
using PlatformWindow = nym_editor::Win32EditorWindow;
#else
#include "editor/x11_window.h"
#define NYM_EDITOR_EXPORT __attribute__((visibility("default")))
using PlatformWindow = nym_editor::X11EditorWindow;
#endif

#include <memory>
#include <new>

// Edits travel from the window's editor into tools, from there into these overrides, and out
// through the plug-in's callbacks. Members are destroyed in reverse order of declaration, so the
// window goes first, while the tools and callbacks it works with still exist.
struct NymEditor final : nym_editor::EditorHost {
    explicit NymEditor(const NymEditorCallbacks& c) : callbacks(c) {}

    void begin_edit(int32_t index) override { callbacks.begin_edit(callbacks.context, index); }
    void perform_edit(int32_t index, double value) override {
        callbacks.perform_edit(callbacks.context, index, value);
    }
    void end_edit(int32_t index) override { callbacks.end_edit(callbacks.context, index); }
    bool request_resize(int32_t width, int32_t height) override {
        return callbacks.request_resize(callbacks.context, width, height) != 0;
    }

    // The plug-in's audio into the meters, then (Windows) the plug-in's tick.
    void pump_audio() {
        // The window is null until connect has returned, so a pump before that does nothing.
        if (window) audio.pump(window->editor(), callbacks.read_audio, callbacks.context);
    }
    // A plain function, since the window's timer knows only a pointer; context is the NymEditor
    // that create registered. The plug-in's tick runs before the audio is pulled, and is tested
    // because the contract lets it be null.
    static void tick(void* context) {
        auto* editor = static_cast<NymEditor*>(context);
        if (editor->callbacks.tick != nullptr) editor->callbacks.tick(editor->callbacks.context);
        editor->pump_audio();
    }

    // A copy, so the caller's record may go after create; what its context points to must live as
    // long as the editor.
    NymEditorCallbacks callbacks;
    // Between the editor and the plug-in: undo, A/B and presets, sent on as edits.
    nym_editor::SettingTools tools{*this};
    nym_editor::AudioPump audio;
    std::unique_ptr<PlatformWindow> window;
};

namespace {

// Tests just the four callbacks that are called without a check of their own. The contract allows
// tick and read_audio to be null, so they do not count here.
bool callbacks_complete(const NymEditorCallbacks* c) {
    return c != nullptr && c->begin_edit != nullptr && c->perform_edit != nullptr &&
           c->end_edit != nullptr && c->request_resize != nullptr;
}

NymEditor* create(const NymEditorCallbacks* callbacks, const NymEditorOptions* options) {
    if (!callbacks_complete(callbacks) || options == nullptr) return nullptr;
    // When this allocation fails the plug-in gets null, not an exception through the C interface.
    auto* editor = new (std::nothrow) NymEditor(*callbacks);
    if (editor == nullptr) return nullptr;
#ifdef _WIN32
    nym_editor::Win32WindowOptions window_options;
    // The timer gets the editor's heap address, which stays the same until destroy.
    window_options.tick = &NymEditor::tick;
    window_options.tick_context = editor;
#else
    nym_editor::WindowOptions window_options;
    window_options.display_name = options->display_name;
#endif
    // Zero, a negative rate or NaN fails this comparison and leaves the window options' own
    // default.
    if (options->sample_rate > 0.0) window_options.sample_rate = options->sample_rate;
    window_options.host_scale = options->host_scale;
    // The window's host is tools, not the editor itself: passed directly, edits would bypass undo,
    // A/B and presets.
    editor->window = PlatformWindow::connect(editor->tools, window_options);
    // Without a window the other entries would dereference null, so the half-made editor is freed
    // and never handed out.
    if (!editor->window) {
        delete editor;
        return nullptr;
    }
    // Only possible now, as the Editor that tools attaches to belongs to the window just made.
    editor->tools.attach(editor->window->editor());
    return editor;
}

void destroy(NymEditor* editor) { delete editor; }

int32_t attach(NymEditor* editor, uintptr_t parent) {
    return editor->window->attach(parent) ? 1 : 0;
}

uintptr_t window(const NymEditor* editor) { return editor->window->window(); }

#ifdef _WIN32
int connection_fd(const NymEditor*) { return -1; }
#else
int connection_fd(const NymEditor* editor) { return editor->window->connection_fd(); }
#endif

int32_t idle(NymEditor* editor) {
#ifndef _WIN32
    // Pumped before the window's idle, so that the redraw there can show the new audio.
    editor->pump_audio();  // on Windows the window's timer does it
#endif
    return editor->window->idle() ? 1 : 0;
}

void set_visible(NymEditor* editor, int32_t visible) { editor->window->set_visible(visible != 0); }

void set_value(NymEditor* editor, int32_t index, double value) {
    editor->window->editor().set_value(index, value);
}

double value(const NymEditor* editor, int32_t index) {
    // An index outside 0..kNumValues - 1 reads as 0.0.
    if (index < 0 || index >= nym_editor::kNumValues) return 0.0;
    return editor->window->editor().value(index);
}

void set_sample_rate(NymEditor* editor, double sample_rate) {
    if (sample_rate > 0.0) editor->window->editor().set_sample_rate(sample_rate);
}

void set_host_scale(NymEditor* editor, double scale) { editor->window->set_host_scale(scale); }

void size(const NymEditor* editor, int32_t* width, int32_t* height) {
    const nym_editor::Editor& e = editor->window->editor();
    *width = e.pixel_width();
    *height = e.pixel_height();
}

void minimum_size(const NymEditor* editor, int32_t* width, int32_t* height) {
    const nym_editor::Editor& e = editor->window->editor();
    *width = e.minimum_width();
    *height = e.minimum_height();
}

void set_size(NymEditor* editor, int32_t width, int32_t height) {
    editor->window->set_size(width, height);
}

// Filled by position, so the order must match the fields of NymEditorEntry. Entries of the same
// signature, such as size and minimum_size, could be swapped without a compile error.
constexpr NymEditorEntry kEntry = {
    NYM_EDITOR_ABI_VERSION, create,         destroy,     attach,       window,
    connection_fd,          idle,           set_visible, set_value,    value,
    set_sample_rate,        set_host_scale, size,        minimum_size, set_size,
};

}  // namespace

// Only the exact version gets the table. It is static, so the pointer holds while the module is
// mapped and is not freed.
extern "C" NYM_EDITOR_EXPORT const NymEditorEntry* nym_editor_entry(uint32_t abi_version) {
    return abi_version == NYM_EDITOR_ABI_VERSION ? &kEntry : nullptr;
}
