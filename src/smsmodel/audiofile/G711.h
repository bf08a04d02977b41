// ITU-T G.711 conversions between 16-bit linear samples and 8-bit u-law and A-law codes.
#pragma once

#include <cstdint>

unsigned char LinearToUlaw(int sample);
std::int16_t UlawToLinear(unsigned char code);
unsigned char LinearToAlaw(int sample);
std::int16_t AlawToLinear(unsigned char code);
// The code of the other law whose decision interval holds a code's decoded value, through tables made
// once from the two decoders and encoders.
unsigned char UlawToAlaw(unsigned char code);
unsigned char AlawToUlaw(unsigned char code);
