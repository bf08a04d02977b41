// Checks shared by the round-trip targets: a file's bytes, and a float that went through the six
// decimals of the keyword and value files.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/WholeFile.h"

namespace fuzzsupport {

// The bytes of a file; the run stops (abort) when it cannot be read.
inline std::string BytesOf(const std::string& path)
{
    std::string bytes;
    if (!wholefile::Read(path.c_str(), &bytes))
        std::abort();
    return bytes;
}

// `read` is `written` as six decimals give it back: within half a unit of the sixth decimal and the
// float rounding of the number read; NaN stays NaN, an infinity stays itself.
inline bool SameToSixDecimals(float written, float read)
{
    if (std::isnan(written) || std::isnan(read))
        return std::isnan(written) && std::isnan(read);
    if (std::isinf(written) || std::isinf(read))
        return written == read;
    const double slack = 5e-7 + std::fabs(static_cast<double>(written)) * 1.2e-7;
    return std::fabs(static_cast<double>(read) - written) <= slack;
}

// Two values of one float entry read from files that hold the same text.
inline bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace fuzzsupport
