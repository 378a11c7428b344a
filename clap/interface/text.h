// Text into the fixed character fields of the interface records.
#pragma once

#include <cstddef>
#include <cstring>

namespace clap {

// Copies text into a field of `capacity` bytes, always zero-terminated and with the rest
// of the field zeroed, so that nothing stale reaches the host. Text too long for the field
// is cut before the first character that does not fit: a multi-byte UTF-8 sequence is
// never split, as a host would show half a character as garbage. Null text is empty.
// Returns whether the whole text fitted.
inline bool copyText(char* field, std::size_t capacity, const char* text) {
    if (field == nullptr || capacity == 0) return false;
    if (text == nullptr) text = "";
    std::size_t length = 0;
    while (length + 1 < capacity && text[length] != '\0') ++length;
    const bool whole = text[length] == '\0';
    if (!whole) {
        // text[length] is the first byte left out; while it continues a sequence, the
        // sequence's earlier bytes go too.
        const auto continues = [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
        };
        while (length > 0 && continues(text[length])) --length;
    }
    std::memcpy(field, text, length);
    std::memset(field + length, 0, capacity - length);
    return whole;
}

template <std::size_t N> bool copyText(char (&field)[N], const char* text) {
    return copyText(field, N, text);
}

}  // namespace clap
