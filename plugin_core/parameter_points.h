// One audio block with parameter changes at sample offsets: the block is cut at every
// point's offset, the engine processes the frames before it, and the point's value takes
// effect from its frame on. All points at one offset make one request per band they touch,
// so one transition, and a band whose setting does not change is not asked again.
#pragma once

#include "dsp/engine.h"
#include "dsp/state_record.h"
#include "plugin_core/value_mirror.h"

#include <algorithm>
#include <cstdint>

namespace nym_core {

struct ParameterPoint {
    uint32_t offset;  // frames into the block
    int32_t index;    // a row of dsp/description.h
    double value;     // plain and valid for the row
};

// `next_point(point)` gives the block's points in order of offset (none beyond `frames`),
// false once there are none left; `run(begin, end)` processes frames [begin, end), never
// empty. Each point's value also goes into `mirror`.
template <typename NextPoint, typename Run>
void run_block(nym_dsp::Engine& engine, ValueMirror& mirror, uint32_t frames,
               NextPoint&& next_point, Run&& run) {
    ParameterPoint point{};
    bool have_point = next_point(point);
    uint32_t done = 0;
    while (have_point) {
        const uint32_t at = std::max(done, std::min(point.offset, frames));
        if (at > done) run(done, at);
        done = at;
        nym_dsp::StateRecord wanted = nym_dsp::state_of(engine);
        do {
            mirror.store(point.index, point.value);
            nym_dsp::set_value(wanted, point.index, point.value);
            have_point = next_point(point);
        } while (have_point && std::max(done, std::min(point.offset, frames)) == at);
        request_changes(engine, wanted);
    }
    if (frames > done) run(done, frames);
}

}  // namespace nym_core
