/*
 * Converts each block's sample peak to decibels and keeps a level and a held mark per channel.
 * Feeding only raises these and advancing only lowers them, both stopping at the floor, so
 * moving() turns false once enough time passes without sound.
 */
#include "editor/level_meters.h"

#include <algorithm>
#include <cmath>

namespace nym_editor {

void LevelMeters::feed(const AudioFrames& frames) {
    const float* channels[kChannels] = {frames.input[0], frames.input[1], frames.output[0],
                                        frames.output[1]};
    for (int32_t c = 0; c < kChannels; ++c) {
        if (channels[c] == nullptr || frames.frames <= 0) continue;
        float peak = 0.0f;
        bool clip = false;
        for (int32_t i = 0; i < frames.frames; ++i) {
            const float magnitude = std::fabs(channels[c][i]);
            // A NaN compares false: it lights the clip light and moves no bar.
            if (!(magnitude < 1.0f)) clip = true;
            if (magnitude > peak) peak = magnitude;
        }
        if (clip) clipped_[c / 2] = true;
        // An infinite level would never fall back, however much is subtracted, so it counts as 0
        // dB.
        if (!std::isfinite(peak)) peak = 1.0f;
        const double db =
            peak > 0.0f ? std::max(kFloorDb, 20.0 * std::log10(static_cast<double>(peak))) : kFloorDb;
        level_db_[c] = std::max(level_db_[c], db);
        // An equal peak also restarts the hold, so a steady tone keeps its mark.
        if (db >= held_db_[c]) {
            held_db_[c] = db;
            held_for_[c] = 0.0;
        }
    }
}

void LevelMeters::advance(double elapsed_seconds) {
    if (!(elapsed_seconds > 0.0)) return;
    for (int32_t c = 0; c < kChannels; ++c) {
        level_db_[c] = std::max(kFloorDb, level_db_[c] - kFallDbPerSecond * elapsed_seconds);
        // The mark waits out its hold, then falls for the rest of the time.
        const double held_before = held_for_[c];
        held_for_[c] += elapsed_seconds;
        // Only time past the hold counts: from 1.4 s, a 0.3 s step reaches 1.7 s, so the mark
        // falls for 0.2 s, or 4 dB.
        const double falling = std::min(elapsed_seconds, held_for_[c] - std::max(held_before, kHoldSeconds));
        if (falling > 0.0) held_db_[c] = std::max(kFloorDb, held_db_[c] - kFallDbPerSecond * falling);
    }
}

bool LevelMeters::moving() const {
    for (int32_t c = 0; c < kChannels; ++c)
        if (level_db_[c] > kFloorDb || held_db_[c] > kFloorDb) return true;
    return false;
}

}  // namespace nym_editor
