// IEEE 754 80-bit extended numbers, big-endian, as AIFF headers store the sample rate.
#pragma once

void DoubleToExtended(double value, unsigned char bytes[10]);
double ExtendedToDouble(const unsigned char bytes[10]);
