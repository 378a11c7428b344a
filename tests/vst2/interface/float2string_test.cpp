// The display text of a parameter value, checked against the float's exact decimal
// expansion as the C library prints it.
#include "vst2/interface/audioeffect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string shown(float value, int32_t max_len = 8) {
    char text[32];
    std::memset(text, 'X', sizeof text);
    float2string(value, text, max_len);
    return std::string(text);
}

// A double holding a float has no bit below 2^-149, so 150 decimals print it exactly
// and the first eight characters are the cut value, with nothing rounded.
std::string reference_text(float value) {
    if (std::isnan(value))
        return "NaN";
    const double wide = value; // 99999999 has no float of its own
    if (wide > 99999999.0 || wide < -9999999.0)
        return "Huge!";
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.150f", std::fabs(wide));
    const std::string full = (wide < 0.0 ? "-" : "") + std::string(digits);
    return full.substr(0, 8);
}

TEST(Float2String, ShowsTheCutDecimalValue) {
    const struct {
        float value;
        const char *text;
    } cases[] = {
        {1.0f, "1.000000"},
        {0.1f, "0.100000"},
        {0.7f, "0.699999"},
        {100.0f, "100.0000"},
        {20000.0f, "20000.00"},
        {-20.0f, "-20.0000"},
        {0.0f, "0.000000"},
        {-0.0f, "0.000000"},
        {-1e-10f, "-0.00000"},
        {1234567.0f, "1234567."},
        {-123456.0f, "-123456."},
        // Values within the limits that have more integer digits keep those alone.
        {99999992.0f, "99999992"}, // the largest float not above 99999999
        {-9999999.0f, "-9999999"},
        {100000000.0f, "Huge!"}, // the next float
        {-10000000.0f, "Huge!"},
        {std::numeric_limits<float>::infinity(), "Huge!"},
        {-std::numeric_limits<float>::infinity(), "Huge!"},
        {std::numeric_limits<float>::max(), "Huge!"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(shown(c.value), c.text);
        EXPECT_EQ(reference_text(c.value), c.text);
    }
}

// Every exponent, with mantissas that use all 24 bits, a single bit and pseudo-random
// patterns, both signs: the ten-times steps must stay exact all the way down to
// denormals and up to the largest values shown.
TEST(Float2String, AgreesWithTheExactExpansionAcrossAllExponents) {
    uint32_t state = 12345u;
    auto next_random = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (uint32_t exponent = 0; exponent <= 154; ++exponent) { // 2^27 > 1e8
        uint32_t mantissas[200] = {0x7FFFFFu, 0x000001u, 0x400000u, 0x555555u, 0x2AAAAAu, 0u};
        for (int i = 6; i < 200; ++i)
            mantissas[i] = next_random() & 0x7FFFFFu;
        for (uint32_t mantissa : mantissas) {
            for (uint32_t sign : {0u, 0x80000000u}) {
                const float value = std::bit_cast<float>(sign | (exponent << 23) | mantissa);
                ASSERT_EQ(shown(value), reference_text(value))
                    << "value " << std::hexfloat << value;
            }
        }
    }
}

// Neighbours of values whose cut text changes: one ulp below a value that shows
// exactly must show the digits below it.
TEST(Float2String, NeighboursOfRoundValuesAreCutNotRounded) {
    const float round_values[] = {0.1f,   0.5f,    1.0f,     2.5f, 10.0f, 99.99f,
                                  100.0f, 1000.0f, 20000.0f, 1e6f, 20.0f, 0.000001f};
    for (float v : round_values) {
        for (float value :
             {std::nextafter(v, 0.0f), v, std::nextafter(v, 1e9f), -v, std::nextafter(-v, 0.0f)}) {
            SCOPED_TRACE(testing::Message() << std::hexfloat << value);
            EXPECT_EQ(shown(value), reference_text(value));
        }
    }
    EXPECT_EQ(shown(std::nextafter(1.0f, 0.0f)), "0.999999");
}

TEST(Float2String, WritesExactlyMaxLenCharactersAndAZero) {
    const std::string full = "-20.0000";
    for (int32_t max_len = -1; max_len <= 12; ++max_len) {
        SCOPED_TRACE(testing::Message() << "maxLen " << max_len);
        char text[16];
        std::memset(text, 'X', sizeof text);
        float2string(-20.0f, text, max_len);
        for (int32_t i = 0; i < 16; ++i) {
            char expected = 'X';
            if (i <= max_len)
                expected = i < static_cast<int32_t>(full.size()) && i < max_len
                               ? full[static_cast<size_t>(i)]
                               : '\0';
            EXPECT_EQ(text[i], expected) << "at index " << i;
        }
    }
}

TEST(Float2String, ShortTextsAreZeroFilledUpToMaxLen) {
    char text[16];
    std::memset(text, 'X', sizeof text);
    float2string(1e9f, text, 8);
    EXPECT_EQ(std::memcmp(text, "Huge!\0\0\0\0X", 10), 0);
}

} // namespace
