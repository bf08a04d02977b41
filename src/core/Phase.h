// Phase helpers shared by analysis, synthesis and the concatenation of singing templates.
// Phases are in radians.
#pragma once

#include <cmath>
#include <numbers>

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// x brought by whole turns of 2 pi into [0, 2 pi); a negative multiple of 2 pi gives 2 pi. Inline:
// synthesis wraps every sinusoid's phase of every frame.
inline double WrapPhasePositive(double x)
{
    if (x < 0.0)
        return x - kTwoPi * std::trunc(x / kTwoPi) + kTwoPi;
    if (x >= kTwoPi)
        return x - kTwoPi * std::trunc(x / kTwoPi);
    return x;
}
inline constexpr double kInverseTwoPi = 1.0 / kTwoPi;

// std::fmod(x, 2 pi), bit for bit, without the library's slow exact division where one multiply-add
// finds it: with the true number n of whole turns, x - n 2 pi is the exact remainder, a double, which
// the single rounding of the multiply-add keeps; a count one off (the quotient is only estimated)
// gives a value outside the turn, and the library finds that remainder. Within a turn: x itself.
__attribute__((always_inline)) inline double RemainderOfTurns(double x)
{
    if (std::fabs(x) < kTwoPi)
        return x; // -0.0 too
    const double n = std::trunc(x * kInverseTwoPi);
    const double r = std::fma(-n, kTwoPi, x);
    if (x > 0.0 ? r >= 0.0 && r < kTwoPi : r <= 0.0 && r > -kTwoPi)
        return r == 0.0 ? std::copysign(0.0, x) : r;
    return std::fmod(x, kTwoPi); // NaN, infinity, or a count one off
}
// phases[i] = float(WrapPhasePositive(phases[i] + frequencies[i] * seconds * 2 pi)) for count sinusoids:
// each phase advanced by its frequency (Hz) over the time, the same floats in every vector width.
void AdvancePhases(float* phases, const float* frequencies, double seconds, int count);
// a - b with at most one correction of 2 pi, so the result lies in [-pi, pi] when the
// inputs are within 2 pi of each other.
double PhaseDifference(double a, double b);
// x brought into [-pi, pi] by at most one turn (for x within a turn of that range).
inline double WrapPhaseOneTurn(double x)
{
    if (x > kPi)
        return x - kTwoPi;
    if (x < -kPi)
        return x + kTwoPi;
    return x;
}
