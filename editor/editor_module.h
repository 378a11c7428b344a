// The editor as a module of its own, `nym3bandeq-editor.so` (on Windows
// `nym3bandeq-editor.dll`), for plug-in formats whose module must load where no X11 or
// cairo library (on Windows: no GDI+) is there (CLAP, VST3): the plug-in finds it beside
// itself and opens it (dlopen, LoadLibrary) only when the host asks for an editor.
// Its one exported symbol, nym_editor_entry, hands out this table of C functions; the
// format passes its side in as a table of callbacks, so the module knows no format.
//
// Every call on the host's UI thread. An editor is made without a window (its size and
// scale can be asked and set first), put into the host's window with attach, and freed
// with destroy, which closes its connection to the X server. On X11 it is pumped with idle
// from the host's timer or when its connection's descriptor is readable; on Windows the
// window's own timer pumps it and calls the plug-in's tick first. Each pump first pulls
// the audio the plug-in heard since the last (read_audio) for the meters.
//
// This header is the whole contract between the two modules: plain C records, no C++
// types, and nothing of X11, cairo or Win32.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define NYM_EDITOR_MODULE_FILE "nym3bandeq-editor.dll"
#else
#define NYM_EDITOR_MODULE_FILE "nym3bandeq-editor.so"
#endif
#define NYM_EDITOR_ENTRY_SYMBOL "nym_editor_entry"
// Raised whenever a record below changes; a module refuses any version but its own.
#define NYM_EDITOR_ABI_VERSION 3u

// What the editor needs of the plug-in, as in editor/editor_host.h: value indexes 0..14 are
// the parameters of dsp/parameters.h in physical units, 15 the bypass (0 or 1).
typedef struct NymEditorCallbacks {
    void* context;
    void (*begin_edit)(void* context, int32_t index);
    void (*perform_edit)(void* context, int32_t index, double value);
    void (*end_edit)(void* context, int32_t index);
    // The editor would like to be this many pixels (after a zoom); nonzero when the host
    // took the new size.
    int32_t (*request_resize)(void* context, int32_t width, int32_t height);
    // Windows: each tick of the window's timer, before it repaints, so that the plug-in
    // can push the host's values in. May be null; never called on X11 (the host pumps).
    void (*tick)(void* context);
    // Each pump (idle on X11, the window's timer on Windows): copies up to `capacity` of
    // the oldest frames the plug-in heard since the last call into channels[0..3] (input
    // left, right, output left after the output level, right), sets *bypassed to 1 when
    // the plug-in is bypassed, 0 otherwise, and returns the frames copied (0 for none).
    // Called again while it fills all `capacity`. May be null: the editor shows no audio.
    int32_t (*read_audio)(void* context, float* const* channels, int32_t capacity,
                          int32_t* bypassed);
} NymEditorCallbacks;

typedef struct NymEditorOptions {
    double sample_rate;
    double host_scale;         // 0 for none: the screen's dpi decides
    const char* display_name;  // null for $DISPLAY; unused on Windows
} NymEditorOptions;

typedef struct NymEditor NymEditor;

typedef struct NymEditorEntry {
    uint32_t abi_version;
    // Null when the X server cannot be reached. The callbacks record is copied.
    NymEditor* (*create)(const NymEditorCallbacks* callbacks, const NymEditorOptions* options);
    void (*destroy)(NymEditor* editor);
    // The child window inside `parent` (an X11 Window id, an HWND), shown; nonzero on
    // success.
    int32_t (*attach)(NymEditor* editor, uintptr_t parent);
    uintptr_t (*window)(const NymEditor* editor);   // 0 before attach
    int (*connection_fd)(const NymEditor* editor);  // -1 on Windows
    // Takes pending events and redraws; 0 once the host's window has gone with ours.
    int32_t (*idle)(NymEditor* editor);
    void (*set_visible)(NymEditor* editor, int32_t visible);
    void (*set_value)(NymEditor* editor, int32_t index, double value);
    double (*value)(const NymEditor* editor, int32_t index);
    void (*set_sample_rate)(NymEditor* editor, double sample_rate);
    void (*set_host_scale)(NymEditor* editor, double scale);
    // Sizes in device pixels.
    void (*size)(const NymEditor* editor, int32_t* width, int32_t* height);
    void (*minimum_size)(const NymEditor* editor, int32_t* width, int32_t* height);
    void (*set_size)(NymEditor* editor, int32_t width, int32_t height);
} NymEditorEntry;

// The table for `abi_version`; null for any other version.
typedef const NymEditorEntry* (*NymEditorEntryFunction)(uint32_t abi_version);

#ifdef __cplusplus
}
#endif
