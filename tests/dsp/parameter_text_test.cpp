// Values as users type and read them.
#include "dsp/parameter_text.h"

#include "dsp/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// These are positions in the parameter list, so a reordering there changes what the rows below
// test, including those that give bare numbers such as 16 or 28.
constexpr int32_t kLfQ = 0;
constexpr int32_t kMfFreq = 7;
constexpr int32_t kMfLevel = 8;
constexpr int32_t kHfFreq = 13;
constexpr int32_t kBypass = 15;

struct ParseCase {
    int32_t index;
    const char* text;
    bool accepted;
    // Compared only when the text is accepted; the 0.0 in refused rows has no effect.
    double value;
};

TEST(ParameterText, ParsesWhatUsersType) {
    // Out-of-range numbers are clamped on continuous parameters but refused on stepped ones: "30"
    // as a level gives 20, while "5" at index 17 gives nothing. "1e999" is refused rather than
    // clamped, since it overflows a double.
    const ParseCase cases[] = {
        {kMfFreq, "2.5k", true, 2500.0},
        {kMfFreq, "2.5 kHz", true, 2500.0},
        {kMfFreq, " 2500 ", true, 2500.0},
        {kMfFreq, "2500Hz", true, 2500.0},
        {kMfFreq, "1K", true, 1000.0},
        {kMfFreq, "50", true, 125.0},         // below the band's range: its lower end
        {kHfFreq, "40k", true, 20000.0},      // above: its upper end
        {kMfLevel, "+6", true, 6.0},
        {kMfLevel, "-3 dB", true, -3.0},
        {kMfLevel, "-3dB", true, -3.0},
        {kMfLevel, "0", true, 0.0},
        {kMfLevel, "30", true, 20.0},
        {kLfQ, "0.7", true, 0.7},
        {kLfQ, ".5", true, 0.5},
        {kLfQ, "0", true, 0.1},
        {kMfFreq, "", false, 0.0},
        {kMfFreq, "k", false, 0.0},
        {kMfFreq, "2.5 dB", false, 0.0},      // a level's unit on a frequency
        {kMfLevel, "6 Hz", false, 0.0},
        {kMfLevel, "+-6", false, 0.0},
        {kMfLevel, "6 dB x", false, 0.0},
        {kMfLevel, "nan", false, 0.0},
        {kMfLevel, "inf", false, 0.0},
        {kLfQ, "1e999", false, 0.0},
        {kBypass, "On", true, 1.0},
        {kBypass, " off\t", true, 0.0},
        {kBypass, "1", true, 1.0},
        {kBypass, "0", true, 0.0},
        {kBypass, "0.7", false, 0.0},         // a switch takes no numbers between
        {kBypass, "onn", false, 0.0},
        {kBypass, "", false, 0.0},
        {16, "Mid", true, 1.0},               // the LF band's channels
        {20, " right ", true, 4.0},
        {17, "2", true, 2.0},
        {17, "5", false, 0.0},                // no such step
        {17, "1.5", false, 0.0},
        {17, "Middle", false, 0.0},
        {26, "Cut", true, 1.0},
        {27, "shelf", true, 0.0},
        {22, "Off", true, 0.0},
        {28, "-30 dB", true, -24.0},          // the output level, clamped
        {28, "+3.5", true, 3.5},
        {28, "3 Hz", false, 0.0},
        {29, "HMF", true, 4.0},
        {29, "off", true, 0.0},
        {30, "1", false, 0.0},                // no such parameter
        {-1, "1", false, 0.0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("index ") + std::to_string(c.index) + " text \"" + c.text + "\"");
        // No row expects this number, so it shows whether a refused text left the caller's
        // variable untouched.
        double value = -12345.0;
        EXPECT_EQ(nym_params::parse_value(c.index, c.text, value), c.accepted);
        // The comparison is exact, so "2.5k" has to come out as 2500.0 with no rounding residue.
        EXPECT_EQ(value, c.accepted ? c.value : -12345.0);
    }
    // Null is tried outside the table because the trace message above appends the text to a
    // std::string, which must not be given null.
    double value = 0.0;
    EXPECT_FALSE(nym_params::parse_value(kMfLevel, nullptr, value));
}

struct FormatCase {
    int32_t index;
    double value;
    // For frequencies this also decides the scaling: 2500 reads "2.50 kHz" with the unit and
    // "2500.0" without.
    bool with_unit;
    const char* text;
};

TEST(ParameterText, FormatsInTheParameterUnits) {
    // The edges here are rounding and bad values: -3.25 is an exact tie and goes to the even
    // digit, -3.2; -0.01 rounds to zero and must not show a minus sign; not-a-number shows the
    // first step and 1e300 the last.
    const FormatCase cases[] = {
        {kLfQ, 1.0, true, "1.00"},          {kLfQ, 0.707, false, "0.71"},
        {kMfFreq, 440.0, true, "440.0 Hz"}, {kMfFreq, 2500.0, true, "2.50 kHz"},
        {kMfFreq, 2500.0, false, "2500.0"}, {kMfLevel, 6.0, true, "+6.0 dB"},
        {kMfLevel, -3.25, false, "-3.2"},   {kMfLevel, -0.01, true, "+0.0 dB"},
        {kBypass, 1.0, true, "On"},         {kBypass, 0.0, false, "Off"},
        {kBypass, 0.5, true, "On"},         {kBypass, 0.49, true, "Off"},
        {16, 0.0, true, "Stereo"},          {18, 1.0, true, "Mid"},
        {19, 2.0, false, "Side"},           {20, 3.0, true, "Left"},
        {16, 4.0, true, "Right"},           {26, 1.0, true, "Cut"},
        {27, 0.0, true, "Shelf"},           {21, 0.0, true, "Off"},
        {28, -6.0, true, "-6.0 dB"},        {29, 0.0, true, "Off"},
        {29, 5.0, true, "HF"},              {29, 1.0, true, "LF"},
        {29, std::nan(""), true, "Off"},    {16, 1e300, true, "Right"},
        {30, 1.0, true, ""},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        const size_t n = nym_params::format_value(c.index, c.value, c.with_unit, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        // The returned length leaves out the terminating null.
        EXPECT_EQ(n, std::string(c.text).size());
    }
    // Room for three characters and the terminator, so "2.50 kHz" is cut to "2.5".
    char small[4];
    nym_params::format_value(kMfFreq, 2500.0, true, small, sizeof small);
    EXPECT_STREQ(small, "2.5");
}

// Every displayed value reads back as a value that displays the same.
TEST(ParameterText, DisplayedValuesReadBack) {
    for (int32_t index = 0; index < nym_params::kNumValues; ++index) {
        const nym_params::Range range = nym_params::range_of(index);
        // Both ends are included, and for a range of 0 to 1 the midpoint i = 25 lands on 0.5,
        // where a switch turns to On.
        for (int i = 0; i <= 50; ++i) {
            const double v = range.minimum + (range.maximum - range.minimum) * i / 50.0;
            for (const bool with_unit : {true, false}) {
                char shown[32], again[32];
                nym_params::format_value(index, v, with_unit, shown, sizeof shown);
                double read = 0.0;
                // Stops at the first refusal, since formatting the untouched 0.0 would only add a
                // misleading mismatch.
                ASSERT_TRUE(nym_params::parse_value(index, shown, read)) << shown;
                nym_params::format_value(index, read, with_unit, again, sizeof again);
                // Texts are compared, not values, because display drops digits: 0.707 shows as
                // 0.71 and reads back as 0.71.
                EXPECT_STREQ(again, shown) << "index " << index;
            }
        }
    }
}

}  // namespace
