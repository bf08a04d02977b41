/*
 * Converts samples to and from 8-bit codes made of a sign bit, a three-bit segment and a four-bit
 * step within that segment. Both encoders share the segment search but differ in bias, shifts and
 * the mask XORed in last, which the decoders undo. The direct conversions between the laws chain
 * one decoder with the other encoder into 256-entry tables, each built on first use.
 */
#include "smsmodel/audiofile/G711.h"

#include <array>

namespace {

// Upper ends of the eight segments, on biased magnitudes.
constexpr int kSegmentEnds[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
constexpr int kUlawBias = 0x84;

// A value above 0x7FFF gives 8, which the encoders turn into the code of largest magnitude for
// that sign.
int Segment(int value)
{
    for (int segment = 0; segment < 8; ++segment) {
        if (value <= kSegmentEnds[segment])
            return segment;
    }
    return 8;
}

} // namespace

unsigned char LinearToUlaw(int sample)
{
    int mask;
    int biased;
    if (sample >= 0) {
        mask = 0xFF;
        biased = sample + kUlawBias;
    } else {
        mask = 0x7F;
        biased = kUlawBias - sample;
    }
    const int segment = Segment(biased);
    if (segment >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    // The leading one bit is masked off because the segment implies it: 1000 is biased to 1132,
    // falls in segment 3 at step 1, makes 0x31 and is stored as 0xCE, which decodes to 988.
    const int code = (segment << 4) | ((biased >> (segment + 3)) & 0x0F);
    return static_cast<unsigned char>(code ^ mask);
}

std::int16_t UlawToLinear(unsigned char code)
{
    const int inverted = ~code & 0xFF;
    const int t = (((inverted & 0x0F) << 3) + kUlawBias) << ((inverted >> 4) & 7);
    return static_cast<std::int16_t>((code & 0x80) ? t - kUlawBias : kUlawBias - t);
}

unsigned char LinearToAlaw(int sample)
{
    int mask;
    if (sample >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        sample = -sample - 1; // the magnitude one below, as G.711's 13-bit -(x >> 3) - 1
    }
    const int segment = Segment(sample);
    if (segment >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    int code = segment << 4;
    if (segment < 2)
        code |= (sample >> 4) & 0x0F;
    else
        code |= (sample >> (segment + 3)) & 0x0F;
    return static_cast<unsigned char>(code ^ mask);
}

std::int16_t AlawToLinear(unsigned char code)
{
    const int value = code ^ 0x55;
    int t = (value & 0x0F) << 4;
    const int segment = (value & 0x70) >> 4;
    // Segment 0 has no implied leading bit, so only half a step is added; 0x108 is that bit plus
    // the half step, so 0xFA decodes to 1008.
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((value & 0x80) ? t : -t);
}

namespace {

using CodeTable = std::array<unsigned char, 256>;

CodeTable MakeTable(std::int16_t (*decode)(unsigned char), unsigned char (*encode)(int))
{
    CodeTable table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<std::size_t>(code)] = encode(decode(static_cast<unsigned char>(code)));
    return table;
}

} // namespace

unsigned char UlawToAlaw(unsigned char code)
{
    static const CodeTable table = MakeTable(&UlawToLinear, &LinearToAlaw);
    return table[code];
}

unsigned char AlawToUlaw(unsigned char code)
{
    static const CodeTable table = MakeTable(&AlawToLinear, &LinearToUlaw);
    return table[code];
}
