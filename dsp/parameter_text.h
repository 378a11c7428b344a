// Parameter values as users read and type them: "1.00", "2.50 kHz", "+6.0 dB" out, and
// "2.5k", "2500", "+6", "-3 dB", "0.7" in. Shared by every format and the editor, so a value
// reads the same everywhere. No allocation: texts go into caller's buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nym_params {

// `index` is a row of dsp/description.h; a switch (the bypass) reads "On" or "Off".
//
// Writes the value of parameter `index` in its units, zero-terminated and cut to fit.
// With `with_unit` false the unit is left out (for hosts that show it beside the value),
// and frequencies are then always in Hz. Returns the length written.
size_t format_value(int32_t index, double value, bool with_unit, char* text, size_t size);

// Reads a typed value for parameter `index`: a number with an optional sign, an optional
// "k" (thousands) and an optional unit of the parameter's kind ("Hz", "kHz", "dB", case
// ignored), surrounded by spaces. A value outside the range is clamped into it. A switch
// takes "on", "off", "1" or "0", case ignored; a choice (channels, shape, listen) its name
// ("Mid", "cut"), case ignored, or its step as a whole number. False for anything else (nothing written to
// `value`).
bool parse_value(int32_t index, const char* text, double& value);

}  // namespace nym_params
