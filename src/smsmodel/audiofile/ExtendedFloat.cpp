/*
 * Converts between double and the 10-byte format: sign and 15-bit exponent in two bytes, then a
 * 64-bit mantissa with an explicit leading bit, handled as two 32-bit halves.
 */
#include "smsmodel/audiofile/ExtendedFloat.h"

#include <cmath>
#include <cstdint>

#include "smsmodel/audiofile/StreamIo.h"

void DoubleToExtended(double value, unsigned char bytes[10])
{
    unsigned sign = 0;
    if (value < 0) {
        sign = 0x8000;
        value = -value;
    }
    unsigned exponent = 0;
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (value != 0) {
        int e = 0;
        double mantissa = std::frexp(value, &e);
        // frexp returns an infinity or a NaN unchanged, and neither is below 1, so both take this
        // branch and leave the mantissa zero.
        if (e > 16384 || !(mantissa < 1)) { // too large, or an infinity
            exponent = 0x7FFF;
        } else {
            // frexp gives a mantissa from 0.5 up to 1, one power below the format's 1 to 2, so the
            // bias 16383 becomes 16382. For 44100, e is 16, the field is 0x400E and the high half
            // is 0xAC440000.
            int field = e + 16382;
            if (field < 0) {
                mantissa = std::ldexp(mantissa, field);
                field = 0;
            }
            exponent = static_cast<unsigned>(field);
            double scaled = std::ldexp(mantissa, 32);
            const double highPart = std::floor(scaled);
            high = static_cast<std::uint32_t>(highPart);
            scaled = std::ldexp(scaled - highPart, 32);
            low = static_cast<std::uint32_t>(std::floor(scaled));
        }
    }
    PutBE16(bytes, static_cast<std::uint16_t>(exponent | sign));
    PutBE32(bytes + 2, high);
    PutBE32(bytes + 6, low);
}

double ExtendedToDouble(const unsigned char bytes[10])
{
    const unsigned field = GetBE16(bytes);
    const int exponent = static_cast<int>(field & 0x7FFF);
    const std::uint32_t high = GetBE32(bytes + 2);
    const std::uint32_t low = GetBE32(bytes + 6);
    // The weights are the bias 16383 plus 31 for the high half and plus 63 for the low half. With
    // 0x400E and 0xAC440000 this gives 0xAC440000 / 65536 = 44100.
    double value;
    if (exponent == 0x7FFF)
        value = HUGE_VAL;
    else if (exponent == 0 && high == 0 && low == 0)
        value = 0;
    else
        value = std::ldexp(static_cast<double>(high), exponent - 16414) +
                std::ldexp(static_cast<double>(low), exponent - 16446);
    return (field & 0x8000) ? -value : value;
}
