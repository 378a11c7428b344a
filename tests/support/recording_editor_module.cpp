// A stand-in for the editor module, for tests of a format's audio tap: put beside a copy of
// a plug-in module under the editor module's file name, it is what that plug-in opens when
// a host asks for an editor. It draws nothing and needs no X server; each idle (and each
// tick) it pulls every frame the plug-in's read_audio gives, and keeps them for the test,
// which reaches them through nym_recorded_audio in the same loaded copy.
#include "editor/editor_module.h"

#include <cstdint>
#include <new>
#include <vector>

namespace {

std::vector<float> recorded[4];
int32_t editors_alive = 0;

}  // namespace

struct NymEditor {
    NymEditorCallbacks callbacks;
    int32_t width = 820, height = 500;
};

namespace {

void pull(NymEditor* e) {
    if (e->callbacks.read_audio == nullptr) return;
    float chunk[4][300];
    float* channels[4] = {chunk[0], chunk[1], chunk[2], chunk[3]};
    for (;;) {
        int32_t bypassed = -1;
        const int32_t n = e->callbacks.read_audio(e->callbacks.context, channels, 300, &bypassed);
        if (n <= 0) break;
        for (int c = 0; c < 4; ++c) recorded[c].insert(recorded[c].end(), chunk[c], chunk[c] + n);
    }
}

NymEditor* create(const NymEditorCallbacks* callbacks, const NymEditorOptions*) {
    auto* e = new (std::nothrow) NymEditor{*callbacks};
    if (e != nullptr) ++editors_alive;
    return e;
}
void destroy(NymEditor* e) {
    delete e;
    --editors_alive;
}
int32_t attach(NymEditor*, uintptr_t) { return 1; }
uintptr_t window(const NymEditor*) { return 1; }
int connection_fd(const NymEditor*) { return -1; }
int32_t idle(NymEditor* e) {
    pull(e);
    return 1;
}
void set_visible(NymEditor*, int32_t) {}
void set_value(NymEditor*, int32_t, double) {}
double value(const NymEditor*, int32_t) { return 0.0; }
void set_sample_rate(NymEditor*, double) {}
void set_host_scale(NymEditor*, double) {}
void size(const NymEditor* e, int32_t* w, int32_t* h) {
    *w = e->width;
    *h = e->height;
}
void set_size(NymEditor* e, int32_t w, int32_t h) {
    e->width = w;
    e->height = h;
}

constexpr NymEditorEntry kEntry = {
    NYM_EDITOR_ABI_VERSION, create,         destroy,     attach, window,
    connection_fd,          idle,           set_visible, set_value, value,
    set_sample_rate,        set_host_scale, size,        size,   set_size,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const NymEditorEntry* nym_editor_entry(uint32_t v) {
    return v == NYM_EDITOR_ABI_VERSION ? &kEntry : nullptr;
}

// The frames of channel c (0, 1 input; 2, 3 output) pulled since the last clear.
extern "C" __attribute__((visibility("default"))) int64_t nym_recorded_audio(int32_t c,
                                                                         const float** data) {
    *data = recorded[c].data();
    return static_cast<int64_t>(recorded[c].size());
}

extern "C" __attribute__((visibility("default"))) void nym_recorded_clear() {
    for (auto& r : recorded) r.clear();
}
