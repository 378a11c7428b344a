// The test's side of tests/support/recording_editor_module.cpp: the frames the stand-in
// editor pulled from a plug-in, read from the copy of the stand-in that the plug-in
// loaded (found by its path; dlopen gives the same copy back).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nym_test {

struct RecordedAudio {
    std::vector<float> channels[4];  // input left, right, output left, right

    // Empty when the stand-in is not loaded (the plug-in never opened an editor).
    static RecordedAudio take(const std::string& module_path, bool clear = true) {
        RecordedAudio r;
        void* library = dlopen(module_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) return r;
        using Read = int64_t (*)(int32_t, const float**);
        using Clear = void (*)();
        const auto read = reinterpret_cast<Read>(dlsym(library, "nym_recorded_audio"));
        const auto wipe = reinterpret_cast<Clear>(dlsym(library, "nym_recorded_clear"));
        if (read != nullptr) {
            for (int32_t c = 0; c < 4; ++c) {
                const float* data = nullptr;
                const int64_t n = read(c, &data);
                r.channels[c].assign(data, data + n);
            }
        }
        if (clear && wipe != nullptr) wipe();
        dlclose(library);
        return r;
    }
};

}  // namespace nym_test
