// The input and output peak meters: for each of the four channels (input left, right,
// output left, right) the bar, which rises at once to a block's sample peak and falls
// back at kFallDbPerSecond, and a peak mark held kHoldSeconds before it falls the same
// way; for the input and for the output a clip light, lit by a sample that reaches
// full scale (0 dBFS) or is not a number, and kept lit until reset. With no audio (the
// host stopped) bar and mark fall to kFloorDb, where they rest.
//
// Sample peaks, not the peaks between samples. Plain arithmetic, no time of its own: the
// editor says how much time has passed.
#pragma once

#include "editor/audio_frames.h"

#include <cstdint>

namespace nym_editor {

class LevelMeters {
public:
    static constexpr int32_t kChannels = 4;  // input L, R, output L, R
    static constexpr double kFloorDb = -70.0;
    static constexpr double kFallDbPerSecond = 20.0;
    static constexpr double kHoldSeconds = 1.5;
    enum Side : int32_t { Input = 0, Output = 1 };

    // A stretch of audio, heard after `elapsed_seconds` more of the meters' fall.
    void feed(const AudioFrames& frames);
    void advance(double elapsed_seconds);
    void reset_clip(Side side) { clipped_[side] = false; }

    // dBFS, kFloorDb for silence.
    double level_db(int32_t channel) const { return level_db_[channel]; }
    double held_db(int32_t channel) const { return held_db_[channel]; }
    bool clipped(Side side) const { return clipped_[side]; }
    // Whether bar or mark is above the floor: the meters still move.
    bool moving() const;

private:
    double level_db_[kChannels] = {kFloorDb, kFloorDb, kFloorDb, kFloorDb};
    double held_db_[kChannels] = {kFloorDb, kFloorDb, kFloorDb, kFloorDb};
    double held_for_[kChannels] = {};  // seconds since the mark was set
    bool clipped_[2] = {};
};

}  // namespace nym_editor
