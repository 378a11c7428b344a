#include "dsp/parameter_text.h"

#include "dsp/parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace nym_params {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when [begin, end) equals `word`, case ignored.
bool equals_ignoring_case(const char* begin, const char* end, const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end - begin) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (lower(begin[i]) != word[i]) return false;
    }
    return true;
}

}  // namespace

size_t format_value(int32_t index, double value, bool with_unit, char* text, size_t size) {
    if (text == nullptr || size == 0) return 0;
    if (!is_valid(index)) {
        text[0] = '\0';
        return 0;
    }
    int n = 0;
    switch (kind_of(index)) {
    case Quality: n = std::snprintf(text, size, "%.2f", value); break;
    case Frequency:
        if (with_unit && value >= 1000.0) {
            n = std::snprintf(text, size, "%.2f kHz", value / 1000.0);
        } else {
            n = std::snprintf(text, size, with_unit ? "%.1f Hz" : "%.1f", value);
        }
        break;
    default:
        // A level that rounds to zero reads "0.0", never "-0.0".
        if (std::fabs(value) < 0.05) value = 0.0;
        n = std::snprintf(text, size, with_unit ? "%+.1f dB" : "%+.1f", value);
        break;
    }
    if (n < 0) {
        text[0] = '\0';
        return 0;
    }
    return std::min(static_cast<size_t>(n), size - 1);
}

bool parse_value(int32_t index, const char* text, double& value) {
    if (text == nullptr || !is_valid(index)) return false;
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end && is_space(*p)) ++p;
    while (end > p && is_space(end[-1])) --end;

    // from_chars takes no leading plus, which users type for boosts.
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p == '+' || *p == '-') return false;
    double number = 0.0;
    const std::from_chars_result read = std::from_chars(p, end, number);
    if (read.ec != std::errc() || !std::isfinite(number)) return false;
    p = read.ptr;
    while (p < end && is_space(*p)) ++p;

    double scale = 1.0;
    const Kind kind = kind_of(index);
    if (p != end) {
        bool known = false;
        if (kind == Frequency) {
            if (equals_ignoring_case(p, end, "k") || equals_ignoring_case(p, end, "khz")) {
                scale = 1000.0;
                known = true;
            } else {
                known = equals_ignoring_case(p, end, "hz");
            }
        } else if (kind == Level) {
            known = equals_ignoring_case(p, end, "db");
        } else {
            known = equals_ignoring_case(p, end, "q");
        }
        if (!known) return false;
    }

    double v = number * scale;
    if (negative) v = -v;
    const Range range = range_of(index);
    value = std::clamp(v, range.minimum, range.maximum);
    return true;
}

}  // namespace nym_params
