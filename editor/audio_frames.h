// A stretch of the audio the plug-in heard, handed to the editor on its UI thread: the
// stereo input and the output (after the output level), `frames` samples per channel.
#pragma once

#include <cstdint>

namespace nym_editor {

struct AudioFrames {
    const float* input[2];
    const float* output[2];
    int32_t frames;
    bool bypassed;
};  // the pointers are valid for the call only

}  // namespace nym_editor
