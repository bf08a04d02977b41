#include "core/Phase.h"

#include <cmath>

double WrapPhasePositive(double x)
{
    if (x < 0.0)
        return x - kTwoPi * std::trunc(x / kTwoPi) + kTwoPi;
    if (x >= kTwoPi)
        return x - kTwoPi * std::trunc(x / kTwoPi);
    return x;
}

double PhaseDifference(double a, double b)
{
    if (b + kPi < a)
        return a - b - kTwoPi;
    if (b - kPi > a)
        return a - b + kTwoPi;
    return a - b;
}
