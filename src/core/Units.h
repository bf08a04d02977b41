// Conversions between Hz, cents (relative to 440 Hz), dB and 16-bit amplitude
// (32768 is 0 dB). kNoValue stands for "no value": minus infinity in dB or cents.
#pragma once

#include <cfloat>

constexpr float kNoValue = -FLT_MAX; // -3.4028235e38

// 1200 * log2(hz / 440) for hz > 0, else kNoValue.
float HzToCents(float hz);
// 440 * 2^(cents / 1200); 0 for kNoValue.
float CentsToHz(float cents);
// 32768 * 10^(db / 20) for db above kNoValue, else 0.
float DbToAmplitude(float db);
// 20 * log10(amplitude / 32768) for amplitude > 0, else kNoValue.
float AmplitudeToDb(float amplitude);
// DbToAmplitude and AmplitudeToDb of count values into out (which may be the input), several at a
// time, to the same floats on every input, whatever vectors the processor has.
void DbToAmplitudes(const float* db, float* out, int count);
void AmplitudesToDb(const float* amplitude, float* out, int count);
// The sum, in order and in double, of DbToAmplitude of count values.
double SumOfDbToAmplitudes(const float* db, int count);

// The array forms use the widest vectors the processor has, up to a limit (the widest unless lowered),
// so that tests can compare every form; returns the level now in use (the levels of VectorLimit).
constexpr int kUnitsNoVectors = 0;
constexpr int kUnitsWideVectors = 2;   // 256-bit
constexpr int kUnits512BitVectors = 3;
int LimitUnitsVectors(int level);
