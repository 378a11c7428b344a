// Text conversions at the edges that hosts hit: characters outside the BMP, malformed input,
// and buffers too small for the text.
#include "vst3/interface/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Fill value for the units past the capacity. It occurs in none of the expected texts, so a write
// beyond the limit is visible.
constexpr char16_t kUntouched = 0x7777;

struct ToUtf16Case {
    const char* name;
    std::string_view utf8;
    // Counted in UTF-16 units with the terminator included, so 4 holds three letters.
    size_t capacity;
    std::u16string_view expected;
};

// A character outside the BMP takes two units: "a", a pair and the terminator need 4, so at 3 just
// "a" is kept. A valid start that is cut short becomes one U+FFFD, while bytes that cannot belong
// to a well-formed sequence get one each: two in the overlong row, three for the encoded
// surrogate.
const ToUtf16Case kToUtf16[] = {
    {"ascii", "Band 1 Gain", 128, u"Band 1 Gain"},
    {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", 128,
     u"\u00E9 \u20AC \U0001D11E"},
    {"truncated to the buffer", "abcdef", 4, u"abc"},
    {"exactly fills the buffer", "abc", 4, u"abc"},
    {"a pair is not split", "a\xF0\x9D\x84\x9E", 3, u"a"},
    {"a pair fits exactly", "a\xF0\x9D\x84\x9E", 4, u"a\U0001D11E"},
    {"room for the terminator only", "abc", 1, u""},
    {"byte that never starts a character", "a\xFFz", 128, u"a\uFFFDz"},
    {"sequence cut short at the end", "a\xE2\x82", 128, u"a\uFFFD"},
    {"sequence cut short before ascii", "\xE2\x82Z", 128, u"\uFFFDZ"},
    {"overlong form", "\xC0\xAF", 128, u"\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", 128, u"\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", 128, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"embedded NUL ends nothing early", std::string_view("a\0b", 3), 128,
     std::u16string_view(u"a\0b", 3)},
};

TEST(Vst3Text, Utf8BecomesUtf16WithinTheBuffer) {
    for (const ToUtf16Case& c : kToUtf16) {
        SCOPED_TRACE(c.name);
        std::vector<char16_t> buffer(c.capacity + 4, kUntouched);
        const size_t written = vst3::utf8ToUtf16(c.utf8, buffer.data(), c.capacity);
        EXPECT_EQ(std::u16string_view(buffer.data(), written), c.expected);
        // The returned length leaves out the terminator, which must sit right after the text even
        // when nothing else fits.
        EXPECT_EQ(buffer[written], u'\0');
        for (size_t i = c.capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kUntouched);
    }
}

TEST(Vst3Text, String128KeepsTheFirst127Units) {
    char16_t name[128];  // a String128
    const std::string longName(200, 'x');
    EXPECT_EQ(vst3::copyToUtf16(name, longName), 127u);
    // This view is built from the bare pointer and measures up to the first NUL, so it also proves
    // a terminator at index 127.
    EXPECT_EQ(std::u16string_view(name), std::u16string(127, u'x'));
}

struct ToUtf8Case {
    const char* name;
    const char16_t* utf16;
    // Limits the units read, for text that may lack a terminator; capacity instead limits the
    // bytes written, NUL included.
    size_t maxUnits;
    size_t capacity;
    std::string_view expected;
};

// The euro sign takes three bytes, so with "a" and the NUL it needs 5; at 4 it is dropped whole. A
// limit of 2 units cuts a pair after its high half, which then counts as unpaired and becomes
// U+FFFD.
const ToUtf8Case kToUtf8[] = {
    {"ascii", u"12.5 kHz", 128, 64, "12.5 kHz"},
    {"two, three and four bytes", u"\u00E9 \u20AC \U0001D11E", 128, 64,
     "\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
    {"unpaired high surrogate", u"a\xD834z", 128, 64, "a\xEF\xBF\xBDz"},
    {"unpaired low surrogate", u"\xDD1Ez", 128, 64, "\xEF\xBF\xBDz"},
    {"stops at the unit limit", u"abcdef", 3, 64, "abc"},
    {"a pair cut by the unit limit", u"a\U0001D11E", 2, 64, "a\xEF\xBF\xBD"},
    {"a character is not split", u"a\u20AC", 128, 4, "a"},
    {"a character fits exactly", u"a\u20AC", 128, 5, "a\xE2\x82\xAC"},
    {"null text", nullptr, 128, 64, ""},
};

TEST(Vst3Text, Utf16BecomesUtf8WithinTheBuffer) {
    for (const ToUtf8Case& c : kToUtf8) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(c.capacity + 4, '#');
        const size_t written = vst3::utf16ToUtf8(c.utf16, c.maxUnits, buffer.data(), c.capacity);
        EXPECT_EQ(std::string_view(buffer.data(), written), c.expected);
        EXPECT_EQ(buffer[written], '\0');
        for (size_t i = c.capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
    }
}

TEST(Vst3Text, EightBitFieldsAreCutBeforeAWholeCharacter) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Fx|EQ", "Fx|EQ"},
        {"abcdefgh", "abcde"},     // field of 6: five bytes and the NUL
        {"abcd\xC3\xA9", "abcd"},  // the two bytes of U+00E9 would need seven
        {"a\xE2\x82\xACz", "a\xE2\x82\xACz"},
        {"ab\xE2\x82\xACz", "ab\xE2\x82\xAC"},
        {"abc\xE2\x82\xAC", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The call below is told of 6 bytes, not the array's 8, so the last two act as guards
        // against writing past the field.
        char field[6 + 2];
        std::fill(std::begin(field), std::end(field), '#');
        const size_t written = vst3::truncateUtf8(c.text, field, 6);
        EXPECT_EQ(std::string_view(field, written), c.expected);
        EXPECT_EQ(field[written], '\0');
        EXPECT_EQ(field[6], '#');
        EXPECT_EQ(field[7], '#');
    }
}

}  // namespace
