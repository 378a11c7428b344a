// What an editor's timer does with the plug-in's audio: takes whatever the plug-in's tap
// holds, a chunk at a time, and hands it to the editor (editor/audio_frames.h); when none
// came, an empty stretch, so that the meters fall while the host stands still.
//
// For checks of the whole path (scripts/ci/55-editor.sh), the environment variable
// NYM3BANDEQ_EDITOR_REPORT may name a file into which the editor writes what it shows,
// a few times a second (written aside and renamed over it, so a reader never sees half):
// one line per item, a name and its values,
//     frames 96000            the frames heard since the editor opened
//     input_db -0.00 -0.00    the input meters' bars, dBFS
//     output_db -6.02 -6.02   the output meters'
//     clip 0 0                the input's and the output's clip lights
//     bypassed 0
//     analyser both           what the analyser shows: off, input, output or both
//     analyser_output 240.2 -16.99 720.7 -16.99
//                             per curve shown, its loudest tones (up to three, loudest
//                             first): the bin's centre in Hz and its level in dBFS
#pragma once

#include "editor/editor.h"

#include <cstdint>
#include <string>

namespace nym_editor {

// Copies up to `capacity` of the oldest frames the plug-in heard into channels[0..3]
// (input left, right, output left, right) and says whether the plug-in is bypassed; the
// frames copied, 0 when there are none.
using ReadAudio = int32_t (*)(void* context, float* const* channels, int32_t capacity,
                              int32_t* bypassed);

class AudioPump {
public:
    AudioPump();
    // One tick of the editor's timer; `read` may be null (no audio: the meters fall).
    void pump(Editor& editor, ReadAudio read, void* context);

private:
    void report(const Editor& editor, bool bypassed);

    static constexpr int32_t kChunk = 2048;
    // A tick takes at most this many chunks: more than the tap holds.
    static constexpr int32_t kMostChunks = 16;
    float samples_[4][kChunk];
    uint64_t frames_ = 0;
    std::string report_path_;  // empty: no report
    uint64_t last_report_us_ = 0;
};

// What the report says the editor shows.
std::string shown_report(const Editor& editor, uint64_t frames, bool bypassed);

}  // namespace nym_editor
