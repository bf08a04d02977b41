// Conversions of untrusted numbers: text to double as atof reads it (but independent of the
// locale), and truncation into integer fields without undefined behaviour for values that
// do not fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The leading number of the text (optional sign, digits, fraction, exponent, inf, nan), 0 when
// the text does not start with one; later characters are ignored.
double ParseNumber(std::string_view text);

// printf's "%f" (six decimals), independent of the locale.
std::string FormatFixed(double value);

// Truncation toward zero, saturated to the int range; NaN gives 0.
int TruncateToInt(double value);

// Truncation into a 32-bit unsigned field as (unsigned)(int)v stored negative values and (unsigned)v
// positive ones: values from -2^31 to below 2^32 wrap, values beyond saturate; NaN gives 0.
uint32_t TruncateToUInt32(double value);
