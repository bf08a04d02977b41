/*
 * Steps a per-thread 32-bit state that wraps on overflow.
 */
#include "platform/Random.h"

#include <cstdint>

namespace platform {

namespace {
thread_local std::uint32_t state = 1;
}

int crand()
{
    // From state 1 this gives 2745024, and crand() returns 41.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

void csrand(unsigned int seed)
{
    state = seed;
}

}  // namespace platform
