#include "core/Phase.h"

#include <cmath>

double PhaseDifference(double a, double b)
{
    if (b + kPi < a)
        return a - b - kTwoPi;
    if (b - kPi > a)
        return a - b + kTwoPi;
    return a - b;
}
