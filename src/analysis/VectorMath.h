// Phases of spectral bins for the analysis stages, written without branches so that the compiler
// runs them several values at a time (the level conversions are the units' own, core/Units.h).
#pragma once

// out[i] = atan2(y[i], x[i]), within 3e-7 rad (about one unit in the last place of a float), signed
// zeros and the axes as atan2 takes them.
void Atan2Of(const float* y, const float* x, float* out, int count);

// real[i] = a[i] cos(phase[i]) and imag[i] = a[i] sin(phase[i]) worked out in double precision and
// rounded to float: the sine and cosine within an ulp (double) of the library's, so the floats are
// those of the library's nearly always.
void PolarToComplex(const float* amplitude, const float* phase, float* real, float* imag, int count);

// real[i] += float(a[i] cos(phase[i])) and imag[i] += float(a[i] sin(phase[i])) from double amplitudes
// and phases, with PolarToComplex's sine and cosine; in the masked form (MaskedVectors.h) the phases are
// reduced by quarter turns in double precision and the rest runs in single precision (within 2e-7 of
// the amplitude).
void AddPolarDouble(const double* amplitude, const double* phase, float* real, float* imag, int count);

// sine[i] = sin(x[i]) and cosine[i] = cos(x[i]) in double precision with PolarToComplex's sine and
// cosine (within an ulp of the library's; the library's own beyond 1e5 in size and for NaN).
void SinCosOf(const double* x, double* sine, double* cosine, int count);
