#include "core/Units.h"

#include <cmath>

float HzToCents(float hz)
{
    if (!(hz > 0.0f))
        return kNoValue;
    return static_cast<float>(1200.0 * std::log2(hz / 440.0));
}

float CentsToHz(float cents)
{
    if (cents == kNoValue)
        return 0.0f;
    return static_cast<float>(440.0 * std::exp2(cents / 1200.0));
}

float DbToAmplitude(float db)
{
    if (!(db > kNoValue))
        return 0.0f;
    return static_cast<float>(32768.0 * std::pow(10.0, db / 20.0));
}

float AmplitudeToDb(float amplitude)
{
    if (!(amplitude > 0.0f))
        return kNoValue;
    return static_cast<float>(20.0 * std::log10(amplitude / 32768.0));
}
