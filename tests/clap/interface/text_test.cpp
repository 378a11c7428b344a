// Text into fixed fields: always terminated, never past the field, never half a UTF-8
// character, and nothing stale left behind the terminator.
#include "clap/interface/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ClapText, CutsAtTheFieldAndAtCharacterBoundaries) {
    const struct {
        std::size_t capacity;
        const char* text;
        const char* expected;
        bool whole;
    } cases[] = {
        {8, "LF Gain", "LF Gain", true},    // exactly fills the field with its terminator
        {8, "LF Gains", "LF Gain", false},  // one byte too many
        {8, "", "", true},
        {8, nullptr, "", true},
        {1, "x", "", false},  // room for the terminator alone
        {1, "", "", true},
        {4, "a\xC3\xA9", "a\xC3\xA9", true},              // "aé": two-byte character just fits
        {3, "a\xC3\xA9", "a", false},                     // would keep only its first byte
        {6, "ab\xE2\x82\xAC", "ab\xE2\x82\xAC", true},    // "ab€"
        {6, "ab\xE2\x82\xAC!", "ab\xE2\x82\xAC", false},  // cut right after the character
        {5, "ab\xE2\x82\xAC", "ab", false},               // before its last byte
        {4, "ab\xE2\x82\xAC", "ab", false},               // before its second byte
        {3, "ab\xE2\x82\xAC", "ab", false},               // right at its start
        {4, "\xF0\x9D\x84\x9E", "", false},  // a four-byte character in a four-byte field
        {5, "\xF0\x9D\x84\x9Ez", "\xF0\x9D\x84\x9E", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", text \""
                                        << (c.text ? c.text : "(null)") << '"');
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(clap::copyText(buffer, c.capacity, c.text), c.whole);
        EXPECT_EQ(std::string(buffer), c.expected);
        const std::size_t length = std::strlen(c.expected);
        for (std::size_t i = length; i < c.capacity; ++i) EXPECT_EQ(buffer[i], '\0') << "at " << i;
        for (std::size_t i = c.capacity; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 'X') << "written past the field at " << i;
    }
}

TEST(ClapText, FixedArrayTakesItsOwnSize) {
    char field[6];
    std::memset(field, 'X', sizeof field);
    EXPECT_FALSE(clap::copyText(field, "Band 2 Gain"));
    EXPECT_STREQ(field, "Band ");
    EXPECT_FALSE(clap::copyText(static_cast<char*>(nullptr), 8, "x"));
}

}  // namespace
