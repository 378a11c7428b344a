// Small text helpers shared by the hosts and the command-line host's subcommands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

std::string trim(std::string_view s);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// The whole of s as a number ("+6", "-0.5", "2500", "1e3"); nothing else may follow
// except surrounding blanks.
std::optional<double> parse_number(std::string_view s);

// A number at the start of s and what follows it, blanks trimmed: "2.50 kHz" gives
// 2.5 and "kHz".
struct LeadingNumber {
    double value;
    std::string rest;
};
std::optional<LeadingNumber> parse_leading_number(std::string_view s);

std::optional<long long> parse_integer(std::string_view s);

// The physical value a display text stands for: its leading number, scaled by 1000 when
// the unit that follows starts with "k" (as in "2.5 kHz"). Empty for texts that are not
// numbers.
std::optional<double> displayed_number(const std::string& display);

// A four-character code as the characters it holds, non-printable ones as '.'.
std::string four_char_text(int32_t code);

// "a, b, c" with each item in double quotes.
std::string quoted_list(const std::vector<std::string>& items);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace text
