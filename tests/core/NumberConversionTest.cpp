/*
 * Checks how text becomes a number, including text without one and exponents out of range, and how
 * doubles are cut to 32-bit integers when they do not fit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/NumberConversion.h"

TEST(NumberConversion, ParseNumberReadsTheLeadingNumberAsAtofDoes)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {{"0.5", 0.5}, {"-3", -3}, {"+2.25", 2.25}, {"1e3", 1000}, {".5", 0.5}, {"12abc", 12},
                 {"abc", 0},   {"", 0},    {"-", 0},        {"1e-400", 0}, {"7.", 7},   {"44100", 44100}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(ParseNumber("1e400")));
    EXPECT_LT(ParseNumber("-1e400"), 0);
    EXPECT_TRUE(std::isnan(ParseNumber("nan")));
}

TEST(NumberConversion, TruncationsNeverOverflow)
{
    EXPECT_EQ(TruncateToInt(12.9), 12);
    EXPECT_EQ(TruncateToInt(-2.7), -2);
    EXPECT_EQ(TruncateToInt(1e20), 2147483647);
    // Written as a difference because 2147483648 does not fit an int literal.
    EXPECT_EQ(TruncateToInt(-1e20), -2147483647 - 1);
    EXPECT_EQ(TruncateToInt(NAN), 0);

    EXPECT_EQ(TruncateToUInt32(193.5), 193u);
    EXPECT_EQ(TruncateToUInt32(3e9), 3000000000u);
    EXPECT_EQ(TruncateToUInt32(-1), 0xFFFFFFFFu);
    EXPECT_EQ(TruncateToUInt32(1e20), 0xFFFFFFFFu);
    // Far below zero the result is the bit pattern of the smallest int, whereas -1 above wraps to
    // all ones.
    EXPECT_EQ(TruncateToUInt32(-1e20), 0x80000000u);
    EXPECT_EQ(TruncateToUInt32(NAN), 0u);
}
