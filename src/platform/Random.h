// The C library's 15-bit rand()/srand() as the original's formulas assume it:
// x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF; state per thread, seed 1.
#pragma once

namespace platform {

constexpr int kCRandMax = 0x7FFF;

int crand();
void csrand(unsigned int seed);

}  // namespace platform
