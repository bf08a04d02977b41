/*
 * Draws uniform deviates from a shuffled multiplicative generator and turns pairs of them into
 * normal ones. The caller's seed is the generator's running value and is rewritten by each uniform
 * draw, while the table, last output and spare are shared by all callers under one mutex.
 */
#include "core/RandomGenerator.h"

#include <cmath>
#include <mutex>

namespace {

constexpr long kMultiplier = 16807;
constexpr long kModulus = 2147483647; // 2^31 - 1
constexpr long kQuotient = 127773;    // kModulus / kMultiplier
constexpr long kRemainder = 2836;     // kModulus % kMultiplier
constexpr int kTableSize = 32;
constexpr long kDivisor = 1 + (kModulus - 1) / kTableSize; // 67108864
constexpr double kScale = 1.0 / kModulus;
constexpr double kLargest = 0.99999988;

struct State {
    std::mutex mutex;
    long table[kTableSize] = {};
    long last = 0; // last shuffled output; 0 until the first call
    bool haveSpare = false;
    double spare = 0.0;
};

State& state()
{
    static State s;
    return s;
}

// One step of x = 16807 x mod (2^31 - 1) without overflow (Schrage's decomposition).
void step(long& x)
{
    const long k = x / kQuotient;
    // The product stays below the modulus: x = 127773 gives k = 1 and 0 - 2836, and adding the
    // modulus makes 2147480811.
    x = kMultiplier * (x - k * kQuotient) - kRemainder * k;
    if (x < 0)
        x += kModulus;
}

// The caller must hold s.mutex; RandomGaussian calls this rather than RandomUniform, which would
// lock the same mutex again.
double uniformLocked(State& s, long* seed)
{
    if (*seed <= 0 || s.last == 0) {
        // -*seed, taken without overflow and kept inside the generator's range (a host
        // long may be wider than the 31 bits the generator works in).
        unsigned long magnitude = *seed < 0 ? 0UL - static_cast<unsigned long>(*seed) : 0UL;
        if (magnitude >= static_cast<unsigned long>(kModulus))
            magnitude %= static_cast<unsigned long>(kModulus);
        *seed = magnitude < 1 ? 1 : static_cast<long>(magnitude);
        // The first eight steps are discarded, then the table fills from entry 31 down to 0.
        for (int j = kTableSize + 7; j >= 0; --j) {
            step(*seed);
            if (j < kTableSize)
                s.table[j] = *seed;
        }
        s.last = s.table[0];
    } else if (*seed >= kModulus) {
        *seed %= kModulus;
        // Zero would stay zero under multiplication, so it becomes 1.
        if (*seed == 0)
            *seed = 1;
    }
    step(*seed);
    // last is at most 2147483646, so j stays within 0 to 31.
    const int j = static_cast<int>(s.last / kDivisor);
    s.last = s.table[j];
    s.table[j] = *seed;
    const double value = kScale * s.last;
    return value > kLargest ? 0.9999999 : value;
}

} // namespace

double RandomUniform(long* seed)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return uniformLocked(s, seed);
}

double RandomGaussian(long* seed)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Must come before the spare is used, or a restarted sequence would begin with a value from
    // the old one.
    if (*seed < 0)
        s.haveSpare = false;
    if (s.haveSpare) {
        s.haveSpare = false;
        return s.spare;
    }
    double p, q, r;
    // Keeps points inside the unit circle; r = 0 is refused because the logarithm and division
    // need a positive r.
    do {
        p = 2.0 * uniformLocked(s, seed) - 1.0;
        q = 2.0 * uniformLocked(s, seed) - 1.0;
        r = p * p + q * q;
    } while (r >= 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    s.spare = p * f;
    s.haveSpare = true;
    return q * f;
}
