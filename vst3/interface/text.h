// Text as the records and methods carry it: UTF-16 in String128 buffers and the char16_t
// fields, 8-bit in the factory records. Every copy truncates to the buffer, never cuts a
// character in two and always terminates.
#pragma once

#include <cstddef>
#include <string_view>

namespace vst3 {

// UTF-8 into `capacity` UTF-16 units, the terminating NUL included. Malformed input becomes
// U+FFFD. Returns the number of units written before the NUL.
size_t utf8ToUtf16(std::string_view text, char16_t* out, size_t capacity);

template <size_t N> size_t copyToUtf16(char16_t (&out)[N], std::string_view text) {
    return utf8ToUtf16(text, out, N);
}

// UTF-16 from the host, read up to its NUL or `maxUnits` units, into `capacity` bytes of
// UTF-8, the NUL included. Unpaired surrogates become U+FFFD. Null text reads as empty.
// Returns the number of bytes written before the NUL.
size_t utf16ToUtf8(const char16_t* text, size_t maxUnits, char* out, size_t capacity);

// 8-bit text into a fixed field: at most `capacity` - 1 bytes, never ending inside a
// UTF-8 sequence. Returns the number of bytes written before the NUL.
size_t truncateUtf8(std::string_view text, char* out, size_t capacity);

template <size_t N> size_t copyToString8(char (&out)[N], std::string_view text) {
    return truncateUtf8(text, out, N);
}

}  // namespace vst3
