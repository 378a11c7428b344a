#include "dsp/parameter_text.h"

#include "dsp/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
        if (lower(begin[i]) != lower(word[i])) return false;
    }
    return true;
}

// A decimal number: digits with an optional point and an optional exponent, no sign.
// Written here rather than taken from the library: std::from_chars brings the C++
// runtime's exception machinery into a module, and strtod follows the process's locale.
// Up to 19 significant digits are kept; with a value of at most 2^53 and a power of ten up
// to 10^22 the result is the correctly rounded one (both factors are exact, and one
// multiplication or division rounds once), which covers everything a user types.
const char* read_decimal(const char* p, const char* end, double& number) {
    uint64_t digits = 0;
    int significant = 0;
    int exponent = 0;
    bool any_digit = false;
    auto take_digit = [&](char c, bool after_point) {
        any_digit = true;
        if (digits == 0 && c == '0') {
            if (after_point) --exponent;
            return;
        }
        if (significant < 19) {
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            ++significant;
            if (after_point) --exponent;
        } else if (!after_point) {
            ++exponent;
        }
    };
    while (p < end && *p >= '0' && *p <= '9') take_digit(*p++, false);
    if (p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') take_digit(*p++, true);
    }
    if (!any_digit) return nullptr;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
        if (q == end || *q < '0' || *q > '9') return nullptr;
        int e = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            if (e < 10000) e = e * 10 + (*q - '0');
            ++q;
        }
        exponent += negative ? -e : e;
        p = q;
    }
    double value = static_cast<double>(digits);
    double power = 1.0;
    for (int i = 0; i < std::abs(exponent) && power < 1e308; ++i) power *= 10.0;
    value = exponent < 0 ? value / power : value * power;
    number = value;
    return p;
}

// "On", "Off", "1", "0", case ignored.
bool parse_on_off(const char* begin, const char* end, double& value) {
    if (equals_ignoring_case(begin, end, "on") || equals_ignoring_case(begin, end, "1")) {
        value = 1.0;
        return true;
    }
    if (equals_ignoring_case(begin, end, "off") || equals_ignoring_case(begin, end, "0")) {
        value = 0.0;
        return true;
    }
    return false;
}

// One of a stepped row's names, case ignored, or its step as a whole number.
bool parse_choice(const Parameter& p, const char* begin, const char* end, double& value) {
    for (int32_t i = 0; i <= p.steps; ++i) {
        if (equals_ignoring_case(begin, end, p.choices[i])) {
            value = i;
            return true;
        }
    }
    double number = 0.0;
    const char* after = read_decimal(begin, end, number);
    if (after != end || number != std::floor(number) || number < p.minimum || number > p.maximum)
        return false;
    value = number;
    return true;
}

}  // namespace

namespace {

int write_number(Kind kind, double value, bool with_unit, char* text, size_t size) {
    switch (kind) {
    case Quality: return std::snprintf(text, size, "%.2f", value);
    case Frequency:
        if (with_unit && value >= 1000.0)
            return std::snprintf(text, size, "%.2f kHz", value / 1000.0);
        return std::snprintf(text, size, with_unit ? "%.1f Hz" : "%.1f", value);
    case Level:
    case OutputLevel:
        // A level that rounds to zero reads "0.0", never "-0.0".
        if (std::fabs(value) < 0.05) value = 0.0;
        return std::snprintf(text, size, with_unit ? "%+.1f dB" : "%+.1f", value);
    default: break;
    }
    return std::snprintf(text, size, "%g", value);
}

}  // namespace

size_t format_value(int32_t index, double value, bool with_unit, char* text, size_t size) {
    if (text == nullptr || size == 0) return 0;
    if (!is_value(index)) {
        text[0] = '\0';
        return 0;
    }
    const Parameter& p = kParameters[index];
    int n;
    if (p.text == TextForm::OnOff) {
        n = std::snprintf(text, size, "%s", value >= 0.5 ? "On" : "Off");
    } else if (p.text == TextForm::Choice) {
        // A value that is no number reads as the first choice.
        const double step =
            std::isfinite(value) ? std::round(std::clamp(value, p.minimum, p.maximum)) : p.minimum;
        n = std::snprintf(text, size, "%s", p.choices[static_cast<int32_t>(step)]);
    } else {
        n = write_number(kind_of(index), value, with_unit, text, size);
    }
    if (n < 0) {
        text[0] = '\0';
        return 0;
    }
    return std::min(static_cast<size_t>(n), size - 1);
}

bool parse_value(int32_t index, const char* text, double& value) {
    if (text == nullptr || !is_value(index)) return false;
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end && is_space(*p)) ++p;
    while (end > p && is_space(end[-1])) --end;
    if (kParameters[index].text == TextForm::OnOff) return parse_on_off(p, end, value);
    if (kParameters[index].text == TextForm::Choice)
        return parse_choice(kParameters[index], p, end, value);

    // from_chars takes no leading plus, which users type for boosts.
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p == '+' || *p == '-') return false;
    double number = 0.0;
    p = read_decimal(p, end, number);
    if (p == nullptr || !std::isfinite(number)) return false;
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
        } else if (kind == Level || kind == OutputLevel) {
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
