// Interpolation at a real index into sampled float arrays (spectra, phase spectra,
// envelopes). The arrays are borrowed; count is their length.
#pragma once

// The four-point (Lagrange) cubic through a, b, c, d at -1, 0, 1, 2, read at t: b at t = 0, c at t = 1.
inline double CubicThroughFour(double t, double a, double b, double c, double d)
{
    const double w0 = -t * (t - 1.0) * (t - 2.0) / 6.0;
    const double w1 = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
    const double w2 = -(t + 1.0) * t * (t - 2.0) / 2.0;
    const double w3 = (t + 1.0) * t * (t - 1.0) / 6.0;
    return w0 * a + w1 * b + w2 * c + w3 * d;
}

// Four-point cubic through values[i-1..i+2] at d = x - trunc(x), indices clamped into
// 0..count-1; values[i] at d = 0. 0 for an empty array.
double InterpolateCubic(const float* values, int count, double x);

// Linear interpolation of phases at x, the right neighbour first moved by a turn when it
// lies more than pi away, so the result takes the short way round; wrapped into [0, 2 pi).
// Outside 0..count-1 the end value. delta, when given, receives the nearer neighbour
// minus the result, wrapped the same way (0 outside the array). The fourth argument
// (callers pass the sampling rate) is not used.
double InterpolatePhase(const float* phases, int count, double x, double unused, double* delta);

// The uniform cubic B-spline of the values at real index x (weights of the fractional part d:
// (1 - d)^3 / 6, 2/3 - d^2 + d^3 / 2, ...), neighbour indices clamped into 0..count-1. 0 for an empty array.
double CubicBSplineInterpolate(const float* values, int count, double x);
