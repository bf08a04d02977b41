// Conversions of untrusted numbers: text to double as atof reads it (but independent of the
// locale), and truncation into integer fields without undefined behaviour for values that
// do not fit.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

// The leading number of the text (optional sign, digits, fraction, exponent, inf, nan), 0 when
// the text does not start with one; later characters are ignored.
double ParseNumber(std::string_view text);

// printf's "%f" (six decimals), independent of the locale.
std::string FormatFixed(double value);

// std::round (halves away from zero), bit for bit, without the library call or a branch on the
// fraction: the truncation of a value below 2^52 is exact (a zero keeps the value's sign), and so is
// the fraction it leaves.
__attribute__((always_inline)) inline double RoundToWhole(double value)
{
    if (!(value > -4503599627370496.0 && value < 4503599627370496.0))
        return value; // integral already, or not a number
    const double whole = std::copysign(static_cast<double>(static_cast<int64_t>(value)), value);
    const double away = std::fabs(value - whole) >= 0.5 ? 1.0 : 0.0;
    return whole + std::copysign(away, value);
}

// Truncation toward zero, saturated to the int range; NaN gives 0.
int TruncateToInt(double value);

// Truncation into a 32-bit unsigned field as (unsigned)(int)v stored negative values and (unsigned)v
// positive ones: values from -2^31 to below 2^32 wrap, values beyond saturate; NaN gives 0.
uint32_t TruncateToUInt32(double value);
