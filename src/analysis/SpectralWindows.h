// The analysis windows of the program, each scaled so that its values sum to 2 (a full-scale
// sinusoid then shows a 0 dB peak), the stored window tables that windows of up to 10001 points
// may be resampled from, and the window transforms that synthesis draws main lobes with.
// Windows are written into the caller's buffer.
#pragma once

#include <cstdint>

// Window types: 0 Hamming, 1..7 Kaiser-Bessel (alpha 1.7, 1.8, 1.9, 2.0, 2.5, 3.0, 3.5),
// 8 Blackman-Harris 62 dB (also every type not listed), 9 Blackman-Harris 70 dB,
// 10 Blackman-Harris 74 dB, 11 Blackman-Harris 92 dB, 12 triangular, 255 rectangular (synthesis only).
constexpr int kHammingWindow = 0;
constexpr int kKaiserWindowFirst = 1;
constexpr int kKaiserWindowLast = 7;
constexpr int kBlackmanHarris62Window = 8;
constexpr int kBlackmanHarris70Window = 9;
constexpr int kBlackmanHarris74Window = 10;
constexpr int kBlackmanHarris92Window = 11;
constexpr int kTriangularWindow = 12;
constexpr int kRectangularWindow = 255;

// Each family of count points scaled to sum 2. A window whose raw values sum to 0 (the two-point
// triangle) is left unscaled. count must be at least 2.
void MakeHammingWindow(int count, float* out);
void MakeKaiserWindow(int count, float* out, double alpha);
void MakeBlackmanHarris62Window(int count, float* out);
void MakeBlackmanHarris70Window(int count, float* out);
void MakeBlackmanHarris74Window(int count, float* out);
void MakeBlackmanHarris92Window(int count, float* out);
void MakeTriangularWindow(int count, float* out);
// The window of a type (0..12, others as type 8), computed; 1 when count is below 2 or the raw
// values sum to 0, else 0.
int ComputeWindow(int count, int type, float* out);

// Modified Bessel function of order 0: fifty terms of its power series.
double BesselI0(double x);

// Stored window tables: for types 0..11 the window of kWindowTableLength points scaled to sum 2 and
// rounded to six decimals (row 10 holds the standard four-term 74 dB Blackman-Harris window).
constexpr int kWindowTableLength = 10001;
constexpr int kWindowTableTypes = 12;
// Row of a type 0..11; built once for the process on first use, read-only afterwards.
const float* WindowTableRow(int type);
// count points resampled from a type's row (nearest entry, 16.16 fixed-point steps), scaled to sum
// 2. Needs type 0..11 and 2 <= count <= kWindowTableLength.
void ResampleWindowTable(int count, int type, float* out);

// Peak-to-mean ratio of a window type (the synthesis window's normalisation); 2.0 for the rectangular window.
double WindowNormalizationRatio(int type);

// Transform of the 92 dB Blackman-Harris window at integer bin offsets 0..3, 1 at 0: how one bin
// spreads over its neighbours (the residual kernel of synthesis, the deconvolution of residual analysis).
inline constexpr double kBlackmanHarris92Kernel[4] = {1.0, 0.6805436, 0.1969059, 0.01627875};

// Transform of the 512-point 74 dB Blackman-Harris window at a bin offset, divided by its value at
// 0: 1 at offset 0, 0 at every integer offset of magnitude 4 or more. A zero-padding factor above
// 1 widens the lobe by that factor.
float WindowTransformAtBin(float binOffset, float zeroPadding);
