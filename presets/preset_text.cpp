/*
 * Turns preset text into a PresetText record and back, with fixed buffers on the stack.
 * parse_preset cuts the text into lines, finds a parameter's row in kParameters and hands its
 * value to parse_value, which uses read_number for the digits and the table for unit and range;
 * the row is also the index into the values. format_preset walks the same table to write.
 * read_preset_path loads a file for the parser. Errors travel as text in the caller's buffer
 * beside a false result.
 */
#include "preset_text.h"

#include "dsp/description.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace nym_presets {
namespace {

using nym_params::kNumValues;
using nym_params::kParameters;

constexpr std::string_view kMagic = "Nym3BandEQ preset";

// string_view's substr throws for a start beyond the end; these clamp instead.
std::string_view head(std::string_view s, size_t n) {
    // An `n` of npos gives the whole string, which parse_preset relies on for a last line without
    // a newline.
    return std::string_view(s.data(), std::min(n, s.size()));
}
std::string_view tail(std::string_view s, size_t from) {
    return from >= s.size() ? std::string_view()
                            : std::string_view(s.data() + from, s.size() - from);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int32_t row_named(std::string_view name) {
    for (int32_t i = 0; i < kNumValues; ++i)
        if (iequal(name, kParameters[i].name)) return i;
    return -1;
}

__attribute__((format(printf, 3, 4))) bool fail(char* error, size_t size, const char* format, ...) {
    if (error != nullptr && size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error, size, format, args);
        va_end(args);
    }
    return false;
}

// "%.*s" takes its length as an int, and a string_view has no terminator, so the length must go
// along. The cap of 200 keeps a very long line from filling the message.
int length(std::string_view s) { return static_cast<int>(std::min<size_t>(s.size(), 200)); }

void copy_text(std::string_view from, char* to, size_t size) {
    const size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// A decimal number at the start of `text` ("-2.5", "1e3", "+0.7"), read the same whatever
// the locale a host has set; its end in `end`. (The runtime's from_chars for doubles would
// bring the C++ runtime's exception machinery into the modules.)
bool read_number(std::string_view text, double& value, const char*& end) {
    // The shape is checked by hand first because strtod alone would also take "inf", "nan" and
    // hexadecimal. "0x10" ends after the "0" here and leaves "x10" to be checked as a unit.
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const size_t mark = i++;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // An "e" without digits after it is no exponent: the scan goes back to it, so "3eq" reads
        // as 3 with "eq" left over.
        if (digits() == 0) i = mark;
    }
    char buffer[64];
    // Up to 63 characters fit beside the terminator; longer ones are refused, since a cut number
    // could read as another value.
    if (i >= sizeof buffer) return false;
    const char point = *std::localeconv()->decimal_point;
    // strtod expects the decimal point of the current C locale, so under one with a comma "2.5" is
    // handed over as "2,5".
    for (size_t k = 0; k < i; ++k) buffer[k] = text[k] == '.' ? point : text[k];
    buffer[i] = '\0';
    char* parsed = nullptr;
    value = std::strtod(buffer, &parsed);
    if (parsed != buffer + i) return false;
    end = text.data() + i;
    return true;
}

// A value as the file gives it: On/Off for a switch, else a number and its unit if any.
bool parse_value(int32_t row, std::string_view text, double& value, const char*& why, char* range,
                 size_t range_size) {
    // On failure `why` points to a literal or into `range`, so the caller's `range` must live
    // until the message is written. `value` is set only on success.
    const nym_params::Parameter& p = kParameters[row];
    if (p.text == nym_params::TextForm::OnOff) {
        if (iequal(text, "on") || text == "1") {
            value = 1.0;
            return true;
        }
        if (iequal(text, "off") || text == "0") {
            value = 0.0;
            return true;
        }
        why = "is On or Off";
        return false;
    }
    double number = 0.0;
    const char* end = nullptr;
    if (!read_number(text, number, end)) {
        why = "needs a number";
        return false;
    }
    // For "100 Hz" read_number stops after "100" and the rest, trimmed, is "Hz"; "100Hz" gives the
    // same.
    const std::string_view unit =
        trim(std::string_view(end, static_cast<size_t>(text.data() + text.size() - end)));
    const char* label = nym_params::unit_label(p.unit);
    if (!unit.empty() && !iequal(unit, label)) {
        std::snprintf(range, range_size, "is in %s", *label != '\0' ? label : "no unit");
        why = range;
        return false;
    }
    // Both limits are themselves allowed. Written as a negated test, this would also refuse a NaN,
    // for which both comparisons are false.
    if (!(number >= p.minimum && number <= p.maximum)) {
        char low[32], high[32];
        format_exact(p.minimum, low, sizeof low);
        format_exact(p.maximum, high, sizeof high);
        std::snprintf(range, range_size, "is outside %s to %s", low, high);
        why = range;
        return false;
    }
    value = number;
    return true;
}

}  // namespace

size_t format_exact(double value, char* text, size_t size) {
    char buffer[64];
    // Without a precision, to_chars picks the shortest exact digits, whatever the locale. The
    // length returned is the full one even when the copy is cut: -2.5 into 3 bytes leaves "-2" and
    // returns 4.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    const size_t n = ec == std::errc() ? static_cast<size_t>(end - buffer) : 0;
    if (size > 0) {
        const size_t copied = std::min(n, size - 1);
        std::memcpy(text, buffer, copied);
        text[copied] = '\0';
    }
    return n;
}

bool parse_preset(std::string_view text, PresetText& out, char* error, size_t error_size) {
    // Starting from the defaults is what lets a file leave values out. The work is done on this
    // local record, and `out` is assigned only once the whole text has passed.
    PresetText preset{default_values(), {}, {}};
    std::array<bool, kNumValues> seen{};
    size_t line_number = 0;
    bool header = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = head(text, end);
        text = end == std::string_view::npos ? std::string_view() : tail(text, end + 1);
        ++line_number;
        const unsigned long n = static_cast<unsigned long>(line_number);
        // Comes before the messages below, which print pieces of the line with "%.*s" and would
        // stop at a zero byte.
        if (line.find('\0') != std::string_view::npos)
            return fail(error, error_size, "line %lu: the file is not text", n);
        // Also takes off the carriage return of Windows line endings.
        line = trim(line);
        if (!header) {
            // A UTF-8 byte-order mark some editors add is no part of the text.
            if (head(line, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
            if (head(line, kMagic.size()) != kMagic)
                return fail(
                    error, error_size,
                    "not a Nym3BandEQ preset (the first line must read \"Nym3BandEQ preset 1\")");
            // The whole rest of the line must be the number: "1x" and "1.0" leave characters over
            // and are refused, as is an empty one. With kFileVersion at 1, only version 1 gets
            // past this and the next check.
            const std::string_view version_text = trim(tail(line, kMagic.size()));
            int version = 0;
            const auto [vend, ec] = std::from_chars(
                version_text.data(), version_text.data() + version_text.size(), version);
            if (ec != std::errc() || vend != version_text.data() + version_text.size() ||
                version < 1)
                return fail(error, error_size,
                            "line %lu: the version \"%.*s\" is not a whole number", n,
                            length(version_text), version_text.data());
            if (version > kFileVersion)
                return fail(
                    error, error_size,
                    "the preset was written by a newer Nym3BandEQ (file version %d; this one reads "
                    "version %d): update the plug-in to load it",
                    version, kFileVersion);
            header = true;
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        const size_t colon = line.find(':');
        if (equals == std::string_view::npos && colon != std::string_view::npos) {
            const std::string_view key = trim(head(line, colon));
            const std::string_view value = trim(tail(line, colon + 1));
            if (iequal(key, "name")) {
                copy_text(value, preset.name, sizeof preset.name);
                continue;
            }
            if (iequal(key, "description")) {
                copy_text(value, preset.description, sizeof preset.description);
                continue;
            }
            return fail(error, error_size,
                        "line %lu: unknown field \"%.*s\" (a value reads NAME = VALUE)", n,
                        length(key), key.data());
        }
        if (equals == std::string_view::npos)
            return fail(error, error_size, "line %lu: \"%.*s\" is not NAME = VALUE", n,
                        length(line), line.data());
        const std::string_view name = trim(head(line, equals));
        const std::string_view value = trim(tail(line, equals + 1));
        const int32_t row = row_named(name);
        if (row < 0)
            return fail(error, error_size, "line %lu: no parameter is named \"%.*s\"", n,
                        length(name), name.data());
        if (seen[static_cast<size_t>(row)])
            return fail(error, error_size, "line %lu: \"%s\" is given twice", n,
                        kParameters[row].name);
        const char* why = "";
        char range[96];
        double number = 0.0;
        if (!parse_value(row, value, number, why, range, sizeof range))
            return fail(error, error_size, "line %lu: \"%.*s\" for \"%s\": the value %s", n,
                        length(value), value.data(), kParameters[row].name, why);
        preset.values[static_cast<size_t>(row)] = number;
        seen[static_cast<size_t>(row)] = true;
    }
    // The first line either sets `header` or returns, so it is still false here only when the text
    // has no bytes at all.
    if (!header) return fail(error, error_size, "the file is empty");
    out = preset;
    return true;
}

size_t format_preset(const PresetText& preset, char* text, size_t size) {
    size_t used = 0;
    // `used` grows by the full length of a piece whether or not it fits, and so ends as the length
    // needed. With a size of 10, the 20-byte first line leaves 9 bytes and a zero in `text`;
    // `used` is then 20 and later pieces are only counted. Testing used < size also keeps size - 1
    // - used from wrapping.
    const auto add = [&](const char* piece) {
        const size_t n = std::strlen(piece);
        if (used < size) {
            const size_t copied = std::min(n, size - 1 - used);
            std::memcpy(text + used, piece, copied);
            text[used + copied] = '\0';
        }
        used += n;
    };
    if (size > 0) text[0] = '\0';
    char line[512];
    std::snprintf(line, sizeof line, "%.*s %d\n", static_cast<int>(kMagic.size()), kMagic.data(),
                  kFileVersion);
    add(line);
    if (preset.name[0] != '\0') {
        add("Name: ");
        add(preset.name);
        add("\n");
    }
    if (preset.description[0] != '\0') {
        add("Description: ");
        add(preset.description);
        add("\n");
    }
    // Each row is written, defaults included, so a saved preset keeps its values if a default
    // changes later.
    for (int32_t i = 0; i < kNumValues; ++i) {
        const nym_params::Parameter& p = kParameters[i];
        const double value = preset.values[static_cast<size_t>(i)];
        char number[64];
        if (p.text == nym_params::TextForm::OnOff) {
            std::snprintf(number, sizeof number, "%s", value >= 0.5 ? "On" : "Off");
        } else {
            char digits[48];
            format_exact(value, digits, sizeof digits);
            const char* unit = nym_params::unit_label(p.unit);
            // Positive decibels get a sign: 2.5 becomes "+2.5 dB" while 0 stays "0 dB".
            // read_number accepts the "+".
            std::snprintf(number, sizeof number, "%s%s%s%s",
                          p.unit == nym_params::Unit::Decibel && value > 0.0 ? "+" : "", digits,
                          *unit != '\0' ? " " : "", unit);
        }
        std::snprintf(line, sizeof line, "%s = %s\n", p.name, number);
        add(line);
    }
    return used;
}

bool read_preset_path(const char* path, PresetText& out, char* error, size_t error_size) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return fail(error, error_size, "cannot open \"%s\"", path);
    static_assert(kLargestFile <= 16 * 1024, "read on the stack");
    // One byte more than allowed: if fread fills it, the file is over the limit, and its size need
    // not be asked for separately.
    char buffer[kLargestFile + 1];
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    // A short read can mean the end of the file or an error; ferror tells them apart and must be
    // asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return fail(error, error_size, "cannot read \"%s\"", path);
    if (got > kLargestFile)
        return fail(error, error_size, "\"%s\" is too large for a preset", path);
    // A buffer of its own, because the message is printed into `error` behind the path, and
    // snprintf may not read from where it writes.
    char why[400];
    if (!parse_preset(std::string_view(buffer, got), out, why, sizeof why))
        return fail(error, error_size, "%s: %s", path, why);
    return true;
}

bool user_folder_path(char* out, size_t size) {
    int n = -1;
#ifdef _WIN32
    const char* appdata = std::getenv("APPDATA");
    if (appdata == nullptr || *appdata == '\0') return false;
    n = std::snprintf(out, size, "%s\\Nym3BandEQ\\Presets", appdata);
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (config != nullptr && *config == '/') {
        n = std::snprintf(out, size, "%s/nym3bandeq/presets", config);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') return false;
        n = std::snprintf(out, size, "%s/.config/nym3bandeq/presets", home);
    }
#endif
    // snprintf returns the length it needed, so an `n` of `size` or more means the path was cut,
    // and a cut path would name another folder.
    return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace nym_presets
