// What the editor needs of the plug-in it edits, whatever the format: every edit goes
// through the host (so automation records it and the host's own controls follow), in
// gestures of begin, one or more values, end. The format's editor glue implements it.
#pragma once

#include "dsp/description.h"

#include <cstdint>

namespace nym_editor {

// Indexes are the rows of dsp/description.h: 0..14 the band values, 15 the bypass (0 or 1).
constexpr int32_t kBypassIndex = nym_params::kBypassIndex;
constexpr int32_t kNumValues = nym_params::kNumValues;
// The values after the bypass: channels, band switches, shapes, output level, listen.
constexpr int32_t kLaterValues = kNumValues - kBypassIndex - 1;

class EditorHost {
public:
    // A gesture on one value: begin, any number of values in physical units, end.
    virtual void begin_edit(int32_t index) = 0;
    virtual void perform_edit(int32_t index, double value) = 0;
    virtual void end_edit(int32_t index) = 0;
    // The editor would like to be this many pixels; false when the host cannot resize it.
    virtual bool request_resize(int32_t width, int32_t height) {
        (void)width;
        (void)height;
        return false;
    }

protected:
    ~EditorHost() = default;
};

}  // namespace nym_editor
