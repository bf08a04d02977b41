/*
 * Converts between text, doubles and integers with defined results where a plain cast or
 * std::from_chars would give none. The charconv functions ignore the locale, so the decimal
 * separator is always a point.
 */
#include "core/NumberConversion.h"

#include <charconv>
#include <cmath>
#include <limits>

double ParseNumber(std::string_view text)
{
    // std::from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; atof gives +-HUGE_VAL or a denormal/zero.
        const bool negative = !text.empty() && text.front() == '-';
        const std::size_t e = text.find_first_of("eE");
        // The exponent's sign tells underflow from overflow: "1e-400" gives 0, "-1e400" gives
        // -HUGE_VAL.
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (result.ec != std::errc())
        return 0.0;
    return value;
}

std::string FormatFixed(double value)
{
    char buffer[400]; // the longest finite double in fixed notation fits
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

int TruncateToInt(double value)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

uint32_t TruncateToUInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    // Negative values wrap through int: -1.0 gives 0xFFFFFFFF, and anything below -2147483648
    // gives 0x80000000.
    if (value < 0.0)
        return static_cast<uint32_t>(TruncateToInt(value));
    return static_cast<uint32_t>(value);
}
