// How the LV2 UI, a module of its own, reaches the plug-in's audio tap
// (plugin_core/audio_tap.h): through the host's instance-access feature (the plug-in's
// handle) and data-access feature (its extension_data), both offered by hosts that run
// the UI in the plug-in's process (jalv, Ardour), this table is had under
// kAudioTapExtensionUri. Every call in it runs the plug-in module's own code, so the two
// modules share no C++ object. Where the host offers neither, the UI works on, without
// audio: the meters rest at the floor.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

namespace nym_lv2 {

inline constexpr const char* kAudioTapExtensionUri = "urn:kx:nym3bandeq#audio-tap";

extern "C" {
struct AudioTapExtension {
    // UI thread: nonzero when this UI now holds the tap (one UI at a time).
    int32_t (*open)(LV2_Handle instance);
    void (*close)(LV2_Handle instance);
    // UI thread, while held: as NymEditorCallbacks::read_audio (editor/editor_module.h),
    // but *bypassed always 0: the UI has the Enabled port's value itself.
    int32_t (*read)(LV2_Handle instance, float* const* channels, int32_t capacity,
                    int32_t* bypassed);
};
}

}  // namespace nym_lv2
