/*
 * Converts text between UTF-8 and UTF-16 and copies 8-bit text, always into a buffer of fixed
 * size. Both conversions go one character at a time through a code point: decodeUtf8 feeds the
 * code that writes surrogate pairs, and the code that reads surrogate pairs feeds utf8Length and
 * encodeUtf8. Each loop checks that the whole character fits before writing any of it, with one
 * place held back for the terminator. A null buffer or a capacity of 0 is turned away first, which
 * also keeps `capacity - 1` from wrapping round.
 */
#include "vst3/interface/text.h"

#include <cstdint>

namespace vst3 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// One character from the front of `text`; `length` is how many bytes it took. A malformed
// sequence yields U+FFFD and consumes its longest valid-looking prefix (at least one byte),
// so the bytes after it are read afresh.
char32_t decodeUtf8(std::string_view text, size_t& length) {
    // `text` must not be empty, as its first byte is read unchecked; utf8ToUtf16 calls this only
    // while bytes remain.
    const auto lead = static_cast<unsigned char>(text[0]);
    length = 1;
    if (lead < 0x80u) return lead;
    size_t needed = 0;
    char32_t value = 0;
    // The bounds of the second byte exclude overlong forms, surrogates and values past
    // U+10FFFF.
    unsigned char low = 0x80u;
    unsigned char high = 0xBFu;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall to the last branch with stray
    // continuation bytes and leads above 0xF4.
    if (lead >= 0xC2u && lead <= 0xDFu) {
        needed = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0u && lead <= 0xEFu) {
        needed = 2;
        value = lead & 0x0Fu;
        // E0 9F BF would decode to 0x7FF, which fits in two bytes; hence the higher lower bound.
        if (lead == 0xE0u) low = 0xA0u;
        if (lead == 0xEDu) high = 0x9Fu;
    } else if (lead >= 0xF0u && lead <= 0xF4u) {
        needed = 3;
        value = lead & 0x07u;
        if (lead == 0xF0u) low = 0x90u;
        if (lead == 0xF4u) high = 0x8Fu;
    } else {
        return kReplacement;
    }
    for (size_t i = 1; i <= needed; ++i) {
        if (i >= text.size()) return kReplacement;
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool inRange = i == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
        if (!inRange) return kReplacement;
        value = (value << 6) | (byte & 0x3Fu);
        // Moves on only after a byte is accepted: E2 82 41 gives one U+FFFD with a length of 2,
        // and 41 is then decoded as a letter.
        length = i + 1;
    }
    return value;
}

size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void encodeUtf8(char32_t c, char* out) {
    const auto byte = [](char32_t bits) { return static_cast<char>(static_cast<uint8_t>(bits)); };
    switch (utf8Length(c)) {
    case 1: out[0] = byte(c); break;
    case 2:
        out[0] = byte(0xC0 | (c >> 6));
        out[1] = byte(0x80 | (c & 0x3F));
        break;
    case 3:
        out[0] = byte(0xE0 | (c >> 12));
        out[1] = byte(0x80 | ((c >> 6) & 0x3F));
        out[2] = byte(0x80 | (c & 0x3F));
        break;
    default:
        out[0] = byte(0xF0 | (c >> 18));
        out[1] = byte(0x80 | ((c >> 12) & 0x3F));
        out[2] = byte(0x80 | ((c >> 6) & 0x3F));
        out[3] = byte(0x80 | (c & 0x3F));
        break;
    }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

size_t utf8ToUtf16(std::string_view text, char16_t* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    size_t written = 0;
    while (!text.empty()) {
        size_t length = 0;
        const char32_t c = decodeUtf8(text, length);
        const size_t units = c >= 0x10000 ? 2 : 1;
        if (written + units > capacity - 1) break;
        if (units == 2) {
            // U+1F600 leaves an offset of 0xF600: the upper ten bits are 0x3D and the lower ten
            // 0x200, giving D83D DE00.
            const char32_t offset = c - 0x10000;
            out[written++] = static_cast<char16_t>(0xD800 + (offset >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(c);
        }
        text.remove_prefix(length);
    }
    out[written] = u'\0';
    return written;
}

size_t utf16ToUtf8(const char16_t* text, size_t maxUnits, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    size_t written = 0;
    size_t i = 0;
    while (text != nullptr && i < maxUnits && text[i] != u'\0') {
        char32_t c = text[i];
        size_t units = 1;
        if (isHighSurrogate(text[i])) {
            // The bound is tested before the next unit is read, so a pair split by `maxUnits`
            // becomes U+FFFD. `units` stays 1 here, and the unit after a lone surrogate is read on
            // its own.
            if (i + 1 < maxUnits && isLowSurrogate(text[i + 1])) {
                c = 0x10000 + ((char32_t{text[i]} - 0xD800) << 10) +
                    (char32_t{text[i + 1]} - 0xDC00);
                units = 2;
            } else {
                c = kReplacement;
            }
        } else if (isLowSurrogate(text[i])) {
            c = kReplacement;
        }
        const size_t bytes = utf8Length(c);
        if (written + bytes > capacity - 1) break;
        encodeUtf8(c, out + written);
        written += bytes;
        i += units;
    }
    out[written] = '\0';
    return written;
}

size_t truncateUtf8(std::string_view text, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Cut before a character whose bytes would not all fit (a sequence has at most three
    // continuation bytes).
    if (length < text.size()) {
        // text[length] is the first byte left out; if it is a continuation byte, the cut lies
        // inside a character. For 61 C3 A9 and a capacity of 3, length goes from 2 to 1 and only
        // 61 is copied.
        const size_t limit = length > 3 ? length - 3 : 0;
        while (length > limit && isContinuation(static_cast<unsigned char>(text[length]))) --length;
    }
    for (size_t i = 0; i < length; ++i) out[i] = text[i];
    out[length] = '\0';
    return length;
}

}  // namespace vst3
