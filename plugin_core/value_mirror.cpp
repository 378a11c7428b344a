/*
 * Keeps the newest value of each parameter in an atomic slot that any thread may read, and turns
 * those slots into a state record and back. store() checks the index but not the value, so range
 * and finiteness have to be settled beforehand with valid_value(). request_changes() compares a
 * wanted record with the engine's current settings and passes on only the differences.
 */
#include "plugin_core/value_mirror.h"

#include <algorithm>
#include <cmath>

namespace nym_core {

ValueMirror::ValueMirror() {
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) {
        values_[i].store(nym_params::kParameters[i].default_value, std::memory_order_relaxed);
    }
}

double ValueMirror::load(int32_t index) const {
    if (!nym_params::is_value(index)) return 0.0;
    return values_[index].load(std::memory_order_relaxed);
}

void ValueMirror::store(int32_t index, double value) {
    if (nym_params::is_value(index)) values_[index].store(value, std::memory_order_relaxed);
}

// Rows are loaded one by one, so a record taken while another thread stores can mix older and
// newer values.
nym_dsp::StateRecord ValueMirror::record() const {
    nym_dsp::StateRecord record;
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) nym_dsp::set_value(record, i, load(i));
    return record;
}

void ValueMirror::store(const nym_dsp::StateRecord& record) {
    for (int32_t i = 0; i < nym_params::kNumValues; ++i) store(i, nym_dsp::value_of(record, i));
}

bool valid_value(int32_t index, double value, double& valid) {
    if (!nym_params::is_value(index) || !std::isfinite(value)) return false;
    const nym_params::Parameter& p = nym_params::kParameters[index];
    valid = std::clamp(value, p.minimum, p.maximum);
    if (p.kind == nym_params::Switch) {
        // The midpoint goes to the maximum: with a range of 0 to 1, 0.5 becomes 1 and 0.49 becomes
        // 0.
        valid = valid >= 0.5 * (p.minimum + p.maximum) ? p.maximum : p.minimum;
    } else if ((p.flags & nym_params::flag::Stepped) != 0) {
        valid = std::round(valid);
    }
    return true;
}

// Settings are compared exactly, so even a tiny difference in the output level makes a request.
void request_changes(nym_dsp::Engine& engine, const nym_dsp::StateRecord& wanted) {
    for (int32_t b = 0; b < nym_dsp::kBandsPerChannel; ++b) {
        if (wanted.bands[b] != engine.band_setting(b)) engine.set_band(b, wanted.bands[b]);
    }
    if (wanted.bypass != engine.bypass()) engine.set_bypass(wanted.bypass);
    if (wanted.output_db != engine.output_level()) engine.set_output_level(wanted.output_db);
    if (wanted.listen != engine.listen()) engine.set_listen(wanted.listen);
}

}  // namespace nym_core
