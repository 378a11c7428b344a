// The newest value of every parameter, for formats whose hosts read values back from any
// thread while the audio thread moves them: one atomic per row of dsp/description.h, in
// physical units (the bypass 0 or 1), and its conversion to and from the state record.
#pragma once

#include "dsp/description.h"
#include "dsp/state_record.h"

#include <atomic>
#include <cstdint>

namespace nym_core {

class ValueMirror {
public:
    // Every value at its default.
    ValueMirror();

    // An index outside the table reads 0 and is not stored.
    double load(int32_t index) const;
    void store(int32_t index, double value);

    nym_dsp::StateRecord record() const;
    void store(const nym_dsp::StateRecord& record);

private:
    static_assert(std::atomic<double>::is_always_lock_free);
    std::atomic<double> values_[nym_params::kNumValues];
};

// A host's plain value made valid for parameter `index`: clamped into its range, a switch
// to the nearer of its ends. False, and nothing to store, for a value that is not a finite
// number or an index outside the table.
bool valid_value(int32_t index, double value, double& valid);

// Requests of the engine what differs from `wanted`: a band asked for the setting it
// already has keeps sounding exactly as it does.
void request_changes(nym_dsp::Engine& engine, const nym_dsp::StateRecord& wanted);

}  // namespace nym_core
