// The CLAP editor of one instance: the shared editor, in the module nym3bandeq-editor.so
// beside this one, embedded in the host's X11 window. The module is opened with dlopen
// only when the host creates the editor, so the plug-in's own module needs no X11 or cairo
// and still loads where neither is installed; when the editor module is missing or the X
// server cannot be reached, create fails and nothing else changes.
//
// Every function on the main thread. Events are taken on the host's timer and, where the
// host offers it, whenever the X connection's descriptor is readable. On each timer tick
// the values the editor shows are compared with the plug-in's mirror, so changes from the
// host, automation and state loads move the handles; the editor's edits go the other way
// through the plug-in's begin_edit/edit/end_edit, which tell the host.
//
// On Windows (API "win32") the module is nym3bandeq-editor.dll, the host's HWND is the
// parent, and the editor's window runs its own timer (SetTimer), whose tick compares the
// values; no host timer is needed.
#pragma once

#include "clap/interface/abi.h"
#include "clap/interface/extensions.h"
#include "clap/nym3bandeq_clap.h"
#include "editor/editor_module.h"
#include "editor/editor_module_loader.h"

#include <cstdint>

namespace nym_clap {

// How often the editor is pumped on the host's timer: 50 times a second.
inline constexpr uint32_t kEditorTimerMs = 20;

class Nym3BandEQ_ClapGui {
public:
    Nym3BandEQ_ClapGui(Nym3BandEQ_CLAP& plugin, const clap::Host* host);
    ~Nym3BandEQ_ClapGui();
    Nym3BandEQ_ClapGui(const Nym3BandEQ_ClapGui&) = delete;
    Nym3BandEQ_ClapGui& operator=(const Nym3BandEQ_ClapGui&) = delete;

    static bool is_api_supported(const char* api, bool is_floating);
    bool create(const char* api, bool is_floating);
    void destroy();
    bool created() const { return editor_ != nullptr; }
    bool set_scale(double scale);
    bool size(uint32_t& width, uint32_t& height) const;
    bool adjust_size(uint32_t& width, uint32_t& height) const;
    bool set_size(uint32_t width, uint32_t height);
    bool set_parent(const clap::Window* window);
    bool show();
    bool hide();

    void on_timer(clap::Id timer_id);
    void on_fd(int fd, uint32_t flags);

private:
    static void begin_edit(void* context, int32_t index);
    static void perform_edit(void* context, int32_t index, double value);
    static void end_edit(void* context, int32_t index);
    static int32_t request_resize(void* context, int32_t width, int32_t height);
    static void tick(void* context);
    static int32_t read_audio(void* context, float* const* channels, int32_t capacity,
                              int32_t* bypassed);

    // Brings what the editor shows up to date with the plug-in, then takes its events.
    void pump();
    void push_values();

    Nym3BandEQ_CLAP& plugin_;
    const clap::Host* host_;

    nym_editor::EditorModule module_;
    const NymEditorEntry* entry_ = nullptr;
    NymEditor* editor_ = nullptr;
    bool window_gone_ = false;
    // Whether this editor holds the plug-in's audio tap (a second editor would not).
    bool tap_open_ = false;

    const clap::HostGui* host_gui_ = nullptr;
    const clap::HostTimerSupport* host_timer_ = nullptr;
    const clap::HostPosixFdSupport* host_fd_ = nullptr;
    clap::Id timer_id_ = clap::InvalidId;
    int fd_ = -1;

    // What the editor was last given or last sent, per value; NaN until the first push.
    double shown_[kParamCount];
    double shown_rate_ = 0.0;
};

}  // namespace nym_clap
