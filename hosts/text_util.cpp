/*
 * Trims, parses and formats short texts. The number parsers build on each other:
 * parse_leading_number() decides what counts as a number, parse_number() adds that nothing may
 * follow it, and displayed_number() scales it by the unit that follows. Text that does not parse
 * gives an empty optional, not an exception.
 */
#include "text_util.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace text {

std::string trim(std::string_view s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    return std::string(s.substr(begin, end - begin));
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// Checks the first characters by hand, then lets strtod find the end of the number. "-3.0 dB" has
// its first digit at position 1, strtod stops at the blank, and the result is -3.0 with "dB". A
// lone "." passes the digit test but is refused because strtod consumes nothing.
std::optional<LeadingNumber> parse_leading_number(std::string_view s) {
    const std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    // strtod would also take "inf", "nan" and hexadecimal forms; a value typed by a user
    // or shown by a plug-in that looks like that is not a physical value.
    const size_t start = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (start == t.size()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(t[start]);
    if (!std::isdigit(first) && first != '.') return std::nullopt;
    if (t.size() > start + 1 && t[start] == '0' && (t[start + 1] == 'x' || t[start + 1] == 'X'))
        return std::nullopt;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return LeadingNumber{value, trim(std::string_view(end))};
}

std::optional<double> parse_number(std::string_view s) {
    const auto leading = parse_leading_number(s);
    if (!leading || !leading->rest.empty()) return std::nullopt;
    return leading->value;
}

std::optional<double> displayed_number(const std::string& display) {
    const auto leading = parse_leading_number(display);
    if (!leading) return std::nullopt;
    // "2.5 kHz" leaves "kHz" and gives 2500; "3 dB" stays 3.
    if (!leading->rest.empty() && (leading->rest[0] == 'k' || leading->rest[0] == 'K'))
        return leading->value * 1000.0;
    return leading->value;
}

std::optional<long long> parse_integer(std::string_view s) {
    const std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return std::nullopt;
    // strtoll would stop at the first other character and read "12x" as 12, so everything after
    // the sign must be a digit.
    for (size_t k = i; k < t.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(t.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

std::string four_char_text(int32_t code) {
    const auto bits = static_cast<uint32_t>(code);
    std::string out;
    // Highest byte first: 0x41424344 gives "ABCD", and a zero byte becomes '.'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((bits >> shift) & 0xFF);
        out.push_back(std::isprint(c) ? static_cast<char>(c) : '.');
    }
    return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ", ";
        out += '"' + item + '"';
    }
    return out;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Measuring uses up an argument list, so the copy is measured and the original kept for
    // writing.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    // The size leaves out the terminator; the extra 1 lets vsnprintf put it where the string
    // already keeps its own.
    if (size > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

}  // namespace text
