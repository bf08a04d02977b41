// The pitch micro-variation tables: frame-to-frame pitch ratios that give a held note the small
// irregularities of a voice, read cyclically while time is stretched. Three tables, by selector:
// 0 "Steady state" (1289 ratios, 0.98976 .. 1.00831), 1 "Hoarseness low pitch" (492, 0.92222 ..
// 1.1125), 2 "Hoarseness high pitch" (335, 0.98739 .. 1.01925); each averages 1.0.
#pragma once

#include <vector>

inline constexpr int kPitchMicroVariationTableCount = 3;

// The table of the selector (0 .. 2; others give table 0). Generated once, the same on every run.
const std::vector<float>& PitchMicroVariationTable(int selector);
